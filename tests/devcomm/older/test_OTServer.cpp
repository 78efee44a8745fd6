// Discovery and routing of the older protocol: against fake sockets for the exact datagrams
// and the routing rules, and against a simulated device in its own network namespace behind
// a lossy relay for the whole road (discovery, reliable commands, reads, firmware pages).
#include "FirmwareTestFiles.h"
#include "OlderSimDevice.h"

#include "devcomm/older/OTServer.h"
#include "devcomm/older/funcionesRed.h"
#include "foundation/WaitLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogLines.h"
#include "tests/support/Operator.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include <algorithm>

using namespace korvel;
using korvel::test::WaitFor;

namespace {

// ---- fakes ------------------------------------------------------------------------------

struct TFakeUdp;
std::vector<TFakeUdp*> gSockets;
bool gPort1000Taken = false;
bool gNoFreePort = false; // a bind to a system-chosen port fails (no descriptor left)

struct TFakeUdp : IUdpSocket {
    TFakeUdp() { gSockets.push_back(this); }
    ~TFakeUdp() override { gSockets.erase(std::find(gSockets.begin(), gSockets.end(), this)); }
    bool Bind(const QHostAddress&, quint16 port, bool) override {
        if (port == 1000 && gPort1000Taken) return false;
        if (port == 0 && gNoFreePort) return false;
        Port = port ? port : 50000;
        return true;
    }
    void Close() override {}
    bool IsBound() const override { return Port != 0; }
    quint16 LocalPort() const override { return Port; }
    QHostAddress LocalAddress() const override { return QHostAddress::AnyIPv4; }
    bool SetBroadcast(bool on) override {
        Broadcast = on;
        return true;
    }
    bool JoinMulticastGroup(const QHostAddress&, const QHostAddress&) override { return false; }
    bool LeaveMulticastGroup(const QHostAddress&, const QHostAddress&) override { return false; }
    bool SetMulticastTtl(int) override { return true; }
    bool SetMulticastLoopback(bool) override { return true; }
    bool SetMulticastInterface(const QHostAddress&) override { return true; }
    bool SendTo(const QByteArray& d, const QHostAddress& h, quint16 p) override {
        Sent.push_back({d, h, p});
        return true;
    }
    QString ErrorString() const override { return QStringLiteral("Permission denied"); }
    void Deliver(const QByteArray& d, const char* from, quint16 port = 1000) {
        if (OnDatagram) OnDatagram({d, QHostAddress(QLatin1String(from)), port});
    }

    quint16 Port = 0;
    bool Broadcast = false;
    std::vector<TUdpDatagram> Sent; // Sender holds the destination here
};

QByteArray Reply(std::uint32_t ip, std::uint8_t macLast, std::uint16_t type, std::uint8_t vDisp,
                 TEndianNessType order = enBigEndian) {
    pkt_respuestaDiscover r;
    r.dispIP = ip;
    r.SubnetMask = 0xFFFFFF00;
    r.dispMAC = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, macLast};
    r.vBootloader = 14;
    r.vDisp = vDisp;
    r.vHardware = 255;
    r.dispType = type;
    return BuildOstrelPacket(r, 9, ordRespuestaDiscover, 0, {}, order);
}

// A discover reply of a made-up device number AIndex (each its own physical address).
QByteArray FloodReply(int AIndex, std::uint32_t AIP) {
    QByteArray r = Reply(AIP, 0, 0x0123, 1);
    r[26 + 3] = static_cast<char>(0x7E);
    r[26 + 4] = static_cast<char>((AIndex >> 8) & 0xFF);
    r[26 + 5] = static_cast<char>(AIndex & 0xFF);
    return r;
}

int LinesWith(const QString& AText) {
    const QStringList& lines = korvel::test::TLogLines::Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const QString& l) { return l.contains(AText); }));
}

