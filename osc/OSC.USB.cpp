#include "osc/OSC.USB.h"

#include "osc/OSC.SerialFraming.h"
#include "osc/OSC.Server.h"
#include "transport/D2XXUnit.h"
#include "transport/System.USB.h"

namespace korvel {

namespace {

class TOSCServerUSB;

// The data handler a server installs on its device; its type tells whether the handler a
// device holds is still this server's (the USB discovery takes a new device's handler for a
// while to identify it).
struct TLinkReader {
    TOSCServerUSB* Link;
    void operator()(TUSBDevice* ASender, const QByteArray& AData, int& AConsumed) const;
};

class TOSCServerUSB : public TOSCServer,
                      public virtual IOSCServer_USB,
                      public virtual IUSBListener {
    KORVEL_INTERFACES(TOSCServer, IOSCServer_USB, IUSBListener)
public:
    std::uint16_t VID() override { return Device() ? Device()->VID() : 0; }
    std::uint16_t PID() override { return Device() ? Device()->PID() : 0; }
    QString SerialNumber() override { return FSerialNumber; }
    void SetSerialNumber(const QString& Value) override {
        if (Value == FSerialNumber) return;
        Release();
        FSerialNumber = Value;
        if (FSerialNumber.isEmpty()) return;
        TUSBHandler* h = USBHandler();
        if (!h) return;
        // Told of the device's comings and goings from now on (and at once of one attached).
        TUSBDevice* d = h->getUSBDevicesSN(FSerialNumber);
        FListening = true;
        FListenHandler = h;
        h->RegisterUSBListener(d ? d->VID() : FTDI_VID, d ? d->PID() : FTDI_PID, this);
        Device();
    }
    std::uint32_t UART_BaudRate() override {
        auto* ftdi = dynamic_cast<TFTD2XXDev*>(Device());
        return ftdi ? ftdi->FT_BaudRate() : 0;
    }
    void SetUART_BaudRate(std::uint32_t Value) override {
        if (auto* ftdi = dynamic_cast<TFTD2XXDev*>(Device())) ftdi->SetFT_BaudRate(Value);
    }

    // A device object of our serial number came: it gets our data handler at once (a
    // replugged device is a new object). It went: the one held is forgotten (it is being
    // freed).
    void USBNotify(TUSBAction AAction, const TUSBDeviceInfo& AInfo) override {
        if (AInfo.SerialNumber != FSerialNumber || FSerialNumber.isEmpty()) return;
        if (AAction == uaInserted && AInfo.Device) {
            Bind(AInfo.Device);
        } else {
            FHeld = nullptr;
            FDeframer.Reset();
        }
    }

    // True only when a device is held and took the whole frame.
    bool TransmitBytes(const QByteArray& ABytes) override {
        TUSBDevice* d = Device();
        return d && d->WriteBytes(EncodeSerialFrame(ABytes));
    }

    void Received(const QByteArray& AData) {
        // A handler may release the last reference to this server: keep it for the read.
        IntfPtr<IOSCServer> keep(static_cast<IOSCServer*>(this));
        FDeframer.Feed(AData, [this](const QByteArray& APayload) { ReceiveOSCBytes(APayload); });
    }

protected:
    void BeforeDestruction() override {
        Release();
        TOSCServer::BeforeDestruction();
    }

private:
    // The device object that carries the serial number now; it gets our data handler when it
    // does not hold it (a new object, or one the discovery had for its identification).
    TUSBDevice* Device() {
        TUSBHandler* h = USBHandler();
        if (!h || FSerialNumber.isEmpty()) return nullptr;
        TUSBDevice* d = h->getUSBDevicesSN(FSerialNumber);
        if (!d) {
            FHeld = nullptr;
        } else if (d != FHeld || !HoldsHandler(d)) {
            Bind(d);
        }
        return d;
    }
    bool HoldsHandler(TUSBDevice* ADevice) const {
        const TUSBReadData handler = ADevice->OnReadData();
        const auto* reader = handler.target<TLinkReader>();
        return reader && reader->Link == this;
    }
    void Bind(TUSBDevice* ADevice) {
        if (ADevice == FHeld && HoldsHandler(ADevice)) return;
        FHeld = ADevice;
        FDeframer.Reset();
        ADevice->SetOnReadData(TLinkReader{this});
    }
    void Release() {
        TUSBHandler* h = USBHandler();
        if (FHeld && h && h->getUSBDevicesSN(FSerialNumber) == FHeld && HoldsHandler(FHeld))
            FHeld->SetOnReadData({});
        FHeld = nullptr;
        FDeframer.Reset();
        if (FListening && h && h == FListenHandler) h->UnregisterUSBListener(this);
        FListening = false;
        FListenHandler = nullptr;
    }

    QString FSerialNumber;
    TUSBDevice* FHeld = nullptr; // not owned; forgotten when the device goes
    TSerialDeframer FDeframer;
    bool FListening = false;
    TUSBHandler* FListenHandler = nullptr; // the handler we listen to (not owned)
};

void TLinkReader::operator()(TUSBDevice*, const QByteArray& AData, int& AConsumed) const {
    // The deframer keeps a frame split over reads itself: everything is taken.
    AConsumed = static_cast<int>(AData.size());
    Link->Received(AData);
}

} // namespace

std::function<IntfPtr<IOSCServer_USB>()> CreateOSCServer_USB = []() -> IntfPtr<IOSCServer_USB> {
    return TIaAObject::Create<TOSCServerUSB>();
};

} // namespace korvel
