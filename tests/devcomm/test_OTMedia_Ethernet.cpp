#include "DeviceTestSupport.h"

#include "devcomm/DeviceTiming.h"

#include "devcomm/OT.Media.Ethernet.h"
#include "osc/OSC.UDP.h"
#include "osc/OSC.Server.h"
#include "foundation/AfterThisCall.h"
#include "foundation/ScopeExit.h"
#include "foundation/Timing.h"
#include "foundation/WaitLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogLines.h"
#include "tests/support/WaitFor.h"
#include "transport/IPInfo.h"
#include "transport/System.mDNSSD.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace korvel;
using namespace korvel::devtest;

namespace {

// A UDP OSC server that only records where it would send, and what.
class TFakeUdpServer : public TOSCServer, public virtual IOSCServer_UDP {
    KORVEL_INTERFACES(TOSCServer, IOSCServer_UDP)
public:
    TFakeUdpServer() : TOSCServer([]() -> IOSCServerList* { return nullptr; }) {}
    std::uint16_t FPort() override { return FF; }
    std::uint16_t LPort() override { return FL; }
    void SetFPort(std::uint16_t v) override {
        FF = v;
        Log.push_back(QStringLiteral("port %1").arg(v));
    }
    void SetLPort(std::uint16_t v) override { FL = v; }
    QString IPAddr() override { return FA; }
    void SetIPAddr(const QString& v) override {
        FA = v;
        Log.push_back(QStringLiteral("ip ") + v);
    }
    void AnnounceLocalPort() override {}
    void Configure(std::uint16_t l, std::uint16_t f, const QString& a) override {
        FL = l;
        FF = f;
        FA = a;
    }
    void AddPeerListener(const void*, std::function<void()>) override {}
    void RemovePeerListener(const void*) override {}
    bool TransmitBytes(const QByteArray& b) override {
        Sent.push_back(b);
        return true;
    }
    QStringList Log;
    std::vector<QByteArray> Sent;

private:
    std::uint16_t FF = 0, FL = 8000;
    QString FA = QStringLiteral("0.0.0.0");
};

TAdapter Adapter(const char* AIP, const char* AMask) {
    TAdapter a;
    a.FName = QStringLiteral("eth0");
    a.FIPAddressList = {TInfoIPAddress(QString::fromLatin1(AIP), QString::fromLatin1(AMask))};
    return a;
}

// The model the Ethernet medium creates: a device with its Ethernet interface.
constexpr TOTDeviceType TYPE = 21;

// Every notice with the serial number its device had then.
class TSerialNotifier : public TIaAObject, public virtual IOT_DeviceNotifier {
    KORVEL_INTERFACES(TIaAObject, IOT_DeviceNotifier)
public:
    std::vector<std::pair<QString, TDeviceNotification>> Notices;
    void DeviceNotify(IOT_Server*, IDevice* ADevice, TDeviceNotification AN) override {
        Notices.emplace_back(ADevice->SerialNumber(), AN);
    }
    int Count(const QString& ASerial) const {
        return static_cast<int>(std::count_if(Notices.begin(), Notices.end(),
                                              [&](const auto& n) { return n.first == ASerial; }));
    }
};

// A clock on which making a timer takes a while: the thread that makes it is put aside that
// long (a busy machine, a sanitizer). It reads the running fake clock it stands on, whose
// timers are real ones.
class TSlowTimersClock final : public TClock {
public:
    TSlowTimersClock(korvel::test::TFakeClock& AClock, int ATimerMs)
        : FClock(AClock), FTimerMs(ATimerMs), FPrevious(SetClock(this)) {}
    ~TSlowTimersClock() override { SetClock(FPrevious); }
    TSlowTimersClock(const TSlowTimersClock&) = delete;
    TSlowTimersClock& operator=(const TSlowTimersClock&) = delete;

    std::int64_t NowMs() const override { return FClock.NowMs(); }
    QDateTime DateTime() const override { return FClock.DateTime(); }
    std::unique_ptr<TTimer> NewTimer(TTimer::TKind AKind, const char* AWhere,
                                     std::function<void()> AOnTimer) override {
        FClock.Advance(FTimerMs);
        return FClock.NewTimer(AKind, AWhere, std::move(AOnTimer));
    }

private:
    korvel::test::TFakeClock& FClock;
    int FTimerMs;
    TClock* FPrevious;
};

class EthernetMedia : public ::testing::Test {
protected:
    void SetUp() override {
        FSavedUdp = CreateOSCServer_UDP;
        CreateOSCServer_UDP = [this]() -> IntfPtr<IOSCServer_UDP> {
            auto s = TIaAObject::Create<TFakeUdpServer>();
            Servers.push_back(s);
            return s;
        };
        FSavedIP = CreateIPInfo;
        SetAdapters({Adapter("192.168.1.10", "255.255.255.0")});
        ClearDeviceRegistry();
        RegisterTestModel(TYPE);
        InitializeOTServer();
        InitOTMediaEthernet();
        Notifier = TIaAObject::Create<TRecordingNotifier>();
        GetOTServer()->RegisterDeviceNotification(Notifier.get());
    }
    // The test device's model for a type, with its Ethernet interface.
    static void RegisterTestModel(TOTDeviceType AType) {
        RegisterDevice(TestInfo(AType), [AType] {
            auto dev = TIaAObject::Create<TTestDevice>(TestInfo(AType));
            CreateEthernetIntf(dev.get());
            return IntfPtr<IDevice>(dev);
        });
    }
    void TearDown() override {
        GetOTServer()->UnregisterDeviceNotification(Notifier.get());
        FinalizeOTMediaEthernet();
        FinalizeOTServer();
        ClearDeviceRegistry();
        CreateOSCServer_UDP = FSavedUdp;
        CreateIPInfo = FSavedIP;
        FinalizeIPInfo();
    }
    void SetAdapters(std::vector<TAdapter> AAdapters) {
        CreateIPInfo = [AAdapters] { return std::make_unique<TIPInfo>(AAdapters); };
        FinalizeIPInfo();
    }
    static TOTServiceInfo Service(const char* AIP, TStringsData ATxt, std::uint16_t APort = 9000) {
        TOTServiceInfo s;
        s.Instance = QStringLiteral("Amp one");
        s.ServiceType = QStringLiteral("_osc._udp");
        s.Domain = QStringLiteral("local");
        s.Port = APort;
        s.IP = QString::fromLatin1(AIP);
        s.Intf = 3;
        s.Strings = std::move(ATxt);
        return s;
    }
    static TStringsData Txt(const char* AIp0 = "192.168.1.20|255.255.255.0|1",
                            const char* AIp1 = nullptr, const char* AHard = "00:11:22:33:44:55",
                            const char* ADevType = "21") {
        TStringsData t{{QStringLiteral("hard_addr"), QString::fromLatin1(AHard)},
                       {QStringLiteral("devtype"), QString::fromLatin1(ADevType)},
                       {QStringLiteral("dev_ver"), QStringLiteral("1.9.51")},
                       {QStringLiteral("app_ver"), QStringLiteral("1.2.3")},
                       {QStringLiteral("name"), QStringLiteral("Amp")}};
        if (AIp0) t.push_back({QStringLiteral("ip0"), QString::fromLatin1(AIp0)});
        if (AIp1) t.push_back({QStringLiteral("ip1"), QString::fromLatin1(AIp1)});
        return t;
    }
    // Lets the event loop run, and the test's clock when it has one, until every device found
    // has been made.
    static void MadeAll(korvel::test::TFakeClock* AClock = nullptr) {
        ASSERT_TRUE(EthernetDevicesMade(AClock))
            << OTMediaEthernet()->DevicesWaiting() << " devices still to be made";
    }
    // The hardware address of the n-th device of a test.
    static QString Hard(int AIndex) {
        return QStringLiteral("02:00:00:01:%1:%2")
            .arg(AIndex / 256, 2, 16, QLatin1Char('0'))
            .arg(AIndex % 256, 2, 16, QLatin1Char('0'));
    }
    // A service of the model with its own hardware address, instance and name.
    static TOTServiceInfo Named(const QString& AHard, const QString& AInstance,
                                const QString& AName = QStringLiteral("Amp")) {
        auto txt = Txt();
        txt[0].Value = AHard;
        txt[4].Value = AName;
        auto s = Service("192.168.1.20", txt);
        s.Instance = AInstance;
        return s;
    }
    // The one device listed once every device found has been made; none when there is not
    // exactly one (the caller asserts it before using it).
    IntfPtr<IDevice> Only() {
        MadeAll();
        EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
        if (GetOTServer()->DevicesCount() != 1) return {};
        return GetOTServer()->getDevices(0);
    }
    static IntfPtr<IOT_Media_Intf_Ethernet> Eth(IDevice* ADevice) {
        return ADevice->getHwIntfByMedia(QStringLiteral("Ethernet")).As<IOT_Media_Intf_Ethernet>();
    }
    // A device of its own with its Ethernet interface, made on a host with these adapters, and
    // the interface's UDP server (none when it has none); with APreset the server already has a
    // destination, 192.168.1.99:7000.
    struct TLink {
        IntfPtr<TTestDevice> Dev;
        IntfPtr<IOT_Media_Intf> Intf;
        IntfPtr<IOSCServer_UDP> Udp;
    };
    TLink LinkOn(std::vector<TAdapter> AAdapters, bool APreset) {
        SetAdapters(std::move(AAdapters));
        TLink link;
        link.Dev = TIaAObject::Create<TTestDevice>(TestInfo(TYPE));
        link.Intf = CreateEthernetIntf(link.Dev.get());
        link.Udp = link.Intf.As<IOSCServer_UDP>();
        if (link.Udp && APreset) {
            link.Udp->SetFPort(7000);
            link.Udp->SetIPAddr(QStringLiteral("192.168.1.99"));
        }
        return link;
    }

