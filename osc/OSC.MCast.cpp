/*
 * A UDP multicast OSC server built on the custom UDP server. Each setter calls Configure, which
 * drops the sender and this server's registration before it checks the group and picks a local
 * address. It then opens a send socket and registers with a process-wide table that keeps one
 * receiving socket per group and port. That socket's datagram callback looks its entry up again
 * under the table's lock and queues each datagram to every server listed there. BeforeDestruction
 * configures to port 0, which takes the server out of every list before it is destroyed.
 */
#include "osc/OSC.MCast.h"

#include "foundation/SafeCall.h"
#include "osc/OSC.UDPCustom.h"
#include "transport/IPInfo.h"
#include "transport/UdpSocket.h"

#include <QHostAddress>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace korvel {

namespace {

class TOSCServerMCast;

// One receiving socket per group and port, shared by the multicast servers of the process,
// joined on each interface one of them asked for. Reception reads the tables while the GUI
// thread changes them: one lock.
struct TMCastClient {
    QHostAddress Group;
    quint16 Port = 0;
    std::unique_ptr<IUdpSocket> Socket;
    std::vector<QHostAddress> Joined;        // interfaces, by address (null: the system's)
    std::vector<TOSCServerMCast*> Listeners; // not counted
};

struct TPortSolverMulticast {
    std::mutex Lock;
    std::vector<std::unique_ptr<TMCastClient>> Clients;

    // Never freed: a server released during the program's end still finds it (sockets
    // left open then go with the process).
    static TPortSolverMulticast& Instance() {
        static TPortSolverMulticast* solver = new TPortSolverMulticast;
        return *solver;
    }
    // A linear search by group and port. Every caller in this file holds Lock while it runs.
    TMCastClient* Find(const QHostAddress& AGroup, quint16 APort) {
        for (auto& c : Clients)
            if (c->Group == AGroup && c->Port == APort) return c.get();
        return nullptr;
    }
};

// Stored as the group whenever multicast is off, also when an empty group is given. Configure
// compares against it to decide whether to open anything.
QString OffGroup() {
    return QStringLiteral("0.0.0.0");
}

// The first IPv4 address of the adapters that is not a loopback one; null when none.
QHostAddress FirstLocalAddress() {
    QHostAddress result;
    GuardedCall("OSC multicast", [&] {
        const TIPInfo* info = GetIPInfo();
        // The outer loop stops at the first adapter that yields an address, because result is then
        // no longer null. The break only leaves that adapter's address list.
        for (int i = 0; info && i < info->MaxAdapters() && result.isNull(); ++i)
            for (const TInfoIPAddress& a : info->GetAdapter(i)->FIPAddressList) {
                const auto v = IPv4FromText(a.Address());
                if (v && *v != 0 && (*v >> 24) != 127) {
                    result = QHostAddress(*v);
                    break;
                }
            }
    });
    return result;
}

void Warn(const QString& AText) {
    qWarning().noquote() << "OSC multicast:" << AText;
}

class TOSCServerMCast : public TOSCServerUDPCustom, public virtual IOSCServer_MCast {
    KORVEL_INTERFACES(TOSCServerUDPCustom, IOSCServer_MCast)
public:
    QString MCastGroup() override { return FMCastGroup; }
    std::uint16_t Port() override { return FPort; }
    void SetMCastGroup(const QString& Value) override {
        const QString v = Value.isEmpty() ? OffGroup() : Value;
        if (v != FMCastGroup) Configure(FPort, v, FBoundIP);
    }
    void SetPort(std::uint16_t Value) override {
        if (Value != FPort) Configure(Value, FMCastGroup, FBoundIP);
    }
    QString BoundIP() override { return FBoundIP; }
    void SetBoundIP(const QString& Value) override {
        if (Value != FBoundIP) Configure(FPort, FMCastGroup, Value);
    }

    // Nothing happens when all three values are already in place. Otherwise the old sender and
    // registration are always dropped first. Any early return after that leaves the new values
    // stored with multicast off and no sender, so TransmitBytes returns false.
    void Configure(std::uint16_t APort, const QString& AGroup, const QString& ABoundIP) {
        const QString group = AGroup.isEmpty() ? OffGroup() : AGroup;
        if (APort == FPort && group == FMCastGroup && ABoundIP == FBoundIP) return;
        FSender.reset();
        UnregisterPort();
        FPort = APort;
        FBoundIP = ABoundIP;
        FMCastGroup = group;
        FGroup.clear();
        if (FPort == 0 || FMCastGroup == OffGroup()) return;

        const auto g = IPv4FromText(FMCastGroup);
        if (!g || (*g >> 28) != 0xE) {
            Warn(QStringLiteral("%1 is not an IPv4 multicast group; multicast stays off")
                     .arg(FMCastGroup));
            return;
        }
        QHostAddress local;
        if (FBoundIP.isEmpty()) {
            local = FirstLocalAddress();
        } else if (const auto b = IPv4FromText(FBoundIP)) {
            local = QHostAddress(*b);
        } else {
            Warn(QStringLiteral("%1 is not a local IPv4 address; multicast stays off")
                     .arg(FBoundIP));
            return;
        }
        FGroup = QHostAddress(*g);

        auto sender = CreateUdpSocket();
        // With no local address known, the sender binds to any IPv4 address and keeps the system's
        // outgoing interface.
        const QHostAddress from = local.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : local;
        if (!sender->Bind(from, FPort, true)) {
            Warn(QStringLiteral("cannot send from %1:%2: %3")
                     .arg(from.toString())
                     .arg(FPort)
                     .arg(sender->ErrorString()));
        } else {
            sender->SetMulticastTtl(1);
            sender->SetMulticastLoopback(false);
            // When the interface cannot be set, the socket is dropped rather than kept. Sending
            // stays off, but reception is still registered below.
            if (!local.isNull() && !sender->SetMulticastInterface(local))
                Warn(QStringLiteral("cannot send on the interface of %1: %2")
                         .arg(local.toString(), sender->ErrorString()));
            else
                FSender = std::move(sender);
        }
        // Reception is registered whether or not a sender was set up, so a server that cannot send
        // still receives the group.
        RegisterPort(local);
    }

