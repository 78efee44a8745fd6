/*
 * Runs the USB medium. Each chip with the USB_VID/USB_PID pair is probed by writing a
 * serial-framed "/osc/info" query and decoding its replies through a private OSC server. A chip
 * that answers becomes an OSC device: a new device model is made from its "devtype" and added to
 * the device server, unless its "hard_addr" is already known. A chip still silent at the probe
 * timeout is handed to the widget listeners as a DMX widget. FChips, keyed by serial number, holds
 * each chip's role and probe times; a 20 ms repeating timer runs only while probes are under way.
 * FSender tells InfoReply which chip spoke, and the FAlive token keeps late read callbacks from
 * touching a destroyed medium.
 */
#include "devcomm/OT.Media.USB.h"
#include "devcomm/DeviceTiming.h"
#include "foundation/Clock.h"

#include "osc/OSC.USB.h"
#include "devcomm/OT.Server.h"
#include "osc/OSC.SerialFraming.h"
#include "transport/D2XXUnit.h"

#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace korvel {

namespace {

// How often probes under way are looked at.
constexpr int ProbeTickMs = 20;

// True only while the shared flag still exists and is still true; BeforeDestruction clears it, so
// callbacks that devices still hold then do nothing.
bool Alive(const std::weak_ptr<bool>& AToken) {
    const auto token = AToken.lock();
    return token && *token;
}

IntfPtr<TOTMediaUSB>& Instance() {
    static IntfPtr<TOTMediaUSB> media;
    return media;
}

// Returns the value of the first pair whose key matches case-insensitively, or an empty string
// when no key matches.
QString PairValue(const TStringsData& AStrings, const QString& AKey) {
    for (const auto& p : AStrings)
        if (p.Key.compare(AKey, Qt::CaseInsensitive) == 0) return p.Value;
    return {};
}

// Accepts 1 to 64 printable ASCII characters, excluding space and the separators ';', '=' and '|'.
// For example "AB12" passes, while "A B" and "A=1" fail.
bool IsSoundSerial(const QString& AText) {
    if (AText.isEmpty() || AText.size() > 64) return false;
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F || u == u';' || u == u'=' || u == u'|') return false;
    }
    return true;
}

} // namespace

// The reply must end with ';'. "hard_addr=X1;devtype=7;" splits into three parts, the trailing
// empty one is dropped, and two pairs result. A part without '=' or with an empty key rejects the
// whole reply, so ";" gives nothing. In "a=b=c" only "b" is kept.
std::optional<TStringsData> ParseUSBInfoReply(const QString& AText) {
    if (!AText.endsWith(QLatin1Char(';'))) return std::nullopt;
    QStringList parts = AText.split(QLatin1Char(';'));
    parts.removeLast();
    TStringsData r;
    for (const QString& part : parts) {
        const QStringList kv = part.split(QLatin1Char('='));
        if (kv.size() < 2 || kv[0].isEmpty()) return std::nullopt;
        r.push_back({kv[0], kv[1]});
    }
    return r;
}

TOTMediaUSB::TOTMediaUSB() = default;
TOTMediaUSB::~TOTMediaUSB() = default;

// The timer is created before Listen because registering reports plugged chips at once, and
// DeviceInserted starts the timer only if it exists.
void TOTMediaUSB::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    // A plain server that only decodes replies; it belongs to no server list.
    FServer = CreateOSCServer([]() -> IOSCServerList* { return nullptr; });
    FOSCReceiver = CreateOSCMethodReceiver();
    FOSCReceiver->AddOSCMethod(OSCFootprint_InfoReply,
                               [this](IOSCServer*, IOSCMethod* AMethod) { InfoReply(AMethod); });
    FServer->AddReceiver(FOSCReceiver.get());
    FProbeTimer = CreateTimer(TTimer::tkRepeating, "USB chip probe", [this] { ProbeTick(); });
    FProbeTimer->SetInterval(ProbeTickMs);
    Listen();
}

// Registers once per handler. A later call, made by InitOTMediaUSB, registers with a handler that
// has replaced the previous one.
void TOTMediaUSB::Listen() {
    TUSBHandler* h = USBHandler();
    if (!h || h == FListenHandler) return;
    FListenHandler = h;
    // The handler reports every chip of the pair plugged in now.
    h->RegisterUSBListener(USB_VID, USB_PID, this);
}

void TOTMediaUSB::BeforeDestruction() {
    *FAlive = false;
    // A replaced handler is not called; only the current one knows this listener.
    if (FListenHandler && USBHandler() == FListenHandler)
        FListenHandler->UnregisterUSBListener(this);
    FListenHandler = nullptr;
    FProbeTimer.reset();
    FWidgetListeners.clear();
    if (FServer && FOSCReceiver) FServer->RemoveReceiver(FOSCReceiver.get());
    FOSCReceiver.reset();
    FServer.reset();
    FChips.clear();
    TIaAObject::BeforeDestruction();
}