    std::vector<IntfPtr<TFakeUdpServer>> Servers;
    IntfPtr<TRecordingNotifier> Notifier;

private:
    std::function<IntfPtr<IOSCServer_UDP>()> FSavedUdp;
    std::function<std::unique_ptr<TIPInfo>()> FSavedIP;
};

} // namespace

TEST_F(EthernetMedia, AnnouncedServiceBecomesAReachableDevice) {
    OTMediaEthernet()->ServiceChanged(saAdded, Service("192.168.1.20", Txt()));
    auto dev = Only();
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->GetDevType(), TYPE);
    EXPECT_EQ(dev->SerialNumber(), QStringLiteral("00:11:22:33:44:55"));
    EXPECT_EQ(dev->Name(), QStringLiteral("Amp"));
    EXPECT_EQ(dev->getStringsValue(QStringLiteral("service_port")), QStringLiteral("9000"));
    EXPECT_EQ(dev->getStringsValue(QStringLiteral("service_ip")), QStringLiteral("192.168.1.20"));
    auto eth = Eth(dev.get());
    ASSERT_TRUE(eth);
    EXPECT_EQ(eth->HardwareAddress(), QStringLiteral("00:11:22:33:44:55"));
    EXPECT_TRUE(eth->ReceivedStrings());
    auto* data = dynamic_cast<TEtherUserData*>(eth->UserData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Instance, QStringLiteral("Amp one"));
    EXPECT_EQ(data->Intf, 3);
    EXPECT_TRUE(eth->IsActive());
    EXPECT_TRUE(eth->CanReachDevice());
    EXPECT_TRUE(dev->IsConnectable());
    ASSERT_EQ(Servers.size(), 1u);
    EXPECT_EQ(Servers[0]->Log,
              (QStringList{QStringLiteral("port 9000"), QStringLiteral("ip 192.168.1.20")}));
    EXPECT_EQ(eth->GetDevicePort(), 9000);
    EXPECT_EQ(Servers[0]->OSCTxDelay(), 5);
    ASSERT_EQ(Notifier->Notices.size(), 1u);
    EXPECT_EQ(Notifier->Notices[0].Notification, dnAdded);
    // The interface hands out its server's interfaces.
    EXPECT_TRUE(eth.As<IOSCServer_UDP>());
}

