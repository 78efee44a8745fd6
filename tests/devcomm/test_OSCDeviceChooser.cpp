// The device chooser's firmware update, end to end: an outdated lighting model built on the
// OSC device, chosen in the chooser, updated over UDP on loopback into the simulated device;
// and the same model found by DNS-SD, whose device may say goodbye as it restarts, be slow to go
// down or to come back, go away during a file, never come back or come back as another type.
#include "FirmwareTestFiles.h"
#include "OSCDeviceSimFixture.h"
#include "ProgressWindowOperator.h"

#include "devcomm/DeviceFunctions.h"
#include "devcomm/OT.FirmwareImage.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Server.h"
#include "dmx/DMXOutput.h"
#include "dmx/SearchDevs.h"
#include "foundation/Clock.h"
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

#include <optional>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// A lighting model on the OSC device: its DMX interface is aggregated into it.
class TOSCLightingModel : public TOSCDevice, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TOSCDevice, IDMXNamedInterfaceDelegate)
public:
    TOSCLightingModel(const QString& AName, QStringList* ALog, TOTDeviceType AType = 7)
        : TOSCDevice(nullptr, devtest::TestInfo(AType, QStringLiteral("1.2.3")), CreateMsgServer(),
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
    // Delivered at once: the console has heard it when this returns.
    void Announce() {
        TDNSServices::Instance()->ServiceChanged(saAdded, std::make_unique<TDNSService>(FService));
        if (OnAnswered) OnAnswered();
    }
    void Goodbye() {
        TDNSServices::Instance()->ServiceChanged(saRemoved,
                                                 std::make_unique<TDNSService>(FService));
    }
    // Answers the console's queries from now on, until Silent.
    void Answering() { FAnswers.start(10); }
    void Silent() { FAnswers.stop(); }
    // Told after each announcement or answer, once the console has heard it.
    std::function<void()> OnAnswered;

private:
    TDNSService FService;
    QTimer FAnswers;
};

// What the device does at each restart, in ms from the console's request. The console pauses
// kPauseMs after it; its renegotiation waits and its bound on the device's return keep their
// proportions to that pause.
constexpr int kPauseMs = 100;
constexpr int kNever = -1;

// The device layer's times of these tests, in their proportions to kPauseMs; the bound on the
// device's return is AReturnPauses pauses.
class TRestartTimings : public TShortTimings {
public:
    explicit TRestartTimings(int AReturnPauses = 60) {
        Change([AReturnPauses](TDeviceTiming& t) {
            t.RestartPauseMs = kPauseMs;
            t.RenegotiateWaitMs = kPauseMs / 2;
            t.RebootWaitMs = AReturnPauses * kPauseMs;
        });
    }
};
// The names under which the device is found, and what they do during its update. Its other
// name is an older one whose record the registry still holds (as after a rename), a new one it
// is renamed to, or a second one it publishes.
enum TNamePlay {
    npOne,               // one name all along
    npOldByeInFile1,     // the older name says goodbye as the first file is sent
    npOldByeInFile2,     // ... as the second file is sent
    npOldByeAsItIsBack,  // ... as the device is back from its first restart
    npRenamedInFile1,    // renamed as the first file is sent: the new name is announced, then the
                         // old one says goodbye; it restarts under the new name
    npRenamedAsItIsBack, // renamed so as it is back from its first restart
    npTwoNames,          // both its names say goodbye as it restarts, and both come back
};

struct TRestartCase {
    const char* Name;
    int OscDownAt;     // it stops answering OSC
    int AnswersUntil;  // its mDNS answers the console's queries until then (0: silent at once)
    int AnnounceAt;    // one announcement of the device still running
    int GoodbyeAt;     // its goodbye
    int CacheAnswerAt; // the console's search answered by a cache that still holds its record
    int BackAt;        // up again: it announces itself and answers
    // As the console sees it when the goodbye comes: once it has heard the device's last
    // answer before it, when there was one.
    bool RebootingAtGoodbye;
    TNamePlay Names = npOne;
};

