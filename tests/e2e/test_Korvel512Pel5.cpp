// Korvel512 driven through its widgets against a simulated Pel-5 on the far end of a veth
// pair: the node announces itself over multicast DNS, the chooser that the main window makes
// lists it under its own name, the operator opens "Devices", picks it and activates it, and
// the faders, master, blackout, show playback and scene editing reach the node over OSC.
// Needs root (namespaces, veth) and python3-zeroconf; skips with the reason otherwise.
#include "SimPelNet.h"

#include "apps/korvel512/Unit1.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Server.h"
#include "devices/ModelRegistration.h"
#include "dmx/DMXOutput.h"
#include "dmx/DMX.Storage.OSC.h"
#include "dmx/SearchDevs.h"
#include "osc/OSC.UDP.h"
#include "foundation/SafeCall.h"
#include "tests/dmx/SimulatedMemoryDevice.h"
#include "tests/transport/DNSTestNet.h"
#include "transport/IPInfo.h"
#include "transport/System.mDNSSD.h"
#include "ui/AdvTrackBar.h"
#include "ui/ProgressManagerForm.h"
#include "ui/RowColGrid.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace korvel;
using namespace korvel::e2e;

namespace {

constexpr quint16 PORT = 8000;
const QString NAME = QStringLiteral("Stage Pel5");
const QString MAC = QStringLiteral("02:50:00:00:00:55");

// Whether python3 has zeroconf: looked up, not imported, and waited for as long as a busy
// machine takes (a check cut short would say it is missing).
bool HaveZeroconf() {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import importlib.util, sys; "
                            "sys.exit(importlib.util.find_spec('zeroconf') is None)")});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class Korvel512Pel5 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveZeroconf()) GTEST_SKIP() << "python3-zeroconf is not installed";
        QString why;
        // A socket stays in the network namespace it was opened in: the links' idle ports
        // kept from an earlier test are let go before this test moves to a namespace of its own.
        ReleaseIdleOSCLinkPorts();
        if (!FNs.Create(why)) GTEST_SKIP() << qPrintable(why);
        FinalizeIPInfo();
        FSavedInitMedia = InitOTMedia;
        InitOTMedia = [] { InitOTMediaEthernet(); }; // the network only: no USB here
        ClearDeviceRegistry();
        InitializeProgressManagerForm(); // the program's progress window
        InitializeOTServer();
        InitializeDMXOutput();
        InitializeDevices();
        FStarted = true;

        ASSERT_TRUE(Node.Start(FNs.Name, FNs.FarIP, PORT, why)) << qPrintable(why);
        ASSERT_TRUE(Announce(why)) << qPrintable(why);

        // The program's main window; its chooser starts discovery.
        Form = std::make_unique<TForm1>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    // The node announces itself (again) over multicast DNS.
    bool Announce(QString& AWhy) {
        Mdns.emplace();
        return Mdns->Start(FNs.Name, FNs.FarIP, PORT, QStringLiteral("Pel5 Net"),
                           {{QStringLiteral("hard_addr"), MAC},
                            {QStringLiteral("devtype"), QStringLiteral("18")},
                            {QStringLiteral("name"), NAME},
                            {QStringLiteral("dev_ver"), QStringLiteral("2.1.1")},
                            {QStringLiteral("app_ver"), QStringLiteral("4.1.11")},
                            {QStringLiteral("ip0"), FNs.FarIP + "|255.255.255.0|1"}},
                           AWhy);
    }
    void TearDown() override {
        Form.reset();
        Mdns.reset();
        if (FStarted) {
            FinalizeDevices();
            FinalizeDMXOutput();
            FinalizeOTMediaEthernet();
            TDNSServices::FreeClass();
            FinalizeOTServer();
            ClearDeviceRegistry();
            InitOTMedia = FSavedInitMedia;
            BindProgressManager({});
        }
        FinalizeIPInfo();
    }

    template <class T = QWidget> T* Find(const QString& AName) const {
        return korvel::test::Find<T>(Form.get(), AName);
    }
    void Click(const QString& AButton) { korvel::test::Click(Find<QPushButton>(AButton)); }
    // Grabs the fader's cap and drags it upwards by ADy (downwards when negative).
    static void Drag(TTrackBar* t, int ADy) { korvel::test::DragFader(t, {ADy}); }
    // The node heard AAddress (with AValue as its one argument when given) after message
    // AFrom.
    bool Heard(const QString& AAddress, std::optional<double> AValue = {}, std::size_t AFrom = 0) {
        return QTest::qWaitFor(
            [&] {
                for (std::size_t i = AFrom; i < Node.Messages.size(); ++i) {
                    const TSimOSCMessage& m = Node.Messages[i];
                    if (m.Address != AAddress) continue;
                    if (!AValue || (m.Args.size() == 1 && m.Args[0].toDouble() == *AValue))
                        return true;
                }
                return false;
            },
            10000);
    }
    // From message AFrom on, the node heard its interface's "/osc/fport" 8000 and, after it,
    // "/osc/add" 0 (each in a bundle, as the interface sends them; the port announcement the
    // OSC link makes by itself when it learns the node's address is a plain message), and no
    // "/osc/add" before that "/osc/fport".
    bool Registered(std::size_t AFrom = 0) {
        return QTest::qWaitFor(
            [&] {
                bool port = false;
                for (std::size_t i = AFrom; i < Node.Messages.size(); ++i) {
                    const TSimOSCMessage& m = Node.Messages[i];
                    const bool one = m.InBundle && m.Args.size() == 1;
                    if (m.Address == QLatin1String("/osc/fport") && one &&
                        m.Args[0].toInt() == PORT)
                        port = true;
                    else if (m.Address == QLatin1String("/osc/add"))
                        return port && one && m.Args[0].toInt() == 0;
                }
                return false;
            },
            10000);
    }
    QString HeardText() const {
        QStringList r;
        for (const auto& m : Node.Messages)
            r << m.Text();
        return r.join(QLatin1Char('|'));
    }

    // Discovery runs behind the window; the chooser asks again every few seconds, the test
    // sooner.
    IntfPtr<IDevice> Discover(const QString& AMac) {
        IntfPtr<IDevice> dev;
        (void)QTest::qWaitFor( // the caller checks what was found
            [&] {
                dev = GetOTServer()->getDevicesSN(AMac);
                if (!dev) GetOTServer()->SendDiscover();
                return bool(dev);
            },
            20000);
        return dev;
    }
    // Devices: the chooser lists the node under its own name; the operator picks it and
    // activates it. AItems gets the list, AInfo the device's information lines.
    bool ActivateInChooser(const QString& AName, QStringList& AItems, QStringList& AInfo) {
        bool listed = false, activated = false;
        WhenModal(QStringLiteral("FormSearchDevs"), [&](QWidget* w) {
            auto* list = w->findChild<QListWidget*>(QStringLiteral("ListBox1"));
            ASSERT_NE(list, nullptr);
            for (int i = 0; i < list->count(); ++i)
                AItems << list->item(i)->text();
            const auto found = list->findItems(AName, Qt::MatchExactly);
            listed = found.size() == 1;
            if (!listed) return;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(found.first()).center());
            auto* lines = w->findChild<QListWidget*>(QStringLiteral("ListBox2"));
            for (int i = 0; lines && i < lines->count(); ++i)
                AInfo << lines->item(i)->text();
            auto* activate = w->findChild<QPushButton*>(QStringLiteral("ActivateButton"));
            ASSERT_TRUE(activate && activate->isEnabled());
            QTest::mouseClick(activate, Qt::LeftButton);
            activated = w->findChild<QLabel*>(QStringLiteral("ActiveDevLabel"))->text() ==
                        QStringLiteral("Active Device: ") + AName;
        });
        auto* devices = Find<QAction>(QStringLiteral("OutputMI"));
        if (!devices || !devices->isEnabled()) return false;
        devices->trigger();
        return listed && activated;
    }
    // Acts on the next modal window named AName once it is up, and closes it afterwards.
    void WhenModal(const QString& AName, std::function<void(QWidget*)> AAct) {
        auto* poll = new QTimer(Form.get());
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, Form.get(), [poll, AName, AAct] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w->objectName() != AName) return;
            poll->stop();
            poll->deleteLater();
            QPointer<QWidget> guard(w);
            AAct(w);
            if (guard && guard->isVisible()) guard->close();
        });
        poll->start();
    }

    dnstest::TFarNamespace FNs;
    decltype(InitOTMedia) FSavedInitMedia;
    bool FStarted = false;
    TSimOSCNode Node;
    std::optional<TZeroconfAnnouncer> Mdns;
    std::unique_ptr<TForm1> Form;
};

