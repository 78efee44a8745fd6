/*
 * Parses OSC datagrams on its own and checks each message against a table of accepted addresses,
 * type tags and argument rules. SimReadDatagram checks the length, then ReadElement opens bundles
 * recursively and hands each message to ReadMessage. ReadMessage reads the address, the tag string
 * and one argument per tag through a bounds-checked TSimCursor. TSimVocabulary::Refusal walks the
 * entries added with Add, matching the address pattern, then the tags, then the argument rules by
 * position; the first full match accepts, otherwise it returns the reasons it collected. The
 * Sim*Vocabulary functions build such tables for the device layer, presets, channel names and
 * processor blocks.
 */
#include "SimVocabulary.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace korvel::simtest {

namespace {

// Bundles may nest this many levels; ReadElement refuses a bundle found at this depth, so the
// top-level bundle and seven nested ones are accepted.
constexpr int MaxBundleDepth = 8;

// A cursor over the bytes of one element; every read checks what is left.
class TSimCursor {
public:
    TSimCursor(const char* ABegin, const char* AEnd) : FAt(ABegin), FEnd(AEnd) {}
    std::size_t Left() const { return static_cast<std::size_t>(FEnd - FAt); }
    const char* At() const { return FAt; }

    // Fails without moving when fewer than AN bytes are left.
    bool Skip(std::size_t AN) {
        if (AN > Left()) return false;
        FAt += AN;
        return true;
    }
    // Reads a big-endian 32-bit word, the byte order OSC uses; bytes 00 00 01 02 give 258.
    bool Be32(std::uint32_t& AValue) {
        if (Left() < 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(FAt);
        AValue = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                 (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
        FAt += 4;
        return true;
    }
    bool Be64(std::uint64_t& AValue) {
        std::uint32_t hi = 0, lo = 0;
        // Checking for eight bytes first keeps a failed read from consuming the high word alone.
        if (Left() < 8 || !Be32(hi) || !Be32(lo)) return false;
        AValue = (std::uint64_t(hi) << 32) | lo;
        return true;
    }
    // A text ended by a zero byte and padded to four bytes.
    bool Text(QByteArray& AText) {
        // The zero byte is searched for only within the bytes left, so a text with no terminator
        // fails instead of reading past the end.
        const void* nul = std::memchr(FAt, 0, Left());
        if (!nul) return false;
        const auto n = static_cast<std::size_t>(static_cast<const char*>(nul) - FAt);
        AText = QByteArray(FAt, static_cast<qsizetype>(n));
        // Skips the text, its zero byte and the padding to the next multiple of four: a
        // 2-character text takes 4 bytes and a 4-character one takes 8, since the zero byte always
        // needs room.
        return Skip((n + 4) & ~std::size_t(3));
    }
    // A blob: its size, its bytes and the padding to four bytes.
    bool Blob(QByteArray& AData) {
        std::uint32_t n = 0;
        // A size larger than the bytes left fails before any copy; Skip then checks that the
        // padding is there too.
        if (!Be32(n) || n > Left()) return false;
        AData = QByteArray(FAt, static_cast<qsizetype>(n));
        // Rounds the size up to four: a 5-byte blob occupies 8 bytes after its size word.
        return Skip((std::size_t(n) + 3) & ~std::size_t(3));
    }

private:
    const char* FAt;
    const char* FEnd;
};

// Reinterprets the bits as a float through memcpy.
float FloatOf(std::uint32_t ABits) {
    float f = 0;
    std::memcpy(&f, &ABits, sizeof f);
    return f;
}

// Reads one argument of type tag ATag into AArg, consuming the bytes OSC gives that tag. It
// returns false when the bytes run out or the tag is unknown, and ReadMessage then treats the
// message as malformed.
bool ReadArg(TSimCursor& ACursor, char ATag, TSimArg& AArg) {
    AArg.Tag = ATag;
    std::uint32_t w = 0;
    std::uint64_t d = 0;
    switch (ATag) {
    case 'i':
        if (!ACursor.Be32(w)) return false;
        // The cast to int32 keeps the sign: the word 0xFFFFFFFF reads as -1.
        AArg.Int = static_cast<std::int32_t>(w);
        return true;
    case 'f':
        if (!ACursor.Be32(w)) return false;
        AArg.Real = FloatOf(w);
        return true;
    case 'h':
    case 't':
        if (!ACursor.Be64(d)) return false;
        AArg.Int = static_cast<std::int64_t>(d);
        return true;
    case 'd': {
        if (!ACursor.Be64(d)) return false;
        double v = 0;
        std::memcpy(&v, &d, sizeof v);
        AArg.Real = v;
        return true;
    }
    // Each of these tags takes one 32-bit word; the word is read to keep the cursor in step, and
    // no value is stored.
    case 'c':
    case 'r':
    case 'm':
        return ACursor.Be32(w);
    case 's':
    case 'S':
        return ACursor.Text(AArg.Bytes);
    case 'b':
        return ACursor.Blob(AArg.Bytes);
    case 'T':
    case 'F':
    // These tags carry no bytes; the tag itself is the value.
    case 'N':
    case 'I':
        return true;
    default:
        return false;
    }
}

// The cursor is taken by value and covers exactly one message, so bytes left after the last
// argument make the message malformed.
bool ReadMessage(TSimCursor ACursor, TSimMessage& AMessage, QString& AWhy) {
    if (!ACursor.Text(AMessage.Address) || !AMessage.Address.startsWith('/')) {
        AWhy = QStringLiteral("no address");
        return false;
    }
    QByteArray tags;
    if (!ACursor.Text(tags) || !tags.startsWith(',')) {
        AWhy = QStringLiteral("%1: no type tags").arg(QString::fromLatin1(AMessage.Address));
        return false;
    }
    // The tags are kept without the ',' so they compare directly with the vocabulary's tag
    // strings.
    AMessage.Tags = tags.mid(1);
    for (const char tag : AMessage.Tags) {
        TSimArg arg;
        if (!ReadArg(ACursor, tag, arg)) {
            AWhy = QStringLiteral("%1 ,%2: argument '%3' does not fit")
                       .arg(QString::fromLatin1(AMessage.Address),
                            QString::fromLatin1(AMessage.Tags), QChar::fromLatin1(tag));
            return false;
        }
        AMessage.Args.push_back(std::move(arg));
    }
    if (ACursor.Left() != 0) {
        AWhy = QStringLiteral("%1: %2 bytes after the arguments")
                   .arg(QString::fromLatin1(AMessage.Address))
                   .arg(ACursor.Left());
        return false;
    }
    return true;
}

// Reads one element, either a bundle or a message, and appends every message it finds to AOut in
// order; on failure AOut keeps what was appended before the fault.
bool ReadElement(TSimCursor ACursor, int ADepth, std::vector<TSimMessage>& AOut, QString& AWhy) {
    static const char bundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
    // A bundle starts with the eight bytes "#bundle" and its zero byte; anything else is read as a
    // message.
    if (ACursor.Left() >= 8 && std::memcmp(ACursor.At(), bundle, 8) == 0) {
        if (ADepth >= MaxBundleDepth) {
            AWhy = QStringLiteral("bundles nested too deep");
            return false;
        }
        std::uint64_t timeTag = 0;
        // The 64-bit time tag follows the header and is read only to move past it.
        if (!ACursor.Skip(8) || !ACursor.Be64(timeTag)) {
            AWhy = QStringLiteral("a bundle without its time tag");
            return false;
        }
        while (ACursor.Left() > 0) {
            std::uint32_t size = 0;
            // Each bundle element is a 32-bit size followed by that many bytes. A size of zero,
            // one that is not a multiple of four, or one that runs past the end stops the read.
            if (!ACursor.Be32(size) || size == 0 || size % 4 != 0 || size > ACursor.Left()) {
                AWhy = QStringLiteral("a bundle element of a size that does not fit");
                return false;
            }
            // The nested cursor ends at the element's size, so a message cannot run into the next
            // element.
            if (!ReadElement(TSimCursor(ACursor.At(), ACursor.At() + size), ADepth + 1, AOut, AWhy))
                return false;
            ACursor.Skip(size);
        }
        return true;
    }
    TSimMessage m;
    if (!ReadMessage(ACursor, m, AWhy)) return false;
    AOut.push_back(std::move(m));
    return true;
}

// The number at the start of AText (an optional '-' and decimal digits, no leading zero),
// and how many characters it takes; 0 characters when there is none.
int LeadingNumber(const QByteArray& AText, int AFrom, long long& AValue) {
    // At most nine digits are taken, so the value fits a long long. For "/in12/x" read from index
    // 3 it gives 12 and returns 2; for "-1" it gives -1 and returns 2.
    int i = AFrom;
    const bool negative = i < AText.size() && AText[i] == '-';
    if (negative) ++i;
    const int digits = i;
    while (i < AText.size() && AText[i] >= '0' && AText[i] <= '9' && i - digits < 9)
        ++i;
    // No digits, or a '0' followed by more digits, counts as no number: "07" gives 0 characters,
    // while "0" is read as 0.
    if (i == digits || (AText[digits] == '0' && i - digits > 1)) return 0;
    AValue = AText.mid(digits, i - digits).toLongLong();
    if (negative) AValue = -AValue;
    return i - AFrom;
}

// Whether AAddress matches APattern ("{a..b}" stands for a number from a to b).
bool AddressMatches(const QByteArray& APattern, const QByteArray& AAddress) {
    // p walks the pattern and a walks the address; literal bytes must match one for one.
    int p = 0, a = 0;
    while (p < APattern.size()) {
        if (APattern[p] == '{') {
            const int close = APattern.indexOf('}', p);
            // "{1..8}" yields the bounds "1", "" and "8"; address text "3/..." is then read as 3
            // and skipped.
            const QList<QByteArray> bounds = APattern.mid(p + 1, close - p - 1).split('.');
            // "a..b" splits into a, "", b.
            if (close < 0 || bounds.size() != 3) return false;
            long long v = 0;
            const int n = LeadingNumber(AAddress, a, v);
            // The bounds are compared as whole numbers, so "{-1..-1}" matches only "-1".
            if (n == 0 || v < bounds[0].toLongLong() || v > bounds[2].toLongLong()) return false;
            a += n;
            p = close + 1;
            continue;
        }
        if (a >= AAddress.size() || APattern[p] != AAddress[a]) return false;
        ++p;
        ++a;
    }
    // The whole address must be used up, so "/in1/x" does not match a pattern for "/in1".
    return a == AAddress.size();
}

// Tags match position by position. A 'T' or 'F' in the accepted tags takes either Boolean tag from
// the wire, so accepted "FF" matches "TF".
bool TagsMatch(const QByteArray& AAccepted, const QByteArray& AWire) {
    if (AAccepted.size() != AWire.size()) return false;
    for (int i = 0; i < AWire.size(); ++i) {
        const bool boolean = AAccepted[i] == 'T' || AAccepted[i] == 'F';
        if (boolean ? AWire[i] != 'T' && AWire[i] != 'F' : AWire[i] != AAccepted[i]) return false;
    }
    return true;
}

// Empty when AArg keeps ARule; otherwise why not.
QString ArgRefusal(const TSimArg& AArg, const TSimArgRule& ARule) {
    switch (AArg.Tag) {
    case 'i':
    case 'h':
    case 'f':
    case 'd': {
        // Integers are compared as doubles, so one range list serves all four numeric tags.
        const double v = AArg.Tag == 'i' || AArg.Tag == 'h' ? double(AArg.Int) : AArg.Real;
        // NaN fails every comparison, so it is refused here even under SimAny.
        if (std::isnan(v)) return QStringLiteral("not a number");
        if (ARule.Ranges.empty()) return {};
        for (const auto& r : ARule.Ranges)
            if (v >= r.Lo && v <= r.Hi) return {};
        return QStringLiteral("%1 is out of range").arg(v);
    }
    case 's':
    case 'S':
    case 'b':
        // A negative MaxBytes sets no limit.
        if (ARule.MaxBytes >= 0 && AArg.Bytes.size() > ARule.MaxBytes)
            return QStringLiteral("%1 bytes where at most %2 fit")
                .arg(AArg.Bytes.size())
                .arg(ARule.MaxBytes);
        return {};
    default:
        // Tags with no rule here, such as 't', 'c' or the Booleans, always pass.
        return {};
    }
}

} // namespace

bool SimReadDatagram(const QByteArray& AData, std::vector<TSimMessage>& AOut, QString& AWhy) {
    // OSC elements are whole 32-bit words, so an empty datagram or a length that is not a multiple
    // of four is refused before parsing.
    if (AData.isEmpty() || AData.size() % 4 != 0) {
        AWhy = QStringLiteral("a datagram of %1 bytes").arg(AData.size());
        return false;
    }
    return ReadElement(TSimCursor(AData.constData(), AData.constData() + AData.size()), 0, AOut,
                       AWhy);
}

// A malformed datagram yields an empty list, the same as a datagram with no messages.
QList<QByteArray> SimDatagramAddresses(const QByteArray& AData) {
    std::vector<TSimMessage> messages;
    QString why;
    QList<QByteArray> r;
    if (!SimReadDatagram(AData, messages, why)) return r;
    for (const auto& m : messages)
        r << m.Address;
    return r;
}

TSimArgRule SimRange(double ALo, double AHi) {
    return SimRanges({{ALo, AHi}});
}

TSimArgRule SimRanges(std::vector<TSimArgRule::TRange> ARanges) {
    TSimArgRule r;
    r.Ranges = std::move(ARanges);
    return r;
}

TSimArgRule SimBytes(int AMax) {
    TSimArgRule r;
    r.MaxBytes = AMax;
    return r;
}

TSimVocabulary& TSimVocabulary::Add(const QByteArray& AAddress, const QByteArray& ATags,
                                    std::vector<TSimArgRule> ARules) {
    // Entries are kept in the order they are added, with no check for duplicates; Refusal accepts
    // on the first entry that fits.
    FEntries.push_back({AAddress, ATags, std::move(ARules)});
    return *this;
}

TSimVocabulary& TSimVocabulary::Add(const TSimVocabulary& AOther) {
    // Appends the other vocabulary's entries after these, which is how the device vocabularies are
    // composed.
    FEntries.insert(FEntries.end(), AOther.FEntries.begin(), AOther.FEntries.end());
    return *this;
}

QString TSimVocabulary::Refusal(const TSimMessage& AMessage) const {
    QStringList why;
    for (const TEntry& e : FEntries) {
        // Entries for other addresses add no reason, so a message that matches no address gets the
        // generic refusal below.
        if (!AddressMatches(e.Address, AMessage.Address)) continue;
        // An entry whose address matches but whose tags differ records the tags it would take, for
        // example ",iT is taken", and the next entry is tried.
        if (!TagsMatch(e.Tags, AMessage.Tags)) {
            why << QStringLiteral(",%1 is taken").arg(QString::fromLatin1(e.Tags));
            continue;
        }
        QString argWhy;
        // Rules apply by position, and checking stops at the first refused argument; the index in
        // the reason counts from zero.
        for (std::size_t i = 0; i < AMessage.Args.size() && i < e.Rules.size() && argWhy.isEmpty();
             ++i) {
            const QString w = ArgRefusal(AMessage.Args[i], e.Rules[i]);
            if (!w.isEmpty()) argWhy = QStringLiteral("argument %1: %2").arg(i).arg(w);
        }
        // Arguments beyond the rules are checked as SimAny, which refuses only NaN.
        for (std::size_t i = e.Rules.size(); i < AMessage.Args.size() && argWhy.isEmpty(); ++i)
            argWhy = ArgRefusal(AMessage.Args[i], SimAny());
        // The first entry whose address, tags and arguments all fit accepts the message.
        if (argWhy.isEmpty()) return {};
        why << argWhy;
    }
    // Every refusal starts with the message's address and tags, followed by the reasons from all
    // entries that matched the address, joined by "; ".
    const QString head =
        QStringLiteral("%1 ,%2: ")
            .arg(QString::fromLatin1(AMessage.Address), QString::fromLatin1(AMessage.Tags));
    return head + (why.isEmpty() ? QStringLiteral("not a message of the device")
                                 : why.join(QStringLiteral("; ")));
}

TSimVocabulary SimDeviceLayerVocabulary() {
    // One rule shared by "/osc/add" and "/osc/del".
    const TSimArgRule port = SimRange(0, 65535);
    TSimVocabulary v;
    v.Add("/osc/flow", "iiTT")
        .Add("/osc/passSet", "ii")
        .Add("/osc/passGet", "")
        .Add("/osc/setOptions", "i")
        .Add("/osc/getOptions", "")
        .Add("/osc/setInfo", "ss")
        .Add("/osc/setTimeStamp", "ii")
        .Add("/osc/disconnect", "")
        .Add("/osc/restart", "i", {SimRange(0, 1)})
        .Add("/osc/update", "fiib")
        .Add("/osc/setNetInfo", "iiiiT")
        .Add("/osc/info", "")
        .Add("/osc/fport", "i", {SimRange(1, 65535)})
        .Add("/osc/add", "i", {port})
        .Add("/osc/del", "i", {port});
    return v;
}

TSimVocabulary SimPresetsVocabulary(int ANPresets) {
    // Held as a double to serve as a range bound; with 8 presets, setStatus accepts 1 to 8.
    const double n = ANPresets;
    const TSimArgRule preset = SimRange(1, n);
    TSimVocabulary v;
    v.Add("/presets/getStatus", "")
        .Add("/presets/setStatus", "i", {preset})
        // -1: the whole preset.
        .Add("/presets/get", "iT", {SimRanges({{-1, -1}, {1, n}})})
        .Add("/presets/edit/store", "")
        .Add("/presets/edit/getNames", "")
        .Add("/presets/edit/setName", "is", {preset})
        .Add("/presets/edit/exec", "i", {preset})
        .Add("/presets/edit/exec/get", "")
        .Add("/presets/live/store", "i", {preset})
        .Add("/presets/live/push", "")
        .Add("/presets/live/pop", "")
        // -1: the last preset executed; -2 as a bank may also hold it.
        .Add("/presets/onstart/set", "i", {SimRanges({{-2, -1}, {1, n}})})
        .Add("/presets/onstart/get", "");
    return v;
}

TSimVocabulary SimChannelNamesVocabulary(int AInputs, int AOutputs) {
    // With 8 inputs this gives "/in{1..8}", which matches "/in1" to "/in8".
    const QByteArray in = "/in{1.." + QByteArray::number(AInputs) + "}";
    const QByteArray out = "/out{1.." + QByteArray::number(AOutputs) + "}";
    TSimVocabulary v;
    v.Add(in + "/setName", "s")
        .Add(out + "/setName", "s")
        .Add(in + "/getName", "")
        .Add(out + "/getName", "")
        .Add("/ch/getNames", "");
    return v;
}

TSimVocabulary SimProcessorBlocksVocabulary(int AOutputs, int AMixerInputs, int ABands) {
    const QByteArray out = "/out{1.." + QByteArray::number(AOutputs) + "}";
    const QByteArray matrix = out + "/matrix/in{1.." + QByteArray::number(AMixerInputs) + "}";
    const TSimArgRule any = SimAny();
    const TSimArgRule filter = SimRange(0, 19);
    const TSimArgRule cut = SimRange(0, 8);
    const TSimArgRule order = SimRange(0, std::numeric_limits<std::int32_t>::max());
    TSimVocabulary v;
    // Each gain base gets the same six entries: the numbered outputs, the master "/out-1" and each
    // mixer crosspoint.
    for (const QByteArray& gain : {out + "/gain", QByteArray("/out{-1..-1}/gain"), matrix})
        v.Add(gain, "fFF")
            .Add(gain, "TfFF")
            .Add(gain + "/value", "f")
            .Add(gain + "/mute", "T")
            .Add(gain + "/fade", "f")
            .Add(gain + "/inc", "f");
    // With 8 outputs and 7 bands this matches addresses such as "/out3/eq/5".
    const QByteArray band = out + "/eq/{1.." + QByteArray::number(ABands) + "}";
    // In the forms led by 'T', the first rule is SimAny for the Boolean, so the later rules line
    // up with the same arguments as in the plain form.
    v.Add(band, "ifff", {filter})
        .Add(band, "Tifff", {any, filter})
        .Add(out + "/eq/init", "T")
        .Add(out + "/xover", "iiiiff", {cut, cut, order, order})
        .Add(out + "/xover", "Tiiiiff", {any, cut, cut, order, order})
        .Add(out + "/dynamic", "ffffffffffffFFFF")
        .Add(out + "/dynamic", "TffffffffffffFFFF");
    return v;
}

} // namespace korvel::simtest
