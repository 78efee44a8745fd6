#include "osc/OSC.UDP.h"

#include "foundation/SafeCall.h"
#include "osc/OSC.Server.h"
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
    std::unique_ptr<IUdpSocket> Socket;
    std::map<quint32, TOSCLinkUDP*> Listeners; // not counted
};

std::map<quint16, TPortServer>& Ports() {
    static std::map<quint16, TPortServer> ports;
    return ports;
}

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
        const QString v = Value.isEmpty() ? QStringLiteral("0.0.0.0") : Value;
        if (v != FIPAddr) Configure(FLPort, FFPort, v);
    }
    void AnnounceLocalPort() override {
        auto m = CreateOSCMethod();
        m->FromFootprint(OSCFootprint_FPort);
        if (auto p = m->getParameters(0)) p->SetAsInt(FLPort);
        SendOSCMethod(m.get());
    }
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
        it->second.Listeners[FKey] = this;
        return true;
    }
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

} // namespace

std::function<IntfPtr<IOSCServer_UDP>()> CreateOSCServer_UDP = []() -> IntfPtr<IOSCServer_UDP> {
    return TIaAObject::Create<TOSCLinkUDP>();
};

int OSCLinkUdpSocketCount() {
    return static_cast<int>(Ports().size());
}

} // namespace korvel
