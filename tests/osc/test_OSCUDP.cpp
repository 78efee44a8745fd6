// The UDP servers against simulated devices on loopback (the tests run in a private network
// namespace): shared local ports, peers by address, the "/osc/fport" announcement, a busy
// local port, ports kept for the run, sends that report the truth, and the hand-over to the
// GUI thread in passes of a few ms.
#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"
#include "osc/OSC.UDP.h"
#include "osc/OSC.UDPCustom.h"
#include "osc/OSC.Utils.h"
#include "tests/support/FakeClock.h"
#include "transport/UdpSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace korvel;

namespace {

// Each test runs in a process of its own, beside the others: ports of their own keep them
// from taking each other's (the link binds its local port exclusively); they stay below the
// ephemeral range.
const quint16 LOCAL_PORT = static_cast<quint16>(20000 + (::getpid() % 6000) * 2);
const quint16 DEVICE_PORT = static_cast<quint16>(LOCAL_PORT + 1);
// A port another program holds is replaced for the rest of the run: each test that makes one
// busy asks for one of its own (below 14000, apart from the ports above).
const quint16 BUSY_PORT = static_cast<quint16>(10000 + (::getpid() % 2000) * 2);

// A device that records what reaches it and can answer from any loopback address.
struct TSimDevice {
    explicit TSimDevice(const char* AAddress, quint16 ALinkPort = LOCAL_PORT)
        : LinkPort(ALinkPort) {
        Socket = CreateUdpSocket();
        EXPECT_TRUE(Socket->Bind(QHostAddress(QString::fromLatin1(AAddress)), DEVICE_PORT, true));
        Socket->OnDatagram = [this](const TUdpDatagram& d) { Received.push_back(d); };
    }
    void Send(IOSCMethod* AMethod) {
        Socket->SendTo(AMethod->AsOSCBytes(), QHostAddress::LocalHost, LinkPort);
    }
    std::unique_ptr<IUdpSocket> Socket;
    std::vector<TUdpDatagram> Received;
    quint16 LinkPort;
};

IntfPtr<IOSCMethod> Message(const char* AAddress) {
    auto m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved(QString::fromLatin1(AAddress));
    return m;
}

const TOSCMethodFootprint PONG{QStringLiteral("/pong"), {}, {}, {}, {}, {}, {}, {}, {}};

// Counts "/pong" on one server.
struct TPongCounter {
    explicit TPongCounter(IOSCServer* AServer) : Server(AServer) {
        Receiver = CreateOSCMethodReceiver();
        Receiver->AddOSCMethod(PONG, [this](IOSCServer*, IOSCMethod*) { ++Count; });
        Server->AddReceiver(Receiver.get());
    }
    ~TPongCounter() { Server->RemoveReceiver(Receiver.get()); }
    IOSCServer* Server;
    IntfPtr<IOSCMethodReceiverDefault> Receiver;
    int Count = 0;
};

} // namespace

TEST(OSCLinkUDP, TalksToItsPeerAndSharesTheLocalPort) {
    TSimDevice first("127.0.0.1");
    TSimDevice second("127.0.0.2");
    auto a = CreateOSCServer_UDP();
    auto b = CreateOSCServer_UDP();
    EXPECT_EQ(a->LPort(), 8000);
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

    {
        TPongCounter toA(a.get()), toB(b.get());
        // Each answer reaches the server of its sender's address only.
        second.Send(Message("/pong").get());
        second.Send(Message("/pong").get());
        first.Send(Message("/pong").get());
        WaitProcessingMessages([&] { return toA.Count == 1 && toB.Count == 2; }, 2000);
        EXPECT_EQ(toA.Count, 1);
        EXPECT_EQ(toB.Count, 2);
    }

    first.Received.clear();
    ASSERT_TRUE(a->SendOSCMethod(Message("/ping").get()));
    ASSERT_EQ(WaitProcessingMessages([&] { return !first.Received.empty(); }, 2000),
              TWaitResult::Done);
    EXPECT_EQ(first.Received[0].SenderPort, LOCAL_PORT);
    a.reset();
    EXPECT_EQ(OSCLinkUdpSocketCount(), 1);
    b.reset();
    EXPECT_EQ(OSCLinkUdpSocketCount(), 0);
}

