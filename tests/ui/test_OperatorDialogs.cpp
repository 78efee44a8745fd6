// Telling and asking the operator: the program's message boxes behind the one interface (what
// the operator sees and what each way of closing a box answers), the errors and warnings of
// the reporters, and the recording stand-in the tests use.
#include "foundation/SafeCall.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/OperatorDialogs.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <functional>
#include <thread>

using namespace korvel;
using namespace korvel::test;

namespace {

// What the operator saw in the box, and how they closed it.
struct TSeen {
    // Icon, title, text and object name are read from the live box before it is closed.
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Title, Text, Name;
    // Only the buttons that are visible are collected here.
    QMessageBox::StandardButtons Visible;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
};

// Shows ADialog through the message boxes and closes the box with AClose once it is up.
TDialogAnswer AnswerBox(const TDialog& ADialog, std::function<void(QMessageBox*)> AClose,
                        TSeen& ASeen) {
    // The timer lives on the stack across AskOperator. It fires inside the modal box's own event
    // loop, every 2 ms, until a visible modal message box appears.
    TRealMessageBoxes boxes;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The poll waits until the box is both present and visible, so AClose never acts on a box
        // that is not up yet.
        if (!box || !box->isVisible()) return;
        // The poll stops before anything is read, so the box is recorded and closed only once.
        poll.stop();
        ASeen.Icon = box->icon();
        ASeen.Title = box->windowTitle();
        ASeen.Text = box->text();
        ASeen.Name = box->objectName();
        for (QAbstractButton* b : box->buttons())
            if (b->isVisible()) ASeen.Visible |= box->standardButton(b);
        // A box may have no default button, and then Default stays NoButton.
        if (box->defaultButton()) ASeen.Default = box->standardButton(box->defaultButton());
        AClose(box);
    });
    poll.start();
    // AskOperator blocks until the box is closed, and the poll runs within that wait.
    return AskOperator(ADialog);
}

std::function<void(QMessageBox*)> Click(QMessageBox::StandardButton AButton) {
    return
        [AButton](QMessageBox* ABox) { QTest::mouseClick(ABox->button(AButton), Qt::LeftButton); };
}
void Escape(QMessageBox* ABox) {
    // What Escape answers depends on the buttons, as the table below shows.
    QTest::keyClick(ABox, Qt::Key_Escape);
}
void Enter(QMessageBox* ABox) {
    // Return presses the box's default button.
    QTest::keyClick(ABox, Qt::Key_Return);
}

} // namespace

