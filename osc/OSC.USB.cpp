#include "osc/OSC.USB.h"

#include "osc/OSC.SerialFraming.h"
#include "osc/OSC.Server.h"
#include "transport/D2XXUnit.h"
#include "transport/System.USB.h"

namespace korvel {

namespace {

class TOSCLinkUSB : public TOSCServer, public virtual IOSCServer_USB, public virtual IUSBListener {
    KORVEL_INTERFACES(TOSCServer, IOSCServer_USB, IUSBListener)
public:
    std::uint16_t VID() override { return Device() ? Device()->VID() : 0; }
    std::uint16_t PID() override { return Device() ? Device()->PID() : 0; }
    QString SerialNumber() override { return FSerialNumber; }
    void SetSerialNumber(const QString& Value) override {
        if (Value == FSerialNumber) return;
        Release();
        FSerialNumber = Value;
        Device();
    }
    std::uint32_t UART_BaudRate() override {
        auto* ftdi = dynamic_cast<TFTD2XXDev*>(Device());
        return ftdi ? ftdi->FT_BaudRate() : 0;
    }
    void SetUART_BaudRate(std::uint32_t Value) override {
        if (auto* ftdi = dynamic_cast<TFTD2XXDev*>(Device())) ftdi->SetFT_BaudRate(Value);
    }

    // A device object of our serial number came or went: forget the one held; the one that
    // carries the serial number now is taken when the link is next used (the identification
    // of a newly plugged device keeps the data until then).
    void USBNotify(TUSBAction, const TUSBDeviceInfo& AInfo) override {
        if (AInfo.SerialNumber == FSerialNumber) FHeld = nullptr;
    }

    bool TransmitBytes(const QByteArray& ABytes) override {
        if (TUSBDevice* d = Device()) d->WriteBytes(EncodeSerialFrame(ABytes));
        return true; // also without a device
    }

protected:
    void BeforeDestruction() override {
        Release();
        TOSCServer::BeforeDestruction();
    }

private:
    // The device object that carries the serial number now (they come and go with plugging).
    TUSBDevice* Device() {
        TUSBHandler* h = USBHandler();
        if (!h || FSerialNumber.isEmpty()) return nullptr;
        TUSBDevice* d = h->getUSBDevicesSN(FSerialNumber);
        if (!d) {
            FHeld = nullptr;
        } else if (d != FHeld) {
            Bind(h, d);
        }
        return d;
    }
    void Bind(TUSBHandler* AHandler, TUSBDevice* ADevice) {
        FHeld = ADevice;
        FDeframer.Reset();
        ADevice->SetOnReadData([this](TUSBDevice*, const QByteArray& AData, int& AConsumed) {
            AConsumed = static_cast<int>(AData.size());
            FDeframer.Feed(AData,
                           [this](const QByteArray& APayload) { ReceiveOSCBytes(APayload); });
        });
        if (!FListening) {
            FListening = true;
            FListenHandler = AHandler;
            AHandler->RegisterUSBListener(ADevice->VID(), ADevice->PID(), this);
        }
    }
    void Release() {
        TUSBHandler* h = USBHandler();
        if (FHeld && h && h->getUSBDevicesSN(FSerialNumber) == FHeld) FHeld->SetOnReadData({});
        FHeld = nullptr;
        if (FListening && h && h == FListenHandler) h->UnregisterUSBListener(this);
        FListening = false;
        FListenHandler = nullptr;
    }

    QString FSerialNumber;
    TUSBDevice* FHeld = nullptr; // not owned; forgotten when a device of our serial comes or goes
    TSerialDeframer FDeframer;
    bool FListening = false;
    TUSBHandler* FListenHandler = nullptr; // the handler we listen to (not owned)
};

} // namespace

std::function<IntfPtr<IOSCServer_USB>()> CreateOSCServer_USB = []() -> IntfPtr<IOSCServer_USB> {
    return TIaAObject::Create<TOSCLinkUSB>();
};

} // namespace korvel
