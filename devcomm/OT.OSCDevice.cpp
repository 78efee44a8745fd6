/*
 * Drives an OSC device through the OSC servers of its hardware interfaces. Reliable sends become
 * numbered records in FWaitingACKMethods. QueueStep transmits the head record with a "/osc/flow"
 * header, and the repeating time-out timer calls it again to resend until MaxTrials, when the
 * device is declared lost. The device's "/osc/flow" replies acknowledge every record numbered
 * below its expected ID and run their callbacks. Connect first renegotiates, restarting the
 * numbering. Plain sends bypass the queue and are spaced by the send timer. Disconnection, goodbye
 * and closing choose between a waited-for goodbye, a single unanswered one, or none.
 */
#include "devcomm/OT.OSCDevice.h"
#include "foundation/Clock.h"
#include "foundation/FlagGuard.h"

#include "osc/OSC.UDP.h"
#include "devcomm/older/OTClient.h"
#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"
#include "osc/OSC.Server.h"

#include <QDebug>

#include <cstring>

namespace korvel {

namespace {

// The device's control messages. They carry no method name: the server list records and
// announces only named methods, and "/osc/passSet" must never be among them.
const TOSCMethodFootprint FpFlow = {"/osc/flow",
                                    "iiTT",
                                    {},
                                    {},
                                    "Current packet ID;Expected packet ID;Renegotiate IDs;answer "
                                    "required",
                                    {},
                                    {},
                                    {},
                                    {}};
// The type tags match the parameter indices filled below: "ii" means SetInt fills indices 0 and 1.
// Footprints without tags carry no parameters.
const TOSCMethodFootprint FpPassSet = {
    "/osc/passSet", "ii", {}, {}, "Password;PassFlags", {}, {}, {}, {}};
const TOSCMethodFootprint FpPassGet = {"/osc/passGet", {}, {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint FpSetOptions = {
    "/osc/setOptions", "i", {}, {}, "Options", {}, {}, {}, {}};
const TOSCMethodFootprint FpGetOptions = {"/osc/getOptions", {}, {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint FpSetInfo = {"/osc/setInfo", "ss", {}, {}, "Name;Group", {}, {}, {}, {}};
const TOSCMethodFootprint FpSetTimeStamp = {
    "/osc/setTimeStamp", "ii", {}, {}, "TimeStampLow;TimeStampHigh", {}, {}, {}, {}};
const TOSCMethodFootprint FpDisconnect = {"/osc/disconnect", {}, {}, {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint FpRestart = {
    "/osc/restart", "i", {}, {}, "GratefullRestart", {}, {}, {}, {}};

// An index the method lacks is skipped silently, so a short footprint never faults here.
void SetInt(IOSCMethod* AMethod, int AIndex, std::int32_t AValue) {
    if (IOSCParameter* p = AMethod->Parameter(AIndex)) p->SetAsInt(AValue);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TOSCDevice::TOSCDevice(IInterface* AOwner, IntfPtr<IMsgServer> AMsgServer, const TDevInfo& AInfo)
    : TDevice(AOwner, std::move(AMsgServer), AInfo) {
    // Both constructors pass through this one, so the timers always exist; BeforeDestruction and
    // QueueStep use FTimeOutTimer without a null check.
    CreateTimers();
}

TOSCDevice::TOSCDevice(IInterface* AOwner, const TDevInfo& AInfo, IntfPtr<IMsgServer> AMsgServer,
                       IntfPtr<IOSCMethodReceiverDefault> AOSCMethodReceiver,
                       TOSCMethodConstructor AOSCMethodConstructor)
    : TOSCDevice(AOwner, std::move(AMsgServer), AInfo) {
    FMethodsReceiver = std::move(AOSCMethodReceiver);
    FOSCMethodConstructor = std::move(AOSCMethodConstructor);
}

TOSCDevice::~TOSCDevice() = default;

void TOSCDevice::CreateTimers() {
    // Each tick calls QueueStep, which stops the timer and restarts it only while records still
    // wait.
    FTimeOutTimer =
        CreateTimer(TTimer::tkRepeating, "TOSCDevice time-out", [this] { QueueStep(); });
    FTimeOutTimer->SetInterval(Timing<TDeviceTiming>().TimeOutTickMs);
    // Its tick only disables it again.
    FSendTimer = CreateTimer(TTimer::tkSingleShot, "TOSCDevice send spacing", {});
    // SendMethods reads only whether this timer is active; one interval after a plain send it
    // falls idle.
    FSendTimer->SetInterval(Timing<TDeviceTiming>().SendSpacingMs);
}

void TOSCDevice::AfterConstructionSafe() {
    TDevice::AfterConstructionSafe();
    // A device built without a constructor falls back to CreateOSCMethod, the same default
    // NewMethod and Make use.
    if (!FOSCMethodConstructor) FOSCMethodConstructor = CreateOSCMethod;
    // Without a receiver, none of the three handlers is registered, so flow, password and option
    // replies never reach this device.
    if (!FMethodsReceiver) return;
    FMethodsReceiver->AddOSCMethod(FpFlow, [this](IOSCServer*, IOSCMethod* m) { FlowReceived(m); });
    FMethodsReceiver->AddOSCMethod(FpPassSet,
                                   [this](IOSCServer*, IOSCMethod* m) { PasswordReceived(m); });
    FMethodsReceiver->AddOSCMethod(FpSetOptions,
                                   [this](IOSCServer* s, IOSCMethod* m) { OptionsReceived(s, m); });
}

void TOSCDevice::BeforeDestruction() {
    // Nothing here waits: the program's quit has said goodbye to its devices already
    // (DeviceGoodbye.h). A device still connected now gets its goodbye once, unanswered; then
    // the servers are let go before the interfaces go.
    FClosing = true;
    GuardedCall("TOSCDevice.BeforeDestruction", [&] { Disconnect(); });
    FTimeOutTimer->Stop();
    ClearQueue();
    if (FMethodsReceiver) {
        GuardedCall("TOSCDevice.BeforeDestruction", [&] {
            // The receiver is detached from every interface's server before its methods are
            // deleted, so no server dispatches into a device that is going.
            for (auto& i : FIntfList)
                if (auto server = i->GetOSCServer()) server->RemoveReceiver(FMethodsReceiver.get());
            FMethodsReceiver->DeleteOSCMethod(FpFlow);
            FMethodsReceiver->DeleteOSCMethod(FpPassSet);
            FMethodsReceiver->DeleteOSCMethod(FpSetOptions);
        });
    }
    TDevice::BeforeDestruction();
}

void TOSCDevice::BeginLoading() {
    TDevice::BeginLoading();
    FLoading = true;
}

void TOSCDevice::EndLoading() {
    TDevice::EndLoading();
    FLoading = false;
}

IntfPtr<IOSCMethod> TOSCDevice::NewMethod(const QString& AAddress) {
    IntfPtr<IOSCMethod> m = FOSCMethodConstructor ? FOSCMethodConstructor() : CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved(AAddress);
    return m;
}

namespace {
IntfPtr<IOSCMethod> Make(const TOSCMethodConstructor& AConstructor,
                         const TOSCMethodFootprint& AFootprint) {
    IntfPtr<IOSCMethod> m = AConstructor ? AConstructor() : CreateOSCMethod();
    m->FromFootprint(AFootprint);
    return m;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Servers

IntfPtr<IOSCServer> TOSCDevice::GetOSCServer() {
    // Prefers the first interface that has received strings, is active and can reach the device.
    // Otherwise it falls back to the first interface's server even if unreachable, and yields
    // nothing when there are no interfaces.
    for (auto& i : FIntfList)
        if (i->ReceivedStrings() && i->IsActive() && i->CanReachDevice())
            if (auto s = i->GetOSCServer()) return s;
    if (!FIntfList.empty()) return FIntfList.front()->GetOSCServer();
    return {};
}

void TOSCDevice::DoAddHwIntf(IOT_Media_Intf* AIntf) {
    TDevice::DoAddHwIntf(AIntf);
    if (!AIntf || !FMethodsReceiver) return;
    // Mirrors the removal in BeforeDestruction: every added interface's server feeds the device's
    // receiver.
    if (auto server = AIntf->GetOSCServer()) server->AddReceiver(FMethodsReceiver.get());
}

void TOSCDevice::DoAllowTx(bool AValue) {
    if (auto s = GetOSCServer()) s->AllowTx(AValue);
}

bool TOSCDevice::DoIsTxAllowed() {
    auto s = GetOSCServer();
    // With no server at all, sending counts as allowed.
    return s ? s->IsTxAllowed() : true;
}

// ---------------------------------------------------------------------------------------------
// Plain sends

bool TOSCDevice::SendOne(IOSCServer* AServer, const TOSCMethodArray& AMethods) {
    // Fails with no server or nothing to send. A single method goes as a message, several go as
    // one bundle.
    if (!AServer || AMethods.empty()) return false;
    if (AMethods.size() == 1) return AServer->SendOSCMethod(AMethods.front().get());
    std::vector<IOSCMethod*> list;
    list.reserve(AMethods.size());
    for (const auto& m : AMethods)
        list.push_back(m.get());
    return AServer->SendOSCBundle(std::span<IOSCMethod* const>(list), 1);
}

void TOSCDevice::SendMethods(const TOSCMethodArray& AMethods) {
    // While loading, plain sends are dropped, not delayed.
    if (FLoading || AMethods.empty()) return;
    // Consecutive plain sends are at least one send-timer tick apart. A send asked for inside
    // that wait, or while a received packet is dispatched (nothing may wait there), does not
    // wait; the server's own pause after each send still spaces it.
    if (FSendTimer->IsActive() && !FInSendWait && !TOSCPacketScope::Dispatching()) {
        const TFlagGuard guard(FInSendWait);
        // The wait is bounded at twenty spacings but never under 50 ms. For example, a 2 ms
        // spacing gives 50 ms and a 5 ms spacing gives 100 ms.
        WaitProcessingMessages([this] { return !FSendTimer->IsActive(); },
                               std::max(50, Timing<TDeviceTiming>().SendSpacingMs * 20));
    }
    auto server = GetOSCServer();
    // The spacing timer starts only after a successful send, so a failed send does not delay the
    // next.
    if (SendOne(server.get(), AMethods)) FSendTimer->Start(Timing<TDeviceTiming>().SendSpacingMs);
}

// ---------------------------------------------------------------------------------------------
// Reliable sends

void TOSCDevice::SendReliableMethods(const TOSCMethodArray& AMethods,
                                     TReliableMethodEvent AOnSent) {
    // These cases drop the methods silently and never call AOnSent.
    if (FLoading || FClosing || IsRebooting() || AMethods.empty()) return;
    if (!IsConnected()) {
        // Not connected (also while a lost device is away): one plain bundle, no numbering.
        auto server = GetOSCServer();
        if (!server) return;
        std::vector<IOSCMethod*> list;
        for (const auto& m : AMethods)
            list.push_back(m.get());
        server->SendOSCBundle(std::span<IOSCMethod* const>(list), 1);
        return;
    }
    // The record takes the current FTxPacket as its number; the counter advances only if the
    // record is queued.
    auto r = std::make_shared<TReliableMethods>();
    r->Time = ClockMs();
    r->NTrials = 0;
    r->NPacket = FTxPacket;
    r->Methods = AMethods;
    r->OnMethodsSent = std::move(AOnSent);
    auto server = GetOSCServer();
    if (server && !server->IsTxAllowed()) {
        // Sending is blocked: the bundle counts as done at once and takes no number.
        if (r->OnMethodsSent)
            GuardedCall("TOSCDevice reliable event", [&] { r->OnMethodsSent(r->Methods); });
        return;
    }
    // Numbers rise in queue order, which FlowReceived relies on when it pops acknowledged records
    // from the front.
    FTxPacket += 1;
    FWaitingACKMethods.push_back(std::move(r));
    // Only the queue's head is ever transmitted. Later records wait until acknowledgement pops the
    // ones before them.
    QueueStep();
}

void TOSCDevice::Transmit(const PReliableMethods& ARecord) {
    // Trials and time are counted even when no server is found, so a device without a server still
    // reaches MaxTrials and is declared lost.
    ARecord->NTrials += 1;
    ARecord->Time = ClockMs();
    auto server = GetOSCServer();
    if (!server) return;
    auto flow = Make(FOSCMethodConstructor, FpFlow);
    // The header carries the record's own number, the ID expected from the device, no
    // renegotiation, and a request for an answer.
    SetInt(flow.get(), 0, ARecord->NPacket);
    SetInt(flow.get(), 1, FExpectedPacket);
    flow->Parameter(2)->SetAsBool(false);
    flow->Parameter(3)->SetAsBool(true);
    // The record may be acknowledged (and dropped) while it is being sent: hold what goes.
    const PReliableMethods keep = ARecord;
    std::vector<IOSCMethod*> list{flow.get()};
    for (const auto& m : keep->Methods)
        list.push_back(m.get());
    server->SendOSCBundle(std::span<IOSCMethod* const>(list), 1);
}

// Resends a head only once ResendMs has passed since its last trial. If ResendMs were 200, a head
// sent 150 ms ago is left alone, one sent 250 ms ago goes again. The early returns leave the timer
// stopped until the next call from SendReliableMethods, Connect or FlowReceived.
void TOSCDevice::QueueStep() {
    FTimeOutTimer->Stop();
    if (FWaitingACKMethods.empty() || FClosing) return;
    if (!IsConnected() || FRenegotiating) return;
    const PReliableMethods head = FWaitingACKMethods.front();
    if (head->NTrials > 0 && ClockMs() - head->Time < Timing<TDeviceTiming>().ResendMs) {
        // in flight: leave it
    } else if (head->NTrials < Timing<TDeviceTiming>().MaxTrials) {
        Transmit(head);
    } else {
        // Losing the device clears the queue, so the timer is not restarted.
        DeviceLost();
        return;
    }
    // The queue may have emptied while Transmit sent, in which case the timer stays stopped.
    if (!FWaitingACKMethods.empty()) {
        FTimeOutTimer->Start(Timing<TDeviceTiming>().TimeOutTickMs);
    }
}

void TOSCDevice::DeviceLost() {
    // Declared lost: what waited is dropped, and the device is not responding until discovery
    // hears it again.
    ClearQueue();
    // FLost is set before Disconnect so that DoDisconnect only clears the queue and sends no
    // goodbye.
    FLost = true;
    Disconnect();
    IncludeState(dsIsNotResponding);
    UpdateConnectable();
}

void TOSCDevice::ClearQueue() {
    FTimeOutTimer->Stop();
    FWaitingACKMethods.clear();
}

void TOSCDevice::FlowReceived(IOSCMethod* AMethod) {
    // Any flow message, even one too short to parse, ends a renegotiation wait.
    FRenegotiating = false;
    if (!AMethod || AMethod->OSCParameterCount() < 2) return;
    const std::int32_t expected = AMethod->Parameter(1)->AsInt();
    // With records 3, 4 and 5 waiting and the device expecting 5, records 3 and 4 are popped and
    // their callbacks run; record 5 stays at the head.
    while (!FWaitingACKMethods.empty() && FWaitingACKMethods.front()->NPacket < expected) {
        const PReliableMethods done = FWaitingACKMethods.front();
        FWaitingACKMethods.pop_front();
        // The record is popped before its callback runs, so the callback sees the queue without
        // it.
        if (done->OnMethodsSent)
            GuardedCall("TOSCDevice reliable event", [&] { done->OnMethodsSent(done->Methods); });
    }
    if (!FWaitingACKMethods.empty())
        QueueStep();
    else
        FTimeOutTimer->Stop();
}

// ---------------------------------------------------------------------------------------------
// Renegotiation, connection, restart

bool TOSCDevice::Renegotiate() {
    if (FRenegotiating) return false; // asked for again from inside its own wait
    FRenegotiating = true;
    // Both counters restart at zero; the renegotiation flow carries 0 and 0 with the renegotiate
    // flag set.
    FTxPacket = 0;
    FExpectedPacket = 0;
    bool ok = false;
    if (auto server = GetOSCServer()) {
        for (int i = 0; i < Timing<TDeviceTiming>().RenegotiateAttempts; ++i) {
            auto flow = Make(FOSCMethodConstructor, FpFlow);
            SetInt(flow.get(), 0, 0);
            SetInt(flow.get(), 1, 0);
            flow->Parameter(2)->SetAsBool(true);
            flow->Parameter(3)->SetAsBool(true);
            server->SendOSCMethod(flow.get());
            const TWaitResult w = WaitProcessingMessages([this] { return !FRenegotiating; },
                                                         Timing<TDeviceTiming>().RenegotiateWaitMs);
            // Done means FlowReceived cleared FRenegotiating within the wait; otherwise the next
            // attempt sends again.
            if (w == TWaitResult::Done) {
                ok = true;
                break;
            }
        }
    }
    FRenegotiating = false;
    // Success or failure, numbering resumes at 1, so the first queued record after a connection is
    // number 1.
    FTxPacket += 1;
    return ok;
}

bool TOSCDevice::DoConnect() {
    auto server = GetOSCServer();
    if (!server) return false;
    // A UDP server announces its local port before the flow exchange starts.
    if (auto udp = server.As<IOSCServer_UDP>()) udp->AnnounceLocalPort();
    if (!Renegotiate()) return false;
    // FLost is cleared only after a successful renegotiation. The password flags and options are
    // then requested by plain sends, and their replies arrive at PasswordReceived and
    // OptionsReceived.
    FLost = false;
    SendMethods({Make(FOSCMethodConstructor, FpPassGet)});
    SendMethods({Make(FOSCMethodConstructor, FpGetOptions)});
    return true;
}

bool TOSCDevice::Connect() {
    const bool connected = TDevice::Connect();
    // Resumes sending if records are waiting; QueueStep returns at once on an empty queue.
    if (connected) QueueStep();
    return connected;
}

void TOSCDevice::DoDisconnect() {
    // A rebooting or lost device gets no goodbye, only a cleared queue.
    if (IsRebooting() || FLost) {
        ClearQueue();
        return;
    }
    if (FClosing) {
        // On the way out: the goodbye goes once, numbered, and nothing waits for its answer.
        ClearQueue();
        auto r = std::make_shared<TReliableMethods>();
        // The record is never queued, so it is neither resent nor acknowledged, but it still uses
        // up a number.
        r->NPacket = FTxPacket++;
        r->Methods = {Make(FOSCMethodConstructor, FpDisconnect)};
        Transmit(r);
        return;
    }
    SendReliableMethods({Make(FOSCMethodConstructor, FpDisconnect)}, {});
    // Waits for the goodbye's acknowledgement or for loss, bounded by LossBoundMs.
    WaitProcessingMessages([this] { return FWaitingACKMethods.empty() || FLost; },
                           Timing<TDeviceTiming>().LossBoundMs());
    // Whatever is left will not be sent: the device is being let go.
    ClearQueue();
}

void TOSCDevice::SendGoodbye() {
    // Queues a goodbye without waiting; GoodbyeDone reports when the queue has drained or the
    // device is gone.
    if (!IsConnected() || IsRebooting() || FLost || FClosing) return;
    SendReliableMethods({Make(FOSCMethodConstructor, FpDisconnect)}, {});
}

bool TOSCDevice::GoodbyeDone() {
    return !IsConnected() || FLost || FWaitingACKMethods.empty();
}

void TOSCDevice::LetGo() {
    // The goodbye went (or the time for it is over): nothing more goes.
    FTimeOutTimer->Stop();
    ClearQueue();
    FLost = true; // no goodbye from the disconnection: it went already
    Disconnect();
}

void TOSCDevice::DoRestart() {
    // The restart request is a plain message with its parameter set to 1, not a reliable record,
    // and whatever was queued is dropped first.
    ClearQueue();
    auto m = Make(FOSCMethodConstructor, FpRestart);
    SetInt(m.get(), 0, 1);
    if (auto server = GetOSCServer()) server->SendOSCMethod(m.get());
}

// ---------------------------------------------------------------------------------------------
// Names, time stamp, password, options

void TOSCDevice::SendInfo() {
    // Names are not sent while the device state holds dsIsRefreshingFromNetwork.
    if (State().contains(dsIsRefreshingFromNetwork)) return;
    auto m = Make(FOSCMethodConstructor, FpSetInfo);
    m->Parameter(0)->SetAsString(Name());
    m->Parameter(1)->SetAsString(Group());
    SendMethods({m});
}

void TOSCDevice::TimeStampChanged() {
    TDevice::TimeStampChanged();
    if (FLoading) return;
    const double stamp = TimeStamp();
    std::uint64_t bits = 0;
    static_assert(sizeof(bits) == sizeof(stamp));
    // The double's eight bytes are split into two 32-bit words, low word first. For example, 1.0
    // has bits 0x3FF0000000000000, giving a low word of 0 and a high word of 0x3FF00000.
    std::memcpy(&bits, &stamp, sizeof(bits));
    auto m = Make(FOSCMethodConstructor, FpSetTimeStamp);
    SetInt(m.get(), 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
    SetInt(m.get(), 1, static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)));
    // Sent directly on the server, without the send spacing of SendMethods.
    if (auto server = GetOSCServer()) server->SendOSCMethod(m.get());
}

void TOSCDevice::DoSetOptions(std::uint32_t AOptions) {
    TDevice::DoSetOptions(AOptions);
    auto m = Make(FOSCMethodConstructor, FpSetOptions);
    SetInt(m.get(), 0, static_cast<std::int32_t>(AOptions));
    SendMethods({m});
}

void TOSCDevice::DoSetPassword(const QString& APassword, std::uint32_t AFlags) {
    TDevice::DoSetPassword(APassword, AFlags);
    // The device takes the password as a number; the text never goes to a log.
    const QString text = APassword.trimmed();
    // An empty password sends 0. Accepted values run from -2147483648 to 4294967295, and negatives
    // wrap through the unsigned cast: "-1" and "4294967295" both send 0xFFFFFFFF.
    bool ok = text.isEmpty();
    const qlonglong value = ok ? 0 : text.toLongLong(&ok, 10);
    if (!ok || value < -0x80000000LL || value > 0xFFFFFFFFLL) {
        qWarning().noquote() << "OSC device" << Name()
                             << ": the password is not a number the device takes; not sent";
        return;
    }
    auto m = Make(FOSCMethodConstructor, FpPassSet);
    SetInt(m.get(), 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
    SetInt(m.get(), 1, static_cast<std::int32_t>(AFlags));
    SendMethods({m});
}

void TOSCDevice::PasswordReceived(IOSCMethod* AMethod) {
    if (!AMethod || AMethod->OSCParameterCount() < 2) return;
    // Only the flags, parameter 1, are stored; parameter 0 is not read.
    SetPasswordFlags(AMethod->Parameter(1)->AsUInt());
}

void TOSCDevice::OptionsReceived(IOSCServer* AServer, IOSCMethod* AMethod) {
    if (!AMethod || AMethod->OSCParameterCount() < 1) return;
    // A reported value is stored and announced, not echoed back.
    const TTxHold hold(AServer);
    SetOptions(AMethod->Parameter(0)->AsUInt());
}

// ---------------------------------------------------------------------------------------------

std::function<IntfPtr<IDevice>(IInterface*, const TDevInfo&, IntfPtr<IMsgServer>,
                               TOSCMethodConstructor, IntfPtr<IOSCMethodReceiverDefault>)>
    CreateOSCDevice = [](IInterface* AOwner, const TDevInfo& AInfo, IntfPtr<IMsgServer> AMsgServer,
                         TOSCMethodConstructor AConstructor,
                         IntfPtr<IOSCMethodReceiverDefault> AReceiver) -> IntfPtr<IDevice> {
    // The factory's argument order puts the constructor before the receiver, while the TOSCDevice
    // constructor takes the receiver first; this call swaps them back.
    return TIaAObject::Create<TOSCDevice>(AOwner, AInfo, std::move(AMsgServer),
                                          std::move(AReceiver), std::move(AConstructor));
};

} // namespace korvel
