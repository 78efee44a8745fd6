#include "devcomm/OT.Media.USB.h"

#include "osc/OSC.USB.h"
#include "devcomm/OT.Server.h"
#include "osc/OSC.SerialFraming.h"
#include "transport/D2XXUnit.h"

#include <QDebug>
#include <QStringList>

namespace korvel {

namespace {

IntfPtr<TOTMediaUSB>& Instance() {
    static IntfPtr<TOTMediaUSB> media;
    return media;
}

QString PairValue(const TStringsData& AStrings, const QString& AKey) {
    for (const auto& p : AStrings)
        if (p.Key.compare(AKey, Qt::CaseInsensitive) == 0) return p.Value;
    return {};
}

bool IsSoundSerial(const QString& AText) {
    if (AText.isEmpty() || AText.size() > 64) return false;
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F || u == u';' || u == u'=' || u == u'|') return false;
    }
    return true;
}

} // namespace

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

void TOTMediaUSB::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    // A plain server that only decodes replies; it belongs to no server list.
    FServer = CreateOSCServer([]() -> IOSCServerList* { return nullptr; });
    FOSCReceiver = CreateOSCMethodReceiver();
    FOSCReceiver->AddOSCMethod(OSCFootprint_InfoReply,
                               [this](IOSCServer*, IOSCMethod* AMethod) { InfoReply(AMethod); });
    FServer->AddReceiver(FOSCReceiver.get());
    if (TUSBHandler* h = USBHandler()) {
        FListening = true;
        h->RegisterUSBListener(USB_VID, USB_PID, this);
    }
}

void TOTMediaUSB::BeforeDestruction() {
    if (FListening && USBHandler()) USBHandler()->UnregisterUSBListener(this);
    FListening = false;
    if (FServer && FOSCReceiver) FServer->RemoveReceiver(FOSCReceiver.get());
    FOSCReceiver.reset();
    FServer.reset();
    FDeframers.clear();
    TIaAObject::BeforeDestruction();
}

void TOTMediaUSB::USBNotify(TUSBAction AAction, const TUSBDeviceInfo& AInfo) {
    if (AAction == uaInserted) {
        if (AInfo.Device) DeviceInserted(AInfo.Device);
    } else {
        DeviceRemoved(AInfo.SerialNumber);
    }
}

void TOTMediaUSB::DeviceInserted(TUSBDevice* ADevice) {
    if (auto* ftdi = dynamic_cast<TFTD2XXDev*>(ADevice)) ftdi->SetFT_BaudRate(USB_BAUD_RATE);
    const QString serial = ADevice->SerialNumber();
    auto& deframer = FDeframers[serial];
    deframer = std::make_unique<TSerialDeframer>();
    ADevice->SetOnReadData(
        [this, serial](TUSBDevice* Sender, const QByteArray& AData, int& AConsumed) {
            AConsumed = static_cast<int>(AData.size());
            auto it = FDeframers.find(serial);
            if (it == FDeframers.end()) return;
            it->second->Feed(AData, [&](const QByteArray& APayload) {
                FSender = Sender;
                struct TClear {
                    TUSBDevice*& S;
                    ~TClear() { S = nullptr; }
                } clear{FSender};
                FServer->ReceiveOSCBytes(APayload);
            });
        });
    auto query = CreateOSCMethod();
    query->FromFootprint(OSCFootprint_Info);
    ADevice->WriteBytes(EncodeSerialFrame(query->AsOSCBytes()));
}

void TOTMediaUSB::DeviceRemoved(const QString& ASerialNumber) {
    FDeframers.erase(ASerialNumber);
    IOT_Server* server = GetOTServer ? GetOTServer() : nullptr;
    if (!server) return;
    for (int i = 0; i < server->DevicesCount(); ++i) {
        auto device = server->getDevices(i);
        for (int k = 0; device && k < device->HW_IntfCount(); ++k) {
            auto intf = device->getHwIntf(k);
            auto usb = intf ? intf->GetOSCServer().As<IOSCServer_USB>() : IntfPtr<IOSCServer_USB>();
            if (usb && usb->SerialNumber() == ASerialNumber) {
                server->RemoveDevice(device.get());
                return;
            }
        }
    }
}

void TOTMediaUSB::InfoReply(IOSCMethod* AMethod) {
    TUSBDevice* sender = FSender;
    IntfPtr<IOSCParameter> arg = AMethod ? AMethod->getParameters(0) : nullptr;
    if (!sender || !arg) return;
    const QString text = arg->AsString();
    const auto strings = ParseUSBInfoReply(text);
    const QString hard = strings ? PairValue(*strings, QStringLiteral("hard_addr")) : QString();
    bool typeOk = false;
    const uint type =
        strings ? PairValue(*strings, QStringLiteral("devtype")).trimmed().toUInt(&typeOk, 10) : 0;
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
    if (auto intf = device->getHwIntfByMedia(QStringLiteral("USB"))) {
        intf->SetHardwareAddress(sender->SerialNumber());
        intf->SetReceivedStrings(true);
    }
    device->RefreshFromNetwork(*strings);
    server->AddDevice(device.get());
}

TOTIntf_USB::TOTIntf_USB(IDevice* ADevOwner) : TOTIntf(ADevOwner) {
    if (CreateOSCServer_USB) FOSCServer = CreateOSCServer_USB();
}

void TOTIntf_USB::HardwareAddressChanged() {
    if (auto usb = FOSCServer.As<IOSCServer_USB>()) usb->SetSerialNumber(FHardwareAddress);
}

bool TOTIntf_USB::DoIsActive() {
    TUSBHandler* h = USBHandler();
    return h && !FHardwareAddress.isEmpty() && h->getUSBDevicesSN(FHardwareAddress) != nullptr;
}

IntfPtr<IOT_Media> TOTIntf_USB::DoMedia() {
    return IntfPtr<IOT_Media>(OTMediaUSB());
}

void InitOTMediaUSB() {
    if (Instance()) return;
    Instance() = TIaAObject::Create<TOTMediaUSB>();
    RegisterOTMedia(Instance().get());
}

void FinalizeOTMediaUSB() {
    if (!Instance()) return;
    UnregisterOTMedia(Instance().get());
    Instance().reset();
}

TOTMediaUSB* OTMediaUSB() {
    return Instance().get();
}

IntfPtr<IOT_Media_Intf> CreateOTIntfUSB(IDevice* ADevice) {
    IntfPtr<IOT_Media_Intf> intf = TIaAObject::Create<TOTIntf_USB>(ADevice);
    if (ADevice) ADevice->AddHwIntf(intf.get());
    return intf;
}

} // namespace korvel
