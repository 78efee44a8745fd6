// Korvel512 with a device on the other end of a real UDP link over loopback: the operator opens
// the output-device chooser from "Devices", activates the device's DMX interface, and the
// console's faders, master, blackout and show playback reach the device; the device memory is
// backed up, cleared and restored through the "Memory Management" menu. The device keeps its
// shows and scenes as a simulated memory device does.
#include "apps/korvel512/Unit1.h"
#include "osc/OSC.UDP.h"
#include "devcomm/OT.Server.h"
#include "dmx/ArtNetOptions.h"
#include "dmx/DMX.Delegate.ArtNet.h"
#include "dmx/DMXOutput.h"
#include "dmx/SearchDevs.h"
#include "foundation/SafeCall.h"
#include "tests/dmx/DMXDeviceModel.h"
#include "tests/dmx/SimulatedMemoryDevice.h"
#include "tests/korvel512/ConsoleFixture.h"
#include "tests/support/RecordingDialogs.h"
#include "transport/System.mDNSSD.h"
#include "transport/UdpSocket.h"
#include "ui/ProgressManagerForm.h"
#include "ui/RowColGrid.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>

using namespace korvel;
using namespace korvel::test;

namespace {

// A UDP port that nobody uses now (tests run side by side in one network namespace).
quint16 FreePort() {
    auto s = CreateUdpSocket();
    EXPECT_TRUE(s->Bind(QHostAddress::AnyIPv4, 0));
    return s->LocalPort();
}
constexpr int SHOWS = 24;
constexpr int SCENES = 16;
const QString DEVICE_NAME = QStringLiteral("Pel Loopback");
const QString OTHER_NAME = QStringLiteral("Pel Backstage");

// The device end of the link: a UDP socket on loopback in front of the simulated memory
// device. Everything received is also decoded on its own, to see what reached the device.
class TLoopbackDevice {
public:
    TLoopbackDevice() : Sim(FBridge, SHOWS, SCENES) {
        FSocket = CreateUdpSocket();
        EXPECT_TRUE(FSocket->Bind(QHostAddress::LocalHost, 0));
        Port = FSocket->LocalPort();
        FSocket->OnDatagram = [this](const TUdpDatagram& d) { Received(d); };

        FProbe = CreateOSCServer([] { return static_cast<IOSCServerList*>(nullptr); });
        FHeard = CreateOSCMethodReceiver();
        for (const TOSCMethodFootprint& f : DMXOSCFootprints)
            FHeard->AddOSCMethod(f, [this](IOSCServer*, IOSCMethod* m) { Heard << Text(m); });
        for (const TOSCMethodFootprint* f :
             {&OSCFootprint_FPort, &OSCFootprint_Add, &OSCFootprint_Del})
            FHeard->AddOSCMethod(*f, [this](IOSCServer*, IOSCMethod* m) { Heard << Text(m); });
        FProbe->AddReceiver(FHeard.get());

        // The simulated device answers on the bridge: its answers go back over UDP.
        FReplies = CreateOSCMethodReceiver();
        for (TDMXOSCFootprintIndex i : {dfShowsInfo, dfSceneInfo})
            FReplies->AddOSCMethod(DMXOSCFootprint(i), [this](IOSCServer*, IOSCMethod* m) {
                if (FReplyPort)
                    FSocket->SendTo(m->AsOSCBytes(), QHostAddress::LocalHost, FReplyPort);
            });
        FBridge.Server->AddReceiver(FReplies.get());
    }
    ~TLoopbackDevice() {
        FBridge.Server->RemoveReceiver(FReplies.get());
        FProbe->RemoveReceiver(FHeard.get());
    }

    // "address value" of every message that arrived, in order.
    QStringList Heard;
    quint16 Port = 0;

private:
    static QString Text(IOSCMethod* m) {
        QString s = m->OSCMethodAddress();
        if (IOSCParameter* p = m->Parameter(0))
            s += QLatin1Char(' ') + (p->ParamType() == opFloat ? QString::number(p->AsFloat())
                                                               : QString::number(p->AsInt()));
        return s;
    }
    void Received(const TUdpDatagram& d) {
        FReplyPort = d.SenderPort;
        FProbe->ReceiveOSCBytes(d.Data);
        if (FBridge.OnSent) FBridge.OnSent(d.Data);
    }

