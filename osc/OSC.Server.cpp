#include "osc/OSC.Server.h"

#include "foundation/Clock.h"
#include "foundation/SafeCall.h"
#include "osc/OSC.Method.h"
#include "osc/OSC.Utils.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <functional>

namespace korvel {

TOSCServer::TOSCServer(TGetServerList AGetter) : FGetterServerList(std::move(AGetter)) {
    if (!FGetterServerList) FGetterServerList = [] { return GetOSCServerList(); };
}

TOSCServer::~TOSCServer() = default;

void TOSCServer::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    if (IOSCServerList* list = ServerList()) list->AddServer(this);
}

void TOSCServer::BeforeDestruction() {
    FDestroying = true;
    if (IOSCServerList* list = ServerList()) list->RemoveServer(this);
    if (FTxTimer) FTxTimer->Stop();
    // Packets still waiting for their turn go out now rather than being lost (recorded as
    // sent; no local feedback: nothing is received any more).
    while (!FTxQueue.empty()) {
        const TTxPacket packet = std::move(FTxQueue.front());
        FTxQueue.pop_front();
        GuardedCall("TOSCServer.BeforeDestruction", [&] { TransmitPacket(packet); });
    }
    FReceivers.clear();
    TIaAObject::BeforeDestruction();
}

IOSCServerList* TOSCServer::ServerList() {
    return FGetterServerList ? FGetterServerList() : nullptr;
}

TTxHold::~TTxHold() {
    if (FServer) GuardedCall("TTxHold", [this] { FServer->AllowTx(true); });
}

namespace {

struct TPacketWorks {
    int Depth = 0;
    int Ending = 0;
    std::vector<std::pair<const void*, std::function<void()>>> Works;
};

TPacketWorks& PacketWorks() {
    static TPacketWorks works;
    return works;
}

} // namespace

TOSCPacketScope::TOSCPacketScope() {
    ++PacketWorks().Depth;
}

TOSCPacketScope::~TOSCPacketScope() {
    TPacketWorks& p = PacketWorks();
    if (--p.Depth > 0) return;
    ++p.Ending;
    // Taken out first: a work may receive a packet of its own meanwhile.
    while (!p.Works.empty()) {
        auto works = std::move(p.Works);
        p.Works.clear();
        for (auto& w : works)
            GuardedCall("TOSCPacketScope", [&] { w.second(); });
    }
    --p.Ending;
}

bool TOSCPacketScope::Dispatching() {
    const TPacketWorks& p = PacketWorks();
    return p.Depth > 0 || p.Ending > 0;
}

bool TOSCPacketScope::AtEnd(const void* AKey, std::function<void()> AWork) {
    TPacketWorks& p = PacketWorks();
    for (const auto& w : p.Works)
        if (w.first == AKey) return false;
    p.Works.emplace_back(AKey, std::move(AWork));
    return true;
}

TReceivedChangeHold::TReceivedChangeHold(TReceivedChanges* AObject, IInterface* AKeep,
                                         IOSCServer* AServer) {
    if (!AObject) return;
    // The hold is counted only together with its end, which is registered in the scope
    // opened above: the two cannot come apart.
    const bool taken = TOSCPacketScope::AtEnd(AObject, [AObject, keep = IntfPtr<IInterface>(AKeep),
                                                        server = IntfPtr<IOSCServer>(AServer)] {
        if (--AObject->FHolds > 0) return;
        AObject->EndHeldChanges(server.get());
    });
    if (taken) ++AObject->FHolds;
}

void TOSCServer::AllowTx(bool Value) {
    // An unbalanced release does not go below zero: otherwise the next block would leave
    // sending open while it is meant to be held.
    FAllowTx = Value ? std::max(0, FAllowTx - 1) : FAllowTx + 1;
}

void TOSCServer::SetOSCTxDelay(int Value) {
    FOSCTxDelay = std::max(0, Value);
}

