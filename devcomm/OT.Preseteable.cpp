/*
 * The in-memory preset bank of a device and the presets it holds. TPreseteable owns N numbered
 * TPreset objects plus a live one at index N; the current preset is the live one in live mode,
 * otherwise the editing preset. Each TPreset keeps its state as XML zipped into bytes:
 * StorePresetInfo captures it from the preset instance and ApplyPresetInfo applies it back, and
 * the bank's own XML load and save read and write those bytes. Changes are announced as messages
 * on the message server, and the bank pauses by processing messages on the clock, except while a
 * received packet is dispatched. Retrieve and download-all step through the presets, guarded
 * against re-entry by flags, and tell the operator which presets did not answer.
 */
#include "devcomm/OT.Preseteable.h"
#include "foundation/FlagGuard.h"

#include "devcomm/Device.h"
#include "devcomm/DeviceConnectionStep.h"
#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.PresetZip.h"
#include "foundation/Clock.h"
#include "foundation/Intf.ProgressManager.h"
#include "foundation/WaitLoop.h"
#include "osc/Intf.OSC.h"
#include "ui/OperatorDialogs.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QStringList>

#include <mutex>

namespace korvel {

namespace {

const QString PresetEntry = QStringLiteral("Preset");
const QString TimeStampAttr = QStringLiteral("TimeStamp");
const QString PresetsNode = QStringLiteral("Presets");
const QString PresetNameAttr = QStringLiteral("PresetName");
// The bit of the password flags (second parameter of msgDevPasswordFlags) that locks the storing
// of presets.
constexpr std::uint32_t StoreLockBit = 1u << 6;

// A preset node holds information unless it has nothing but its name: that is how a preset
// without information is saved, and it loads as one again (applying nothing).
bool HoldsPresetInformation(IXMLNode* ANode) {
    if (ANode->ChildCount() > 0 || !ANode->NodeValue().isEmpty()) return true;
    for (int i = 0; i < ANode->AttributeCount(); ++i)
        if (IntfPtr<IXMLAttribute> a = ANode->Attribute(i); a && a->Name() != PresetNameAttr)
            return true;
    return false;
}

// Releases a progress ticket on every way out.
class TTicket {
public:
    TTicket(int ASteps, const QString& ATitle)
        : FManager(GetProgressManager()), FTicket(FManager->getTicket(ASteps, ATitle)) {}
    // Release is guarded so that a failure in it cannot leave a destructor, which may run while a
    // retrieve or download unwinds.
    ~TTicket() {
        GuardedCall("TPreseteable.Ticket", [&] { FManager->releaseTicket(FTicket); });
    }
    void Inc() { FManager->incTicket(FTicket, 1); }

private:
    IntfPtr<IProgressManager> FManager;
    int FTicket;
};

// Synchronisation of a device with its bank (the device's Synchronize after connecting).
void SynchronizeDevice(IDevice* ADevice, IInterface* APreseteable, TSynchronizationOption AOption) {
    IntfPtr<IPreseteable> bank;
    if (!ADevice || !Supports<IPreseteable>(APreseteable, bank)) return;
    // soDevice: the device's contents win. Every preset is retrieved, then the live mode and
    // editing preset from before are put back, since retrieving all ends in live mode.
    if (AOption == soDevice) {
        const int edit = bank->EditPreset();
        const bool live = bank->LiveMode();
        bank->PresetRetrieveAllFromDevice();
        bank->SetLiveAndEditPreset(live, edit);
    } else {
        // Otherwise the bank wins: all presets are downloaded and msgPresetSynchronized is
        // announced with the device. The device then takes the bank's time tag, which is what
        // Synchronized compares.
        bank->PresetDownloadAllToDevice();
        IDevice* dev = ADevice;
        if (auto server = bank->MsgServer())
            server->NotifyMsg(TMsgOwner(bank.get()), msgPresetSynchronized, {&dev});
        ADevice->SetTimeStamp(bank->TimeTagVirtual());
    }
}

void BindDevicePresetHooks() {
    // The hooks are installed once per process, however many banks are built.
    static std::once_flag bound;
    std::call_once(bound, [] {
        DevicePresetHooks.GetPreseteable = [](IDevice* ADevice) {
            return IntfPtr<IInterface>(FindPreseteable(ADevice).get());
        };
        DevicePresetHooks.Synchronize = SynchronizeDevice;
    });
}

} // namespace

const TVersion& ProgramVersion() {
    // Parsed once from the file version string, on the first call.
    static const TVersion version = VersionStrToArray(GetFileVersionStr());
    return version;
}

TVersion XMLLoadVersion(const TXMLParams& AParams) {
    // The version a loaded document was written with comes as the first XML parameter, a TVersion
    // pointer; without it the running version is assumed.
    if (!AParams.empty() && AParams[0]) return *static_cast<const TVersion*>(AParams[0]);
    return ProgramVersion();
}

// The object itself when it is a bank. Otherwise it is the first part attached to its aggregate
// root that answers IPreseteable through its own interface query. Without an aggregate or a root,
// the answer is nothing.
IntfPtr<IPreseteable> FindPreseteable(IInterface* AObject) {
    IntfPtr<IPreseteable> bank;
    if (Supports<IPreseteable>(AObject, bank)) return bank;
    IntfPtr<IIaAObject> aggregate;
    if (!Supports<IIaAObject>(AObject, aggregate)) return {};
    TIaAObject* root = aggregate->GetRootObject();
    if (!root) return {};
    for (int i = 0; i < root->AttachedIntfCount(); ++i) {
        IntfPtr<IIaAObject> part = root->GetAttachedIntf(i);
        void* p = nullptr;
        if (part && part->QueryOwnInterface(IPreseteable::IID, &p) == S_OK && p)
            return IntfPtr<IPreseteable>::adopt(static_cast<IPreseteable*>(p));
    }
    return {};
}

// ---------------------------------------------------------------------------- TPreset

TPreset::TPreset(TPreseteable* APreseteable, int AIndex, const QString& AName)
    : FPreseteable(APreseteable), FPresetIndex(AIndex), FName(AName) {}

HResult TPreset::QueryInterface(const TGUID& iid, void** obj) {
    const HResult r = TIaAObject::QueryInterface(iid, obj);
    // Interfaces the preset lacks are looked up on its preset instance, so a preset also answers
    // for the object whose state it holds.
    if (r == S_OK || !FPresetInstance || !obj) return r;
    return FPresetInstance->QueryInterface(iid, obj);
}

void TPreset::SetName(const QString& Value) {
    // An equal name changes and announces nothing. A new name reaches the bank, which announces it
    // with the preset's index.
    if (Value == FName) return;
    FName = Value;
    if (FPreseteable) FPreseteable->PresetNameChanged(this);
}

void TPreset::SetPresetInstance(IInterface* Value) {
    FPresetInstance = Value;
    // Setting an instance captures its state at once, unless storing is locked.
    StorePresetInfo();
}

IntfPtr<IXMLNode> TPreset::PresetInfo() {
    // Nothing when no state is kept, the zip lacks the Preset entry, or the text does not parse.
    if (FZippedStream.isEmpty()) return {};
    const std::optional<QByteArray> text = UnzipEntry(FZippedStream, PresetEntry);
    if (!text) return {};
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    QBuffer stream;
    stream.setData(*text);
    stream.open(QIODevice::ReadOnly);
    try {
        node->LoadFromStream(stream);
    } catch (const Exception&) {
        return {};
    }
    return node;
}

void TPreset::SetPresetInfo(IXMLNode* Value) {
    // Cleared first, so a null node, or a save or zip that throws, leaves no state rather than the
    // old one.
    FZippedStream.clear();
    if (!Value) return;
    QByteArray text;
    QBuffer stream(&text);
    stream.open(QIODevice::WriteOnly);
    Value->SaveToStream(stream);
    FZippedStream = ZipOneEntry(PresetEntry, text);
}

void TPreset::StorePresetInfo() {
    // Does nothing while storing is locked. With an instance, its state is saved as an XML node
    // named Preset, zipped, and the bank stores; without one the state is cleared.
    if (FPreseteable && FPreseteable->IsStoreLocked()) return;
    IntfPtr<IIaAObject> instance;
    if (Supports<IIaAObject>(FPresetInstance, instance)) {
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->SetNodeName(PresetEntry);
        {
            TPreseteable::TPresetIO io(FPreseteable);
            SaveObjectToXML(node.get(), instance.get());
        }
        SetPresetInfo(node.get());
        if (FPreseteable) FPreseteable->StorePreset();
    } else {
        SetPresetInfo(nullptr);
    }
}

void TPreset::ApplyPresetInfo() {
    ApplyPresetInfoAs(ProgramVersion());
}

void TPreset::ApplyPresetInfoAs(const TVersion& AVersion) {
    IntfPtr<IIaAObject> instance;
    if (!Supports<IIaAObject>(FPresetInstance, instance)) return;
    IntfPtr<IXMLNode> info = PresetInfo();
    if (!info) return;
    TVersion version = AVersion;
    TPreseteable::TPresetIO io(FPreseteable);
    // The version goes to the loader as the first XML parameter, which is where XMLLoadVersion
    // reads it.
    LoadObjectFromXML(info.get(), instance.get(), TXMLParams{&version});
}

void TPreset::UpgradePresetInfo(const TVersion& AVersion) {
    // Only state written by an older version is touched: it is applied as that version and stored
    // again, so it is then held as written now.
    if (!IsVersionLower(AVersion, ProgramVersion())) return;
    ApplyPresetInfoAs(AVersion);
    StorePresetInfo();
}

// ---------------------------------------------------------------------------- TPreseteable

TPreseteable::TPreseteable(IInterface* AController, int ANPresets, IntfPtr<IMsgServer> AMsgServer)
    : TIaAObject(AController), FNPresets(ANPresets < 0 ? 0 : ANPresets),
      FMsgServer(std::move(AMsgServer)) {
    BindDevicePresetHooks();
    // A negative count is taken as zero. Preset i is named "Preset i+1", e.g. index 0 is "Preset
    // 1". The live preset takes index N, so getPresets(N) returns it.
    FPresets.reserve(static_cast<std::size_t>(FNPresets));
    for (int i = 0; i < FNPresets; ++i)
        FPresets.push_back(
            TIaAObject::Create<TPreset>(this, i, QStringLiteral("Preset %1").arg(i + 1)));
    FPresetLive = TIaAObject::Create<TPreset>(this, FNPresets, QStringLiteral("Live"));
}

void TPreseteable::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    if (!FMsgServer) return;
    FMsgServer->RegisterMsgHandler(
        msgDevConnection,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (AParams.empty() || !AParams[0]) return;
            IDevice* dev = *static_cast<IDevice* const*>(AParams[0]);
            // Ignored when the device is missing, not connected, or in the dsSyncLocal state;
            // otherwise names, executing preset and on-start preset are asked for.
            if (!dev || !dev->IsConnected() || dev->State().contains(dsSyncLocal)) return;
            // After what the device's model asks first (its listener registration and reads).
            AfterDeviceConnectionSteps(dev, [this] {
                RequestPresetNames();
                RequestExecutingPreset();
                RequestOnStartPreset();
            });
        },
        TMsgOwner(this), nullptr);
    FMsgServer->RegisterMsgHandler(
        msgDevPasswordFlags,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (AParams.size() < 2 || !AParams[1]) return;
            // The flags come as the second parameter. The lock is honoured by StorePreset,
            // LiveStorePreset and TPreset::StorePresetInfo.
            const std::uint32_t flags = *static_cast<const std::uint32_t*>(AParams[1]);
            FIsStoreLocked = (flags & StoreLockBit) != 0;
        },
        TMsgOwner(this), nullptr);
}