class OTServerFake : public ::testing::Test {
protected:
    void SetUp() override {
        FSavedCreate = CreateUdpSocket;
        FSavedAddrs = GetOwnIPv4Addresses;
        FSavedDev = OTCreateDeviceFromType;
        CreateUdpSocket = [] { return std::unique_ptr<IUdpSocket>(new TFakeUdp); };
        GetOwnIPv4Addresses = [] {
            return QList<TOwnIPv4Address>{{0x7F000001, 0xFF000000, true},
                                          {0x0A010203, 0xFFFFFF00, false},  // 10.1.2.3/24
                                          {0xC0A80005, 0xFFFF0000, false}}; // 192.168.0.5/16
        };
        OTCreateDeviceFromType = [this](std::uint16_t type, const QString& phy) {
            Created.push_back(type);
            if (type != 0x0123) return IntfPtr<TOTEthernetDevice>();
            return TIaAObject::Create<TOTEthernetDevice>(phy, TOTClientTiming{60, 10, 400, 1, 1});
        };
        gPort1000Taken = false;
        gNoFreePort = false;
    }
    void TearDown() override {
        Server.reset();
        WaitProcessingMessages([] { return false; }, 20); // let removed devices go
        CreateUdpSocket = FSavedCreate;
        GetOwnIPv4Addresses = FSavedAddrs;
        OTCreateDeviceFromType = FSavedDev;
    }
    void Make() {
        Server = TIaAObject::Create<TOstrelServer>();
        Server->SetOnDeviceNotify([this](TOTClient* c, TOTDeviceEvent e) {
            Events.push_back({c, e});
        });
        Port1000 = gSockets.front();
    }
    // The checker's ticks, as many as replies may be queued: each registers the oldest one.
    void RegisterQueued(int ACount) {
        for (int i = 0; i < ACount; ++i)
            Server->CheckerTick();
    }

    IntfPtr<TOstrelServer> Server;
    TFakeUdp* Port1000 = nullptr;
    std::vector<std::uint16_t> Created;
    std::vector<std::pair<TOTClient*, TOTDeviceEvent>> Events;

private:
    decltype(CreateUdpSocket) FSavedCreate;
    decltype(GetOwnIPv4Addresses) FSavedAddrs;
    decltype(OTCreateDeviceFromType) FSavedDev;
};

TEST_F(OTServerFake, DiscoverGoesOutTwicePerNetworkAsDirectedBroadcast) {
    Make();
    EXPECT_EQ(Port1000->Port, 1000);
    EXPECT_TRUE(Port1000->Broadcast);
    EXPECT_TRUE(Server->BindError().isEmpty());
    Server->SendDiscover();
    const QByteArray big = QByteArray::fromHex("4542000900020010000000000000000000000000");
    const QByteArray little = QByteArray::fromHex("4245090002001000000000000000000000000000");
    ASSERT_EQ(Port1000->Sent.size(), 4u); // loopback skipped
    const QHostAddress net1(QStringLiteral("10.1.2.255")), net2(QStringLiteral("192.168.255.255"));
    const std::pair<QByteArray, QHostAddress> expected[] = {
        {big, net1}, {big, net2}, {little, net1}, {little, net2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Port1000->Sent[i].Data, expected[i].first) << i;
        EXPECT_EQ(Port1000->Sent[i].Sender, expected[i].second) << i;
        EXPECT_EQ(Port1000->Sent[i].SenderPort, 1000) << i;
    }
    // While a firmware update runs there is no discovery.
    Server->BeginDeviceUpdate();
    Server->SendDiscover();
    EXPECT_EQ(Port1000->Sent.size(), 4u);
}

TEST_F(OTServerFake, WithoutPort1000TheOperatorIsToldDevicesCannotBeFound) {
    gPort1000Taken = true;
    Make();
    EXPECT_TRUE(Server->BindError().contains(QStringLiteral("older devices cannot be found")));
    EXPECT_TRUE(Server->BindError().contains(QStringLiteral("cap_net_bind_service")));
}

TEST_F(OTServerFake, RepliesCreateAndRefreshDevicesUnderTheirOwnAddress) {
    Make();
    const std::uint32_t dev = 0x0A010232; // 10.1.2.50
    // A reply in either order from the device's own address creates it, then refreshes it.
    Port1000->Deliver(Reply(dev, 0x01, 0x0123, 1), "10.1.2.50");
    RegisterQueued(1);
    ASSERT_EQ(Events.size(), 1u);
    Port1000->Deliver(Reply(dev, 0x01, 0x0123, 2, enLittleEndian), "10.1.2.50");
    RegisterQueued(1);
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[0].second, deNewDevice);
    EXPECT_EQ(Events[1].second, deRefresh);
    ASSERT_EQ(Server->DevicesCount(), 1);
    auto d = Server->getDeviceByPhyAddr(QStringLiteral("00-1A-2B-3C-4D-01"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->VDisp(), 2);
    EXPECT_EQ(d->VHardware(), 0); // 255 is stored as 0
    EXPECT_EQ(d->GetCustomInfo(QStringLiteral("; ")),
              QStringLiteral("IP Addr: 10.1.2.50; Subnet Mask: 255.255.255.0; "
                             "MAC Addr: 00-1A-2B-3C-4D-01"));

    // A reply whose own address differs from its sender's (a device set to an address of
    // another network) is listed under the address it states: that is what the operator sees
    // and corrects.
    Port1000->Deliver(Reply(0xC0A80163, 0x03, 0x0123, 1), "10.1.2.99"); // states 192.168.1.99
    RegisterQueued(1);
    ASSERT_EQ(Events.size(), 3u);
    EXPECT_EQ(Events[2].second, deNewDevice);
    auto stray = Server->getDeviceByPhyAddr(QStringLiteral("00-1A-2B-3C-4D-03"));
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->IPAddr(), QStringLiteral("192.168.1.99"));

    // Ignored: our own broadcast echo, a type without class (asked for, nothing made), and
    // malformed datagrams.
    Port1000->Deliver(Reply(0x0A010203, 0x02, 0x0123, 1), "10.1.2.3");
    Port1000->Deliver(Reply(0x0A010234, 0x04, 0x0777, 1), "10.1.2.52");
    Port1000->Deliver(Reply(0x0A010235, 0x05, 0x0123, 1).left(119), "10.1.2.53");
    Port1000->Deliver(QByteArray::fromHex("4243000900030010"), "10.1.2.54");
    Port1000->Deliver(QByteArray::fromHex("45420009000300"), "10.1.2.55");
    RegisterQueued(5);
    EXPECT_EQ(Events.size(), 3u);
    EXPECT_EQ(Server->DevicesCount(), 2);
    EXPECT_EQ(Created, (std::vector<std::uint16_t>{0x0123, 0x0123, 0x0777}));

    // A discovery forgets devices that are not connected.
    Server->SendDiscover();
    EXPECT_EQ(Server->DevicesCount(), 0);
    ASSERT_EQ(Events.size(), 5u);
    EXPECT_EQ(Events[3].second, deRemovedDevice);
    EXPECT_EQ(Events[4].second, deRemovedDevice);
}