    TOSCWire FBridge;

public:
    TSimulatedMemoryDevice Sim;

private:
    std::unique_ptr<IUdpSocket> FSocket;
    quint16 FReplyPort = 0;
    IntfPtr<IOSCServer> FProbe;
    IntfPtr<IOSCMethodReceiverDefault> FHeard;
    IntfPtr<IOSCMethodReceiverDefault> FReplies;
};

class ConsoleDevicesTest : public ConsoleTest {
protected:
    std::function<void()> savedInitMedia;
    std::unique_ptr<TLoopbackDevice> device;
    IntfPtr<IOSCServer_UDP> link;
    IntfPtr<TDMXDeviceModel> model;
    IntfPtr<TDMXDeviceModel> other; // a second device with show memory, when a test adds one
    QStringList otherLog;           // what reached the second device
    QTemporaryDir dir;
    QStringList reported;
    TExceptionReporter savedReporter;
    quint16 consolePort = 0;

    void SetUp() override {
        InitializeProgressManagerForm(); // the program's progress window, as at start-up
        savedInitMedia = InitOTMedia;
        InitOTMedia = [] {}; // no real USB or Ethernet discovery in this test
        InitializeOTServer();
        savedReporter = SetExceptionReporter(
            [this](const QString&, const QString& AMessage) { reported << AMessage; });
        form = std::make_unique<TForm1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

        // The device appears after the window: the chooser's list follows.
        device = std::make_unique<TLoopbackDevice>();
        link = CreateOSCServer_UDP();
        consolePort = FreePort();
        link->Configure(consolePort, device->Port, QStringLiteral("127.0.0.1"));
        AddModel();
    }

    // The device found: the device layer makes its model, with a new DMX interface.
    void AddModel() {
        model = TIaAObject::Create<TDMXDeviceModel>(
            DEVICE_NAME, TDMXDeviceModel::dkStorage,
            [this](IInterface* c) {
                return IntfPtr<IDMXInterfaceDelegate>(
                    CreateDMXStorageDelegateOSC(c, link.get(), SCENES, SHOWS));
            },
            link.get());
        model->RefreshFromNetwork({{QStringLiteral("hard_addr"), QStringLiteral("5E:1B")},
                                   {QStringLiteral("app_ver"), QStringLiteral("1.2.3")}});
        GetOTServer()->AddDevice(model.get());
    }
    // The device lost (silent too long, or it said goodbye): the device layer lets its model
    // go, and the model's interface with it.
    void LoseModel() {
        GetOTServer()->RemoveDevice(model.get());
        model.reset();
    }

    void TearDown() override {
        form.reset();
        if (other) GetOTServer()->RemoveDevice(other.get());
        other.reset();
        GetOTServer()->RemoveDevice(model.get());
        model.reset();
        link.reset();
        device.reset();
        FinalizeOTServer();
        TDNSServices::FreeClass();
        InitOTMedia = savedInitMedia;
        SetExceptionReporter(savedReporter);
        BindProgressManager({});
        EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);
        EXPECT_EQ(OSCLinkUdpSocketCount(), 0);
    }