void TPreseteable::BeforeDestruction() {
    GuardedCall("TPreseteable.BeforeDestruction", [&] {
        // Handlers go first so that no message reaches the bank while it is torn down. Then each
        // preset forgets it; TPreset checks FPreseteable before calling back.
        if (FMsgServer) FMsgServer->UnregisterMsgOwner(TMsgOwner(this));
    });
    for (auto& p : FPresets)
        p->ForgetPreseteable();
    if (FPresetLive) FPresetLive->ForgetPreseteable();
    FPresets.clear();
    FPresetLive.reset();
    TIaAObject::BeforeDestruction();
}

void TPreseteable::Notify(const TGUID& AType, std::initializer_list<void*> AParams) {
    if (FMsgServer) FMsgServer->NotifyMsg(TMsgOwner(this), AType, AParams);
}

int TPreseteable::ScaledPauseMs(int AMs) {
    // Integer scaling by the timing's percentage: 50 ms at 200 percent gives 100 ms, and at 0
    // percent nothing waits.
    return AMs * Timing<TDeviceTiming>().PresetPauseScalePercent / 100;
}

void TPreseteable::Pause(int AMs) {
    // Nothing waits while a received packet is dispatched: the device's answers come after it.
    if (TOSCPacketScope::Dispatching()) return;
    const int ms = ScaledPauseMs(AMs);
    if (ms > 0) WaitOnClock({}, ms);
}

