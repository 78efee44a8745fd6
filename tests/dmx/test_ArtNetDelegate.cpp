// The Art-Net delegate and its server, through the DMX interface as a console drives it, with
// a recording UDP socket and a resend timer fired by hand.
#include "dmx/DMX.Delegate.ArtNet.h"
#include "dmx/DMXOutput.h"
#include "foundation/Clock.h"
#include "foundation/SafeCall.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace korvel;

namespace {

// One datagram as the fake socket recorded it: its bytes and where it was addressed.
struct TSent {
    QByteArray Data;
    QHostAddress Host;
    quint16 Port;
};

// State shared by the fixture and every fake socket it creates, so it must outlive them. Open
// counts the sockets still alive, so TearDown can check that destroying the server closed its
// socket.
struct TNet {
    std::vector<TSent> Sent;
    std::vector<quint16> Binds; // ports asked for, in order
    bool Broadcast = false;
    bool FailSends = false;
    bool FailBind = false;
    int Open = 0; // sockets alive
};

// Records traffic into TNet instead of the network. Its failures are switched on by the FailBind
// and FailSends flags, and ErrorString then returns the matching message.
class TFakeUdpSocket final : public IUdpSocket {
public:
    explicit TFakeUdpSocket(TNet& ANet) : FNet(ANet) { ++FNet.Open; }
    ~TFakeUdpSocket() override { --FNet.Open; }
    bool Bind(const QHostAddress&, quint16 port, bool) override {
        FNet.Binds.push_back(port);
        if (FNet.FailBind) {
            FError = QStringLiteral("Too many open files");
            return false;
        }
        // Port 0 asks for any free port. The fake answers with 40000 so that IsBound reports true,
        // and keeps any nonzero port as asked.
        FPort = port ? port : 40000;
        return true;
    }
    // Clearing the port makes IsBound false and LocalPort 0 again.
    void Close() override { FPort = 0; }
    bool IsBound() const override { return FPort != 0; }
    quint16 LocalPort() const override { return FPort; }
    QHostAddress LocalAddress() const override { return QHostAddress::AnyIPv4; }
    bool SetBroadcast(bool enabled) override {
        FNet.Broadcast = enabled;
        return true;
    }
    bool JoinMulticastGroup(const QHostAddress&, const QHostAddress&) override { return false; }
    bool LeaveMulticastGroup(const QHostAddress&, const QHostAddress&) override { return false; }
    bool SetMulticastTtl(int) override { return true; }
    bool SetMulticastLoopback(bool) override { return true; }
    bool SetMulticastInterface(const QHostAddress&) override { return false; }
    bool SendTo(const QByteArray& data, const QHostAddress& host, quint16 port) override {
        if (FNet.FailSends) {
            FError = QStringLiteral("Network is unreachable");
            return false;
        }
        // A deep copy: the server hands out its own buffer without copying.
        FNet.Sent.push_back({QByteArray(data.constData(), data.size()), host, port});
        return true;
    }
    QString ErrorString() const override { return FError; }

private:
    TNet& FNet;
    quint16 FPort = 0;
    QString FError;
};

// A device object that owns its delegate and interface as parts, as the node models do.
class TFakeNode : public TIaAObject, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXNamedInterfaceDelegate)
public:
    TFakeNode() {
        Delegate = CreateDMXArtNetDelegate(Identity()).get();
        Interface = CreateDMXInterface(Delegate).get();
    }
    QString GetName() override { return QStringLiteral("Node"); }
    void SetName(const QString&) override {}
    QString GetHardwareID() override { return QStringLiteral("N1"); }
    IDMXArtNetInterfaceDelegate* Delegate = nullptr; // parts: freed with the node
    IDMXInterface* Interface = nullptr;
};

