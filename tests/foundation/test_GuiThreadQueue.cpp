// The hand-over of work to the GUI thread: posting order, one wake per batch, passes inside
// nested waits but never inside each other, an owner that dies with items queued, an item
// that raises, passes bounded by their time budget, and a tick of n items on the one clock.
#include "foundation/GuiThreadQueue.h"

#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"

#include "tests/support/FakeClock.h"
#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace korvel;
using korvel::test::WaitFor;

namespace {

// Counts the queued calls the event loop delivers (the wakes of the queues).
class TWakeCounter : public QObject {
public:
    TWakeCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~TWakeCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int Wakes = 0;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::MetaCall) ++Wakes;
        return QObject::eventFilter(AWatched, AEvent);
    }
};

} // namespace

TEST(GuiThreadQueue, ItemsOfSeveralThreadsRunOnTheGuiThreadInPostingOrderAfterOneWake) {
    TGuiThreadQueue queue;
    constexpr int kThreads = 4, kEach = 300;
    std::mutex postLock; // makes the ticket order the posting order
    int nextTicket = 0;
    std::vector<int> ran;
    bool allOnGui = true;
    QCoreApplication::processEvents(); // what earlier tests left is not counted
    TWakeCounter counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                std::lock_guard lock(postLock);
                const int ticket = nextTicket++;
                queue.Post([&, ticket] {
                    ran.push_back(ticket);
                    allOnGui = allOnGui && QThread::currentThread() == qApp->thread();
                });
            }
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(WaitFor([&] { return ran.size() == kThreads * kEach; }));
    for (int i = 0; i < kThreads * kEach; ++i)
        ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnGui);
    EXPECT_EQ(counter.Wakes, 1); // the batch woke the GUI thread once, not once an item
    EXPECT_EQ(queue.Count(), 0);
}

TEST(GuiThreadQueue, NestedWaitsRunPassesButAPassNeverRunsInsideAnother) {
    TGuiThreadQueue queue;
    // A worker's item reaches the GUI thread while it waits processing messages.
    bool first = false;
    std::thread([&] { queue.Post([&] { first = true; }); }).join();
    EXPECT_EQ(WaitProcessingMessages([&] { return first; }, 5000), TWaitResult::Done);

    // An item that waits holds back the items behind it: they run after it has returned, also
    // when its owner's timer asks for a pass meanwhile.
    QList<QString> order;
    TWaitResult insideWait = TWaitResult::Done;
    QObject context; // takes the timer's call along should the test end early
    queue.Post([&] {
        std::thread([&] {
            queue.Post([&] { order << QStringLiteral("posted meanwhile"); });
        }).join();
        QTimer::singleShot(0, &context, [&] { queue.RunPass(); });
        insideWait = WaitProcessingMessages([&] { return !order.isEmpty(); }, 50);
        order << QStringLiteral("waiting item");
    });
    ASSERT_TRUE(WaitFor([&] { return order.size() == 2; }));
    EXPECT_EQ(insideWait, TWaitResult::TimedOut);
    EXPECT_EQ(order,
              (QList<QString>{QStringLiteral("waiting item"), QStringLiteral("posted meanwhile")}));
}

