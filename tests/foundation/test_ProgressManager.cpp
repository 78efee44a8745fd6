/*
 * Tests the progress manager. Each new ticket subdivides the current step of the ticket opened
 * before it, and the percent shown combines every open ticket. A recording subclass stands in for
 * the window and captures show, hide, percent and caption notifications. The tests cover rounding,
 * when the window shows and hides, a bar that never goes back, ignored ticket ids, cancelling, and
 * the process-wide manager.
 */
#include "foundation/ProgressManager.h"
#include "tests/support/QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// Records what the window would be told.
class TRecordingProgress : public TProgressManager {
public:
    std::vector<int> Shown;
    int Shows = 0, Hides = 0;
    QString LastCaption;

protected:
    // Each override only counts or stores what the window would be told, so the tests can check
    // it.
    void ShowProgress() override { ++Shows; }
    void HideProgress() override { ++Hides; }
    void PercentChanged(int p) override { Shown.push_back(p); }
    void CaptionChanged(const QString& c) override { LastCaption = c; }
};

struct ProgressTest : ::testing::Test {
    // A fresh manager per test, so ticket ids and counters start from zero.
    IntfPtr<TRecordingProgress> pm = TIaAObject::Create<TRecordingProgress>();
};

} // namespace

TEST_F(ProgressTest, NestedTicketsSubdivideTheCurrentStep) {
    struct Case {
        std::vector<std::pair<int, int>> tickets; // steps, position
        int percent;
    };
    // Example: {3,2} then {3,2} gives 2/3 + 2/3·1/3 = 8/9, shown as 89. {1000,999} then {10,9}
    // gives 0.999 + 0.0009 = 0.9999, shown as 100.
    const Case cases[] = {
        {{{4, 1}}, 25},
        {{{4, 1}, {2, 1}}, 38}, // 37.5
        {{{8, 1}}, 12},         // 12.5: ties go to the even integer
        {{{8, 3}}, 38},         // 37.5
        {{{16, 1}}, 6},         // 6.25
        {{{3, 1}}, 33},
        {{{3, 2}, {3, 2}}, 89}, // 88.9
        {{{1000, 999}, {10, 9}}, 100},
    };
    for (const auto& c : cases) {
        auto m = TIaAObject::Create<TRecordingProgress>();
        std::vector<int> ids;
        for (auto [steps, pos] : c.tickets) {
            ids.push_back(m->getTicket(steps, QString()));
            m->setTicket(ids.back(), pos);
        }
        EXPECT_EQ(m->Percent(), c.percent);
        EXPECT_EQ(m->Shown.back(), c.percent);
    }
}

TEST_F(ProgressTest, WindowShowsWhileTicketsAreOpen) {
    // Zero or negative steps give no ticket and do not show the window.
    EXPECT_EQ(pm->getTicket(0, "nothing"), -1);
    EXPECT_EQ(pm->getTicket(-3, "nothing"), -1);
    EXPECT_EQ(pm->Shows, 0);
    const int outer = pm->getTicket(4, "Updating firmware");
    const int inner = pm->getTicket(2, QString());
    // Ids are handed out from 0 in the order tickets are taken.
    EXPECT_EQ(outer, 0);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(pm->Shows, 1);
    EXPECT_EQ(pm->LastCaption, "Updating firmware"); // the newest non-empty title
    // Completing the inner ticket removes it; the outer one stays where it was.
    pm->incTicket(inner, 2);
    EXPECT_EQ(pm->TicketCount(), 1);
    EXPECT_EQ(pm->Percent(), 0);
    // Releasing the five-step ticket this way moves the outer ticket from step 0 to 1 of 4, giving
    // 25%.
    pm->releaseAndIncTicket(pm->getTicket(5, "Page"), 1);
    EXPECT_EQ(pm->TicketCount(), 1);
    EXPECT_EQ(pm->Percent(), 25);
    pm->incTicket(outer, 3);
    EXPECT_EQ(pm->TicketCount(), 0);
    // The outer ticket reaches 4 of 4 and closes, so no ticket is open and the window hides with
    // the percent back at 0.
    EXPECT_EQ(pm->Hides, 1);
    EXPECT_EQ(pm->Shown.back(), 0);
}