void TOTMediaUSB::USBNotify(TUSBAction AAction, const TUSBDeviceInfo& AInfo) {
    if (AAction == uaInserted) {
        // An insertion that carries no device object is ignored.
        if (AInfo.Device) DeviceInserted(AInfo.Device);
    } else {
        DeviceRemoved(AInfo);
    }
}

std::optional<TUSBChipRole> TOTMediaUSB::ChipRole(const QString& ASerialNumber) const {
    auto it = FChips.find(ASerialNumber);
    if (it == FChips.end()) return std::nullopt;
    return it->second.Role;
}

// A fresh deframer drops any partial frame. The callback looks the chip up by serial on every
// read, because ProbeTick or DeviceRemoved may erase the chip.
void TOTMediaUSB::StartReading(TChip& AChip, const QString& ASerialNumber) {
    AChip.Deframer = std::make_unique<TSerialDeframer>();
    const std::weak_ptr<bool> alive = FAlive;
    const QString serial = ASerialNumber;
    AChip.Device->SetOnReadData([this, alive, serial](TUSBDevice* Sender, const QByteArray& AData,
                                                      int& AConsumed) {
        // All bytes are reported as consumed, even when they are then ignored.
        AConsumed = static_cast<int>(AData.size());
        if (!Alive(alive)) return;
        auto it = FChips.find(serial);
        if (it == FChips.end() || it->second.Role == TUSBChipRole::Widget || !it->second.Deframer)
            return;
        it->second.Deframer->Feed(AData, [&](const QByteArray& APayload) {
            if (!Alive(alive)) return;
            FSender = Sender;
            // FSender is cleared when this scope ends, so InfoReply never sees a stale chip
            // outside this decode.
            const TScopeExit clear("TOTMediaUSB.StartReading", [this] { FSender = nullptr; });
            FServer->ReceiveOSCBytes(APayload);
        });
    });
}

void TOTMediaUSB::SendQuery(TChip& AChip) {
    auto query = CreateOSCMethod();
    query->FromFootprint(OSCFootprint_Info);
    // Stored as milliseconds since the probe began. With SinceMs 1000 and a query at 1300 it is
    // 300; at 1550 elapsed is 550, and with a repeat interval of 250 ProbeTick sends again.
    AChip.LastQueryMs = AChip.SinceMs >= 0 ? ClockMs() - AChip.SinceMs : 0;
    AChip.Device->WriteBytes(EncodeSerialFrame(query->AsOSCBytes()));
}

void TOTMediaUSB::DeviceInserted(TUSBDevice* ADevice) {
    const QString serial = ADevice->SerialNumber();
    auto it = FChips.find(serial);
    if (it != FChips.end() && it->second.Device == ADevice) {
        // Told again of a chip already known: a probe under way goes on, a widget is left
        // alone (asking it again would change its rate), an OSC device is asked again.
        if (it->second.Role != TUSBChipRole::OSCDevice) return;
        StartReading(it->second, serial);
        SendQuery(it->second);
        return;
    }
    // A new serial, or a known serial with a different device object (replugged), starts a fresh
    // probe with all earlier state reset.
    TChip& chip = FChips[serial];
    chip = TChip{};
    chip.Device = ADevice;
    chip.Role = TUSBChipRole::Probing;
    chip.SinceMs = ClockMs();
    // Only D2XX devices get the baud rate set.
    if (auto* ftdi = dynamic_cast<TFTD2XXDev*>(ADevice)) ftdi->SetFT_BaudRate(USB_BAUD_RATE);
    StartReading(chip, serial);
    SendQuery(chip);
    if (FProbeTimer && !FProbeTimer->IsActive()) FProbeTimer->Start();
}

bool TOTMediaUSB::StillPlugged(const QString& ASerialNumber, const TChip& AChip) const {
    // The handler frees its devices without telling anyone when it is itself replaced.
    TUSBHandler* h = USBHandler();
    return h && h->getUSBDevicesSN(ASerialNumber) == AChip.Device;
}