void TPreseteable::WaitOnClock(const std::function<bool()>& ADone, int AMs) {
    // Returns at once when ADone already holds. A zero or negative time counts as due at once.
    // Otherwise a single-shot clock timer marks the time as due, and messages are processed until
    // it fires or ADone holds. For example, 500 ms waits at most 6000 ms of real time.
    if (ADone && ADone()) return;
    bool due = AMs <= 0;
    const std::unique_ptr<TTimer> timer =
        CreateTimer(TTimer::tkSingleShot, "TPreseteable.WaitOnClock", [&due] { due = true; });
    timer->Start(AMs);
    // Bounded in real time as well, well after the clock's time, for a clock that stands.
    WaitProcessingMessages([&] { return due || (ADone && ADone()); }, AMs * 10 + 1000);
}

IntfPtr<IDevice> TPreseteable::Device() {
    IntfPtr<IDevice> dev;
    Supports<IDevice>(Controller(), dev);
    return dev;
}

IntfPtr<IPreset> TPreseteable::getPresets(int Index) {
    // N is the live preset and 0 to N-1 the numbered ones; any other index gives nothing.
    if (Index == FNPresets) return FPresetLive;
    if (Index < 0 || Index > FNPresets) return {};
    return FPresets[static_cast<std::size_t>(Index)];
}

