/*
 * Provides the two OSC transports, UDP and USB, through the factory variables at the end. UDP
 * servers share one socket per local port through a process-wide map; each server registers under
 * its peer's IPv4 address, and incoming datagrams are handed to the server registered for their
 * sender. Changing the local port or address detaches the server, then attaches it again and
 * announces the local port to the peer. A USB server looks up the device object for its serial
 * number each time it is used and binds to it. Bytes read from the device are deframed into OSC
 * packets, and plug notifications make the server forget the object it holds.
 */
#include "devcomm/OT.OSCLinks.h"

#include "foundation/SafeCall.h"
#include "osc/OSC.SerialFraming.h"
#include "osc/OSC.Server.h"
#include "transport/D2XXUnit.h"
#include "transport/System.USB.h"
#include "transport/UdpSocket.h"

#include <QHostAddress>

#include <map>
#include <memory>

namespace korvel {

namespace {

class TOSCLinkUDP;

// One socket per local port, shared by every UDP server of the process; a datagram goes to the
// server registered for its sender's address, others are dropped.
struct TPortServer {
    // Owned by the entry, so erasing the port's entry closes the socket.
    std::unique_ptr<IUdpSocket> Socket;
    // Keyed by the peer's IPv4 address. Detach removes a server's own entry.
    std::map<quint32, TOSCLinkUDP*> Listeners; // not counted
};

// A function-local static, created on first use.
std::map<quint16, TPortServer>& Ports() {
    static std::map<quint16, TPortServer> ports;
    return ports;
}

// Gives 0 for text that does not parse or is not IPv4. Attach treats 0 as a failure, and FKey uses
// it to mean not attached.
quint32 AddressKey(const QString& AText) {
    QHostAddress a;
    if (!a.setAddress(AText)) return 0;
    bool ok = false;
    const quint32 v = a.toIPv4Address(&ok);
    return ok ? v : 0;
}

class TOSCLinkUDP : public TOSCServer, public virtual IOSCServer_UDP {
    KORVEL_INTERFACES(TOSCServer, IOSCServer_UDP)
public:
    TOSCLinkUDP() : TOSCServer() {}

    std::uint16_t FPort() override { return FFPort; }
    std::uint16_t LPort() override { return FLPort; }
    void SetFPort(std::uint16_t Value) override {
        if (Value != FFPort) Configure(FLPort, Value, FIPAddr);
    }
    void SetLPort(std::uint16_t Value) override {
        if (Value != FLPort) Configure(Value, FFPort, FIPAddr);
    }
    QString IPAddr() override { return FIPAddr; }
    void SetIPAddr(const QString& Value) override {
        // Empty text means the unattached address, as in Configure.
        const QString v = Value.isEmpty() ? QStringLiteral("0.0.0.0") : Value;
        if (v != FIPAddr) Configure(FLPort, FFPort, v);
    }
    // Tells the peer which local port to send to, as the first parameter of the FPort method.
    void AnnounceLocalPort() override {
        auto m = CreateOSCMethod();
        m->FromFootprint(OSCFootprint_FPort);
        if (auto p = m->getParameters(0)) p->SetAsInt(FLPort);
        SendOSCMethod(m.get());
    }
    // Only a change of local port or address rebinds. A new peer port is just stored, and it is
    // stored after the announcement.
    void Configure(std::uint16_t ALPort, std::uint16_t AFPort, const QString& AIPAddr) override {
        const QString addr = AIPAddr.isEmpty() ? QStringLiteral("0.0.0.0") : AIPAddr;
        bool announce = false;
        if (ALPort != FLPort || addr != FIPAddr) {
            Detach();
            FLPort = ALPort;
            FIPAddr = addr;
            if (FIPAddr != QLatin1String("0.0.0.0")) announce = Attach();
        }
        if (announce) AnnounceLocalPort(); // to the peer port stored before this call
        FFPort = AFPort;
    }