void TOTMediaUSB::ProbeTick() {
    std::vector<QString> expired;
    bool probing = false;
    // Chips whose device object the handler no longer holds are dropped before any probe is looked
    // at.
    for (auto it = FChips.begin(); it != FChips.end();)
        it = StillPlugged(it->first, it->second) ? std::next(it) : FChips.erase(it);
    const TDeviceTiming& timing = Timing<TDeviceTiming>();
    for (auto& [serial, chip] : FChips) {
        if (chip.Role != TUSBChipRole::Probing) continue;
        const qint64 elapsed = ClockMs() - chip.SinceMs;
        // Expired chips are collected and handed over after the loop, so listeners called from
        // HandOver run outside the iteration of FChips.
        if (elapsed >= timing.USBProbeTimeoutMs) {
            expired.push_back(serial);
            continue;
        }
        probing = true;
        // A repeat interval of 0 sends only the first query.
        if (timing.USBProbeRepeatMs > 0 && elapsed - chip.LastQueryMs >= timing.USBProbeRepeatMs)
            SendQuery(chip);
    }
    // The timer stops once no chip is still probing; expired chips do not keep it running.
    if (!probing && FProbeTimer) FProbeTimer->Stop();
    for (const QString& serial : expired)
        HandOver(serial);
}

void TOTMediaUSB::HandOver(const QString& ASerialNumber) {
    auto it = FChips.find(ASerialNumber);
    // Skipped when an answer arrived in the meantime and the chip is no longer probing.
    if (it == FChips.end() || it->second.Role != TUSBChipRole::Probing) return;
    TChip& chip = it->second;
    chip.Role = TUSBChipRole::Widget;
    chip.Deframer.reset();
    // The read callback is removed, so the widget's data is no longer decoded as OSC.
    chip.Device->SetOnReadData({});
    qInfo().noquote() << QStringLiteral("USB: %1 did not answer \"/osc/info\" within %2 ms: "
                                        "taken for a DMX widget")
                             .arg(ASerialNumber)
                             .arg(Timing<TDeviceTiming>().USBProbeTimeoutMs);
    const TUSBDeviceInfo info{chip.Device->VID(), chip.Device->PID(), ASerialNumber, chip.Device};
    NotifyWidgetListeners(uaInserted, info);
}

void TOTMediaUSB::NotifyWidgetListeners(TUSBAction AAction, const TUSBDeviceInfo& AInfo) {
    // The loop runs over a copy, and each listener is checked against the live list before it is
    // called.
    const std::vector<IUSBListener*> listeners = FWidgetListeners;
    for (IUSBListener* l : listeners) {
        // A listener may unregister another one (or itself) meanwhile.
        if (std::find(FWidgetListeners.begin(), FWidgetListeners.end(), l) ==
            FWidgetListeners.end())
            continue;
        GuardedCall("USB widget listener", [&] { l->USBNotify(AAction, AInfo); });
    }
}

// Null and duplicate listeners are ignored. A new listener is told at once of every widget still
// plugged, and the loop stops if the listener unregisters itself during a call.
void TOTMediaUSB::RegisterWidgetListener(IUSBListener* AListener) {
    if (!AListener || std::find(FWidgetListeners.begin(), FWidgetListeners.end(), AListener) !=
                          FWidgetListeners.end())
        return;
    FWidgetListeners.push_back(AListener);
    std::vector<TUSBDeviceInfo> widgets;
    for (const auto& [serial, chip] : FChips)
        if (chip.Role == TUSBChipRole::Widget && StillPlugged(serial, chip))
            widgets.push_back({chip.Device->VID(), chip.Device->PID(), serial, chip.Device});
    for (const auto& info : widgets) {
        if (std::find(FWidgetListeners.begin(), FWidgetListeners.end(), AListener) ==
            FWidgetListeners.end())
            return;
        GuardedCall("USB widget listener", [&] { AListener->USBNotify(uaInserted, info); });
    }
}

void TOTMediaUSB::UnregisterWidgetListener(IUSBListener* AListener) {
    FWidgetListeners.erase(std::remove(FWidgetListeners.begin(), FWidgetListeners.end(), AListener),
                           FWidgetListeners.end());
}

// Removing a widget goes only to the widget listeners. Otherwise the first server device with a
// USB link on that serial is removed.
void TOTMediaUSB::DeviceRemoved(const TUSBDeviceInfo& AInfo) {
    const QString serial = AInfo.SerialNumber;
    auto it = FChips.find(serial);
    if (it != FChips.end()) {
        const bool widget = it->second.Role == TUSBChipRole::Widget;
        FChips.erase(it);
        if (widget) {
            NotifyWidgetListeners(uaRemoved, AInfo);
            return;
        }
    }
    IOT_Server* server = GetOTServer ? GetOTServer() : nullptr;
    if (!server) return;
    for (int i = 0; i < server->DevicesCount(); ++i) {
        auto device = server->getDevices(i);
        for (int k = 0; device && k < device->HW_IntfCount(); ++k) {
            auto intf = device->getHwIntf(k);
            auto usb = intf ? intf->GetOSCServer().As<IOSCServer_USB>() : IntfPtr<IOSCServer_USB>();
            if (usb && usb->SerialNumber() == serial) {
                server->RemoveDevice(device.get());
                return;
            }
        }
    }
}

