// Waits nest: an inner wait runs its own loop with its own time-out and returns to the outer
// one, which then ends on its own condition (or its own time-out).
#include "foundation/WaitLoop.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace korvel;

TEST(WaitLoop, AnInnerWaitRunsToItsOwnEndAndTheOuterOneEndsOnItsOwn) {
    struct Case {
        const char* What;
        int InnerSetsAfterMs; // when the inner condition comes true (-1: never, it times out)
        int InnerTimeoutMs;
        int OuterSetsAfterMs; // when the outer condition comes true (-1: never)
        int OuterTimeoutMs;
        TWaitResult Inner, Outer;
    };
    const Case cases[] = {
        {"both done", 30, 2000, 60, 2000, TWaitResult::Done, TWaitResult::Done},
        // The outer condition comes true while the inner wait still runs: the outer one ends
        // as soon as the inner one has returned.
        {"outer done during the inner", 80, 2000, 20, 2000, TWaitResult::Done, TWaitResult::Done},
        {"inner times out", -1, 40, 100, 2000, TWaitResult::TimedOut, TWaitResult::Done},
        {"outer times out", 20, 2000, -1, 150, TWaitResult::Done, TWaitResult::TimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        bool innerFlag = false, outerFlag = false, innerRan = false;
        int depthInside = 0;
        TWaitResult inner = TWaitResult::TimedOut;
        QObject timers; // the timers of this case die with it
        if (c.InnerSetsAfterMs >= 0)
            QTimer::singleShot(10 + c.InnerSetsAfterMs, &timers, [&] { innerFlag = true; });
        if (c.OuterSetsAfterMs >= 0)
            QTimer::singleShot(c.OuterSetsAfterMs, &timers, [&] { outerFlag = true; });
        QTimer::singleShot(10, &timers, [&] {
            inner = WaitProcessingMessages(
                [&] {
                    depthInside = WaitProcessingMessagesDepth();
                    return innerFlag;
                },
                c.InnerTimeoutMs);
            innerRan = true;
        });
        QElapsedTimer clock;
        clock.start();
        const TWaitResult outer =
            WaitProcessingMessages([&] { return outerFlag; }, c.OuterTimeoutMs);
        EXPECT_EQ(outer, c.Outer);
        EXPECT_TRUE(innerRan);
        EXPECT_EQ(inner, c.Inner);
        EXPECT_EQ(depthInside, 2);
        EXPECT_EQ(WaitProcessingMessagesDepth(), 0);
        EXPECT_LT(clock.elapsed(), 1500);
        // Let the timers of this case fire before the next one starts.
        WaitProcessingMessages([] { return false; }, 120);
    }
}
