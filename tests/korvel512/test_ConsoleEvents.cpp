// A scheduled show and the operator on the same device: the show-launch event of the real
// scheduler starts and stops its show on the device that is also the console's active output
// (the common case of one device), the operator plays, steps and stops shows in the real
// Korvel512 window, and each step checks what reached the device (its OSC bytes) and what the
// window shows (which show runs, how, and which controls are at hand).
#include "apps/korvel512/Events.LaunchShow.h"
#include "apps/korvel512/EventsLauncher.h"
#include "dmx/DMX.Storage.OSC.h"
#include "tests/dmx/DMXDeviceModel.h"
#include "tests/dmx/OSCDMXTestDevice.h"
#include "tests/korvel512/ConsoleFixture.h"
#include "tests/support/FakeClock.h"
#include "ui/RowColGrid.h"

#include <QDateTime>

using namespace korvel;
using namespace korvel::test;

namespace {

constexpr int SHOWS = 24;
constexpr int SCENES = 16;
const QString STAGE_ID = QStringLiteral("AA:01");

// What the window shows: the running show (-1: stopped) and how it was started.
enum TMode { Stopped, ByPlay, ByGo };
struct TShown {
    int Show = -1;
    TMode Mode = Stopped;
};

enum TAction {
    EventStarts, // the clock reaches the event's start minute
    EventStops,  // ... and its stop minute
    Pick,        // the operator presses show button Arg (outside edit mode it only selects)
    Play,        // "Play"
    Go,          // "Go"
    Next,        // "Next"
    Prev,        // "Prev"
    Stop,        // "STOP"
    OtherActive, // another device with show memory becomes the active output
    StageActive, // the event's device becomes the active output again
};

struct TStep {
    TAction Action;
    int Arg;
    QStringList DeviceGets; // the show messages that reach the event's device, in order
    TShown Shown;
};

struct TCase {
    const char* Name;
    int EventShow; // 0-based
    std::vector<TStep> Steps;
};

// The show messages a device of show memory gets, by name: "play 5" is show 5 (the fifth).
QByteArray ShowMessage(const QString& AName) {
    const QStringList w = AName.split(QLatin1Char(' '));
    if (w[0] == QLatin1String("play"))
        return OscBundle1(OscMessage("/dmx/play/show", "i", OscInt(w[1].toInt())));
    if (w[0] == QLatin1String("go"))
        return OscBundle1(OscMessage("/dmx/play/show_stpgo", "i", OscInt(w[1].toInt())));
    return OscBundle1(
        OscMessage("/dmx/play/show/" + w[0].toLatin1(), "f", OscFloat(1))); // stop, next, prev
}

// A packet's OSC address (bundles of one message, as the delegates send).
QByteArray AddressOf(const QByteArray& APacket) {
    const int at = APacket.startsWith("#bundle") ? 20 : 0;
    return APacket.mid(at, APacket.indexOf('\0', at) - at);
}

class ConsoleEventsTest : public ConsoleTest {
protected:
    TOSCWire wire;
    IntfPtr<TDMXDeviceModel> stage;
    QStringList otherLog;
    IntfPtr<TRecordingDelegate> otherDelegate;
    IntfPtr<IDMXInterface> other;

    void SetUp() override {
        ConsoleTest::SetUp();
        // The scheduler runs its events while a device is there.
        QueryDetectedDevices = [](bool& ADetected) { ADetected = true; };
        stage = TIaAObject::Create<TDMXDeviceModel>(
            QStringLiteral("Stage"), TDMXDeviceModel::dkStorage,
            [this](IInterface* c) {
                return IntfPtr<IDMXInterfaceDelegate>(
                    CreateDMXStorageDelegateOSC(c, wire.Server.get(), SCENES, SHOWS));
            },
            wire.Server.get());
        stage->RefreshFromNetwork({{QStringLiteral("hard_addr"), STAGE_ID}});
        otherDelegate = TIaAObject::Create<TRecordingDelegate>(&otherLog, "B", SHOWS, SCENES);
        other = CreateDMXStorageInterface(otherDelegate.get());
        stage->Interface()->SetActive(true);
    }
    void TearDown() override {
        QueryDetectedDevices = nullptr;
        GetDMXOutput()->SetActiveDMXInterface(nullptr);
        other.reset();
        otherDelegate.reset();
        stage.reset();
        ConsoleTest::TearDown();
    }

