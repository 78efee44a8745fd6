// The message server and the message-group manager behind the interfaces of Intf.Messages.
// Reached through CreateMsgServer and GetMsgGroupManager.
#pragma once

#include "foundation/Intf.Messages.h"

#include <QString>

#include <memory>
#include <vector>

namespace korvel {

// One registration.
struct TOwnedMethod {
    TMsgOwner Owner;   // the registering object, also the sender that is skipped
    QString OwnerName; // the owner's class name at registration, for the leak report
    TMsgHandler Method;
    void* CustomData = nullptr;
    int InsideHandler = 0; // > 0 while this registration's handler runs
    bool MarkForDeletion = false;
};

// The registrations of one message type, oldest first.
struct THandler {
    TGUID Type;
    // Deliveries of this type now walking its list (nested deliveries count). While it is
    // above 0, nothing is removed from the list and the entry itself stays.
    int HandlerNotifying = 0;
    std::vector<std::unique_ptr<TOwnedMethod>> Handlers;
};

class TMsgServer : public TIaAObject, public virtual IMsgServer {
    KORVEL_INTERFACES(TIaAObject, IIaAFullUpdate, IMsgServer)
public:
    TMsgServer() = default;

    // IIaAFullUpdate
    bool IsFullUpdating() override { return FUpdating != 0; }
    void BeginFullUpdate() override { ++FUpdating; }
    void EndFullUpdate() override { --FUpdating; }

    // IMsgServer
    using IMsgServer::NotifyMsg;
    void RegisterMsgHandler(const TGUID& AType, const TMsgHandler& AHandler, TMsgOwner AOwner,
                            void* ACustomData) override;
    void RegisterMsgHandlers(std::span<const TGUID> ATypes, std::span<const TMsgHandler> AHandlers,
                             TMsgOwner AOwner, std::span<void* const> ACustomData) override;
    void UnregisterMsgOwner(TMsgOwner AOwner) override;
    void NotifyMsg(TMsgOwner Sender, const TGUID& AType, TMsgParams AParams) override;

    // Number of message types with registrations (for diagnostics and tests).
    int TypeCount() const { return static_cast<int>(FHandlers.size()); }
    // Number of registrations of a type, those marked for deletion included.
    int HandlerCount(const TGUID& AType) const;

protected:
    void BeforeDestruction() override;

private:
    THandler* FindType(const TGUID& AType) const;
    void EndDelivery(THandler* AEntry) noexcept;
    void RemoveType(THandler* AEntry) noexcept;

    std::vector<std::unique_ptr<THandler>> FHandlers; // in order of first registration
    int FUpdating = 0;
};

class TMsgGroupManager : public TIaAObject, public virtual IMsgGroupManager {
    KORVEL_INTERFACES(TIaAObject, IMsgGroupManager)
public:
    TMsgGroupManager() = default;
    void RegisterGroup(int AGroup) override;
    void UnregisterGroup(int AGroup) override;

private:
    std::vector<int> FGroups;
};

// Class name of a registration's owner as the leak report shows it.
QString MsgOwnerClassName(const TMsgOwner& AOwner);
// "{EF819839-204A-416E-87A2-3B3D6470CDE9}"
QString GUIDToString(const TGUID& AGUID);

} // namespace korvel