TEST(GuiThreadQueue, AnOwnerThatGoesWithItemsQueuedDropsThemAndTheirContents) {
    struct TOwner {
        TGuiThreadQueue Queue;
        int Runs = 0;
    };
    auto content = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = content;

    // Gone before the wake arrives: nothing runs, what the items held is freed.
    auto owner = std::make_unique<TOwner>();
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            owner->Queue.Post([o = owner.get(), c = content] { o->Runs += *c; });
    }).join();
    content.reset();
    EXPECT_FALSE(watch.expired());
    owner.reset();
    EXPECT_TRUE(watch.expired());
    QCoreApplication::processEvents();

    // Gone from inside one of its own items: the items behind it do not run.
    owner = std::make_unique<TOwner>();
    int after = 0;
    owner->Queue.Post([&] { owner.reset(); });
    owner->Queue.Post([&] { ++after; });
    TGuiThreadQueue other; // a later item elsewhere shows the loop has moved on
    bool otherRan = false;
    other.Post([&] { otherRan = true; });
    ASSERT_TRUE(WaitFor([&] { return otherRan && !owner; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(after, 0);
}

TEST(GuiThreadQueue, AnItemThatRaisesIsReportedAndTheNextOneRuns) {
    std::vector<std::pair<QString, QString>> reports;
    const TExceptionReporter saved =
        SetExceptionReporter([&](const QString& AWhere, const QString& AMessage) {
            reports.emplace_back(AWhere, AMessage);
        });
    TGuiThreadQueue queue({"Test hand-over"});
    bool next = false;
    queue.Post([] { throw Exception(QStringLiteral("item failed")); });
    queue.Post([&] { next = true; });
    const bool ran = WaitFor([&] { return next; });
    SetExceptionReporter(saved);
    EXPECT_TRUE(ran);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, QStringLiteral("Test hand-over"));
    EXPECT_EQ(reports[0].second, QStringLiteral("item failed"));
}

TEST(GuiThreadQueue, APassRunsWhatWasQueuedWhenItBeganUpToItsLimitAndTheBoundRefuses) {
    struct Case {
        const char* What;
        TGuiQueueOptions Options;
        int RunByFirstPass; // of 3 items, the first of which posts a fourth
    };
    const Case cases[] = {
        {"every item queued", {"Test", 0, 0, 0}, 3},
        {"one a pass", {"Test", 3600 * 1000, 1, 0}, 1},
        {"two a pass", {"Test", 3600 * 1000, 2, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TGuiThreadQueue queue(c.Options);
        int runs = 0;
        queue.Post([&] {
            ++runs;
            queue.Post([&] { ++runs; });
        });
        queue.Post([&] { ++runs; });
        queue.Post([&] { ++runs; });
        queue.RunPass();
        EXPECT_EQ(runs, c.RunByFirstPass);
        EXPECT_EQ(queue.Count(), 4 - c.RunByFirstPass);
    }

    // The bound counts what waits; a refused item is dropped and counted.
    TGuiThreadQueue queue({"Test", 0, 0, 10});
    EXPECT_TRUE(queue.Post([] {}, 6));
    EXPECT_FALSE(queue.Post([] {}, 5));
    EXPECT_TRUE(queue.Post([] {}, 4));
    EXPECT_EQ(queue.Cost(), 10);
    EXPECT_EQ(queue.Refused(), 1u);
    queue.RunPass();
    EXPECT_EQ(queue.Cost(), 0);
    // Clear drops what waits, unrun, and its cost with it: the bound takes new items again.
    bool clearedRan = false;
    EXPECT_TRUE(queue.Post([&] { clearedRan = true; }, 10));
    EXPECT_FALSE(queue.Post([] {}, 1));
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(queue.Cost(), 0);
    bool postedAfterRan = false;
    EXPECT_TRUE(queue.Post([&] { postedAfterRan = true; }, 10));
    queue.RunPass();
    EXPECT_FALSE(clearedRan);
    EXPECT_TRUE(postedAfterRan);
    EXPECT_EQ(queue.Refused(), 2u);
    EXPECT_TRUE(queue.Post([] {}, 10));
    queue.Stop();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.Post([] {}, 1));
    EXPECT_EQ(queue.Refused(), 2u); // a stopped queue refuses without counting
}

// A pass runs cheap items together and ends before an item that, as long as the last one,
// would take it beyond its time budget (on the one clock, which the items' work moves on
// here); the rest follows as soon as the event loop has had its turn, not a period later. A
// pass within its budget leaves what came meanwhile to the period.
TEST(GuiThreadQueue, APassRunsCheapItemsTogetherAndYieldsToTheEventLoopOnceItsBudgetIsSpent) {
    korvel::test::TFakeClock clock;
    struct Case {
        const char* What;
        int ItemMs;         // what each item's work takes
        int RunByFirstPass; // of 10
    };
    const Case cases[] = {
        {"cheap items, one pass", 0, 10},
        {"1 ms each, a budget of 4 ms", 1, 4},
        {"2 ms each", 2, 2},
        {"3 ms each: a second would go beyond", 3, 1},
        {"each beyond the budget", 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TGuiThreadQueue queue({.Where = "Test", .PeriodMs = 3600 * 1000, .PassBudgetMs = 4});
        std::vector<QString> order;
        QObject context; // takes the timer's call along should the case end early
        for (int i = 1; i <= 10; ++i)
            queue.Post([&, i] {
                order.push_back(QStringLiteral("item %1").arg(i));
                if (i == 1)
                    QTimer::singleShot(0, &context,
                                       [&] { order.push_back(QStringLiteral("event")); });
                clock.Advance(c.ItemMs);
            });
        queue.RunPass();
        std::vector<QString> expected;
        for (int i = 1; i <= c.RunByFirstPass; ++i)
            expected.push_back(QStringLiteral("item %1").arg(i));
        EXPECT_EQ(order, expected);
        EXPECT_EQ(queue.Count(), 10 - c.RunByFirstPass);
        ASSERT_TRUE(WaitFor([&] { return order.size() == 11; }));
        expected.push_back(QStringLiteral("event"));
        for (int i = c.RunByFirstPass + 1; i <= 10; ++i)
            expected.push_back(QStringLiteral("item %1").arg(i));
        EXPECT_EQ(order, expected);
    }

    // Within its budget: what arrives during the pass waits for the period (an hour here).
    TGuiThreadQueue periodic({.Where = "Test", .PeriodMs = 3600 * 1000, .PassBudgetMs = 4});
    int runs = 0;
    periodic.Post([&] {
        ++runs;
        periodic.Post([&] { ++runs; });
    });
    periodic.RunPass();
    EXPECT_EQ(runs, 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(periodic.Count(), 1);
}

// A queue of n items a pass with a period on the one clock is a tick: n items each period,
// however many wait, and nothing between two ticks.
TEST(GuiThreadQueue, AQueueOfOneItemAPassOnTheClockRunsOneItemATick) {
    korvel::test::TFakeClock clock;
    TGuiThreadQueue queue({.Where = "Test", .PeriodMs = 1, .MaxPerPass = 1, .PeriodOnClock = true});
    int runs = 0;
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            queue.Post([&] { ++runs; });
    }).join();
    QCoreApplication::processEvents(); // the wake starts the tick
    EXPECT_EQ(runs, 0);
    for (int tick = 1; tick <= 3; ++tick) {
        clock.Advance(1);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(runs, tick);
    }
    EXPECT_EQ(queue.Count(), 0);
    // A post after the queue ran empty waits for a tick too.
    queue.Post([&] { ++runs; });
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 3);
    clock.Advance(1);
    EXPECT_EQ(runs, 4);
}
