// The scheduler's clock rules (driven by a fake clock through the one-second tick), the
// schedule's texts and time rules, and its files: round trip, hostile counts, a load that
// fails and a save that fails.
#include "tests/korvel512/SchedulerTestSupport.h"

#include "apps/korvel512/Events.LaunchShow.h"
#include "apps/korvel512/Events.Media.h"
#include "apps/korvel512/Events.UDP.h"
#include "apps/korvel512/EventsFileData.h"
#include "foundation/SafeCall.h"
#include "foundation/XML.Intf.h"
#include "tests/support/FakeClock.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace korvel::test {
namespace {

// The fake clock is declared before the launcher, so it is built before the launcher and destroyed
// after it. The launcher's tick timer can then rely on the clock for its whole life. The exception
// reporter is swapped in SetUp and restored in TearDown, so failures are collected only in
// reported.
class EventsLauncherTest : public SchedulerTest {
protected:
    TFakeClock clock; // before the scheduler: its tick timer runs on it
    TEventsLauncher launcher;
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

    // The stop is set before the start because SetTimeOn can move the stop. With no stop it
    // becomes one hour after the start, and a 23:30 start pushes a 20:00 stop to 00:30, as
    // TextsAndTimeRules shows.
    TEvent* Add(const TEventClass& AClass, const QString& AName, TRepeatDays ADays, int AOnH,
                int AOnM, int AOffH = -1, int AOffM = 0) {
        TEvent* e = launcher.AddEvent(AClass);
        e->SetDescription(AName);
        e->Schedule().SetRepeatDays(ADays);
        if (AOffH >= 0) e->Schedule().SetTimeOff(EncodeDayTime(AOffH, AOffM));
        e->Schedule().SetTimeOn(EncodeDayTime(AOnH, AOnM));
        return e;
    }

