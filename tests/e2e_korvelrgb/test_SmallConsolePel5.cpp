// KorvelRGB and Korvel6 against simulated Pel-5 nodes on the far end of a veth pair, each node
// announcing itself over multicast DNS. The program's own chooser makes the first node found
// active by itself, at start and when the node comes back with nothing active; the operator
// activates another one through "Devices". Whichever way a node becomes the active output, it
// hears "/osc/fport" with 8000 and then "/osc/add" with 0 from its interface, so that it takes
// the console as a listener. Needs root (namespaces, veth) and python3-zeroconf; skips with the
// reason otherwise.
#include "tests/e2e/SimNetFixture.h"

#include "apps/korvelrgb/ChooserBinding.h"
#include "apps/korvelrgb/Main.h"
#include "dmx/SearchDevs.h"
#include "tests/support/Operator.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace korvel;
using namespace korvel::e2e;

namespace {

constexpr quint16 PORT = 8000;

struct TSimPel5 {
    QString Name, Mac, IP;
    TSimOSCNode Node;
    std::optional<TZeroconfAnnouncer> Mdns;

    // Announces the node (again); false with the reason when that fails.
    bool Announce(const QString& ANs, QString& AWhy) {
        Mdns.emplace();
        return Mdns->Start(ANs, IP, PORT, Name + QStringLiteral(" Net"),
                           {{QStringLiteral("hard_addr"), Mac},
                            {QStringLiteral("devtype"), QStringLiteral("18")},
                            {QStringLiteral("name"), Name},
                            {QStringLiteral("dev_ver"), QStringLiteral("2.1.1")},
                            {QStringLiteral("app_ver"), QStringLiteral("4.1.11")},
                            {QStringLiteral("ip0"), IP + QStringLiteral("|255.255.255.0|1")}},
                           AWhy);
    }
    // Says goodbye over multicast DNS.
    void Leave() { Mdns.reset(); }

    // From message AFrom on, the node heard its interface's "/osc/fport" 8000 and, after it,
    // "/osc/add" 0 (each in a bundle, as the interface sends them; the port announcement the
    // OSC link makes by itself when it learns the node's address is a plain message), and no
    // "/osc/add" came before that "/osc/fport".
    bool Registered(std::size_t AFrom) const {
        bool port = false;
        for (std::size_t i = AFrom; i < Node.Messages.size(); ++i) {
            const TSimOSCMessage& m = Node.Messages[i];
            const bool one = m.InBundle && m.Args.size() == 1;
            if (m.Address == QLatin1String("/osc/fport") && one && m.Args[0].toInt() == PORT)
                port = true;
            else if (m.Address == QLatin1String("/osc/add"))
                return port && one && m.Args[0].toInt() == 0;
        }
        return false;
    }
    QString Heard(std::size_t AFrom = 0) const {
        QStringList r;
        for (std::size_t i = AFrom; i < Node.Messages.size(); ++i)
            r << (Node.Messages[i].InBundle ? QStringLiteral("[b] ") : QString()) +
                     Node.Messages[i].Text();
        return r.join(QLatin1Char('|'));
    }
};

class SmallConsolePel5 : public TSimNetFixture, public ::testing::WithParamInterface<TConsoleKind> {
protected:
    void SetUp() override {
        TSimNetFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(FHome.isValid());
        FOldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", FHome.filePath(QStringLiteral("share")).toLocal8Bit());
        FSavedInitMedia = InitOTMedia;
        InitOTMedia = [] { InitOTMediaEthernet(); }; // the network only: no USB here
        BindDeviceChooser();
        FBound = true;
        Stage.Name = QStringLiteral("Stage Pel5");
        Stage.Mac = QStringLiteral("02:50:00:00:00:51");
        Stage.IP = FNs.FarIP;
        QString why;
        ASSERT_TRUE(Stage.Node.Start(FNs.Name, Stage.IP, PORT, why)) << qPrintable(why);
    }
    void TearDown() override {
        FForm.reset();
        if (FBound) {
            SetDeviceChooserSeam({});
            InitOTMedia = FSavedInitMedia;
            qputenv("XDG_DATA_HOME", FOldData);
        }
        Stage.Leave();
        Backstage.Leave();
        TSimNetFixture::TearDown();
    }

    void Open() {
        FForm = std::make_unique<TForm1>(GetParam());
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    }
    QString Info() const { return test::Find<QLabel>(FForm.get(), "InfoLabel")->text(); }
    // The console names ANode's device as the active one.
    bool ShowsActive(const TSimPel5& ANode, int AMs = 20000) {
        return Until(
            [&] {
                IDMXInterface* a = GetDMXOutput()->ActiveDMXInterface();
                return a && a->HardwareID() == ANode.Mac &&
                       Info() == QStringLiteral("Active Device: ") + ANode.Name;
            },
            AMs);
    }
    // "Devices": the operator picks the device named AName and activates it.
    bool ActivateThroughTheChooser(const QString& AName) {
        bool activated = false;
        auto* poll = new QTimer(FForm.get());
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, FForm.get(), [poll, AName, &activated] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w->objectName() != QLatin1String("FormSearchDevs")) return;
            poll->stop();
            poll->deleteLater();
            QPointer<QWidget> guard(w);
            activated = test::ActivateInChooser(w, AName);
            if (guard && guard->isVisible()) guard->close();
        });
        poll->start();
        test::Find<QAction>(FForm.get(), "OutputMI")->trigger();
        return activated;
    }

    TSimPel5 Stage, Backstage;
    std::unique_ptr<TForm1> FForm;

