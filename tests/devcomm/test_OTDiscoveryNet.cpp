// Discovery over a real network, end to end: a simulated device in a network namespace of the
// test's own, joined to ours by a veth pair, publishes itself over multicast DNS and answers
// OSC. The device server finds it through the own multicast DNS client and the Ethernet
// medium, creates the model registered for its type, gives it its OSC endpoint, tells its
// listeners, and loses it once the device has been silent for longer than the expiry.
// Devices whose TXT data is missing or malformed create nothing and are named in the log.
// Needs root (namespaces, veth); skips with the reason otherwise.
#include "tests/devcomm/SimNetDevice.h"
#include "tests/devcomm/SimOSCModel.h"
#include "tests/support/FakeClock.h"

#include "devcomm/OT.Media.Ethernet.h"
#include "foundation/ScopeExit.h"
#include "osc/OSC.UDP.h"
#include "transport/D2XXUnit.h"
#include "transport/Linux.USB.h"
#include "transport/System.mDNSSD.h"
#include "transport/mDNS_SD.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using namespace korvel;
using namespace korvel::devtest;

namespace {

constexpr TOTDeviceType TYPE = 47;
constexpr std::uint16_t DEV_PORT = 8123;

std::vector<QString>* gLog = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

void Capture(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText) {
    if (gLog) gLog->push_back(AText);
    if (gPreviousHandler) gPreviousHandler(AType, AContext, AText);
}

class OTDiscoveryNet : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        // A socket stays in the network namespace it was opened in: the links' idle ports
        // kept from an earlier test are let go before this test moves to a namespace of its own.
        ReleaseIdleOSCLinkPorts();
        if (!FNs.Create(why)) GTEST_SKIP() << qPrintable(why);
        // The adapters are those of the namespace just made.
        FinalizeIPInfo();
        gLog = &FLog;
        gPreviousHandler = qInstallMessageHandler(Capture);

        ClearDeviceRegistry();
        TSimOSCModel::Register(TYPE);
        InitializeOTServer();
        InitOTMediaEthernet();
        TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
        // Subscribed for the fixture's life: the registry goes in its tear-down.
        TDNSServices::AddNotifyServiceChange(this, [this](TServiceAction AAction, TDNSService*) {
            FServiceReports += AAction != saRemoved;
        });
        FNotifier = TIaAObject::Create<TRecordingNotifier>();
        GetOTServer()->RegisterDeviceNotification(FNotifier.get());
        GetOTServer()->SetActive(true);
        FStarted = true;
    }
    void TearDown() override {
        if (FStarted) {
            GetOTServer()->UnregisterDeviceNotification(FNotifier.get());
            FNotifier.reset();
            FinalizeOTMediaEthernet();
            TDNSServices::FreeClass();
            FinalizeOTServer();
            ClearDeviceRegistry();
            EXPECT_EQ(OSCLinkUdpSocketCount(), 0);
        }
        qInstallMessageHandler(gPreviousHandler);
        gLog = nullptr;
        FinalizeIPInfo();
    }

    TDNSService Service(const QString& AInstance, const TStringsData& ATxt) const {
        TDNSService s;
        s.FInstance = AInstance;
        s.FServiceType = QStringLiteral("_osc._udp");
        s.FDomain = QStringLiteral("local");
        s.FPort = DEV_PORT;
        s.FIP = FNs.FarIP;
        for (const auto& p : ATxt)
            s.FStrings.push_back({p.Key, p.Value});
        return s;
    }
    QString Ip0() const { return FNs.FarIP + QStringLiteral("|255.255.255.0|1"); }
    TDNSSDClientIndy* Client() const {
        return dynamic_cast<TDNSSDClientIndy*>(
            TDNSServices::Instance()->ServicesBrowser()->BackEnd());
    }
    // Runs the event loop until every announcement ASim has sent has reached the registry (the
    // answers under way arrive first, however long a loaded machine takes).
    bool AnswersArrived(const TSimNetDevice& ASim) {
        return WaitProcessingMessages([&] { return FServiceReports >= ASim.MDNSAnswers(); },
                                      20000) == TWaitResult::Done;
    }
    bool LogHas(const QString& AInstance, const QString& AReason) const {
        for (const auto& line : FLog)
            if (line.contains(QStringLiteral("\"%1\"").arg(AInstance)) &&
                line.contains(QStringLiteral("ignored")) && line.contains(AReason))
                return true;
        return false;
    }

    dnstest::TFarNamespace FNs;
    // Runs with the real clock, for the real peer; a test jumps it ahead.
    korvel::test::TFakeClock FClock{korvel::test::TFakeClock::Running};
    std::vector<QString> FLog;
    IntfPtr<TRecordingNotifier> FNotifier;
    int FServiceReports = 0; // the registry's reports of a service found, changed or heard again
    bool FStarted = false;
};

} // namespace

