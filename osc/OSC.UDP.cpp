#include "osc/OSC.UDP.h"

#include "foundation/AfterThisCall.h"
#include "foundation/SafeCall.h"
#include "osc/OSC.UDPCustom.h"
#include "transport/IPInfo.h"
#include "transport/UdpSocket.h"

#include <QHostAddress>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace korvel {

namespace {

class TOSCServerUDP;

// One socket per local port, shared by every UDP server of the process; a datagram goes to
// the server registered for its sender's address, others are dropped. The tables are read
// by the socket's reception and changed by (un)registration, under one lock.
// A port once held is kept for the whole run, also while no server listens on it: another
// program (a second console) cannot take it in the meantime, so the devices keep the port
// they were told and the operator is not warned mid-show.
struct TPortServer {
    std::unique_ptr<IUdpSocket> UDPServer;
    quint16 BoundPort = 0;                       // the port really held (another when busy)
    std::map<quint32, TOSCServerUDP*> Listeners; // not counted
};

struct TPortSolver {
    std::mutex Lock;
    std::map<quint16, TPortServer> Ports; // by the local port asked for

    // Never freed: a server released during the program's end still finds it (sockets
    // left open then go with the process).
    static TPortSolver& Instance() {
        static TPortSolver* solver = new TPortSolver;
        return *solver;
    }
};

// The peer as a number; 0 for text that is not a plain dotted IPv4 address.
quint32 AddressKey(const QString& AText) {
    return IPv4FromText(AText).value_or(0);
}

void WarnLater(const QString& AMessage) {
    // Told outside the configuration under way (a message box would wait there).
    RunAfterThisCall("OSC UDP", [AMessage] { ReportWarning("OSC UDP", AMessage); });
}

class TOSCServerUDP : public TOSCServerUDPCustom, public virtual IOSCServer_UDP {
    KORVEL_INTERFACES(TOSCServerUDPCustom, IOSCServer_UDP)
public:
    std::uint16_t FPort() override { return FFPort; }
    // The port the server really listens on while attached (another than the one asked for
    // when that one was busy), else the one asked for.
    std::uint16_t LPort() override { return FBoundPort != 0 ? FBoundPort : FLPort; }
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
        if (auto p = m->getParameters(0)) p->SetAsInt(LPort());
        SendOSCMethod(m.get());
    }
    void Configure(std::uint16_t ALPort, std::uint16_t AFPort, const QString& AIPAddr) override {
        const QString addr = AIPAddr.isEmpty() ? QStringLiteral("0.0.0.0") : AIPAddr;
        bool announce = false;
        if (ALPort != FLPort || addr != FIPAddr) {
            UnregisterPort();
            FLPort = ALPort;
            FIPAddr = addr;
            if (FIPAddr != QLatin1String("0.0.0.0")) announce = RegisterPort();
        }
        if (announce) AnnounceLocalPort(); // to the peer port stored before this call
        FFPort = AFPort;
        if (announce) TellPeerListeners();
    }
    void AddPeerListener(const void* AOwner, std::function<void()> AOnAttached) override {
        RemovePeerListener(AOwner);
        if (AOnAttached) FPeerListeners.emplace_back(AOwner, std::move(AOnAttached));
    }
    void RemovePeerListener(const void* AOwner) override {
        std::erase_if(FPeerListeners, [AOwner](const auto& l) { return l.first == AOwner; });
    }