TEST_F(Korvel512Pel5, TheOperatorFindsActivatesAndDrivesThePel5) {
    IntfPtr<IDevice> dev = Discover(MAC);
    ASSERT_TRUE(dev) << "the Pel-5 was not found";

    QStringList items, info;
    ASSERT_TRUE(ActivateInChooser(NAME, items, info))
        << "the chooser lists: " << qPrintable(items.join('|'));
    EXPECT_TRUE(info.contains(QStringLiteral("hard_addr: ") + MAC)) << qPrintable(info.join('|'));
    auto* storage = QueryWeak<IDMXStorageInterface>(dev.get());
    ASSERT_TRUE(storage);
    ASSERT_EQ(GetDMXOutput()->ActiveDMXInterface(), storage);
    EXPECT_EQ(Find<QLabel>(QStringLiteral("InfoLabel"))->text(),
              QStringLiteral("Active Device: ") + NAME);
    EXPECT_TRUE(Registered()) << qPrintable(HeardText());

    // A fader, the master and blackout.
    auto* fader = Find<TTrackBar>(QStringLiteral("TrackBar1"));
    Drag(fader, 40);
    ASSERT_GT(fader->Value(), 0);
    EXPECT_TRUE(Heard(QStringLiteral("/dmx/ch/1"), int(fader->Value()))) << qPrintable(HeardText());
    auto* master = Find<TTrackBar>(QStringLiteral("MasterTrackBar"));
    const double before = master->Value();
    Drag(master, before > 100 ? -30 : 30);
    ASSERT_NE(master->Value(), before);
    EXPECT_TRUE(Heard(QStringLiteral("/dmx/ch/-1"), int(master->Value())))
        << qPrintable(HeardText());
    Click(QStringLiteral("BlackOutButton"));
    EXPECT_TRUE(Heard(QStringLiteral("/dmx/set/black_out"), 1.0));
    std::size_t mark = Node.Messages.size();
    Click(QStringLiteral("BlackOutButton"));
    EXPECT_TRUE(Heard(QStringLiteral("/dmx/set/black_out"), 0.0, mark));

    // A show of the node's memory.
    QTest::mouseClick(Form->ShowsGrid()->Buttons(2), Qt::LeftButton);
    Click(QStringLiteral("ShowPlayButton"));
    EXPECT_TRUE(Heard(QStringLiteral("/dmx/play/show"), 3.0)) << qPrintable(HeardText());
    Click(QStringLiteral("ShowStopButton"));
    EXPECT_TRUE(Heard(QStringLiteral("/dmx/play/show/stop"))) << qPrintable(HeardText());

    // Edit mode: a scene is chosen and recorded.
    Find<QAction>(QStringLiteral("ModeMI"))->trigger();
    QTest::mouseClick(Form->ScenesGrid()->Buttons(4), Qt::LeftButton);
    EXPECT_TRUE(Heard(QStringLiteral("/dmx/edit/scene"), 5.0)) << qPrintable(HeardText());
    Click(QStringLiteral("RecButton"));
    EXPECT_TRUE(Heard(QStringLiteral("/dmx/edit/rec"))) << qPrintable(HeardText());
    Find<QAction>(QStringLiteral("ModeMI"))->trigger();

    // The node's memory: backup, clear and restore through the menus give it back byte for
    // byte. The memory answers on the port the console announced.
    const int feedbackPort = Node.Last(QStringLiteral("/osc/fport"))->Args.value(0).toInt();
    ASSERT_GT(feedbackPort, 0);
    test::TOSCWire wire;
    wire.OnReceive = [&](const QByteArray& b) { Node.SendToConsole(b, quint16(feedbackPort)); };
    test::TSimulatedMemoryDevice memory(wire, 100, 100);
    Node.OnPacket = [&](const QByteArray& b) {
        if (wire.OnSent) wire.OnSent(b);
    };
    memory.FillPattern(9);
    const QByteArray original = memory.Memory();
    QStringList reported;
    const auto savedReporter =
        SetExceptionReporter([&](const QString&, const QString& AText) { reported << AText; });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pel5.bin"));
    auto menu = [&](const char* AAction) {
        auto* a = Find<QAction>(QString::fromLatin1(AAction));
        ASSERT_TRUE(a && a->isEnabled()) << AAction;
        a->trigger();
    };
    Form->SetFileDialogRunner([&](QFileDialog*) { return file; });
    menu("BackupMemoriMI");
    EXPECT_TRUE(reported.isEmpty()) << qPrintable(reported.join('|'));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), original);

    {
        test::TRealMessageBoxes boxes; // the operator answers the real question
        WhenModal(QString(), [](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        menu("ClearMemoryMI");
    }
    const QByteArray empty = FormatDMXBackup({QByteArray(100, '\0'), std::vector<TSceneInfo>(100)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return memory.Memory() == empty; }, 10000));

    menu("RestoreMemoryMI");
    EXPECT_TRUE(reported.isEmpty()) << qPrintable(reported.join('|'));
    EXPECT_EQ(memory.Memory(), original);
    SetExceptionReporter(savedReporter);
    Node.OnPacket = {};
    EXPECT_EQ(Node.Malformed, 0);
}

