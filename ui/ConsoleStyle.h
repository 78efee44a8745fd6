// The consoles' one look: a dark style for every window and dialog of the three programs (the
// console windows, the chooser and its options, the scheduler and its editors, the pickers,
// the progress window, the message boxes), with a visible pressed state and a visible disabled
// state. Set once on the application, so a dialog made anywhere has it too.
#pragma once

#include <QString>

class QFileDialog;

namespace korvel {

QString ConsoleStyleSheet();

// Puts the console style on the application (once; later calls leave it as it is).
void ApplyConsoleStyle();

// The user's documents folder (the home folder when there is none).
QString DocumentsFolder();

// File dialogs of the program open where the last file chosen in any of them was, and in the
// documents folder before the first one. Call once per dialog, when it is made.
void StartInLastFolder(QFileDialog* ADialog);

} // namespace korvel