TEST_F(EthernetMedia, MissingOrMalformedTxtDataCreatesNothing) {
    struct Case {
        const char* Name;
        TStringsData Txt;
        const char* IP;
    };
    const Case cases[] = {
        {"no hard_addr", Txt("192.168.1.20|255.255.255.0|1", nullptr, ""), "192.168.1.20"},
        {"hard_addr with a separator", Txt(nullptr, nullptr, "00;11"), "192.168.1.20"},
        {"devtype 0", Txt(nullptr, nullptr, "A", "0"), "192.168.1.20"},
        {"devtype 256", Txt(nullptr, nullptr, "A", "256"), "192.168.1.20"},
        {"devtype 277 (would wrap to 21)", Txt(nullptr, nullptr, "A", "277"), "192.168.1.20"},
        {"devtype negative", Txt(nullptr, nullptr, "A", "-21"), "192.168.1.20"},
        {"devtype text", Txt(nullptr, nullptr, "A", "21a"), "192.168.1.20"},
        {"devtype missing", TStringsData{{QStringLiteral("hard_addr"), QStringLiteral("A")}},
         "192.168.1.20"},
        {"ip0 one part", Txt("192.168.1.20"), "192.168.1.20"},
        {"ip0 bad address", Txt("192.168.1.300|255.255.255.0|1"), "192.168.1.20"},
        {"ip0 bad flag", Txt("192.168.1.20|255.255.255.0|yes"), "192.168.1.20"},
        {"ip1 five parts", Txt(nullptr, "10.0.0.2|255.0.0.0|10.0.0.1|1|9"), "192.168.1.20"},
        {"service address", Txt(), "not-an-address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OTMediaEthernet()->ServiceChanged(saAdded, Service(c.IP, c.Txt));
        OTMediaEthernet()->ServiceChanged(saChanged, Service(c.IP, c.Txt));
        MadeAll();
        EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    }
    EXPECT_TRUE(Notifier->Notices.empty());
    // Another service type is not ours.
    auto other = Service("192.168.1.20", Txt());
    other.ServiceType = QStringLiteral("_http._tcp");
    OTMediaEthernet()->ServiceChanged(saAdded, other);
    MadeAll();
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    // A type without a model creates nothing either.
    OTMediaEthernet()->ServiceChanged(saAdded,
                                      Service("192.168.1.20", Txt(nullptr, nullptr, "B", "22")));
    MadeAll();
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
}

TEST_F(EthernetMedia, ServiceFoundTwiceIsOneDeviceLostOnlyWhenBothGo) {
    SetAdapters({Adapter("192.168.1.10", "255.255.255.0"), Adapter("10.0.0.10", "255.0.0.0")});
    const auto txt = Txt("192.168.1.20|255.255.255.0|1", "10.0.0.20|255.0.0.0|0.0.0.0|0");
    OTMediaEthernet()->ServiceChanged(saAdded, Service("192.168.1.20", txt));
    OTMediaEthernet()->ServiceChanged(saAdded, Service("10.0.0.20", txt));
    auto dev = Only();
    ASSERT_TRUE(dev);
    ASSERT_EQ(Servers.size(), 1u);
    // The first address is reachable and not link-local: the second announcement is not used.
    EXPECT_EQ(Servers[0]->IPAddr(), QStringLiteral("192.168.1.20"));
    OTMediaEthernet()->ServiceChanged(saRemoved, Service("10.0.0.20", txt));
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
    OTMediaEthernet()->ServiceChanged(saRemoved, Service("192.168.1.20", txt));
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    ASSERT_EQ(Notifier->Notices.size(), 2u);
    EXPECT_EQ(Notifier->Notices[1].Notification, dnRemoved);
}

TEST_F(EthernetMedia, IPPairsFromTheirThreeAndFourPartForms) {
    OTMediaEthernet()->ServiceChanged(
        saAdded, Service("192.168.1.20",
                         Txt("192.168.1.20|255.255.255.0|1", "10.0.0.20|255.0.0.0|10.0.0.1|0")));
    auto dev = Only();
    ASSERT_TRUE(dev);
    auto eth = Eth(dev.get());
    ASSERT_TRUE(eth);
    const TIPPair p0 = eth->getIPPair(0);
    EXPECT_EQ(p0.IP, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(p0.DefaultGateway, QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(p0.IsEnabled);
    const TIPPair p1 = eth->getIPPair(1);
    EXPECT_EQ(p1.DefaultGateway, QStringLiteral("10.0.0.1"));
    EXPECT_TRUE(p1.IsEnabled); // whatever part 3 says
    EXPECT_EQ(eth->IPPairUsed().IP, QStringLiteral("192.168.1.20"));
    // Only the gateway or the flag changed: the pair stays and no change notice is sent.
    TMsgRecorder rec(dev->GetMsgServer().get(), {msgDevHwIntfChanged});
    OTMediaEthernet()->ServiceChanged(
        saChanged, Service("192.168.1.20", Txt("192.168.1.20|255.255.255.0|192.168.1.1|0")));
    EXPECT_TRUE(eth->getIPPair(0).IsEnabled);
    EXPECT_EQ(rec.Count(msgDevHwIntfChanged), 0);
    OTMediaEthernet()->ServiceChanged(saChanged,
                                      Service("192.168.1.20", Txt("192.168.1.21|255.255.255.0")));
    EXPECT_EQ(eth->getIPPair(0).IP, QStringLiteral("192.168.1.21"));
    EXPECT_EQ(rec.Count(msgDevHwIntfChanged), 1);
}

TEST_F(EthernetMedia, DestinationFollowsReachability) {
    struct Case {
        const char* Name;
        std::vector<TAdapter> Adapters;
        const char* Ip0;
        const char* Ip1;
        const char* Announced;
        bool Preset; // the server already has a destination
        const char* Expected;
    };
    const std::vector<TAdapter> lan{Adapter("192.168.1.10", "255.255.255.0")};
    const std::vector<TAdapter> both{Adapter("192.168.1.10", "255.255.255.0"),
                                     Adapter("169.254.1.1", "255.255.0.0")};
    const Case cases[] = {
        {"first address reachable", lan, "192.168.1.20|255.255.255.0", "10.0.0.2|255.0.0.0",
         "192.168.1.20", false, "192.168.1.20"},
        {"first address unreachable", lan, "172.16.0.2|255.255.0.0", "10.0.0.2|255.0.0.0",
         "172.16.0.2", false, "0.0.0.0"},
        {"link-local first, second reachable, no destination yet", both, "169.254.7.7|255.255.0.0",
         "192.168.1.20|255.255.255.0", "169.254.7.7", false, "169.254.7.7"},
        {"link-local first, second reachable, destination kept", both, "169.254.7.7|255.255.0.0",
         "192.168.1.20|255.255.255.0", "169.254.7.7", true, "192.168.1.99"},
        {"second address used when the first is link-local", both, "169.254.7.7|255.255.0.0",
         "192.168.1.20|255.255.255.0", "192.168.1.20", true, "192.168.1.20"},
        {"second address not used when the first is routable and reachable", lan,
         "192.168.1.21|255.255.255.0", "192.168.1.20|255.255.255.0", "192.168.1.20", true,
         "192.168.1.99"},
        {"second address used when the first is unreachable", lan, "172.16.0.2|255.255.0.0",
         "192.168.1.20|255.255.255.0", "192.168.1.20", false, "192.168.1.20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto [dev, intf, udp] = LinkOn(c.Adapters, c.Preset);
        ASSERT_TRUE(udp);
        intf->InitFromNetwork({{QStringLiteral("ip0"), QString::fromLatin1(c.Ip0)},
                               {QStringLiteral("ip1"), QString::fromLatin1(c.Ip1)},
                               {QStringLiteral("service_port"), QStringLiteral("9000")},
                               {QStringLiteral("service_ip"), QString::fromLatin1(c.Announced)}});
        EXPECT_EQ(udp->IPAddr(), QString::fromLatin1(c.Expected));
    }
}

// The device's host may have more addresses than the one its service resolved to (a device on
// two networks, two addresses on one, first heard in any order): the device's first address is
// taken when the host has it, else its second.
TEST_F(EthernetMedia, DestinationIsChosenAmongEveryAddressOfTheHost) {
    struct Case {
        const char* Name;
        std::vector<TAdapter> Adapters;
        const char* Ip0;
        const char* Ip1; // none when null
        const char* Announced;
        const char* Host; // every address of the host, split by spaces
        bool Preset;      // the server already has a destination
        const char* Expected;
    };
    const std::vector<TAdapter> lan{Adapter("192.168.1.10", "255.255.255.0")};
    const std::vector<TAdapter> two{Adapter("192.168.1.10", "255.255.255.0"),
                                    Adapter("10.0.0.10", "255.0.0.0")};
    const std::vector<TAdapter> linkLocal{Adapter("192.168.1.10", "255.255.255.0"),
                                          Adapter("169.254.1.1", "255.255.0.0")};
    const Case cases[] = {
        {"two networks, the first address heard second", two, "192.168.1.20|255.255.255.0",
         "10.0.0.20|255.0.0.0", "10.0.0.20", "10.0.0.20 192.168.1.20", false, "192.168.1.20"},
        {"two networks, the first address kept whichever is announced", two,
         "192.168.1.20|255.255.255.0", "10.0.0.20|255.0.0.0", "10.0.0.20", "10.0.0.20 192.168.1.20",
         true, "192.168.1.20"},
        {"one network, two addresses, the first heard is not the first address", lan,
         "192.168.1.21|255.255.255.0|1", nullptr, "192.168.1.20", "192.168.1.20 192.168.1.21",
         false, "192.168.1.21"},
        {"the host no longer has the first address: the second", two, "192.168.1.20|255.255.255.0",
         "10.0.0.20|255.0.0.0", "10.0.0.20", "10.0.0.20", true, "10.0.0.20"},
        {"a link-local first address gives way to the second the host has", linkLocal,
         "169.254.7.7|255.255.0.0", "192.168.1.20|255.255.255.0", "169.254.7.7",
         "169.254.7.7 192.168.1.20", false, "192.168.1.20"},
        {"an address of the host that is neither changes nothing", lan,
         "192.168.1.21|255.255.255.0", nullptr, "192.168.1.20", "192.168.1.20 192.168.1.30", true,
         "192.168.1.99"},
        {"neither address reachable", lan, "172.16.0.2|255.255.0.0", "10.0.0.2|255.0.0.0",
         "172.16.0.2", "10.0.0.2 172.16.0.2", false, "0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto [dev, intf, udp] = LinkOn(c.Adapters, c.Preset);
        ASSERT_TRUE(udp);
        auto* eth = dynamic_cast<TOTIntf_Ethernet*>(intf.get());
        ASSERT_TRUE(eth);
        eth->SetHostAddresses(QString::fromLatin1(c.Host).split(QLatin1Char(' ')));
        TStringsData strings{{QStringLiteral("ip0"), QString::fromLatin1(c.Ip0)}};
        if (c.Ip1) strings.push_back({QStringLiteral("ip1"), QString::fromLatin1(c.Ip1)});
        strings.push_back({QStringLiteral("service_port"), QStringLiteral("9000")});
        strings.push_back({QStringLiteral("service_ip"), QString::fromLatin1(c.Announced)});
        intf->InitFromNetwork(strings);
        EXPECT_EQ(udp->IPAddr(), QString::fromLatin1(c.Expected));
    }
}

// The medium hands each service change's host addresses to the device's link: a device first
// heard on the network of its second address moves to its first once the host is heard with it
// too, stays there, and follows the host that keeps only the second.
TEST_F(EthernetMedia, ALinkFollowsTheAddressesItsHostIsHeardWith) {
    SetAdapters({Adapter("192.168.1.10", "255.255.255.0"), Adapter("10.0.0.10", "255.0.0.0")});
    const auto txt = Txt("192.168.1.20|255.255.255.0|1", "10.0.0.20|255.0.0.0");
    const struct {
        TServiceAction Action;
        QStringList Host;
        const char* Expected;
    } steps[] = {
        {saAdded, {"10.0.0.20"}, "10.0.0.20"},
        {saChanged, {"10.0.0.20", "192.168.1.20"}, "192.168.1.20"},
        {saChanged, {"192.168.1.20", "10.0.0.20"}, "192.168.1.20"},
        {saChanged, {"10.0.0.20"}, "10.0.0.20"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Host.join(' ').toStdString());
        auto s = Service("10.0.0.20", txt);
        s.Addresses = step.Host;
        OTMediaEthernet()->ServiceChanged(step.Action, s);
        MadeAll();
        ASSERT_EQ(Servers.size(), 1u);
        EXPECT_EQ(Servers[0]->IPAddr(), QString::fromLatin1(step.Expected));
        EXPECT_EQ(Servers[0]->FPort(), 9000);
    }
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
}

TEST_F(EthernetMedia, SecondPairIsSetWholeTheFirstOnlyEnabledAndBothAreSentToTheDevice) {
    OTMediaEthernet()->ServiceChanged(saAdded,
                                      Service("192.168.1.20", Txt("192.168.1.20|255.255.255.0|1")));
    auto dev = Only();
    ASSERT_TRUE(dev);
    auto eth = Eth(dev.get());
    ASSERT_TRUE(eth);
    ASSERT_EQ(Servers.size(), 1u);
    Servers[0]->Sent.clear();
    eth->setIPPair(0, TIPPair{QStringLiteral("1.2.3.4"), QStringLiteral("255.0.0.0"), {}, false});
    EXPECT_EQ(eth->getIPPair(0).IP, QStringLiteral("192.168.1.20"));
    EXPECT_FALSE(eth->getIPPair(0).IsEnabled);
    eth->setIPPair(1, TIPPair{QStringLiteral("10.1.2.3"), QStringLiteral("255.255.0.0"),
                              QStringLiteral("10.1.0.1"), true});
    EXPECT_EQ(eth->getIPPair(1).DefaultGateway, QStringLiteral("10.1.0.1"));
    // Sends to a device are paced 5 ms apart.
    WaitProcessingMessages([&] { return Servers[0]->Sent.size() >= 2; }, 2000);
    ASSERT_EQ(Servers[0]->Sent.size(), 2u);
    const QByteArray expected = QByteArray("/osc/setNetInfo\0", 16) + QByteArray(",iiiiT\0\0", 8) +
                                QByteArray::fromHex("00000001"
                                                    "0A010203"
                                                    "FFFF0000"
                                                    "0A010001");
    EXPECT_EQ(Servers[0]->Sent[1].toHex(), expected.toHex());
    EXPECT_TRUE(Servers[0]->Sent[0].contains(QByteArray(",iiiiF", 6)));
}

TEST_F(EthernetMedia, RedetectionRefreshesOnlyARebootingDevice) {
    OTMediaEthernet()->ServiceChanged(saAdded, Service("192.168.1.20", Txt()));
    auto dev = Only();
    ASSERT_TRUE(dev);
    auto model = IntfPtr<TTestDevice>(static_cast<TTestDevice*>(dev->GetDeviceObject()));
    auto txt = Txt();
    txt[4].Value = QStringLiteral("Renamed");
    OTMediaEthernet()->ServiceChanged(saRedetected, Service("192.168.1.20", txt));
    EXPECT_EQ(dev->Name(), QStringLiteral("Amp"));
    model->IncludeState(dsIsRebooting);
    OTMediaEthernet()->ServiceChanged(saRedetected, Service("192.168.1.20", txt));
    EXPECT_EQ(dev->Name(), QStringLiteral("Renamed"));
    EXPECT_FALSE(dev->IsRebooting());
}

TEST_F(EthernetMedia, ActiveSearchAsksDnsSdForTheDevicesService) {
    std::vector<std::pair<TOTServiceInfo, bool>> asked;
    const auto saved = EthernetDNSHooks;
    EthernetDNSHooks.RefreshService = [&](const TOTServiceInfo& s, bool on) {
        asked.emplace_back(s, on);
    };
    QStringList found;
    EthernetDNSHooks.FindService = [&](const QString& t, const QString& d) {
        found << t + QLatin1Char('/') + d;
    };
    OTMediaEthernet()->ServiceChanged(saAdded, Service("192.168.1.20", Txt()));
    auto dev = Only();
    IntfPtr<IOT_Media_Intf_Ethernet> eth;
    if (dev) eth = Eth(dev.get());
    if (eth) eth->ActiveSearchForDevice(true);
    GetOTServer()->SendDiscover();
    EthernetDNSHooks = saved;
    ASSERT_TRUE(eth);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first.Instance, QStringLiteral("Amp one"));
    EXPECT_EQ(asked[0].first.HostName, QStringLiteral("Amp.local"));
    EXPECT_EQ(asked[0].first.Intf, 3);
    EXPECT_TRUE(asked[0].second);
    EXPECT_EQ(found, QStringList{QStringLiteral("_osc._udp/local")});
}

// Services naming ever new hardware addresses make devices only up to a bound: a refused
// newcomer is said once, the devices already made keep following their services, and a
// newcomer is taken again once a device has gone. A service the medium ignores is said when
// found, not at every answer that repeats it.
TEST_F(EthernetMedia, DevicesMadeFromServicesAreBoundedAndTheKnownOnesKeepWorking) {
    const int limit = TOTMediaEthernet::MAX_DEVICES;
    korvel::test::TLogLines log;
    auto hard = [](int i) {
        return QStringLiteral("02:00:00:00:%1:%2")
            .arg(i / 256, 2, 16, QLatin1Char('0'))
            .arg(i % 256, 2, 16, QLatin1Char('0'))
            .toLatin1();
    };
    auto service = [&](int i, const char* AName = "Amp") {
        auto txt = Txt("192.168.1.20|255.255.255.0|1", nullptr, hard(i).constData());
        txt[4].Value = QString::fromLatin1(AName);
        auto s = Service("192.168.1.20", txt);
        s.Instance = QStringLiteral("amp %1").arg(i);
        return s;
    };
    for (int i = 0; i < limit + 10; ++i)
        OTMediaEthernet()->ServiceChanged(saAdded, service(i));
    MadeAll();
    EXPECT_EQ(GetOTServer()->DevicesCount(), limit);
    EXPECT_FALSE(GetOTServer()->getDevicesSN(QString::fromLatin1(hard(limit))));
    EXPECT_EQ(log.Lines().filter("left out").size(), 1) << log.Lines().join('\n').toStdString();
    // Known devices keep following their services.
    OTMediaEthernet()->ServiceChanged(saChanged, service(5, "Renamed"));
    const IntfPtr<IDevice> renamed = GetOTServer()->getDevicesSN(QString::fromLatin1(hard(5)));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->Name(), QStringLiteral("Renamed"));
    // One goes: a newcomer is taken; the next one beyond the bound is said again.
    OTMediaEthernet()->ServiceChanged(saRemoved, service(3));
    OTMediaEthernet()->ServiceChanged(saAdded, service(limit + 1));
    MadeAll();
    EXPECT_TRUE(GetOTServer()->getDevicesSN(QString::fromLatin1(hard(limit + 1))));
    OTMediaEthernet()->ServiceChanged(saAdded, service(limit + 2));
    MadeAll();
    EXPECT_EQ(GetOTServer()->DevicesCount(), limit);
    EXPECT_EQ(log.Lines().filter("left out").size(), 2);

    // An ignored service: one line when found, none at each answer repeating it.
    const auto bad = Service("192.168.1.20", Txt(nullptr, nullptr, "00;11"));
    const qsizetype before = log.Lines().filter("ignored").size();
    OTMediaEthernet()->ServiceChanged(saAdded, bad);
    for (int i = 0; i < 5; ++i)
        OTMediaEthernet()->ServiceChanged(saRedetected, bad);
    EXPECT_EQ(log.Lines().filter("ignored").size(), before + 1);
}

// A device under update restarts into each file it is sent and may say goodbye on the way
// down: it stays listed and is not disconnected, its return (a restart's pause later) finds the
// same device, and the goodbye held back is taken back by that return, so that a later goodbye
// removes it.
TEST_F(EthernetMedia, AGoodbyeOfADeviceUnderUpdateKeepsItForItsReturn) {
    korvel::test::TFakeClock clock(korvel::test::TFakeClock::Running);
    const auto service = Service("192.168.1.20", Txt());
    OTMediaEthernet()->ServiceChanged(saAdded, service);
    MadeAll();
    auto dev = Only();
    ASSERT_TRUE(dev);
    auto model = IntfPtr<TTestDevice>(static_cast<TTestDevice*>(dev->GetDeviceObject()));
    model->IncludeState(dsIsUpdating);
    for (int restart = 0; restart < 3; ++restart) {
        SCOPED_TRACE(restart);
        OTMediaEthernet()->ServiceChanged(saRemoved, service);
        EXPECT_TRUE(SameIntfObject(Only().get(), dev.get()));
        EXPECT_EQ(model->Disconnects, 0);
        clock.Advance(Timing<TDeviceTiming>().RestartPauseMs);
        OTMediaEthernet()->ServiceChanged(saAdded, service);
        EXPECT_TRUE(SameIntfObject(Only().get(), dev.get()));
        EXPECT_FALSE(model->IsRebooting());
    }
    EXPECT_EQ(Notifier->Notices.size(), 1u); // listed once, never dropped
    model->ExcludeState(dsIsUpdating);
    OTMediaEthernet()->ServiceChanged(saRemoved, service);
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    ASSERT_EQ(Notifier->Notices.size(), 2u);
    EXPECT_EQ(Notifier->Notices[1].Notification, dnRemoved);

    // A goodbye held back for a device the server then lets go is forgotten: the device's
    // return makes a device that is listed.
    OTMediaEthernet()->ServiceChanged(saAdded, service);
    MadeAll();
    dev = Only();
    ASSERT_TRUE(dev);
    model = IntfPtr<TTestDevice>(static_cast<TTestDevice*>(dev->GetDeviceObject()));
    model->IncludeState(dsIsUpdating);
    OTMediaEthernet()->ServiceChanged(saRemoved, service);
    GetOTServer()->SetActive(true);
    GetOTServer()->SetActive(false);
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    dev.reset();
    model.reset();
    OTMediaEthernet()->ServiceChanged(saAdded, service);
    MadeAll();
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
}

// What the services of a device under update say while it restarts is settled when the update
// ends: a goodbye is held for the service that said it and taken back only by that service's
// return, those not taken back apply then, and a device back as another type gets that type's
// model. Until the end the update's model stays listed, once.
struct TServiceStep {
    TServiceAction Action;
    const char* Instance;
    const char* Address = "192.168.1.20";
    TOTDeviceType Type = TYPE;
};
struct THeldCase {
    const char* Name;
    std::vector<TServiceStep> Found;   // before the update
    std::vector<TServiceStep> During;  // while it is updated and restarts
    TOTDeviceType TypeAfter;           // the model listed once the update has ended
    std::vector<TServiceStep> Leaving; // goodbyes after the update: listed until the last one
};

TEST_F(EthernetMedia, WhatItsServicesSaidDuringAnUpdateAppliesWhenTheUpdateEnds) {
    korvel::test::TFakeClock clock(korvel::test::TFakeClock::Running);
    constexpr TOTDeviceType kOther = TYPE + 1;
    RegisterTestModel(kOther);
    const THeldCase cases[] = {
        {"a second service's goodbye, not back",
         {{saAdded, "Amp one"}, {saAdded, "Amp two"}},
         {{saRemoved, "Amp one"}, {saRemoved, "Amp two"}, {saAdded, "Amp one"}},
         TYPE,
         {{saRemoved, "Amp one"}}},
        {"renamed during the update, its old name expiring",
         {{saAdded, "Amp one"}},
         {{saAdded, "Amp renamed"},
          {saRemoved, "Amp renamed"},
          {saRemoved, "Amp one"},
          {saAdded, "Amp renamed"}},
         TYPE,
         {{saRemoved, "Amp renamed"}}},
        {"two goodbyes held at once, both services back",
         {{saAdded, "Amp one"}, {saAdded, "Amp two"}},
         {{saRemoved, "Amp one"},
          {saRemoved, "Amp two"},
          {saAdded, "Amp two"},
          {saAdded, "Amp one"}},
         TYPE,
         {{saRemoved, "Amp one"}, {saRemoved, "Amp two"}}},
        // One service heard at two addresses: each goodbye of it is one report.
        {"a service's two goodbyes, one back",
         {{saAdded, "Amp one"}, {saAdded, "Amp one", "192.168.1.21"}},
         {{saRemoved, "Amp one"}, {saRemoved, "Amp one", "192.168.1.21"}, {saAdded, "Amp one"}},
         TYPE,
         {{saRemoved, "Amp one"}}},
        {"a service's two goodbyes, both back",
         {{saAdded, "Amp one"}, {saAdded, "Amp one", "192.168.1.21"}},
         {{saRemoved, "Amp one"},
          {saRemoved, "Amp one", "192.168.1.21"},
          {saAdded, "Amp one"},
          {saAdded, "Amp one", "192.168.1.21"}},
         TYPE,
         {{saRemoved, "Amp one"}, {saRemoved, "Amp one", "192.168.1.21"}}},
        {"back as another type",
         {{saAdded, "Amp one"}},
         {{saRemoved, "Amp one"}, {saAdded, "Amp one", "192.168.1.20", kOther}},
         kOther,
         {{saRemoved, "Amp one", "192.168.1.20", kOther}}},
    };
    int row = 0;
    for (const THeldCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString hard = Hard(++row);
        auto say = [&](const TServiceStep& AStep) {
            auto s = Named(hard, QString::fromLatin1(AStep.Instance));
            s.IP = QString::fromLatin1(AStep.Address);
            s.Strings[1].Value = QString::number(AStep.Type);
            OTMediaEthernet()->ServiceChanged(AStep.Action, s);
        };
        auto listed = [&] { return GetOTServer()->getDevicesSN(hard); };
        for (const TServiceStep& step : c.Found)
            say(step);
        MadeAll();
        const IntfPtr<IDevice> updated = listed();
        ASSERT_TRUE(updated);
        auto* model = static_cast<TTestDevice*>(updated->GetDeviceObject());
        model->IncludeState(dsIsUpdating);
        // Each heard a restart's pause after the one before (what is heard of a device at once
        // after its goodbye is not yet its return).
        for (const TServiceStep& step : c.During) {
            clock.Advance(Timing<TDeviceTiming>().RestartPauseMs);
            say(step);
            EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
            EXPECT_TRUE(SameIntfObject(listed().get(), updated.get()));
        }
        EXPECT_FALSE(model->IsRebooting()); // its services came back

        model->ExcludeState(dsIsUpdating);
        QCoreApplication::processEvents();
        MadeAll();
        ASSERT_EQ(GetOTServer()->DevicesCount(), 1);
        ASSERT_TRUE(listed());
        EXPECT_EQ(listed()->GetDevType(), c.TypeAfter);
        EXPECT_EQ(SameIntfObject(listed().get(), updated.get()), c.TypeAfter == TYPE);
        for (std::size_t i = 0; i < c.Leaving.size(); ++i) {
            EXPECT_TRUE(listed()) << "before goodbye " << i;
            say(c.Leaving[i]);
        }
        EXPECT_FALSE(listed());
        EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
        GetOTServer()->SetActive(true);
        GetOTServer()->SetActive(false);
    }
}

// A device under update found through several services, as the registry holds them among those
// of many other devices (60 and 256 devices in all): the goodbye of one of its services while
// the registry still holds another (an older name not yet expired, a second name, the new name
// of a rename) leaves it up and is held; the goodbye of the last one takes it down, and only
// what is heard of it a restart's pause after that is its return (an answer at once after the
// goodbye may be a cache's). What was held applies when the update ends: the device is listed
// once, as the model it was, until the last of its services says goodbye; the others keep theirs.
struct TNamesStep {
    TServiceAction Action;
    const char* Instance;
    bool PauseBefore; // heard a restart's pause after the step before, else at once
    bool Rebooting;   // the device as the console sees it afterwards
    TOTDeviceType Type = TYPE;
};
struct TNamesCase {
    const char* Name;
    std::vector<const char*> Found;   // before the update
    std::vector<TNamesStep> During;   // while it is updated and restarts
    std::vector<const char*> Leaving; // goodbyes after the update: listed until the last one
};

TEST_F(EthernetMedia, OnlyTheGoodbyeOfItsLastServiceTakesADeviceUnderUpdateDown) {
    korvel::test::TFakeClock clock(korvel::test::TFakeClock::Running);
    constexpr TOTDeviceType kOther = TYPE + 1;
    RegisterTestModel(kOther);
    TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
    const TScopeExit freeRegistry("registry", [] { TDNSServices::FreeClass(); });
    OTMediaEthernet()->Subscribe();
    auto tell = [](TServiceAction AAction, const TOTServiceInfo& AService) {
        auto s = std::make_unique<TDNSService>();
        s->FInstance = AService.Instance;
        s->FServiceType = AService.ServiceType;
        s->FDomain = AService.Domain;
        s->FPort = AService.Port;
        s->FIP = AService.IP;
        for (const auto& p : AService.Strings)
            s->FStrings.push_back({p.Key, p.Value});
        TDNSServices::Instance()->ServiceChanged(AAction, std::move(s));
    };

    const TNamesCase cases[] = {
        {"an older name's goodbye",
         {"Amp old", "Amp"},
         {{saRemoved, "Amp old", false, false},
          {saRemoved, "Amp", true, true},
          {saAdded, "Amp", true, false}},
         {"Amp"}},
        {"renamed: the new name, then the old one's goodbye",
         {"Amp"},
         {{saAdded, "Amp stage", false, false},
          {saRemoved, "Amp", false, false},
          {saRemoved, "Amp stage", true, true},
          {saAdded, "Amp stage", true, false}},
         {"Amp stage"}},
        {"both names' goodbyes as it restarts, both back",
         {"Amp", "Amp two"},
         {{saRemoved, "Amp", false, false},
          {saRemoved, "Amp two", false, true},
          {saAdded, "Amp two", true, false},
          {saAdded, "Amp", false, false}},
         {"Amp", "Amp two"}},
        {"answered at once after its goodbye, then heard after the pause",
         {"Amp"},
         {{saRemoved, "Amp", false, true},
          {saAdded, "Amp", false, true},
          {saAdded, "Amp", true, false}},
         {"Amp"}},
        {"back as another type under one name, which then says goodbye",
         {"Amp", "Amp two"},
         {{saRemoved, "Amp", false, false},
          {saAdded, "Amp", true, false, kOther},
          {saRemoved, "Amp", true, false, kOther}},
         {"Amp two"}},
    };
    int hard = 0;
    for (const int devices : {60, 256}) {
        SCOPED_TRACE(devices);
        // The others, each under a name of its own.
        std::vector<TOTServiceInfo> crowd;
        for (int i = 1; i < devices; ++i) {
            crowd.push_back(Named(Hard(++hard), QStringLiteral("Crowd %1").arg(i)));
            tell(saAdded, crowd.back());
        }
        MadeAll();
        ASSERT_EQ(GetOTServer()->DevicesCount(), devices - 1);
        for (const TNamesCase& c : cases) {
            SCOPED_TRACE(c.Name);
            const QString addr = Hard(++hard);
            auto service = [&](const char* AInstance, TOTDeviceType AType = TYPE) {
                auto s =
                    Named(addr, QString::fromLatin1(AInstance), QString::fromLatin1(AInstance));
                s.Strings[1].Value = QString::number(AType);
                return s;
            };
            auto listed = [&] { return GetOTServer()->getDevicesSN(addr); };
            const std::size_t noticed = Notifier->Notices.size();
            for (const char* name : c.Found)
                tell(saAdded, service(name));
            MadeAll();
            const IntfPtr<IDevice> updated = listed();
            ASSERT_TRUE(updated);
            auto* model = static_cast<TTestDevice*>(updated->GetDeviceObject());
            model->IncludeState(dsIsUpdating);
            for (const TNamesStep& step : c.During) {
                if (step.PauseBefore) clock.Advance(Timing<TDeviceTiming>().RestartPauseMs);
                tell(step.Action, service(step.Instance, step.Type));
                EXPECT_EQ(model->IsRebooting(), step.Rebooting)
                    << step.Instance << (step.Action == saRemoved ? " goodbye" : " heard");
                EXPECT_EQ(GetOTServer()->DevicesCount(), devices);
                EXPECT_TRUE(SameIntfObject(listed().get(), updated.get()));
            }
            model->ExcludeState(dsIsUpdating);
            QCoreApplication::processEvents();
            MadeAll();
            ASSERT_EQ(GetOTServer()->DevicesCount(), devices);
            ASSERT_TRUE(listed());
            EXPECT_TRUE(SameIntfObject(listed().get(), updated.get()));
            for (std::size_t i = 0; i < c.Leaving.size(); ++i) {
                EXPECT_TRUE(listed()) << "before goodbye " << i;
                tell(saRemoved, service(c.Leaving[i]));
            }
            EXPECT_FALSE(listed());
            EXPECT_EQ(GetOTServer()->DevicesCount(), devices - 1);
            // Announced to the chooser once as it came and once as it went, and nothing else.
            std::vector<std::pair<IDevice*, TDeviceNotification>> notices;
            for (std::size_t i = noticed; i < Notifier->Notices.size(); ++i)
                notices.emplace_back(Notifier->Notices[i].Device,
                                     Notifier->Notices[i].Notification);
            const std::vector<std::pair<IDevice*, TDeviceNotification>> once{
                {updated.get(), dnAdded}, {updated.get(), dnRemoved}};
            EXPECT_EQ(notices, once);
        }
        for (const TOTServiceInfo& s : crowd)
            tell(saRemoved, s);
        EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    }
}

// A device an update gave up on (or the reliability layer lost) is not responding until
// discovery hears it again: an answer of its service refreshes it, as one of a device that
// restarts does.
TEST_F(EthernetMedia, AnAnswerRefreshesADeviceThatIsNotResponding) {
    OTMediaEthernet()->ServiceChanged(saAdded, Service("192.168.1.20", Txt()));
    MadeAll();
    const auto dev = Only();
    ASSERT_TRUE(dev);
    static_cast<TTestDevice*>(dev->GetDeviceObject())->IncludeState(dsIsNotResponding);
    auto txt = Txt();
    txt[4].Value = QStringLiteral("Renamed");
    OTMediaEthernet()->ServiceChanged(saRedetected, Service("192.168.1.20", txt));
    EXPECT_FALSE(dev->IsNotResponding());
    EXPECT_EQ(dev->Name(), QStringLiteral("Renamed"));
}

// One delivery of the registry that completes the services of many new devices: they are made
// a few at a time, and what else waits for the event loop (calls posted before, a timer of no
// interval) runs between them. Each device is made once, in the order found, and announced
// once.
TEST_F(EthernetMedia, ManyNewDevicesAreMadeAFewAtATimeWithTheEventLoopBetween) {
    const int n = 3 * TOTMediaEthernet::MAKE_PER_PASS + 2;
    int made = 0;
    RegisterDevice(TestInfo(TYPE), [&made] {
        ++made;
        auto dev = TIaAObject::Create<TTestDevice>(TestInfo(TYPE));
        CreateEthernetIntf(dev.get());
        return IntfPtr<IDevice>(dev);
    });
    auto notifier = TIaAObject::Create<TSerialNotifier>();
    GetOTServer()->RegisterDeviceNotification(notifier.get());
    QObject context;
    // The devices listed whenever the posted call and the timer ran.
    std::vector<int> posted, timed;
    std::function<void()> post = [&] {
        posted.push_back(GetOTServer()->DevicesCount());
        if (posted.back() < n) RunAfterThisCall("test", &context, post);
    };
    RunAfterThisCall("test", &context, post);
    QTimer zero;
    zero.setInterval(0);
    QObject::connect(&zero, &QTimer::timeout, &context,
                     [&] { timed.push_back(GetOTServer()->DevicesCount()); });
    zero.start();

    for (int i = 0; i < n; ++i)
        OTMediaEthernet()->ServiceChanged(saAdded, Named(Hard(i), QStringLiteral("amp %1").arg(i)));
    const int atOnce = GetOTServer()->DevicesCount();
    EXPECT_GE(atOnce, 1);
    EXPECT_LE(atOnce, TOTMediaEthernet::MAKE_PER_PASS);
    ASSERT_TRUE(korvel::test::WaitFor(
        [&] { return GetOTServer()->DevicesCount() == n && !posted.empty() && posted.back() == n; },
        10000));
    zero.stop();
    GetOTServer()->UnregisterDeviceNotification(notifier.get());

    auto between = [&](const std::vector<int>& ASeen) {
        std::set<int> counts;
        for (int c : ASeen)
            if (c > 0 && c < n) counts.insert(c);
        return counts.size();
    };
    EXPECT_GE(between(posted), 2u) << "the posted call ran only once no device was left to make";
    EXPECT_GE(between(timed), 2u) << "the timer ran only once no device was left to make";
    EXPECT_EQ(made, n);
    ASSERT_EQ(notifier->Notices.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(notifier->Notices[static_cast<std::size_t>(i)].first, Hard(i));
        EXPECT_EQ(notifier->Notices[static_cast<std::size_t>(i)].second, dnAdded);
    }
}

// A go of the event loop makes the first device waiting whatever time has passed since it
// began, and no more once its making has taken MAKE_PASS_MS: on a busy machine a device found
// alone is made at once and every go makes one at least, while devices whose making is slow
// leave the event loop its turn.
TEST_F(EthernetMedia, AGoMakesItsFirstDeviceAlwaysAndNoMoreOnceItsTimeIsUp) {
    const int bound = TOTMediaEthernet::MAKE_PASS_MS;
    const int found = TOTMediaEthernet::MAKE_PER_PASS;
    struct TCase {
        const char* Name;
        int ModelMs; // how long making a model takes
        int TimerMs; // how long making a timer takes (opening a go makes one)
        int Most;    // the devices made at once, at most
    };
    const TCase cases[] = {
        {"each model takes the whole time of a go", bound, 0, 1},
        {"each model takes most of the time of a go", bound - 1, 0, 2},
        {"opening the go takes its whole time", 0, bound, 1},
        {"opening the go and each model take its whole time", bound, bound, 1},
    };
    int next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A medium of its own: no go of an earlier case is under way.
        FinalizeOTMediaEthernet();
        InitOTMediaEthernet();
        korvel::test::TFakeClock clock(korvel::test::TFakeClock::Running);
        const TSlowTimersClock slow(clock, c.TimerMs);
        RegisterDevice(TestInfo(TYPE), [&clock, &c] {
            clock.Advance(c.ModelMs);
            auto dev = TIaAObject::Create<TTestDevice>(TestInfo(TYPE));
            CreateEthernetIntf(dev.get());
            return IntfPtr<IDevice>(dev);
        });
        const int before = GetOTServer()->DevicesCount();
        const int first = next;
        for (int i = 0; i < found; ++i, ++next)
            OTMediaEthernet()->ServiceChanged(saAdded, Named(Hard(next), Hard(next)));
        const int atOnce = GetOTServer()->DevicesCount() - before;
        EXPECT_GE(atOnce, 1) << "the go made nothing";
        EXPECT_LE(atOnce, c.Most);
        // The rest are made in the next goes, each in turn.
        MadeAll();
        ASSERT_EQ(GetOTServer()->DevicesCount() - before, found);
        for (int i = 0; i < found; ++i)
            EXPECT_TRUE(SameIntfObject(GetOTServer()->getDevices(before + i).get(),
                                       GetOTServer()->getDevicesSN(Hard(first + i)).get()))
                << i;
    }
}

// What the services of a device still to be made say waits behind it, in order: a goodbye takes
// its service's finding back, a change applies once the device is made, and a device found
// through two services goes only when both have said goodbye.
TEST_F(EthernetMedia, ChangesOfADeviceStillToBeMadeKeepTheirOrder) {
    korvel::test::TFakeClock clock;
    struct TStep {
        TServiceAction Action;
        const char* Instance;
        const char* Name;
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
        const char* Listed;                // the device's name once made; null: not made
        std::vector<const char*> Goodbyes; // each but the last leaves it listed
    };
    const TCase cases[] = {
        {"found, then goodbye", {{saAdded, "a", "A"}, {saRemoved, "a", "A"}}, nullptr, {}},
        {"found, then changed", {{saAdded, "a", "A"}, {saChanged, "a", "B"}}, "B", {"a"}},
        {"found, then repeated",
         {{saAdded, "a", "A"}, {saRedetected, "a", "A"}, {saRedetected, "a", "A"}},
         "A",
         {"a"}},
        {"found, goodbye, found again",
         {{saAdded, "a", "A"}, {saRemoved, "a", "A"}, {saAdded, "a", "C"}},
         "C",
         {"a"}},
        {"a change heard first", {{saChanged, "a", "A"}}, "A", {"a"}},
        {"two services, the first says goodbye",
         {{saAdded, "a", "A"}, {saAdded, "b", "B"}, {saRemoved, "a", "A"}},
         "B",
         {"b"}},
        {"two services, the first changes last",
         {{saAdded, "a", "A"}, {saAdded, "b", "B"}, {saChanged, "a", "C"}},
         "C",
         {"a", "b"}},
        {"two services, both say goodbye",
         {{saAdded, "a", "A"}, {saAdded, "b", "B"}, {saRemoved, "b", "B"}, {saRemoved, "a", "A"}},
         nullptr,
         {}},
    };
    auto notifier = TIaAObject::Create<TSerialNotifier>();
    GetOTServer()->RegisterDeviceNotification(notifier.get());
    int next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Devices enough to fill this go of the event loop come first: this one waits.
        for (int i = 0; i < TOTMediaEthernet::MAKE_PER_PASS; ++i, ++next)
            OTMediaEthernet()->ServiceChanged(saAdded, Named(Hard(next), Hard(next)));
        const QString hard = Hard(next++);
        auto instance = [&](const char* AName) { return hard + QLatin1Char('/') + AName; };
        for (const auto& step : c.Steps) {
            OTMediaEthernet()->ServiceChanged(
                step.Action, Named(hard, instance(step.Instance), QString::fromLatin1(step.Name)));
            EXPECT_FALSE(GetOTServer()->getDevicesSN(hard)) << "made before the event loop ran";
        }
        MadeAll(&clock);
        IntfPtr<IDevice> dev = GetOTServer()->getDevicesSN(hard);
        if (!c.Listed) {
            EXPECT_FALSE(dev);
            EXPECT_EQ(notifier->Count(hard), 0);
            continue;
        }
        ASSERT_TRUE(dev);
        EXPECT_EQ(dev->Name(), QString::fromLatin1(c.Listed));
        EXPECT_EQ(notifier->Count(hard), 1);
        for (std::size_t i = 0; i < c.Goodbyes.size(); ++i) {
            OTMediaEthernet()->ServiceChanged(saRemoved, Named(hard, instance(c.Goodbyes[i])));
            EXPECT_EQ(static_cast<bool>(GetOTServer()->getDevicesSN(hard)),
                      i + 1 < c.Goodbyes.size())
                << "after the goodbye of " << c.Goodbyes[i];
        }
    }
    GetOTServer()->UnregisterDeviceNotification(notifier.get());
}

// A service of a type without a model makes nothing, and says so when it is found and when it
// changes, not at every answer that repeats it; also when it waited behind other devices.
TEST_F(EthernetMedia, AServiceOfATypeWithoutAModelIsSaidOnceUntilItChanges) {
    korvel::test::TFakeClock clock;
    korvel::test::TLogLines log;
    auto said = [&](int AType) {
        return log.Lines().filter(QStringLiteral("no device model for type %1").arg(AType)).size();
    };
    auto s = Service("192.168.1.20", Txt(nullptr, nullptr, "B", "22"));
    auto repeat = [&] {
        for (int i = 0; i < 5; ++i)
            OTMediaEthernet()->ServiceChanged(saRedetected, s);
        MadeAll(&clock);
    };
    OTMediaEthernet()->ServiceChanged(saAdded, s);
    repeat();
    EXPECT_EQ(said(22), 1);
    // Its TXT record changes: said again, once.
    s.Strings[4].Value = QStringLiteral("Renamed");
    OTMediaEthernet()->ServiceChanged(saChanged, s);
    repeat();
    EXPECT_EQ(said(22), 2);
    s.Strings[1].Value = QStringLiteral("23");
    OTMediaEthernet()->ServiceChanged(saChanged, s);
    repeat();
    EXPECT_EQ(said(23), 1);
    // Gone, and found again.
    OTMediaEthernet()->ServiceChanged(saRemoved, s);
    OTMediaEthernet()->ServiceChanged(saAdded, s);
    repeat();
    EXPECT_EQ(said(23), 2);
    // Found while other devices fill the go, and repeated while it waits.
    for (int i = 0; i < TOTMediaEthernet::MAKE_PER_PASS; ++i)
        OTMediaEthernet()->ServiceChanged(saAdded, Named(Hard(i), Hard(i)));
    s.Strings[0].Value = QStringLiteral("C");
    s.Strings[1].Value = QStringLiteral("24");
    s.Instance = QStringLiteral("Other");
    OTMediaEthernet()->ServiceChanged(saAdded, s);
    EXPECT_GE(OTMediaEthernet()->DevicesWaiting(), 1);
    repeat();
    EXPECT_EQ(said(24), 1);
    EXPECT_EQ(said(22), 2);
    EXPECT_EQ(said(23), 2);
    EXPECT_EQ(GetOTServer()->DevicesCount(), TOTMediaEthernet::MAKE_PER_PASS);
}