// The active node says goodbye and comes back: the console shows no active device meanwhile
// and leaves the choice to the operator; activated again, the node hears that it was.
TEST_F(Korvel512Pel5, TheNodeThatComesBackHearsTheOperatorsActivation) {
    IntfPtr<IDevice> dev = Discover(MAC);
    ASSERT_TRUE(dev) << "the Pel-5 was not found";
    dev.reset();
    QStringList items, info;
    ASSERT_TRUE(ActivateInChooser(NAME, items, info))
        << "the chooser lists: " << qPrintable(items.join('|'));
    EXPECT_TRUE(Registered()) << qPrintable(HeardText());

    Mdns.reset();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !GetOTServer()->getDevicesSN(MAC) && !GetDMXOutput()->ActiveDMXInterface(); },
        20000));
    const std::size_t mark = Node.Messages.size();
    QString why;
    ASSERT_TRUE(Announce(why)) << qPrintable(why);
    ASSERT_TRUE(Discover(MAC)) << "the Pel-5 was not found again";
    QApplication::processEvents();
    EXPECT_EQ(GetDMXOutput()->ActiveDMXInterface(), nullptr) << "the operator chooses";
    items.clear();
    ASSERT_TRUE(ActivateInChooser(NAME, items, info))
        << "the chooser lists: " << qPrintable(items.join('|'));
    EXPECT_EQ(Find<QLabel>(QStringLiteral("InfoLabel"))->text(),
              QStringLiteral("Active Device: ") + NAME);
    EXPECT_TRUE(Registered(mark)) << qPrintable(HeardText());
}