    // Sends only when the port has a socket, a peer port is set and the server is attached.
    // Returns true either way.
    bool TransmitBytes(const QByteArray& ABytes) override {
        auto it = Ports().find(FLPort);
        if (it != Ports().end() && FFPort != 0 && FKey != 0)
            it->second.Socket->SendTo(ABytes, QHostAddress(FKey), FFPort); // errors swallowed
        return true;
    }

protected:
    void BeforeDestruction() override {
        TOSCServer::BeforeDestruction();
        Detach();
    }

private:
    // The first server on a port creates and binds the socket. If binding fails, a warning is
    // logged and the server stays unattached.
    bool Attach() {
        FKey = AddressKey(FIPAddr);
        if (FKey == 0) return false;
        auto& ports = Ports();
        auto it = ports.find(FLPort);
        if (it == ports.end()) {
            TPortServer entry;
            entry.Socket = CreateUdpSocket();
            if (!entry.Socket->Bind(QHostAddress::AnyIPv4, FLPort, true)) {
                qWarning().noquote() << "OSC: cannot use local UDP port" << FLPort << ":"
                                     << entry.Socket->ErrorString();
                FKey = 0;
                return false;
            }
            const quint16 port = FLPort;
            // Captures the port, not a server, and looks up the map again for each datagram, since
            // listeners come and go. keep holds the server during reception. GuardedCall keeps a
            // failure inside the handler.
            entry.Socket->OnDatagram = [port](const TUdpDatagram& d) {
                auto pit = Ports().find(port);
                if (pit == Ports().end()) return;
                bool ok = false;
                const quint32 sender = d.Sender.toIPv4Address(&ok);
                if (!ok) return;
                auto lit = pit->second.Listeners.find(sender);
                if (lit == pit->second.Listeners.end()) return;
                IntfPtr<IOSCServer> keep(lit->second);
                GuardedCall("OSC UDP reception", [&] { keep->ReceiveOSCBytes(d.Data); });
            };
            it = ports.emplace(FLPort, std::move(entry)).first;
        }
        // A later server with the same port and peer replaces the earlier one here. The earlier
        // one's Detach then leaves the entry alone, because of the `== this` check.
        it->second.Listeners[FKey] = this;
        return true;
    }
    // When a port's last listener goes, its entry is erased, which drops the socket.
    void Detach() {
        if (FKey == 0) return;
        auto& ports = Ports();
        auto it = ports.find(FLPort);
        if (it != ports.end()) {
            auto lit = it->second.Listeners.find(FKey);
            if (lit != it->second.Listeners.end() && lit->second == this)
                it->second.Listeners.erase(lit);
            if (it->second.Listeners.empty()) ports.erase(it);
        }
        FKey = 0;
    }

    std::uint16_t FFPort = 0;
    std::uint16_t FLPort = 8000;
    QString FIPAddr = QStringLiteral("0.0.0.0");
    quint32 FKey = 0; // attached under this peer address (0: not attached)
};

class TOSCLinkUSB : public TOSCServer, public virtual IOSCServer_USB, public virtual IUSBListener {
    KORVEL_INTERFACES(TOSCServer, IOSCServer_USB, IUSBListener)
public:
    // Both report 0 when no device carries the serial number.
    std::uint16_t VID() override { return Device() ? Device()->VID() : 0; }
    std::uint16_t PID() override { return Device() ? Device()->PID() : 0; }
    QString SerialNumber() override { return FSerialNumber; }
    // Drops the old binding, then binds at once to any device that now carries the new serial.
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
        // Only the held pointer is cleared; the next Device() call binds again.
        if (AInfo.SerialNumber == FSerialNumber) FHeld = nullptr;
    }

    // Each OSC packet goes out wrapped in a serial frame. Without a device it is dropped.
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
        // Looks the device up on every call, because device objects are replaced when a device is
        // plugged again.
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
        // Clears any partial frame left from the previous device object.
        FDeframer.Reset();
        ADevice->SetOnReadData([this](TUSBDevice*, const QByteArray& AData, int& AConsumed) {
            // Takes all bytes; the deframer keeps an incomplete frame until the rest arrives.
            AConsumed = static_cast<int>(AData.size());
            FDeframer.Feed(AData,
                           [this](const QByteArray& APayload) { ReceiveOSCBytes(APayload); });
        });
        // Registers as a listener once, for the VID and PID of the first device bound.
        if (!FListening) {
            FListening = true;
            FListenHandler = AHandler;
            AHandler->RegisterUSBListener(ADevice->VID(), ADevice->PID(), this);
        }
    }
    void Release() {
        TUSBHandler* h = USBHandler();
        // FHeld may be stale, so the read callback is cleared only while the handler still returns
        // that same object.
        if (FHeld && h && h->getUSBDevicesSN(FSerialNumber) == FHeld) FHeld->SetOnReadData({});
        FHeld = nullptr;
        // Unregisters only from the handler it registered with.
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

// Each call creates a new, unconfigured server.
std::function<IntfPtr<IOSCServer_UDP>()> CreateOSCServer_UDP = []() -> IntfPtr<IOSCServer_UDP> {
    return TIaAObject::Create<TOSCLinkUDP>();
};

std::function<IntfPtr<IOSCServer_USB>()> CreateOSCServer_USB = []() -> IntfPtr<IOSCServer_USB> {
    return TIaAObject::Create<TOSCLinkUSB>();
};

// One entry per local port that has at least one attached server.
int OSCLinkUdpSocketCount() {
    return static_cast<int>(Ports().size());
}

} // namespace korvel
