// The six-channel console with the program's own chooser bound: the first output found becomes
// active and reaches the console, "Devices" shows the chooser, and "ArtNet Options" edits the
// active Art-Net output through the options dialog, refusing an out-of-range universe.
#include "SmallConsoleFixture.h"

#include "apps/korvelrgb/ChooserBinding.h"
#include "devcomm/OT.Server.h"
#include "dmx/ArtNetOptions.h"
#include "dmx/DMX.Delegate.ArtNet.h"
#include "dmx/DMX.Storage.OSC.h"
#include "dmx/SearchDevs.h"
#include "tests/dmx/ChooserOnScreen.h"
#include "tests/dmx/DMXDeviceModel.h"
#include "tests/dmx/OSCDMXTestDevice.h"
#include "tests/dmx/RecordingDelegate.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/ScreenSize.h"
#include "transport/System.mDNSSD.h"
#include "ui/FMX.BugSolver.Forms.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScopeGuard>
#include <QTabWidget>

#include <algorithm>

using namespace korvel;
using namespace korvel::test;

namespace {

class ChooserBindingTest : public SmallConsoleTest {
protected:
    std::function<void()> savedInitMedia;
    IntfPtr<IDMXArtNetInterfaceDelegate> artnet;
    IntfPtr<IDMXInterface> artnetIntf;

    void SetUp() override {
        SmallConsoleTest::SetUp();
        InitializeOTServer();
        savedInitMedia = InitOTMedia;
        InitOTMedia = [] {}; // no discovery media: the outputs are the test's
        BindDeviceChooser();
    }
    void TearDown() override {
        if (TDMXOutput* out = GetDMXOutput()) out->SetActiveDMXInterface(nullptr);
        artnetIntf.reset();
        artnet.reset();
        SmallConsoleTest::TearDown();
        SetDeviceChooserSeam({});
        FinalizeOTServer();
        TDNSServices::FreeClass();
        InitOTMedia = savedInitMedia;
    }

    // A storage device named AName whose OSC delegate sends over AWire.
    static IntfPtr<TDMXDeviceModel> OSCStorageModel(const QString& AName, TOSCWire& AWire) {
        return TIaAObject::Create<TDMXDeviceModel>(
            AName, TDMXDeviceModel::dkStorage,
            [&AWire](IInterface* c) {
                return IntfPtr<IDMXInterfaceDelegate>(
                    CreateDMXStorageDelegateOSC(c, AWire.Server.get(), 100, 100));
            },
            AWire.Server.get());
    }

    // Acts on the next modal window named AName once it is up, then makes sure it is closed.
    void WhenModal(const QString& AName, std::function<void(QWidget*)> AAct) {
        auto* poll = new QTimer(form.get());
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, form.get(), [poll, AName, AAct] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w->objectName() != AName) return;
            poll->stop();
            poll->deleteLater();
            QPointer<QWidget> guard(w);
            AAct(w);
            if (guard && guard->isVisible())
                if (auto* d = qobject_cast<QDialog*>(guard.data())) d->reject();
        });
        poll->start();
    }

    // Opens "Devices", picks the device by its name as the operator does, activates it and
    // closes the dialog.
    void ActivateThroughTheChooser(const QString& AName) {
        bool activated = false;
        WhenModal(QStringLiteral("FormSearchDevs"), [&](QWidget* w) {
            activated = test::ActivateInChooser(w, AName);
            w->close();
        });
        Find<QAction>("OutputMI")->trigger();
        EXPECT_TRUE(activated) << AName.toStdString();
        EXPECT_EQ(Text("InfoLabel"), QStringLiteral("Active Device: ") + AName);
    }
};

} // namespace