// Every row shows one box over the visible owner, closes it one way, and checks the box's contents
// and the answer.
TEST(OperatorDialogs, TheMessageBoxShowsTheDialogAndAnswersWhatTheOperatorDid) {
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Owner"));
    owner.show();
    const auto OkCancel = QMessageBox::Ok | QMessageBox::Cancel;
    const auto YesNo = QMessageBox::Yes | QMessageBox::No;
    struct TCase {
        const char* Name;
        TDialogKind Kind;
        TDialogButtons Buttons;
        TDialogAnswer Default;
        std::function<void(QMessageBox*)> Close;
        QMessageBox::Icon Icon;
        QMessageBox::StandardButtons Visible;
        // With NoButton, the test leaves the box's own default unchecked.
        QMessageBox::StandardButton ShownDefault; // NoButton: the box's own choice
        TDialogAnswer Answer;
    } cases[] = {
        {"error, OK", TDialogKind::Error, TDialogButtons::Ok, TDialogAnswer::None,
         Click(QMessageBox::Ok), QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton,
         TDialogAnswer::Ok},
        {"OK or Cancel, Enter takes the default Cancel", TDialogKind::Question,
         TDialogButtons::OkCancel, TDialogAnswer::Cancel, Enter, QMessageBox::Question, OkCancel,
         QMessageBox::Cancel, TDialogAnswer::Cancel},
        {"OK or Cancel, OK clicked", TDialogKind::Warning, TDialogButtons::OkCancel,
         TDialogAnswer::Cancel, Click(QMessageBox::Ok), QMessageBox::Warning, OkCancel,
         QMessageBox::Cancel, TDialogAnswer::Ok},
        {"OK or Cancel, Escape", TDialogKind::Warning, TDialogButtons::OkCancel, TDialogAnswer::Ok,
         Escape, QMessageBox::Warning, OkCancel, QMessageBox::Ok, TDialogAnswer::Cancel},
        {"Yes or No, Escape is No", TDialogKind::Information, TDialogButtons::YesNo,
         TDialogAnswer::None, Escape, QMessageBox::Information, YesNo, QMessageBox::NoButton,
         TDialogAnswer::No},
        {"Yes or No, Enter takes the default No", TDialogKind::Warning, TDialogButtons::YesNo,
         TDialogAnswer::No, Enter, QMessageBox::Warning, YesNo, QMessageBox::No, TDialogAnswer::No},
        {"closable Yes or No, Yes", TDialogKind::Question, TDialogButtons::YesNoClosable,
         TDialogAnswer::Yes, Click(QMessageBox::Yes), QMessageBox::Question, YesNo,
         QMessageBox::Yes, TDialogAnswer::Yes},
        {"closable Yes or No, Escape closes", TDialogKind::Question, TDialogButtons::YesNoClosable,
         TDialogAnswer::Yes, Escape, QMessageBox::Question, YesNo, QMessageBox::Yes,
         TDialogAnswer::Closed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSeen seen;
        const TDialogAnswer answer = AnswerBox({.Kind = c.Kind,
                                                .Caption = QStringLiteral("Caption"),
                                                .Text = QStringLiteral("Text"),
                                                .Buttons = c.Buttons,
                                                .Default = c.Default,
                                                .Parent = &owner,
                                                .Name = QStringLiteral("Box")},
                                               c.Close, seen);
        EXPECT_EQ(answer, c.Answer);
        EXPECT_EQ(seen.Icon, c.Icon);
        EXPECT_EQ(seen.Title, QStringLiteral("Caption"));
        EXPECT_EQ(seen.Text, QStringLiteral("Text"));
        EXPECT_EQ(seen.Name, QStringLiteral("Box"));
        EXPECT_EQ(seen.Visible, c.Visible);
        // The default button is compared only when the row names one.
        if (c.ShownDefault != QMessageBox::NoButton) EXPECT_EQ(seen.Default, c.ShownDefault);
    }
}

// The caption of each call is the title of the widget's top-level window, not of the inner widget.
TEST(OperatorDialogs, TheFormDialogsTakeTheirWindowsTitle) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Presets"));
    auto* inner = new QWidget(&window);
    TRecordingDialogs dialogs;
    // The script answers only questions. The message is a Tell and uses none of it, so Closed goes
    // to AskYesNo and Ok to AskOkCancel.
    dialogs.Script({TDialogAnswer::Closed, TDialogAnswer::Ok});
    ShowFormMessage(inner, QStringLiteral("Told"));
    EXPECT_EQ(AskYesNo(inner, QStringLiteral("Yes or no?")), TDialogAnswer::Closed);
    // AskOkCancel turns the Ok answer into true.
    EXPECT_TRUE(AskOkCancel(inner, QStringLiteral("OK?")));
    ASSERT_EQ(dialogs.Calls().size(), 3u);
    for (const TDialogCall& c : dialogs.Calls())
        EXPECT_EQ(c.Caption, QStringLiteral("Presets")) << c.Text.toStdString();
    EXPECT_EQ(dialogs.Calls()[0].Kind, TDialogKind::Information);
    EXPECT_EQ(dialogs.Calls()[1].Buttons, TDialogButtons::YesNoClosable);
    EXPECT_EQ(dialogs.Calls()[2].Buttons, TDialogButtons::OkCancel);
}

