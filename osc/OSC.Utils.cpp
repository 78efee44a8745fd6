/*
 * Encodes and decodes the OSC wire format: big-endian 32- and 64-bit words, NUL-terminated strings
 * and size-prefixed blobs padded to four bytes, and bundles of size-prefixed elements. The Append
 * functions write into a caller's buffer, and the Bytes wrappers return a fresh array. The readers
 * advance a TOSCReader and fail it on short input; once it has failed, every later read returns
 * false at once. UnpackOSCPacket walks nested bundles and hands each message to a callback,
 * reporting malformed input through a second one.
 */
#include "osc/OSC.Utils.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace korvel {

QByteArray OSCAnsiBytes(const QString& AText) {
    QByteArray out;
    out.reserve(AText.size());
    const QChar* p = AText.constData();
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        // The Latin-1 range maps byte for byte and anything above becomes '?'; for example 'é'
        // then '€' gives 0xE9 then '?'.
        if (c < 0x100) {
            out.append(static_cast<char>(c));
        } else {
            // A surrogate pair is one character.
            if (QChar::isHighSurrogate(c) && i + 1 < n && p[i + 1].isLowSurrogate()) ++i;
            out.append('?');
        }
    }
    return out;
}

QString OSCAnsiText(std::string_view ABytes) {
    // Each byte becomes the code point of the same value, the inverse of OSCAnsiBytes for text
    // within Latin-1.
    return QString::fromLatin1(ABytes.data(), static_cast<qsizetype>(ABytes.size()));
}

QString OSCLogText(QStringView AText) {
    if (AText.size() <= OSCLogTextMax) return AText.toString();
    // Not between the two halves of a surrogate pair.
    const qsizetype cut =
        AText[OSCLogTextMax - 1].isHighSurrogate() ? OSCLogTextMax - 1 : OSCLogTextMax;
    // The full length is appended: a 5000-character text is logged as its first OSCLogTextMax
    // characters plus "... (5000 characters)".
    return AText.left(cut).toString() + QStringLiteral("... (%1 characters)").arg(AText.size());
}

QString OSCReceivedName(QStringView AText) {
    // One character past the limit tells whether the cut falls inside a sequence.
    QString v;
    v.reserve(std::min(AText.size(), OSCReceivedNameMax + 1));
    for (const QChar c : AText) {
        // Control characters and DEL are skipped before counting, so they do not use up the limit.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) continue;
        v.append(c);
        if (v.size() > OSCReceivedNameMax) break;
    }
    if (v.size() <= OSCReceivedNameMax) return v;
    // Each character is treated as one byte, and values 0x80 to 0xBF match a UTF-8 continuation
    // byte.
    const auto continuation = [&](qsizetype i) { return (v[i].unicode() & 0xFFC0) == 0x80; };
    qsizetype cut = OSCReceivedNameMax;
    if (continuation(cut)) {
        // Back to the lead byte (a sequence is at most four bytes); when the sequence it
        // starts reaches past the cut, it goes whole.
        qsizetype lead = cut - 1;
        while (lead > cut - 4 && lead > 0 && continuation(lead))
            --lead;
        const char16_t b = v[lead].unicode();
        // The sequence length comes from the lead byte; a byte that cannot lead gives 0, so the
        // cut stays. Example with a limit of 10: v[8..10] = E2 82 AC gives lead 8 and length 3,
        // and since 8+3 > 10 the cut moves to 8 and the whole sequence goes.
        const qsizetype length = b >= 0xC2 && b <= 0xDF   ? 2
                                 : b >= 0xE0 && b <= 0xEF ? 3
                                 : b >= 0xF0 && b <= 0xF4 ? 4
                                                          : 0;
        if (lead + length > cut) cut = lead;
    }
    v.truncate(cut);
    return v;
}

