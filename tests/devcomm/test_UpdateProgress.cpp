// The progress tickets of a firmware update: one question for the tickets of one update, a Yes
// heard by each, and each ticket released once, whoever ends it, so that a number gone to
// other work is left alone.
#include "devcomm/UpdateProgress.h"
#include "foundation/ProgressManager.h"
#include "tests/support/RecordingDialogs.h"

#include <gtest/gtest.h>

#include <optional>

using namespace korvel;

namespace {

// Compared exactly with the questions the recording dialogs were asked.
const QString kQuestion = QStringLiteral("Are you sure you want to cancel the update?");

class UpdateProgress : public ::testing::Test {
protected:
    // Frees any manager left from before and binds one without a window. The downcast gives access
    // to TicketCount, Caption and Percent, and SetUp fails if the manager is of another type.
    void SetUp() override {
        FreeProgressManager();
        BindProgressManager({}); // the manager without a window
        Manager = GetProgressManager();
        Progress = dynamic_cast<TProgressManager*>(Manager.get());
        ASSERT_NE(Progress, nullptr);
    }
    // The raw pointer and the reference are dropped before the manager is freed, so neither is
    // left pointing at a freed manager.
    void TearDown() override {
        Progress = nullptr;
        Manager.reset();
        FreeProgressManager();
    }

    korvel::test::TRecordingDialogs Dialogs;
    IntfPtr<IProgressManager> Manager;
    TProgressManager* Progress = nullptr;
};

// Three nested tickets of one update are open when an interrupt is requested. Exactly one question
// is asked. A Yes interrupts and closes every ticket, leaving 0. A No leaves all three open, and
// their destructors empty the manager at the end of each pass.
TEST_F(UpdateProgress, NestedTicketsOfOneUpdateAskOnceAndAllHearTheAnswer) {
    for (TDialogAnswer answer : {TDialogAnswer::No, TDialogAnswer::Yes}) {
        const bool yes = answer == TDialogAnswer::Yes;
        SCOPED_TRACE(yes ? "yes" : "no");
        Dialogs.Clear();
        Dialogs.Script({answer});
        TUpdateProgress whole(4, QStringLiteral("Updating the device"));
        TUpdateProgress file(100, QStringLiteral("Updating"));
        TUpdateProgress reboot(1, QStringLiteral("Rebooting"));
        ASSERT_EQ(Progress->TicketCount(), 3);
        EXPECT_EQ(Progress->RequestInterrupt(), yes);
        EXPECT_EQ(Dialogs.Asked(), QStringList{kQuestion});
        for (const TUpdateProgress* t : {&whole, &file, &reboot}) {
            EXPECT_EQ(t->Interrupted(), yes);
            EXPECT_EQ(t->IsOpen(), !yes);
        }
        EXPECT_EQ(Progress->TicketCount(), yes ? 0 : 3);
    }
    EXPECT_EQ(Progress->TicketCount(), 0);
}

// Each case ends the update's tickets without their owners releasing them. The manager then hands
// the freed numbers 0 and 1 to other work. The stale Step, SetPosition and release calls, and the
// destructors at the end of the block, must leave those two tickets alone.
TEST_F(UpdateProgress, ATicketEndedElsewhereLeavesTheNextWorksTicketAlone) {
    struct Case {
        const char* What;
        // Ends the update's tickets some other way than their owner's release.
        std::function<void(TUpdateProgress& AWhole, std::optional<TUpdateProgress>& AFile)> End;
    } cases[] = {
        {"cancelled by the operator",
         [this](TUpdateProgress&, std::optional<TUpdateProgress>&) {
             Dialogs.Script({TDialogAnswer::Yes});
             Progress->RequestInterrupt();
         }},
        {"its last step reached",
         [](TUpdateProgress& AWhole, std::optional<TUpdateProgress>& AFile) {
             // The file ticket is released by destroying it, and two steps then bring the whole
             // ticket to its last step.
             AFile.reset();
             AWhole.Step(2);
         }},
        {"its last step reached through the file's release",
         [](TUpdateProgress& AWhole, std::optional<TUpdateProgress>& AFile) {
             // One step plus the file's release, which adds 1 to its parent, brings the whole
             // ticket to 2 of 2.
             AWhole.Step();
             AFile->ReleaseAndIncParent(1);
         }},
        {"released with the ticket it subdivides",
         [](TUpdateProgress& AWhole, std::optional<TUpdateProgress>&) { AWhole.Release(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        int other = -1;
        {
            TUpdateProgress whole(2, QStringLiteral("Updating the device"));
            std::optional<TUpdateProgress> file;
            file.emplace(10, QStringLiteral("Updating"));
            c.End(whole, file);
            ASSERT_EQ(Progress->TicketCount(), 0);
            EXPECT_FALSE(whole.IsOpen());
            // Other work takes the numbers the update had.
            other = Manager->getTicket(3, QStringLiteral("Backing up the device memory"));
            ASSERT_EQ(other, 0);
            const int inner = Manager->getTicket(2, QStringLiteral("Reading"));
            ASSERT_EQ(inner, 1);
            // The update's tickets leave the manager alone from now on.
            whole.Step();
            whole.SetPosition(1);
            if (file) {
                file->SetPosition(5);
                file->ReleaseAndIncParent(1);
            }
        }
        // Only the other work's two tickets remain, with the inner caption and no progress.
        EXPECT_EQ(Progress->TicketCount(), 2) << "the other work's tickets were released";
        EXPECT_EQ(Progress->Caption(), QStringLiteral("Reading"));
        EXPECT_EQ(Progress->Percent(), 0);
        Manager->releaseTicket(other);
    }
}

// Once the file is released, the whole ticket stands at 1 of 4 (25 percent), and two more steps
// bring it to 3 of 4 (75 percent). The fourth step closes it and releases its ticket without any
// interruption.
TEST_F(UpdateProgress, TheFilesReleaseMovesTheWholeOnAndItsLastStepEndsIt) {
    TUpdateProgress whole(4, QStringLiteral("Updating the device"));
    {
        TUpdateProgress file(10, QStringLiteral("Updating"));
        file.SetPosition(10);               // held below its end
        EXPECT_EQ(Progress->Percent(), 22); // 9 of 10 inside the first quarter: 22.5
        file.ReleaseAndIncParent(1);
    }
    EXPECT_EQ(Progress->TicketCount(), 1);
    EXPECT_EQ(Progress->Percent(), 25);
    whole.Step(2);
    EXPECT_EQ(Progress->Percent(), 75);
    EXPECT_TRUE(whole.IsOpen());
    whole.Step();
    EXPECT_FALSE(whole.IsOpen());
    EXPECT_EQ(Progress->TicketCount(), 0);
    EXPECT_FALSE(whole.Interrupted());
}

} // namespace
