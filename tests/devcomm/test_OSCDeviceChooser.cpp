// The device chooser's firmware update, end to end: an outdated lighting model built on the
// OSC device, chosen in the chooser, updated over UDP on loopback into the simulated device;
// and the same model found by DNS-SD, whose device says goodbye each time it restarts.
#include "FirmwareTestFiles.h"
#include "OSCDeviceSimFixture.h"

#include "devcomm/DeviceFunctions.h"
#include "devcomm/OT.FirmwareImage.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Server.h"
#include "dmx/DMXOutput.h"
#include "dmx/SearchDevs.h"
#include "foundation/ScopeExit.h"
#include "tests/dmx/RecordingDelegate.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"
#include "transport/IPInfo.h"
#include "transport/System.mDNSSD.h"

#include <QListWidget>
#include <QObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// A lighting model on the OSC device: its DMX interface is aggregated into it.
class TOSCLightingModel : public TOSCDevice, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TOSCDevice, IDMXNamedInterfaceDelegate)
public:
    TOSCLightingModel(const QString& AName, QStringList* ALog)
        : TOSCDevice(nullptr, devtest::TestInfo(7, QStringLiteral("1.2.3")), CreateMsgServer(),
                     CreateOSCMethodReceiver(), {}) {
        FName = AName;
        IntfPtr<IDMXInterfaceDelegate> d =
            TIaAObject::Create<test::TRecordingDelegate>(ALog, AName, 0, 0, this);
        FDelegate = d.get();
        d.reset();
        FInterface = CreateDMXInterface(FDelegate).get();
    }
    HResult QueryInterface(const TGUID& iid, void** obj) override {
        if ((iid == IDMXInterface::IID || iid == IDMXNamedInterface::IID) && FInterface &&
            !FAsking) {
            FAsking = true;
            const HResult r = FInterface->QueryInterface(iid, obj);
            FAsking = false;
            return r;
        }
        return TOSCDevice::QueryInterface(iid, obj);
    }
    QString GetName() override { return Name(); }
    void SetName(const QString& Value) override { TOSCDevice::SetName(Value); }
    QString GetHardwareID() override { return SerialNumber(); }

private:
    IDMXInterface* FInterface = nullptr; // parts of this aggregate
    IDMXInterfaceDelegate* FDelegate = nullptr;
    bool FAsking = false;
};

// The files of an update in a firmware folder of the test's own: the console's two updaters and
// the model's own (type 7). The device functions read them from there until the end of the test,
// when the folder and the loader they had are put back.
class TUpdateFiles {
public:
    TUpdateFiles() {
        if (!FFolder.isValid()) return;
        SetFirmwareFolder(FFolder.path());
        InitializeDeviceFunctions();
        FReady = true;
        for (const auto& [name, bytes] : Images)
            FReady = devtest::WriteTestFile(FFolder.path(), name, bytes) && FReady;
    }
    ~TUpdateFiles() {
        LoadFirmwareFile = FSavedLoad;
        SetFirmwareFolder(FSavedFolder);
    }
    // Whether the folder was made and every file written.
    bool Ready() const { return FReady; }

    const std::vector<std::pair<QString, QByteArray>> Images{
        {QStringLiteral("updater.dest"), MakeFirmwareImage(8, SampleRecords(4, 0x0))},
        {QStringLiteral("updaterB.dest"), MakeFirmwareImage(2, SampleRecords(2, 0x8000))},
        {QStringLiteral("updater7.dest"), MakeFirmwareImage(7, SampleRecords(12, 0x20000))},
    };

private:
    const QString FSavedFolder = GetFirmwareFolder();
    const decltype(LoadFirmwareFile) FSavedLoad = LoadFirmwareFile;
    QTemporaryDir FFolder;
    bool FReady = false;
};

