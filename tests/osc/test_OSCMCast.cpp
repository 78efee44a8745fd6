// The multicast server between two network namespaces joined by a veth pair: what it sends
// leaves on the chosen interface with time-to-live 1 and is not heard by itself (loopback
// off); what the far side sends to the group reaches it, also when the local address is left
// to the first one of the computer. Off states, moves and sharing of the receiving socket.
#include "DNSTestNet.h"

#include "foundation/WaitLoop.h"
#include "osc/OSC.MCast.h"
#include "osc/OSC.UDP.h"
#include "transport/IPInfo.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

using namespace korvel;
using namespace korvel::dnstest;

namespace {

constexpr quint16 PORT = 17300;
const char* const GROUP = "239.77.1.9";

IntfPtr<IOSCMethod> Message(const char* AAddress) {
    auto m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved(QString::fromLatin1(AAddress));
    return m;
}

// A multicast socket of the far namespace, made there and used from here.
class TFarSocket {
public:
    bool Open(const TFarNamespace& ANs, const char* AGroup, quint16 APort, QString& AWhy) {
        const int own = ::open("/proc/thread-self/ns/net", O_RDONLY);
        const int far = ::open(("/var/run/netns/" + ANs.Name).toLatin1().constData(), O_RDONLY);
        if (own < 0 || far < 0 || setns(far, CLONE_NEWNET) != 0) {
            AWhy = "cannot enter the far namespace";
            return false;
        }
        Fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const bool back = setns(own, CLONE_NEWNET) == 0;
        ::close(own);
        ::close(far);
        if (!back || Fd < 0) {
            AWhy = "cannot make the far socket";
            return false;
        }
        const int on = 1, ttl = 1;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(APort);
        sa.sin_addr.s_addr = inet_addr(AGroup);
        ip_mreq mreq{};
        mreq.imr_multiaddr.s_addr = inet_addr(AGroup);
        mreq.imr_interface.s_addr = inet_addr(ANs.FarIP.toLatin1().constData());
        Group = sa;
        if (setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(Fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            setsockopt(Fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0 ||
            setsockopt(Fd, IPPROTO_IP, IP_MULTICAST_IF, &mreq.imr_interface,
                       sizeof mreq.imr_interface) != 0 ||
            setsockopt(Fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
            setsockopt(Fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0) {
            AWhy = "cannot set the far socket up: " + QString(strerror(errno));
            return false;
        }
        return true;
    }
    ~TFarSocket() {
        if (Fd >= 0) ::close(Fd);
    }
    // One datagram and the time-to-live it arrived with; empty when none came in time.
    QByteArray Receive(int* ATtl, int ATimeoutMs = 3000) {
        pollfd p{Fd, POLLIN, 0};
        if (::poll(&p, 1, ATimeoutMs) != 1) return {};
        char buf[2048];
        char control[128];
        iovec iov{buf, sizeof buf};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(Fd, &msg, 0);
        if (n < 0) return {};
        *ATtl = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                std::memcpy(ATtl, CMSG_DATA(c), sizeof(int));
        return QByteArray(buf, int(n));
    }
    bool Send(const QByteArray& ABytes) {
        return ::sendto(Fd, ABytes.constData(), ABytes.size(), 0,
                        reinterpret_cast<const sockaddr*>(&Group), sizeof Group) == ABytes.size();
    }

    int Fd = -1;
    sockaddr_in Group{};
};

// Records the "/mc/..." messages a server hears.
struct THeard {
    explicit THeard(IOSCServer* AServer) : Server(AServer) {
        Receiver = CreateOSCMethodReceiver();
        const TOSCMethodFootprint any{"/mc/*", {}, {}, {}, {}, {}, {}, {}, {}};
        Receiver->AddOSCMethod(any, [this](IOSCServer*, IOSCMethod* m) {
            Addresses.push_back(m->OSCMethodAddress());
        });
        Server->AddReceiver(Receiver.get());
    }
    ~THeard() { Server->RemoveReceiver(Receiver.get()); }
    IntfPtr<IOSCServer> Server;
    IntfPtr<IOSCMethodReceiverDefault> Receiver;
    std::vector<QString> Addresses;
};

class OSCMCast : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        // A socket stays in the network namespace it was opened in: the links' idle ports
        // kept from an earlier test are let go before this test moves to a namespace of its own.
        ReleaseIdleOSCLinkPorts();
        ASSERT_TRUE(FNs.Create(why)) << why.toStdString();
        // Multicast without a chosen interface would go to loopback here: a server that
        // neither sends nor joins on the veth end hears and reaches nothing.
        ASSERT_TRUE(dnstest::Run("ip route add 224.0.0.0/4 dev lo", &why)) << why.toStdString();
        ASSERT_TRUE(FFar.Open(FNs, GROUP, PORT, why)) << why.toStdString();
        FinalizeIPInfo(); // the adapters of this namespace
    }
    void TearDown() override { FinalizeIPInfo(); }

    TFarNamespace FNs;
    TFarSocket FFar;
};

} // namespace

TEST_F(OSCMCast, SendsOnTheChosenInterfaceWithTTL1AndHearsTheFarSideOnly) {
    auto server = CreateOSCServer_MCast();
    server->SetPort(PORT);
    server->SetBoundIP(FNs.NearIP);
    server->SetMCastGroup(QString::fromLatin1(GROUP));
    THeard heard(server.get());

    const auto ping = Message("/mc/ping");
    ASSERT_TRUE(server->SendOSCMethod(ping.get()));
    int ttl = 0;
    EXPECT_EQ(FFar.Receive(&ttl), ping->AsOSCBytes());
    EXPECT_EQ(ttl, 1);

    // The far side answers after the ping: with loopback on, the ping would come first.
    ASSERT_TRUE(FFar.Send(Message("/mc/pong")->AsOSCBytes()));
    ASSERT_EQ(WaitProcessingMessages([&] { return !heard.Addresses.empty(); }, 3000),
              TWaitResult::Done);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.Addresses, (std::vector<QString>{"/mc/pong"}));
}

TEST_F(OSCMCast, WithoutABoundAddressTheFirstLocalAddressIsUsed) {
    auto server = CreateOSCServer_MCast();
    server->SetPort(PORT);
    server->SetMCastGroup(QString::fromLatin1(GROUP));
    EXPECT_EQ(server->BoundIP(), "");
    THeard heard(server.get());
    ASSERT_TRUE(server->SendOSCMethod(Message("/mc/ping").get()));
    int ttl = 0;
    EXPECT_FALSE(FFar.Receive(&ttl).isEmpty());
    ASSERT_TRUE(FFar.Send(Message("/mc/pong")->AsOSCBytes()));
    EXPECT_EQ(WaitProcessingMessages([&] { return heard.Addresses.size() == 1; }, 3000),
              TWaitResult::Done);
}

TEST_F(OSCMCast, ServersOfOneGroupShareTheReceiverAndEachHearsEveryDatagram) {
    auto a = CreateOSCServer_MCast();
    auto b = CreateOSCServer_MCast();
    for (auto* s : {a.get(), b.get()}) {
        s->SetBoundIP(FNs.NearIP);
        s->SetPort(PORT);
        s->SetMCastGroup(QString::fromLatin1(GROUP));
    }
    EXPECT_EQ(OSCMCastReceiverCount(), 1);
    THeard heardA(a.get());
    auto heardB = std::make_unique<THeard>(b.get());
    ASSERT_TRUE(FFar.Send(Message("/mc/all")->AsOSCBytes()));
    EXPECT_EQ(
        WaitProcessingMessages(
            [&] { return heardA.Addresses.size() == 1 && heardB->Addresses.size() == 1; }, 3000),
        TWaitResult::Done);

    // Moving one server to another group leaves the other hearing the first.
    b->SetMCastGroup(QStringLiteral("239.77.1.10"));
    EXPECT_EQ(OSCMCastReceiverCount(), 2);
    ASSERT_TRUE(FFar.Send(Message("/mc/again")->AsOSCBytes()));
    EXPECT_EQ(WaitProcessingMessages([&] { return heardA.Addresses.size() == 2; }, 3000),
              TWaitResult::Done);
    QCoreApplication::processEvents();
    EXPECT_EQ(heardB->Addresses.size(), 1u);
    heardB.reset();
    b.reset();
    EXPECT_EQ(OSCMCastReceiverCount(), 1);
}

TEST_F(OSCMCast, AServerThatIsOffSendsNothingAndSaysSo) {
    struct TCase {
        const char* Name;
        quint16 Port;
        const char* Group;
        const char* Bound;
    };
    const TCase cases[] = {
        {"no group", PORT, "0.0.0.0", ""},
        {"no port", 0, GROUP, ""},
        {"not a multicast group", PORT, "10.77.1.1", ""},
        {"not an address", PORT, "osc.local", ""},
        {"bound address that is not an address", PORT, GROUP, "near"},
        {"bound address of no interface here", PORT, GROUP, "192.0.2.1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto server = CreateOSCServer_MCast();
        server->SetBoundIP(QString::fromLatin1(c.Bound));
        server->SetPort(c.Port);
        server->SetMCastGroup(QString::fromLatin1(c.Group));
        EXPECT_FALSE(server->SendOSCMethod(Message("/mc/ping").get()));
        server.reset();
        EXPECT_EQ(OSCMCastReceiverCount(), 0);
    }
    int ttl = 0;
    EXPECT_TRUE(FFar.Receive(&ttl, 100).isEmpty());
}