private:
    QTemporaryDir FHome;
    QByteArray FOldData;
    decltype(InitOTMedia) FSavedInitMedia;
    bool FBound = false;
};

// The chooser makes the first node found active by itself, with the console open, and again
// when the node comes back after saying goodbye with nothing active meanwhile.
TEST_P(SmallConsolePel5, TheNodeTheChooserActivatesByItselfTakesTheConsoleAsListener) {
    Open();
    QString why;
    ASSERT_TRUE(Stage.Announce(FNs.Name, why)) << qPrintable(why);
    ASSERT_TRUE(ShowsActive(Stage)) << qPrintable(Info());
    EXPECT_TRUE(Until([&] { return Stage.Registered(0); }, 10000)) << qPrintable(Stage.Heard());

    Stage.Leave();
    ASSERT_TRUE(Until(
        [&] {
            return !GetOTServer()->getDevicesSN(Stage.Mac) &&
                   !GetDMXOutput()->ActiveDMXInterface() &&
                   Info() == QStringLiteral("No active DMX device");
        },
        20000))
        << qPrintable(Info());
    const std::size_t mark = Stage.Node.Messages.size();
    ASSERT_TRUE(Stage.Announce(FNs.Name, why)) << qPrintable(why);
    ASSERT_TRUE(ShowsActive(Stage)) << qPrintable(Info());
    EXPECT_TRUE(Until([&] { return Stage.Registered(mark); }, 10000))
        << qPrintable(Stage.Heard(mark));
    EXPECT_EQ(Stage.Node.Malformed, 0);
}

// The operator turns to a second node and back: each activation reaches its node, and the one
// left is told the console no longer listens.
TEST_P(SmallConsolePel5, TheNodeTheOperatorActivatesTakesTheConsoleAsListener) {
    // The second node has an address of its own on the far end.
    const QString secondIP = FNs.FarIP.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".3");
    ASSERT_TRUE(dnstest::Run(QStringLiteral("ip netns exec %1 ip addr add %2/24 dev %3")
                                 .arg(FNs.Name, secondIP, FNs.Far)));
    Backstage.Name = QStringLiteral("Backstage Pel5");
    Backstage.Mac = QStringLiteral("02:50:00:00:00:52");
    Backstage.IP = secondIP;
    QString why;
    ASSERT_TRUE(Backstage.Node.Start(FNs.Name, Backstage.IP, PORT, why)) << qPrintable(why);

    Open();
    ASSERT_TRUE(Stage.Announce(FNs.Name, why)) << qPrintable(why);
    ASSERT_TRUE(ShowsActive(Stage)) << qPrintable(Info());
    ASSERT_TRUE(Backstage.Announce(FNs.Name, why)) << qPrintable(why);
    ASSERT_TRUE(Until([&] {
        for (int i = 0; i < GetDMXOutput()->DMXInterfaceCount(); ++i)
            if (GetDMXOutput()->getNamedInterface(i)->Name() == Backstage.Name) return true;
        return false;
    })) << "the second node was not listed";

    std::size_t stageMark = Stage.Node.Messages.size();
    ASSERT_TRUE(ActivateThroughTheChooser(Backstage.Name));
    ASSERT_TRUE(ShowsActive(Backstage)) << qPrintable(Info());
    EXPECT_TRUE(Until([&] { return Backstage.Registered(0); }, 10000))
        << qPrintable(Backstage.Heard());
    EXPECT_TRUE(Until([&] {
        for (std::size_t i = stageMark; i < Stage.Node.Messages.size(); ++i)
            if (Stage.Node.Messages[i].Address == QLatin1String("/osc/del") &&
                Stage.Node.Messages[i].Args.value(0).toInt() == 0)
                return true;
        return false;
    })) << qPrintable(Stage.Heard(stageMark));

    stageMark = Stage.Node.Messages.size();
    ASSERT_TRUE(ActivateThroughTheChooser(Stage.Name));
    ASSERT_TRUE(ShowsActive(Stage)) << qPrintable(Info());
    EXPECT_TRUE(Until([&] { return Stage.Registered(stageMark); }, 10000))
        << qPrintable(Stage.Heard(stageMark));
}

INSTANTIATE_TEST_SUITE_P(Programs, SmallConsolePel5,
                         ::testing::Values(TConsoleKind::KorvelRGB, TConsoleKind::Korvel6),
                         [](const ::testing::TestParamInfo<TConsoleKind>& AInfo) {
                             return AInfo.param == TConsoleKind::KorvelRGB ? "KorvelRGB"
                                                                           : "Korvel6";
                         });

} // namespace