static std::string_view UpToNul(std::string_view s) {
    const auto nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

void AppendOSCString(QByteArray& Dest, std::string_view AText) {
    // Cut at the first embedded NUL, which a reader would take as the end of the string; the rest
    // up to OSCStringSize is NUL padding.
    AText = UpToNul(AText);
    const int total = OSCStringSize(AText.size());
    Dest.append(AText.data(), static_cast<qsizetype>(AText.size()));
    Dest.append(static_cast<qsizetype>(total - AText.size()), '\0');
}

void AppendOSCInt32(QByteArray& Dest, std::uint32_t Value) {
    // Most significant byte first: 0x01020304 is written as 01 02 03 04.
    const char b[4] = {static_cast<char>(Value >> 24), static_cast<char>(Value >> 16),
                       static_cast<char>(Value >> 8), static_cast<char>(Value)};
    Dest.append(b, 4);
}

void AppendOSCInt64(QByteArray& Dest, std::uint64_t Value) {
    // The high word comes first, keeping the whole 64-bit value big-endian.
    AppendOSCInt32(Dest, static_cast<std::uint32_t>(Value >> 32));
    AppendOSCInt32(Dest, static_cast<std::uint32_t>(Value));
}

void AppendOSCFloat(QByteArray& Dest, float Value) {
    // The IEEE bit pattern goes out as an int32, so 1.0f is written as 3F 80 00 00.
    AppendOSCInt32(Dest, std::bit_cast<std::uint32_t>(Value));
}

void AppendOSCBlob(QByteArray& Dest, std::string_view AData, bool APadBlobs) {
    AppendOSCInt32(Dest, static_cast<std::uint32_t>(AData.size()));
    Dest.append(AData.data(), static_cast<qsizetype>(AData.size()));
    // The padding is whatever OSCBlobSize allows beyond the 4-byte size field and the data.
    const int pad = OSCBlobSize(AData.size(), APadBlobs) - 4 - static_cast<int>(AData.size());
    Dest.append(pad, '\0');
}

static std::string_view View(const QByteArray& a) {
    return {a.constData(), static_cast<std::size_t>(a.size())};
}

QByteArray OSCStringBytes(const QString& AText) {
    return OSCStringBytes(OSCAnsiBytes(AText));
}
QByteArray OSCStringBytes(const QByteArray& AAnsi) {
    QByteArray r;
    AppendOSCString(r, View(AAnsi));
    return r;
}
QByteArray OSCInt32Bytes(std::int32_t Value) {
    // Reinterpreted as unsigned, so -1 is written as FF FF FF FF.
    return OSCInt32Bytes(static_cast<std::uint32_t>(Value));
}
QByteArray OSCInt32Bytes(std::uint32_t Value) {
    QByteArray r;
    AppendOSCInt32(r, Value);
    return r;
}
QByteArray OSCInt64Bytes(std::uint64_t Value) {
    QByteArray r;
    AppendOSCInt64(r, Value);
    return r;
}
QByteArray OSCFloatBytes(float Value) {
    QByteArray r;
    AppendOSCFloat(r, Value);
    return r;
}
QByteArray OSCBlobBytes(const QByteArray& AData, bool APadBlobs) {
    QByteArray r;
    AppendOSCBlob(r, View(AData), APadBlobs);
    return r;
}
QByteArray OSCConcatBytes(std::initializer_list<QByteArray> AParts) {
    QByteArray r;
    for (const auto& p : AParts)
        r.append(p);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Readers

bool ReadOSCString(TOSCReader& R, std::string_view& Value) {
    // A reader that has already failed stays failed: Value and Pos are left untouched.
    if (!R.Ok()) return false;
    const std::size_t avail = R.Remaining();
    const void* nul = std::memchr(R.Pos, 0, avail);
    if (!nul) return R.Fail(QStringLiteral("OSC string without its terminating NUL"));
    // len excludes the NUL, while total is the padded size that must also fit: "abc" takes 4 bytes
    // and "abcd" takes 8.
    const std::size_t len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - R.Pos);
    const std::size_t total = static_cast<std::size_t>(OSCStringSize(len));
    if (total > avail) return R.Fail(QStringLiteral("OSC string without its padding"));
    // Value points into the packet buffer and is valid only as long as that buffer lives.
    Value = std::string_view(reinterpret_cast<const char*>(R.Pos), len);
    R.Pos += total;
    return true;
}

bool ReadOSCInt32(TOSCReader& R, std::int32_t& Value) {
    if (!R.Ok()) return false;
    if (R.Remaining() < 4) return R.Fail(QStringLiteral("OSC argument runs past the message"));
    Value = static_cast<std::int32_t>(OSCLoadBE32(R.Pos));
    R.Pos += 4;
    return true;
}

bool ReadOSCFloat(TOSCReader& R, float& Value) {
    std::int32_t v = 0;
    if (!ReadOSCInt32(R, v)) return false;
    Value = std::bit_cast<float>(v);
    return true;
}

bool ReadOSCInt64(TOSCReader& R, std::uint64_t& Value) {
    if (!R.Ok()) return false;
    if (R.Remaining() < 8) return R.Fail(QStringLiteral("OSC argument runs past the message"));
    Value = (std::uint64_t(OSCLoadBE32(R.Pos)) << 32) | OSCLoadBE32(R.Pos + 4);
    R.Pos += 8;
    return true;
}

bool ReadOSCBlob(TOSCReader& R, std::string_view& Value) {
    if (!R.Ok()) return false;
    if (R.Remaining() < 4) return R.Fail(QStringLiteral("OSC blob size runs past the message"));
    const std::uint32_t n = OSCLoadBE32(R.Pos);
    const std::size_t avail = R.Remaining() - 4;
    // The size is checked before it is rounded, so a huge size cannot wrap around.
    if (n > avail)
        return R.Fail(QStringLiteral("OSC blob of %1 bytes runs past the message").arg(n));
    // Rounded up to a multiple of four, so n = 5 takes 8 bytes; n was already checked, so the
    // addition cannot wrap.
    const std::size_t padded = (std::size_t(n) + 3) & ~std::size_t(3);
    if (padded > avail) return R.Fail(QStringLiteral("OSC blob without its padding"));
    Value = std::string_view(reinterpret_cast<const char*>(R.Pos + 4), n);
    R.Pos += 4 + padded;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bundles

void AppendOSCBundle(QByteArray& Dest, std::span<IOSCMethod* const> AMethods,
                     std::uint64_t ATimeTag, const std::function<void(IOSCMethod*)>& ABeforeEach) {
    // Reserves the 16-byte head plus an estimate of 64 bytes per method, to limit regrowth while
    // appending.
    Dest.reserve(Dest.size() + 16 + 64 * static_cast<qsizetype>(AMethods.size()));
    const qsizetype at = Dest.size();
    Dest.resize(at + 16);
    // The head is the 8-byte bundle marker followed by the 64-bit time tag in big-endian order.
    std::memcpy(Dest.data() + at, OSC_BUNDLE_HEADER, 8);
    OSCStoreBE32(Dest.data() + at + 8, static_cast<std::uint32_t>(ATimeTag >> 32));
    OSCStoreBE32(Dest.data() + at + 12, static_cast<std::uint32_t>(ATimeTag));
    for (IOSCMethod* m : AMethods) {
        // Null entries are skipped and leave no element in the bundle.
        if (!m) continue;
        // Runs before each method is encoded, so whatever it changes is what gets written.
        if (ABeforeEach) ABeforeEach(m);
        const qsizetype sizeAt = Dest.size();
        // The size slot is reserved, the message encoded, then the slot is filled with the bytes
        // written: a 12-byte message stores 12.
        Dest.resize(sizeAt + 4);
        m->AppendOSCBytes(Dest);
        OSCStoreBE32(Dest.data() + sizeAt, static_cast<std::uint32_t>(Dest.size() - sizeAt - 4));
    }
}

namespace {
bool IsBundle(const std::uint8_t* AData, std::size_t ALength) {
    // Strictly more than 8 bytes: a packet made only of the marker is handed over as a message.
    return ALength > 8 && std::memcmp(AData, OSC_BUNDLE_HEADER, 8) == 0;
}

void Unpack(const std::uint8_t* AData, std::size_t ALength, int ADepth,
            const std::function<void(const std::uint8_t*, std::size_t)>& AOnMessage,
            const std::function<void(const QString&)>& AOnError) {
    if (!IsBundle(AData, ALength)) {
        AOnMessage(AData, ALength);
        return;
    }
    // The depth bound keeps recursion finite on deeply nested input.
    if (ADepth >= OSC_MAX_BUNDLE_DEPTH) {
        if (AOnError)
            AOnError(QStringLiteral("OSC bundle nested deeper than %1 levels dropped")
                         .arg(OSC_MAX_BUNDLE_DEPTH));
        return;
    }
    // A bundle with nothing after its time tag holds nothing.
    if (ALength < 17) return;
    std::size_t pos = 16; // header and time tag; the time tag is not used
    while (pos < ALength) {
        if (ALength - pos < 4) {
            if (AOnError) AOnError(QStringLiteral("OSC bundle element size cut short"));
            return;
        }
        // Read as signed, so a size with its top bit set becomes negative and is refused below.
        const auto size = static_cast<std::int32_t>(OSCLoadBE32(AData + pos));
        pos += 4;
        // A zero, negative or oversized element stops the rest of the bundle; elements already
        // unpacked have been delivered.
        if (size <= 0 || static_cast<std::size_t>(size) > ALength - pos) {
            if (AOnError)
                AOnError(QStringLiteral("OSC bundle element of %1 bytes does not fit the bundle")
                             .arg(size));
            return;
        }
        // An element may itself be a bundle, one level deeper.
        Unpack(AData + pos, static_cast<std::size_t>(size), ADepth + 1, AOnMessage, AOnError);
        pos += static_cast<std::size_t>(size);
    }
}
} // namespace

void UnpackOSCPacket(const std::uint8_t* AData, std::size_t ALength,
                     const std::function<void(const std::uint8_t*, std::size_t)>& AOnMessage,
                     const std::function<void(const QString&)>& AOnError) {
    // Null or empty input is reported as an error and not unpacked.
    if (!AData || ALength == 0) {
        if (AOnError) AOnError(QStringLiteral("Empty OSC packet dropped"));
        return;
    }
    Unpack(AData, ALength, 0, AOnMessage, AOnError);
}

} // namespace korvel