TEST_F(ChooserBindingTest, TheFirstOutputFoundIsActiveAndTheDialogsWork) {
    Open(TConsoleKind::KorvelRGB);
    auto* chooser = qobject_cast<TFormSearchDevs*>(form->Chooser());
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->AutoActivate());
    EXPECT_EQ(SearchDevsForm(), chooser);
    EXPECT_TRUE(Find<QAction>("OutputMI")->isEnabled());

    artnet = CreateDMXArtNetDelegate(nullptr);
    artnet->setSubnet(2);
    artnet->setUniverse(5);
    artnetIntf = CreateDMXInterface(IntfPtr<IDMXInterfaceDelegate>(artnet).get());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return GetDMXOutput()->ActiveDMXInterface() == artnetIntf.get(); }, 10000));
    EXPECT_TRUE(Text("InfoLabel").startsWith("Active Device: "));

    bool chooserShown = false;
    WhenModal(QStringLiteral("FormSearchDevs"), [&](QWidget*) { chooserShown = true; });
    Find<QAction>("OutputMI")->trigger();
    EXPECT_TRUE(chooserShown);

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
        type(w, "UniverseEdit", QStringLiteral("9"));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    Find<QAction>("MenuItem2")->trigger();
    EXPECT_EQ(shown, (QStringList{"2", "5"}));
    EXPECT_EQ(dialogs.Told().size(), 1);
    EXPECT_EQ(artnet->getSubnet(), 2);
    EXPECT_EQ(artnet->getUniverse(), 9);
    form.reset();
}

TEST_F(ChooserBindingTest, TheStatusBarFollowsTheActiveDevicesName) {
    Open(TConsoleKind::KorvelRGB);
    QStringList log;
    auto model = TIaAObject::Create<TDMXDeviceModel>(
        QStringLiteral("Pel-5"), TDMXDeviceModel::dkPlain, [&](IInterface* c) {
            return IntfPtr<IDMXInterfaceDelegate>(
                TIaAObject::Create<TRecordingDelegate>(&log, QString(), 0, 0, c));
        });
    GetOTServer()->AddDevice(model.get());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Text("InfoLabel") == QStringLiteral("Active Device: Pel-5"); }, 10000))
        << Text("InfoLabel").toStdString();

    // Renamed after activation: the chooser's next look at the names reaches the status bar.
    model->SetName(QStringLiteral("Stage Pel5"));
    qobject_cast<TFormSearchDevs*>(form->Chooser())->Refresher().Start(5);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Text("InfoLabel") == QStringLiteral("Active Device: Stage Pel5"); }, 10000))
        << Text("InfoLabel").toStdString();

    GetDMXOutput()->SetActiveDMXInterface(nullptr);
    GetOTServer()->RemoveDevice(model.get());
}

// The operator starts a show, turns to another device and comes back to the first one (the same
// device object): the device that was left is told only that the console no longer listens,
// so it keeps playing; back on it, the console shows that show running, STOP reaches the
// device and so does the next PLAY.
TEST_F(ChooserBindingTest, ComingBackToADeviceShowsItsShowAndTheNextPlayReachesIt) {
    const QString stage = QStringLiteral("Pel Stage"), backstage = QStringLiteral("Pel Backstage");
    const QByteArray stop = OscBundle1(OscMessage("/dmx/play/show/stop", "f", OscFloat(1)));
    const QByteArray del = OscBundle1(OscMessage("/osc/del", "i", OscInt(0)));
    // The first show too: it is no "nothing plays".
    for (const auto& kindShow :
         {std::pair{TConsoleKind::KorvelRGB, 4}, std::pair{TConsoleKind::KorvelRGB, 0},
          std::pair{TConsoleKind::Korvel6, 4}, std::pair{TConsoleKind::Korvel6, 0}}) {
        const TConsoleKind kind = kindShow.first;
        const int show = kindShow.second;
        SCOPED_TRACE(kind == TConsoleKind::KorvelRGB ? "KorvelRGB" : "Korvel6");
        SCOPED_TRACE(show + 1);
        const QByteArray play5 = OscBundle1(OscMessage("/dmx/play/show", "i", OscInt(show + 1)));
        TOSCWire wire;
        QStringList otherLog;
        auto first = OSCStorageModel(stage, wire);
        auto second = TIaAObject::Create<TDMXDeviceModel>(
            backstage, TDMXDeviceModel::dkStorage, [&](IInterface* c) {
                return IntfPtr<IDMXInterfaceDelegate>(TIaAObject::Create<TRecordingDelegate>(
                    &otherLog, QStringLiteral("B"), 100, 100, c));
            });
        const auto cleanup = qScopeGuard([&] {
            form.reset();
            GetOTServer()->RemoveDevice(second.get());
            GetOTServer()->RemoveDevice(first.get());
        });
        Open(kind);
        GetOTServer()->AddDevice(first.get());
        GetOTServer()->AddDevice(second.get());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return GetDMXOutput()->ActiveDMXInterface() == first->Interface(); }, 10000));

        auto* grid = form->PlayShowsGrid();
        auto* play = Find<QPushButton>("ShowPlayButton");
        QTabWidget* tabs = Find<QTabWidget>("TabControl");
        const auto startShow5 = [&] {
            if (grid->ButtonPressed() != show) ClickShow(grid, show);
            Click("ShowPlayButton");
        };
        const auto sent = [&](const QByteArray& AMessage) {
            return std::count(wire.Sent.begin(), wire.Sent.end(), AMessage);
        };
        wire.Sent.clear();
        startShow5();
        ASSERT_EQ(sent(play5), 1);

        wire.Sent.clear();
        ActivateThroughTheChooser(backstage);
        EXPECT_EQ(wire.Sent, std::vector<QByteArray>{del});
        EXPECT_TRUE(play->isEnabled());
        EXPECT_FALSE(play->isChecked());

        wire.Sent.clear();
        ActivateThroughTheChooser(stage);
        EXPECT_EQ(sent(stop), 0);
        EXPECT_EQ(grid->ButtonPressed(), show);
        EXPECT_TRUE(play->isChecked());
        EXPECT_FALSE(play->isEnabled());
        EXPECT_FALSE(grid->isEnabled());
        EXPECT_FALSE(tabs->isTabEnabled(1));
        EXPECT_TRUE(Find("SpeedPanel")->isEnabled());

        Click("ShowStopButton");
        EXPECT_EQ(sent(stop), 1);
        EXPECT_TRUE(play->isEnabled());
        wire.Sent.clear();
        startShow5();
        EXPECT_EQ(sent(play5), 1);
        EXPECT_TRUE(play->isChecked());
        for (const QString& l : std::as_const(otherLog))
            EXPECT_FALSE(l.contains(QStringLiteral("Play"))) << l.toStdString();
    }
}

