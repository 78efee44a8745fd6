/*
 * Checks the windowed progress manager from outside. A ticket taken with a step count shows a
 * modal, fixed-size form titled with the task, and each increment moves its label and bar. The
 * form hides once the open ticket completes or is released. Closing the window stops only work
 * registered with a stop callback. Start-up binds this manager so the operator can interrupt, and
 * the form opens centred over the active window with that window as its transient parent.
 */
#include "ui/ProgressManagerForm.h"

#include "ui/FMX.BugSolver.Forms.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace korvel;

TEST(ProgressManagerForm, ShowsOnePercentageWhileTicketsAreOpen) {
    auto pm = TIaAObject::Create<TProgressManagerForm>();
    TFormProgressManager* form = pm->Form();
    auto* label = form->findChild<QLabel*>("Label1");
    auto* bar = form->findChild<QProgressBar*>("ProgressBar1");
    ASSERT_TRUE(label && bar);
    EXPECT_FALSE(form->isVisible());

    const int t = pm->getTicket(4, "Backing up the device memory");
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isModal());
    EXPECT_EQ(form->windowTitle(), "Backing up the device memory");
    EXPECT_EQ(form->size(), QSize(475, 54));
    // Two of four steps are done, and 2 / 4 gives the 50 that the label shows as "50 %" and the
    // bar holds.
    pm->incTicket(t, 2);
    EXPECT_EQ(label->text(), "50 %");
    EXPECT_EQ(bar->value(), 50);

    // The operator closes the window: this ticket cannot be cancelled, so the work goes on.
    form->close();
    EXPECT_TRUE(form->isVisible());
    // The last two steps complete the ticket, so the form hides and the label is back at 0 %.
    pm->incTicket(t, 2);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(label->text(), "0 %");
}

TEST(ProgressManagerForm, OperatorCancelsWorkThatAllowsIt) {
    auto pm = TIaAObject::Create<TProgressManagerForm>();
    bool stopped = false;
    // This overload takes a stop callback, which makes the ticket cancellable: Escape on the form
    // runs it and drops the ticket.
    pm->getTicket(
        10, [&] { stopped = true; }, "Restoring");
    ASSERT_TRUE(pm->Form()->isVisible());
    QTest::keyClick(pm->Form(), Qt::Key_Escape);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(pm->Form()->isVisible());
    EXPECT_EQ(pm->TicketCount(), 0);
}

TEST(ProgressManagerForm, StartUpBindsTheWindowedManager) {
    InitializeProgressManagerForm();
    IntfPtr<IProgressManager> pm = GetProgressManager();
    EXPECT_TRUE(CanOperatorInterruptProgress()); // the operator can close its window
    const int t = pm->getTicket(2, "Firmware");
    QWidget* form = nullptr;
    // The bound manager is reached only through its interface, so its form is found by object name
    // among the visible top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FormProgressManager" && w->isVisible()) form = w;
    ASSERT_NE(form, nullptr);
    pm->releaseTicket(t);
    EXPECT_FALSE(form->isVisible());
    FreeProgressManager();
    BindProgressManager({}); // the manager without a window again
    EXPECT_FALSE(CanOperatorInterruptProgress());
}

TEST(ProgressManagerForm, OpensOverTheWindowThatStartedTheWork) {
    QWidget main;
    main.setGeometry(700, 500, 300, 200);
    main.show();
    SetMainForm(&main);
    QDialog starter(&main); // a dialog of the main window starts the work
    starter.setGeometry(40, 30, 500, 300);
    starter.show();
    starter.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&starter));
    auto pm = TIaAObject::Create<TProgressManagerForm>();
    const int t = pm->getTicket(2, "Firmware");
    TFormProgressManager* form = pm->Form();
    ASSERT_TRUE(form->isVisible());
    // A tolerance of 2 pixels allows for rounding when the form's frame is centred over the
    // starter's frame.
    EXPECT_NEAR(form->frameGeometry().center().x(), starter.frameGeometry().center().x(), 2);
    EXPECT_NEAR(form->frameGeometry().center().y(), starter.frameGeometry().center().y(), 2);
    ASSERT_NE(form->windowHandle(), nullptr);
    EXPECT_EQ(form->windowHandle()->transientParent(), starter.windowHandle())
        << "tied to it, so a window manager keeps it there";
    pm->releaseTicket(t);
    SetMainForm(nullptr);
}
