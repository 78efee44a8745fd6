#include "ui/OperatorDialogs.h"

#include "foundation/GuiThreadQueue.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "ui/FMX.BugSolver.Forms.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace korvel {

Q_LOGGING_CATEGORY(lcDialogs, "korvel.dialogs")

namespace {

QMessageBox::Icon IconOf(TDialogKind AKind) {
    switch (AKind) {
    case TDialogKind::Error:
        return QMessageBox::Critical;
    case TDialogKind::Warning:
        return QMessageBox::Warning;
    case TDialogKind::Information:
        return QMessageBox::Information;
    case TDialogKind::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsOf(TDialogButtons AButtons) {
    switch (AButtons) {
    case TDialogButtons::Ok:
        return QMessageBox::Ok;
    case TDialogButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case TDialogButtons::YesNo:
    case TDialogButtons::YesNoClosable:
        return QMessageBox::Yes | QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ButtonOf(TDialogAnswer AAnswer) {
    switch (AAnswer) {
    case TDialogAnswer::Ok:
        return QMessageBox::Ok;
    case TDialogAnswer::Cancel:
        return QMessageBox::Cancel;
    case TDialogAnswer::Yes:
        return QMessageBox::Yes;
    case TDialogAnswer::No:
        return QMessageBox::No;
    case TDialogAnswer::None:
    case TDialogAnswer::Closed:
        break;
    }
    return QMessageBox::NoButton;
}

// What a question answers when nobody can be asked.
TDialogAnswer Unattended(const TDialog& ADialog) {
    return ADialog.Default != TDialogAnswer::None ? ADialog.Default
                                                  : RefusingAnswer(ADialog.Buttons);
}

bool HaveGui() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

class TMessageBoxDialogs final : public TOperatorDialogs {
public:
    void Tell(const TDialog& ADialog) override { Show(ADialog); }
    TDialogAnswer Ask(const TDialog& ADialog) override { return Show(ADialog); }

private:
    static TDialogAnswer Show(const TDialog& ADialog) {
        if (!HaveGui()) {
            qCInfo(lcDialogs).noquote() << ADialog.Caption << ":" << ADialog.Text;
            return Unattended(ADialog);
        }
        QMessageBox box(IconOf(ADialog.Kind), ADialog.Caption, ADialog.Text,
                        ButtonsOf(ADialog.Buttons), ADialog.Parent);
        if (!ADialog.Name.isEmpty()) box.setObjectName(ADialog.Name);
        QPushButton* closer = nullptr;
        if (ADialog.Buttons == TDialogButtons::YesNoClosable) {
            // A Cancel button that is never shown takes Escape and the close box (otherwise the
            // box would read them as No).
            closer = box.addButton(QMessageBox::Cancel);
            closer->hide();
            box.setEscapeButton(closer);
        }
        if (const auto b = ButtonOf(ADialog.Default); b != QMessageBox::NoButton)
            box.setDefaultButton(b);
        if (ADialog.OverOwner) SetFormPosition(&box, poOwnerFormCenter);
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        if (!clicked || clicked == closer) return TDialogAnswer::Closed;
        for (TDialogAnswer a :
             {TDialogAnswer::Ok, TDialogAnswer::Cancel, TDialogAnswer::Yes, TDialogAnswer::No})
            if (clicked == box.button(ButtonOf(a))) return a;
        return TDialogAnswer::Closed;
    }
};

TOperatorDialogs* gDialogs = nullptr;

} // namespace

TDialogAnswer RefusingAnswer(TDialogButtons AButtons) {
    switch (AButtons) {
    case TDialogButtons::Ok:
        return TDialogAnswer::Ok;
    case TDialogButtons::OkCancel:
        return TDialogAnswer::Cancel;
    case TDialogButtons::YesNo:
        return TDialogAnswer::No;
    case TDialogButtons::YesNoClosable:
        return TDialogAnswer::Closed;
    }
    return TDialogAnswer::None;
}

TOperatorDialogs& MessageBoxDialogs() {
    static TMessageBoxDialogs boxes;
    return boxes;
}

TOperatorDialogs& OperatorDialogs() {
    return gDialogs ? *gDialogs : MessageBoxDialogs();
}

TOperatorDialogs* SetOperatorDialogs(TOperatorDialogs* ADialogs) {
    TOperatorDialogs* old = gDialogs;
    gDialogs = ADialogs;
    return old;
}

QString ProgramCaption(const QString& ABeforeMainForm) {
    QWidget* main = MainForm();
    return main ? main->windowTitle() : ABeforeMainForm;
}

QString ProgramCaption() {
    return ProgramCaption(QCoreApplication::applicationName());
}

void ShowProgramMessage(const QString& AText) {
    TellOperator({.Kind = TDialogKind::Information,
                  .Caption = ProgramCaption(),
                  .Text = AText,
                  .Parent = MainForm()});
}

bool AskProgramYesNo(const QString& AQuestion) {
    return AskOperator({.Kind = TDialogKind::Question,
                        .Caption = ProgramCaption(),
                        .Text = AQuestion,
                        .Buttons = TDialogButtons::YesNo,
                        .Parent = MainForm()}) == TDialogAnswer::Yes;
}

void ReportToOperator(const QString& AProgram) {
    auto caption = [AProgram] { return ProgramCaption(AProgram); };
    // Reports also come from worker threads (a protocol's or a reader's thread body): what
    // they tell the operator is shown on the GUI thread, handed over in the order reported.
    // Made here, on the GUI thread, once; it stays for the life of the program, as a report
    // may still be on its way from a thread when the reporters change.
    static TGuiThreadQueue* const toGui =
        new TGuiThreadQueue(TGuiQueueOptions{.Where = "Report to the operator"});
    // False when the hand-over refused it.
    auto onGuiThread = [](auto AShow) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            AShow();
            return true;
        }
        return toGui->Post(std::move(AShow));
    };
    // One error box at a time, decided when the error is reported, on whatever thread: from
    // then until its box is closed, the box is taken (also while it waits for the GUI thread),
    // and the errors that come meanwhile go to the log only.
    static std::atomic<bool> errorBoxTaken{false};
    SetExceptionReporter([caption, onGuiThread](const QString& AWhere, const QString& AMessage) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(AWhere), qPrintable(AMessage));
        if (errorBoxTaken.exchange(true)) return;
        const bool handedOver = onGuiThread([caption, AMessage] {
            const TScopeExit closed("Report to the operator", [] { errorBoxTaken = false; });
            TellOperator({.Kind = TDialogKind::Error,
                          .Caption = caption(),
                          .Text = AMessage,
                          .Parent = MainForm()});
        });
        if (!handedOver) errorBoxTaken = false;
    });
    // A feature that is not available while the rest works: a warning, not an error.
    SetWarningReporter([caption, onGuiThread](const QString&, const QString& AMessage) {
        onGuiThread([caption, AMessage] {
            TellOperator({.Kind = TDialogKind::Warning,
                          .Caption = caption(),
                          .Text = AMessage,
                          .Parent = MainForm()});
        });
    });
}