TEST_F(OTDiscoveryNet, AnnouncedDeviceIsCreatedReachedAndLostWhenSilent) {
    TSimNetDevice sim;
    QString why;
    ASSERT_TRUE(sim.Start(FNs, DEV_PORT, "hard_addr=02:00:00:00:00:01;devtype=47;name=Sim;", why))
        << qPrintable(why);
    sim.Publish({Service(QStringLiteral("Sim Stage"),
                         {{QStringLiteral("hard_addr"), QStringLiteral("02:00:00:00:00:01")},
                          {QStringLiteral("devtype"), QStringLiteral("47")},
                          {QStringLiteral("name"), QStringLiteral("Sim Stage")},
                          {QStringLiteral("dev_ver"), QStringLiteral("1.9.51")},
                          {QStringLiteral("app_ver"), QStringLiteral("1.2.3")},
                          {QStringLiteral("ip0"), Ip0()}})});

    GetOTServer()->SendDiscover();
    ASSERT_EQ(WaitProcessingMessages([&] { return !FNotifier->Notices.empty(); }, 10000),
              TWaitResult::Done)
        << "the device was not found; it saw " << sim.MDNSQueries() << " queries";
    ASSERT_EQ(FNotifier->Notices.size(), 1u);
    EXPECT_EQ(FNotifier->Notices[0].Notification, dnAdded);
    IntfPtr<IDevice> dev(FNotifier->Notices[0].Device);
    auto* model = dynamic_cast<TSimOSCModel*>(dev.get());
    ASSERT_NE(model, nullptr) << "not the model registered for the type";
    EXPECT_EQ(dev->GetDevType(), TYPE);
    EXPECT_EQ(dev->SerialNumber(), QStringLiteral("02:00:00:00:00:01"));
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);

    // Its OSC endpoint is the service's address and port.
    auto eth = dev->getHwIntfByMedia(QStringLiteral("Ethernet"));
    ASSERT_TRUE(eth);
    auto udp = eth.As<IOSCServer_UDP>();
    ASSERT_TRUE(udp);
    EXPECT_EQ(udp->IPAddr(), FNs.FarIP);
    EXPECT_EQ(udp->FPort(), DEV_PORT);
    EXPECT_TRUE(eth->CanReachDevice());
    EXPECT_TRUE(dev->IsConnectable());

    // The model talks OSC with the device through it.
    EXPECT_TRUE(dev->Connect());
    EXPECT_EQ(model->InfoAnswers, 1);
    EXPECT_GE(sim.HeardCount("/osc/info"), 1);
    EXPECT_EQ(sim.AnnouncedPort(), udp->LPort());
    EXPECT_EQ(DeviceStateText(dev.get()), QStringLiteral("Connected"));

    // Still answering, it stays however often the client asks again: its answer to the
    // client's question is heard, and nothing comes of it.
    const int answered = sim.MDNSAnswers();
    Client()->OnTimeOutTimer();
    ASSERT_EQ(WaitProcessingMessages([&] { return sim.MDNSAnswers() > answered; }, 20000),
              TWaitResult::Done);
    ASSERT_TRUE(AnswersArrived(sim));
    WaitProcessingMessages([] { return false; }, 300);
    EXPECT_EQ(FNotifier->Notices.size(), 1u);

    // Switched off: unheard for longer than the expiry, it is lost.
    sim.Silence();
    ASSERT_TRUE(AnswersArrived(sim));
    FClock.Advance(TDNSSDClientIndy::EXPIRY_MS + 1);
    Client()->OnTimeOutTimer();
    ASSERT_EQ(WaitProcessingMessages([&] { return FNotifier->Notices.size() >= 2; }, 3000),
              TWaitResult::Done);
    EXPECT_EQ(FNotifier->Notices[1].Notification, dnRemoved);
    EXPECT_TRUE(SameIntfObject(FNotifier->Notices[1].Device, dev.get()));
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    EXPECT_FALSE(dev->IsConnected());
    EXPECT_EQ(DeviceStateText(dev.get()), QStringLiteral("Disconnected"));
}