    // Acts on the next modal window named AName (any when empty) once it is up, then makes
    // sure it is closed, so that a failed step cannot leave the test waiting on it.
    void WhenModal(const QString& AName, std::function<void(QWidget*)> AAct) {
        auto* poll = new QTimer(form.get());
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, form.get(), [poll, AName, AAct] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || (!AName.isEmpty() && w->objectName() != AName)) return;
            poll->stop();
            poll->deleteLater();
            QPointer<QWidget> guard(w);
            AAct(w);
            if (guard && guard->isVisible())
                if (auto* d = qobject_cast<QDialog*>(guard.data())) d->reject();
        });
        poll->start();
    }

    // Adds the second device, listed by the chooser under OTHER_NAME.
    void AddOtherDevice() {
        other = TIaAObject::Create<TDMXDeviceModel>(
            OTHER_NAME, TDMXDeviceModel::dkStorage, [this](IInterface* c) {
                return IntfPtr<IDMXInterfaceDelegate>(TIaAObject::Create<TRecordingDelegate>(
                    &otherLog, QStringLiteral("B"), SHOWS, SCENES, c));
            });
        other->RefreshFromNetwork({{QStringLiteral("hard_addr"), QStringLiteral("5E:2C")}});
        GetOTServer()->AddDevice(other.get());
    }

    // Opens "Devices", picks the device as the operator does, activates it, closes the dialog.
    void ActivateThroughTheChooser(const QString& AName = DEVICE_NAME) {
        QStringList info;
        bool activated = false;
        WhenModal(QStringLiteral("FormSearchDevs"), [&](QWidget* w) {
            activated = test::ActivateInChooser(w, AName, &info);
            w->close();
        });
        auto* devices = Find<QAction>("OutputMI");
        ASSERT_TRUE(devices->isEnabled());
        devices->trigger();
        EXPECT_TRUE(activated);
        const bool first = AName == DEVICE_NAME;
        EXPECT_TRUE(info.contains(first ? QStringLiteral("hard_addr: 5E:1B")
                                        : QStringLiteral("hard_addr: 5E:2C")))
            << info.join('|').toStdString();
        ASSERT_EQ(GetDMXOutput()->ActiveDMXInterface(),
                  first ? model->Interface() : other->Interface());
    }

    // Picks the show in the grid (unless it is picked already) and presses Play or Go.
    void StartShow(int AShow, const char* AButton) {
        if (form->ShowsGrid()->ButtonPressed() != AShow)
            QTest::mouseClick(form->ShowsGrid()->Buttons(AShow), Qt::LeftButton);
        Click(AButton);
    }

    // The operator starts AShow with AButton: the device hears AStarted, and the console shows
    // the show running.
    void StartShowHeard(int AShow, const char* AButton, const QString& AStarted) {
        StartShow(AShow, AButton);
        ASSERT_TRUE(DeviceHeard(AStarted)) << device->Heard.join('|').toStdString();
        ASSERT_EQ(form->RunningShow(), AShow);
    }

    bool DeviceHeard(const QString& AText) {
        return QTest::qWaitFor([&] { return device->Heard.contains(AText); }, 10000);
    }
    // A message to AAddress is among those the device heard so far.
    bool HeardAddressSoFar(const QString& AAddress) const {
        for (const QString& h : device->Heard)
            if (h.section(QLatin1Char(' '), 0, 0) == AAddress) return true;
        return false;
    }
    bool DeviceHeardAddress(const QString& AAddress) {
        return QTest::qWaitFor([&] { return HeardAddressSoFar(AAddress); }, 10000);
    }

    QString BackupFile(const char* AName) const { return dir.filePath(QString::fromLatin1(AName)); }

    // Answers the next backup file dialog with AFile (empty: the operator cancels).
    void AnswerFileDialog(const QString& AFile, QFileDialog::AcceptMode AMode) {
        form->SetFileDialogRunner([AFile, AMode](QFileDialog* d) {
            EXPECT_EQ(d->acceptMode(), AMode);
            EXPECT_EQ(d->defaultSuffix(), QStringLiteral("bin"));
            EXPECT_EQ(d->nameFilters().value(0), QStringLiteral("Binary Files (*.bin)"));
            return AFile;
        });
    }
    void Menu(const char* AAction) {
        auto* a = Find<QAction>(AAction);
        ASSERT_TRUE(a->isEnabled()) << AAction;
        a->trigger();
    }
    // Answers the real message box, as the operator does.
    void ClearMemory(QMessageBox::StandardButton AAnswer) {
        TRealMessageBoxes boxes;
        QString question;
        WhenModal({}, [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            question = box->text();
            QTest::mouseClick(box->button(AAnswer), Qt::LeftButton);
        });
        Menu("ClearMemoryMI");
        EXPECT_EQ(question,
                  QStringLiteral("This will clear the entire memory of the device. Are you sure?"));
    }
    static QByteArray EmptyMemory() {
        return FormatDMXBackup({QByteArray(SHOWS, '\0'), std::vector<TSceneInfo>(SCENES)});
    }
};

} // namespace