TEST_F(ProgressTest, BarNeverGoesBackUntilANewTicketIsTaken) {
    const int t = pm->getTicket(10, QString());
    pm->setTicket(t, 6);
    pm->setTicket(t, 2);
    EXPECT_EQ(pm->Percent(), 60);
    pm->setTicket(t, 99); // held at the last step
    // A position past the end is held at the last step, 9 of 10, giving 90%.
    EXPECT_EQ(pm->Percent(), 90);
    pm->setTicket(t, -5);
    pm->getTicket(2, QString()); // a new ticket resets the maximum
    pm->setTicket(t, 3);
    // With the maximum reset, t can go back to 3 of 10. The new inner ticket is at 0, so the
    // result is 30%.
    EXPECT_EQ(pm->Percent(), 30);
}

TEST_F(ProgressTest, TicketsThatAreNotOpenAreIgnored) {
    const int t = pm->getTicket(4, QString());
    // Only id 0 is open, so every call with these ids must leave the state unchanged.
    for (int bad : {-1, -2, 1, 7}) {
        pm->incTicket(bad, 1);
        pm->setTicket(bad, 2);
        pm->releaseTicket(bad);
        pm->releaseAndIncTicket(bad, 1);
    }
    EXPECT_EQ(pm->TicketCount(), 1);
    EXPECT_EQ(pm->Percent(), 0);
    pm->releaseTicket(t);
    pm->incTicket(t, 1); // released: ignored
    EXPECT_EQ(pm->TicketCount(), 0);
}

TEST_F(ProgressTest, CancelAsksNewestFirstAndStopsEveryTicket) {
    QStringList log;
    pm->getTicket(
        2, [&] { log << "stop outer"; }, "outer");
    bool allow = false;
    pm->getTicket(
        3,
        [&](bool& can) {
            log << "ask inner";
            can = allow;
        },
        [&] { log << "stop inner"; }, "inner");
    // The inner ticket is asked first and refuses, so nothing is stopped and both tickets stay
    // open.
    EXPECT_FALSE(pm->RequestInterrupt());
    EXPECT_EQ(pm->TicketCount(), 2);
    allow = true;
    EXPECT_TRUE(pm->RequestInterrupt());
    // On the second request the inner ticket allows it. Tickets are stopped newest first, and the
    // outer one, having no ask handler, is not asked.
    EXPECT_EQ(log, (QStringList{"ask inner", "ask inner", "stop inner", "stop outer"}));
    EXPECT_EQ(pm->TicketCount(), 0);
    EXPECT_EQ(pm->Hides, 1);
    // A ticket taken without cancel handlers cannot be cancelled.
    pm->getTicket(2, "firmware");
    EXPECT_FALSE(pm->RequestInterrupt());
    EXPECT_EQ(pm->TicketCount(), 1);
}

TEST(ProgressManagerRoutines, OneManagerForTheProcess) {
    EXPECT_FALSE(IsProgressRunning());
    // Both calls give the same process-wide manager.
    IntfPtr<IProgressManager> a = GetProgressManager();
    IntfPtr<IProgressManager> b = GetProgressManager();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    const int t = a->getTicket(2, QString());
    EXPECT_TRUE(IsProgressRunning());
    a->releaseTicket(t);
    EXPECT_FALSE(IsProgressRunning());
    // It has no window: the operator cannot interrupt anything from it.
    EXPECT_FALSE(CanOperatorInterruptProgress());
    // Freeing the manager leaves no progress running.
    FreeProgressManager();
    EXPECT_FALSE(IsProgressRunning());
}
