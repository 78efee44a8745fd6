#include "foundation/IoC.MsgServer.h"

#include "foundation/ScopeExit.h"

#include <QLoggingCategory>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace korvel {

Q_LOGGING_CATEGORY(lcMessages, "korvel.messages")

QString GUIDToString(const TGUID& g) {
    QString s = QString::asprintf("{%08X-%04X-%04X-%02X%02X-", g.D1, g.D2, g.D3, g.D4[0], g.D4[1]);
    for (int i = 2; i < 8; ++i)
        s += QString::asprintf("%02X", g.D4[i]);
    return s + u'}';
}

QString MsgOwnerClassName(const TMsgOwner& AOwner) {
    if (!AOwner.Type) return QString();
    const char* mangled = AOwner.Type->name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    QString name = QString::fromLatin1(status == 0 && plain ? plain.get() : mangled);
    // The class name alone, as the system names its classes ("TMyForm", not "korvel::TMyForm").
    if (!name.contains(u'<')) {
        const qsizetype at = name.lastIndexOf(QStringLiteral("::"));
        if (at >= 0) name = name.mid(at + 2);
    }
    return name;
}

THandler* TMsgServer::FindType(const TGUID& AType) const {
    for (std::size_t i = FHandlers.size(); i-- > 0;)
        if (FHandlers[i]->Type == AType) return FHandlers[i].get();
    return nullptr;
}

int TMsgServer::HandlerCount(const TGUID& AType) const {
    const THandler* entry = FindType(AType);
    return entry ? static_cast<int>(entry->Handlers.size()) : 0;
}

void TMsgServer::RegisterMsgHandler(const TGUID& AType, const TMsgHandler& AHandler,
                                    TMsgOwner AOwner, void* ACustomData) {
    THandler* entry = FindType(AType);
    if (!entry) {
        auto created = std::make_unique<THandler>();
        created->Type = AType;
        entry = created.get();
        FHandlers.push_back(std::move(created));
    }
    auto reg = std::make_unique<TOwnedMethod>();
    reg->Owner = AOwner;
    reg->OwnerName = MsgOwnerClassName(AOwner);
    reg->Method = AHandler;
    reg->CustomData = ACustomData;
    // Appended behind the walk of a running delivery: it is called from the next one on.
    entry->Handlers.push_back(std::move(reg));
}

void TMsgServer::RegisterMsgHandlers(std::span<const TGUID> ATypes,
                                     std::span<const TMsgHandler> AHandlers, TMsgOwner AOwner,
                                     std::span<void* const> ACustomData) {
    if (ATypes.size() != AHandlers.size() || ATypes.size() != ACustomData.size())
        throw Exception(QStringLiteral("Length of parameters for register handlers is invalid."));
    for (std::size_t i = 0; i < ATypes.size(); ++i)
        RegisterMsgHandler(ATypes[i], AHandlers[i], AOwner, ACustomData[i]);
}

void TMsgServer::RemoveType(THandler* AEntry) noexcept {
    FHandlers.erase(std::find_if(FHandlers.begin(), FHandlers.end(),
                                 [&](const auto& e) { return e.get() == AEntry; }));
}

void TMsgServer::UnregisterMsgOwner(TMsgOwner AOwner) {
    for (std::size_t t = FHandlers.size(); t-- > 0;) {
        THandler* entry = FHandlers[t].get();
        auto& list = entry->Handlers;
        for (std::size_t i = list.size(); i-- > 0;) {
            if (!(list[i]->Owner == AOwner)) continue;
            list[i]->MarkForDeletion = true;
            // A delivery of this type is walking the list by index: the registration stays,
            // marked, until the outermost delivery ends.
            if (entry->HandlerNotifying == 0) list.erase(list.begin() + static_cast<long>(i));
        }
        if (list.empty() && entry->HandlerNotifying == 0) RemoveType(entry);
    }
}

void TMsgServer::EndDelivery(THandler* AEntry) noexcept {
    if (--AEntry->HandlerNotifying > 0) return;
    auto& list = AEntry->Handlers;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const auto& reg) { return reg->MarkForDeletion; }),
               list.end());
    if (list.empty()) RemoveType(AEntry);
}

void TMsgServer::NotifyMsg(TMsgOwner Sender, const TGUID& AType, TMsgParams AParams) {
    if (FUpdating != 0) return;
    THandler* entry = FindType(AType);
    if (!entry) return;
    // A handler may drop the last outside reference to this server: it stays until the
    // delivery has ended.
    IntfPtr<IMsgServer> keepAlive(this);
    ++entry->HandlerNotifying;
    const TScopeExit deliveryEnd("TMsgServer.NotifyMsg", [this, entry] { EndDelivery(entry); });

    // Nothing is removed from the list while a delivery walks it, so the indexes hold;
    // registrations added meanwhile lie beyond the starting count.
    for (std::size_t i = entry->Handlers.size(); i-- > 0;) {
        TOwnedMethod& reg = *entry->Handlers[i];
        if (reg.MarkForDeletion || reg.InsideHandler > 0 || !reg.Method) continue;
        if (Sender.Object && reg.Owner == Sender) continue;
        ++reg.InsideHandler;
        const TScopeExit inside("TMsgServer.NotifyMsg", [&reg] { --reg.InsideHandler; });
        reg.Method(this, AType, reg.CustomData, AParams);
    }
}

void TMsgServer::BeforeDestruction() {
    if (!FHandlers.empty()) {
        // An owner forgot to unregister. Its handlers are not called any more; they are freed
        // with the server, and the program goes on.
        const THandler& first = *FHandlers.front();
        const QString firstOwner =
            first.Handlers.empty() ? QString() : first.Handlers.front()->OwnerName;
        qCWarning(lcMessages).noquote()
            << QStringLiteral("Not all handlers have been removed. Number of remaining "
                              "handlers=%1.\n\rClass Name of the first handler: %2\r\nGUID: %3")
                   .arg(FHandlers.size())
                   .arg(firstOwner, GUIDToString(first.Type));
        FHandlers.clear();
    }
    TIaAObject::BeforeDestruction();
}

void TMsgGroupManager::RegisterGroup(int AGroup) {
    if (std::find(FGroups.begin(), FGroups.end(), AGroup) != FGroups.end())
        throw EMsgGroup(QStringLiteral("The messages group %1 is already reserved.").arg(AGroup));
    FGroups.push_back(AGroup);
}

void TMsgGroupManager::UnregisterGroup(int AGroup) {
    const auto it = std::find(FGroups.begin(), FGroups.end(), AGroup);
    if (it == FGroups.end())
        throw EMsgGroup(QStringLiteral("The messages group %1 is not reserved!").arg(AGroup));
    FGroups.erase(it);
}

namespace {
// The shared group manager; released when the program's static objects go.
IntfPtr<IMsgGroupManager> gMsgGroupManager;
} // namespace

std::function<IntfPtr<IMsgServer>()> CreateMsgServer = [] {
    return IntfPtr<IMsgServer>(TIaAObject::Create<TMsgServer>());
};

std::function<IntfPtr<IMsgGroupManager>()> GetMsgGroupManager = [] {
    if (!gMsgGroupManager)
        gMsgGroupManager = IntfPtr<IMsgGroupManager>(TIaAObject::Create<TMsgGroupManager>());
    return gMsgGroupManager;
};

} // namespace korvel