TEST_F(ConsoleDevicesTest, TheChooserActivatesTheDeviceAndTheConsoleReachesIt) {
    EXPECT_EQ(Find<QLabel>("InfoLabel")->text(), QStringLiteral("No active DMX device"));
    ActivateThroughTheChooser();
    EXPECT_EQ(Find<QLabel>("InfoLabel")->text(), QStringLiteral("Active Device: ") + DEVICE_NAME);
    // Renamed after activation: the status bar follows, as the chooser's list does.
    model->SetName(QStringLiteral("Stage Pel5"));
    // The chooser's next look at the names, sooner.
    form->findChild<TFormSearchDevs*>()->Refresher().Start(5);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Find<QLabel>("InfoLabel")->text() == QStringLiteral("Active Device: Stage Pel5");
        },
        10000))
        << Find<QLabel>("InfoLabel")->text().toStdString();
    model->SetName(DEVICE_NAME);
    EXPECT_TRUE(Find<QWidget>("ShowsScenesLayout")->isEnabled());
    EXPECT_TRUE(Find<QAction>("MemoryMI")->isEnabled());
    EXPECT_FALSE(Find<QAction>("ArtNetMI")->isEnabled()) << "not an Art-Net output";
    // The device is told where to answer, and that the console listens.
    EXPECT_TRUE(DeviceHeard(QStringLiteral("/osc/fport %1").arg(consolePort)));
    EXPECT_TRUE(DeviceHeard(QStringLiteral("/osc/add 0")));

    Drag(Fader(1), {40});
    WaitRateLimit();
    const int v1 = int(Fader(1)->Value());
    ASSERT_GT(v1, 0);
    EXPECT_TRUE(DeviceHeard(QStringLiteral("/dmx/ch/1 %1").arg(v1)));

    form->findChild<QPushButton*>(QStringLiteral("NextPageButton"))->click();
    Drag(Fader(3), {25});
    WaitRateLimit();
    EXPECT_TRUE(DeviceHeard(QStringLiteral("/dmx/ch/27 %1").arg(int(Fader(3)->Value()))));

    auto* master = Find<TTrackBar>("MasterTrackBar");
    const double masterBefore = master->Value();
    Drag(master, {masterBefore > 100 ? -30 : 30});
    WaitRateLimit();
    EXPECT_NE(master->Value(), masterBefore);
    EXPECT_TRUE(DeviceHeard(QStringLiteral("/dmx/ch/-1 %1").arg(int(master->Value()))))
        << device->Heard.join('|').toStdString();

    Click("BlackOutButton");
    EXPECT_TRUE(DeviceHeard(QStringLiteral("/dmx/set/black_out 1")));
    Click("BlackOutButton");
    EXPECT_TRUE(DeviceHeard(QStringLiteral("/dmx/set/black_out 0")));

    // A show of the device's memory.
    QTest::mouseClick(form->ShowsGrid()->Buttons(2), Qt::LeftButton);
    Click("ShowPlayButton");
    EXPECT_TRUE(DeviceHeard(QStringLiteral("/dmx/play/show 3")));
    Click("ShowStopButton");
    EXPECT_TRUE(DeviceHeardAddress(QStringLiteral("/dmx/play/show/stop")))
        << device->Heard.join('|').toStdString();
    EXPECT_TRUE(reported.isEmpty()) << reported.join('|').toStdString();
}

