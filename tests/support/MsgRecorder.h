// Records the message types seen on a message server; OnMessage reads the parameters while
// they are alive (they live only during the delivery).
#pragma once

#include "foundation/Intf.Messages.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace korvel::test {

class TMsgRecorder {
public:
    TMsgRecorder(IMsgServer* AServer, std::initializer_list<TGUID> ATypes) : FServer(AServer) {
        for (const TGUID& t : ATypes)
            FServer->RegisterMsgHandler(
                t,
                [this](IMsgServer*, const TGUID& AType, void*, TMsgParams AParams) {
                    Types.push_back(AType);
                    if (OnMessage) OnMessage(AType, AParams);
                },
                TMsgOwner(this), nullptr);
    }
    ~TMsgRecorder() {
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

} // namespace korvel::test
