/*
 * Keeps a device's name, state bits, versions, strings and hardware interfaces, and publishes each
 * change as a message through FMsgServer. State writes pass through SetState, which notifies only
 * on a real change; IncludeState and ExcludeState wrap it, and TStateBitsGuard takes temporary
 * bits back off on every exit. Strings from the network reach UpdateFromStrings, which fills
 * versions and identity. ClearNotResponding then runs CheckVersions, which derives the not-updated
 * and super-updated bits, and UpdateConnectable derives the not-connectable bit from those and
 * from reachability. AfterConstructionSafe registers the message handlers, and BeforeDestruction
 * unregisters them, disconnects and detaches every interface.
 */
#include "devcomm/Device.h"
#include "foundation/FlagGuard.h"

#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.Media.h"
#include "foundation/WaitLoop.h"

#include <QDebug>
#include <QStringList>

#include <optional>

namespace korvel {

// The default loader fails for every file, so an update stops on a bad-file message until a real
// loader is assigned.
std::function<bool(const TFirmwareFile& AFile, QByteArray& AContents)> LoadFirmwareFile =
    [](const TFirmwareFile&, QByteArray&) { return false; };

// With these defaults no presets object is ever returned, so TimeStampChanged and Synchronize stop
// before using presets.
TDevicePresetHooks DevicePresetHooks{
    [](IDevice*) { return IntfPtr<IInterface>(); },
    [](IDevice*, IInterface*, TSynchronizationOption) {},
};

namespace {

// A decimal number of at most AMax; nothing for anything else.
std::optional<unsigned> StrictUnsigned(const QString& AText, unsigned AMax) {
    bool ok = false;
    // Worked case: " 12 " gives 12, while "300" against a maximum of 255, "-1" and "0x10" all give
    // nothing.
    const uint v = AText.trimmed().toUInt(&ok, 10);
    if (!ok || v > AMax) return std::nullopt;
    return v;
}

// Removes the bits on every way out of a scope.
class TStateBitsGuard {
public:
    TStateBitsGuard(TDevice& ADevice, std::initializer_list<TDeviceStates> ABits)
        : FDevice(ADevice), FBits(ABits) {}
    // All bits are cleared in a single SetState, so leaving the scope sends at most one state
    // message.
    ~TStateBitsGuard() {
        GuardedCall("TDevice state bits", [&] {
            TDeviceState s = FDevice.State();
            for (auto b : FBits)
                s.exclude(b);
            FDevice.SetState(s);
        });
    }

private:
    TDevice& FDevice;
    std::vector<TDeviceStates> FBits;
};

} // namespace

// Parts are compared as numbers, not text: "1.10.0" against "1.9.0" gives 1. Different part counts
// always give -1, so "1.2" against "1.2.0" is -1.
int CompareDeviceAppVersion(const QString& ADevice, const QString& AExpected) {
    const QStringList dev = ADevice.split(QLatin1Char('.'));
    const QStringList exp = AExpected.split(QLatin1Char('.'));
    if (dev.size() != exp.size()) return -1;
    for (qsizetype i = 0; i < dev.size(); ++i) {
        const qlonglong d = dev[i].toLongLong(); // 0 when not a number
        const qlonglong e = exp[i].toLongLong();
        if (d < e) return -1;
        if (d > e) return 1;
    }
    return 0;
}

TDevice::TDevice(IInterface* AOwner, IntfPtr<IMsgServer> AMsgServer, const TDevInfo& AInfo)
    : TIaAObject(AOwner), FMsgServer(std::move(AMsgServer)), FDevInfo(AInfo) {
    FName = FDevInfo.Name;
    // A new device starts as not connectable until UpdateConnectable finds a reachable interface.
    FDeviceState = TDeviceState{dsIsNotConnectable};
}

TDevice::~TDevice() = default;

void TDevice::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    if (!FMsgServer) return;
    FMsgServer->RegisterMsgHandler(
        msgNameChanged,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            // The new name is read from the second parameter, the QString pointer that SetName
            // itself sends; an equal name returns at once in SetName, so a repeated message sends
            // nothing further.
            if (AParams.size() >= 2 && AParams[1])
                SetName(*static_cast<const QString*>(AParams[1]));
        },
        MsgOwner(), nullptr);
    FMsgServer->RegisterMsgHandler(
        msgDevHwIntfChanged,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) { UpdateConnectable(); }, MsgOwner(),
        nullptr);
}

