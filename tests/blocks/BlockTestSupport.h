// Small fixtures of the instance-framework tests: a block that owns an instance (and, when
// asked, a form holder and a block part) and a recorder of messages.
#pragma once

#include "blocks/VQ.Instance.h"
#include "blocks/VQ.Intf.h"
#include "foundation/XML.Persist.h"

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
class TMsgLog {
public:
    TMsgLog(IMsgServer* AServer, std::initializer_list<TGUID> ATypes) : FServer(AServer) {
        for (const TGUID& t : ATypes)
            FServer->RegisterMsgHandler(
                t,
                [this](IMsgServer*, const TGUID& AType, void*, TMsgParams AParams) {
                    Types.push_back(AType);
                    if (OnMessage) OnMessage(AType, AParams);
                },
                TMsgOwner(this), nullptr);
    }
    ~TMsgLog() {
        if (FServer) FServer->UnregisterMsgOwner(TMsgOwner(this));
    }
    int Count(const TGUID& AType) const {
        int n = 0;
        for (const auto& t : Types)
            n += t == AType;
        return n;
    }
    std::vector<TGUID> Types;
    std::function<void(const TGUID& AType, TMsgParams AParams)> OnMessage;

private:
    IMsgServer* FServer;
};

} // namespace korvel::blocktest