    struct TStep {
        QDateTime At;
        QStringList Expected; // what the kinds did at this tick
    };
    // Each step sets the clock and calls TimerTick directly, so the result does not depend on the
    // real timer. The log is cleared first, so Expected lists only what that tick did.
    void Run(const std::vector<TStep>& ASteps) {
        launcher.SetActive(true);
        ASSERT_TRUE(launcher.Active());
        for (const TStep& s : ASteps) {
            ProbeLog().clear();
            clock.SetDateTime(s.At);
            launcher.TimerTick();
            EXPECT_EQ(ProbeLog(), s.Expected) << qPrintable(s.At.toString(Qt::ISODate));
        }
    }
};

// Sunday is bit 0 (a mask of 1 reads "Sunday"), so Monday is 2. In At(day, ...), day 1 is a Monday
// and day 8 the next one.
constexpr TRepeatDays Monday = 1u << rdMonday;

// A one-shot event starts only in its own minute: not again at 8:30:01 or 8:30:59, not late at
// 8:31, and only on Mondays.
TEST_F(EventsLauncherTest, StartsOnceInItsMinuteOnItsDaysOnly) {
    Add(TEventProbeShot::Class(), "a", Monday, 8, 30);
    Run({{At(1, 8, 29, 59), {}},
         {At(1, 8, 30, 0), {"start:a"}},
         {At(1, 8, 30, 1), {}},
         {At(1, 8, 30, 59), {}},
         {At(1, 8, 31, 0), {}},
         {At(2, 8, 30, 0), {}},            // Tuesday
         {At(7, 8, 30, 0), {}},            // Sunday
         {At(8, 8, 30, 0), {"start:a"}}}); // the next Monday
}

// A run switched on at 11:00 inside its 10:00 to 12:00 window starts late. It stops on the 12:00
// tick, and later seconds of that minute do nothing. The shot has no stop time, so it gets no
// window and is not started late.
TEST_F(EventsLauncherTest, StartsLateInsideItsWindowAndStopsAtItsStopMinute) {
    TEvent* e = Add(TEventProbeRun::Class(), "m", AllRepeatDays, 10, 0, 12, 0);
    Add(TEventProbeShot::Class(), "shot", AllRepeatDays, 10, 0); // no stop time: never late
    Run({{At(3, 11, 0), {"start:m"}},
         {At(3, 11, 0, 1), {}},
         {At(3, 11, 59, 59), {}},
         {At(3, 12, 0), {"stop:m"}},
         {At(3, 12, 0, 30), {}},
         {At(3, 12, 1), {}},
         {At(4, 9, 59), {}},
         {At(4, 10, 0), {"start:m", "start:shot"}}});
    EXPECT_TRUE(e->Executing());
}

// Times are fractions of a day, so a stop past midnight is above 1.0. Day 9 is a Tuesday inside
// Monday's run, so the event starts late. Day 10 follows a Tuesday, which is not in its days, so
// nothing starts.
TEST_F(EventsLauncherTest, RunsAcrossMidnightAndStopsOnADayNotInItsDays) {
    // 23:30 on Mondays; the stop moves to one hour later, 00:30 on Tuesday.
    TEvent* e = Add(TEventProbeRun::Class(), "night", Monday, 23, 30);
    EXPECT_GT(e->Schedule().TimeOff(), 1.0);
    Run({{At(1, 23, 29), {}},
         {At(1, 23, 30), {"start:night"}},
         {At(1, 23, 59, 59), {}},
         {At(2, 0, 0), {}},
         {At(2, 0, 29, 59), {}},
         {At(2, 0, 30), {"stop:night"}},
         {At(2, 0, 31), {}},
         // Switched on after midnight inside Monday's run: it starts late ...
         {At(8, 23, 0), {}},
         {At(9, 0, 15), {"start:night"}},
         {At(9, 0, 30), {"stop:night"}},
         // ... but not after midnight of a day that is not in its days.
         {At(10, 0, 15), {}}});
}

// A failing action is reported once and is not marked Executing. It stays InRun, so it is not
// started again each second. No stop is logged at 11:00 because it never ran.
TEST_F(EventsLauncherTest, AnActionThatFailsIsReportedAndDoesNotShowAsExecuting) {
    TEventProbeRun::Fail = true;
    TEvent* e = Add(TEventProbeRun::Class(), "f", AllRepeatDays, 10, 0, 11, 0);
    Run({{At(1, 10, 0), {}}});
    EXPECT_EQ(reported, QStringList{"the action failed"});
    EXPECT_FALSE(e->Executing());
    EXPECT_TRUE(e->InRun()); // still inside its run: not started again every second
    reported.clear();
    Run({{At(1, 10, 0, 1), {}}, {At(1, 10, 30), {}}, {At(1, 11, 0), {}}});
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_FALSE(e->InRun());
}

// A run with a window is tried again each new minute until it runs: not twice in the same minute,
// and not while no device is present. The shot found no device at 10:00 and is never tried again
// that day.
TEST_F(EventsLauncherTest, AnEventThatDidNotRunIsTriedAgainEachMinuteOfItsWindow) {
    // A show at 10:00 to 12:00 whose device turns up at 10:02, and one whose action fails
    // until 10:03; the one-shot kind has no window and is not tried again.
    TEvent* show = Add(TEventProbeRun::Class(), "show", AllRepeatDays, 10, 0, 12, 0);
    Add(TEventProbeShot::Class(), "shot", AllRepeatDays, 10, 0);
    launcher.SetActive(true);
    ASSERT_TRUE(launcher.Active());
    struct TTick {
        QDateTime At;
        bool Device;
        bool Fail;
        QStringList Expected;
    };
    const TTick ticks[] = {
        {At(1, 10, 0), false, false, {}},
        {At(1, 10, 0, 30), true, false, {}}, // the same minute: no second try
        {At(1, 10, 1), false, false, {}},
        {At(1, 10, 1, 59), false, false, {}},
        {At(1, 10, 2), true, true, {}}, // tried: the action fails (reported)
        {At(1, 10, 2, 1), true, false, {}},
        {At(1, 10, 3), true, false, {"start:show"}},
        {At(1, 10, 4), true, false, {}}, // it ran: not again
        {At(1, 11, 59, 59), true, false, {}},
        {At(1, 12, 0), true, false, {"stop:show"}},
        {At(1, 12, 1), true, false, {}},
    };
    for (const TTick& t : ticks) {
        ProbeLog().clear();
        devicePresent = t.Device;
        TEventProbeRun::Fail = t.Fail;
        clock.SetDateTime(t.At);
        launcher.TimerTick();
        EXPECT_EQ(ProbeLog(), t.Expected) << qPrintable(t.At.toString(Qt::ISODate));
        // Executing is checked right at the tick where the retry succeeded.
        if (t.At == At(1, 10, 3)) EXPECT_TRUE(show->Executing());
    }
    EXPECT_FALSE(show->InRun());
    // Only the 10:02 failure was reported; the 10:00 and 10:01 ticks had no device, so the action
    // was not tried.
    EXPECT_EQ(reported, QStringList{"the action failed"});

    // The first failure of a run is reported; the retries of that run fail quietly until one
    // runs.
    reported.clear();
    TEventProbeRun::Fail = true;
    // Day 2: Fail only affects TEventProbeRun, so the shot starts at 10:00 while the run fails at
    // 10:00, 10:01 and 10:02. Only the first of those failures is reported.
    Run({{At(2, 10, 0), {"start:shot"}}, {At(2, 10, 1), {}}, {At(2, 10, 2), {}}});
    EXPECT_EQ(reported, QStringList{"the action failed"});
    TEventProbeRun::Fail = false;
    Run({{At(2, 10, 2, 30), {}}, {At(2, 10, 3), {"start:show"}}, {At(2, 10, 4), {}}});
    EXPECT_EQ(reported.size(), 1);
}

// Without a device, SetActive(true) leaves the launcher inactive with its timer off and tells the
// operator once. A device that disappears after activation makes the tick skip its actions and
// adds no message.
TEST_F(EventsLauncherTest, WithoutADeviceItStaysOffAndActionsDoNotRun) {
    Add(TEventProbeShot::Class(), "a", AllRepeatDays, 8, 30);
    devicePresent = false;
    launcher.SetActive(true);
    EXPECT_FALSE(launcher.Active());
    EXPECT_FALSE(launcher.TickTimer()->IsActive());
    EXPECT_EQ(dialogs.Told(),
              QStringList{"No Pel5 device has been detected. No events will be launched."});

    // Switched on with a device that then goes: the action is skipped without a message.
    devicePresent = true;
    launcher.SetActive(true);
    EXPECT_TRUE(launcher.TickTimer()->IsActive());
    // The tick interval is 1000 ms, the scheduler's one-second tick.
    EXPECT_EQ(launcher.TickTimer()->Interval(), 1000);
    devicePresent = false;
    clock.SetDateTime(At(1, 8, 30));
    launcher.TimerTick();
    EXPECT_TRUE(ProbeLog().isEmpty());
    EXPECT_EQ(dialogs.Told().size(), 1);
}

// Advancing the fake clock by one interval fires the tick timer. qWaitFor processes events until
// the probe logs, and switching off at the end stops the timer.
TEST_F(EventsLauncherTest, TheTimerDrivesTheTickWhileActive) {
    Add(TEventProbeShot::Class(), "a", AllRepeatDays, 8, 30);
    clock.SetDateTime(At(1, 8, 30));
    launcher.SetActive(true);
    clock.Advance(1000);
    EXPECT_TRUE(QTest::qWaitFor([] { return !ProbeLog().isEmpty(); }, 10000));
    EXPECT_EQ(ProbeLog(), QStringList{"start:a"});
    launcher.SetActive(false);
}

// Switching off stops each event that is executing and stops the tick timer.
TEST_F(EventsLauncherTest, SwitchingOffStopsWhatRuns) {
    Add(TEventProbeRun::Class(), "m", AllRepeatDays, 10, 0, 12, 0);
    Run({{At(1, 10, 0), {"start:m"}}});
    ProbeLog().clear();
    launcher.SetActive(false);
    EXPECT_EQ(ProbeLog(), QStringList{"stop:m"});
    EXPECT_FALSE(launcher.TickTimer()->IsActive());
}

// The day masks use the bit order above: 62 is Monday to Friday, 65 is Sunday and Saturday, and 0
// gives an empty text.
TEST(EventScheduleTest, TextsAndTimeRules) {
    struct {
        TRepeatDays Days;
        const char* Text;
    } cases[] = {{127, "Everyday"}, {62, "From Moday to Friday"},
                 {65, "Weekend"},   {42, "Monday Wednesday Friday"},
                 {1, "Sunday"},     {0, ""}};
    for (const auto& c : cases) {
        TEventUDP e;
        e.Schedule().SetRepeatDays(c.Days);
        EXPECT_EQ(e.Schedule().GetRepeatitions(), QString::fromLatin1(c.Text)) << int(c.Days);
    }

    // A start of 23:30 after a 20:00 stop moves the stop to 00:30 the next day. GetTime formats it
    // as "00 : 30".
    TEventLaunchShow show;
    show.Schedule().SetTimeOff(EncodeDayTime(20, 0));
    show.Schedule().SetTimeOn(EncodeDayTime(23, 30));
    EXPECT_GT(show.Schedule().TimeOff(), 1.0);
    EXPECT_EQ(TEventSchedule::GetTime(show.Schedule().TimeOff()), "00 : 30");
    EXPECT_EQ(show.Schedule().ToString(), "Everyday at 23 : 30 until 00 : 30");
    // An earlier start leaves the stop alone.
    show.Schedule().SetTimeOn(EncodeDayTime(7, 5));
    EXPECT_EQ(show.Schedule().ToString(), "Everyday at 07 : 05 until 00 : 30");
    // An event with no stop time prints only its start.
    TEventUDP udp;
    udp.Schedule().SetTimeOn(EncodeDayTime(9, 0));
    EXPECT_EQ(udp.Schedule().ToString(), "Everyday at 09 : 00");

    // In text form Tuesday is written "rdTuestday"; the spelling "rdTuesday" throws. 4 + 64 is
    // Tuesday plus Saturday.
    EXPECT_EQ(TEventSchedule::RepeatDaysToText(42), "rdMonday,rdWednesday,rdFriday");
    EXPECT_EQ(TEventSchedule::RepeatDaysFromText("rdTuestday,rdSaturday"), 4 + 64);
    EXPECT_THROW(TEventSchedule::RepeatDaysFromText("rdTuesday"), Exception);
}

// ---------------------------------------------------------------------------------------------
// Files

QByteArray Saved(const TEventsLauncher& ALauncher) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    ALauncher.SaveToStream(b);
    return b.data();
}

