// The one clock and its timers: the real ones on Qt's event loop, and the fake clock every
// test drives them with (firing order, re-arming, handlers that start or stop timers, a
// failing handler stopped at its edge, a running fake jumped ahead).
#include "foundation/Clock.h"
#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace korvel;
using korvel::test::TFakeClock;

TEST(Clock, RealTimersFireOnceOrRepeatUntilStopped) {
    int once = 0, repeated = 0;
    auto single = CreateTimer(TTimer::tkSingleShot, "test", [&] { ++once; });
    std::unique_ptr<TTimer> repeating;
    repeating = CreateTimer(TTimer::tkRepeating, "test", [&] {
        if (++repeated == 3) repeating->Stop();
    });
    EXPECT_FALSE(single->IsActive());
    single->Start(5);
    repeating->Start(5);
    EXPECT_EQ(repeating->Interval(), 5);
    ASSERT_EQ(WaitProcessingMessages([&] { return repeated == 3; }, 5000), TWaitResult::Done);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single->IsActive());
    EXPECT_FALSE(repeating->IsActive());
    // A timer destroyed while it runs never fires.
    single->Start(0);
    single.reset();
    WaitProcessingMessages([] { return false; }, 20);
    EXPECT_EQ(once, 1);
}

TEST(Clock, TheFakeFiresInTimeOrderAndReArmsRepeatingTimers) {
    TFakeClock clock(1000);
    EXPECT_EQ(ClockMs(), 1000);
    std::vector<std::string> log;
    const auto note = [&](const char* AWhat) {
        return [&log, AWhat] { log.push_back(std::to_string(ClockMs()) + " " + AWhat); };
    };
    auto poll = CreateTimer(TTimer::tkRepeating, "poll", note("poll"));
    auto late = CreateTimer(TTimer::tkSingleShot, "late", note("late"));
    auto first = CreateTimer(TTimer::tkSingleShot, "first", note("first"));
    auto second = CreateTimer(TTimer::tkSingleShot, "second", note("second"));
    poll->Start(150);
    late->Start(400);
    // Due at the same time: they fire in the order they were (re)started.
    second->Start(300);
    first->Start(300);
    clock.Advance(149);
    EXPECT_TRUE(log.empty());
    clock.Advance(301);
    EXPECT_EQ(log, (std::vector<std::string>{"1150 poll", "1300 second", "1300 first", "1300 poll",
                                             "1400 late", "1450 poll"}));
    EXPECT_EQ(ClockMs(), 1450);
    EXPECT_EQ(clock.Fired(), 6);
    EXPECT_TRUE(poll->IsActive());
    EXPECT_FALSE(late->IsActive());
    // AdvanceTo moves time to a timer's turn; a stopped timer has none.
    EXPECT_TRUE(clock.AdvanceTo(poll.get()));
    EXPECT_EQ(ClockMs(), 1600);
    EXPECT_FALSE(clock.AdvanceTo(late.get()));
    EXPECT_EQ(ClockMs(), 1600);
    EXPECT_EQ(clock.TimerCount(), 4);
}

TEST(Clock, HandlersThatStartStopOrFailAreTakenAsTheyCome) {
    TFakeClock clock;
    std::vector<std::string> reported;
    const TExceptionReporter saved = SetExceptionReporter(
        [&](const QString& AWhere, const QString&) { reported.push_back(AWhere.toStdString()); });
    int chained = 0, stopped = 0;
    std::unique_ptr<TTimer> chain, victim, failing;
    victim = CreateTimer(TTimer::tkRepeating, "victim", [&] { ++stopped; });
    // A handler that starts a timer due before the end of the same advance sees it fire.
    chain = CreateTimer(TTimer::tkSingleShot, "chain", [&] {
        if (++chained < 3) chain->Start(10);
        victim->Stop();
    });
    failing = CreateTimer(TTimer::tkRepeating, "failing",
                          [] { throw std::runtime_error("handler failed"); });
    victim->Start(25);
    chain->Start(10);
    failing->Start(100);
    clock.Advance(200);
    EXPECT_EQ(chained, 3);
    EXPECT_EQ(stopped, 0) << "stopped by the first chained handler, before its turn";
    // A failing handler is reported and its timer goes on.
    EXPECT_EQ(reported, (std::vector<std::string>{"failing", "failing"}));
    EXPECT_TRUE(failing->IsActive());
    SetExceptionReporter(saved);
}

