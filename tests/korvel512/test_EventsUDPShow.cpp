// The UDP command event against a loopback listener (and a socket that fails), and the
// show-launch event against a recording DMX storage interface; both kinds' editors.
#include "tests/korvel512/SchedulerTestSupport.h"

#include "apps/korvel512/Events.LaunchShow.h"
#include "apps/korvel512/Events.UDP.h"
#include "apps/korvel512/EventsFileData.h"
#include "dmx/DMXOutput.h"
#include "foundation/SafeCall.h"
#include "foundation/XML.Intf.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Operator.h"
#include "tests/dmx/RecordingDelegate.h"
#include "transport/UdpSocket.h"
#include "ui/ConsoleStyle.h"

#include <QComboBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QUdpSocket>

namespace korvel::test {
namespace {

// Fixture that routes reported exception messages into reported and restores the previous reporter
// afterwards.
class EventsUDPShowTest : public SchedulerTest {
protected:
    QStringList reported;
    TExceptionReporter savedReporter;
    void SetUp() override {
        SchedulerTest::SetUp();
        savedReporter = SetExceptionReporter(
            [this](const QString&, const QString& message) { reported << message; });
    }
    void TearDown() override {
        SetExceptionReporter(savedReporter);
        SchedulerTest::TearDown();
    }
};

// Loopback UDP listener on a port chosen by the system (bind to 0), which the test reads back with
// Port.
struct TListener {
    QUdpSocket socket;
    TListener() { socket.bind(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return socket.localPort(); }
    // Waits up to 3 s for a datagram. If none comes it returns an empty datagram, whose data is
    // then compared as empty.
    QNetworkDatagram Next() {
        if (!QTest::qWaitFor([this] { return socket.hasPendingDatagrams(); }, 3000)) return {};
        return socket.receiveDatagram();
    }
};

// Binds a loopback port chosen by the system and reads its number. The port is released when s
// goes out of scope, so the event can bind it afterwards.
quint16 FreePort() {
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

// The command is sent as Latin-1. "é" fits and becomes the single byte \xe9, while "€" does not
// fit and becomes "?". With a fixed local port, the datagram's sender port is that port. An empty
// command sends an empty datagram.
TEST_F(EventsUDPShowTest, TheCommandReachesTheListenerAsLatin1FromTheChosenPort) {
    struct {
        QString Command;
        QByteArray Bytes;
        bool FixedLocalPort;
    } cases[] = {{"PLAY", "PLAY", false},
                 {QString::fromUtf8("Caf\u00e9 \u20ac1"), QByteArray("Caf\xe9 ?1"), true},
                 {"", "", false}};
    TListener listener;
    for (const auto& c : cases) {
        // A fresh clock and launcher for each case, so each schedule fires at its own 9:00 tick.
        TFakeClock clock;
        TEventsLauncher launcher;
        auto* e = static_cast<TEventUDP*>(launcher.AddEvent(TEventUDP::Class()));
        e->SetIP("127.0.0.1");
        e->SetFPort(listener.Port());
        e->SetCommand(c.Command);
        // Port 0 leaves the choice of local port to the system.
        const quint16 local = c.FixedLocalPort ? FreePort() : 0;
        e->SetLPort(local);
        e->Schedule().SetTimeOn(EncodeDayTime(9, 0));
        clock.SetDateTime(At(1, 9, 0));
        launcher.SetActive(true);
        launcher.TimerTick();
        const QNetworkDatagram d = listener.Next();
        EXPECT_EQ(d.data(), c.Bytes);
        if (c.FixedLocalPort) {
            EXPECT_EQ(d.senderPort(), local);
        }
        EXPECT_TRUE(e->ActualExecuted());
        EXPECT_FALSE(e->Executing()); // no stop time: nothing runs on
    }
    EXPECT_TRUE(reported.isEmpty()) << qPrintable(reported.join('\n'));
}

// Fake socket: every setup call succeeds, and only SendTo fails, with a fixed error text that the
// report must carry.
class TFailingSocket : public IUdpSocket {
public:
    bool Bind(const QHostAddress&, quint16, bool) override { return true; }
    void Close() override {}
    bool IsBound() const override { return true; }
    quint16 LocalPort() const override { return 4000; }
    QHostAddress LocalAddress() const override { return {}; }
    bool SetBroadcast(bool) override { return true; }
    bool JoinMulticastGroup(const QHostAddress&, const QHostAddress&) override { return true; }
    bool LeaveMulticastGroup(const QHostAddress&, const QHostAddress&) override { return true; }
    bool SetMulticastTtl(int) override { return true; }
    bool SetMulticastLoopback(bool) override { return true; }
    bool SetMulticastInterface(const QHostAddress&) override { return true; }
    bool SendTo(const QByteArray&, const QHostAddress&, quint16) override { return false; }
    QString ErrorString() const override { return "Network is unreachable"; }
};

TEST_F(EventsUDPShowTest, SendErrorsAreReportedAndTheEventDoesNotCountAsRun) {
    auto saved = CreateUdpSocket;
    // Installs the failing socket for this one event.
    CreateUdpSocket = [] { return std::unique_ptr<IUdpSocket>(new TFailingSocket()); };
    TEventUDP e;
    e.SetIP("10.1.2.3");
    e.SetFPort(9000);
    e.SetCommand("GO");
    e.Execute();
    // The factory is restored straight after Execute, because the loop below needs real sockets.
    CreateUdpSocket = saved;
    // Exactly one report, naming the address, the port and the socket's error text; the event does
    // not count as run.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains("Cannot send the UDP command to 10.1.2.3:9000"));
    EXPECT_TRUE(reported[0].contains("Network is unreachable"));
    EXPECT_FALSE(e.ActualExecuted());

    // A local port that is taken, and an address that is none, are reported too.
    QUdpSocket taken;
    // Holds a port on all IPv4 addresses, which the first case then asks the event to use as its
    // local port.
    ASSERT_TRUE(taken.bind(QHostAddress::AnyIPv4, 0));
    for (auto [ip, lport] :
         {std::pair<QString, quint16>{"127.0.0.1", taken.localPort()}, {"not an address", 0}}) {
        reported.clear();
        TEventUDP u;
        u.SetIP(ip);
        u.SetFPort(9);
        u.SetLPort(lport);
        u.Execute();
        EXPECT_EQ(reported.size(), 1) << qPrintable(ip);
        EXPECT_FALSE(u.ActualExecuted());
    }
}

// Details reads "address:port: command". A loaded file that has no local-port attribute sets LPort
// to 0. A port above 65535 in the file makes LoadData throw Exception.
TEST_F(EventsUDPShowTest, UDPDataDetailsAndOlderFiles) {
    TEventUDP e;
    e.SetIP("192.168.1.20");
    e.SetFPort(9000);
    e.SetCommand("GO 1");
    EXPECT_EQ(e.Details(), "192.168.1.20:9000: GO 1");

    // A file written before the local port existed.
    auto data = CreateXMLNode(nullptr);
    data->SetNodeName("Data");
    data->AddAttribute("IP")->SetAsStr("10.0.0.9");
    data->AddAttribute("Port")->SetAsStr("7000");
    data->AddAttribute("Command")->SetAsStr("X");
    TEventUDP loaded;
    // Set to a nonzero value first, so the load's reset to 0 can be seen.
    loaded.SetLPort(55);
    loaded.LoadData(data.get());
    EXPECT_EQ(loaded.LPort(), 0);
    EXPECT_EQ(loaded.FPort(), 7000);
    EXPECT_EQ(loaded.IP(), "10.0.0.9");
    data->Attribute("Port")->SetAsStr("65536");
    EXPECT_THROW(loaded.LoadData(data.get()), Exception);
}

// The editor accepts ports from 0 to 65535. Anything else, including "-1" and "abc", makes
// EditVaues throw and leaves FPort at 1000.
TEST_F(EventsUDPShowTest, TheUDPEditorRefusesAPortAbove65535) {
    struct {
        const char* Port;
        bool Ok;
        quint16 Expected;
    } cases[] = {{"65535", true, 65535}, {"0", true, 0},      {"65536", false, 1000},
                 {"70000", false, 1000}, {"-1", false, 1000}, {"abc", false, 1000}};
    for (const auto& c : cases) {
        TEventUDP e;
        e.SetIP("1.1.1.1");
        e.SetFPort(1000);
        // Runs while the editor is open: the initial values are checked, then new text is typed
        // into all three fields.
        WhenModal<TFormUDP>([&](TFormUDP* f) {
            EXPECT_EQ(f->windowTitle(), "Edit UDP Parameters");
            EXPECT_EQ(f->PortEdit->text(), "1000");
            f->IPEdit->setText("2.2.2.2");
            f->CommandEdit->setText("NEW");
            f->PortEdit->setText(QString::fromLatin1(c.Port));
        });
        if (c.Ok)
            EXPECT_NO_THROW(e.EditVaues());
        else
            EXPECT_THROW(e.EditVaues(), Exception) << c.Port;
        // What was read before the bad port keeps its new value.
        EXPECT_EQ(e.IP(), "2.2.2.2");
        EXPECT_EQ(e.Command(), "NEW");
        EXPECT_EQ(e.FPort(), c.Expected) << c.Port;
    }
}

// A device with show memory: its storage interface is a part of it, named after it.
class TShowDevice : public TIaAObject, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXNamedInterfaceDelegate)
public:
    // The recording delegate logs each device call into log as text such as "PlayShow(2,0)", which
    // the show test compares. The storage interface is built on that delegate.
    TShowDevice(QStringList* log, QString name, QString hid)
        : FName(std::move(name)), FHid(std::move(hid)) {
        Delegate =
            TIaAObject::Create<TRecordingDelegate>(log, QString(), 24, 100, Identity()).get();
        Interface = CreateDMXStorageInterface(Delegate).get();
    }
    QString GetName() override { return FName; }
    void SetName(const QString& v) override { FName = v; }
    // The show event finds its device by this hardware ID; GetName gives the device name shown in
    // Details.
    QString GetHardwareID() override { return FHid; }
    TRecordingDelegate* Delegate = nullptr;
    IDMXStorageInterface* Interface = nullptr;

private:
    QString FName, FHid;
};

// The show number is stored 0-based and shown 1-based (2 shows as "show 3"). At the on time the
// device gets PlayShow(2,0), and at the off time Play(0) stops it. SaveData writes the show number
// and the hardware ID.
TEST_F(EventsUDPShowTest, TheShowPlaysOnItsDeviceAndStopsAtTheStopTime) {
    QStringList log;
    auto device = TIaAObject::Create<TShowDevice>(&log, "Stage", "AA:01");
    TFakeClock clock;
    TEventsLauncher launcher;
    auto* e = static_cast<TEventLaunchShow*>(launcher.AddEvent(TEventLaunchShow::Class()));
    e->SetShow(2);
    e->SetHardwareID("AA:01");
    e->Schedule().SetTimeOn(EncodeDayTime(20, 0));
    e->Schedule().SetTimeOff(EncodeDayTime(21, 0));
    EXPECT_EQ(e->Details(), "Launch DMX show 3 with device Stage (AA:01)");
    clock.SetDateTime(At(1, 20, 0));
    launcher.SetActive(true);
    // Cleared after activation, so only the tick's own calls are compared.
    log.clear();
    launcher.TimerTick();
    EXPECT_EQ(log, QStringList{"PlayShow(2,0)"});
    EXPECT_TRUE(e->Executing());
    log.clear();
    clock.SetDateTime(At(1, 21, 0));
    launcher.TimerTick();
    EXPECT_EQ(log, QStringList{"Play(0)"}); // stop
    EXPECT_FALSE(e->Executing());

    auto data = CreateXMLNode(nullptr);
    e->SaveData(data.get());
    EXPECT_EQ(data->Attribute("Show")->AsStr(), "2");
    EXPECT_EQ(data->Attribute("Device")->AsStr(), "AA:01");

    // The device gone: nothing happens, and the grid does not show it running.
    device.reset();
    EXPECT_EQ(e->Details(), "Launch DMX show 3 with undetected device AA:01");
    clock.SetDateTime(At(2, 20, 0));
    launcher.TimerTick();
    // With no device the event is in its run time but does not count as executing.
    EXPECT_TRUE(e->InRun());
    EXPECT_FALSE(e->Executing());
    e->SetHardwareID("");
    EXPECT_EQ(e->Details(), "No device selected.");
}

// The device list shows "name: ID" for each detected device. A stored ID that is absent selects
// the other-address radio with that ID in the edit. The show box is 1-based, so 4 shows as 5.
TEST_F(EventsUDPShowTest, TheShowEditorOffersTheDetectedDevicesOrAnotherAddress) {
    QStringList log;
    auto device = TIaAObject::Create<TShowDevice>(&log, "Stage", "AA:01");
    TEventLaunchShow e;
    e.SetShow(4);
    e.SetHardwareID("BB:02"); // absent
    WhenModal<TFormLaunchShow>([&](TFormLaunchShow* f) {
        EXPECT_EQ(f->DevsCB->count(), 1);
        EXPECT_EQ(f->DevsCB->itemText(0), "Stage: AA:01");
        EXPECT_TRUE(f->OtherDevRB->isChecked());
        EXPECT_EQ(f->OtherDevEdit->text(), "BB:02");
        EXPECT_FALSE(f->DetectedDevsLayout->isEnabled());
        EXPECT_TRUE(f->OtherDevLayout->isEnabled());
        EXPECT_EQ(f->ShowNumberEdit->value(), 5);
        // The operator picks the detected device and show 1.
        f->DevsCB->setCurrentIndex(0);
        f->DetectedDevsRB->setChecked(true);
        EXPECT_TRUE(f->DetectedDevsLayout->isEnabled());
        EXPECT_FALSE(f->OtherDevLayout->isEnabled());
        f->ShowNumberEdit->setValue(1);
    });
    e.EditVaues();
    EXPECT_EQ(e.HardwareID(), "AA:01");
    // Choosing the detected device and show 1 stores its ID and show 0.
    EXPECT_EQ(e.Show(), 0);

    // The stored ID now matches a detected device, so reopening selects the detected radio and
    // that entry.
    WhenModal<TFormLaunchShow>([&](TFormLaunchShow* f) {
        EXPECT_TRUE(f->DetectedDevsRB->isChecked());
        EXPECT_EQ(f->DevsCB->currentIndex(), 0);
    });
    e.EditVaues();
    EXPECT_EQ(e.HardwareID(), "AA:01");
}

TEST_F(EventsUDPShowTest, TheShowNumberBoxShowsItsArrowsInTheConsolesLook) {
    ApplyConsoleStyle();
    TFormLaunchShow form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QSpinBox* box = form.ShowNumberEdit;
    box->setValue(5); // both arrows usable
    const QImage img = box->grab().toImage();
    // Light arrow pixels in the buttons at the right end, above and below the middle.
    auto arrowPixels = [&](int ATop, int ABottom) {
        int n = 0;
        for (int y = ATop; y < ABottom; ++y)
            for (int x = img.width() - 18; x < img.width(); ++x)
                if (img.pixelColor(x, y).lightness() > 170) ++n;
        return n;
    };
    // The upper half is checked for the up arrow and the lower half for the down arrow, needing at
    // least 6 light pixels each.
    EXPECT_GE(arrowPixels(0, img.height() / 2), 6) << "the up arrow";
    EXPECT_GE(arrowPixels(img.height() / 2, img.height()), 6) << "the down arrow";
    if (const QString dir = qEnvironmentVariable("KORVEL_SHOT_DIR"); !dir.isEmpty())
        form.grab().save(dir + QStringLiteral("/window_FormLaunchShow.png"));
}

// Each radio is chosen in turn, and both radios are measured in every round. The ring must reach a
// contrast of 3 against the background. The chosen radio's middle must reach 3 as well, while the
// other radio's middle stays below 1.5.
TEST_F(EventsUDPShowTest, TheChosenDeviceRadioIsTheFilledOne) {
    ApplyConsoleStyle();
    TFormLaunchShow form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const char* chosen : {"OtherDevRB", "DetectedDevsRB"}) {
        SCOPED_TRACE(chosen);
        Click(&form, chosen);
        ASSERT_TRUE(Find<QRadioButton>(&form, chosen)->isChecked());
        QApplication::processEvents();
        const QImage img = form.grab().toImage();
        // Per radio: the middle of its indicator, its ring (the indicator's left edge, half
        // way down) and the group's background just left of it.
        struct TLook {
            QColor Middle, Ring, Around;
        };
        auto look = [&](QRadioButton* ARadio) {
            QStyleOptionButton o;
            o.initFrom(ARadio);
            const QRect r =
                ARadio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &o, ARadio);
            // Maps the indicator's corner into form coordinates, because the image is a grab of
            // the whole form.
            const QPoint at = ARadio->mapTo(&form, r.topLeft());
            const int mid = r.height() / 2;
            // Samples the indicator's centre, 1 px inside its left edge, and 3 px to the left of
            // it on the group's background.
            return TLook{img.pixelColor(at + QPoint(r.width() / 2, mid)),
                         img.pixelColor(at + QPoint(1, mid)), img.pixelColor(at + QPoint(-3, mid))};
        };
        auto contrast = [](QColor a, QColor b) {
            return layoutcheck::ContrastRatio(a.rgb(), b.rgb());
        };
        for (QRadioButton* rb : {form.DetectedDevsRB, form.OtherDevRB}) {
            const TLook l = look(rb);
            SCOPED_TRACE(rb->objectName().toStdString() + ": middle " +
                         l.Middle.name().toStdString() + ", ring " + l.Ring.name().toStdString() +
                         ", around " + l.Around.name().toStdString());
            EXPECT_GE(contrast(l.Ring, l.Around), 3.0) << "the ring shows on its background";
            if (rb->isChecked())
                EXPECT_GE(contrast(l.Middle, l.Around), 3.0) << "the chosen one is filled";
            else
                EXPECT_LT(contrast(l.Middle, l.Around), 1.5) << "the other one is empty";
        }
    }
    if (const QString dir = qEnvironmentVariable("KORVEL_SHOT_DIR"); !dir.isEmpty())
        form.grab().save(dir + QStringLiteral("/window_FormLaunchShow_radios.png"));
}

} // namespace
} // namespace korvel::test