QStringList TextOf(IXMLNode* ANode) {
    QStringList lines;
    ANode->SaveToStrings(lines);
    return lines;
}

// The description holds XML special characters, so saving and loading must escape them. Booleans
// are written as 0 and -1, the video window as six comma-separated fields, and days by name.
// Saved(loaded) must equal Saved(launcher) byte for byte.
TEST_F(EventsLauncherTest, AFileRoundTripKeepsEveryEventAndItsData) {
    auto* udp = static_cast<TEventUDP*>(launcher.AddEvent(TEventUDP::Class()));
    udp->SetDescription("Doors <open> & \"lights\"");
    udp->SetIP("192.168.1.20");
    udp->SetFPort(9000);
    udp->SetLPort(9001);
    udp->SetCommand("GO 1");
    udp->Schedule().SetRepeatDays(4 + 8); // Tuesday, Wednesday
    udp->Schedule().SetTimeOn(EncodeDayTime(8, 30));
    auto* media = static_cast<TEventMedia*>(launcher.AddEvent(TEventMedia::Class()));
    media->SetFileName("/shows/intro clip.mp4");
    media->SetVideoStream(0);
    media->SetAudioStream(1);
    media->SetVideoWindow({10, 20, 640, 480, true, false});
    media->SetLoop(false);
    media->SetFolder(true);
    media->Schedule().SetTimeOn(EncodeDayTime(10, 0));
    media->Schedule().SetTimeOff(EncodeDayTime(12, 0));
    auto* show = static_cast<TEventLaunchShow*>(launcher.AddEvent(TEventLaunchShow::Class()));
    show->SetShow(2);
    show->SetHardwareID("00:11:22:33:44:55");
    show->Schedule().SetTimeOn(EncodeDayTime(23, 30)); // stop past midnight

    const QStringList text = TextOf(BuildSchedulerDocument(launcher).get());
    const QString joined = text.join('\n');
    EXPECT_TRUE(joined.contains("Childrens=\"3\"")) << qPrintable(joined);
    EXPECT_TRUE(joined.contains("EventType=\"TEventUDP\""));
    EXPECT_TRUE(joined.contains("Repeat=\"rdTuestday,rdWednesday\""));
    EXPECT_TRUE(joined.contains("VideoWindow=\"10,20,640,480,1,0\""));
    EXPECT_TRUE(joined.contains("Show=\"2\""));
    EXPECT_TRUE(joined.contains("Loop=\"0\"") && joined.contains("IsFolder=\"-1\""));

    QTemporaryDir dir;
    const QString file = dir.filePath("events.sch");
    launcher.SaveToFile(file);
    TEventsLauncher loaded;
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.EventsCount(), 3);
    EXPECT_EQ(Saved(loaded), Saved(launcher));
    auto* u = dynamic_cast<TEventUDP*>(loaded.getEvents(0));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->Description(), udp->Description());
    EXPECT_EQ(u->LPort(), 9001);
    EXPECT_EQ(u->Schedule().RepeatDays(), 12);
    auto* m = dynamic_cast<TEventMedia*>(loaded.getEvents(1));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->VideoWindow(), (TVideoWindow{10, 20, 640, 480, true, false}));
    // Details uses only the file name and counts streams from 1, so streams 0 and 1 read as video
    // 1 and audio 2.
    EXPECT_EQ(m->Details(), "Play file \"intro clip.mp4\" with video 1 and audio 2.");
    auto* s = dynamic_cast<TEventLaunchShow*>(loaded.getEvents(2));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Schedule().TimeOn(), show->Schedule().TimeOn());
    EXPECT_EQ(s->Schedule().TimeOff(), show->Schedule().TimeOff());
    // Each loaded event points back to the launcher that loaded it.
    EXPECT_EQ(s->EventsLauncher(), &loaded);
}