TEST(OperatorDialogs, TheRecorderAnswersFromItsScriptAndFailsAQuestionNobodyExpected) {
    // The recorder installs itself for its lifetime, and the previous dialogs come back when it
    // goes (see the check at the end).
    TOperatorDialogs* before = &OperatorDialogs();
    {
        TRecordingDialogs dialogs;
        EXPECT_EQ(&OperatorDialogs(), &dialogs);
        dialogs.Script({TDialogAnswer::No, TDialogAnswer::Ok});
        TellOperator({.Kind = TDialogKind::Warning,
                      .Caption = QStringLiteral("C"),
                      .Text = QStringLiteral("told")});
        EXPECT_EQ(AskOperator({.Kind = TDialogKind::Question,
                               .Text = QStringLiteral("one"),
                               .Buttons = TDialogButtons::YesNo}),
                  TDialogAnswer::No);
        EXPECT_EQ(AskOperator({.Text = QStringLiteral("two"), .Buttons = TDialogButtons::OkCancel}),
                  TDialogAnswer::Ok);
        EXPECT_EQ(dialogs.Unanswered(), 0);
        TDialogAnswer unexpected = TDialogAnswer::None;
        // A question beyond the script records a non-fatal failure that names the text, and it is
        // answered with Cancel.
        EXPECT_NONFATAL_FAILURE(unexpected = AskOperator({.Text = QStringLiteral("three"),
                                                          .Buttons = TDialogButtons::OkCancel}),
                                "unexpected question: \"three\"");
        EXPECT_EQ(unexpected, TDialogAnswer::Cancel);
        // Told holds the texts of Tell calls and Asked the texts of questions. Calls keeps every
        // call in order with the answer it got.
        EXPECT_EQ(dialogs.Told(), QStringList{QStringLiteral("told")});
        EXPECT_EQ(dialogs.Asked(), (QStringList{"one", "two", "three"}));
        EXPECT_EQ(dialogs.Calls()[0].Kind, TDialogKind::Warning);
        EXPECT_EQ(dialogs.Calls()[0].Caption, QStringLiteral("C"));
        EXPECT_EQ(dialogs.Calls()[1].Answer, TDialogAnswer::No);
    }
    EXPECT_EQ(&OperatorDialogs(), before);
}

TEST(OperatorDialogs, ErrorsAndWarningsReachTheOperatorOneErrorAtATime) {
    // Both reporters are emptied here and the previous ones restored at the end, so only the
    // dialogs receive the reports.
    const TExceptionReporter savedErrors = SetExceptionReporter({});
    const TExceptionReporter savedWarnings = SetWarningReporter({});
    // A stand-in whose first error box raises another error while it is open.
    class TNested final : public TOperatorDialogs {
    public:
        void Tell(const TDialog& ADialog) override {
            Seen << ADialog.Caption + QLatin1Char('|') + ADialog.Text;
            Kinds.push_back(ADialog.Kind);
            // The second error is raised while the first box is still inside Tell. It never
            // appears in Seen, so only one error box is open at a time.
            if (Seen.size() == 1)
                GuardedCall("nested", [] { throw Exception(QStringLiteral("second")); });
        }
        TDialogAnswer Ask(const TDialog&) override { return TDialogAnswer::None; }
        QStringList Seen;
        std::vector<TDialogKind> Kinds;
    } nested;
    TOperatorDialogs* old = SetOperatorDialogs(&nested);
    // The caption is "Program" until a main window is set. After that it is the main window's
    // title, as "Main window|third" shows.
    ReportToOperator(QStringLiteral("Program"));
    GuardedCall("first", [] { throw Exception(QStringLiteral("first")); });
    ReportWarning("warn", QStringLiteral("careful"));
    QWidget main;
    main.setWindowTitle(QStringLiteral("Main window"));
    SetMainForm(&main);
    GuardedCall("third", [] { throw Exception(QStringLiteral("third")); });
    SetMainForm(nullptr);
    SetOperatorDialogs(old);
    SetExceptionReporter(savedErrors);
    SetWarningReporter(savedWarnings);
    // Seen is checked right after the calls with no wait, so on the GUI thread each report reaches
    // Tell before the call returns.
    EXPECT_EQ(nested.Seen, (QStringList{"Program|first", "Program|careful", "Main window|third"}));
    EXPECT_EQ(nested.Kinds, (std::vector<TDialogKind>{TDialogKind::Error, TDialogKind::Warning,
                                                      TDialogKind::Error}));
}