IntfPtr<IPreset> TPreseteable::PresetCurrent() {
    return FLiveMode ? IntfPtr<IPreset>(FPresetLive) : getPresets(FEditingPreset);
}

void TPreseteable::SetTimeTagVirtual(double Value) {
    // msgDevTimeStamp is announced only on a change.
    if (Value == FTimeTagVirtual) return;
    FTimeTagVirtual = Value;
    IPreseteable* self = this;
    Notify(msgDevTimeStamp, {&self});
}

bool TPreseteable::Synchronized() {
    IntfPtr<IDevice> dev = Device();
    // Never without a device. Otherwise in step when the device's time stamp equals the bank's
    // tag, or when the device has no serial number.
    if (!dev) return false;
    return dev->TimeStamp() == FTimeTagVirtual || dev->SerialNumber().isEmpty();
}

void TPreseteable::SetOnStartPreset(int Value) {
    // Accepts -2 to N-1; values out of range or unchanged are ignored and announce nothing.
    if (Value < -2 || Value >= FNPresets || Value == FOnStartPreset) return;
    FOnStartPreset = Value;
    Notify(msgPresetOnStartChanged, {&Value});
}

void TPreseteable::SetPresetExecuting(int Value) {
    if (Value == FPresetExecuting) return;
    FPresetExecuting = Value;
    Notify(msgPresetExecutingChanged, {&Value});
}