void TDevice::BeforeDestruction() {
    GuardedCall("TDevice.BeforeDestruction", [&] {
        if (FMsgServer) FMsgServer->UnregisterMsgOwner(MsgOwner());
        Disconnect();
    });
    // The list is moved out first, so the device's own list is already empty while each interface
    // is detached.
    auto list = std::move(FIntfList);
    FIntfList.clear();
    for (auto& i : list)
        DetachHwIntfOwner(i.get());
    list.clear();
    TIaAObject::BeforeDestruction();
}

void TDevice::Notify(const TGUID& AType, std::initializer_list<void*> AParams) {
    // Without a message server every notification is dropped. Parameters point at the caller's
    // locals, so they are valid only during this call.
    if (FMsgServer) FMsgServer->NotifyMsg(MsgOwner(), AType, AParams);
}

void TDevice::SetName(const QString& Value) {
    if (Value == FName) return;
    FName = Value;
    NameChanged();
    IInterface* sender = Identity();
    QString name = FName;
    Notify(msgNameChanged, {&sender, &name});
}

void TDevice::SetTimeStamp(double Value) {
    // Time stamps are ignored while the device is not connected.
    if (Value == FTimeStamp || !IsConnected()) return;
    FTimeStamp = Value;
    TimeStampChanged();
}

void TDevice::SetGroup(const QString& Value) {
    if (Value == FGroup) return;
    FGroup = Value;
    GroupChanged();
}

void TDevice::SetPasswordFlags(std::uint32_t AFlags) {
    if (AFlags == FPasswordFlags) return;
    FPasswordFlags = AFlags;
    IDevice* dev = this;
    Notify(msgDevPasswordFlags, {&dev, &AFlags});
}

void TDevice::DoSetPassword(const QString& APassword, std::uint32_t AFlags) {
    IDevice* dev = this;
    QString password = APassword;
    Notify(msgDevPasswordSet, {&dev, &AFlags, &password});
}

void TDevice::DoSetOptions(std::uint32_t AOptions) {
    if (AOptions == FOptions) return;
    FOptions = AOptions;
    IDevice* dev = this;
    Notify(msgDevOptions, {&dev, &AOptions});
}

void TDevice::TimeStampChanged() {
    IntfPtr<IInterface> presets;
    // Only a device the hook gives a presets object for sends msgDevTimeStamp, with that object as
    // its parameter.
    if (DevicePresetHooks.GetPreseteable) presets = DevicePresetHooks.GetPreseteable(this);
    if (!presets) return;
    IInterface* p = presets.get();
    Notify(msgDevTimeStamp, {&p});
}

void TDevice::StateChanged() {
    IDevice* dev = this;
    Notify(msgDevStateChanged, {&dev});
}

void TDevice::ConnectionChanged() {
    IDevice* dev = this;
    Notify(msgDevConnection, {&dev});
}

void TDevice::NotifyDevEvent(int AValue) {
    IDevice* dev = this;
    Notify(msgDevEvent, {&dev, &AValue});
}

void TDevice::SetState(TDeviceState ANew) {
    // An unchanged state sends no msgDevStateChanged.
    if (ANew == FDeviceState) return;
    FDeviceState = ANew;
    StateChanged();
}

void TDevice::IncludeState(TDeviceStates AState) {
    TDeviceState s = FDeviceState;
    s.include(AState);
    SetState(s);
}

void TDevice::ExcludeState(TDeviceStates AState) {
    TDeviceState s = FDeviceState;
    s.exclude(AState);
    SetState(s);
}

int TDevice::VAPP_CURRENT_MAJOR() {
    return VAppCurrent().section(QLatin1Char('.'), 0, 0).toInt();
}

void TDevice::SaveToXML(IXMLNode* ANode) {
    if (!ANode) return;
    auto attr = ANode->Attribute(QStringLiteral("SerialNumber"));
    if (!attr) attr = ANode->AddAttribute(QStringLiteral("SerialNumber"));
    attr->SetAsStr(FSerialNumber);
}

void TDevice::LoadFromXML(IXMLNode* ANode, const TXMLParams&) {
    if (!ANode || !FSerialNumber.isEmpty()) return;
    auto attr = ANode->Attribute(QStringLiteral("SerialNumber"));
    FSerialNumber = attr ? attr->AsStr() : QString();
}