// The operator starts a show, turns to another device and comes back: the device that was left
// keeps playing (it is told only that the console no longer listens), the console shows that
// show running when the same device comes back, STOP reaches it, and so does the next start.
TEST_F(ConsoleDevicesTest, ComingBackToADeviceShowsItsShowAndTheNextStartReachesIt) {
    AddOtherDevice();
    struct Case {
        const char* start;
        int show;
        QString started;
        bool stopAndGo;
    };
    // The first show too: it is no "nothing plays".
    const Case cases[] = {
        {"ShowPlayButton", 4, QStringLiteral("/dmx/play/show 5"), false},
        {"ShowPlayStpGoButton", 4, QStringLiteral("/dmx/play/show_stpgo 5"), true},
        {"ShowPlayButton", 0, QStringLiteral("/dmx/play/show 1"), false},
        {"ShowPlayStpGoButton", 0, QStringLiteral("/dmx/play/show_stpgo 1"), true},
    };
    ActivateThroughTheChooser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started.toStdString());
        ASSERT_NO_FATAL_FAILURE(StartShowHeard(c.show, c.start, c.started));

        device->Heard.clear();
        ActivateThroughTheChooser(OTHER_NAME);
        EXPECT_TRUE(DeviceHeard(QStringLiteral("/osc/del 0")));
        // The other device plays nothing: PLAY and GO are at hand for it.
        EXPECT_EQ(form->RunningShow(), -1);
        EXPECT_TRUE(Find<QPushButton>("ShowPlayButton")->isEnabled());

        ActivateThroughTheChooser();
        // Everything sent before the console listens again has arrived by now.
        ASSERT_TRUE(DeviceHeard(QStringLiteral("/osc/add 0")));
        EXPECT_FALSE(HeardAddressSoFar(QStringLiteral("/dmx/play/show/stop")))
            << device->Heard.join('|').toStdString();
        EXPECT_EQ(form->RunningShow(), c.show);
        EXPECT_EQ(form->ShowsGrid()->ButtonPressed(), c.show);
        EXPECT_TRUE(Find<QPushButton>(c.start)->isChecked());
        for (const char* off :
             {"ShowPlayButton", "ShowPlayStpGoButton", "ShowsGrid", "ScenesGroupBox"})
            EXPECT_FALSE(Find<QWidget>(off)->isEnabled()) << off;
        EXPECT_TRUE(Find<QWidget>("ShowStopButton")->isEnabled());
        EXPECT_TRUE(Find<QWidget>("SpeedPanel")->isEnabled());
        EXPECT_EQ(Find<QWidget>("ShowNextButton")->isEnabled(), c.stopAndGo);
        if (c.stopAndGo) {
            Click("ShowNextButton");
            EXPECT_TRUE(DeviceHeard(QStringLiteral("/dmx/play/show/next 1")));
        }

        Click("ShowStopButton");
        EXPECT_TRUE(DeviceHeardAddress(QStringLiteral("/dmx/play/show/stop")));
        EXPECT_EQ(form->RunningShow(), -1);
        device->Heard.clear();
        StartShow(c.show, c.start);
        EXPECT_TRUE(DeviceHeard(c.started)) << device->Heard.join('|').toStdString();
        Click("ShowStopButton");
        EXPECT_TRUE(DeviceHeardAddress(QStringLiteral("/dmx/play/show/stop")));
        device->Heard.clear();
    }
    for (const QString& l : std::as_const(otherLog))
        EXPECT_FALSE(l.contains(QStringLiteral("Play"))) << l.toStdString();
    EXPECT_TRUE(reported.isEmpty()) << reported.join('|').toStdString();
}

// The device plays a show, falls silent or says goodbye, and comes back: the device layer makes
// it a new model whose new interface knows of no show, so the console shows the stopped state.
// The operator's STOP reaches the device all the same (the stage goes dark), and so does the
// next start.
TEST_F(ConsoleDevicesTest, STOPReachesADeviceThatCameBackWhilePlaying) {
    struct Case {
        const char* start;
        int show;
        QString started;
    };
    const Case cases[] = {
        {"ShowPlayButton", 2, QStringLiteral("/dmx/play/show 3")},
        {"ShowPlayStpGoButton", 2, QStringLiteral("/dmx/play/show_stpgo 3")},
        {"ShowPlayButton", 0, QStringLiteral("/dmx/play/show 1")},
    };
    ActivateThroughTheChooser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started.toStdString());
        ASSERT_NO_FATAL_FAILURE(StartShowHeard(c.show, c.start, c.started));

        LoseModel();
        EXPECT_EQ(Find<QLabel>("InfoLabel")->text(), QStringLiteral("No active DMX device"));
        EXPECT_EQ(form->RunningShow(), -1);
        AddModel();
        ActivateThroughTheChooser();
        // Everything sent before the console listens again has arrived by now.
        ASSERT_TRUE(DeviceHeard(QStringLiteral("/osc/add 0")));
        EXPECT_EQ(form->RunningShow(), -1);
        for (const char* on : {"ShowPlayButton", "ShowPlayStpGoButton", "ShowsGrid",
                               "ScenesGroupBox", "ShowStopButton"})
            EXPECT_TRUE(Find<QWidget>(on)->isEnabled()) << on;

        device->Heard.clear();
        Click("ShowStopButton");
        EXPECT_TRUE(DeviceHeardAddress(QStringLiteral("/dmx/play/show/stop")))
            << device->Heard.join('|').toStdString();
        device->Heard.clear();
        StartShow(c.show, c.start);
        EXPECT_TRUE(DeviceHeard(c.started)) << device->Heard.join('|').toStdString();
        EXPECT_EQ(form->RunningShow(), c.show);
        Click("ShowStopButton");
        EXPECT_TRUE(DeviceHeardAddress(QStringLiteral("/dmx/play/show/stop")));
        device->Heard.clear();
    }
    EXPECT_TRUE(reported.isEmpty()) << reported.join('|').toStdString();
}