void TPreseteable::SetLiveAndEditPreset(bool ALiveMode, int APreset) {
    // Only numbered presets can be edited (a bank without presets keeps its position 0).
    if ((APreset < 0 || APreset >= FNPresets) && APreset != FEditingPreset) return;
    // For example, with N = 8 and editing 3, asking for 9 is ignored, while asking for live at 3
    // only switches the mode.
    if (ALiveMode == FLiveMode && APreset == FEditingPreset) return;
    bool oldLive = FLiveMode;
    int oldEdit = FEditingPreset;
    IntfPtr<IPreset> oldCurrent = PresetCurrent();
    FLiveMode = ALiveMode;
    FEditingPreset = APreset;
    IntfPtr<IPreset> newCurrent = PresetCurrent();
    IntfPtr<IIaAFullUpdate> update;
    if (oldCurrent) Supports<IIaAFullUpdate>(oldCurrent->PresetInstance(), update);
    // The outgoing preset's instance is held in a full update while the new current preset's state
    // is applied. The update ends even when applying throws. Then the change is announced with
    // both old and new values, followed by a short pause.
    if (update) update->BeginFullUpdate();
    try {
        if (newCurrent) newCurrent->ApplyPresetInfo();
    } catch (...) {
        if (update) update->EndFullUpdate();
        throw;
    }
    if (update) update->EndFullUpdate();
    IPreset* newP = newCurrent.get();
    IPreset* oldP = oldCurrent.get();
    Notify(msgPresetLiveEditChanged, {&ALiveMode, &APreset, &oldLive, &oldEdit, &newP, &oldP});
    Pause(50);
}

void TPreseteable::ExecutePreset(int APreset) {
    // After the execution is announced, the bank goes live and retrieves, so the live preset takes
    // what the execution produced.
    if (APreset < 0 || APreset >= FNPresets) return;
    Notify(msgPresetExecute, {&APreset});
    Pause(100);
    SetLiveMode(true);
    Pause(1);
    PresetRetrieve();
}

void TPreseteable::StorePreset() {
    // Skipped while locked; otherwise the bank's tag takes the device's time stamp before
    // msgPresetStore goes out.
    if (FIsStoreLocked) return;
    if (IntfPtr<IDevice> dev = Device()) SetTimeTagVirtual(dev->TimeStamp());
    Notify(msgPresetStore);
}

void TPreseteable::UpdateTimeTag() {
    // The tag becomes the clock's now and goes to the device too, so the two agree.
    FTimeTagVirtual = DateTimeFromQDateTime(ClockDateTime());
    if (IntfPtr<IDevice> dev = Device()) dev->SetTimeStamp(FTimeTagVirtual);
}

void TPreseteable::LivePush() {
    if (FLiveMode) Notify(msgPresetLivePush);
}

void TPreseteable::LivePop() {
    if (FLiveMode) Notify(msgPresetLivePop);
}

void TPreseteable::LiveStorePreset(int APreset) {
    // Only in live mode, with storing unlocked, and for a numbered preset. The live state is
    // captured first, then its XML is copied into the target.
    if (!FLiveMode || FIsStoreLocked || APreset < 0 || APreset >= FNPresets) return;
    FPresetLive->StorePresetInfo();
    TPreset* target = FPresets[static_cast<std::size_t>(APreset)].get();
    IntfPtr<IXMLNode> info = FPresetLive->PresetInfo();
    target->SetPresetInfo(info.get());
    target->StorePresetInfo();
    Notify(msgPresetLiveStore, {&APreset});
}

bool TPreseteable::RetrieveCurrentPreset() {
    const IntfPtr<IPreset> retrieved = PresetCurrent();
    bool answered = false;
    {
        // FPresetRetrieving stays set through the pause and the wait, so a retrieve asked for from
        // the messages processed meanwhile is ignored. The preset current at the start is the one
        // that may be written.
        const TFlagGuard retrieving(FPresetRetrieving);
        IPreseteable* self = this;
        Notify(msgPresetRetrieve, {&self});
        Pause(RetrievePauseMs);
        // An answer later than the pause (a loaded machine, a slow network) is waited for: a
        // capture before it would keep what was here as the device's preset.
        answered = AwaitPresetContents();
        QCoreApplication::processEvents();
        // Written only from the answer to its own request: a preset whose answer did not come,
        // or that is no longer the one here (the device reported another meanwhile), keeps what
        // it held.
        if (!answered || !retrieved || PresetCurrent() != retrieved) return false;
        retrieved->StorePresetInfo();
    }
    // Only a preset actually read moves the tag to the device's time stamp.
    if (IntfPtr<IDevice> dev = Device()) SetTimeTagVirtual(dev->TimeStamp());
    return true;
}

