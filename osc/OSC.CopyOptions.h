// The text side of copying a method: the copy options kept for the copy routines and the
// byte-stuffed framing of a method's text ("#" starts a frame, "\" ends it, "#" escapes).
// The copy and paste routines themselves are declared with the OSC interfaces.
#pragma once

#include <QChar>
#include <QString>

namespace korvel {

// The hex marker (default "0x") and the framing switch (default off).
void SetOSCMethodCopyOptions(const QString& AHexMarker, bool AFraming);
void GetOSCMethodCopyOptions(QString& AHexMarker, bool& AFraming);
// Two stored characters (defaults "#" and "\"); the copy frames with "#" and "\" whatever
// they hold.
void SetOSCMethodFrameChars(QChar AFirst, QChar ASecond);
void GetOSCMethodFrameChars(QChar& AFirst, QChar& ASecond);

// The start character, the text with every start or end character preceded by the start
// character, then the end character. A hex marker followed by two hex digits stands for one
// byte and is copied as it is, preceded by the marker and the start character's two hex
// digits when that byte is the start or end character.
QString FrameOSCText(const QString& AText, const QString& AHexMarker, QChar AStart, QChar AEnd);

} // namespace korvel