// A document with the given children under "Childs" (name, event class).
QByteArray Document(const QString& AChildrens,
                    const std::vector<std::pair<QString, QString>>& AChildren,
                    const QString& ARepeat = "rdMonday", const QString& APort = "9000") {
    // A null AChildrens leaves out the Childrens attribute, which gives the case of a missing
    // count. Every child gets the same schedule and data, so only the count and the names vary.
    auto root = CreateXMLNode(nullptr);
    root->SetNodeName("Scheduler");
    auto childs = root->AddChild("Childs");
    if (!AChildrens.isNull()) childs->AddAttribute("Childrens")->SetAsStr(AChildrens);
    for (const auto& [name, cls] : AChildren) {
        auto c = childs->AddChild(name);
        c->AddAttribute("EventType")->SetAsStr(cls);
        c->AddAttribute("Description")->SetAsStr(name);
        auto s = c->AddChild("Schedule");
        s->AddAttribute("Repeat")->SetAsStr(ARepeat);
        s->AddAttribute("TimeOn")->SetAsFloat(0.5);
        s->AddAttribute("TimeOff")->SetAsFloat(0.75);
        auto d = c->AddChild("Data");
        d->AddAttribute("IP")->SetAsStr("127.0.0.1");
        d->AddAttribute("Port")->SetAsStr(APort);
        d->AddAttribute("Command")->SetAsStr("x");
    }
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    root->SaveToStream(b);
    return b.data();
}