// SetUp replaces two globals, the socket factory and the exception reporter. TearDown destroys the
// interface and then the delegate before it checks that no socket or timer is left, and only then
// restores both globals.
struct ArtNetDelegateTest : ::testing::Test {
    TNet net;
    korvel::test::TFakeClock clock;
    // Kept so that TearDown can put the real factory back. Otherwise later tests would create fake
    // sockets tied to this fixture's destroyed TNet.
    decltype(CreateUdpSocket) savedSocket = CreateUdpSocket;
    std::vector<QString> reported;
    TExceptionReporter savedReporter;

    IntfPtr<IDMXArtNetInterfaceDelegate> delegate;
    IntfPtr<IDMXInterface> intf;
    std::vector<std::pair<int, int>> console; // what OnDMXChanged told the console

    void SetUp() override {
        // Every socket the server creates records into this fixture's net.
        CreateUdpSocket = [this] { return std::unique_ptr<IUdpSocket>(new TFakeUdpSocket(net)); };
        // Reports are collected for assertions, and the previous reporter is kept so it can be
        // restored.
        savedReporter = SetExceptionReporter(
            [this](const QString&, const QString& message) { reported.push_back(message); });
        delegate = CreateDMXArtNetDelegate(nullptr);
        intf = CreateDMXInterface(delegate.get());
        // Records every notification. A master change arrives as channel -1, as the master test
        // expects.
        intf->SetOnDMXChanged([this](int ch, int v) { console.emplace_back(ch, v); });
    }
    void TearDown() override {
        // The interface goes first, since it was created over the delegate.
        intf.reset();
        delegate.reset();
        EXPECT_EQ(net.Open, 0) << "the socket outlived its server";
        EXPECT_EQ(clock.TimerCount(), 0) << "the timer outlived its server";
        SetExceptionReporter(savedReporter);
        CreateUdpSocket = savedSocket;
    }

    // One resend period passes.
    void ResendPeriod() { clock.Advance(ARTNET_RESEND_MS); }
    // Reaches the server behind the delegate, to look at its stored bytes, its timer, its failure
    // tracking and its mode.
    TArtnetServer& Server() { return dynamic_cast<TDMXArtNetDelegate*>(delegate.get())->Server(); }
    // Active, sending to 10.0.0.5, with nothing recorded yet.
    void Ready() {
        delegate->setDestIP(QStringLiteral("10.0.0.5"));
        intf->SetActive(true);
        // Clearing here lets each test count only the packets its own calls produced.
        net.Sent.clear();
        console.clear();
    }
    // Decodes the most recent datagram. 530 bytes is the 18-byte header plus 512 channels. When
    // nothing was sent it records a failure and returns a default packet, so callers never read an
    // empty vector.
    TArtDmx LastPacket() {
        EXPECT_FALSE(net.Sent.empty());
        TArtDmx d;
        if (net.Sent.empty()) return d;
        const QByteArray& b = net.Sent.back().Data;
        EXPECT_EQ(b.size(), 530);
        EXPECT_EQ(DecodeArtDmx(reinterpret_cast<const std::uint8_t*>(b.constData()),
                               static_cast<std::size_t>(b.size()), d),
                  TArtDmxError::None);
        return d;
    }
};

} // namespace

// A channel change sends the whole universe at once, to port 6454. The console is told before the
// call returns, and the updating flag is down again afterwards.
TEST_F(ArtNetDelegateTest, ChannelChangeSendsTheUniverseAndIsAcknowledgedAtOnce) {
    Ready();
    intf->setDMXCh(5, 99);
    ASSERT_EQ(net.Sent.size(), 1u);
    EXPECT_EQ(net.Sent[0].Host, QHostAddress(QStringLiteral("10.0.0.5")));
    EXPECT_EQ(net.Sent[0].Port, 6454);
    const TArtDmx d = LastPacket();
    EXPECT_EQ(d.Length, 512);
    EXPECT_EQ(d.Data[5], 99);
    EXPECT_EQ(d.Data[4], 0);
    EXPECT_EQ(console, (std::vector<std::pair<int, int>>{{5, 99}}));
    EXPECT_FALSE(intf->DelegateUpdating());

    intf->setDMXCh(5, 99); // the server has it already
    EXPECT_EQ(net.Sent.size(), 1u);
    // Channel 511 is the last of the 512 channels.
    intf->setDMXCh(511, 1);
    EXPECT_EQ(net.Sent.size(), 2u);
    EXPECT_EQ(LastPacket().Data[511], 1);
    // Each packet carries the whole universe, so channel 5 keeps 99 alongside the new value.
    EXPECT_EQ(LastPacket().Data[5], 99);
}