void TPreseteable::PresetRetrieve() {
    if (FPresetRetrieving) return; // asked for again from inside its own pause
    const IntfPtr<IPreset> retrieved = PresetCurrent();
    // A single failed retrieve warns about that one preset.
    if (!RetrieveCurrentPreset() && retrieved) TellPresetsNotRead({retrieved}, false);
}

void TPreseteable::PresetRetrieveAllFromDevice() {
    if (FTransferringAll || FPresetRetrieving) return; // asked for again from inside its pauses
    // Numbered presets are read from last to first, then the live one. The ticket has N + 1 steps.
    // Failures are inserted at the front, so the warning lists them in preset order. When all of
    // them fail (e.g. 8 presets plus live, 9 in all), the warning says none was read.
    const TFlagGuard guard(FTransferringAll);
    std::vector<IntfPtr<IPreset>> unread;
    {
        SetLiveMode(false);
        TTicket ticket(FNPresets + 1, QStringLiteral("Retrieving all the presets"));
        for (int p = FNPresets - 1; p >= 0; --p) {
            SetEditPreset(p);
            if (!RetrieveCurrentPreset()) unread.insert(unread.begin(), getPresets(p));
            ticket.Inc();
        }
        SetLiveMode(true);
        if (RetrieveCurrentPreset()) {
            // What the device sent after its answer's time.
            Pause(RetrievePauseMs);
            QCoreApplication::processEvents();
            // The live capture is repeated only if the bank is still live after the pause.
            if (FLiveMode) FPresetLive->StorePresetInfo();
        } else {
            unread.push_back(FPresetLive);
        }
        ticket.Inc();
    }
    if (!unread.empty())
        TellPresetsNotRead(unread, unread.size() == static_cast<std::size_t>(FNPresets) + 1);
}

void TPreseteable::TellPresetsNotRead(const std::vector<IntfPtr<IPreset>>& APresets, bool AAll) {
    const IntfPtr<IDevice> dev = Device();
    const QString device =
        dev ? QStringLiteral("the device \"%1\"").arg(dev->Name()) : QStringLiteral("the device");
    // Null entries are skipped, and nothing is shown when none remain. A numbered preset shows its
    // 1-based number, e.g. "Preset 3 (3)"; the live one shows only its name. The warning goes both
    // to the log and to the operator.
    QStringList names;
    for (const IntfPtr<IPreset>& preset : APresets) {
        if (!preset) continue;
        const int index = preset->PresetIndex();
        names << (index >= FNPresets
                      ? preset->Name()
                      : QStringLiteral("%1 (%2)").arg(preset->Name()).arg(index + 1));
    }
    if (names.isEmpty()) return;
    QString text;
    if (AAll)
        text = QStringLiteral("No preset was read: %1 did not send the contents of any of its "
                              "presets (%2) in time. They keep what they held.")
                   .arg(device, names.join(QStringLiteral(", ")));
    else if (names.size() == 1)
        text = QStringLiteral("The preset %1 was not read: %2 did not send its contents in time. "
                              "It keeps what it held.")
                   .arg(names.front(), device);
    else
        text = QStringLiteral("These presets were not read: %1. %2 did not send their contents in "
                              "time. They keep what they held.")
                   .arg(names.join(QStringLiteral(", ")), device.at(0).toUpper() + device.mid(1));
    qWarning().noquote() << "Presets:" << text;
    TellOperator({.Kind = TDialogKind::Warning,
                  .Caption = ProgramCaption(),
                  .Text = text,
                  .Name = QStringLiteral("PresetsNotRead")});
}

void TPreseteable::PresetDownload() {
    IPreseteable* self = this;
    // The bank announces the download with itself as the parameter.
    Notify(msgPresetDownload, {&self});
}

void TPreseteable::PresetDownloadAllToDevice() {
    if (FTransferringAll) return; // asked for again from inside its own pauses
    // Switching to each numbered preset applies its state; then the download is announced and the
    // preset stored. The live mode and editing preset from before are put back afterwards. On an
    // exception the restore is guarded, so the original exception is the one rethrown.
    const TFlagGuard guard(FTransferringAll);
    const bool live = FLiveMode;
    const int edit = FEditingPreset;
    TTicket ticket(FNPresets, QStringLiteral("Downloading all the presets"));
    auto restore = [&] { SetLiveAndEditPreset(live, edit); };
    try {
        SetLiveAndEditPreset(true, 0);
        for (int p = 0; p < FNPresets; ++p) {
            SetLiveAndEditPreset(false, p);
            PresetDownload();
            StorePreset();
            ticket.Inc();
        }
    } catch (...) {
        GuardedCall("TPreseteable.PresetDownloadAllToDevice", restore);
        throw;
    }
    restore();
}