// The checker registers one discover reply a tick of 1 ms, however many wait: the next one
// waits for the next tick, whatever else the event loop runs meanwhile.
TEST_F(OTServerFake, TheCheckerRegistersOneReplyATickOfOneMillisecond) {
    korvel::test::TFakeClock clock; // before the server: its checker ticks on it
    Make();
    for (std::uint8_t i = 1; i <= 3; ++i)
        Port1000->Deliver(Reply(0x0A010231 + i, i, 0x0123, 1), "10.1.2.50");
    QCoreApplication::processEvents(); // the first reply wakes the checker
    EXPECT_EQ(Server->DevicesCount(), 0);
    for (int tick = 1; tick <= 3; ++tick) {
        clock.Advance(1);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(Server->DevicesCount(), tick);
    }
    ASSERT_EQ(Events.size(), 3u);
    for (std::uint8_t i = 1; i <= 3; ++i)
        EXPECT_EQ(static_cast<TOTEthernetDevice*>(Events[i - 1].first)->PhyAddr(),
                  QStringLiteral("00-1A-2B-3C-4D-0%1").arg(i));
    Server.reset(); // before the clock its checker runs on
}

TEST_F(OTServerFake, DatagramsReachADeviceOnlyFromItsOwnAddress) {
    Make();
    Port1000->Deliver(Reply(0x0A010232, 0x01, 0x0123, 1), "10.1.2.50");
    ASSERT_TRUE(WaitFor([&] { return Server->DevicesCount() == 1; }));
    auto d = Server->getDevice(0);
    std::vector<std::uint32_t> received;
    d->SetOnPacketReceived([&](TOTClient*, const pkt_cabecera& p, const QByteArray&) {
        received.push_back(static_cast<const pkt_postCabecera&>(p).numPacket);
    });
    ASSERT_TRUE(d->Connect());
    TFakeUdp* own = gSockets.back(); // the device's own socket
    ASSERT_NE(own, Port1000);
    ASSERT_TRUE(WaitFor([&] { return !own->Sent.empty(); }));
    EXPECT_EQ(own->Sent[0].Sender, QHostAddress(QStringLiteral("10.1.2.50")));
    EXPECT_EQ(own->Sent[0].SenderPort, 1000);

    pkt_postCabecera h;
    auto pkt = [&](std::uint32_t n) {
        return BuildOstrelPacket(h, 9, ordRespuestaPaginas, n, QByteArray(4, '\0'), enBigEndian);
    };
    own->Deliver(pkt(0), "10.1.2.51");      // a stranger on the device's socket
    Port1000->Deliver(pkt(0), "10.1.2.52"); // a stranger on port 1000
    own->Deliver(pkt(0), "10.1.2.50");      // the device, on its socket
    Port1000->Deliver(pkt(1), "10.1.2.50"); // the device, on port 1000
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
    WaitProcessingMessages([] { return false; }, 50);
    EXPECT_EQ(received, (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(OTServerFake, AFloodOfNewDevicesIsRefusedOnceTheListIsFullAndTheFoundOnesKeepWorking) {
    Make();
    korvel::test::TLogLines log;
    // Two devices found first; the second one's refreshes tell when the replies queued before
    // them have been handled.
    Port1000->Deliver(Reply(0x0A010232, 0x01, 0x0123, 1), "10.1.2.50");
    Port1000->Deliver(Reply(0x0A010233, 0x02, 0x0123, 1), "10.1.2.51");
    RegisterQueued(2);
    ASSERT_EQ(Server->DevicesCount(), 2);
    auto first = Server->getDeviceByPhyAddr(QStringLiteral("00-1A-2B-3C-4D-01"));
    ASSERT_TRUE(first);
    std::vector<std::uint32_t> received;
    first->SetOnPacketReceived([&](TOTClient*, const pkt_cabecera& p, const QByteArray&) {
        received.push_back(static_cast<const pkt_postCabecera&>(p).numPacket);
    });
    auto refreshes = [&] {
        return std::count_if(Events.begin(), Events.end(), [](const auto& e) {
            return e.second == deRefresh && static_cast<TOTEthernetDevice*>(e.first)->PhyAddr() ==
                                                QLatin1String("00-1A-2B-3C-4D-02");
        });
    };

    // Replies with as many physical addresses from one sender, in bursts the reply queue takes
    // whole.
    constexpr int kFlood = 600, kBurst = 200;
    for (int sent = 0; sent < kFlood;) {
        for (int i = 0; i < kBurst; ++i, ++sent)
            Port1000->Deliver(FloodReply(sent, 0x0A010240), "10.1.2.64");
        const auto before = refreshes();
        Port1000->Deliver(Reply(0x0A010233, 0x02, 0x0123, 1), "10.1.2.51");
        RegisterQueued(kBurst + 1);
        ASSERT_EQ(refreshes(), before + 1) << sent;
    }
    EXPECT_EQ(Server->DevicesCount(), TOstrelServer::MaxDevices);
    // One socket on port 1000 and one that all devices share, whatever their number.
    EXPECT_EQ(gSockets.size(), 2u);
    EXPECT_EQ(LinesWith(QStringLiteral("Older devices")), 1);
    EXPECT_EQ(LinesWith(QStringLiteral("the most this program keeps")), 1);

    // The device found before the flood still speaks both ways.
    ASSERT_TRUE(first->Connect());
    TFakeUdp* shared = gSockets.back();
    ASSERT_NE(shared, Port1000);
    ASSERT_TRUE(WaitFor([&] {
        return std::any_of(shared->Sent.begin(), shared->Sent.end(), [](const TUdpDatagram& d) {
            return d.Sender == QHostAddress(QStringLiteral("10.1.2.50")) && d.SenderPort == 1000;
        });
    }));
    pkt_postCabecera h;
    auto pkt = [&](std::uint32_t n) {
        return BuildOstrelPacket(h, 9, ordRespuestaPaginas, n, QByteArray(4, '\0'), enBigEndian);
    };
    shared->Deliver(pkt(0), "10.1.2.64");   // the flooder, on the shared socket
    shared->Deliver(pkt(0), "10.1.2.50");   // the device, on the shared socket
    Port1000->Deliver(pkt(1), "10.1.2.50"); // the device, on port 1000
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<std::uint32_t>{0, 1}));

    // A search forgets the devices that are not connected: there is room again, and a new
    // flood is told once more.
    Server->SendDiscover();
    EXPECT_EQ(Server->DevicesCount(), 1);
    EXPECT_EQ(Server->getDevice(0), first);
    for (int i = 0; i < kBurst; ++i)
        Port1000->Deliver(FloodReply(i, 0x0A010240), "10.1.2.64");
    RegisterQueued(kBurst);
    ASSERT_EQ(Server->DevicesCount(), kBurst + 1);
    for (int i = kBurst; i < 2 * kBurst; ++i)
        Port1000->Deliver(FloodReply(i, 0x0A010240), "10.1.2.64");
    RegisterQueued(kBurst);
    EXPECT_EQ(Server->DevicesCount(), TOstrelServer::MaxDevices);
    EXPECT_EQ(LinesWith(QStringLiteral("the most this program keeps")), 2);
    EXPECT_EQ(gSockets.size(), 2u);
}

TEST_F(OTServerFake, WithoutASocketForTheDevicesTheyCannotBeConnectedAndItIsSaidOnce) {
    gNoFreePort = true;
    korvel::test::TLogLines log;
    Make();
    Port1000->Deliver(Reply(0x0A010232, 0x01, 0x0123, 1), "10.1.2.50");
    Port1000->Deliver(Reply(0x0A010233, 0x02, 0x0123, 1), "10.1.2.51");
    RegisterQueued(2);
    ASSERT_EQ(Server->DevicesCount(), 2);
    auto d = Server->getDevice(0);
    EXPECT_FALSE(d->Connect());
    EXPECT_FALSE(Server->getDevice(1)->Connect());
    EXPECT_FALSE(d->IsConnected());
    EXPECT_EQ(LinesWith(QStringLiteral("no UDP socket to reach them")), 1);
    // Once a descriptor is free again, the socket is bound at the next attempt.
    gNoFreePort = false;
    ASSERT_TRUE(d->Connect());
    TFakeUdp* shared = gSockets.back();
    ASSERT_TRUE(WaitFor([&] { return !shared->Sent.empty(); }));
    EXPECT_EQ(shared->Sent[0].Sender, QHostAddress(QStringLiteral("10.1.2.50")));
    EXPECT_EQ(LinesWith(QStringLiteral("no UDP socket to reach them")), 1);
}

TEST_F(OTServerFake, NewAddressIsSentOnlyWhenBothTextsParseAndTheDeviceDisconnects) {
    // The link is lost here only as the new address has it: the device answers nothing but the
    // connection, so its silence must not lose it however long the steps below take, and its
    // packets are repeated by the test's clock, which moves only once the device is being
    // disconnected (not in the pause after the address is sent, which the unanswered packet
    // would otherwise outlast on a slow machine, the link already lost).
    OTCreateDeviceFromType = [this](std::uint16_t type, const QString& phy) {
        Created.push_back(type);
        if (type != 0x0123) return IntfPtr<TOTEthernetDevice>();
        return TIaAObject::Create<TOTEthernetDevice>(phy,
                                                     TOTClientTiming{60, 10, 24 * 3600000, 1, 1});
    };
    Make();
    Port1000->Deliver(Reply(0x0A010232, 0x01, 0x0123, 1), "10.1.2.50");
    ASSERT_TRUE(WaitFor([&] { return Server->DevicesCount() == 1; }));
    auto d = Server->getDevice(0);
    TFakeUdp* own = gSockets.back();
    ASSERT_NE(own, Port1000);
    korvel::test::TFakeClock clock(ClockMs());
    QTimer timePasses;
    timePasses.setInterval(1);
    QObject::connect(&timePasses, &QTimer::timeout, [&] { clock.Advance(60); });
    auto commands = [&](std::uint16_t orden) {
        std::vector<QByteArray> r;
        for (const auto& s : own->Sent)
            if (auto p = CreatePacket(s.Data); p && p->orden == orden) r.push_back(s.Data);
        return r;
    };
    struct Case {
        const char* ip;
        const char* mask;
        bool sent;
    };
    // Kept from case to case: the handlers of a case stay set until the next one sets its own.
    int after = 0, disconnected = 0;
    for (const Case& c :
         {Case{"10.1.2.60", "255.255.x.0", false}, Case{"10.1.2.300", "255.255.255.0", false},
          Case{"10.1.2.61", "255.255.0.0", true}}) {
        own->Sent.clear();
        after = 0;
        d->SetOnAfterConnect([&](TOTClient*) { ++after; });
        ASSERT_TRUE(d->Connect());
        ASSERT_TRUE(WaitFor([&] { return !commands(ordConnect).empty(); }));
        own->Deliver(QByteArray::fromHex("45420009001900100000000100000000"), "10.1.2.50");
        ASSERT_TRUE(WaitFor([&] { return after == 1; }));
        disconnected = 0;
        d->SetOnDisconnected([&](TOTClient*, int kind) { disconnected += kind == 0; });
        d->SetOnBeforeDisconnect([&](TOTClient*, bool&) { timePasses.start(); });
        d->SetEthernetAddr({QLatin1String(c.ip), QLatin1String(c.mask)});
        timePasses.stop();
        EXPECT_EQ(d->EthernetAddr().IP, QLatin1String(c.ip));
        EXPECT_EQ(d->EthernetAddr().Mask, QLatin1String(c.mask));
        EXPECT_EQ(disconnected, 1) << c.ip;
        EXPECT_FALSE(d->IsConnected());
        const auto set = commands(ordCambiarInfoRed);
        // Unanswered here, so the one packet is repeated until the link is given up.
        EXPECT_EQ(set.empty(), !c.sent) << c.ip << " " << c.mask;
        for (const auto& again : set)
            EXPECT_EQ(again, set[0]);
        if (c.sent) EXPECT_GE(set.size(), 2u) << "not repeated";
        if (c.sent && !set.empty()) {
            EXPECT_EQ(set[0].mid(16), QByteArray::fromHex("0A01023DFFFF0000"));
            EXPECT_EQ(own->Sent.back().Sender, QHostAddress(QStringLiteral("10.1.2.50")));
        }
    }
}

TEST_F(OTServerFake, OnlyOneServerAtATime) {
    Make();
    EXPECT_EQ(TOstrelServer::Instance(), Server.get());
    EXPECT_THROW(TIaAObject::Create<TOstrelServer>(), Exception);
    Server.reset();
    EXPECT_EQ(TOstrelServer::Instance(), nullptr);
}

// ---- the whole road, over a veth pair to a simulated device -----------------------------

QByteArray FirmwareFile(int records, std::uint32_t& total) {
    QByteArray body;
    total = 0;
    for (int r = 0; r < records; ++r) {
        const int len = 7 + 9 * r;
        const std::uint32_t dir = 0x8000 + 0x100 * static_cast<std::uint32_t>(r);
        for (int i = 3; i >= 0; --i)
            body.append(static_cast<char>((dir >> (8 * i)) & 0xFF));
        body.append(static_cast<char>(len));
        const int padded = (len + 15) / 16 * 16;
        for (int i = 0; i < padded; ++i)
            body.append(static_cast<char>(i < len ? (r * 31 + i) & 0xFF : 0));
        total += static_cast<std::uint32_t>(len);
    }
    QByteArray f;
    for (int i = 0; i < 4; ++i)
        f.append(static_cast<char>((total >> (8 * i)) & 0xFF));
    return devtest::SealFirmwareFile(f + body, 0x23);
}

// While it lives, the server makes the simulated device's type (0x0123) a plain Ethernet device
// with quick resends, forty of them before the device counts as lost, so that a loaded machine's
// scheduling does not pass for a silent device.
class TSimDeviceFactory {
public:
    explicit TSimDeviceFactory(int AIdleMs) : FTiming{/*ResendMs*/ 100, 40, AIdleMs, 1, 1} {
        OTCreateDeviceFromType = [this](std::uint16_t type, const QString& phy) {
            return type == 0x0123 ? TIaAObject::Create<TOTEthernetDevice>(phy, FTiming)
                                  : IntfPtr<TOTEthernetDevice>();
        };
    }
    ~TSimDeviceFactory() { OTCreateDeviceFromType = FSaved; }
    TSimDeviceFactory(const TSimDeviceFactory&) = delete;
    TSimDeviceFactory& operator=(const TSimDeviceFactory&) = delete;

private:
    const TOTClientTiming FTiming;
    const decltype(OTCreateDeviceFromType) FSaved = OTCreateDeviceFromType;
};

// Discovery is repeated, as the chooser does, until AFound (a lossy link may lose some).
void DiscoverUntil(TOstrelServer& AServer, const std::function<bool()>& AFound) {
    for (int i = 0; i < 40 && !AFound(); ++i) {
        AServer.SendDiscover();
        WaitFor(AFound, 250);
    }
}

// Links of different temper, each replayable from its seed.
class OTServerNetwork : public ::testing::TestWithParam<older_sim::TRelayConfig> {};

INSTANTIATE_TEST_SUITE_P(Links, OTServerNetwork,
                         ::testing::Values(older_sim::TRelayConfig{/*Seed*/ 15, /*Loss*/ 0.2,
                                                                   /*Duplicate*/ 0.1,
                                                                   /*MaxDelayMs*/ 30,
                                                                   /*Reorder*/ 0.25},
                                           older_sim::TRelayConfig{7, 0.3, 0.25, 60, 0.25},
                                           older_sim::TRelayConfig{2026, 0, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<older_sim::TRelayConfig>& i) {
                             return "Seed" + std::to_string(i.param.Seed) + "Loss" +
                                    std::to_string(static_cast<int>(i.param.Loss * 100));
                         });

TEST_P(OTServerNetwork, SimulatedDeviceIsFoundAndServedThroughALossyLink) {
    older_sim::TSimOlderDevice sim(0x0123, GetParam());
    QString why;
    if (!sim.Start(why)) GTEST_SKIP() << "no network namespaces here: " << why.toStdString();

    const TSimDeviceFactory devices(/*IdleMs*/ 3000);

    auto server = TIaAObject::Create<TOstrelServer>();
    ASSERT_TRUE(server->BindError().isEmpty()) << server->BindError().toStdString();
    int found = 0;
    server->SetOnDeviceNotify([&](TOTClient*, TOTDeviceEvent e) { found += e == deNewDevice; });
    DiscoverUntil(*server, [&] { return found > 0; });
    ASSERT_EQ(found, 1);
    auto dev = server->getDeviceByPhyAddr(QStringLiteral("02-00-00-AB-CD-EF"));
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->IPAddr(), QLatin1String(older_sim::kDeviceIP));
    EXPECT_EQ(dev->NotUpdated(), 0);

    // A datagram from a stranger's address to the device's socket or port 1000 is not the
    // device's; a discover reply from 10.77.0.3 is a device of its own, listed under the
    // address it states (here the first device's: the operator sees the clash).
    std::vector<QByteArray> received;
    dev->SetOnPacketReceived([&](TOTClient*, const pkt_cabecera& p, const QByteArray& extra) {
        if (p.orden == ordRespuestaLectura) received.push_back(extra);
    });
    int afterConnect = 0;
    dev->SetOnAfterConnect([&](TOTClient*) { ++afterConnect; });
    ASSERT_TRUE(dev->Connect());
    ASSERT_TRUE(WaitFor([&] { return afterConnect == 1; }, 10000));
    sim.SendFromStranger(Reply(older_sim::kDeviceIPValue, 0x77, 0x0123, 1), 1000);
    pkt_postCabecera fake;
    sim.SendFromStranger(
        BuildOstrelPacket(fake, 9, ordRespuestaPaginas, 1, QByteArray(4, '\0'), enBigEndian), 1000);
    WaitProcessingMessages([] { return false; }, 200);
    EXPECT_EQ(server->DevicesCount(), 2);
    auto stray = server->getDeviceByPhyAddr(QStringLiteral("00-1A-2B-3C-4D-77"));
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->IPAddr(), QLatin1String(older_sim::kDeviceIP));
    EXPECT_EQ(dev->Counter(TOTClientThreadSafeInfo::RxCounter), 0u);

    // Reliable commands: each delivered exactly once, in order, whatever the link does.
    constexpr int kWrites = 25;
    for (int i = 0; i < kWrites; ++i) {
        pkt_escrituraDatos w;
        w.memoria = 1;
        w.tipo = 2;
        w.numDatos = 4;
        w.dir = static_cast<std::uint32_t>(i);
        dev->enviaPkt(w, ordEscrituraDatos, QByteArray(4, static_cast<char>(i)));
    }
    // Reads: the device answers each with its own numbered packet, resent until acknowledged;
    // each answer reaches the program exactly once, in order, over the whole run.
    constexpr int kReads = 12;
    std::vector<QByteArray> expectedReplies;
    for (int i = 0; i < kReads; ++i) {
        const std::uint32_t at = 0x40 + 0x10 * static_cast<std::uint32_t>(i);
        dev->enviaPeticionLectura(3, 1, at, 8);
        QByteArray e;
        for (std::uint32_t k = 0; k < 8; ++k)
            e.append(static_cast<char>((at + k) & 0xFF));
        expectedReplies.push_back(e);
    }
    ASSERT_TRUE(WaitFor(
        [&] { return dev->TxQueueCount() == 0 && received.size() >= std::size_t(kReads); }, 30000));
    // Late repeats of the device's answers still arrive for a while; none is delivered again.
    WaitProcessingMessages([] { return false; }, 400);
    EXPECT_EQ(received, expectedReplies);

    // Firmware pages: every record once, in order, padded to 16.
    std::uint32_t total = 0;
    const QByteArray fw = FirmwareFile(6, total);
    EXPECT_EQ(dev->enviaUpdateData(fw, 0x0102, 9), 0);
    EXPECT_FALSE(dev->IsConnected()); // the update ends with a reset

    std::vector<older_sim::TReceived> got = sim.Delivered();
    std::vector<std::uint16_t> orders;
    for (const auto& g : got)
        orders.push_back(g.orden);
    ASSERT_GE(got.size(), 1u + kWrites + 1 + 7);
    EXPECT_EQ(got[0].orden, ordConnect);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].numPacket, i); // no gap, no repeat
    int writes = 0;
    for (const auto& g : got) {
        if (g.orden != ordEscrituraDatos) continue;
        auto p = CreatePacket(g.packet);
        auto* w = dynamic_cast<pkt_escrituraDatos*>(p.get());
        ASSERT_TRUE(w);
        EXPECT_EQ(w->dir, static_cast<std::uint32_t>(writes));
        EXPECT_EQ(w->AdditionalData, QByteArray(4, static_cast<char>(writes)));
        ++writes;
    }
    EXPECT_EQ(writes, kWrites);
    QByteArray pages;
    std::uint32_t pageBytes = 0;
    int updates = 0;
    for (const auto& g : got) {
        if (g.orden != ordUpdate) continue;
        auto p = CreatePacket(g.packet);
        auto* u = dynamic_cast<pkt_update*>(p.get());
        ASSERT_TRUE(u);
        if (updates++ == 0) {
            EXPECT_EQ(u->status, 1u);
            EXPECT_EQ(u->numBytes, total);
            continue;
        }
        EXPECT_EQ(u->status, 2u);
        EXPECT_EQ(u->AdditionalData.size() % 16, 0);
        EXPECT_EQ(u->dir, 0x8000u + 0x100u * static_cast<std::uint32_t>(updates - 2));
        pages += u->AdditionalData.left(static_cast<qsizetype>(u->numBytes));
        pageBytes += u->numBytes;
    }
    EXPECT_EQ(updates, 7);
    EXPECT_EQ(pageBytes, total);
    EXPECT_EQ(received, expectedReplies); // over the whole run
    if (GetParam().Loss > 0) {
        EXPECT_GT(sim.RelayDrops(), 0); // the link really lost datagrams
    }
    if (GetParam().Reorder > 0) {
        EXPECT_GT(sim.RelayReorders(), 0); // and really reordered them
    }
    std::cout << "seed " << GetParam().Seed << ": " << kWrites << " writes, " << kReads
              << " reads, 7 firmware packets; relay dropped " << sim.RelayDrops() << ", doubled "
              << sim.RelayDuplicates() << ", reordered " << sim.RelayReorders() << "\n";
    EXPECT_GT(sim.DiscoversSeen(), 0);

    server.reset();
    dev.reset();
    WaitProcessingMessages([] { return false; }, 20);
    sim.Stop();
}