// SetAllFull and SetAllZero change all 512 channels but send a single packet. A repeat that
// changes nothing sends nothing.
TEST_F(ArtNetDelegateTest, AllFullAndAllZeroSendOnePacket) {
    Ready();
    intf->setDMXCh(3, 10);
    net.Sent.clear();
    console.clear();

    intf->SetAllFull();
    ASSERT_EQ(net.Sent.size(), 1u);
    TArtDmx d = LastPacket();
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(d.Data[i], 255) << i;
    // Every channel is reported back to the console.
    ASSERT_EQ(console.size(), 512u);
    EXPECT_EQ(console.front(), std::make_pair(0, 255));
    EXPECT_EQ(console.back(), std::make_pair(511, 255));

    // All channels are already 255, so no packet follows.
    intf->SetAllFull(); // nothing changes: nothing to send
    EXPECT_EQ(net.Sent.size(), 1u);

    intf->SetAllZero();
    ASSERT_EQ(net.Sent.size(), 2u);
    d = LastPacket();
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(d.Data[i], 0) << i;

    intf->setDMXCh(-3, 7); // any value but 0 means full
    ASSERT_EQ(net.Sent.size(), 3u);
    EXPECT_EQ(LastPacket().Data[100], 255);
    EXPECT_EQ(intf->getDMXCh(100), 255);
}

// The packet carries each value scaled by master/255, while the server keeps the raw values.
// Blackout zeroes the packet only.
TEST_F(ArtNetDelegateTest, MasterAndBlackOutScaleThePacketAndKeepTheValues) {
    Ready();
    intf->setDMXCh(0, 255);
    intf->setDMXCh(1, 200);
    intf->SetDMXMaster(128);
    // 255 at master 128 gives 255*128/255 = 128.
    EXPECT_EQ(LastPacket().Data[0], 128);
    // 200 at master 128 gives 200*128/255 ≈ 100.4, which is sent as 100.
    EXPECT_EQ(LastPacket().Data[1], 100);
    EXPECT_EQ(console.back(), std::make_pair(-1, 128));

    const auto before = net.Sent.size();
    intf->SetBlackOut(true);
    ASSERT_EQ(net.Sent.size(), before + 1);
    TArtDmx d = LastPacket();
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(d.Data[i], 0) << i;
    // Blackout leaves the stored value raw; only the packet is dark.
    EXPECT_EQ(Server().getArnetDataByte(1), 200);
    EXPECT_TRUE(intf->BlackOut());

    intf->setDMXCh(2, 50); // stored and sent, still dark
    EXPECT_EQ(LastPacket().Data[2], 0);

    intf->SetBlackOut(false);
    d = LastPacket();
    EXPECT_EQ(d.Data[1], 100);
    // The 50 stored during blackout is scaled now: 50*128/255 ≈ 25.1 gives 25.
    EXPECT_EQ(d.Data[2], 25);

    intf->SetDMXMaster(255);
    // At master 255 the scaling leaves every value as stored.
    EXPECT_EQ(LastPacket().Data[1], 200);
}