TEST(OSCLinkUDP, DatagramsFromUnknownPeersAreDropped) {
    TSimDevice stranger("127.0.0.3");
    TSimDevice known("127.0.0.1");
    auto a = CreateOSCServer_UDP();
    a->Configure(LOCAL_PORT, DEVICE_PORT, QStringLiteral("127.0.0.1"));
    TPongCounter pongs(a.get());
    stranger.Send(Message("/pong").get());
    known.Send(Message("/pong").get()); // sent after the stranger's
    ASSERT_EQ(WaitProcessingMessages([&] { return pongs.Count > 0; }, 2000), TWaitResult::Done);
    QCoreApplication::processEvents();
    EXPECT_EQ(pongs.Count, 1);
}

TEST(OSCLinkUDP, FreeingAReplacedServerKeepsItsReplacementHearing) {
    TSimDevice device("127.0.0.1");
    auto first = CreateOSCServer_UDP();
    first->Configure(LOCAL_PORT, DEVICE_PORT, QStringLiteral("127.0.0.1"));
    auto second = CreateOSCServer_UDP();
    second->Configure(LOCAL_PORT, DEVICE_PORT, QStringLiteral("127.0.0.1"));
    TPongCounter toSecond(second.get());
    {
        TPongCounter toFirst(first.get());
        device.Send(Message("/pong").get());
        ASSERT_EQ(WaitProcessingMessages([&] { return toSecond.Count == 1; }, 2000),
                  TWaitResult::Done);
        EXPECT_EQ(toFirst.Count, 0); // the later registration took the address over
    }
    first.reset();
    EXPECT_EQ(OSCLinkUdpSocketCount(), 1);
    device.Send(Message("/pong").get());
    EXPECT_EQ(WaitProcessingMessages([&] { return toSecond.Count == 2; }, 2000), TWaitResult::Done);
}

// The operator's messages while it lives.
struct TOperatorMessages {
    TOperatorMessages() {
        Saved = SetWarningReporter(
            [this](const QString&, const QString& AMessage) { Told.push_back(AMessage); });
        SavedErrors = SetExceptionReporter(
            [this](const QString&, const QString& AMessage) { Errors.push_back(AMessage); });
    }
    ~TOperatorMessages() {
        QCoreApplication::processEvents(); // messages still on their way
        SetWarningReporter(Saved);
        SetExceptionReporter(SavedErrors);
    }
    TExceptionReporter Saved, SavedErrors;
    std::vector<QString> Told;   // warnings
    std::vector<QString> Errors; // errors: none, both programs work
};