bool TDevice::Connect() {
    // The device connects only when it is not yet connected, can be reached and DoConnect
    // succeeds. The result is the connection state either way.
    if (!IsConnected() && CanReachDevice() && DoConnect()) {
        IncludeState(dsIsConnected);
        ConnectionChanged();
    }
    return IsConnected();
}

void TDevice::Disconnect() {
    // dsIsDisconnecting stops a nested Disconnect from DoDisconnect itself. The guard removes both
    // bits even if DoDisconnect leaves early by an exception.
    if (!IsConnected() || FDeviceState.contains(dsIsDisconnecting)) return;
    IncludeState(dsIsDisconnecting);
    TStateBitsGuard guard(*this, {dsIsDisconnecting, dsIsConnected});
    DoDisconnect();
    ExcludeState(dsIsConnected);
    ConnectionChanged();
}

bool TDevice::DoCanReachDevice() {
    for (auto& i : FIntfList)
        if (i->IsActive() && i->CanReachDevice()) return true;
    return false;
}

void TDevice::UpdateConnectable() {
    TDeviceState s = FDeviceState;
    // A device is connectable only when none of the three blocking bits is set and some active
    // interface reaches it.
    const bool notConnectable = s.contains(dsIsNotResponding) || s.contains(dsIsNotUpdated) ||
                                s.contains(dsIsSuperUpdated) || !CanReachDevice();
    if (notConnectable)
        s.include(dsIsNotConnectable);
    else
        s.exclude(dsIsNotConnectable);
    SetState(s);
}

void TDevice::CheckVersions() {
    const int grade = CompareDeviceAppVersion(FVersions.VApp, VAppCurrent());
    TDeviceState s = FDeviceState;
    // Protocol 9 and boot 51 are the expected pair: protocol 9, boot 52 and an equal app version
    // give only super-updated. The two SetState calls can send two state messages.
    if (FVersions.VProt < 9 || FVersions.VBoot < 51 || grade < 0)
        s.include(dsIsNotUpdated);
    else
        s.exclude(dsIsNotUpdated);
    SetState(s);
    s = FDeviceState;
    if (FVersions.VProt > 9 || FVersions.VBoot > 51 || grade > 0)
        s.include(dsIsSuperUpdated);
    else
        s.exclude(dsIsSuperUpdated);
    SetState(s);
    UpdateConnectable();
}

bool TDevice::IsVersionOK() {
    return !FDeviceState.contains(dsIsNotUpdated) && !FDeviceState.contains(dsIsSuperUpdated);
}

void TDevice::ClearNotResponding() {
    TDeviceState s = FDeviceState;
    s.exclude(dsIsNotResponding);
    s.exclude(dsIsRebooting);
    SetState(s);
    CheckVersions();
}

TStringsPair TDevice::getStringsPair(int Index) {
    // An out-of-range index gives an empty pair rather than failing.
    if (Index < 0 || Index >= StringsCount()) return {};
    return FStrings[static_cast<std::size_t>(Index)];
}

QString TDevice::getStringsValue(const QString& AKey) {
    for (const auto& p : FStrings)
        if (p.Key == AKey) return p.Value;
    return {};
}

void TDevice::UpdateFromStrings(const TStringsData& AStrings) {
    // The group is cleared on every refresh; nothing in this loop sets it again.
    SetGroup(QString());
    FStrings = AStrings;
    double stamp = FTimeStamp;
    for (const auto& p : AStrings) {
        const QString key = p.Key.toLower();
        if (key == QLatin1String("dev_ver")) {
            const QStringList parts = p.Value.split(QLatin1Char('.'));
            if (parts.size() > 0) {
                // "3.9.51" gives hardware 3, protocol 9 and boot 51. A hardware part of 255, or
                // one that does not parse, becomes 0.
                const unsigned hw = StrictUnsigned(parts[0], 255).value_or(0);
                FVersions.VHardware = static_cast<std::uint8_t>(hw == 255 ? 0 : hw);
            }
            if (parts.size() > 1)
                FVersions.VProt =
                    static_cast<std::uint16_t>(StrictUnsigned(parts[1], 0xFFFF).value_or(0));
            if (parts.size() > 2)
                FVersions.VBoot =
                    static_cast<std::uint16_t>(StrictUnsigned(parts[2], 0xFFFF).value_or(0));
        } else if (key == QLatin1String("app_ver")) {
            FVersions.VApp = p.Value;
        } else if (key == QLatin1String("hard_addr")) {
            FSerialNumber = p.Value;
        } else if (key == QLatin1String("name")) {
            SetName(p.Value);
        } else if (key == QLatin1String("mem_state")) {
            bool ok = false;
            const int v = p.Value.trimmed().toInt(&ok, 10);
            // A mem_state that does not parse is stored as 2.
            FMemoryState = ok ? v : 2;
        } else if (key == QLatin1String("timestamp")) {
            TimeStampFromHex(p.Value, stamp); // a malformed stamp leaves the stored one
        } else if (key == QLatin1String("flagspassword")) {
            bool ok = false;
            const uint v = p.Value.trimmed().toUInt(&ok, 16);
            if (ok) FFlagsPassword = v;
        }
    }
    // The stamp is applied once after the loop, directly rather than through SetTimeStamp, so it
    // is taken even while disconnected.
    if (stamp != FTimeStamp) {
        FTimeStamp = stamp;
        TimeStampChanged();
    }
}

