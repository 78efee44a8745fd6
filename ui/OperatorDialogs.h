// Telling or asking the operator: the one way every part of the programs does it.
//
// A caller describes the dialog (what kind, caption, text, buttons, the button Enter presses,
// the window it belongs to) and tells it or asks it through OperatorDialogs(). The programs
// show it as a modal message box; tests put a recording stand-in in its place with
// SetOperatorDialogs (tests/support/RecordingDialogs.h). The header names no widget class, so
// the device layer may ask without pulling in the widgets.
#pragma once

#include <QString>

class QWidget;

namespace korvel {

enum class TDialogKind { Error, Warning, Information, Question };

// The buttons of a question. YesNoClosable also lets the operator close the box (Escape, the
// close box), which is an answer of its own (Closed).
enum class TDialogButtons { Ok, OkCancel, YesNo, YesNoClosable };

enum class TDialogAnswer { None, Ok, Cancel, Yes, No, Closed };

struct TDialog {
    TDialogKind Kind = TDialogKind::Information;
    // Every member has its default here, so a description names only what it sets.
    QString Caption{};
    QString Text{};
    TDialogButtons Buttons = TDialogButtons::Ok;
    // The button Enter presses; None leaves the choice to the message box (its first
    // accepting button).
    TDialogAnswer Default = TDialogAnswer::None;
    QWidget* Parent = nullptr;
    // The box's objectName, for tests and style sheets; empty leaves it unnamed.
    QString Name{};
    // Centred on its owner window when shown.
    bool OverOwner = false;
};

class TOperatorDialogs {
public:
    virtual ~TOperatorDialogs() = default;
    // Shows ADialog and returns when the operator has read it.
    virtual void Tell(const TDialog& ADialog) = 0;
    // Asks ADialog and returns the operator's answer.
    virtual TDialogAnswer Ask(const TDialog& ADialog) = 0;
};

// The answer that refuses a question of AButtons: No, Cancel, Closed where the box may be
// closed, and OK where that is the only button.
TDialogAnswer RefusingAnswer(TDialogButtons AButtons);

// The dialogs in use: the program's message boxes unless another was set.
TOperatorDialogs& OperatorDialogs();
// Puts ADialogs in place (nullptr: the message boxes again); returns what was in place.
// ADialogs must outlive its time in place.
TOperatorDialogs* SetOperatorDialogs(TOperatorDialogs* ADialogs);
// The program's message boxes. Without a GUI application (a fuzz target, a tool) a dialog is
// logged and a question takes its default button, or the refusing answer when it has none.
TOperatorDialogs& MessageBoxDialogs();

inline void TellOperator(const TDialog& ADialog) {
    OperatorDialogs().Tell(ADialog);
}
inline TDialogAnswer AskOperator(const TDialog& ADialog) {
    return OperatorDialogs().Ask(ADialog);
}

// The caption of the program's own dialogs: the main window's title, or the application's name
// before there is one (ABeforeMainForm, when given).
QString ProgramCaption();
QString ProgramCaption(const QString& ABeforeMainForm);

// The program's own dialogs, over the main window and captioned with ProgramCaption(): a
// message with OK, and a question with Yes and No (true on Yes).
void ShowProgramMessage(const QString& AText);
bool AskProgramYesNo(const QString& AQuestion);

// Points the error and warning reporters (foundation/SafeCall.h) at the operator: an error is
// logged and shown as an error box, one at a time: an error reported, on any thread, while a
// box is open or on its way to the GUI thread is only logged. A warning is shown as a warning
// box. Both are shown on the GUI thread (what a worker thread reports is handed over, in the
// order reported), over the main window, captioned AProgram before the main window exists
// and with its title after.
void ReportToOperator(const QString& AProgram);

// The device helper forms' dialogs, captioned with the title of AParent's window: a message
// with OK ("FormMessage"), a question with Yes and No that the operator may also close, and a
// question with OK and Cancel (both "FormQuestion").
void ShowFormMessage(QWidget* AParent, const QString& AText);
TDialogAnswer AskYesNo(QWidget* AParent, const QString& AText);
bool AskOkCancel(QWidget* AParent, const QString& AText);

} // namespace korvel