// Activation starts the single resend timer even without a destination, but no packet goes out
// until one is set.
TEST_F(ArtNetDelegateTest, NothingGoesToNoDestinationNotEvenOnTheTimer) {
    intf->SetActive(true);
    ASSERT_EQ(clock.TimerCount(), 1);
    EXPECT_EQ(Server().SendTimer()->Interval(), 1500);
    intf->setDMXCh(7, 70);
    ResendPeriod();
    EXPECT_TRUE(net.Sent.empty());
    EXPECT_EQ(console.back(), std::make_pair(7, 70)); // still acknowledged

    // A destination set later gets the stored state with the next tick.
    delegate->setDestIP(QStringLiteral("2.0.0.9"));
    ResendPeriod();
    ASSERT_EQ(net.Sent.size(), 1u);
    EXPECT_EQ(LastPacket().Data[7], 70);
    EXPECT_EQ(net.Sent[0].Host, QHostAddress(QStringLiteral("2.0.0.9")));

    // The no-destination value stops sending again, both for new changes and on ticks.
    delegate->setDestIP(ARTNET_NO_DESTINATION);
    intf->setDMXCh(7, 71);
    ResendPeriod();
    EXPECT_EQ(net.Sent.size(), 1u);
}

// Each tick resends the stored universe byte for byte. Later ticks keep the timer running.
TEST_F(ArtNetDelegateTest, TheTimerResendsTheLastStateAndKeepsRunning) {
    Ready();
    intf->setDMXCh(9, 90);
    const QByteArray last = net.Sent.back().Data;
    ASSERT_EQ(clock.TimerCount(), 1);
    EXPECT_TRUE(Server().SendTimer()->IsActive());
    ResendPeriod();
    ResendPeriod();
    ASSERT_EQ(net.Sent.size(), 3u);
    // The resend is byte-identical to the packet sent on change.
    EXPECT_EQ(net.Sent[1].Data, last);
    EXPECT_EQ(net.Sent[2].Data, last);
    EXPECT_TRUE(Server().SendTimer()->IsActive());

    net.FailSends = true;
    ResendPeriod();
    EXPECT_TRUE(Server().SendTimer()->IsActive()) << "a failed resend stops the timer";
}

// While inactive, changes reach neither the server nor a socket, and no socket is open.
TEST_F(ArtNetDelegateTest, AnInactiveInterfaceSendsNothingAndClosesItsSocket) {
    delegate->setDestIP(QStringLiteral("10.0.0.5"));
    intf->setDMXCh(1, 1); // inactive: not even reported to the delegate
    EXPECT_EQ(Server().getArnetDataByte(1), 0);
    EXPECT_EQ(net.Open, 0);

    // First activation: the interface shows what the node last got, master 255.
    intf->SetActive(true);
    EXPECT_EQ(intf->DMXMaster(), 255);
    EXPECT_EQ(intf->getDMXCh(1), 0);
    EXPECT_EQ(net.Open, 1);
    EXPECT_EQ(net.Binds, (std::vector<quint16>{0})); // a free port: 6454 stays for receivers
    EXPECT_TRUE(net.Broadcast);
    EXPECT_TRUE(net.Sent.empty()) << "activation alone sends nothing";

    intf->setDMXCh(1, 11);
    intf->SetDMXMaster(200);
    // Deactivation closes the socket and stops all sending, ticks included.
    intf->SetActive(false);
    EXPECT_EQ(net.Open, 0);
    ResendPeriod();
    const auto sent = net.Sent.size();
    // Two packets: one for channel 1 at 11 and one for master 200. The period passed while
    // inactive adds none.
    EXPECT_EQ(sent, 2u);

    // Changed meanwhile by the console: back to what the node has.
    intf->setDMXCh(1, 99);
    intf->SetActive(true);
    // Reactivation reloads the interface from the server, so the console's 99 made while inactive
    // is replaced by 11.
    EXPECT_EQ(intf->getDMXCh(1), 11);
    EXPECT_EQ(intf->DMXMaster(), 200);
    EXPECT_EQ(net.Sent.size(), sent);
}

// A bind failure sends nothing and is reported once. The next tick tries to open the socket again
// and then sends the stored universe.
TEST_F(ArtNetDelegateTest, ASocketThatCannotBeOpenedIsReportedAndRetried) {
    net.FailBind = true;
    Ready();
    intf->setDMXCh(0, 1);
    ResendPeriod();
    EXPECT_TRUE(net.Sent.empty());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("Too many open files")));
    net.FailBind = false;
    ResendPeriod();
    ASSERT_EQ(net.Sent.size(), 1u);
    EXPECT_EQ(LastPacket().Data[0], 1);
}