int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST(OTServerFlood, RepliesFromOneSenderLeaveDescriptorsBoundedAndTheFoundDeviceAnswering) {
    older_sim::TSimOlderDevice sim(0x0123, older_sim::TRelayConfig{2026, 0, 0, 0, 0});
    QString why;
    if (!sim.Start(why)) GTEST_SKIP() << "no network namespaces here: " << why.toStdString();

    const TSimDeviceFactory devices(/*IdleMs*/ 10000);
    korvel::test::TLogLines log;

    auto server = TIaAObject::Create<TOstrelServer>();
    ASSERT_TRUE(server->BindError().isEmpty()) << server->BindError().toStdString();
    const QString marker = QStringLiteral("00-1A-2B-3C-4D-77");
    int found = 0, markerRefreshes = 0;
    server->SetOnDeviceNotify([&](TOTClient* c, TOTDeviceEvent e) {
        found += e == deNewDevice;
        markerRefreshes +=
            e == deRefresh && static_cast<TOTEthernetDevice*>(c)->PhyAddr() == marker;
    });
    DiscoverUntil(*server, [&] { return found > 0; });
    ASSERT_EQ(found, 1);
    auto dev = server->getDeviceByPhyAddr(QStringLiteral("02-00-00-AB-CD-EF"));
    ASSERT_TRUE(dev);
    int afterConnect = 0;
    dev->SetOnAfterConnect([&](TOTClient*) { ++afterConnect; });
    std::vector<QByteArray> reads;
    dev->SetOnPacketReceived([&](TOTClient*, const pkt_cabecera& p, const QByteArray& extra) {
        if (p.orden == ordRespuestaLectura) reads.push_back(extra);
    });
    ASSERT_TRUE(dev->Connect());
    ASSERT_TRUE(WaitFor([&] { return afterConnect == 1; }, 30000));
    // A second address of the device's network sends the flood; its own refreshes tell when
    // the replies before them have been handled.
    constexpr std::uint32_t kFlooder = 0x0A4D0003; // 10.77.0.3
    sim.SendFromStranger(Reply(kFlooder, 0x77, 0x0123, 1), 1000);
    // The checker's ticks are run here too, so that a slow machine registers the replies as
    // fast as it can.
    auto registered = [&](const std::function<bool()>& ADone) {
        return WaitFor(
            [&] {
                server->CheckerTick();
                return ADone();
            },
            120000);
    };
    ASSERT_TRUE(registered([&] { return server->DevicesCount() == 2; }));
    const int descriptors = OpenDescriptors();

    constexpr int kFlood = 1200, kBurst = 100;
    for (int sent = 0; sent < kFlood;) {
        for (int i = 0; i < kBurst; ++i, ++sent)
            sim.SendFromStranger(FloodReply(sent, kFlooder), 1000);
        const int before = markerRefreshes;
        sim.SendFromStranger(Reply(kFlooder, 0x77, 0x0123, 1), 1000);
        ASSERT_TRUE(registered([&] { return markerRefreshes > before; })) << sent;
    }
    EXPECT_EQ(server->DevicesCount(), TOstrelServer::MaxDevices);
    EXPECT_LE(OpenDescriptors() - descriptors, 2);
    EXPECT_EQ(LinesWith(QStringLiteral("the most this program keeps")), 1);

    // The device found before the flood still answers.
    dev->enviaPeticionLectura(3, 1, 0x40, 8);
    ASSERT_TRUE(WaitFor([&] { return reads.size() == 1; }, 30000));
    EXPECT_EQ(reads[0], QByteArray::fromHex("4041424344454647"));
    EXPECT_TRUE(dev->IsConnected());

    server.reset();
    dev.reset();
    WaitProcessingMessages([] { return false; }, 20);
    sim.Stop();
}

} // namespace