TEST_F(ConsoleDevicesTest, BackupClearAndRestoreGiveBackTheMemoryByteForByte) {
    ActivateThroughTheChooser();
    device->Sim.FillPattern(5);
    const QByteArray before = device->Sim.Memory();

    AnswerFileDialog(BackupFile("show.bin"), QFileDialog::AcceptSave);
    Menu("BackupMemoriMI");
    ASSERT_TRUE(reported.isEmpty()) << reported.join('|').toStdString();
    QFile saved(BackupFile("show.bin"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);

    // "Cancel" keeps the memory; "OK" clears it.
    ClearMemory(QMessageBox::Cancel);
    QTest::qWait(100);
    EXPECT_EQ(device->Sim.Memory(), before);
    ClearMemory(QMessageBox::Ok);
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->Sim.Memory() == EmptyMemory(); }, 10000));

    AnswerFileDialog(BackupFile("show.bin"), QFileDialog::AcceptOpen);
    Menu("RestoreMemoryMI");
    EXPECT_TRUE(reported.isEmpty()) << reported.join('|').toStdString();
    EXPECT_EQ(device->Sim.Memory(), before);

    // A cancelled dialog does nothing.
    AnswerFileDialog({}, QFileDialog::AcceptSave);
    device->Sim.Received.clear();
    Menu("BackupMemoriMI");
    EXPECT_TRUE(device->Sim.Received.isEmpty());
}

TEST_F(ConsoleDevicesTest, ARestoreStopsTheRunningShowAndItPlaysAgainAfterwards) {
    ActivateThroughTheChooser();
    device->Sim.FillPattern(3);
    AnswerFileDialog(BackupFile("show.bin"), QFileDialog::AcceptSave);
    Menu("BackupMemoriMI");
    ASSERT_TRUE(reported.isEmpty()) << reported.join('|').toStdString();

    QTest::mouseClick(form->ShowsGrid()->Buttons(4), Qt::LeftButton);
    Click("ShowPlayButton");
    EXPECT_TRUE(DeviceHeard(QStringLiteral("/dmx/play/show 5")));
    ASSERT_EQ(form->RunningShow(), 4);
    ASSERT_FALSE(Find<QPushButton>("ShowPlayButton")->isEnabled());

    AnswerFileDialog(BackupFile("show.bin"), QFileDialog::AcceptOpen);
    Menu("RestoreMemoryMI");
    EXPECT_TRUE(reported.isEmpty()) << reported.join('|').toStdString();
    EXPECT_TRUE(DeviceHeardAddress(QStringLiteral("/dmx/play/show/stop")));
    // The console shows the show stopped, and playing it again reaches the device.
    EXPECT_EQ(form->RunningShow(), -1);
    EXPECT_TRUE(Find<QPushButton>("ShowPlayButton")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("ShowPlayButton")->isChecked());
    device->Heard.clear();
    QTest::mouseClick(form->ShowsGrid()->Buttons(4), Qt::LeftButton);
    Click("ShowPlayButton");
    EXPECT_TRUE(DeviceHeard(QStringLiteral("/dmx/play/show 5")))
        << device->Heard.join('|').toStdString();
    EXPECT_TRUE(reported.isEmpty()) << reported.join('|').toStdString();
}