TEST(OperatorDialogs, ErrorsAWorkerThreadReportsWhileABoxIsOpenAreOnlyLogged) {
    const TExceptionReporter savedErrors = SetExceptionReporter({});
    const TExceptionReporter savedWarnings = SetWarningReporter({});
    // Each report throws on a worker thread, and the thread is joined before the call returns.
    const auto report = [](const char* AText) {
        std::thread([AText] {
            GuardedCall("reader", [AText] { throw Exception(QString::fromLatin1(AText)); });
        }).join();
    };
    // The first box stays open while the worker reports four more errors.
    class TOpenBox final : public TOperatorDialogs {
    public:
        explicit TOpenBox(std::function<void()> AWhileOpen) : FWhileOpen(std::move(AWhileOpen)) {}
        // The first box runs the four further reports while it is still open.
        void Tell(const TDialog& ADialog) override {
            Seen << ADialog.Text;
            if (Seen.size() == 1) {
                FWhileOpen();
                // Processing events here delivers the queued reports during the first box, where
                // they are only logged.
                QCoreApplication::processEvents(); // as the open box does
            }
        }
        TDialogAnswer Ask(const TDialog&) override { return TDialogAnswer::None; }
        QStringList Seen;

    private:
        std::function<void()> FWhileOpen;
    } box([&] {
        for (const char* text : {"second", "third", "fourth", "fifth"})
            report(text);
    });
    TOperatorDialogs* old = SetOperatorDialogs(&box);
    ReportToOperator(QStringLiteral("Program"));
    report("first");
    // The worker's report is delivered later on the GUI thread, so the test waits for it.
    EXPECT_TRUE(test::WaitFor([&] { return box.Seen.size() == 1; }));
    // Once the box is closed, the next error has a box of its own.
    report("sixth");
    EXPECT_TRUE(test::WaitFor([&] { return box.Seen.contains(QStringLiteral("sixth")); }));
    SetOperatorDialogs(old);
    SetExceptionReporter(savedErrors);
    SetWarningReporter(savedWarnings);
    // Only the first and the sixth errors were shown. The four raised while the box was open never
    // reached Tell.
    EXPECT_EQ(box.Seen, (QStringList{"first", "sixth"}));
}

TEST(OperatorDialogs, WhatAWorkerThreadReportsIsShownOnTheGUIThreadInOrder) {
    const TExceptionReporter savedErrors = SetExceptionReporter({});
    const TExceptionReporter savedWarnings = SetWarningReporter({});
    class TThreadWatch final : public TOperatorDialogs {
    public:
        void Tell(const TDialog& ADialog) override {
            Seen << ADialog.Text;
            // This stays true only if every Tell ran on the application's thread.
            OnGuiThread = OnGuiThread && QThread::currentThread() == qApp->thread();
        }
        TDialogAnswer Ask(const TDialog&) override { return TDialogAnswer::None; }
        QStringList Seen;
        bool OnGuiThread = true;
    } watch;
    TOperatorDialogs* old = SetOperatorDialogs(&watch);
    ReportToOperator(QStringLiteral("Program"));
    std::thread worker([] {
        GuardedCall("reader", [] { throw Exception(QStringLiteral("lost the device")); });
        ReportWarning("reader", QStringLiteral("no USB access"));
    });
    worker.join();
    // Right after the join nothing has been shown yet. Both reports are queued and appear while
    // WaitFor lets events run.
    EXPECT_TRUE(watch.Seen.isEmpty()) << "nothing is shown from the worker thread itself";
    EXPECT_TRUE(test::WaitFor([&] { return watch.Seen.size() == 2; }));
    SetOperatorDialogs(old);
    SetExceptionReporter(savedErrors);
    SetWarningReporter(savedWarnings);
    // The error and the warning arrive in the order the worker raised them.
    EXPECT_EQ(watch.Seen, (QStringList{"lost the device", "no USB access"}));
    EXPECT_TRUE(watch.OnGuiThread);
}