// The Pel-5 plays a show, says goodbye (its service leaves the network) and comes back: the
// device layer makes it a new model whose new interface knows of no show, and once the operator
// activates it again the console shows the stopped state. STOP reaches the node all the same
// (the stage goes dark), and so does the next start.
TEST_F(Korvel512Pel5, STOPReachesThePel5ThatCameBackWhilePlaying) {
    IntfPtr<IDevice> dev = Discover(MAC);
    ASSERT_TRUE(dev) << "the Pel-5 was not found";
    QStringList items, info;
    ASSERT_TRUE(ActivateInChooser(NAME, items, info))
        << "the chooser lists: " << qPrintable(items.join('|'));
    dev.reset();
    QTest::mouseClick(Form->ShowsGrid()->Buttons(2), Qt::LeftButton);
    Click(QStringLiteral("ShowPlayButton"));
    ASSERT_TRUE(Heard(QStringLiteral("/dmx/play/show"), 3.0)) << qPrintable(HeardText());
    ASSERT_EQ(Form->RunningShow(), 2);

    // Goodbye: the device leaves the device layer, and its interface the output.
    Mdns.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return !GetOTServer()->getDevicesSN(MAC); }, 20000));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return GetDMXOutput()->ActiveDMXInterface() == nullptr; }, 10000));
    EXPECT_EQ(Find<QLabel>(QStringLiteral("InfoLabel"))->text(),
              QStringLiteral("No active DMX device"));

    // Back, as a new model.
    QString why;
    ASSERT_TRUE(Announce(why)) << qPrintable(why);
    ASSERT_TRUE(Discover(MAC)) << "the Pel-5 was not found again";
    items.clear();
    info.clear();
    ASSERT_TRUE(ActivateInChooser(NAME, items, info))
        << "the chooser lists: " << qPrintable(items.join('|'));
    EXPECT_EQ(Form->RunningShow(), -1);
    EXPECT_TRUE(Find(QStringLiteral("ShowPlayButton"))->isEnabled());

    std::size_t mark = Node.Messages.size();
    Click(QStringLiteral("ShowStopButton"));
    EXPECT_TRUE(Heard(QStringLiteral("/dmx/play/show/stop"), {}, mark)) << qPrintable(HeardText());
    mark = Node.Messages.size();
    Click(QStringLiteral("ShowPlayButton"));
    EXPECT_TRUE(Heard(QStringLiteral("/dmx/play/show"), 3.0, mark)) << qPrintable(HeardText());
    EXPECT_EQ(Form->RunningShow(), 2);
    EXPECT_EQ(Node.Malformed, 0);
}

