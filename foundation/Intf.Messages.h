// The in-process message bus: handlers registered per message type (a GUID) with an owner and
// custom data, called synchronously on the caller's thread, newest registration first. A
// sender never hears its own message, a running handler is never re-entered, and nothing is
// delivered while a full update is open. Message groups are integer numbers reserved once.
#pragma once

#include "foundation/SafeCall.h"
#include "foundation/System.IntfClasses.h"

#include <functional>
#include <initializer_list>
#include <span>
#include <typeinfo>

namespace korvel {

class IMsgServer;

// The parameters of a message: the address of each value, in order (may be empty).
using TMsgParams = std::span<void* const>;

using TMsgHandler = std::function<void(IMsgServer* AMsgServer, const TGUID& AType,
                                       void* ACustomData, TMsgParams AParams)>;

// Identifies the owner of a registration, or the sender of a message: the object's address
// (of its most derived object, so every base pointer of one object gives the same owner) and,
// for the leak report, its class. An object registers once it is whole (AfterConstructionSafe
// or later), when that address and class are final.
struct TMsgOwner {
    const void* Object = nullptr;
    const std::type_info* Type = nullptr;

    TMsgOwner() = default;
    TMsgOwner(std::nullptr_t) {}
    template <class T> TMsgOwner(const T* p) {
        if (!p) return;
        if constexpr (std::is_polymorphic_v<T>) {
            Object = dynamic_cast<const void*>(p);
            Type = &typeid(*p);
        } else {
            Object = p;
            Type = &typeid(T);
        }
    }
    friend bool operator==(const TMsgOwner& a, const TMsgOwner& b) { return a.Object == b.Object; }
};

class EMsgServer : public Exception {
public:
    using Exception::Exception;
};

class EMsgGroup : public Exception {
public:
    using Exception::Exception;
};

class IMsgServer : public virtual IIaAFullUpdate {
public:
    static constexpr TGUID IID = TGUID::parse("{EF819839-204A-416E-87A2-3B3D6470CDE9}");

    // Adds a registration of AOwner for AType. One owner may register any number of handlers,
    // also several for one type.
    virtual void RegisterMsgHandler(const TGUID& AType, const TMsgHandler& AHandler,
                                    TMsgOwner AOwner, void* ACustomData) = 0;
    // Registers AHandlers[i] for ATypes[i] with ACustomData[i], in order; raises before
    // registering anything when the lengths differ.
    virtual void RegisterMsgHandlers(std::span<const TGUID> ATypes,
                                     std::span<const TMsgHandler> AHandlers, TMsgOwner AOwner,
                                     std::span<void* const> ACustomData) = 0;
    // Removes every registration of AOwner; one whose type is being delivered is never called
    // again and goes when that delivery ends.
    virtual void UnregisterMsgOwner(TMsgOwner AOwner) = 0;
    // Delivers a message to the handlers of AType (see the class comment). Sender may be null.
    virtual void NotifyMsg(TMsgOwner Sender, const TGUID& AType, TMsgParams AParams) = 0;

    void NotifyMsg(TMsgOwner Sender, const TGUID& AType,
                   std::initializer_list<void*> AParams = {}) {
        NotifyMsg(Sender, AType, TMsgParams(AParams.begin(), AParams.size()));
    }
};

class IMsgGroupManager : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{E0CD5942-5BE2-48B2-909B-861CE1CD4D29}");
    // Reserves AGroup; EMsgGroup when it is reserved already.
    virtual void RegisterGroup(int AGroup) = 0;
    // Releases AGroup; EMsgGroup when it is not reserved.
    virtual void UnregisterGroup(int AGroup) = 0;
};

// A new message server on every call.
extern std::function<IntfPtr<IMsgServer>()> CreateMsgServer;
// The one shared group manager, created on the first call.
extern std::function<IntfPtr<IMsgGroupManager>()> GetMsgGroupManager;

} // namespace korvel