TEST_F(OTDiscoveryNet, DevicesWithMissingOrMalformedTXTDataAreIgnoredWithALogLine) {
    struct TCase {
        const char* Instance;
        TStringsData Txt;
        const char* Reason;
    };
    auto Txt = [](const char* AHard, const char* AType) {
        TStringsData t;
        if (AHard) t.push_back({QStringLiteral("hard_addr"), QString::fromLatin1(AHard)});
        if (AType) t.push_back({QStringLiteral("devtype"), QString::fromLatin1(AType)});
        return t;
    };
    auto With = [](TStringsData t, const char* AKey, const QString& AValue) {
        t.push_back({QString::fromLatin1(AKey), AValue});
        return t;
    };
    const std::vector<TCase> bad = {
        {"No Address", Txt(nullptr, "47"), "no \"hard_addr\""},
        {"Spaced Address", Txt("02 00 00 00 00 11", "47"), "malformed \"hard_addr\""},
        {"No Type", Txt("02:00:00:00:00:12", nullptr), "\"devtype\" missing"},
        {"Type Zero", Txt("02:00:00:00:00:13", "0"), "from 1 to 255"},
        {"Type 256", Txt("02:00:00:00:00:14", "256"), "from 1 to 255"},
        // 47 + 256: wrapped into a byte it would become the registered model.
        {"Type 303", Txt("02:00:00:00:00:15", "303"), "from 1 to 255"},
        {"Type Word", Txt("02:00:00:00:00:16", "4x"), "from 1 to 255"},
        {"Type Negative", Txt("02:00:00:00:00:17", "-47"), "from 1 to 255"},
        {"Bad ip0 Address",
         With(Txt("02:00:00:00:00:18", "47"), "ip0", QStringLiteral("10.1.2.300|255.255.255.0|1")),
         "malformed \"ip0\""},
        {"Bad ip0 Mask", With(Txt("02:00:00:00:00:19", "47"), "ip0", QStringLiteral("10.1.2.3")),
         "malformed \"ip0\""},
        {"Bad ip1", With(Txt("02:00:00:00:00:1A", "47"), "ip1", QStringLiteral("x|y")),
         "malformed \"ip1\""},
    };
    std::vector<TDNSService> services;
    for (const auto& c : bad)
        services.push_back(Service(QString::fromLatin1(c.Instance), c.Txt));
    services.push_back(
        Service(QStringLiteral("Good"), With(Txt("02:00:00:00:00:20", "47"), "ip0", Ip0())));

    TSimNetDevice sim;
    QString why;
    ASSERT_TRUE(sim.Start(FNs, DEV_PORT, "hard_addr=02:00:00:00:00:20;devtype=47;", why))
        << qPrintable(why);
    sim.Publish(services);
    GetOTServer()->SendDiscover();

    auto allSeen = [&] {
        for (const auto& c : bad)
            if (!LogHas(QString::fromLatin1(c.Instance), QString::fromLatin1(c.Reason)))
                return false;
        return !FNotifier->Notices.empty();
    };
    WaitProcessingMessages(allSeen, 10000);
    ASSERT_TRUE(EthernetDevicesMade());
    for (const auto& c : bad)
        EXPECT_TRUE(LogHas(QString::fromLatin1(c.Instance), QString::fromLatin1(c.Reason)))
            << c.Instance << ": no log line naming it with \"" << c.Reason << "\"";
    // Only the sound one became a device; nothing half-made of the others is listed.
    ASSERT_EQ(GetOTServer()->DevicesCount(), 1);
    EXPECT_EQ(GetOTServer()->getDevices(0)->SerialNumber(), QStringLiteral("02:00:00:00:00:20"));
    ASSERT_EQ(FNotifier->Notices.size(), 1u);
    for (const char* hard : {"02:00:00:00:00:12", "02:00:00:00:00:13", "02:00:00:00:00:15",
                             "02:00:00:00:00:18", "02:00:00:00:00:1A"})
        EXPECT_FALSE(GetOTServer()->getDevicesSN(QString::fromLatin1(hard))) << hard;
}