TEST(Clock, TheFakeGoesWithItsScopeAndARunningOneJumpsAhead) {
    std::unique_ptr<TTimer> outliving;
    int fired = 0;
    {
        TFakeClock clock(5);
        clock.SetDateTime(QDateTime(QDate(2026, 12, 14), QTime(8, 30)));
        clock.Advance(60000);
        EXPECT_EQ(ClockDateTime(), QDateTime(QDate(2026, 12, 14), QTime(8, 31)));
        outliving = CreateTimer(TTimer::tkSingleShot, "outliving", [&] { ++fired; });
        outliving->Start(10);
    }
    // The real clock is back; the fake's timer never fires.
    EXPECT_EQ(SetClock(nullptr), nullptr);
    outliving->Start(0);
    WaitProcessingMessages([] { return false; }, 20);
    EXPECT_EQ(fired, 0);

    TFakeClock running(TFakeClock::Running);
    const std::int64_t before = ClockMs();
    running.Advance(15000);
    EXPECT_GE(ClockMs(), before + 15000);
    // Its timers are real ones.
    auto real = CreateTimer(TTimer::tkSingleShot, "real", [&] { ++fired; });
    real->Start(1);
    EXPECT_EQ(WaitProcessingMessages([&] { return fired == 1; }, 5000), TWaitResult::Done);
}

// A handler may destroy its own timer: what it captured lives until it returns, and an
// exception it throws afterwards is reported under the timer's name.
TEST(Clock, AHandlerMayDestroyItsOwnTimerAndThenFail) {
    for (const bool fake : {false, true}) {
        SCOPED_TRACE(fake ? "fake clock" : "real clock");
        std::unique_ptr<TFakeClock> clock;
        if (fake) clock = std::make_unique<TFakeClock>();
        std::vector<std::string> reported;
        const TExceptionReporter saved =
            SetExceptionReporter([&](const QString& AWhere, const QString& AMessage) {
                reported.push_back(AWhere.toStdString() + ": " + AMessage.toStdString());
            });
        std::unique_ptr<TTimer> self;
        std::string seen;
        const std::string owned(64, 'x'); // on the heap, copied into the handler
        self = CreateTimer(TTimer::tkSingleShot, "self-destroying", [&, owned] {
            self.reset();
            seen = owned;
            throw std::runtime_error("after the timer went");
        });
        self->Start(0);
        if (clock)
            clock->Advance(1);
        else
            WaitProcessingMessages([&] { return !self; }, 5000);
        EXPECT_FALSE(self);
        EXPECT_EQ(seen, owned);
        EXPECT_EQ(reported, (std::vector<std::string>{"self-destroying: after the timer went"}));
        SetExceptionReporter(saved);
    }
}

// Fake clocks put back what they replaced whatever order they go in.
TEST(Clock, FakeClocksGoInAnyOrder) {
    auto first = std::make_unique<TFakeClock>(100);
    auto second = std::make_unique<TFakeClock>(200);
    EXPECT_EQ(ClockMs(), 200);
    // The first goes while the second is installed: the second stays.
    first.reset();
    EXPECT_EQ(ClockMs(), 200);
    second->Advance(5);
    EXPECT_EQ(ClockMs(), 205);
    // The second goes: the real clock is back, not the first.
    second.reset();
    EXPECT_EQ(SetClock(nullptr), nullptr);

    // In the order opposite to their making, each puts back the one before it.
    auto outer = std::make_unique<TFakeClock>(10);
    auto middle = std::make_unique<TFakeClock>(20);
    auto inner = std::make_unique<TFakeClock>(30);
    middle.reset();
    EXPECT_EQ(ClockMs(), 30);
    inner.reset();
    EXPECT_EQ(ClockMs(), 10);
    outer.reset();
    EXPECT_EQ(SetClock(nullptr), nullptr);
}
