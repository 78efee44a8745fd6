// The UDP link of the Ethernet interfaces against a simulated device on loopback (the tests
// run in a private network namespace).
#include "osc/OSC.UDP.h"
#include "foundation/WaitLoop.h"
#include "transport/UdpSocket.h"

#include <QHostAddress>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

constexpr quint16 LOCAL_PORT = 18100;
constexpr quint16 DEVICE_PORT = 18200;

// A device that records what reaches it and can answer from any loopback address.
struct TSimDevice {
    explicit TSimDevice(const char* AAddress) {
        Socket = CreateUdpSocket();
        EXPECT_TRUE(Socket->Bind(QHostAddress(QString::fromLatin1(AAddress)), DEVICE_PORT, true));
        Socket->OnDatagram = [this](const TUdpDatagram& d) { Received.push_back(d); };
    }
    void Send(IOSCMethod* AMethod) {
        Socket->SendTo(AMethod->AsOSCBytes(), QHostAddress::LocalHost, LOCAL_PORT);
    }
    std::unique_ptr<IUdpSocket> Socket;
    std::vector<TUdpDatagram> Received;
};

IntfPtr<IOSCMethod> Message(const char* AAddress) {
    auto m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved(QString::fromLatin1(AAddress));
    return m;
}

} // namespace

TEST(OSCLinkUDP, TalksToItsPeerAndSharesTheLocalPort) {
    TSimDevice first("127.0.0.1");
    TSimDevice second("127.0.0.2");
    auto a = CreateOSCServer_UDP();
    auto b = CreateOSCServer_UDP();
    a->SetLPort(LOCAL_PORT);
    b->SetLPort(LOCAL_PORT);
    EXPECT_EQ(OSCLinkUdpSocketCount(), 0); // silent without a peer
    a->SetFPort(DEVICE_PORT);
    a->SetIPAddr(QStringLiteral("127.0.0.1"));
    b->SetFPort(DEVICE_PORT);
    b->SetIPAddr(QStringLiteral("127.0.0.2"));
    EXPECT_EQ(OSCLinkUdpSocketCount(), 1);

    // Setting the peer announced the local port to it.
    ASSERT_EQ(WaitProcessingMessages([&] { return !first.Received.empty(); }, 2000),
              TWaitResult::Done);
    auto fport = CreateOSCMethod();
    ASSERT_TRUE(fport->FromOSCBytes(first.Received[0].Data, OSCFootprint_FPort));
    EXPECT_EQ(fport->getParameters(0)->AsInt(), LOCAL_PORT);

    int toA = 0, toB = 0;
    TOSCMethodFootprint pong{QStringLiteral("/pong"), {}, {}, {}, {}, {}, {}, {}, {}};
    auto ra = CreateOSCMethodReceiver();
    ra->AddOSCMethod(pong, [&](IOSCServer*, IOSCMethod*) { ++toA; });
    auto rb = CreateOSCMethodReceiver();
    rb->AddOSCMethod(pong, [&](IOSCServer*, IOSCMethod*) { ++toB; });
    a->AddReceiver(ra.get());
    b->AddReceiver(rb.get());
    // Each answer reaches the server of its sender's address only.
    second.Send(Message("/pong").get());
    second.Send(Message("/pong").get());
    first.Send(Message("/pong").get());
    WaitProcessingMessages([&] { return toA == 1 && toB == 2; }, 2000);
    EXPECT_EQ(toA, 1);
    EXPECT_EQ(toB, 2);

    first.Received.clear();
    ASSERT_TRUE(a->SendOSCMethod(Message("/ping").get()));
    ASSERT_EQ(WaitProcessingMessages([&] { return !first.Received.empty(); }, 2000),
              TWaitResult::Done);
    EXPECT_EQ(first.Received[0].SenderPort, LOCAL_PORT);
    a->RemoveReceiver(ra.get());
    b->RemoveReceiver(rb.get());
    a.reset();
    EXPECT_EQ(OSCLinkUdpSocketCount(), 1);
    b.reset();
    EXPECT_EQ(OSCLinkUdpSocketCount(), 0);
}

TEST(OSCLinkUDP, DatagramsFromUnknownPeersAreDropped) {
    TSimDevice stranger("127.0.0.3");
    auto a = CreateOSCServer_UDP();
    a->Configure(LOCAL_PORT, DEVICE_PORT, QStringLiteral("127.0.0.1"));
    int received = 0;
    auto r = CreateOSCMethodReceiver();
    TOSCMethodFootprint pong{QStringLiteral("/pong"), {}, {}, {}, {}, {}, {}, {}, {}};
    r->AddOSCMethod(pong, [&](IOSCServer*, IOSCMethod*) { ++received; });
    a->AddReceiver(r.get());
    stranger.Send(Message("/pong").get());
    WaitProcessingMessages([&] { return received > 0; }, 200);
    EXPECT_EQ(received, 0);
    a->RemoveReceiver(r.get());
}
