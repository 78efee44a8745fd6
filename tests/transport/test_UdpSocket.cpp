/*
 * Tests the socket made by CreateQtUdpSocket against real sockets on loopback. BoundSocket creates
 * and binds one, and the test fails with the socket's error text if Bind fails. Datagrams reach
 * OnDatagram only while WaitProcessingMessages runs the event loop, so each receive waits with a
 * 2000 ms limit. The tests cover the sender details and interface index of a datagram, reported
 * failures, and multicast to two sockets that share a port.
 */
#include "transport/UdpSocket.h"

#include "foundation/WaitLoop.h"

#include <gtest/gtest.h>

#include <net/if.h>

using namespace korvel;

namespace {

// Port 0 lets the system choose the port, which the tests read back through LocalPort.
std::unique_ptr<IUdpSocket> BoundSocket(const QHostAddress& at, quint16 port = 0,
                                        bool reuse = false) {
    auto s = CreateQtUdpSocket();
    EXPECT_TRUE(s->Bind(at, port, reuse)) << s->ErrorString().toStdString();
    return s;
}

} // namespace

TEST(UdpSocket, DeliversDatagramsWithTheirSender) {
    auto rx = BoundSocket(QHostAddress::LocalHost);
    auto tx = BoundSocket(QHostAddress::LocalHost);
    std::vector<TUdpDatagram> got;
    rx->OnDatagram = [&](const TUdpDatagram& d) { got.push_back(d); };
    // The explicit length of 7 keeps the embedded NUL byte. An empty datagram that follows must
    // also be sent and delivered.
    ASSERT_TRUE(tx->SendTo(QByteArray("abc\0def", 7), QHostAddress::LocalHost, rx->LocalPort()));
    ASSERT_TRUE(tx->SendTo(QByteArray(), QHostAddress::LocalHost, rx->LocalPort()));
    ASSERT_EQ(WaitProcessingMessages([&] { return got.size() == 2; }, 2000), TWaitResult::Done);
    EXPECT_EQ(got[0].Data, QByteArray("abc\0def", 7));
    EXPECT_EQ(got[0].Sender, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(got[0].SenderPort, tx->LocalPort());
    // With the interface it came in on (loopback's index), which multicast DNS keeps with
    // what a datagram said.
    EXPECT_EQ(got[0].Interface, if_nametoindex("lo"));
    EXPECT_NE(got[0].Interface, 0u);
    EXPECT_TRUE(got[1].Data.isEmpty());
}

TEST(UdpSocket, ReportsFailuresInsteadOfSuccess) {
    auto a = BoundSocket(QHostAddress::LocalHost);
    auto b = CreateQtUdpSocket();
    // The same port without sharing cannot be had twice.
    EXPECT_FALSE(b->Bind(QHostAddress::LocalHost, a->LocalPort(), false));
    EXPECT_FALSE(b->ErrorString().isEmpty());
    // No destination is no success.
    EXPECT_FALSE(a->SendTo("x", QHostAddress(), 5000));
    // A null address and port 0 are both reported as failures, not as a send.
    EXPECT_FALSE(a->SendTo("x", QHostAddress::LocalHost, 0));
    // Larger than any UDP datagram.
    EXPECT_FALSE(a->SendTo(QByteArray(70000, 'x'), QHostAddress::LocalHost, a->LocalPort()));
}

TEST(UdpSocket, SharedPortsAndMulticastOnLoopback) {
    // Runs in the test namespace, where 224.0.0.0/4 is routed through loopback.
    const QHostAddress group("224.0.0.251");
    // Both sockets bind with reuse set, which lets the second take the same port as the first.
    auto first = BoundSocket(QHostAddress::AnyIPv4, 0, true);
    const quint16 port = first->LocalPort();
    auto second = BoundSocket(QHostAddress::AnyIPv4, port, true);
    ASSERT_TRUE(first->JoinMulticastGroup(group, QHostAddress::LocalHost))
        << first->ErrorString().toStdString();
    ASSERT_TRUE(second->JoinMulticastGroup(group, QHostAddress::LocalHost));
    int heard = 0;
    first->OnDatagram = [&](const TUdpDatagram&) { ++heard; };
    second->OnDatagram = [&](const TUdpDatagram&) { ++heard; };
    auto tx = BoundSocket(QHostAddress::AnyIPv4);
    ASSERT_TRUE(tx->SetMulticastInterface(QHostAddress::LocalHost));
    tx->SetMulticastLoopback(true);
    tx->SetMulticastTtl(1);
    // A failed send skips the test rather than failing it, because the multicast route depends on
    // the environment.
    if (!tx->SendTo("hello", group, port))
        GTEST_SKIP() << "no multicast route here (" << tx->ErrorString().toStdString()
                     << "); the test command routes 224.0.0.0/4 on loopback";
    // Each member socket on the shared port receives its own copy, so the count reaches 2 from a
    // single send.
    EXPECT_EQ(WaitProcessingMessages([&] { return heard == 2; }, 2000), TWaitResult::Done);
}