// The device plays a show, falls silent or says goodbye, and comes back: the device layer makes
// it a new model whose new interface knows of no show, and the chooser makes it active again by
// itself. The console shows the stopped state; the operator's STOP reaches the device all the
// same (the stage goes dark), and so does the next PLAY.
TEST_F(ChooserBindingTest, STOPReachesADeviceThatCameBackWhilePlaying) {
    const QString stage = QStringLiteral("Pel Stage");
    const QByteArray stop = OscBundle1(OscMessage("/dmx/play/show/stop", "f", OscFloat(1)));
    for (const auto& kindShow :
         {std::pair{TConsoleKind::KorvelRGB, 2}, std::pair{TConsoleKind::KorvelRGB, 0},
          std::pair{TConsoleKind::Korvel6, 2}, std::pair{TConsoleKind::Korvel6, 0}}) {
        const TConsoleKind kind = kindShow.first;
        const int show = kindShow.second;
        SCOPED_TRACE(kind == TConsoleKind::KorvelRGB ? "KorvelRGB" : "Korvel6");
        SCOPED_TRACE(show + 1);
        const QByteArray play = OscBundle1(OscMessage("/dmx/play/show", "i", OscInt(show + 1)));
        TOSCWire wire;
        const auto makeModel = [&] {
            auto m = OSCStorageModel(stage, wire);
            m->RefreshFromNetwork({{QStringLiteral("hard_addr"), QStringLiteral("5E:1B")}});
            return m;
        };
        IntfPtr<TDMXDeviceModel> model = makeModel();
        const auto cleanup = qScopeGuard([&] {
            form.reset();
            if (model) GetOTServer()->RemoveDevice(model.get());
        });
        Open(kind);
        GetOTServer()->AddDevice(model.get());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return GetDMXOutput()->ActiveDMXInterface() == model->Interface(); }, 10000));
        auto* grid = form->PlayShowsGrid();
        auto* playButton = Find<QPushButton>("ShowPlayButton");
        const auto sent = [&](const QByteArray& AMessage) {
            return std::count(wire.Sent.begin(), wire.Sent.end(), AMessage);
        };
        ClickShow(grid, show);
        Click("ShowPlayButton");
        ASSERT_EQ(sent(play), 1);
        ASSERT_TRUE(playButton->isChecked());

        // Lost: the device layer lets the model go, and its interface with it.
        GetOTServer()->RemoveDevice(model.get());
        model.reset();
        EXPECT_EQ(Text("InfoLabel"), QStringLiteral("No active DMX device"));
        // Back: a new model, made active by the chooser.
        model = makeModel();
        GetOTServer()->AddDevice(model.get());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return GetDMXOutput()->ActiveDMXInterface() == model->Interface(); }, 10000));
        EXPECT_EQ(Text("InfoLabel"), QStringLiteral("Active Device: ") + stage);
        EXPECT_TRUE(playButton->isEnabled());
        EXPECT_FALSE(playButton->isChecked());
        EXPECT_TRUE(grid->isEnabled());

        wire.Sent.clear();
        Click("ShowStopButton");
        EXPECT_EQ(sent(stop), 1);
        wire.Sent.clear();
        if (grid->ButtonPressed() != show) ClickShow(grid, show);
        Click("ShowPlayButton");
        EXPECT_EQ(sent(play), 1);
        EXPECT_TRUE(playButton->isChecked());
        Click("ShowStopButton");
        EXPECT_EQ(sent(stop), 1);
    }
}

