// The text forms of argument values: the quoted byte text of strings and blobs, and the
// range text of name parameters.
#include "osc/OSC.Parameter.h"

#include "foundation/SafeCall.h"
#include "osc/OSC.Method.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace korvel {

// ---------------------------------------------------------------------------------------------
// Quoted byte text

QString EncodeOSCQuotedBytes(std::string_view ABytes) {
    // Printable ASCII 32 to 126 passes through, except $ and the quote. Every other byte becomes $
    // and two uppercase hex digits, so byte 10 is written as $0A and a $ as $$.
    static const char hex[] = "0123456789ABCDEF";
    QString r;
    // The +2 covers the quotes; each escape grows the text further as it goes.
    r.reserve(static_cast<qsizetype>(ABytes.size()) + 2);
    r.append(QLatin1Char('"'));
    for (const char ch : ABytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '$') {
            r.append(QLatin1String("$$"));
        } else if (b == '"') {
            r.append(QLatin1String("$\""));
        } else if (b >= 32 && b <= 126) {
            r.append(QLatin1Char(static_cast<char>(b)));
        } else {
            r.append(QLatin1Char('$'));
            r.append(QLatin1Char(hex[b >> 4]));
            r.append(QLatin1Char(hex[b & 15]));
        }
    }
    r.append(QLatin1Char('"'));
    return r;
}