    // The show messages the event's device got since the last call; anything else but its
    // activation messages is named by its bytes.
    QStringList DeviceGot() {
        QStringList names{QStringLiteral("stop"), QStringLiteral("next"), QStringLiteral("prev")};
        for (int s = 1; s <= SHOWS; ++s)
            names << QStringLiteral("play %1").arg(s) << QStringLiteral("go %1").arg(s);
        QStringList got;
        for (const QByteArray& p : wire.Sent) {
            if (AddressOf(p).startsWith("/osc/")) continue;
            QString name = QString::fromLatin1(p.toHex());
            for (const QString& n : std::as_const(names))
                if (ShowMessage(n) == p) name = n;
            got << name;
        }
        wire.Sent.clear();
        return got;
    }

    void ExpectShown(const TShown& AShown) {
        const bool running = AShown.Show != -1;
        EXPECT_EQ(form->RunningShow(), AShown.Show);
        if (running) EXPECT_EQ(form->ShowsGrid()->ButtonPressed(), AShown.Show);
        EXPECT_EQ(Find<QPushButton>("ShowPlayButton")->isChecked(), AShown.Mode == ByPlay);
        EXPECT_EQ(Find<QPushButton>("ShowPlayStpGoButton")->isChecked(), AShown.Mode == ByGo);
        for (const char* stopped : {"ShowPlayButton", "ShowPlayStpGoButton", "ShowsGrid",
                                    "ScenesGroupBox", "LiveDMXLayout"})
            EXPECT_EQ(Find(stopped)->isEnabled(), !running) << stopped;
        EXPECT_EQ(Find("SpeedPanel")->isEnabled(), running);
        for (const char* stepping : {"ShowNextButton", "ShowPrevButton"})
            EXPECT_EQ(Find(stepping)->isEnabled(), AShown.Mode == ByGo) << stepping;
        EXPECT_TRUE(Find("ShowStopButton")->isEnabled());
    }
};

QString StepName(const TStep& AStep, int AIndex) {
    static const char* const names[] = {"the event starts",
                                        "the event stops",
                                        "pick",
                                        "Play",
                                        "Go",
                                        "Next",
                                        "Prev",
                                        "STOP",
                                        "another device active",
                                        "the event's device active"};
    QString s = QStringLiteral("step %1: %2").arg(AIndex + 1).arg(names[AStep.Action]);
    if (AStep.Action == Pick) s += QStringLiteral(" show %1").arg(AStep.Arg + 1);
    return s;
}

} // namespace