bool TOSCServer::TransmitBytes(const QByteArray& ABytes) {
    bool result = false;
    if (FOSCSendBytes) FOSCSendBytes(this, ABytes, result);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Sending

TOSCServer::TTxOutcome TOSCServer::SendOSCBytes(const QByteArray& ABytes,
                                                std::span<IOSCMethod* const> AMethods) {
    if (FAllowTx != 0) return TTxOutcome::Refused;
    if (IOSCServerList* list = ServerList(); list && !list->OSCAllowTx())
        return TTxOutcome::Refused;
    if (FOSCTxDelay <= 0 && FTxQueue.empty())
        return TransmitBytes(ABytes) ? TTxOutcome::Sent : TTxOutcome::Refused;
    // Paced: a packet goes at once when the pause after the previous one is over and none
    // waits before it; otherwise it waits its turn (a timer step, never a sleep) with its
    // methods, and its outcome is known only when it goes.
    const std::int64_t now = ClockMs();
    if (FTxQueue.empty() && now >= FNextTxAt) {
        const bool result = TransmitBytes(ABytes);
        FNextTxAt = ClockMs() + FOSCTxDelay;
        return result ? TTxOutcome::Sent : TTxOutcome::Refused;
    }
    TTxPacket packet{ABytes, {}};
    packet.Methods.reserve(AMethods.size());
    for (IOSCMethod* m : AMethods)
        if (m) packet.Methods.emplace_back(m);
    FTxQueue.push_back(std::move(packet));
    ScheduleQueued(FNextTxAt - now);
    return TTxOutcome::Queued;
}

void TOSCServer::ScheduleQueued(std::int64_t AWaitMs) {
    if (!FTxTimer) {
        FTxTimer = CreateTimer(TTimer::tkSingleShot, "TOSCServer.TransmitQueued",
                               [this] { TransmitQueued(); });
    }
    if (!FTxTimer->IsActive())
        FTxTimer->Start(static_cast<int>(std::clamp<std::int64_t>(AWaitMs, 0, 60000)));
}

void TOSCServer::TransmitQueued() {
    if (FTxQueue.empty()) return;
    const std::int64_t now = ClockMs();
    if (now < FNextTxAt) {
        ScheduleQueued(FNextTxAt - now);
        return;
    }
    IntfPtr<IOSCServer> self(this); // a transmission may drop the last outside reference
    do {
        const TTxPacket packet = std::move(FTxQueue.front());
        FTxQueue.pop_front();
        TransmitPacket(packet);
    } while (!FTxQueue.empty() && FOSCTxDelay <= 0);
    if (!FTxQueue.empty()) ScheduleQueued(FOSCTxDelay);
}

void TOSCServer::TransmitPacket(const TTxPacket& APacket) {
    QVarLengthArray<IOSCMethod*, 16> methods;
    for (const auto& m : APacket.Methods)
        methods.append(m.get());
    const std::span<IOSCMethod* const> list(methods.data(),
                                            static_cast<std::size_t>(methods.size()));
    const bool sent = TransmitBytes(APacket.Bytes);
    FNextTxAt = ClockMs() + FOSCTxDelay;
    if (sent) {
        MethodsSent(list);
        return;
    }
    const QString first = methods.isEmpty() ? QString() : methods.front()->OSCMethodAddress();
    ReportSendError(
        QStringLiteral("a packet of %1 bytes (%2) that waited for its turn was not "
                       "transmitted")
            .arg(APacket.Bytes.size())
            .arg(methods.size() > 1
                     ? QStringLiteral("%1 and %2 more").arg(first).arg(methods.size() - 1)
                     : first));
}

void TOSCServer::MethodsSent(std::span<IOSCMethod* const> AMethods) {
    for (IOSCMethod* m : AMethods) {
        if (!m) continue;
        // While the server goes, nothing is received, local feedback included.
        if (m->LocalFeedback() && !FDestroying) DispatchOSCMethod(m);
        if (IOSCServerList* list = ServerList()) list->OSCSentMethod(m, this);
    }
}

void TOSCServer::ReportSendError(const QString& AError) {
    // Whoever set the event may be gone by the time the server goes: only the log then.
    if (FOnOSCSendError && !FDestroying) {
        GuardedCall("TOSCServer.OnOSCSendError", [&] { FOnOSCSendError(this, AError); });
        return;
    }
    qWarning().noquote() << "OSC send failed:" << AError;
}

bool TOSCServer::SendOSCMethod(IOSCMethod* AMethod) {
    if (!AMethod) return false;
    IntfPtr<IOSCMethod> keep(AMethod);
    if (FOnOSCBeforeSend) FOnOSCBeforeSend(this, AMethod);
    const QByteArray bytes = AMethod->AsOSCBytes();
    IOSCMethod* const one[] = {AMethod};
    return SendPacket(bytes, one);
}

bool TOSCServer::SendOSCBundle(std::span<IOSCMethod* const> AMethods, std::uint64_t ATimeTag) {
    std::vector<IntfPtr<IOSCMethod>> keep(AMethods.begin(), AMethods.end());
    QByteArray bytes;
    AppendOSCBundle(bytes, AMethods, ATimeTag, [&](IOSCMethod* m) {
        if (FOnOSCBeforeSend) FOnOSCBeforeSend(this, m);
    });
    return SendPacket(bytes, AMethods);
}

bool TOSCServer::SendPacket(const QByteArray& ABytes, std::span<IOSCMethod* const> AMethods) {
    switch (SendOSCBytes(ABytes, AMethods)) {
    case TTxOutcome::Refused:
        return false;
    case TTxOutcome::Sent:
        MethodsSent(AMethods);
        return true;
    case TTxOutcome::Queued: // recorded when it goes out
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Receiving

void TOSCServer::ReportReceiveError(const QString& AError) {
    if (FOnOSCReceiveError) {
        GuardedCall("TOSCServer.OnOSCReceiveError", [&] { FOnOSCReceiveError(this, AError); });
        return;
    }
    qWarning().noquote() << "OSC packet dropped:" << AError;
}

void TOSCServer::ReceiveOSCBytes(const QByteArray& ABytes) {
    ReceiveOSCBytes(ABytes.constData(), static_cast<std::size_t>(ABytes.size()));
}

namespace {

void LogRefusal(const QString& ALine, const QLoggingCategory* ACategory) {
    if (!ACategory) {
        qWarning().noquote() << ALine;
        return;
    }
    if (ACategory->isWarningEnabled())
        QMessageLogger(nullptr, 0, nullptr, ACategory->categoryName()).warning().noquote() << ALine;
}

// What one received packet drops (malformed parts) and what its messages' receivers refuse,
// told once per packet, however many there are: a hostile packet of thousands of broken or
// refused elements must not flood the log. Each kind is told by its first line and the number
// of the others; the packet's end writes them. Packets received inside another's dispatch (a
// nested wait) have logs of their own.
class TPacketLog {
public:
    // Kinds told by a line of their own; refusals of further kinds share one line.
    static constexpr std::size_t MaxKinds = 3;

    explicit TPacketLog(std::function<void(const QString&)> AOnDropped)
        : FOnDropped(std::move(AOnDropped)), FOuter(Current()) {
        Current() = this;
    }
    ~TPacketLog() {
        Current() = FOuter;
        GuardedCall("OSC packet log", [this] { Tell(); });
    }
    TPacketLog(const TPacketLog&) = delete;
    TPacketLog& operator=(const TPacketLog&) = delete;

    // The open packet's log, if any.
    static TPacketLog*& Current() {
        static thread_local TPacketLog* current = nullptr;
        return current;
    }

    void Dropped(const QString& AError) {
        if (FDropped.Count++ == 0) FDropped.First = AError;
    }
    void Refused(const char* AKind, const std::function<QString()>& AMakeLine,
                 const QLoggingCategory* ACategory) {
        for (TKind& k : FKinds)
            if (std::strcmp(k.Key, AKind) == 0) {
                ++k.Count;
                return;
            }
        if (FKinds.size() < MaxKinds)
            FKinds.push_back({AKind, AMakeLine(), 1, ACategory});
        else
            ++FOthers;
    }

private:
    struct TKind {
        const char* Key = "";
        QString First;
        qint64 Count = 0;
        const QLoggingCategory* Category = nullptr;
    };
    static QString Counted(const TKind& AKind) {
        if (AKind.Count <= 1) return AKind.First;
        return QStringLiteral("%1 (and %2 more in the same packet)")
            .arg(AKind.First)
            .arg(AKind.Count - 1);
    }
    void Tell() {
        if (FDropped.Count > 0) FOnDropped(Counted(FDropped));
        for (const TKind& k : FKinds)
            LogRefusal(Counted(k), k.Category);
        if (FOthers > 0)
            qWarning().noquote() << QStringLiteral("OSC: %1 more received message(s) refused "
                                                   "in the same packet")
                                        .arg(FOthers);
    }

    std::function<void(const QString&)> FOnDropped;
    TPacketLog* const FOuter;
    TKind FDropped;
    std::vector<TKind> FKinds;
    qint64 FOthers = 0;
};

} // namespace

void OSCLogRefused(const char* AKind, const std::function<QString()>& AMakeLine,
                   const QLoggingCategory* ACategory) {
    if (TPacketLog* log = TPacketLog::Current()) {
        log->Refused(AKind ? AKind : "", AMakeLine, ACategory);
        return;
    }
    LogRefusal(AMakeLine(), ACategory);
}

void TOSCServer::ReceiveOSCBytes(const void* AData, std::size_t ALength) {
    if (FDestroying) return;
    IntfPtr<IOSCServer> self(this); // a receiver may drop the last outside reference
    TPacketLog log([this](const QString& AError) { ReportReceiveError(AError); });
    auto dropped = [&](const QString& e) { log.Dropped(e); };
    // What the packet's messages leave to its end is done before the next packet is read.
    const TOSCPacketScope packet;
    UnpackOSCPacket(
        static_cast<const std::uint8_t*>(AData), ALength,
        [&](const std::uint8_t* p, std::size_t n) {
            if (FDestroying) return;
            TOSCReader r(p, n);
            const IntfPtr<IOSCMethod> m = DecodeReceivedOSCMessage(r);
            if (!m) {
                dropped(r.Error);
                return;
            }
            DispatchHeld(m.get()); // both the method and this server are held here
        },
        dropped);
}

bool TOSCServer::IsRegistered(IOSCMethodHandler* AReceiver, bool AServerReceiver) {
    if (AServerReceiver)
        return std::find(FReceivers.begin(), FReceivers.end(), AReceiver) != FReceivers.end();
    IOSCServerList* list = ServerList();
    if (!list) return false;
    for (int i = 0, n = list->OSCReceiverCount(); i < n; ++i)
        if (list->GetOSCReceiver(i) == AReceiver) return true;
    return false;
}

void TOSCServer::DispatchTo(IOSCMethodHandler* AReceiver, IOSCMethod* AMethod,
                            bool AServerReceiver) {
    // The count is asked again every round: a callback may add or remove templates.
    for (int i = 0; i < AReceiver->OSCMethodCount(); ++i) {
        IntfPtr<IOSCMethod> tmpl = AReceiver->getOSCMethod(i);
        if (!tmpl || !tmpl->IsCompatible(AMethod)) continue;
        try {
            AReceiver->OSCMethodCallBack(this, AMethod, i);
        } catch (const std::exception& e) {
            qWarning().noquote() << "OSC callback failed:" << e.what();
        } catch (...) {
            qWarning().noquote() << "OSC callback failed";
        }
        // A receiver that removed itself in its callback may be gone already.
        if (!IsRegistered(AReceiver, AServerReceiver)) return;
    }
}

void TOSCServer::DispatchOSCMethod(IOSCMethod* AMethod) {
    if (!AMethod) return;
    IntfPtr<IOSCMethod> keep(AMethod);
    IntfPtr<IOSCServer> self(this);
    DispatchHeld(AMethod);
}

void TOSCServer::DispatchHeld(IOSCMethod* AMethod) {
    // Walk copies: callbacks may add and remove receivers. A receiver removed on the way is
    // skipped.
    const QVarLengthArray<IOSCMethodHandler*, 16> own(FReceivers.begin(), FReceivers.end());
    for (IOSCMethodHandler* r : own)
        if (IsRegistered(r, true)) DispatchTo(r, AMethod, true);
    IOSCServerList* list = ServerList();
    if (!list) return;
    QVarLengthArray<IOSCMethodHandler*, 16> global;
    for (int i = 0, n = list->OSCReceiverCount(); i < n; ++i)
        global.append(list->GetOSCReceiver(i));
    for (IOSCMethodHandler* r : global)
        if (IsRegistered(r, false)) DispatchTo(r, AMethod, false);
}

void TOSCServer::AddReceiver(IOSCMethodHandler* AReceiver) {
    if (AReceiver && std::find(FReceivers.begin(), FReceivers.end(), AReceiver) == FReceivers.end())
        FReceivers.push_back(AReceiver);
}

void TOSCServer::RemoveReceiver(IOSCMethodHandler* AReceiver) {
    std::erase(FReceivers, AReceiver);
}

std::function<IntfPtr<IOSCServer>(TGetServerList)> CreateOSCServer =
    [](TGetServerList AGetter) -> IntfPtr<IOSCServer> {
    return TIaAObject::Create<TOSCServer>(std::move(AGetter));
};

} // namespace korvel