// The files the device keeps: a file announced again starts afresh in place of the one before.
std::vector<TSimFirmware> KeptFirmware(const TOSCSimDevice& ASim) {
    std::vector<TSimFirmware> kept;
    for (const TSimFirmware& f : ASim.Firmware)
        if (!kept.empty() && kept.back().VersionValue == f.VersionValue)
            kept.back() = f;
        else
            kept.push_back(f);
    return kept;
}

// The model found by DNS-SD, its device simulated on loopback and its mDNS side played by the
// test; the chooser as the console opens it. One per run.
class TFoundDevice {
public:
    static constexpr const char* kHard = "02:50:45:4C:00:07";

    explicit TFoundDevice(const QString& AInstance = QStringLiteral("Pel Sim")) {
        // The registry as the chooser makes it (it keeps one made so).
        TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
        InitializeOTServer();
        InitOTMediaEthernet();
        Sim = std::make_unique<TOSCSimDevice>();
        Responder = std::make_unique<TSimResponder>(Service(AInstance));
    }
    ~TFoundDevice() {
        Form.reset();
        Responder.reset();
        Sim.reset();
        if (TDMXOutput* out = GetDMXOutput()) out->SetActiveDMXInterface(nullptr);
        FinalizeOTMediaEthernet();
        FinalizeOTServer();
        TDNSServices::FreeClass();
    }
    TDNSService Service(const QString& AInstance, int AType = 7,
                        const QString& AName = QStringLiteral("Pel Sim")) const {
        TDNSService service;
        service.FInstance = AInstance;
        service.FServiceType = QStringLiteral("_osc._udp");
        service.FDomain = QStringLiteral("local");
        service.FHostName = QStringLiteral("pel-sim.local");
        service.FPort = Sim->Port();
        service.FIP = QStringLiteral("127.0.0.1");
        service.FStrings = {{QStringLiteral("hard_addr"), QString::fromLatin1(kHard)},
                            {QStringLiteral("devtype"), QString::number(AType)},
                            {QStringLiteral("dev_ver"), QStringLiteral("0.9.51")},
                            {QStringLiteral("app_ver"), QStringLiteral("1.0.0")},
                            {QStringLiteral("name"), AName},
                            {QStringLiteral("ip0"), QStringLiteral("127.0.0.1|255.0.0.0|1")}};
        return service;
    }
    // Found (under the names of AAlsoFirst, then under its own), and the chooser open with it
    // listed.
    void Open(std::initializer_list<TSimResponder*> AAlsoFirst = {}) {
        for (TSimResponder* r : AAlsoFirst)
            r->Announce();
        Responder->Announce();
        ASSERT_TRUE(devtest::EthernetDevicesMade());
        ASSERT_EQ(GetOTServer()->DevicesCount(), 1);
        Chosen = GetOTServer()->getDevices(0);
        ASSERT_TRUE(Chosen);
        Form = std::make_unique<TFormSearchDevs>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        List = Form->findChild<QListWidget*>(QStringLiteral("ListBox1"));
        ASSERT_NE(List, nullptr);
    }
    // The operator selects the device and updates it (the confirmation is answered by the
    // test's dialogs).
    void Update() {
        const auto found = List->findItems(QStringLiteral("Pel Sim"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {},
                          List->visualItemRect(found.first()).center());
        auto* button = Form->findChild<QPushButton*>(QStringLiteral("UpdateButton"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::unique_ptr<TOSCSimDevice> Sim;
    std::unique_ptr<TSimResponder> Responder;
    std::unique_ptr<TFormSearchDevs> Form;
    QListWidget* List = nullptr;
    IntfPtr<IDevice> Chosen;
};

// The console of the tests of a device found by DNS-SD: its one network is loopback, its DNS-SD
// traffic is played by the test, the update's files are in a folder of its own, and the models
// of the types given are registered. What it changed is put back when it goes.
class TDiscoveryConsole {
public:
    explicit TDiscoveryConsole(std::initializer_list<TOTDeviceType> ATypes = {7}) {
        CreateIPInfo = devtest::LoopbackIPInfo;
        FinalizeIPInfo();
        EthernetDNSHooks.FindService = [](const QString&, const QString&) {};
        EthernetDNSHooks.RefreshService = [this](const TOTServiceInfo&, bool) { ++Searches; };
        InitOTMedia = [] {};
        ClearDeviceRegistry();
        for (TOTDeviceType type : ATypes)
            RegisterDevice(devtest::TestInfo(type, QStringLiteral("1.2.3")), [this, type] {
                auto model =
                    TIaAObject::Create<TOSCLightingModel>(QStringLiteral("Model"), &Log, type);
                CreateEthernetIntf(model.get());
                return IntfPtr<IDevice>(model);
            });
    }
    ~TDiscoveryConsole() {
        ClearDeviceRegistry();
        InitOTMedia = FSavedInitMedia;
        EthernetDNSHooks = FSavedHooks;
        CreateIPInfo = FSavedIP;
        FinalizeIPInfo();
    }
    TDiscoveryConsole(const TDiscoveryConsole&) = delete;
    TDiscoveryConsole& operator=(const TDiscoveryConsole&) = delete;

    const TUpdateFiles Files;
    korvel::test::TRecordingDialogs Dialogs;
    QStringList Log;
    int Searches = 0; // the active searches asked for

private:
    const decltype(InitOTMedia) FSavedInitMedia = InitOTMedia;
    const TOTEthernetDNSHooks FSavedHooks = EthernetDNSHooks;
    const decltype(CreateIPInfo) FSavedIP = CreateIPInfo;
};

// The chooser's update of a device found by DNS-SD, whatever the device answers or announces
// in the seconds after each restart request, however long it takes to come back within the
// update's bound on its return, and whatever its other names say meanwhile: the update goes
// through, every file whole, and the device stays the one object the operator chose, listed once
// all along. The console waits for the device while it is away, and only then: the goodbye of one
// of its names while another is still heard is no restart, and the goodbye of the last one is;
// an answer a cache gives for it at once after its goodbye is no return.
TEST(OSCDeviceChooser, AnUpdatedDeviceThatSaysGoodbyeAsItRestartsIsFoundAgain) {
    constexpr int kP = kPauseMs;
    const TRestartCase cases[] = {
        {"goodbye inside the pause", 0, 0, kNever, 0, kNever, 3 * kP / 2, true},
        {"answer and goodbye inside the pause", 0, 0, 0, 0, kNever, 3 * kP / 2, false},
        {"goodbye after the pause", 0, 0, kNever, 3 * kP / 2, kNever, 3 * kP, true},
        {"answer and goodbye after the pause", 0, 0, 3 * kP / 2, 3 * kP / 2, kNever, 3 * kP, false},
        // A device whose operating system takes a while to shut down: it answers the console's
        // search after the pause, then goes.
        {"goodbye a while after the pause, nothing before", 3 * kP / 2, 3 * kP / 2, kNever,
         3 * kP / 2, kNever, 3 * kP, false},
        {"announcement after the pause, goodbye a little later", 29 * kP / 20, 0, 6 * kP / 5,
         29 * kP / 20, kNever, 59 * kP / 20, false},
        // A device that writes its flash and boots: away for longer than the console's
        // renegotiation attempts last, its record still answered by a cache just after its
        // goodbye.
        {"answer in the pause, goodbye, back a while later", 3 * kP / 4, 0, kP / 2, 3 * kP / 4,
         3 * kP / 2, 3 * kP / 4 + 6 * kP, false},
        {"answer in the pause, goodbye, back long after", 3 * kP / 4, 0, kP / 2, 3 * kP / 4,
         3 * kP / 2, 3 * kP / 4 + 15 * kP, false},
        {"silent, back a while later", 0, 0, kNever, kNever, kNever, 6 * kP, false},
        {"goodbye and a cached answer at once after the pause, back a while later", 0, 0, kNever,
         3 * kP / 2, 3 * kP / 2, 3 * kP / 2 + 6 * kP, true},
        // Found under two names.
        {"an older name's goodbye in the first file", 0, 0, kNever, 0, kNever, 3 * kP / 2, true,
         npOldByeInFile1},
        {"an older name's goodbye in the second file", 0, 0, kNever, 0, kNever, 3 * kP / 2, true,
         npOldByeInFile2},
        {"an older name's goodbye as it is back", 0, 0, kNever, 0, kNever, 3 * kP / 2, true,
         npOldByeAsItIsBack},
        {"renamed in the first file", 0, 0, kNever, 0, kNever, 3 * kP / 2, true, npRenamedInFile1},
        {"renamed as it is back", 0, 0, kNever, 0, kNever, 3 * kP / 2, true, npRenamedAsItIsBack},
        {"both names: answer and goodbyes after the pause", 0, 0, 3 * kP / 2, 3 * kP / 2, kNever,
         3 * kP, false, npTwoNames},
    };

    TDiscoveryConsole console;
    ASSERT_TRUE(console.Files.Ready());
    const TUpdateFiles& files = console.Files;
    korvel::test::TRecordingDialogs& dialogs = console.Dialogs;

    for (const TRestartCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRestartTimings timings;
        dialogs.Clear();
        dialogs.Script({TDialogAnswer::Yes});
        TFoundDevice found;
        // A device still up after the pause takes a moment to write each record: the console is
        // still sending a file when it goes.
        found.Sim->AckDelayMs = c.OscDownAt > kPauseMs ? 20 : 0;
        TOSCSimDevice& sim = *found.Sim;
        TSimResponder& responder = *found.Responder;
        // Its other name: an older one, a new one, or a second one of its own.
        const bool older = c.Names == npOldByeInFile1 || c.Names == npOldByeInFile2 ||
                           c.Names == npOldByeAsItIsBack;
        const bool renamed = c.Names == npRenamedInFile1 || c.Names == npRenamedAsItIsBack;
        TSimResponder other(
            older ? found.Service(QStringLiteral("Pel Sim Old"), 7, QStringLiteral("Pel Sim Old"))
            : renamed
                ? found.Service(QStringLiteral("Pel Sim Stage"), 7, QStringLiteral("Pel Sim Stage"))
                : found.Service(QStringLiteral("Pel Sim Two")));
        if (older || c.Names == npTwoNames)
            ASSERT_NO_FATAL_FAILURE(found.Open({&other}));
        else
            ASSERT_NO_FATAL_FAILURE(found.Open());
        IOT_Server* server = GetOTServer();

        // At each restart the device plays the case, under the name it has then (and its second
        // one, with two).
        TSimResponder* named = &responder;
        std::vector<TSimResponder*> names{named};
        if (c.Names == npTwoNames) names.push_back(&other);
        QObject context;
        std::vector<bool> rebootingAtGoodbye;
        std::vector<bool> rebootingAtReturn; // as it comes back: the console still waits
        // Whether each goodbye of one of its names, when it has two, made the console take the
        // device for restarting.
        std::vector<bool> byeMadeRestarting;
        std::vector<std::pair<int, int>> listedAfterReturn; // by the server, by the chooser
        // What the console made of the device's last answer before its goodbye.
        std::optional<bool> afterAnswer;
        bool saidGoodbye = false;
        for (TSimResponder* r : {&responder, &other})
            r->OnAnswered = [&] {
                if (!saidGoodbye) afterAnswer = found.Chosen->IsRebooting();
            };
        auto nameGoodbye = [&](TSimResponder& AName) {
            const bool before = found.Chosen->IsRebooting();
            AName.Silent();
            AName.Goodbye();
            byeMadeRestarting.push_back(!before && found.Chosen->IsRebooting());
        };
        auto rename = [&] {
            other.Announce();
            other.Answering();
            nameGoodbye(responder);
            named = &other;
            names = {named};
        };
        // When the console asked the device to restart (it is restarting from then on): the
        // device's times count from then, however late it hears the request.
        std::int64_t askedMs = 0;
        std::int64_t lateMs = 0;
        bool wasRebooting = found.Chosen->IsRebooting();
        const IntfPtr<IMsgServer> messages = found.Chosen->GetMsgServer(); // outlives the device
        devtest::TMsgRecorder states(messages.get(), {msgDevStateChanged});
        states.OnMessage = [&](const TGUID&, TMsgParams) {
            const bool rebooting = found.Chosen->IsRebooting();
            if (rebooting && !wasRebooting) askedMs = ClockMs();
            wasRebooting = rebooting;
        };
        auto at = [&](int AMs, std::function<void()> AStep) {
            if (AMs == kNever) return;
            if (AMs <= lateMs)
                AStep();
            else
                QTimer::singleShot(static_cast<int>(AMs - lateMs), Qt::PreciseTimer, &context,
                                   std::move(AStep));
        };
        const TScopeExit quiet("restart script", [&] {
            states.OnMessage = {};
            sim.OnRestart = {};
            sim.OnFirmwareRecord = {};
            for (TSimResponder* r : {&responder, &other}) {
                r->OnAnswered = {};
                r->Silent();
            }
        });
        sim.OnRestart = [&](int) {
            lateMs = ClockMs() - askedMs;
            afterAnswer.reset();
            saidGoodbye = false;
            // Its answers to the console's queries since the request: one at once (the request
            // may have reached it late), then until AnswersUntil.
            for (TSimResponder* r : names)
                if (c.AnswersUntil > 0) {
                    r->Announce();
                    r->Answering();
                } else {
                    r->Silent();
                }
            // In the order they come when they come at once.
            at(c.AnnounceAt, [&] { named->Announce(); });
            at(c.AnswersUntil, [&] {
                for (TSimResponder* r : names)
                    r->Silent();
            });
            at(c.OscDownAt, [&] { sim.SetPresent(false); });
            at(c.GoodbyeAt, [&] {
                rebootingAtGoodbye.push_back(afterAnswer.value_or(found.Chosen->IsRebooting()));
                saidGoodbye = true;
                if (c.Names != npTwoNames) {
                    named->Goodbye();
                    return;
                }
                // Its second name's goodbye is the last.
                nameGoodbye(*named);
                nameGoodbye(other);
            });
            at(c.CacheAnswerAt, [&] { named->Announce(); });
            at(c.BackAt, [&] {
                rebootingAtReturn.push_back(found.Chosen->IsRebooting());
                sim.Reboot();
                sim.SetPresent(true);
                for (TSimResponder* r : names) {
                    r->Announce();
                    r->Answering();
                }
                listedAfterReturn.emplace_back(server->DevicesCount(), found.List->count());
                if (sim.Restarts != 1) return;
                if (c.Names == npOldByeAsItIsBack) nameGoodbye(other);
                if (c.Names == npRenamedAsItIsBack) rename();
            });
        };
        // As the first record of a file reaches the device.
        sim.OnFirmwareRecord = [&] {
            if (sim.Firmware.back().Records.size() != 1) return;
            const std::size_t file = sim.Firmware.size();
            if ((c.Names == npOldByeInFile1 && file == 1) ||
                (c.Names == npOldByeInFile2 && file == 2))
                nameGoodbye(other);
            if (c.Names == npRenamedInFile1 && file == 1) rename();
        };

        ASSERT_NO_FATAL_FAILURE(found.Update());

        // The update went through, every file whole, the model's own file included.
        EXPECT_EQ(dialogs.Told().join(QLatin1Char('|')),
                  QStringLiteral("The device has been updated successfully."));
        const std::vector<TSimFirmware> kept = KeptFirmware(sim);
        EXPECT_EQ(kept.size(), 3u);
        for (std::size_t i = 0; i < std::min<std::size_t>(3, kept.size()); ++i) {
            TFirmwareImage fw;
            ASSERT_TRUE(ReadFirmwareImage(files.Images[i].second, fw));
            EXPECT_EQ(kept[i].Records.size(), fw.Records.size()) << i;
            EXPECT_EQ(kept[i].RecordBytes(), fw.TotalBytes) << i;
        }
        EXPECT_EQ(sim.Restarts, 3);
        EXPECT_GT(console.Searches, 0);
        // The device played the case: an answer before the goodbye ended the console's
        // "rebooting".
        EXPECT_EQ(rebootingAtGoodbye, std::vector<bool>(c.GoodbyeAt == kNever ? 0 : sim.Restarts,
                                                        c.RebootingAtGoodbye));
        // The console waited for the device while it was away: as it came back, it was still
        // waiting for it (not sending the next file into the silence). A cache's answer that
        // comes a while after the goodbye may be taken for it.
        if (c.CacheAnswerAt == kNever || c.CacheAnswerAt == c.GoodbyeAt)
            EXPECT_EQ(rebootingAtReturn, std::vector<bool>(sim.Restarts, true));
        if (c.Names != npOne) {
            // A goodbye of one of its names while another was heard did not take the device
            // for restarting (nor stopped its file); the last of its names' did.
            std::vector<bool> byes{false};
            if (c.Names == npTwoNames) {
                byes.clear();
                for (int i = 0; i < sim.Restarts; ++i)
                    byes.insert(byes.end(), {false, true});
            }
            EXPECT_EQ(byeMadeRestarting, byes);
            EXPECT_EQ(sim.Firmware.size(), 3u) << "each file sent once";
        }
        // The device came back as the one device the operator chose, listed once all along.
        PumpUntil([&] { return listedAfterReturn.size() == std::size_t(sim.Restarts); }, 5000);
        EXPECT_EQ(listedAfterReturn, (std::vector<std::pair<int, int>>(sim.Restarts, {1, 1})));
        PumpFor(kPauseMs);
        EXPECT_EQ(server->DevicesCount(), 1);
        EXPECT_EQ(found.List->count(), 1);
        EXPECT_TRUE(
            SameIntfObject(server->getDevicesSN(QString::fromLatin1(TFoundDevice::kHard)).get(),
                           found.Chosen.get()));
        EXPECT_FALSE(found.Chosen->IsUpdating());
        EXPECT_FALSE(found.Chosen->IsRebooting());
        EXPECT_FALSE(found.Chosen->IsNotResponding());
        // It leaves when it says goodbye for good, under every name still heard.
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(server->DevicesCount(), 1) << "before goodbye " << i;
            names[i]->Silent();
            names[i]->Goodbye();
        }
        EXPECT_EQ(server->DevicesCount(), 0);
        found.Chosen.reset();
        EXPECT_EQ(found.List->count(), 0);
    }
}

// A device that goes away while a file is being sent after its first restart (saying goodbye,
// or silent until the console gives it up) and comes back within the update's bound: that file
// goes again from its start, and the update goes through with the object the operator chose.
TEST(OSCDeviceChooser, AFileTheDeviceLeftUnacknowledgedGoesAgainFromItsStart) {
    struct TAwayCase {
        const char* Name;
        bool Goodbye;
        int BackAfter; // ms after it went
    };
    const TAwayCase cases[] = {{"goodbye", true, 3 * kPauseMs}, {"silent", false, 3 * kPauseMs}};

    TDiscoveryConsole console;
    ASSERT_TRUE(console.Files.Ready());
    const TUpdateFiles& files = console.Files;
    korvel::test::TRecordingDialogs& dialogs = console.Dialogs;

    for (const TAwayCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRestartTimings timings;
        dialogs.Clear();
        dialogs.Script({TDialogAnswer::Yes});
        TFoundDevice found;
        ASSERT_NO_FATAL_FAILURE(found.Open());
        TOSCSimDevice& sim = *found.Sim;
        TSimResponder& responder = *found.Responder;
        QObject context;
        const TScopeExit quiet("restart script", [&] {
            sim.OnRestart = {};
            sim.OnFirmwareRecord = {};
            responder.Silent();
        });
        // It restarts at once and is back a little later, each time.
        sim.OnRestart = [&](int) {
            sim.SetPresent(false);
            responder.Silent();
            responder.Goodbye();
            QTimer::singleShot(3 * kPauseMs / 2, &context, [&] {
                sim.Reboot();
                sim.SetPresent(true);
                responder.Announce();
                responder.Answering();
            });
        };
        // Once, as the first record of the second file reaches it, it goes away.
        bool went = false;
        sim.OnFirmwareRecord = [&] {
            if (went || sim.Firmware.size() != 2 || sim.Firmware.back().Records.size() != 1) return;
            went = true;
            sim.SetPresent(false);
            responder.Silent();
            if (c.Goodbye) responder.Goodbye();
            QTimer::singleShot(c.BackAfter, &context, [&] {
                sim.Reboot();
                sim.SetPresent(true);
                responder.Announce();
                responder.Answering();
            });
        };

        ASSERT_NO_FATAL_FAILURE(found.Update());

        EXPECT_TRUE(went);
        EXPECT_EQ(dialogs.Told().join(QLatin1Char('|')),
                  QStringLiteral("The device has been updated successfully."));
        // The second file was begun twice, and the device kept every file whole.
        ASSERT_EQ(sim.Firmware.size(), 4u);
        EXPECT_EQ(sim.Firmware[1].VersionValue, sim.Firmware[2].VersionValue);
        const std::vector<TSimFirmware> kept = KeptFirmware(sim);
        ASSERT_EQ(kept.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            TFirmwareImage fw;
            ASSERT_TRUE(ReadFirmwareImage(files.Images[i].second, fw));
            EXPECT_EQ(kept[i].Records.size(), fw.Records.size()) << i;
            EXPECT_EQ(kept[i].RecordBytes(), fw.TotalBytes) << i;
        }
        EXPECT_EQ(sim.Restarts, 3);
        PumpFor(kPauseMs);
        EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
        EXPECT_EQ(found.List->count(), 1);
        EXPECT_TRUE(SameIntfObject(
            GetOTServer()->getDevicesSN(QString::fromLatin1(TFoundDevice::kHard)).get(),
            found.Chosen.get()));
        EXPECT_FALSE(found.Chosen->IsRebooting());
        EXPECT_FALSE(found.Chosen->IsNotResponding());
    }
}

// A device that says goodbye as it restarts into the last file of its update and comes back
// announcing another device type: the update goes through with the model it began with, and
// then that type's model takes its place, listed once in the chooser.
TEST(OSCDeviceChooser, ADeviceBackFromItsUpdateAsAnotherTypeGetsThatTypesModel) {
    constexpr TOTDeviceType kOther = 8;
    TDiscoveryConsole console({7, kOther});
    ASSERT_TRUE(console.Files.Ready());
    korvel::test::TRecordingDialogs& dialogs = console.Dialogs;
    dialogs.Script({TDialogAnswer::Yes});
    {
        const TRestartTimings timings;
        TFoundDevice found;
        ASSERT_NO_FATAL_FAILURE(found.Open());
        TOSCSimDevice& sim = *found.Sim;
        QObject context;
        TSimResponder other(found.Service(QStringLiteral("Pel Sim"), kOther));
        const TScopeExit quiet("restart script", [&] {
            sim.OnRestart = {};
            found.Responder->Silent();
            other.Silent();
        });
        sim.OnRestart = [&](int) {
            sim.SetPresent(false);
            found.Responder->Silent();
            found.Responder->Goodbye();
            TSimResponder* back = sim.Restarts == 3 ? &other : found.Responder.get();
            QTimer::singleShot(3 * kPauseMs / 2, &context, [&sim, back] {
                sim.Reboot();
                sim.SetPresent(true);
                back->Announce();
                back->Answering();
            });
        };

        ASSERT_NO_FATAL_FAILURE(found.Update());

        EXPECT_EQ(dialogs.Told().join(QLatin1Char('|')),
                  QStringLiteral("The device has been updated successfully."));
        EXPECT_EQ(sim.Restarts, 3);
        EXPECT_EQ(found.Chosen->GetDevType(), 7);
        // That type's model in place of the one updated.
        const QString hard = QString::fromLatin1(TFoundDevice::kHard);
        EXPECT_TRUE(PumpUntil(
            [&] {
                IntfPtr<IDevice> d = GetOTServer()->getDevicesSN(hard);
                return d && d->GetDevType() == kOther;
            },
            5000));
        EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
        EXPECT_FALSE(SameIntfObject(GetOTServer()->getDevicesSN(hard).get(), found.Chosen.get()));
        found.Chosen.reset();
        ASSERT_EQ(found.List->count(), 1);
        EXPECT_EQ(found.List->item(0)->text(), QStringLiteral("Pel Sim"));
        // It leaves when it says goodbye.
        other.Silent();
        other.Goodbye();
        EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    }
}

// An update whose device says goodbye at its first restart and never comes back, ended by the
// update's bound on its return or by the operator at the progress window: the update fails, and
// the absent device leaves the chooser, with nothing left to activate; a refresh does not bring
// it back.
TEST(OSCDeviceChooser, AnUpdatedDeviceThatNeverComesBackLeavesTheChooser) {
    struct TNeverBackCase {
        const char* Name;
        bool Cancel; // the operator closes the progress window and answers yes
    };
    const TNeverBackCase cases[] = {{"the update's bound", false}, {"the operator's cancel", true}};

    TDiscoveryConsole console;
    ASSERT_TRUE(console.Files.Ready());
    korvel::test::TRecordingDialogs& dialogs = console.Dialogs;

    for (const TNeverBackCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The operator gives up long before the bound; without him the bound ends it.
        const TRestartTimings timings(c.Cancel ? 60 : 10);
        devtest::TProgressWindowOperator window;
        dialogs.Clear();
        if (c.Cancel)
            dialogs.Script({TDialogAnswer::Yes, TDialogAnswer::Yes});
        else
            dialogs.Script({TDialogAnswer::Yes});
        TFoundDevice found;
        ASSERT_NO_FATAL_FAILURE(found.Open());
        IOT_Server* server = GetOTServer();
        QObject context;
        const TScopeExit quiet("restart script", [&] { found.Sim->OnRestart = {}; });
        found.Sim->OnRestart = [&](int) {
            found.Sim->SetPresent(false);
            found.Responder->Silent();
            found.Responder->Goodbye();
            if (c.Cancel) QTimer::singleShot(3 * kPauseMs, &context, [&] { window.Close(); });
        };

        ASSERT_NO_FATAL_FAILURE(found.Update());

        EXPECT_EQ(found.Sim->Restarts, 1);
        ASSERT_FALSE(dialogs.Told().isEmpty());
        EXPECT_FALSE(
            dialogs.Told().contains(QStringLiteral("The device has been updated successfully.")));
        EXPECT_EQ(dialogs.Asked().size(), c.Cancel ? 2 : 1);
        EXPECT_FALSE(found.Chosen->IsUpdating());
        EXPECT_FALSE(found.Chosen->IsRebooting());
        // Gone from the server once the update has ended, and from the chooser with it (the
        // test lets go of it as well).
        EXPECT_TRUE(PumpUntil([&] { return server->DevicesCount() == 0; }, 5000));
        found.Chosen.reset();
        EXPECT_EQ(found.List->count(), 0);
        auto* activate = found.Form->findChild<QPushButton*>(QStringLiteral("ActivateButton"));
        ASSERT_NE(activate, nullptr);
        EXPECT_FALSE(activate->isEnabled());
        TDMXOutput* out = GetDMXOutput();
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < out->DMXInterfaceCount(); ++i)
            EXPECT_NE(out->getNamedInterface(i)->Name(), QStringLiteral("Pel Sim"));
        EXPECT_EQ(out->ActiveDMXInterface(), nullptr);
        // A refresh does not bring it back.
        auto* refresh = found.Form->findChild<QPushButton*>(QStringLiteral("RefreshButton"));
        ASSERT_NE(refresh, nullptr);
        QTest::mouseClick(refresh, Qt::LeftButton);
        PumpFor(2 * kPauseMs);
        EXPECT_EQ(server->DevicesCount(), 0);
        EXPECT_EQ(found.List->count(), 0);
    }
}

} // namespace