bool DecodeOSCQuotedBytes(const QString& AText, QByteArray& ABytes) {
    // Cleared first, so a false result leaves ABytes empty.
    ABytes.clear();
    const qsizetype n = AText.size();
    // Both enclosing quotes are required, so a lone quote character is refused.
    if (n < 2 || AText.front() != QLatin1Char('"') || AText.back() != QLatin1Char('"'))
        return false;
    auto hexValue = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') return u - '0';
        if (u >= 'A' && u <= 'F') return u - 'A' + 10;
        if (u >= 'a' && u <= 'f') return u - 'a' + 10;
        return -1;
    };
    QByteArray out;
    for (qsizetype i = 1; i < n - 1; ++i) {
        const QChar c = AText[i];
        // An unescaped quote inside the text is refused.
        if (c == QLatin1Char('"')) return false;
        if (c != QLatin1Char('$')) {
            // A character outside Latin-1 is no byte: the system writes "?" for it.
            out.append(c.unicode() < 0x100 ? static_cast<char>(c.unicode()) : '?');
            continue;
        }
        // A $ needs at least one character before the closing quote.
        if (i + 1 >= n - 1) return false;
        const QChar e = AText[i + 1];
        if (e == QLatin1Char('$') || e == QLatin1Char('"')) {
            out.append(static_cast<char>(e.unicode()));
            ++i;
            continue;
        }
        // A hex escape needs two digits before the closing quote; either letter case is accepted.
        if (i + 2 >= n - 1) return false;
        const int hi = hexValue(e), lo = hexValue(AText[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out.append(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Assigned only on success.
    ABytes = out;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Range text

namespace {
// A decimal integer with leading blanks allowed, nothing after it.
bool ParseDecimal(const QString& s, long long& v) {
    // Only spaces are skipped, not tabs.
    qsizetype i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    const QString rest = s.mid(i);
    // Trailing whitespace is refused here. The value must fit an int, so 2147483648 fails.
    if (rest.isEmpty() || rest.back().isSpace()) return false;
    bool ok = false;
    const int r = rest.toInt(&ok, 10);
    v = r;
    return ok;
}

// Walks the range text, handing every range (a to b, in the text's direction) to appendRange,
// which answers false to stop. False with AError set for text that is no range.
template <class F>
bool WalkOSCRange(const QString& AText, int AFirst, int ALast, std::vector<int>& AValues,
                  QString& AError, F&& appendRange) {
    AValues.clear();
    const QString invalid =
        QStringLiteral("Detected invalid OSC parameter: %1").arg(OSCLogText(AText));
    // An exact "*" is one range covering the whole bounds.
    if (AText == QLatin1String("*")) return appendRange(AFirst, ALast);

    const qsizetype open = AText.indexOf(QLatin1Char('['));
    const qsizetype close = open >= 0 ? AText.indexOf(QLatin1Char(']'), open + 1) : -1;
    // Without both brackets, the whole text must be a single number. With brackets, any text
    // outside them is not read.
    if (open < 0 || close < 0) {
        long long v = 0;
        if (!ParseDecimal(AText, v)) {
            AError = invalid;
            return false;
        }
        return appendRange(v, v);
    }
    const QStringList elements = AText.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    for (const QString& element : elements) {
        const QStringList p = element.split(QLatin1Char('-'));
        long long a = 0, b = 0;
        bool ok = true;
        // A plain number is a range of one.
        if (p.size() == 1) {
            ok = ParseDecimal(p[0], a);
            b = a;
        } else if (p.size() == 2 && p[0].trimmed().isEmpty()) {
            ok = ParseDecimal(p[1], a);
            a = -a;
            b = a;
        } else {
            // a-b, where either bound may carry its own minus: -3-2, 1--1, -3--1.
            qsizetype k = 0;
            auto bound = [&](long long& v) -> bool {
                if (k >= p.size()) return false;
                if (p[k].trimmed().isEmpty()) {
                    if (k + 1 >= p.size() || !ParseDecimal(p[k + 1], v)) return false;
                    v = -v;
                    k += 2;
                    return true;
                }
                if (!ParseDecimal(p[k], v)) return false;
                ++k;
                return true;
            };
            // Every part must be used up, so 1-2-3 (three parts) is refused.
            ok = bound(a) && bound(b) && k == p.size();
        }
        // A bad element also discards the values appended for the elements before it.
        if (!ok) {
            AError = invalid;
            AValues.clear();
            return false;
        }
        if (!appendRange(a, b)) return false;
    }
    return true;
}
} // namespace

bool ParseOSCRange(const QString& AText, int AFirst, int ALast, std::vector<int>& AValues,
                   QString& AError) {
    return WalkOSCRange(AText, AFirst, ALast, AValues, AError, [&](long long a, long long b) {
        // Counts both directions and cannot overflow, since a and b come from int values.
        const long long count = (a <= b ? b - a : a - b) + 1;
        // Checked against the remaining budget before anything is appended. "[1-65536]" fits
        // exactly, but not after any earlier value.
        if (count > OSC_MAX_RANGE_VALUES - static_cast<long long>(AValues.size())) {
            AError = QStringLiteral("The OSC parameter range %1 holds more than %2 values.")
                         .arg(OSCLogText(AText))
                         .arg(OSC_MAX_RANGE_VALUES);
            AValues.clear();
            return false;
        }
        const long long step = a <= b ? 1 : -1;
        // Stopping at b works in either direction: "[3-1]" gives 3, 2, 1.
        for (long long v = a;; v += step) {
            AValues.push_back(static_cast<int>(v));
            if (v == b) break;
        }
        return true;
    });
}

bool ParseOSCRangeWithin(const QString& AText, int AFirst, int ALast, int AExtra,
                         std::vector<int>& AValues, int& ASkipped, QString& AError) {
    ASkipped = 0;
    // One flag per number in the bounds, used to drop duplicates; it is empty when ALast is below
    // AFirst.
    std::vector<bool> seen(static_cast<std::size_t>(std::max(ALast - AFirst + 1, 0)), false);
    bool extraSeen = false;
    auto keep = [&](long long v) {
        if (v >= AFirst && v <= ALast) {
            const auto k = static_cast<std::size_t>(v - AFirst);
            if (!seen[k]) {
                seen[k] = true;
                AValues.push_back(static_cast<int>(v));
            }
            return true;
        }
        // AExtra is treated as the extra only when it lies outside the bounds; inside them it was
        // already handled as a plain number.
        if (v == AExtra) {
            if (!extraSeen) AValues.push_back(AExtra);
            extraSeen = true;
            return true;
        }
        return false;
    };
    const bool ok =
        WalkOSCRange(AText, AFirst, ALast, AValues, AError, [&](long long a, long long b) {
            const long long lo = std::min(a, b), hi = std::max(a, b);
            const long long count = hi - lo + 1;
            // Only the part inside the bounds is walked; the rest is counted.
            const long long from = std::max<long long>(lo, AFirst);
            const long long to = std::min<long long>(hi, ALast);
            // Example: "[-1-3]" with bounds 1 to 3 and extra -1 gives lo -1, hi 3, count 5, and
            // extraHere true.
            const bool extraHere =
                (AExtra < AFirst || AExtra > ALast) && AExtra >= lo && AExtra <= hi;
            // The extra number keeps its place in the range's direction.
            const bool extraFirst = extraHere && ((a <= b) == (AExtra < AFirst));
            if (extraFirst) keep(AExtra);
            long long inside = 0;
            if (from <= to) {
                inside = to - from + 1;
                if (a <= b)
                    for (long long v = from; v <= to; ++v)
                        keep(v);
                else
                    for (long long v = to; v >= from; --v)
                        keep(v);
            }
            if (extraHere && !extraFirst) keep(AExtra);
            const long long extra = extraHere ? 1 : 0;
            // In the example, 5 - 3 - 1 = 1 is skipped, which is the 0.
            const long long skipped = count - inside - extra;
            // Saturates at the largest int rather than wrapping.
            ASkipped = static_cast<int>(std::min<long long>(
                static_cast<long long>(ASkipped) + skipped, std::numeric_limits<int>::max()));
            return true;
        });
    if (!ok) AValues.clear();
    return ok;
}

std::vector<int> ExpandOSCNameNumbers(const QString& AText, int ACount) {
    // Longer than any channel pattern worth matching; the match is not linear in the length.
    constexpr qsizetype MaxWildcardText = 32;
    std::vector<int> out;
    // Empty or over-long patterns match nothing.
    if (AText.isEmpty() || AText.size() > MaxWildcardText) return out;
    const QByteArray pattern = AText.toLatin1();
    const std::string_view p(pattern.constData(), static_cast<std::size_t>(pattern.size()));
    // Each number's decimal text is tested in turn, so the result is ascending.
    for (int n = 1; n <= ACount; ++n) {
        const QByteArray number = QByteArray::number(n);
        if (MatchOSCAddressPart(
                p, std::string_view(number.constData(), static_cast<std::size_t>(number.size()))))
            out.push_back(n);
    }
    return out;
}

std::vector<int> ReceivedChannelNumbers(IOSCMethod* AMethod, const TOSCMethodFootprint& AFootprint,
                                        int AIndex, int ACount, int AExtra) {
    std::vector<int> numbers;
    if (!AMethod) return numbers;
    const QString text = AMethod->getNameParametersRx(AFootprint, AIndex);
    int skipped = 0;
    QString error;
    // The extra is always -1 here; the AExtra argument is applied further down.
    if (!ParseOSCRangeWithin(text, 1, ACount, -1, numbers, skipped, error)) {
        // The wildcard match is tried only for text the range parser refused.
        if (text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'))) {
            numbers = ExpandOSCNameNumbers(text, ACount);
            if (numbers.empty())
                OSCLogRefused("names no number", [&] {
                    return QStringLiteral("OSC message %1 : the pattern names no number "
                                          "from 1 to %2")
                        .arg(OSCLogText(AMethod->OSCMethodAddress()))
                        .arg(ACount);
                });
            return numbers;
        }
        OSCLogRefused("no range", [&] {
            return QStringLiteral("OSC message ignored: %1 %2")
                .arg(OSCLogText(AMethod->OSCMethodAddress()), error);
        });
        return {};
    }
    // The count is kept at the largest int by the parser: one more must not overflow it.
    if (AExtra != -1 && std::erase(numbers, -1) > 0 && skipped < std::numeric_limits<int>::max())
        ++skipped;
    if (skipped > 0)
        OSCLogRefused("numbers outside", [&] {
            return QStringLiteral("OSC message %1 : %2 number(s) outside 1 to %3 skipped")
                .arg(OSCLogText(AMethod->OSCMethodAddress()))
                .arg(skipped)
                .arg(ACount);
        });
    return numbers;
}

// A replaceable std::function; every failure returns an empty list.
std::function<std::vector<int>(const QString&, int, int)> ParseOSCParameter =
    [](const QString& AText, int AFirst, int ALast) -> std::vector<int> {
    std::vector<int> values;
    QString error;
    if (!ParseOSCRange(AText, AFirst, ALast, values, error)) {
        // Shown to the operator; the caller gets no values.
        GuardedCall("ParseOSCParameter", [&] { throw Exception(error); });
        values.clear();
    }
    return values;
};

} // namespace korvel