namespace {

QString WindowTitleOf(QWidget* AParent) {
    QWidget* window = AParent ? AParent->window() : nullptr;
    return window ? window->windowTitle() : QString();
}

} // namespace

void ShowFormMessage(QWidget* AParent, const QString& AText) {
    TellOperator({.Kind = TDialogKind::Information,
                  .Caption = WindowTitleOf(AParent),
                  .Text = AText,
                  .Parent = AParent,
                  .Name = QStringLiteral("FormMessage")});
}

TDialogAnswer AskYesNo(QWidget* AParent, const QString& AText) {
    return AskOperator({.Kind = TDialogKind::Question,
                        .Caption = WindowTitleOf(AParent),
                        .Text = AText,
                        .Buttons = TDialogButtons::YesNoClosable,
                        .Default = TDialogAnswer::Yes,
                        .Parent = AParent,
                        .Name = QStringLiteral("FormQuestion")});
}

bool AskOkCancel(QWidget* AParent, const QString& AText) {
    return AskOperator({.Kind = TDialogKind::Question,
                        .Caption = WindowTitleOf(AParent),
                        .Text = AText,
                        .Buttons = TDialogButtons::OkCancel,
                        .Default = TDialogAnswer::Cancel,
                        .Parent = AParent,
                        .Name = QStringLiteral("FormQuestion")}) == TDialogAnswer::Ok;
}

} // namespace korvel