// The window follows the device's play state whoever changes it; GO on the show the device
// plays takes it into stop-and-go; the event's stop stops only the event's own show (or a
// device that the interface believes silent).
TEST_F(ConsoleEventsTest, EventsAndTheOperatorOnOneDevice) {
    const std::vector<TCase> cases = {
        {"the event's show runs on the console from its start to its stop",
         4,
         {{EventStarts, 0, {"play 5"}, {4, ByPlay}},
          {EventStops, 0, {"stop"}, {}},
          {Pick, 4, {}, {}},
          {Play, 0, {"play 5"}, {4, ByPlay}},
          {Stop, 0, {"stop"}, {}}}},
        {"the first show as the event's show",
         0,
         {{EventStarts, 0, {"play 1"}, {0, ByPlay}}, {EventStops, 0, {"stop"}, {}}}},
        {"GO on the event's show after STOP: the operator's show outlives the event",
         4,
         {{EventStarts, 0, {"play 5"}, {4, ByPlay}},
          {Stop, 0, {"stop"}, {}},
          {Go, 0, {"go 5"}, {4, ByGo}},
          {Next, 0, {"next"}, {4, ByGo}},
          {Prev, 0, {"prev"}, {4, ByGo}},
          {EventStops, 0, {}, {4, ByGo}},
          {Stop, 0, {"stop"}, {}}}},
        {"the operator's GO show, then the event starts its own",
         4,
         {{Pick, 2, {}, {}},
          {Go, 0, {"go 3"}, {2, ByGo}},
          {Next, 0, {"next"}, {2, ByGo}},
          {EventStarts, 0, {"stop", "play 5"}, {4, ByPlay}},
          {EventStops, 0, {"stop"}, {}}}},
        {"a show the operator started by hand during the event outlives its stop",
         4,
         {{EventStarts, 0, {"play 5"}, {4, ByPlay}},
          {Stop, 0, {"stop"}, {}},
          {Pick, 0, {}, {}},
          {Play, 0, {"play 1"}, {0, ByPlay}},
          {EventStops, 0, {}, {0, ByPlay}},
          {Stop, 0, {"stop"}, {}}}},
        {"the event's show played stop-and-go by the operator already",
         4,
         {{Pick, 4, {}, {}},
          {Go, 0, {"go 5"}, {4, ByGo}},
          {EventStarts, 0, {}, {4, ByGo}},
          {Next, 0, {"next"}, {4, ByGo}},
          {EventStops, 0, {}, {4, ByGo}},
          {Stop, 0, {"stop"}, {}}}},
        {"stopped by the operator, the event's stop tells the device again",
         4,
         {{EventStarts, 0, {"play 5"}, {4, ByPlay}},
          {Stop, 0, {"stop"}, {}},
          {EventStops, 0, {"stop"}, {}}}},
        {"the event starts its show on a device that is not the active output",
         4,
         {{OtherActive, 0, {}, {}},
          {EventStarts, 0, {"play 5"}, {}},
          {StageActive, 0, {}, {4, ByPlay}},
          {EventStops, 0, {"stop"}, {}},
          {OtherActive, 0, {}, {}},
          {EventStarts, 0, {"play 5"}, {}},
          {EventStops, 0, {"stop"}, {}},
          {StageActive, 0, {}, {}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeClock clock;
        TEventsLauncher launcher;
        auto* event = static_cast<TEventLaunchShow*>(launcher.AddEvent(TEventLaunchShow::Class()));
        event->SetShow(c.EventShow);
        event->SetHardwareID(STAGE_ID);
        event->Schedule().SetTimeOn(EncodeDayTime(20, 0));
        event->Schedule().SetTimeOff(EncodeDayTime(21, 0));
        // Monday, before the event's window.
        const QDate monday(2026, 12, 14);
        clock.SetDateTime(QDateTime(monday, QTime(19, 0)));
        launcher.SetActive(true);
        ASSERT_TRUE(launcher.Active());
        ASSERT_EQ(GetDMXOutput()->ActiveDMXInterface(), stage->Interface());
        DeviceGot();
        ExpectShown({});

        for (std::size_t i = 0; i < c.Steps.size(); ++i) {
            const TStep& step = c.Steps[i];
            SCOPED_TRACE(StepName(step, int(i)).toStdString());
            switch (step.Action) {
            case EventStarts:
                clock.SetDateTime(QDateTime(monday, QTime(20, 0)));
                launcher.TimerTick();
                ASSERT_TRUE(event->Executing());
                break;
            case EventStops:
                clock.SetDateTime(QDateTime(monday, QTime(21, 0)));
                launcher.TimerTick();
                ASSERT_FALSE(event->Executing());
                break;
            case Pick:
                if (form->ShowsGrid()->ButtonPressed() != step.Arg)
                    korvel::test::Click(form->ShowsGrid()->Buttons(step.Arg));
                break;
            case Play:
                Click("ShowPlayButton");
                break;
            case Go:
                Click("ShowPlayStpGoButton");
                break;
            case Next:
                Click("ShowNextButton");
                break;
            case Prev:
                Click("ShowPrevButton");
                break;
            case Stop:
                Click("ShowStopButton");
                break;
            case OtherActive:
                other->SetActive(true);
                break;
            case StageActive:
                stage->Interface()->SetActive(true);
                break;
            }
            EXPECT_EQ(DeviceGot(), step.DeviceGets);
            ExpectShown(step.Shown);
        }
        // Back to the day's beginning: nothing plays, on the device or the console.
        launcher.SetActive(false);
        stage->Interface()->SetActive(true);
        IntfPtr<IDMXStorageInterface> s;
        ASSERT_TRUE(Supports<IDMXStorageInterface>(stage->Interface(), s));
        s->ShowStop();
        ExpectShown({});
        DeviceGot();
        for (const QString& l : std::as_const(otherLog))
            EXPECT_FALSE(l.contains(QStringLiteral("Play"))) << l.toStdString();
        otherLog.clear();
    }
}