    // True only when the whole datagram went out to the group.
    bool TransmitBytes(const QByteArray& ABytes) override {
        if (!FSender) return false;
        if (FSender->SendTo(ABytes, FGroup, FPort)) return true;
        Warn(QStringLiteral("send to %1:%2 failed: %3")
                 .arg(FMCastGroup)
                 .arg(FPort)
                 .arg(FSender->ErrorString()));
        return false;
    }

protected:
    // Configure to port 0 always differs from a registered state, since registration needs a
    // nonzero port. So this always removes the server from the listener lists, which do not keep
    // it alive, before the object goes.
    void BeforeDestruction() override {
        TOSCServerUDPCustom::BeforeDestruction();
        Configure(0, OffGroup(), QString());
    }

private:
    // The lock is released while a new socket is made and bound, then taken again to add it. The
    // datagram callback captures only group and port and finds the entry again under the lock, so
    // it never holds a pointer to an entry that UnregisterPort may free.
    void RegisterPort(const QHostAddress& AInterface) {
        auto& solver = TPortSolverMulticast::Instance();
        std::unique_lock lock(solver.Lock);
        TMCastClient* client = solver.Find(FGroup, FPort);
        if (!client) {
            lock.unlock();
            auto made = std::make_unique<TMCastClient>();
            made->Group = FGroup;
            made->Port = FPort;
            made->Socket = CreateUdpSocket();
            // Bound to the group: datagrams of other groups on the same port stay out.
            if (!made->Socket->Bind(FGroup, FPort, true)) {
                Warn(QStringLiteral("cannot receive %1:%2: %3")
                         .arg(FMCastGroup)
                         .arg(FPort)
                         .arg(made->Socket->ErrorString()));
                // On a failed bind, no receiver entry is added and this server is not listed
                // anywhere.
                return;
            }
            const QHostAddress group = FGroup;
            const quint16 port = FPort;
            made->Socket->OnDatagram = [group, port](const TUdpDatagram& d) {
                auto& s = TPortSolverMulticast::Instance();
                std::lock_guard l(s.Lock);
                TMCastClient* c = s.Find(group, port);
                if (!c) return;
                // Last registered first; no filter by sender.
                for (auto it = c->Listeners.rbegin(); it != c->Listeners.rend(); ++it)
                    (*it)->QueueDatagram(d.Data);
            };
            lock.lock();
            solver.Clients.push_back(std::move(made));
            client = solver.Clients.back().get();
        }
        if (std::find(client->Joined.begin(), client->Joined.end(), AInterface) ==
            client->Joined.end()) {
            // A failed join is not recorded, so a later registration on the same interface tries
            // again. The server is listed below even when the join failed.
            if (client->Socket->JoinMulticastGroup(FGroup, AInterface))
                client->Joined.push_back(AInterface);
            else
                Warn(QStringLiteral("cannot join %1 on the interface of %2: %3")
                         .arg(FMCastGroup, AInterface.toString(), client->Socket->ErrorString()));
        }
        if (std::find(client->Listeners.begin(), client->Listeners.end(), this) ==
            client->Listeners.end())
            client->Listeners.push_back(this);
    }
    // Removes this server from every receiver and frees a receiver nobody listens to.
    void UnregisterPort() {
        // Declared before the lock, so the receivers taken out, with their sockets, are destroyed
        // only after the lock has been released.
        std::vector<std::unique_ptr<TMCastClient>> freed;
        auto& solver = TPortSolverMulticast::Instance();
        std::lock_guard lock(solver.Lock);
        // Every entry is scanned, because the server is removed by pointer and not looked up by
        // its group and port.
        for (auto it = solver.Clients.begin(); it != solver.Clients.end();) {
            auto& l = (*it)->Listeners;
            l.erase(std::remove(l.begin(), l.end(), this), l.end());
            if (l.empty()) {
                freed.push_back(std::move(*it));
                it = solver.Clients.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The off value until Configure is given a valid group.
    QString FMCastGroup = OffGroup();
    std::uint16_t FPort = 0;
    QString FBoundIP;
    QHostAddress FGroup; // the group while on
    // Null while multicast is off, and also when binding or choosing the interface failed.
    std::unique_ptr<IUdpSocket> FSender;
};

} // namespace

// A replaceable factory. The default makes the multicast server defined above.
std::function<IntfPtr<IOSCServer_MCast>()> CreateOSCServer_MCast =
    []() -> IntfPtr<IOSCServer_MCast> { return TIaAObject::Create<TOSCServerMCast>(); };

// Counts receiver entries, one per group and port with at least one listener.
int OSCMCastReceiverCount() {
    auto& solver = TPortSolverMulticast::Instance();
    std::lock_guard lock(solver.Lock);
    return static_cast<int>(solver.Clients.size());
}

} // namespace korvel