TEST(OSCDeviceChooser, TheChoosersUpdateSendsTheFirmwareToTheDevice) {
    TShortTimings timings;
    const TUpdateFiles files;
    ASSERT_TRUE(files.Ready());
    const auto savedInitMedia = InitOTMedia;
    QStringList log;
    korvel::test::TRecordingDialogs dialogs;
    dialogs.Script({TDialogAnswer::Yes});
    InitOTMedia = [] {};
    InitializeOTServer();

    TOSCSimDevice sim;
    sim.OnRestart = [&](int) { sim.Reboot(); };
    const TStringsData outdated{{QStringLiteral("dev_ver"), QStringLiteral("0.9.51")},
                                {QStringLiteral("app_ver"), QStringLiteral("1.0.0")}};
    {
        auto model = TIaAObject::Create<TOSCLightingModel>(QStringLiteral("Pel Sim"), &log);
        auto link = TIaAObject::Create<TSimLinkIntf>(model.get(), sim.Port());
        model->AddHwIntf(link.get());
        model->RefreshFromNetwork(outdated);
        GetOTServer()->AddDevice(model.get());
        QTimer rediscovery;
        QObject::connect(&rediscovery, &QTimer::timeout, [&] {
            if (model->IsRebooting()) model->RefreshFromNetwork(outdated);
        });
        rediscovery.start(10);

        auto form = std::make_unique<TFormSearchDevs>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        auto* list = form->findChild<QListWidget*>(QStringLiteral("ListBox1"));
        ASSERT_NE(list, nullptr);
        const auto found = list->findItems(QStringLiteral("Pel Sim"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found.first()).center());
        auto* update = form->findChild<QPushButton*>(QStringLiteral("UpdateButton"));
        ASSERT_NE(update, nullptr);
        ASSERT_TRUE(update->isEnabled());
        QTest::mouseClick(update, Qt::LeftButton);
        rediscovery.stop();

        EXPECT_EQ(dialogs.Asked().size(), 1);
        ASSERT_FALSE(dialogs.Told().isEmpty());
        EXPECT_EQ(dialogs.Told().back(),
                  QStringLiteral("The device has been updated successfully."));
        ASSERT_EQ(sim.Firmware.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            TFirmwareImage fw;
            ASSERT_TRUE(ReadFirmwareImage(files.Images[i].second, fw));
            EXPECT_EQ(sim.Firmware[i].Records.size(), fw.Records.size()) << i;
            EXPECT_EQ(sim.Firmware[i].RecordBytes(), fw.TotalBytes) << i;
        }
        EXPECT_EQ(sim.Restarts, 3);
        form.reset();
        GetOTServer()->RemoveDevice(model.get());
    }
    if (TDMXOutput* out = GetDMXOutput()) out->SetActiveDMXInterface(nullptr);
    FinalizeOTServer();
    TDNSServices::FreeClass();
    InitOTMedia = savedInitMedia;
}

// ---------------------------------------------------------------------------------------------
// The update of a device found by DNS-SD whose mDNS stack says goodbye as it restarts: the model
// made by the Ethernet medium from the service, chosen in the chooser and updated over UDP on
// loopback into the simulated device, which goes down at each restart and announces itself again
// with the same name, address and TXT record.

// The device's mDNS side as the console's DNS-SD registry hears it: announcements and answers to
// the console's queries (the registry tells them apart by what it already lists), and the
// goodbye of an orderly shutdown.
class TSimResponder {
public:
    explicit TSimResponder(TDNSService AService) : FService(std::move(AService)) {
        QObject::connect(&FAnswers, &QTimer::timeout, [this] { Announce(); });
    }
    void Announce() {
        TDNSServices::Instance()->ServiceChanged(saAdded, std::make_unique<TDNSService>(FService));
    }
    void Goodbye() {
        TDNSServices::Instance()->ServiceChanged(saRemoved,
                                                 std::make_unique<TDNSService>(FService));
    }
    // Answers the console's queries from now on, until Silent.
    void Answering() { FAnswers.start(10); }
    void Silent() { FAnswers.stop(); }

private:
    TDNSService FService;
    QTimer FAnswers;
};