TEST_F(OTDiscoveryNet, DeviceOnUSBAndEthernetStaysListedUntilBothLoseIt) {
    // The USB side: the same device's FTDI chip on a simulated bus.
    TSimFTDI ftdi;
    TSimUSBBus bus(ftdi);
    TUSBHandler::RegisterUSBDeviceClass(
        {QStringLiteral("TFTD2XXDev"), {FTDI_VID, FTDI_PID}, &TFTD2XXDev::Create});
    InitializeUSB();
    InitOTMediaUSB();
    const TScopeExit usbGone("OTDiscoveryNet", [] {
        FinalizeOTMediaUSB();
        FinalizeUSB();
        TUSBHandler::UnregisterUSBDeviceClass(QStringLiteral("TFTD2XXDev"));
    });
    const QByteArray id = "hard_addr=02:00:00:00:00:31;devtype=47;name=Both;app_ver=1.2.3;";
    TSimChip& chip = ftdi.AddOSCDevice(QStringLiteral("FTBOTH"), id);
    bus.Plug(chip);
    ASSERT_EQ(WaitProcessingMessages([&] { return !FNotifier->Notices.empty(); }, 5000),
              TWaitResult::Done);
    IntfPtr<IDevice> dev(FNotifier->Notices[0].Device);
    auto eth = dev->getHwIntfByMedia(QStringLiteral("Ethernet"));
    ASSERT_TRUE(eth);
    EXPECT_FALSE(eth->ReceivedStrings());

    // The network side: found there too, it is the same device, reported twice.
    TSimNetDevice sim;
    QString why;
    ASSERT_TRUE(sim.Start(FNs, DEV_PORT, id, why)) << qPrintable(why);
    sim.Publish({Service(QStringLiteral("Both"),
                         {{QStringLiteral("hard_addr"), QStringLiteral("02:00:00:00:00:31")},
                          {QStringLiteral("devtype"), QStringLiteral("47")},
                          {QStringLiteral("ip0"), Ip0()}})});
    GetOTServer()->SendDiscover();
    ASSERT_EQ(WaitProcessingMessages([&] { return eth->ReceivedStrings(); }, 10000),
              TWaitResult::Done);
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
    EXPECT_EQ(FNotifier->Notices.size(), 1u);
    EXPECT_EQ(eth.As<IOSCServer_UDP>()->IPAddr(), FNs.FarIP);

    // Unplugged from USB: still listed, and still reached over the network.
    bus.Unplug(chip);
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
    EXPECT_EQ(FNotifier->Notices.size(), 1u);
    EXPECT_TRUE(dev->Connect());
    EXPECT_GE(sim.HeardCount("/osc/info"), 1);

    // Silent on the network as well: now it is lost.
    sim.Silence();
    ASSERT_TRUE(AnswersArrived(sim));
    FClock.Advance(TDNSSDClientIndy::EXPIRY_MS + 1);
    Client()->OnTimeOutTimer();
    ASSERT_EQ(WaitProcessingMessages([&] { return FNotifier->Notices.size() >= 2; }, 3000),
              TWaitResult::Done);
    EXPECT_EQ(FNotifier->Notices[1].Notification, dnRemoved);
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    EXPECT_FALSE(dev->IsConnected());
}

// Many devices in one answer of the network: the registry completes their services in one
// delivery, and the devices are made a few at a time with the event loop running between them
// (a timer of no interval sees them come), each once.
TEST_F(OTDiscoveryNet, DevicesOfOneAnswerAreMadeAFewAtATimeWithTheEventLoopBetween) {
    const int n = 3 * TOTMediaEthernet::MAKE_PER_PASS + 1;
    std::vector<TDNSService> services;
    for (int i = 0; i < n; ++i)
        services.push_back(
            Service(QStringLiteral("Sim %1").arg(i),
                    {{QStringLiteral("hard_addr"),
                      QStringLiteral("02:00:00:00:01:%1").arg(i, 2, 16, QLatin1Char('0'))},
                     {QStringLiteral("devtype"), QStringLiteral("47")},
                     {QStringLiteral("name"), QStringLiteral("Sim %1").arg(i)},
                     {QStringLiteral("ip0"), Ip0()}}));
    TSimNetDevice sim;
    QString why;
    ASSERT_TRUE(sim.Start(FNs, DEV_PORT, "hard_addr=02:00:00:00:01:00;devtype=47;", why))
        << qPrintable(why);
    sim.PublishTogether(services);

    std::vector<int> seen; // the devices listed whenever the timer ran
    QTimer zero;
    zero.setInterval(0);
    QObject::connect(&zero, &QTimer::timeout,
                     [&] { seen.push_back(GetOTServer()->DevicesCount()); });
    zero.start();
    GetOTServer()->SendDiscover();
    ASSERT_EQ(WaitProcessingMessages([&] { return GetOTServer()->DevicesCount() == n; }, 10000),
              TWaitResult::Done)
        << GetOTServer()->DevicesCount() << " devices; the device saw " << sim.MDNSQueries()
        << " queries";
    zero.stop();

    std::set<int> between;
    for (int c : seen)
        if (c > 0 && c < n) between.insert(c);
    EXPECT_GE(between.size(), 2u) << "the event loop did not run between the devices made";
    // Each made and announced once.
    ASSERT_EQ(FNotifier->Notices.size(), static_cast<std::size_t>(n));
    std::set<QString> serials;
    for (const auto& notice : FNotifier->Notices) {
        EXPECT_EQ(notice.Notification, dnAdded);
        serials.insert(notice.Device->SerialNumber());
    }
    EXPECT_EQ(serials.size(), static_cast<std::size_t>(n));
}