// A Pel-4 beside the Pel-5, its address in 10.0.0.0/8: picked in the chooser, it receives
// the console's universe as ArtDmx, with the master and blackout applied.
TEST_F(Korvel512Pel5, TheOperatorDrivesAPel4OverArtNet) {
    const QString pel4Mac = QStringLiteral("02:40:00:00:00:44");
    const QString pel4Name = QStringLiteral("Truss Pel4");
    QString why;
    TSimOSCNode osc; // its OSC port, so that the announcement points somewhere real
    ASSERT_TRUE(osc.Start(FNs.Name, FNs.FarIP, PORT + 1, why)) << qPrintable(why);
    TSimArtNetNode art;
    ASSERT_TRUE(art.Start(FNs.Name, FNs.FarIP, why)) << qPrintable(why);
    TZeroconfAnnouncer mdns;
    ASSERT_TRUE(mdns.Start(FNs.Name, FNs.FarIP, PORT + 1, QStringLiteral("Pel4 Net"),
                           {{QStringLiteral("hard_addr"), pel4Mac},
                            {QStringLiteral("devtype"), QStringLiteral("7")},
                            {QStringLiteral("name"), pel4Name},
                            {QStringLiteral("dev_ver"), QStringLiteral("1.0.4")},
                            {QStringLiteral("app_ver"), QStringLiteral("1.0.4")},
                            {QStringLiteral("ip0"), FNs.FarIP + "|255.255.255.0|1"}},
                           why))
        << qPrintable(why);
    IntfPtr<IDevice> dev = Discover(pel4Mac);
    ASSERT_TRUE(dev) << "the Pel-4 was not found";
    QStringList items, info;
    ASSERT_TRUE(ActivateInChooser(pel4Name, items, info))
        << "the chooser lists: " << qPrintable(items.join('|'));
    EXPECT_TRUE(Find<QAction>(QStringLiteral("ArtNetMI"))->isEnabled());

    auto last = [&]() -> const TArtDmxSeen* {
        return art.Packets.empty() ? nullptr : &art.Packets.back();
    };
    auto* fader = Find<TTrackBar>(QStringLiteral("TrackBar1"));
    Drag(fader, 60);
    const int value = int(fader->Value());
    ASSERT_GT(value, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return last() && last()->Data.size() == 512 && quint8(last()->Data[0]) == value; },
        10000))
        << art.Packets.size() << " packets";
    Click(QStringLiteral("BlackOutButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return last() && quint8(last()->Data[0]) == 0; }, 10000));
    Click(QStringLiteral("BlackOutButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return last() && quint8(last()->Data[0]) == value; }, 10000));
    EXPECT_EQ(art.Other, 0);
}

} // namespace
