#include "devcomm/OT.OSCPreseteable.h"

#include "devcomm/OT.OSCDevice.h"
#include "foundation/FlagGuard.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "foundation/WaitLoop.h"

#include <QDebug>

#include <algorithm>
#include <optional>

namespace korvel {

const TOSCMethodFootprint OSCFootprint_PresetsSetStatus = {
    "/presets/setStatus", "i", "Presets: Set Editing State", {}, "Edit Preset", {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsGet = {
    "/presets/get", "iT", "Presets: Get Ex", {}, "Part;Live", {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsEditStore = {
    "/presets/edit/store", {}, "Presets: Store Edit Preset", {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsGetNames = {
    "/presets/edit/getNames", {}, "Presets: Get Names", {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsSetName = {
    "/presets/edit/setName", "is", "Presets: SetName", {}, "Preset;Name", {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsExec = {
    "/presets/edit/exec", "i", "Presets: Execute", {}, "Preset", {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsExecGet = {
    "/presets/edit/exec/get", {}, "Presets: Get Executing Preset", {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsLiveStore = {
    "/presets/live/store", "i", "Presets: Live Copy to Preset", {}, "DestPreset", {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsLivePush = {
    "/presets/live/push", {}, "Presets: Live Push", {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsLivePop = {
    "/presets/live/pop", {}, "Presets: Live Pop", {}, {}, {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsOnStartSet = {
    "/presets/onstart/set", "i", {}, {}, "Preset", {}, {}, {}, {}};
const TOSCMethodFootprint OSCFootprint_PresetsOnStartGet = {
    "/presets/onstart/get", {}, {}, {}, {}, {}, {}, {}, {}};

int OnStartPresetToWire(int AValue) {
    return AValue >= 0 ? AValue + 1 : AValue;
}

int OnStartPresetFromWire(int AValue) {
    return AValue >= 0 ? AValue - 1 : AValue;
}

namespace {

template <class T> T Param(TMsgParams AParams, std::size_t AIndex, T ADefault) {
    if (AParams.size() <= AIndex || !AParams[AIndex]) return ADefault;
    return *static_cast<const T*>(AParams[AIndex]);
}

int SetStatusTimeOutMs() {
    const TDeviceTiming& timing = Timing<TDeviceTiming>();
    if (timing.PresetsSetStatusTimeOutMs > 0) return timing.PresetsSetStatusTimeOutMs;
    // As long as the reliability layer takes to declare a silent device lost.
    return timing.LossBoundMs();
}

} // namespace

TOSCPreseteable::TOSCPreseteable(IInterface* AController, int ANPresets,
                                 IntfPtr<IMsgServer> AMsgServer)
    : TPreseteable(AController, ANPresets, std::move(AMsgServer)),
      FMsgReceiverObject(std::make_unique<TMsgReceiverObject>()) {}

TOSCPreseteable::~TOSCPreseteable() = default;

void TOSCPreseteable::AfterConstructionSafe() {
    TPreseteable::AfterConstructionSafe();
    RegisterHandlers();
    AddTemplates();
}

void TOSCPreseteable::BeforeDestruction() {
    *FAlive = false;
    FFetchTimer.reset();
    GuardedCall("TOSCPreseteable.BeforeDestruction", [&] {
        if (FMsgServer) FMsgServer->UnregisterMsgOwner(TMsgOwner(FMsgReceiverObject.get()));
        if (FReceiver) {
            FReceiver->DeleteOSCMethod(OSCFootprint_PresetsSetStatus);
            FReceiver->DeleteOSCMethod(OSCFootprint_PresetsExec);
            FReceiver->DeleteOSCMethod(OSCFootprint_PresetsSetName);
            FReceiver->DeleteOSCMethod(OSCFootprint_PresetsOnStartSet);
        }
    });
    FReceiver.reset();
    TPreseteable::BeforeDestruction();
}

// ---------------------------------------------------------------------------------- Sending

IntfPtr<IOSCDevice> TOSCPreseteable::OSCDevice() {
    IntfPtr<IOSCDevice> dev;
    Supports<IOSCDevice>(Controller(), dev);
    return dev;
}

IntfPtr<IOSCMethod> TOSCPreseteable::NewMethod(const TOSCMethodFootprint& AFootprint) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AFootprint);
    return m;
}

void TOSCPreseteable::Send(IntfPtr<IOSCMethod> AMethod) {
    // What the bank announces while it applies a device report is the device's own news.
    if (FApplyingReport > 0) return;
    if (IntfPtr<IOSCDevice> dev = OSCDevice()) dev->SendMethods({std::move(AMethod)});
}

bool TOSCPreseteable::SendFetch(bool AForRetrieve) {
    if (FApplyingReport > 0) return false;
    IntfPtr<IOSCDevice> dev = OSCDevice();
    if (!dev) return false;
    IntfPtr<IOSCMethod> m = NewMethod(OSCFootprint_PresetsGet);
    m->Parameter(0)->SetAsInt(-1);
    m->Parameter(1)->SetAsBool(true);
    ForgetSettledFetches();
    FFetches.push_back({++FFetchSerial, ClockMs(), FLiveMode, FEditingPreset, -1});
    FFetchAgain = false;
    if (AForRetrieve) {
        FRetrieveSerial = FFetchSerial;
        FRetrieveSentMs = FFetches.back().SentMs;
    }
    // Made afresh with each fetch, on the clock of the time.
    FFetchTimer = CreateTimer(TTimer::tkSingleShot, "TOSCPreseteable.FetchTimer",
                              [this] { FetchTimerTick(); });
    ScheduleFetchTimer();
    // A report handled while the send waits its turn is answered by this fetch; the bank's
    // aggregate stays until the send is done.
    IntfPtr<IPreseteable> keep(static_cast<IPreseteable*>(this));
    const TFlagGuard sending(FSendingFetch);
    dev->SendMethods({std::move(m)});
    return true;
}

void TOSCPreseteable::FetchForReport() {
    if (!FetchOutstanding()) {
        SendFetch();
    } else if (!FSendingFetch) {
        FFetchAgain = true;
    }
}

void TOSCPreseteable::FetchForRetrieve() {
    FRetrieveSerial = 0;
    FRetrieveAnsweredMs = -1;
    // An answer to an earlier fetch that came while this one waits would pass for its own: it is
    // waited for first, until it is in or can no longer come (a device that is not connected
    // sends none).
    IntfPtr<IOSCDevice> dev = OSCDevice();
    if (dev && dev->IsConnected() && AnswerMayCome() && !TOSCPacketScope::Dispatching()) {
        const std::shared_ptr<bool> alive = FAlive;
        WaitOnClock([&] { return !*alive || !AnswerMayCome(); }, FetchLateMs());
        if (!*alive) return;
    }
    SendFetch(true);
}

int TOSCPreseteable::FetchAnswerMs() {
    return std::max(0, ScaledPauseMs(RetrievePauseMs));
}

int TOSCPreseteable::FetchBoundMs() {
    return FetchAnswerMs() + std::max(0, Timing<TDeviceTiming>().ResendMs);
}

int TOSCPreseteable::FetchLateMs() {
    // As long as the reliability layer waits for any answer before it gives the device up.
    return std::max(FetchBoundMs(), Timing<TDeviceTiming>().LossBoundMs());
}

bool TOSCPreseteable::FetchOutstanding() const {
    const std::int64_t now = ClockMs();
    for (const TFetch& f : FFetches)
        if (f.AnsweredMs < 0 ? now - f.SentMs < FetchBoundMs()
                             : now - f.AnsweredMs < FetchAnswerMs())
            return true;
    return false;
}

bool TOSCPreseteable::AnswerMayCome() const {
    if (FetchOutstanding()) return true;
    const std::int64_t now = ClockMs();
    for (const TFetch& f : FFetches)
        if (f.AnsweredMs < 0 && now - f.SentMs < FetchLateMs()) return true;
    return false;
}

void TOSCPreseteable::ForgetSettledFetches() {
    const std::int64_t now = ClockMs();
    std::erase_if(FFetches, [&](const TFetch& f) {
        return f.AnsweredMs < 0 ? now - f.SentMs >= FetchLateMs()
                                : now - f.AnsweredMs >= FetchAnswerMs();
    });
}

bool TOSCPreseteable::TakeBlockReport() {
    ForgetSettledFetches();
    const std::int64_t now = ClockMs();
    // The answer coming in; else one begins: the oldest fetch not answered yet, given up or not.
    TFetch* answer = nullptr;
    for (TFetch& f : FFetches)
        if (f.AnsweredMs >= 0) answer = &f;
    if (!answer) {
        for (TFetch& f : FFetches) {
            if (f.AnsweredMs >= 0) continue;
            f.AnsweredMs = now;
            if (f.Serial == FRetrieveSerial) FRetrieveAnsweredMs = now;
            answer = &f;
            ScheduleFetchTimer();
            break;
        }
    }
    // A report of the device's own.
    if (!answer) return true;
    const bool taken =
        answer->Live == FLiveMode && (answer->Live || answer->Edit == FEditingPreset);
    if (!taken)
        OSCLogRefused("late answer", [&] {
            return QStringLiteral("OSC presets: an answer to the fetch of %1 came while %2 is "
                                  "here; left out")
                .arg(answer->Live ? QStringLiteral("the live preset")
                                  : QStringLiteral("preset %1").arg(answer->Edit + 1))
                .arg(FLiveMode ? QStringLiteral("the live preset")
                               : QStringLiteral("preset %1").arg(FEditingPreset + 1));
        });
    return taken;
}

void TOSCPreseteable::ScheduleFetchTimer() {
    if (!FFetchTimer) return;
    // When the next fetch stops waiting: its bound, or the end of its answer's time.
    const std::int64_t now = ClockMs();
    std::optional<std::int64_t> next;
    for (const TFetch& f : FFetches) {
        const std::int64_t at =
            f.AnsweredMs < 0 ? f.SentMs + FetchBoundMs() : f.AnsweredMs + FetchAnswerMs();
        if (at > now && (!next || at < *next)) next = at;
    }
    if (next)
        FFetchTimer->Start(static_cast<int>(*next - now));
    else
        FFetchTimer->Start(0);
}

void TOSCPreseteable::FetchTimerTick() {
    if (!*FAlive) return;
    if (FetchOutstanding()) {
        ScheduleFetchTimer();
        return;
    }
    ForgetSettledFetches();
    if (std::exchange(FFetchAgain, false)) SendFetch();
}

bool TOSCPreseteable::AwaitPresetContents() {
    if (FRetrieveSerial == 0) return false;
    const std::shared_ptr<bool> alive = FAlive;
    // Answered within its wait: read once the answer's time is over; else not read once the wait
    // is over.
    auto inTime = [this] {
        return FRetrieveAnsweredMs >= 0 && FRetrieveAnsweredMs - FRetrieveSentMs < FetchBoundMs();
    };
    auto over = [&] {
        const std::int64_t now = ClockMs();
        return inTime() ? now - FRetrieveAnsweredMs >= FetchAnswerMs()
                        : now - FRetrieveSentMs >= FetchBoundMs();
    };
    if (!over() && !TOSCPacketScope::Dispatching()) {
        const std::int64_t left = std::max<std::int64_t>(0, FRetrieveSentMs + FetchBoundMs() +
                                                                FetchAnswerMs() - ClockMs());
        WaitOnClock([&] { return !*alive || over(); }, static_cast<int>(left));
    }
    if (!*alive) return false;
    const bool read = inTime() && over();
    // Waited for once: the next retrieve's fetch is its own.
    FRetrieveSerial = 0;
    return read;
}

void TOSCPreseteable::RequestPresetNames() {
    Send(NewMethod(OSCFootprint_PresetsGetNames));
}

void TOSCPreseteable::RequestExecutingPreset() {
    Send(NewMethod(OSCFootprint_PresetsExecGet));
}

void TOSCPreseteable::RequestOnStartPreset() {
    Send(NewMethod(OSCFootprint_PresetsOnStartGet));
}

void TOSCPreseteable::RegisterHandlers() {
    if (!FMsgServer) return;
    const TMsgOwner owner(FMsgReceiverObject.get());
    auto on = [&](const TGUID& AType, std::function<void(TMsgParams)> AHandler) {
        FMsgServer->RegisterMsgHandler(
            AType,
            [AHandler = std::move(AHandler)](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                AHandler(AParams);
            },
            owner, nullptr);
    };
    auto numbered = [this](const TOSCMethodFootprint& AFootprint, int AValue) {
        IntfPtr<IOSCMethod> m = NewMethod(AFootprint);
        m->Parameter(0)->SetAsInt(AValue);
        Send(std::move(m));
    };
    on(msgPresetLiveEditChanged, [this](TMsgParams) { msg_changedMode(); });
    on(msgPresetLiveStore, [this, numbered](TMsgParams AParams) {
        if (FLiveMode) numbered(OSCFootprint_PresetsLiveStore, Param(AParams, 0, 0) + 1);
    });
    on(msgPresetStore, [this](TMsgParams) {
        if (!FLiveMode && !FPresetRetrieving) Send(NewMethod(OSCFootprint_PresetsEditStore));
    });
    on(msgPresetLivePush, [this](TMsgParams) { Send(NewMethod(OSCFootprint_PresetsLivePush)); });
    on(msgPresetLivePop, [this](TMsgParams) { Send(NewMethod(OSCFootprint_PresetsLivePop)); });
    on(msgPresetExecute, [numbered](TMsgParams AParams) {
        numbered(OSCFootprint_PresetsExec, Param(AParams, 0, 0) + 1);
    });
    on(msgPresetNameChanged, [this](TMsgParams AParams) {
        IPreset* preset = Param<IPreset*>(AParams, 0, nullptr);
        if (!preset) return;
        IntfPtr<IOSCMethod> m = NewMethod(OSCFootprint_PresetsSetName);
        m->Parameter(0)->SetAsInt(Param(AParams, 1, 0) + 1);
        m->Parameter(1)->SetAsString(preset->Name());
        Send(std::move(m));
    });
    on(msgPresetRetrieve, [this](TMsgParams) { FetchForRetrieve(); });
    on(msgPresetDownload, [this](TMsgParams) {
        if (FLiveMode) return;
        IntfPtr<IPreset> current = PresetCurrent();
        if (!current) return;
        IntfPtr<IOSCMethod> m = NewMethod(OSCFootprint_PresetsSetName);
        m->Parameter(0)->SetAsInt(FEditingPreset + 1);
        m->Parameter(1)->SetAsString(current->Name());
        Send(std::move(m));
    });
    on(msgPresetOnStartChanged, [numbered](TMsgParams AParams) {
        numbered(OSCFootprint_PresetsOnStartSet, OnStartPresetToWire(Param(AParams, 0, -1)));
    });
}

// --------------------------------------------------------------- The change of editing preset

void TOSCPreseteable::msg_changedMode() {
    if (FApplyingReport > 0) return;
    // Nothing goes to a device while the model loads.
    if (GetObjectStatus().contains(ioLoading)) return;
    IntfPtr<IOSCDevice> dev = OSCDevice();
    if (!dev) return;
    // A change asked for while one waits: the running wait sends the newest preset when the
    // device has taken the first.
    if (FChangingMode) return;
    FChangingMode = true;
    const std::shared_ptr<bool> alive = FAlive;
    const TScopeExit end("TOSCPreseteable.msg_changedMode", [alive, this] {
        if (*alive) FChangingMode = false;
    });
    bool first = true;
    while (*alive && (first || FEditingPreset != FDeviceEditPreset)) {
        first = false;
        const TEditPresetSent sent = SendEditPresetAndWait(dev.get(), FEditingPreset);
        if (sent == TEditPresetSent::TimedOut) {
            throw EOSCPresetsTimeOut(
                QStringLiteral("The device \"%1\" did not confirm the change of editing preset.")
                    .arg(dev->Name()));
        }
        // A device that takes nothing now (it may still count as connected while it loads,
        // closes or restarts) would only be asked again at once: the next change tries again.
        if (sent == TEditPresetSent::NotTaken || !*alive || !dev->IsConnected()) break;
    }
}

TOSCPreseteable::TEditPresetSent TOSCPreseteable::SendEditPresetAndWait(IOSCDevice* ADevice,
                                                                        int APreset) {
    IntfPtr<IOSCMethod> m = NewMethod(OSCFootprint_PresetsSetStatus);
    m->Parameter(0)->SetAsInt(APreset + 1);
    const auto acked = std::make_shared<bool>(false);
    ADevice->SendReliableMethods({m}, [acked](const TOSCMethodArray&) { *acked = true; });
    const std::shared_ptr<bool> alive = FAlive;
    // Ends on the acknowledgement, when the device is gone, and when the bundle is no longer
    // queued (the device could not take it: not connected, restarting, closing).
    const TWaitResult r = WaitProcessingMessages(
        [&] {
            return *acked || !*alive || !ADevice->IsConnected() ||
                   !ADevice->IsSendingReliableData();
        },
        SetStatusTimeOutMs());
    if (*acked && *alive) FDeviceEditPreset = APreset;
    if (r == TWaitResult::Done) {
        if (*acked) return TEditPresetSent::Taken;
        // A device that could not take the bundle was not told: the next change tries again.
        if (*alive) FDeviceEditPreset = -1;
        return TEditPresetSent::NotTaken;
    }
    qWarning().noquote() << "OSC presets:" << ADevice->Name() + QLatin1Char(':')
                         << "no acknowledgement of the editing preset in time";
    if (*alive) FDeviceEditPreset = -1;
    return TEditPresetSent::TimedOut;
}

// ----------------------------------------------------------------------------- Device reports

void TOSCPreseteable::AddTemplates() {
    Supports<IOSCMethodReceiverDefault>(Controller(), FReceiver);
    if (!FReceiver) return;
    const std::weak_ptr<bool> alive = FAlive;
    auto handler = [this, alive](void (TOSCPreseteable::*AReport)(IOSCServer*, IOSCMethod*)) {
        return [this, alive, AReport](IOSCServer* AServer, IOSCMethod* AMethod) {
            const std::shared_ptr<bool> a = alive.lock();
            if (!a || !*a || !AMethod) return;
            // The bank's aggregate stays while the report is applied.
            IntfPtr<IPreseteable> keep(static_cast<IPreseteable*>(this));
            (this->*AReport)(AServer, AMethod);
        };
    };
    FReceiver->AddOSCMethod(OSCFootprint_PresetsSetStatus,
                            handler(&TOSCPreseteable::ReportSetStatus));
    FReceiver->AddOSCMethod(OSCFootprint_PresetsExec, handler(&TOSCPreseteable::ReportExec));
    FReceiver->AddOSCMethod(OSCFootprint_PresetsEditStore, nullptr);
    FReceiver->AddOSCMethod(OSCFootprint_PresetsLiveStore, nullptr);
    FReceiver->AddOSCMethod(OSCFootprint_PresetsSetName, handler(&TOSCPreseteable::ReportSetName));
    FReceiver->AddOSCMethod(OSCFootprint_PresetsOnStartSet,
                            handler(&TOSCPreseteable::ReportOnStart));
}

template <class F> void TOSCPreseteable::ApplyReport(IOSCServer* AServer, F&& AApply) {
    const TTxHold hold(AServer);
    ++FApplyingReport;
    const TScopeExit end("TOSCPreseteable.ApplyReport", [this] { --FApplyingReport; });
    AApply();
}

int TOSCPreseteable::ReportedPreset(IOSCMethod* AMethod, const char* AAddress) {
    IOSCParameter* p = AMethod->Parameter(0);
    const std::int32_t n = p ? p->AsInt() : 0;
    if (n < 1 || n > FNPresets) {
        OSCLogRefused("preset outside", [&] {
            return QStringLiteral("OSC presets: the device reported %1 %2 outside the "
                                  "presets 1 to %3; ignored")
                .arg(QLatin1String(AAddress))
                .arg(n)
                .arg(FNPresets);
        });
        return -1;
    }
    return n - 1;
}

void TOSCPreseteable::ReportSetStatus(IOSCServer* AServer, IOSCMethod* AMethod) {
    const int preset = ReportedPreset(AMethod, "/presets/setStatus");
    if (preset < 0) return;
    // Settled at the packet's end (at the end of this message when it comes from no packet).
    const TReceivedChangeHold held(this, static_cast<IPreseteable*>(this), AServer);
    FReportedEditPreset = preset;
    FReportServer = AServer;
}

bool TOSCPreseteable::ApplyReportedPreset(IOSCServer* AServer) {
    const int preset = std::exchange(FReportedEditPreset, -1);
    if (preset < 0 || !*FAlive) return false;
    FDeviceEditPreset = preset;
    // The preset edited already stays as it is here; its contents are still asked for, since
    // the device may have loaded it again (another console chose it, or it reloaded it).
    if (preset != FEditingPreset) ApplyReport(AServer, [&] { SetEditPreset(preset); });
    FReportedPresetLoaded = true;
    return true;
}

bool TOSCPreseteable::SettleReportedPreset() {
    if (FReportedEditPreset >= 0 && !FSettledAhead && ApplyReportedPreset(FReportServer.get()))
        FSettledAhead = true;
    // What follows a report of the editing preset in one packet is the device's news of that
    // preset, no answer.
    if (FSettledAhead) return true;
    return TakeBlockReport();
}

void TOSCPreseteable::EndHeldChanges(IOSCServer* AServer) {
    ApplyReportedPreset(AServer);
    FReportServer.reset();
    FSettledAhead = false;
    if (std::exchange(FReportedPresetLoaded, false) && *FAlive) FetchForReport();
}

bool SettleReportedPreset(IPreseteable* ABank) {
    // Called ahead of a block report's handler: a failure here must not take the report, or the
    // rest of the packet, with it.
    bool taken = true;
    if (auto* bank = dynamic_cast<TOSCPreseteable*>(ABank))
        GuardedCall("OSC presets: the reported preset",
                    [&] { taken = bank->SettleReportedPreset(); });
    return taken;
}

void TOSCPreseteable::ReportExec(IOSCServer* AServer, IOSCMethod* AMethod) {
    const int preset = ReportedPreset(AMethod, "/presets/edit/exec");
    if (preset < 0) return;
    ApplyReport(AServer, [&] { SetPresetExecuting(preset); });
}

void TOSCPreseteable::ReportSetName(IOSCServer* AServer, IOSCMethod* AMethod) {
    const int preset = ReportedPreset(AMethod, "/presets/edit/setName");
    IOSCParameter* name = AMethod->Parameter(1);
    if (preset < 0 || !name) return;
    const QString text = OSCReceivedName(name->AsString());
    ApplyReport(AServer, [&] {
        if (IntfPtr<IPreset> p = getPresets(preset)) p->SetName(text);
    });
}

void TOSCPreseteable::ReportOnStart(IOSCServer* AServer, IOSCMethod* AMethod) {
    IOSCParameter* p = AMethod->Parameter(0);
    if (!p) return;
    const int value = OnStartPresetFromWire(p->AsInt());
    if (value < -2 || value >= FNPresets) {
        OSCLogRefused("start-up preset outside", [&] {
            return QStringLiteral("OSC presets: the device reported /presets/onstart/set %1, "
                                  "no start-up preset of this bank; ignored")
                .arg(p->AsInt());
        });
        return;
    }
    ApplyReport(AServer, [&] { SetOnStartPreset(value); });
}

std::function<void(IInterface*, IMsgServer*, int, IntfPtr<IPreseteable>&)> CreateOSCPreseteable =
    [](IInterface* AController, IMsgServer* AMsgServer, int ANPresets,
       IntfPtr<IPreseteable>& APreseteable) {
        APreseteable = IntfPtr<IPreseteable>(TIaAObject::Create<TOSCPreseteable>(
            AController, ANPresets, IntfPtr<IMsgServer>(AMsgServer)));
    };

} // namespace korvel