// Two changes and one tick make three failed sends. The handler hears each one, but the reporter
// is told once for the whole outage, with the destination and the socket's error text.
TEST_F(ArtNetDelegateTest, FailedSendsAreReportedOncePerOutage) {
    Ready();
    std::vector<QString> events;
    Server().Failures().OnSendError = [&](const QString& m) { events.push_back(m); };
    net.FailSends = true;
    intf->setDMXCh(0, 1);
    intf->setDMXCh(0, 2);
    ResendPeriod();
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(Server().Failures().FailureCount(), 3);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("10.0.0.5")));
    EXPECT_TRUE(reported[0].contains(QStringLiteral("Network is unreachable")));
    // Only successful sends are counted.
    EXPECT_EQ(Server().PacketsSent(), 0);
    // The console still got its changes, and the flag is down again.
    EXPECT_EQ(console.back(), std::make_pair(0, 2));
    EXPECT_FALSE(intf->DelegateUpdating());

    net.FailSends = false;
    ResendPeriod();
    EXPECT_EQ(LastPacket().Data[0], 2);
    // One successful send ends the outage, so the next failure is reported as new.
    EXPECT_FALSE(Server().Failures().Failing());
    net.FailSends = true;
    intf->setDMXCh(0, 3);
    EXPECT_EQ(reported.size(), 2u) << "a new outage is reported again";
}

// The low 4 bits of the subnet go above the universe, and the rest form the net. For example,
// subnet 0x123 with universe 15 gives SubUni 0x3F and Net 0x12; 0x7FF gives 0xFF and 0x7F.
TEST_F(ArtNetDelegateTest, SubnetAndUniverseAddressThePacket) {
    Ready();
    struct Case {
        int subnet, universe;
        std::uint8_t subUni, net;
    };
    const Case cases[] = {
        {0, 0, 0x00, 0x00}, {1, 2, 0x12, 0x00}, {0x123, 15, 0x3F, 0x12}, {0x7FF, 15, 0xFF, 0x7F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "subnet " << c.subnet << " universe " << c.universe);
        delegate->setSubnet(c.subnet);
        delegate->setUniverse(c.universe);
        EXPECT_EQ(delegate->getSubnet(), c.subnet);
        EXPECT_EQ(delegate->getUniverse(), c.universe);
        ResendPeriod(); // store only: the next packet uses them
        const TArtDmx d = LastPacket();
        EXPECT_EQ(d.Address.SubUni, c.subUni);
        EXPECT_EQ(d.Address.Net, c.net);
    }
}

TEST_F(ArtNetDelegateTest, SubnetAndUniverseOutOfRangeAreRefused) {
    // The subnet setting is the 4-bit sub-net with the 7-bit net above it, the universe 4 bits:
    // a value that does not fit would address another universe.
    struct Case {
        bool subnet; // else the universe
        int value;
    };
    // 0x800 is the first subnet that needs more than 11 bits, and 16 and 0x1F are past the 4-bit
    // universe.
    const Case cases[] = {{true, 0x800}, {true, -1},  {true, 1 << 30}, {true, INT_MIN},
                          {false, 16},   {false, -1}, {false, 0x1F},   {false, INT_MAX}};
    delegate->setSubnet(3);
    delegate->setUniverse(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.subnet ? "subnet " : "universe ") << c.value);
        try {
            c.subnet ? delegate->setSubnet(c.value) : delegate->setUniverse(c.value);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("out of range"))) << e.what();
        }
        // A refused value leaves the previous settings in place.
        EXPECT_EQ(delegate->getSubnet(), 3);
        EXPECT_EQ(delegate->getUniverse(), 4);
    }
}

