/*
 * Keeps the process-wide copy settings (hex marker, framing switch, two frame characters) in
 * file-scope variables behind plain setters and getters, and frames a method's text for copying.
 * FrameOSCText reads these settings only through its arguments. Callers fetch them with the
 * getters and pass them in.
 */
#include "osc/OSC.CopyOptions.h"

namespace korvel {

namespace {
// Shared by every caller in the process, with no lock; the getters return whatever the last setter
// stored.
QString gHexMarker = QStringLiteral("0x");
bool gFraming = false;
QChar gFrameFirst = QLatin1Char('#');
QChar gFrameSecond = QLatin1Char('\\');

// Gives 0 to 15 for one ASCII hex digit of either case, and -1 for anything else. FrameOSCText
// uses the -1 to tell a real hex escape from marker text that happens to appear.
int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}
} // namespace

void SetOSCMethodCopyOptions(const QString& AHexMarker, bool AFraming) {
    gHexMarker = AHexMarker;
    gFraming = AFraming;
}

void GetOSCMethodCopyOptions(QString& AHexMarker, bool& AFraming) {
    AHexMarker = gHexMarker;
    AFraming = gFraming;
}

void SetOSCMethodFrameChars(QChar AFirst, QChar ASecond) {
    gFrameFirst = AFirst;
    gFrameSecond = ASecond;
}

void GetOSCMethodFrameChars(QChar& AFirst, QChar& ASecond) {
    AFirst = gFrameFirst;
    ASecond = gFrameSecond;
}

// Example with marker "0x", start "#" and end "\": the text a#b becomes #a##b\, because the inner
// "#" gets a start character put before it.
QString FrameOSCText(const QString& AText, const QString& AHexMarker, QChar AStart, QChar AEnd) {
    QString out;
    out.reserve(AText.size() + 8);
    out.append(AStart);
    const qsizetype m = AHexMarker.size();
    qsizetype i = 0;
    while (i < AText.size()) {
        // A marker is taken as an escape only when two more characters follow it. An empty marker
        // turns escapes off, and a marker at the very end is copied character by character.
        if (m > 0 && i + m + 2 <= AText.size() && AText.mid(i, m) == AHexMarker) {
            const int hi = HexDigit(AText[i + m]), lo = HexDigit(AText[i + m + 1]);
            if (hi >= 0 && lo >= 0) {
                const int byte = hi * 16 + lo;
                // Here the hex digits written are always the start character's, whichever of the
                // two characters the byte equals.
                if (byte == AStart.unicode() || byte == AEnd.unicode())
                    out.append(AHexMarker + QStringLiteral("%1")
                                                .arg(AStart.unicode(), 2, 16, QLatin1Char('0'))
                                                .toUpper());
                // The marker and its two digits are copied as they stand, so this byte is not
                // checked again as a plain character.
                out.append(AText.mid(i, m + 2));
                i += m + 2;
                continue;
            }
        }
        const QChar c = AText[i];
        if (c == AStart || c == AEnd) out.append(AStart);
        out.append(c);
        ++i;
    }
    out.append(AEnd);
    return out;
}

} // namespace korvel
