// Small fixtures of the instance-framework tests: a block that owns an instance (and, when
// asked, a form holder and a block part) and a recorder of messages.
#pragma once

#include "blocks/VQ.Instance.h"
#include "blocks/VQ.Intf.h"
#include "foundation/XML.Persist.h"
#include "tests/support/MsgRecorder.h"

#include <vector>

namespace korvel::blocktest {

// A processing block as the creator record builds one: its parts are attached to it.
class TTestBlock : public TIaAObject {
public:
    explicit TTestBlock(const QString& ATypeName = QString()) : FServer(CreateMsgServer()) {
        Inst = CreateInstance(this, FServer.get()).get();
        if (!ATypeName.isEmpty()) Inst->SetInstanceTypeName(ATypeName);
    }
    IMsgServer* Server() const { return FServer.get(); }

    IInstance* Inst = nullptr; // a part of the block

private:
    IntfPtr<IMsgServer> FServer;
};

// A block built entirely through a creator record: instance, block part and, when a form class
// is given, a form holder.
class TCreatedBlock : public TIaAObject {
public:
    explicit TCreatedBlock(const QString& ATypeName, TFormClass AFormClass = {},
                           const TCreateRec& ACreators = DefaultVQCreators())
        : FServer(ACreators.CreateMsgServer()) {
        Inst = ACreators.CreateInstance(this, FServer.get()).get();
        Inst->SetInstanceTypeName(ATypeName);
        Block = ACreators.CreateBlock(this).get();
        if (AFormClass) Form = ACreators.CreateForm(this, AFormClass).get();
    }
    IMsgServer* Server() const { return FServer.get(); }

    IInstance* Inst = nullptr; // parts of the block
    IInstBlock* Block = nullptr;
    IInstForm* Form = nullptr;

private:
    IntfPtr<IMsgServer> FServer;
};

inline IntfPtr<TTestBlock> NewBlock(const QString& ATypeName = QString()) {
    return TIaAObject::Create<TTestBlock>(ATypeName);
}

// Records the message types seen on a message server, with the instance parameter.
using TMsgLog = test::TMsgRecorder;

} // namespace korvel::blocktest