struct TGoodbyeCase {
    const char* Name;
    bool InsideThePause; // the goodbye comes inside the console's pause after "/osc/restart"
    bool AnswerFirst;    // the still running device answers just before its goodbye
};

TEST(OSCDeviceChooser, AnUpdatedDeviceThatSaysGoodbyeAsItRestartsIsFoundAgain) {
    constexpr int kPauseMs = 100;      // the console's pause after telling the device to restart
    constexpr int kAfterPauseMs = 150; // when a late goodbye comes, from "/osc/restart"
    constexpr int kAwayMs = 150;       // from the goodbye to the device's return
    constexpr TOTDeviceType kType = 7;
    const TGoodbyeCase cases[] = {
        {"goodbye inside the pause", true, false},
        {"answer and goodbye inside the pause", true, true},
        {"goodbye after the pause", false, false},
        {"answer and goodbye after the pause", false, true},
    };

    const TUpdateFiles files;
    ASSERT_TRUE(files.Ready());
    const auto savedInitMedia = InitOTMedia;
    const auto savedHooks = EthernetDNSHooks;
    const auto savedIP = CreateIPInfo;
    // The console's one network is loopback; its DNS-SD traffic is played by the test.
    CreateIPInfo = devtest::LoopbackIPInfo;
    FinalizeIPInfo();
    int searches = 0;
    EthernetDNSHooks.FindService = [](const QString&, const QString&) {};
    EthernetDNSHooks.RefreshService = [&](const TOTServiceInfo&, bool) { ++searches; };
    InitOTMedia = [] {};
    QStringList log;
    korvel::test::TRecordingDialogs dialogs;
    ClearDeviceRegistry();
    RegisterDevice(devtest::TestInfo(kType, QStringLiteral("1.2.3")), [&log] {
        auto model = TIaAObject::Create<TOSCLightingModel>(QStringLiteral("Model"), &log);
        CreateEthernetIntf(model.get());
        return IntfPtr<IDevice>(model);
    });

    // One update; its checks are those of the case.
    auto update = [&](const TGoodbyeCase& c, TOSCSimDevice& sim, TSimResponder& responder) {
        IOT_Server* server = GetOTServer();
        ASSERT_TRUE(devtest::EthernetDevicesMade());
        ASSERT_EQ(server->DevicesCount(), 1);
        IntfPtr<IDevice> chosen = server->getDevices(0);
        auto form = std::make_unique<TFormSearchDevs>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        auto* list = form->findChild<QListWidget*>(QStringLiteral("ListBox1"));
        ASSERT_NE(list, nullptr);

        // At each restart the device goes down, says goodbye (after an answer of its still
        // running mDNS stack, in some cases), and is back a little later.
        QObject context;
        std::vector<bool> rebootingAtGoodbye;
        std::vector<std::pair<int, int>> listedAfterReturn; // by the server, by the chooser
        auto comeBack = [&] {
            sim.Reboot();
            sim.SetPresent(true);
            responder.Announce();
            responder.Answering();
            listedAfterReturn.emplace_back(server->DevicesCount(), list->count());
        };
        auto goDown = [&] {
            if (c.AnswerFirst) responder.Announce();
            rebootingAtGoodbye.push_back(chosen->IsRebooting());
            responder.Goodbye();
            QTimer::singleShot(kAwayMs, &context, comeBack);
        };
        const TScopeExit quiet("restart script", [&] {
            sim.OnRestart = {};
            responder.Silent();
        });
        sim.OnRestart = [&](int) {
            sim.SetPresent(false);
            responder.Silent();
            if (c.InsideThePause)
                goDown();
            else
                QTimer::singleShot(kAfterPauseMs, &context, goDown);
        };

        const auto found = list->findItems(QStringLiteral("Pel Sim"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found.first()).center());
        auto* button = form->findChild<QPushButton*>(QStringLiteral("UpdateButton"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);

        // The update went through, every file whole, the model's own file included.
        EXPECT_EQ(dialogs.Told().join(QLatin1Char('|')),
                  QStringLiteral("The device has been updated successfully."));
        EXPECT_EQ(sim.Firmware.size(), 3u);
        for (std::size_t i = 0; i < std::min<std::size_t>(3, sim.Firmware.size()); ++i) {
            TFirmwareImage fw;
            ASSERT_TRUE(ReadFirmwareImage(files.Images[i].second, fw));
            EXPECT_EQ(sim.Firmware[i].Records.size(), fw.Records.size()) << i;
            EXPECT_EQ(sim.Firmware[i].RecordBytes(), fw.TotalBytes) << i;
        }
        EXPECT_EQ(sim.Restarts, 3);
        EXPECT_GT(searches, 0);
        // The goodbyes came as the case has them: after an answer the device was not rebooting.
        EXPECT_EQ(rebootingAtGoodbye, std::vector<bool>(sim.Restarts, !c.AnswerFirst));
        // The device came back as the one device the operator chose, listed once all along.
        PumpUntil([&] { return listedAfterReturn.size() == rebootingAtGoodbye.size(); }, 5000);
        EXPECT_EQ(listedAfterReturn,
                  (std::vector<std::pair<int, int>>(rebootingAtGoodbye.size(), {1, 1})));
        EXPECT_EQ(server->DevicesCount(), 1);
        EXPECT_EQ(list->count(), 1);
        EXPECT_TRUE(SameIntfObject(server->getDevicesSN(QStringLiteral("02:50:45:4C:00:07")).get(),
                                   chosen.get()));
        EXPECT_FALSE(chosen->IsUpdating());
        EXPECT_FALSE(chosen->IsRebooting());
        // It leaves when it says goodbye for good.
        responder.Silent();
        responder.Goodbye();
        EXPECT_EQ(server->DevicesCount(), 0);
        chosen.reset();
        EXPECT_EQ(list->count(), 0);
    };

    for (const TGoodbyeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TShortTimings timings;
        timings.Change([](TDeviceTiming& t) {
            t.RestartPauseMs = kPauseMs;
            t.RenegotiateWaitMs = 250; // the device may be away while the console reconnects
        });
        dialogs.Clear();
        dialogs.Script({TDialogAnswer::Yes});
        // The registry as the chooser makes it (it keeps one made so).
        TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
        InitializeOTServer();
        InitOTMediaEthernet();
        {
            TOSCSimDevice sim;
            TDNSService service;
            service.FInstance = QStringLiteral("Pel Sim");
            service.FServiceType = QStringLiteral("_osc._udp");
            service.FDomain = QStringLiteral("local");
            service.FHostName = QStringLiteral("pel-sim.local");
            service.FPort = sim.Port();
            service.FIP = QStringLiteral("127.0.0.1");
            service.FStrings = {{QStringLiteral("hard_addr"), QStringLiteral("02:50:45:4C:00:07")},
                                {QStringLiteral("devtype"), QStringLiteral("7")},
                                {QStringLiteral("dev_ver"), QStringLiteral("0.9.51")},
                                {QStringLiteral("app_ver"), QStringLiteral("1.0.0")},
                                {QStringLiteral("name"), QStringLiteral("Pel Sim")},
                                {QStringLiteral("ip0"), QStringLiteral("127.0.0.1|255.0.0.0|1")}};
            TSimResponder responder(service);
            responder.Announce();
            update(c, sim, responder);
        }
        if (TDMXOutput* out = GetDMXOutput()) out->SetActiveDMXInterface(nullptr);
        FinalizeOTMediaEthernet();
        FinalizeOTServer();
        TDNSServices::FreeClass();
    }

    ClearDeviceRegistry();
    InitOTMedia = savedInitMedia;
    EthernetDNSHooks = savedHooks;
    CreateIPInfo = savedIP;
    FinalizeIPInfo();
}

} // namespace
