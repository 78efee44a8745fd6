// The road of the active interface's reports into a console window, shared by the consoles:
// held changes dropped on a change of interface, the status text, reports shown with the
// window's feedback flag held, nothing for a closing or vanished window.
#include "dmx/DMX.ConsoleCore.h"
#include "dmx/DMX.ConsoleWiring.h"
#include "dmx/DMXOutput.h"
#include "tests/dmx/RecordingDelegate.h"
#include "tests/support/FakeClock.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

using namespace korvel;
using korvel::test::TRecordingDelegate;

namespace {

struct ConsoleFeedbackTest : ::testing::Test {
    QStringList log;
    IntfPtr<TRecordingDelegate> delegate = TIaAObject::Create<TRecordingDelegate>(&log);
    IntfPtr<IDMXInterface> intf = CreateDMXInterface(delegate.get());
    std::unique_ptr<QObject> window = std::make_unique<QObject>();
    QLabel label;
    korvel::test::TFakeClock clock;
    TConsoleSender sender{nullptr, 6};
    std::unique_ptr<TTimer> rateLimit = MakeRateLimitTimer(sender, 6);
    bool applying = false;
    bool closing = false;
    QStringList shown;
    TConsoleFeedback feedback{
        window.get(), applying, closing, sender,
        TConsoleFeedbackView{
            [this](IDMXInterface&) { shown << QStringLiteral("universe:%1").arg(applying); },
            [this](int v) { shown << QStringLiteral("master=%1:%2").arg(v).arg(applying); },
            [this](int ch, int v) {
                shown << QStringLiteral("%1=%2:%3").arg(ch).arg(v).arg(applying);
            },
            [this](IDMXStorageInterface&) { shown << QStringLiteral("scene"); },
            {},
            {}}}; // the show-stopped and play states are the windows' own

    void SetUp() override { feedback.SetInfoLabel(&label); }
    void TearDown() override {
        ReleaseConsoleOutput(GetDMXOutput());
        intf.reset();
    }
    // A report from the device side (what the delegate hands to the interface).
    void Report(int ACh, int AValue) {
        intf->SetDelegateUpdating(true);
        if (ACh == DMX_INDEX_MASTER)
            intf->SetDMXMaster(AValue);
        else
            intf->setDMXCh(ACh, AValue);
        intf->SetDelegateUpdating(false);
    }
};

TEST_F(ConsoleFeedbackTest, BindingShowsTheNameAndRoutesReportsWithTheFlagHeld) {
    EXPECT_EQ(feedback.Bind(), nullptr);
    EXPECT_EQ(label.text(), "No active DMX device");

    intf->SetActive(true);
    EXPECT_EQ(feedback.Bind(), intf.get());
    // (This interface's delegate keeps no name; renames are covered by the consoles' tests.)
    EXPECT_EQ(label.text(), "Active Device: ");

    Report(3, 30);
    Report(DMX_INDEX_MASTER, 128);
    Report(DMX_INDEX_ALL, 4);
    Report(511, 9);
    EXPECT_EQ(shown, (QStringList{"3=30:1", "master=128:1", "universe:1", "511=9:1"}));
    EXPECT_FALSE(applying);
}

TEST_F(ConsoleFeedbackTest, HeldChangesAreDroppedWhenTheInterfaceChanges) {
    intf->SetActive(true);
    feedback.Bind();
    log.clear();
    sender.Change(0, 10); // goes out, starts the rate limit
    sender.Change(1, 20); // held
    EXPECT_EQ(log, QStringList{"DMX(0,10)"});
    feedback.Bind(); // the operator chose another interface
    sender.RateLimitOver();
    EXPECT_EQ(log, QStringList{"DMX(0,10)"});
}

TEST_F(ConsoleFeedbackTest, ChangesWithinTheRateLimitAreHeldAndTheLatestGoOutWhenItEnds) {
    intf->SetActive(true);
    feedback.Bind();
    log.clear();
    EXPECT_EQ(rateLimit->Interval(), ConsoleRateLimitMs);
    sender.Change(0, 10); // goes out at once and starts the 10 ms
    EXPECT_EQ(log, QStringList{"DMX(0,10)"});
    EXPECT_TRUE(rateLimit->IsActive());
    clock.Advance(4);
    sender.Change(0, 11);
    sender.Change(1, 20);
    sender.Change(0, 12); // the latest of channel 0 is what goes
    clock.Advance(5);
    EXPECT_EQ(log, QStringList{"DMX(0,10)"}) << "held until the 10 ms are over";
    clock.Advance(1);
    EXPECT_EQ(log, (QStringList{"DMX(0,10)", "DMX(0,12)", "DMX(1,20)"}));
    // What was held went out and started the rate limit again.
    EXPECT_TRUE(rateLimit->IsActive());
    sender.Change(2, 30);
    clock.Advance(10);
    EXPECT_EQ(log.size(), 4);
    EXPECT_EQ(log.back(), "DMX(2,30)");
    // Nothing held: the rate limit ends, and the next change goes out at once.
    clock.Advance(10);
    EXPECT_FALSE(rateLimit->IsActive());
    sender.Change(3, 40);
    EXPECT_EQ(log.back(), "DMX(3,40)");
}

TEST_F(ConsoleFeedbackTest, NothingReachesAClosingOrVanishedWindow) {
    intf->SetActive(true);
    feedback.Bind();
    closing = true;
    Report(3, 30);
    feedback.SceneEditACKed();
    EXPECT_TRUE(shown.isEmpty());

    closing = false;
    window.reset();
    Report(4, 40);
    EXPECT_TRUE(shown.isEmpty());
}

} // namespace