    // True only when the whole datagram went out to the peer.
    bool TransmitBytes(const QByteArray& ABytes) override {
        if (FKey == 0 || FFPort == 0) return false;
        auto& solver = TPortSolver::Instance();
        std::lock_guard lock(solver.Lock);
        auto it = solver.Ports.find(FLPort);
        if (it == solver.Ports.end()) return false;
        IUdpSocket& socket = *it->second.UDPServer;
        if (socket.SendTo(ABytes, QHostAddress(FKey), FFPort)) return true;
        qWarning().noquote() << "OSC: send to" << FIPAddr << FFPort
                             << "failed:" << socket.ErrorString();
        return false;
    }

protected:
    void BeforeDestruction() override {
        TOSCServerUDPCustom::BeforeDestruction();
        UnregisterPort();
    }

private:
    void TellPeerListeners() {
        // A listener may take itself or another one off meanwhile.
        const auto listeners = FPeerListeners;
        for (const auto& [owner, told] : listeners)
            if (std::any_of(FPeerListeners.begin(), FPeerListeners.end(),
                            [o = owner](const auto& l) { return l.first == o; }))
                GuardedCall("OSC UDP peer attached", told);
    }
    // Attaches to the socket of the local port for the peer address; false when the address
    // is not IPv4 or no port could be had.
    bool RegisterPort() {
        const quint32 key = AddressKey(FIPAddr);
        if (key == 0) {
            qWarning().noquote() << "OSC: not an IPv4 peer address:" << FIPAddr;
            return false;
        }
        auto& solver = TPortSolver::Instance();
        std::unique_lock lock(solver.Lock);
        auto it = solver.Ports.find(FLPort);
        if (it == solver.Ports.end()) {
            lock.unlock(); // binding may take a while; reception does not need the tables
            TPortServer entry;
            if (!OpenSocket(entry)) return false;
            lock.lock();
            it = solver.Ports.emplace(FLPort, std::move(entry)).first;
        }
        it->second.Listeners[key] = this; // replaces a server registered for the address
        FKey = key;
        FBoundPort = it->second.BoundPort;
        return true;
    }
    bool OpenSocket(TPortServer& AEntry) {
        AEntry.UDPServer = CreateUdpSocket();
        // Not shared with other programs: a port another program holds is busy, and then
        // another port is used and announced to the peers.
        if (!AEntry.UDPServer->Bind(QHostAddress::AnyIPv4, FLPort, false)) {
            const QString why = AEntry.UDPServer->ErrorString();
            if (FLPort == 0 || !AEntry.UDPServer->Bind(QHostAddress::AnyIPv4, 0, false)) {
                qWarning().noquote()
                    << "OSC: no local UDP port can be used:" << AEntry.UDPServer->ErrorString();
                return false;
            }
            // Two consoles on one computer both work: only devices that ignore the
            // announcement of the port cannot answer this one.
            WarnLater(QStringLiteral("UDP port %1 is already used by another program on this "
                                     "computer (%2), perhaps another console. This console "
                                     "listens on port %3 instead and tells every device it "
                                     "connects to. Devices that only answer on port %1 cannot "
                                     "be controlled from this console; everything else works.")
                          .arg(FLPort)
                          .arg(why)
                          .arg(AEntry.UDPServer->LocalPort()));
        }
        AEntry.BoundPort = AEntry.UDPServer->LocalPort();
        const quint16 port = FLPort;
        AEntry.UDPServer->OnDatagram = [port](const TUdpDatagram& d) {
            bool ok = false;
            const quint32 sender = d.Sender.toIPv4Address(&ok);
            if (!ok) return;
            auto& solver = TPortSolver::Instance();
            std::lock_guard lock(solver.Lock);
            auto pit = solver.Ports.find(port);
            if (pit == solver.Ports.end()) return;
            auto lit = pit->second.Listeners.find(sender);
            if (lit == pit->second.Listeners.end()) return; // unknown peer
            lit->second->QueueDatagram(d.Data);
        };
        return true;
    }
    // Detaches; removes only this server's own registration (a server that replaced it for
    // the same address keeps hearing). The socket stays open for the next device, also when
    // nobody listens on it any more.
    void UnregisterPort() {
        if (FKey == 0) return;
        {
            auto& solver = TPortSolver::Instance();
            std::lock_guard lock(solver.Lock);
            auto it = solver.Ports.find(FLPort);
            if (it != solver.Ports.end()) {
                auto lit = it->second.Listeners.find(FKey);
                if (lit != it->second.Listeners.end() && lit->second == this)
                    it->second.Listeners.erase(lit);
            }
        }
        FKey = 0;
        FBoundPort = 0;
    }

    std::uint16_t FFPort = 0;
    std::uint16_t FLPort = 8000;
    QString FIPAddr = QStringLiteral("0.0.0.0");
    quint32 FKey = 0;             // registered under this peer address (0: not attached)
    std::uint16_t FBoundPort = 0; // the port really held while attached
    std::vector<std::pair<const void*, std::function<void()>>> FPeerListeners;
};

} // namespace

std::function<IntfPtr<IOSCServer_UDP>()> CreateOSCServer_UDP = []() -> IntfPtr<IOSCServer_UDP> {
    return TIaAObject::Create<TOSCServerUDP>();
};

int OSCLinkUdpSocketCount() {
    auto& solver = TPortSolver::Instance();
    std::lock_guard lock(solver.Lock);
    return static_cast<int>(
        std::count_if(solver.Ports.begin(), solver.Ports.end(),
                      [](const auto& e) { return !e.second.Listeners.empty(); }));
}

void ReleaseIdleOSCLinkPorts() {
    std::vector<std::unique_ptr<IUdpSocket>> freed; // closed after the lock is let go
    {
        auto& solver = TPortSolver::Instance();
        std::lock_guard lock(solver.Lock);
        for (auto it = solver.Ports.begin(); it != solver.Ports.end();) {
            if (it->second.Listeners.empty()) {
                freed.push_back(std::move(it->second.UDPServer));
                it = solver.Ports.erase(it);
            } else {
                ++it;
            }
        }
    }
}

} // namespace korvel