namespace {

// KorvelRGB with its chooser made at start and filled by discovery before the operator opens it.
class ChooserOnTheScreenBindingTest : public ChooserBindingTest {
protected:
    std::vector<IntfPtr<TDMXDeviceModel>> found;
    QStringList devicesLog;

    void TearDown() override {
        Stop();
        SetLeastFrameMargins({});
        ChooserBindingTest::TearDown();
    }
    void Stop() {
        form.reset();
        SetMainForm(nullptr);
        if (TDMXOutput* out = GetDMXOutput()) out->SetActiveDMXInterface(nullptr);
        Lose(int(found.size()));
    }
    // The program starts: its main window is shown at the top or at the bottom of the screen.
    void Start(bool ALow, const QMargins& AFrame) {
        ASSERT_NO_FATAL_FAILURE(Open(TConsoleKind::KorvelRGB));
        SetMainForm(form.get());
        PlaceMainWindow(form.get(), ALow, AFrame);
    }
    void Discover(int ACount) {
        for (auto& m : FindDevices(int(found.size()), ACount, &devicesLog))
            found.push_back(m);
    }
    // The last ACount devices found go.
    void Lose(int ACount) {
        for (int i = 0; i < ACount && !found.empty(); ++i) {
            GetOTServer()->RemoveDevice(found.back().get());
            found.pop_back();
        }
    }
    // Opens "Devices" as the operator does and looks at the chooser while it is up (its size
    // into ASize); then closes it.
    std::vector<std::string> OpenDevicesAndLook(const QMargins& AFrame, QSize* ASize = nullptr) {
        return OpenChooserAndLook(Find<QAction>("OutputMI"), form.get(), AFrame, ASize);
    }
};

} // namespace

// With three devices, then 256 found while it is hidden, the chooser opens on the screen with
// its frame; when all but three have gone again it opens as small as it did at first.
TEST_F(ChooserOnTheScreenBindingTest, TheChooserOpensOnTheScreenAndSmallAgainWhenDevicesLeave) {
    struct TCase {
        QSize Screen;
        bool MainLow;
        QMargins Frame;
    };
    for (const TCase c : {TCase{{1366, 768}, false, {4, 30, 4, 4}}, TCase{{800, 800}, true, {}},
                          TCase{{1920, 1080}, true, {4, 30, 4, 4}}}) {
        SCOPED_TRACE(testing::Message()
                     << "main window " << (c.MainLow ? "low" : "high") << " on " << c.Screen.width()
                     << "x" << c.Screen.height() << (c.Frame.isNull() ? "" : ", a title bar"));
        TScreenSize screen(c.Screen);
        ASSERT_TRUE(screen.Applied());
        SetLeastFrameMargins(c.Frame);
        ASSERT_NO_FATAL_FAILURE(Start(c.MainLow, c.Frame));
        Discover(3);
        QSize small, large;
        for (const std::string& fault : OpenDevicesAndLook(c.Frame, &small))
            ADD_FAILURE() << "3 devices: " << fault;
        Discover(253);
        for (const std::string& fault : OpenDevicesAndLook(c.Frame, &large))
            ADD_FAILURE() << "256 devices: " << fault;
        EXPECT_GT(large.height(), 2 * small.height()) << "256 devices made it tall";
        Lose(253);
        QSize again;
        for (const std::string& fault : OpenDevicesAndLook(c.Frame, &again))
            ADD_FAILURE() << "3 devices again: " << fault;
        EXPECT_EQ(again, small) << "as small as it opened with three devices";
        Stop();
    }
}
