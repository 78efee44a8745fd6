// The small dialogs of the device helper forms: a message with OK, a question with Yes and No
// that the operator may also close (Escape or the window's close box), and a question with OK
// and Cancel. Each dialog is a modal message box over the form's window, named so that tests
// and style sheets find it.
#pragma once

#include <QString>

class QWidget;

namespace korvel {

enum class TYesNoAnswer { Yes, No, Cancelled };

void ShowFormMessage(QWidget* AParent, const QString& AText);
TYesNoAnswer AskYesNo(QWidget* AParent, const QString& AText);
bool AskOkCancel(QWidget* AParent, const QString& AText);

} // namespace korvel