// Only dotted IPv4 with four parts of 0–255 and no leading zeros is taken. Surrounding spaces are
// trimmed before the address is stored.
TEST_F(ArtNetDelegateTest, DestinationMustBeAnIPv4Address) {
    struct Case {
        const char* text;
        const char* stored; // nullptr: refused
    };
    const Case cases[] = {
        {"10.0.0.5", "10.0.0.5"},
        {" 2.0.0.1 ", "2.0.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"256.1.1.1", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"01.2.3.4", nullptr},
        {"1.2.3.-4", nullptr},
        {"1.2.3.4a", nullptr},
        {"node.local", nullptr},
        {"::1", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A known value is set first, so a refused case can be checked to keep it.
        delegate->setDestIP(QStringLiteral("10.9.9.9"));
        if (c.stored) {
            delegate->setDestIP(QString::fromLatin1(c.text));
            EXPECT_EQ(delegate->getDestIP(), QString::fromLatin1(c.stored));
        } else {
            EXPECT_THROW(delegate->setDestIP(QString::fromLatin1(c.text)), Exception);
            EXPECT_EQ(delegate->getDestIP(), QStringLiteral("10.9.9.9"));
        }
    }
}

// Called on the delegate directly, bypassing the interface. None of these indexes sends a packet
// or reaches the console.
TEST_F(ArtNetDelegateTest, IndexesOutsideTheUniverseChangeNothing) {
    Ready();
    for (int index : {512, -2, -4, 1 << 30, -(1 << 30)})
        delegate->ChangedDMX(index, 1);
    EXPECT_TRUE(net.Sent.empty());
    EXPECT_TRUE(console.empty());
}

// A node owning its delegate and interface serves under the node's name. Destroying the node
// removes its interface from the global output list.
TEST_F(ArtNetDelegateTest, ServesTheInterfaceOfTheNodeThatOwnsIt) {
    intf.reset();
    delegate.reset();
    auto node = TIaAObject::Create<TFakeNode>();
    EXPECT_EQ(node->Interface->Name(), QStringLiteral("Node"));
    node->Delegate->setDestIP(QStringLiteral("10.0.0.7"));
    node->Interface->SetActive(true);
    node->Interface->setDMXCh(2, 22);
    EXPECT_EQ(LastPacket().Data[2], 22);
    EXPECT_EQ(net.Sent.back().Host, QHostAddress(QStringLiteral("10.0.0.7")));
    // The count is taken while the node is alive, so the removal shows as one less.
    const int count = GetDMXOutput()->DMXInterfaceCount();
    node.reset();
    EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), count - 1);
}

// The handler throws at channel 9 during SetAllFull. The exception reaches the caller, yet
// channels 0–9 are stored and go out in one packet, while channel 10 is not reached.
TEST_F(ArtNetDelegateTest, AConsoleHandlerThatThrowsLeavesTheInterfaceWorking) {
    Ready();
    intf->SetOnDMXChanged([](int ch, int) {
        if (ch == 9) throw Exception(QStringLiteral("console failed"));
    });
    EXPECT_THROW(intf->SetAllFull(), Exception);
    EXPECT_FALSE(intf->DelegateUpdating()) << "a stuck flag would cut the console off";
    // What was done before the failure went out, in one packet.
    ASSERT_EQ(net.Sent.size(), 1u);
    EXPECT_EQ(LastPacket().Data[9], 255);
    EXPECT_EQ(LastPacket().Data[10], 0);
    intf->setDMXCh(20, 1);
    EXPECT_EQ(LastPacket().Data[20], 1);
}

// In receive mode changes are neither stored nor sent. Switching to transmit sends the stored
// universe at once.
TEST_F(ArtNetDelegateTest, ReceiveModeSendsNothingAndTransmitModeSendsAtOnce) {
    Ready();
    Server().SetServerMode(smRx);
    intf->setDMXCh(4, 40);
    ResendPeriod();
    EXPECT_TRUE(net.Sent.empty());
    EXPECT_EQ(Server().getArnetDataByte(4), 0); // not taken in receive mode
    Server().SetServerMode(smTx);
    ASSERT_EQ(net.Sent.size(), 1u);
    intf->setDMXCh(4, 41);
    EXPECT_EQ(LastPacket().Data[4], 41);
}