TEST_F(ConsoleDevicesTest, ADamagedBackupRestoresNothingAndSaysWhy) {
    ActivateThroughTheChooser();
    device->Sim.FillPattern(9);
    const QByteArray memory = device->Sim.Memory();
    QByteArray good = memory;
    good[3] = char(good[3] ^ 0x5A);

    struct Case {
        const char* file;
        QByteArray contents;
    };
    const Case cases[] = {
        {"short.bin", good.left(good.size() - 7)},
        {"long.bin", good + QByteArray(3, 'x')},
        {"empty.bin", QByteArray()},
        {"foreign.bin", QByteArray("<?xml version=\"1.0\"?><Scheduler/>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QFile f(BackupFile(c.file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.contents);
        f.close();
        reported.clear();
        device->Sim.Received.clear();
        AnswerFileDialog(BackupFile(c.file), QFileDialog::AcceptOpen);
        Menu("RestoreMemoryMI");
        ASSERT_EQ(reported.size(), 1);
        EXPECT_TRUE(reported[0].contains(QStringLiteral("The device memory was not changed.")))
            << reported[0].toStdString();
        QTest::qWait(50);
        for (const QString& a : device->Sim.Received)
            EXPECT_FALSE(a.endsWith(QStringLiteral("/set"))) << a.toStdString();
        EXPECT_EQ(device->Sim.Memory(), memory);
    }

    // The device stops being the output while the operator picks the file.
    for (const char* action : {"BackupMemoriMI", "RestoreMemoryMI"}) {
        SCOPED_TRACE(action);
        reported.clear();
        device->Sim.Received.clear();
        const QString file = BackupFile("switched.bin");
        form->SetFileDialogRunner([&](QFileDialog*) {
            GetDMXOutput()->SetActiveDMXInterface(nullptr);
            return file;
        });
        Menu(action);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_TRUE(reported[0].contains(QStringLiteral("no longer the active output")));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(device->Sim.Received.isEmpty());
        GetDMXOutput()->SetActiveDMXInterface(model->Interface());
    }

    // A file that is not there.
    reported.clear();
    AnswerFileDialog(BackupFile("missing.bin"), QFileDialog::AcceptOpen);
    Menu("RestoreMemoryMI");
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("missing.bin")));
    EXPECT_EQ(device->Sim.Memory(), memory);
}

TEST_F(ConsoleDevicesTest, ArtNetOptionsOfAnArtNetOutput) {
    auto node = TIaAObject::Create<TDMXDeviceModel>(
        QStringLiteral("Art-Net node"), TDMXDeviceModel::dkPlain,
        [](IInterface* c) { return IntfPtr<IDMXInterfaceDelegate>(CreateDMXArtNetDelegate(c)); });
    GetOTServer()->AddDevice(node.get());
    auto artnet =
        IntfPtr<IDMXInterfaceDelegate>(node->Delegate()).As<IDMXArtNetInterfaceDelegate>();
    ASSERT_TRUE(artnet);
    artnet->setSubnet(3);
    artnet->setUniverse(7);
    EXPECT_FALSE(Find<QAction>("ArtNetMI")->isEnabled());

    // The window hears of active-device changes once "Devices" was opened.
    WhenModal(QStringLiteral("FormSearchDevs"), [](QWidget* w) { w->close(); });
    Menu("OutputMI");
    GetDMXOutput()->SetActiveDMXInterface(node->Interface());
    ASSERT_TRUE(Find<QAction>("ArtNetMI")->isEnabled());

    TRecordingDialogs dialogs;
    QStringList shown;
    auto type = [](QWidget* w, const char* AEdit, const QString& AText) {
        auto* e = w->findChild<QLineEdit*>(QString::fromLatin1(AEdit));
        e->selectAll();
        QTest::keyClicks(e, AText);
    };
    WhenModal(QStringLiteral("FormArtNetOptions"), [&](QWidget* w) {
        for (const char* edit : {"SubnetEdit", "UniverseEdit"})
            shown << w->findChild<QLineEdit*>(QString::fromLatin1(edit))->text();
        auto* ok = w->findChild<QPushButton*>(QStringLiteral("Button1"));
        type(w, "UniverseEdit", QStringLiteral("16"));
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(w->isVisible()) << "16 is no universe: the dialog stays";
        type(w, "SubnetEdit", QStringLiteral("1"));
        type(w, "UniverseEdit", QStringLiteral("12"));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    Menu("ArtNetMI");
    EXPECT_EQ(shown, (QStringList{"3", "7"}));
    EXPECT_EQ(dialogs.Told(), QStringList{"Art-Net universe 16 is out of range (0 to 15)."});
    EXPECT_EQ(artnet->getSubnet(), 1);
    EXPECT_EQ(artnet->getUniverse(), 12);

    GetDMXOutput()->SetActiveDMXInterface(nullptr);
    GetOTServer()->RemoveDevice(node.get());
}
