/*
 * Fills a printf-like format with the program's own version numbers, and parses and compares
 * dotted version texts as vectors of ints. GetFileVersionStr first checks IsOwnProgram, then
 * passes the KORVEL_VERSION_* numbers to FormatNumbers. Each text overload converts its arguments
 * through VersionStrToArray, where PartValue turns a bad part into 0, and then calls the vector
 * overload. No state is shared between calls.
 */
#include "foundation/Versioning.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace korvel {

namespace {

// A version part: optional sign and decimal digits, surrounding blanks allowed; anything else
// (or a value beyond an int) is 0.
int PartValue(const QString& part) {
    bool ok = false;
    const int v = part.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

bool IsOwnProgram(const QString& fileName) {
    if (fileName.isEmpty()) return true;
    // Without a QCoreApplication there is no program path to compare with, so any named file
    // counts as foreign.
    if (!QCoreApplication::instance()) return false;
    const QFileInfo own(QCoreApplication::applicationFilePath());
    const QFileInfo other(fileName);
    // Canonical paths make a relative name or a link match the program's own path; both files must
    // exist, as the canonical path of a missing file is empty.
    return own.exists() && other.exists() && own.canonicalFilePath() == other.canonicalFilePath();
}

// Example: "%03d-%x" with {1, 2, 3, 4} reads width 3 and 'd', pads "1" to "001", then turns "%x"
// into "2", giving "001-2".
QString FormatNumbers(const QString& format, const std::array<unsigned, 4>& numbers) {
    QString out;
    std::size_t next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int width = 0;
        // Digits stop being read once width reaches 100 or more, so width stays below 1000; a
        // longer run leaves a digit as kind, and the '%' is then copied literally.
        while (j < format.size() && format[j].isDigit() && width < 100)
            width = width * 10 + format[j++].digitValue();
        const QChar kind = j < format.size() ? format[j] : QChar();
        int base = 0;
        if (kind == u'd' || kind == u'u') base = 10;
        if (kind == u'x' || kind == u'X') base = 16;
        // A fifth number directive has no number left, so it also stays literal.
        if (base == 0 || next >= numbers.size()) {
            out += c; // not a directive this routine fills: kept as it stands
            continue;
        }
        QString digits = QString::number(numbers[next++], base);
        if (kind == u'X') digits = digits.toUpper();
        out += digits.rightJustified(width, u'0');
        // Points i at the kind letter; the loop's ++i steps past it.
        i = j;
    }
    return out;
}

} // namespace

QString GetFileVersionStr(const QString& AFileName, const QString& AFormat) {
    if (!IsOwnProgram(AFileName.trimmed())) return QString();
    return FormatNumbers(AFormat, {KORVEL_VERSION_MAJOR, KORVEL_VERSION_MINOR, KORVEL_VERSION_PATCH,
                                   KORVEL_VERSION_BUILD});
}

TVersion VersionStrToArray(const QString& AText, const QString& ASeparator) {
    TVersion parts;
    if (AText.isEmpty()) return parts;
    // An empty separator makes the whole text one part. "1..2" splits into "1", "" and "2", giving
    // {1, 0, 2}.
    const QStringList texts = ASeparator.isEmpty() ? QStringList{AText} : AText.split(ASeparator);
    parts.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& t : texts)
        parts.push_back(PartValue(t));
    return parts;
}

bool IsVersionLower(const TVersion& AVersion, const TVersion& ACompare) {
    const std::size_t n = std::min(AVersion.size(), ACompare.size());
    for (std::size_t i = 0; i < n; ++i)
        if (AVersion[i] != ACompare[i]) return AVersion[i] < ACompare[i];
    return false;
}

bool IsVersionLower(const QString& AVersion, const QString& ACompare) {
    return IsVersionLower(VersionStrToArray(AVersion), VersionStrToArray(ACompare));
}

bool IsVersionLower(const TVersion& AVersion, const QString& ACompare) {
    return IsVersionLower(AVersion, VersionStrToArray(ACompare));
}

bool IsVersionInRange(const TVersion& AVersion, const TVersion& AMin, const TVersion& AMax) {
    const std::size_t n = std::min({AVersion.size(), AMin.size(), AMax.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (AVersion[i] < AMin[i] || AVersion[i] > AMax[i]) return false;
        // Parts are tested one by one: 1.1 with AMin 1.0 and AMax 2.0 fails at index 1, since 1 >
        // 0.
        if (AVersion[i] == AMax[i] && AMin[i] != AMax[i]) return false;
    }
    // When any of the three is empty there is no common part, and the result is true.
    return true;
}

bool IsVersionInRange(const QString& AVersion, const QString& AMin, const QString& AMax) {
    return IsVersionInRange(VersionStrToArray(AVersion), VersionStrToArray(AMin),
                            VersionStrToArray(AMax));
}

} // namespace korvel