QStringList Descriptions(const TEventsLauncher& ALauncher) {
    QStringList d;
    for (int i = 0; i < ALauncher.EventsCount(); ++i)
        d << ALauncher.getEvents(i)->Description();
    return d;
}

// As these cases show, only children named Child0, Child1 and so on below the count are read. A
// huge count is cut short by the children present, and a negative, non-numeric or missing count
// loads nothing. Children with unregistered classes and other names are skipped.
TEST_F(EventsLauncherTest, TheCountInTheFileIsBoundedByTheChildrenPresent) {
    struct {
        const char* Childrens;
        std::vector<std::pair<QString, QString>> Children;
        QStringList Expected;
    } cases[] = {
        // An unregistered class is skipped.
        {"3",
         {{"Child0", "TEventUDP"}, {"Child1", "TEventNobody"}, {"Child2", "TEventUDP"}},
         {"Child0", "Child2"}},
        // More claimed than present, a gap in the numbering, a negative or missing count.
        {"1000", {{"Child0", "TEventUDP"}, {"Child1", "TEventUDP"}}, {"Child0", "Child1"}},
        {"3",
         {{"Child0", "TEventUDP"}, {"Child2", "TEventUDP"}, {"Other", "TEventUDP"}},
         {"Child0", "Child2"}},
        {"2147483647", {{"Child0", "TEventUDP"}}, {"Child0"}},
        {"-5", {{"Child0", "TEventUDP"}}, {}},
        {"many", {{"Child0", "TEventUDP"}}, {}},
        {nullptr, {{"Child0", "TEventUDP"}}, {}},
        // Fewer claimed than present: the count rules.
        {"1", {{"Child0", "TEventUDP"}, {"Child1", "TEventUDP"}}, {"Child0"}},
    };
    for (const auto& c : cases) {
        TEventsLauncher l;
        l.LoadFromBytes(
            Document(c.Childrens ? QString::fromLatin1(c.Childrens) : QString(), c.Children));
        EXPECT_EQ(Descriptions(l), c.Expected) << (c.Childrens ? c.Childrens : "(none)");
    }
}