void TPreseteable::PresetNameChanged(TPreset* APreset) {
    IPreset* preset = APreset;
    int index = APreset->PresetIndex();
    Notify(msgPresetNameChanged, {&preset, &index});
}

void TPreseteable::SaveToXML(IXMLNode* ANode) {
    // Skipped while FPresetIO is above zero. TimeStamp is rewritten and the Presets child is
    // replaced by Preset0 to PresetN-1, each with its name in PresetName; the live preset is not
    // written.
    if (!ANode || FPresetIO > 0) return;
    IntfPtr<IXMLAttribute> stamp = ANode->Attribute(TimeStampAttr);
    if (!stamp) stamp = ANode->AddAttribute(TimeStampAttr);
    stamp->SetAsFloat(FTimeTagVirtual);
    if (ANode->Child(PresetsNode)) ANode->DeleteChild(PresetsNode);
    IntfPtr<IXMLNode> presets = ANode->AddChild(PresetsNode);
    for (int i = 0; i < FNPresets; ++i) {
        TPreset* preset = FPresets[static_cast<std::size_t>(i)].get();
        IntfPtr<IXMLNode> info = preset->PresetInfo();
        // A preset without data (a file that lacked it) is written as an empty node.
        if (!info) info = CreateXMLNode(nullptr);
        IntfPtr<IXMLAttribute> name = info->Attribute(PresetNameAttr);
        if (!name) name = info->AddAttribute(PresetNameAttr);
        name->SetAsStr(preset->Name());
        info->SetNodeName(QStringLiteral("Preset%1").arg(i));
        presets->AddChild(info.get());
    }
}

void TPreseteable::LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) {
    // The time stamp is read even from documents older than XMLCurrentFormVersion, whose presets
    // are then not loaded and whose current state is not applied. A node without information
    // clears the preset's data. A missing node also clears the data but keeps the name. Data from
    // an older version is upgraded, and the current preset's state is applied last.
    if (!ANode || FPresetIO > 0) return;
    if (IntfPtr<IXMLAttribute> stamp = ANode->Attribute(TimeStampAttr))
        FTimeTagVirtual = stamp->AsFloat();
    const TVersion version = XMLLoadVersion(AParams);
    if (IsVersionLower(version, XMLCurrentFormVersion)) return;
    IntfPtr<IXMLNode> presets = ANode->Child(PresetsNode);
    if (presets) {
        for (int i = 0; i < FNPresets; ++i) {
            TPreset* preset = FPresets[static_cast<std::size_t>(i)].get();
            IntfPtr<IXMLNode> info = presets->Child(QStringLiteral("Preset%1").arg(i));
            const bool holdsInformation = info && HoldsPresetInformation(info.get());
            preset->SetPresetInfo(holdsInformation ? info.get() : nullptr);
            if (!info) continue;
            if (IntfPtr<IXMLAttribute> name = info->Attribute(PresetNameAttr))
                preset->SetName(name->AsStr());
            if (holdsInformation) preset->UpgradePresetInfo(version);
        }
    }
    if (IntfPtr<IPreset> current = PresetCurrent()) current->ApplyPresetInfo();
}

// A variable holding the factory of plain banks, so another factory can be assigned to it.
std::function<void(IInterface*, IMsgServer*, int, IntfPtr<IPreseteable>&)> CreatePreseteable =
    [](IInterface* AController, IMsgServer* AMsgServer, int ANPresets,
       IntfPtr<IPreseteable>& APreseteable) {
        APreseteable = IntfPtr<IPreseteable>(TIaAObject::Create<TPreseteable>(
            AController, ANPresets, IntfPtr<IMsgServer>(AMsgServer)));
    };

} // namespace korvel