void TDevice::RefreshFromNetwork(const TStringsData& AStrings) {
    IncludeState(dsIsRefreshingFromNetwork);
    TStateBitsGuard guard(*this, {dsIsRefreshingFromNetwork});
    IDevice* dev = this;
    // A copy the models may mend before it is applied (a model's own version quirks).
    TStringsData applied = AStrings;
    TStringsData* strings = &applied;
    // Handlers get a pointer to the pointer, so they can edit the copy before it is applied.
    Notify(msgDevRefreshBegin, {&dev, &strings});
    try {
        UpdateFromStrings(applied);
    } catch (...) {
        ReportCurrentException("TDevice.RefreshFromNetwork");
    }
    // This runs even when applying the strings threw, clearing not-responding and rebooting and
    // then rechecking versions.
    ClearNotResponding();
    Notify(msgDevRefreshEnd, {&dev, &strings});
}

void TDevice::Restart() {
    if (FRestarting) return; // asked for again from inside its own pause
    const TFlagGuard guard(FRestarting);
    // Rebooting is marked before DoRestart and Disconnect, so their state messages already show
    // it.
    IncludeState(dsIsRebooting);
    DoRestart();
    Disconnect();
    // The predicate is never true, so this waits the full restart pause while messages keep being
    // processed.
    WaitProcessingMessages([] { return false; }, Timing<TDeviceTiming>().RestartPauseMs);
    // The bit is set again after the pause, in case something run during it (ClearNotResponding,
    // for one) took it off.
    IncludeState(dsIsRebooting);
}

void TDevice::Synchronize(TSynchronizationOption AOption) {
    // The sync bits are set before connecting, and the guard removes all three on every return,
    // including a failed Connect.
    TDeviceState s = FDeviceState;
    s.include(dsIsSynchronizing);
    s.include(AOption == soDevice ? dsSyncDevice : dsSyncLocal);
    SetState(s);
    TStateBitsGuard guard(*this, {dsIsSynchronizing, dsSyncDevice, dsSyncLocal});
    if (!Connect()) return;
    IntfPtr<IInterface> presets;
    if (DevicePresetHooks.GetPreseteable) presets = DevicePresetHooks.GetPreseteable(this);
    if (!presets) return;
    if (DevicePresetHooks.Synchronize) DevicePresetHooks.Synchronize(this, presets.get(), AOption);
}

IntfPtr<IOT_Media_Intf> TDevice::getHwIntf(int Index) {
    if (Index < 0 || Index >= HW_IntfCount()) return {};
    return FIntfList[static_cast<std::size_t>(Index)];
}

IntfPtr<IOT_Media_Intf> TDevice::getHwIntfByMedia(const QString& AMediaName) {
    for (auto& i : FIntfList) {
        auto media = i->Media();
        if (media && media->Name() == AMediaName) return i;
    }
    return {};
}

void TDevice::DoAddHwIntf(IOT_Media_Intf* AIntf) {
    if (!AIntf) return;
    // An interface already listed as the same object is ignored, so adding it twice is harmless.
    for (auto& i : FIntfList)
        if (SameIntfObject(i.get(), AIntf)) return;
    FIntfList.emplace_back(AIntf);
    // Only a newly added interface that has an OSC server gets its send delay set to 5.
    if (auto server = AIntf->GetOSCServer()) server->SetOSCTxDelay(5);
}

} // namespace korvel