// A socket of another program on a port, and the operator's messages, for one test.
struct TBusyPort : TOperatorMessages {
    explicit TBusyPort(quint16 APort) {
        Fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(APort);
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        Bound = Fd >= 0 && ::bind(Fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~TBusyPort() {
        if (Fd >= 0) ::close(Fd);
    }
    int Fd = -1;
    bool Bound = false;
};

TEST(OSCLinkUDP, ABusyLocalPortIsReplacedToldAndAnnounced) {
    TBusyPort other(BUSY_PORT);
    ASSERT_TRUE(other.Bound);
    TSimDevice device("127.0.0.1");
    auto link = CreateOSCServer_UDP();
    link->SetLPort(BUSY_PORT);
    link->SetFPort(DEVICE_PORT);
    link->SetIPAddr(QStringLiteral("127.0.0.1"));
    const quint16 real = link->LPort();
    EXPECT_NE(real, BUSY_PORT);
    EXPECT_NE(real, 0);
    ASSERT_EQ(WaitProcessingMessages(
                  [&] { return !other.Told.empty() && !device.Received.empty(); }, 2000),
              TWaitResult::Done);
    ASSERT_EQ(other.Told.size(), 1u);
    EXPECT_TRUE(other.Errors.empty()) << "a warning, not an error";
    EXPECT_TRUE(other.Told[0].contains(QString::number(BUSY_PORT)));
    EXPECT_TRUE(other.Told[0].contains(QString::number(real)));
    EXPECT_TRUE(other.Told[0].contains(QStringLiteral("cannot be controlled from this console")))
        << "it says what does not work";

    // The device is told the real port, answers there, and the link hears it.
    auto fport = CreateOSCMethod();
    ASSERT_TRUE(fport->FromOSCBytes(device.Received[0].Data, OSCFootprint_FPort));
    EXPECT_EQ(fport->getParameters(0)->AsInt(), real);
    EXPECT_EQ(device.Received[0].SenderPort, real);
    TPongCounter pongs(link.get());
    device.LinkPort = real;
    device.Send(Message("/pong").get());
    EXPECT_EQ(WaitProcessingMessages([&] { return pongs.Count == 1; }, 2000), TWaitResult::Done);

    // A second server asking for the same port shares the replacement, told nothing more.
    auto second = CreateOSCServer_UDP();
    second->Configure(BUSY_PORT, DEVICE_PORT, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(second->LPort(), real);
    EXPECT_EQ(OSCLinkUdpSocketCount(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(other.Told.size(), 1u);
}

// Every device of the console goes and one comes back, again and again: the replacement port
// stays the console's, each device is told that same port, and the operator is told once.
TEST(OSCLinkUDP, AReplacementPortIsKeptForTheRunAndToldOnce) {
    const quint16 asked = BUSY_PORT + 1;
    TBusyPort other(asked);
    ASSERT_TRUE(other.Bound);
    TSimDevice device("127.0.0.1");
    quint16 taken = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        device.Received.clear();
        auto link = CreateOSCServer_UDP();
        link->SetLPort(asked);
        link->SetFPort(DEVICE_PORT);
        link->SetIPAddr(QStringLiteral("127.0.0.1")); // attaches and announces the port
        if (round == 0) taken = link->LPort();
        EXPECT_NE(taken, asked);
        EXPECT_EQ(link->LPort(), taken);
        ASSERT_EQ(WaitProcessingMessages([&] { return !device.Received.empty(); }, 2000),
                  TWaitResult::Done);
        auto fport = CreateOSCMethod();
        ASSERT_TRUE(fport->FromOSCBytes(device.Received[0].Data, OSCFootprint_FPort));
        EXPECT_EQ(fport->getParameters(0)->AsInt(), taken);
        EXPECT_EQ(device.Received[0].SenderPort, taken);
        if (round == 1) {
            link->SetIPAddr(QStringLiteral("0.0.0.0")); // the device went: detached
        } else {
            link.reset(); // the device's link went with it
        }
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(other.Told.size(), 1u);
    EXPECT_TRUE(other.Errors.empty());
}

// The port the console took stays its own while no device listens on it, whichever way its
// last link let go (freed, detached, moved to another port): another program started
// meanwhile (a second console) cannot take it, and the next device gets that same port
// without a warning.
TEST(OSCLinkUDP, APortOnceTakenIsKeptWhileNoDeviceListens) {
    TSimDevice device("127.0.0.1");
    const char* const ways[] = {"freed", "detached", "moved"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        auto link = CreateOSCServer_UDP();
        link->Configure(LOCAL_PORT, DEVICE_PORT, QStringLiteral("127.0.0.1"));
        ASSERT_EQ(link->LPort(), LOCAL_PORT);
        if (way == ways[0])
            link.reset();
        else if (way == ways[1])
            link->SetIPAddr(QStringLiteral("0.0.0.0"));
        else
            link->SetLPort(BUSY_PORT);
        QCoreApplication::processEvents();
        {
            TBusyPort other(LOCAL_PORT);
            EXPECT_FALSE(other.Bound) << "another program took the console's port";
        }
        TOperatorMessages told;
        device.Received.clear();
        auto next = CreateOSCServer_UDP();
        next->SetLPort(LOCAL_PORT);
        next->SetFPort(DEVICE_PORT);
        next->SetIPAddr(QStringLiteral("127.0.0.1")); // attaches and announces the port
        EXPECT_EQ(next->LPort(), LOCAL_PORT);
        ASSERT_EQ(WaitProcessingMessages([&] { return !device.Received.empty(); }, 2000),
                  TWaitResult::Done);
        auto fport = CreateOSCMethod();
        ASSERT_TRUE(fport->FromOSCBytes(device.Received[0].Data, OSCFootprint_FPort));
        EXPECT_EQ(fport->getParameters(0)->AsInt(), LOCAL_PORT);
        TPongCounter pongs(next.get());
        device.Send(Message("/pong").get());
        EXPECT_EQ(WaitProcessingMessages([&] { return pongs.Count == 1; }, 2000),
                  TWaitResult::Done);
        QCoreApplication::processEvents();
        EXPECT_TRUE(told.Told.empty());
        EXPECT_TRUE(told.Errors.empty());
    }
    // Only links that listen are counted; the ports kept meanwhile are not.
    EXPECT_EQ(OSCLinkUdpSocketCount(), 0);
    // A test that changes network namespace lets go of the kept ports: they are free again.
    ReleaseIdleOSCLinkPorts();
    for (const quint16 port : {LOCAL_PORT, BUSY_PORT}) {
        TBusyPort other(port);
        EXPECT_TRUE(other.Bound) << port;
    }
}

TEST(OSCLinkUDP, SendsReportWhetherTheDatagramWentOut) {
    TSimDevice device("127.0.0.1");
    struct TCase {
        const char* Name;
        quint16 PeerPort;
        const char* Peer;
        bool Sent;
    };
    const TCase cases[] = {
        {"no peer", DEVICE_PORT, "0.0.0.0", false},
        {"no peer port", 0, "127.0.0.1", false},
        {"peer that cannot be reached", DEVICE_PORT, "10.99.0.1", false},
        {"not an address", DEVICE_PORT, "device.local", false},
        {"octet out of range", DEVICE_PORT, "127.0.0.256", false},
        {"leading zeros", DEVICE_PORT, "127.0.0.01", false},
        {"reachable peer", DEVICE_PORT, "127.0.0.1", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto link = CreateOSCServer_UDP();
        link->Configure(LOCAL_PORT, c.PeerPort, QString::fromLatin1(c.Peer));
        EXPECT_EQ(link->SendOSCMethod(Message("/ping").get()), c.Sent);
    }
    EXPECT_EQ(OSCLinkUdpSocketCount(), 0);
}

TEST(OSCLinkUDP, AHandlerThatWaitsIsNotEnteredAgainByLaterDatagrams) {
    TSimDevice device("127.0.0.1");
    auto link = CreateOSCServer_UDP();
    link->Configure(LOCAL_PORT, DEVICE_PORT, QStringLiteral("127.0.0.1"));
    int depth = 0, deepest = 0;
    std::vector<QString> order;
    auto r = CreateOSCMethodReceiver();
    const TOSCMethodFootprint any{QStringLiteral("/step/*"), {}, {}, {}, {}, {}, {}, {}, {}};
    r->AddOSCMethod(any, [&](IOSCServer*, IOSCMethod* m) {
        ++depth;
        deepest = std::max(deepest, depth);
        order.push_back(m->OSCMethodAddress());
        if (order.size() == 1) {
            // The device answers again while this handler still runs its own event loop.
            device.Send(Message("/step/2").get());
            device.Send(Message("/step/3").get());
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 200)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        --depth;
    });
    link->AddReceiver(r.get());
    device.Send(Message("/step/1").get());
    EXPECT_EQ(WaitProcessingMessages([&] { return order.size() == 3; }, 3000), TWaitResult::Done);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(order, (std::vector<QString>{"/step/1", "/step/2", "/step/3"}));
    link->RemoveReceiver(r.get());
}

// A flood from a device's address, as much as the queue holds (256 datagrams of 64 KB), is
// handed over in passes of a few ms: datagrams whose work is quick go together in one pass,
// the pass ends once their work has taken its time (on the one clock, moved on here by the
// 100th datagram's handler), the event loop runs (a timer the first handler started fires),
// and the rest follows, none dropped.
TEST(OSCLinkUDP, AFloodIsHandedOverInPassesOfAFewMsWithTheEventLoopBetweenAndNoneDropped) {
    korvel::test::TFakeClock clock;
    auto link = CreateOSCServer_UDP();
    auto* queue = dynamic_cast<TOSCServerUDPCustom*>(link.get());
    ASSERT_NE(queue, nullptr);
    std::vector<QString> order;
    QObject context; // takes the timer's call along should the test end early
    constexpr int Costly = 99;
    auto r = CreateOSCMethodReceiver();
    const TOSCMethodFootprint step{QStringLiteral("/step/*"), {}, {}, {}, {}, {}, {}, {}, {}};
    r->AddOSCMethod(step, [&](IOSCServer*, IOSCMethod* m) {
        order.push_back(m->OSCMethodAddress());
        if (order.size() == 1)
            QTimer::singleShot(0, &context, [&] { order.push_back(QStringLiteral("timer")); });
        if (m->OSCMethodAddress() == QStringLiteral("/step/%1").arg(Costly))
            clock.Advance(TOSCServerUDPCustom::PassBudgetMs);
    });
    link->AddReceiver(r.get());

    // Each datagram: "/step/i" and a message nobody handles that fills it to 65,496 bytes.
    constexpr int Count = 256;
    std::vector<QByteArray> datagrams;
    for (int i = 0; i < Count; ++i) {
        auto m = Message(qPrintable(QStringLiteral("/step/%1").arg(i)));
        auto pad = Message("/pad");
        const QByteArray head = m->AsOSCBytes();
        const QByteArray padHead = pad->AsOSCBytes().left(8) + QByteArray(",b\0\0", 4);
        const int blob = 65496 - 16 - 4 - static_cast<int>(head.size()) - 4 -
                         static_cast<int>(padHead.size()) - 4;
        QByteArray b("#bundle\0", 8);
        b += OSCInt64Bytes(std::uint64_t(1));
        b += OSCInt32Bytes(static_cast<std::int32_t>(head.size())) + head;
        const QByteArray padMsg = padHead + OSCBlobBytes(QByteArray(blob, 'x'), false);
        b += OSCInt32Bytes(static_cast<std::int32_t>(padMsg.size())) + padMsg;
        ASSERT_EQ(b.size(), 65496);
        datagrams.push_back(b);
    }
    std::thread([&] {
        for (const QByteArray& d : datagrams)
            queue->QueueDatagram(d);
    }).join();
    EXPECT_EQ(queue->QueuedCount(), Count);
    EXPECT_EQ(queue->DroppedCount(), 0u);

    ASSERT_EQ(WaitProcessingMessages([&] { return order.size() == Count + 1; }, 20000),
              TWaitResult::Done);
    std::vector<QString> expected;
    for (int i = 0; i < Count; ++i) {
        expected.push_back(QStringLiteral("/step/%1").arg(i));
        if (i == Costly) expected.push_back(QStringLiteral("timer"));
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(queue->QueuedCount(), 0);
    EXPECT_EQ(queue->DroppedCount(), 0u);
    link->RemoveReceiver(r.get());
}