// Each case rebuilds one "kept" event, then loads bad bytes: garbage, empty input, an unknown day,
// ports of 70000 and -1, or a document cut in half. Every load must throw and leave "kept"
// untouched.
TEST_F(EventsLauncherTest, AFailedLoadLeavesTheEventsAsTheyWere) {
    const QByteArray good = Document("1", {{"Child0", "TEventUDP"}});
    const QByteArray cases[] = {
        QByteArray("not xml at all"),
        QByteArray(),
        Document("1", {{"Child0", "TEventUDP"}}, "rdMonday,rdFunday"), // unknown day
        Document("1", {{"Child0", "TEventUDP"}}, "rdMonday", "70000"), // port out of range
        Document("1", {{"Child0", "TEventUDP"}}, "rdMonday", "-1"),
        good.left(good.size() / 2), // cut short
    };
    for (const QByteArray& bytes : cases) {
        launcher.Clear();
        Add(TEventProbeRun::Class(), "kept", AllRepeatDays, 10, 0, 12, 0);
        EXPECT_THROW(launcher.LoadFromBytes(bytes), Exception) << bytes.left(40).toHex().data();
        EXPECT_EQ(Descriptions(launcher), QStringList{"kept"});
    }
    EXPECT_THROW(launcher.LoadFromFile("/nonexistent/events.sch"), Exception);
    EXPECT_EQ(Descriptions(launcher), QStringList{"kept"});
    // A good file replaces them, stopping what ran.
    Run({{At(1, 10, 0), {"start:kept"}}});
    ProbeLog().clear();
    launcher.LoadFromBytes(good);
    EXPECT_EQ(ProbeLog(), QStringList{"stop:kept"});
    EXPECT_EQ(Descriptions(launcher), QStringList{"Child0"});
}

// FailSave makes the shot's save throw partway through. The existing file must keep its earlier
// bytes, and a path in a folder that does not exist must also throw.
TEST_F(EventsLauncherTest, AFailedSaveLeavesTheFileAsItWas) {
    Add(TEventProbeShot::Class(), "one", AllRepeatDays, 8, 0);
    QTemporaryDir dir;
    const QString file = dir.filePath("events.sch");
    launcher.SaveToFile(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    ASSERT_FALSE(before.isEmpty());

    Add(TEventProbeShot::Class(), "two", AllRepeatDays, 9, 0);
    TEventProbeShot::FailSave = true;
    EXPECT_THROW(launcher.SaveToFile(file), Exception);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    EXPECT_THROW(launcher.SaveToFile(dir.filePath("no/such/folder/x.sch")), Exception);
}

// Kinds are found by index 0 to 2 or by display name, and an unknown name or index gives null. The
// new event is appended at index 1, and SetEventIndex(0) moves it to the front. DeleteEvent(5) is
// out of range and changes nothing.
TEST_F(EventsLauncherTest, EventsAreAddedByKindAndMovedAndDeleted) {
    EXPECT_EQ(TEventsLauncher::getEventTypes(0), "Launch Show");
    EXPECT_EQ(TEventsLauncher::getEventTypes(1), "Launch Media");
    EXPECT_EQ(TEventsLauncher::getEventTypes(2), "Send UDP Command");
    EXPECT_TRUE(launcher.AddEvent(QString("Send UDP Command")));
    EXPECT_FALSE(launcher.AddEvent(QString("Nothing")));
    EXPECT_FALSE(launcher.AddEvent(99));
    TEvent* show = launcher.AddEvent(0);
    ASSERT_TRUE(show);
    EXPECT_EQ(show->EventTypeIndex(), 0);
    EXPECT_EQ(show->EventIndex(), 1);
    show->SetEventIndex(0);
    EXPECT_EQ(launcher.getEvents(0), show);
    launcher.DeleteEvent(5); // ignored
    EXPECT_EQ(launcher.EventsCount(), 2);
    launcher.DeleteEvent(show);
    EXPECT_EQ(launcher.EventsCount(), 1);
    EXPECT_EQ(launcher.getEvents(0)->EventType(), "Send UDP Command");
}

} // namespace
} // namespace korvel::test