// FSender is set only while a chip's data is decoded, so replies from elsewhere are dropped.
void TOTMediaUSB::InfoReply(IOSCMethod* AMethod) {
    TUSBDevice* sender = FSender;
    IntfPtr<IOSCParameter> arg = AMethod ? AMethod->getParameters(0) : nullptr;
    if (!sender || !arg) return;
    // An answer, sound or not, tells that the chip speaks OSC: it stays with this medium.
    auto chip = FChips.find(sender->SerialNumber());
    if (chip == FChips.end() || chip->second.Role == TUSBChipRole::Widget) return;
    // The role is set before the reply is checked, so even a malformed reply keeps the chip from
    // being handed over as a widget.
    chip->second.Role = TUSBChipRole::OSCDevice;
    const QString text = arg->AsString();
    const auto strings = ParseUSBInfoReply(text);
    const QString hard = strings ? PairValue(*strings, QStringLiteral("hard_addr")) : QString();
    bool typeOk = false;
    const uint type =
        strings ? PairValue(*strings, QStringLiteral("devtype")).trimmed().toUInt(&typeOk, 10) : 0;
    // " 12 " is trimmed to 12 and accepted; "0", "300" or a non-number are rejected.
    if (!strings || !IsSoundSerial(hard) || !typeOk || type < 1 || type > 255) {
        qWarning().noquote() << QStringLiteral("USB discovery: device %1 ignored: malformed "
                                               "identification reply")
                                    .arg(sender->SerialNumber());
        return;
    }
    IOT_Server* server = GetOTServer ? GetOTServer() : nullptr;
    if (!server) return;
    if (auto known = server->getDevicesSN(hard)) {
        // A known device stays as it is; when it was replugged, its own USB link takes the new
        // device object (and its data) back from the identification.
        if (auto usb = known->getHwIntfByMedia(QStringLiteral("USB")))
            if (usb->HardwareAddress() == sender->SerialNumber())
                if (auto link = usb->GetOSCServer().As<IOSCServer_USB>()) link->VID();
        return;
    }
    auto device = CreateDeviceFromType(static_cast<TOTDeviceType>(type));
    if (!device) {
        qWarning().noquote() << QStringLiteral(
                                    "USB discovery: device %1: no device model for type %2")
                                    .arg(sender->SerialNumber())
                                    .arg(type);
        return;
    }
    // Setting the hardware address also sets the link's serial number through
    // HardwareAddressChanged, before the strings are applied and the device is added.
    if (auto intf = device->getHwIntfByMedia(QStringLiteral("USB"))) {
        intf->SetHardwareAddress(sender->SerialNumber());
        intf->SetReceivedStrings(true);
    }
    device->RefreshFromNetwork(*strings);
    server->AddDevice(device.get());
}

TOTIntf_USB::TOTIntf_USB(IDevice* ADevOwner) : TOTIntf(ADevOwner) {
    // Without a registered factory the interface has no OSC server.
    if (CreateOSCServer_USB) FOSCServer = CreateOSCServer_USB();
}

void TOTIntf_USB::HardwareAddressChanged() {
    if (auto usb = FOSCServer.As<IOSCServer_USB>()) usb->SetSerialNumber(FHardwareAddress);
}

// Active only while the current handler holds a device for this serial number.
bool TOTIntf_USB::DoIsActive() {
    TUSBHandler* h = USBHandler();
    return h && !FHardwareAddress.isEmpty() && h->getUSBDevicesSN(FHardwareAddress) != nullptr;
}

IntfPtr<IOT_Media> TOTIntf_USB::DoMedia() {
    return IntfPtr<IOT_Media>(OTMediaUSB());
}

void InitOTMediaUSB() {
    // A second call does not make another medium; it only re-listens, in case the USB handler has
    // been replaced.
    if (Instance()) {
        Instance()->Listen();
        return;
    }
    Instance() = TIaAObject::Create<TOTMediaUSB>();
    RegisterOTMedia(Instance().get());
}

void FinalizeOTMediaUSB() {
    if (!Instance()) return;
    // The medium is unregistered before the last reference held here is released.
    UnregisterOTMedia(Instance().get());
    Instance().reset();
}

TOTMediaUSB* OTMediaUSB() {
    return Instance().get();
}

IntfPtr<IOT_Media_Intf> CreateOTIntfUSB(IDevice* ADevice) {
    IntfPtr<IOT_Media_Intf> intf = TIaAObject::Create<TOTIntf_USB>(ADevice);
    // The interface is added to the device only when a device is given; it is returned either way.
    if (ADevice) ADevice->AddHwIntf(intf.get());
    return intf;
}

} // namespace korvel
