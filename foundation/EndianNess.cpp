/*
 * Implements the packing streams and the per-field packing behind TEndianNess. A save walks the
 * class's field tables from the root class down to the object's own class, and each field's Write
 * function aligns a scalar within the growing QByteArray, reverses its bytes when the requested
 * order differs from the host's, and appends it. A load mirrors this over a read position that
 * throws EReadError instead of passing the end of the data. Nested objects reuse their parent's
 * stream, so alignment always counts from the first byte of the outermost stream.
 */
#include "foundation/EndianNess.h"

#include <algorithm>

namespace korvel {

namespace {

// Padding a stream of ASize bytes needs before a scalar of AValueSize bytes.
std::size_t PaddingFor(std::size_t AStreamSize, std::size_t AValueSize) {
    // A size that is a multiple of 4 pads to the next multiple of 4: stream length 6 with an
    // 8-byte value gives (4 - 2) % 4 = 2 bytes, and length 8 gives 0. Another even size pads one
    // byte when the length is odd.
    if (AValueSize % 4 == 0) return (4 - AStreamSize % 4) % 4;
    if (AValueSize % 2 == 0) return AStreamSize % 2;
    return 0;
}

bool NeedsReversal(TEndianNessType E) {
    // Reversal is needed exactly when the requested order differs from the host's, for example
    // big-endian output on a little-endian host.
    return (E == enBigEndian) != (std::endian::native == std::endian::big);
}

} // namespace

void endianChange(const void* BufInput, void* BufOutput, std::size_t ASize) {
    if (ASize == 0) return;
    auto* out = static_cast<std::uint8_t*>(BufOutput);
    // The copy is skipped for in-place use. The whole block is then reversed, so an 8-byte value
    // or a record is turned as one unit, not word by word.
    if (BufInput != BufOutput) std::memmove(out, BufInput, ASize);
    std::reverse(out, out + ASize);
}

// ---- streams ----------------------------------------------------------------------------

void TENWriteStream::Align(std::size_t ASize) {
    WriteZeros(PaddingFor(static_cast<std::size_t>(FData.size()), ASize));
}

void TENWriteStream::Write(const void* ABytes, std::size_t ACount) {
    FData.append(static_cast<const char*>(ABytes), static_cast<qsizetype>(ACount));
}

void TENWriteStream::WriteZeros(std::size_t ACount) {
    if (ACount) FData.append(static_cast<qsizetype>(ACount), '\0');
}

void TENReadStream::Align(std::size_t ASize) {
    std::size_t pad = PaddingFor(FPos, ASize);
    // FPos never exceeds FSize, so FSize - FPos is the count of bytes left; checking before moving
    // keeps that rule for every later read.
    if (pad > FSize - FPos) throw EReadError(QStringLiteral("Stream read error"));
    FPos += pad;
}

void TENReadStream::Read(void* ABuffer, std::size_t ACount) {
    if (ACount > FSize - FPos) throw EReadError(QStringLiteral("Stream read error"));
    if (ACount) std::memcpy(ABuffer, FData + FPos, ACount);
    FPos += ACount;
}

std::string TENReadStream::ReadUntilZero() {
    const std::uint8_t* start = FData + FPos;
    // memchr searches only the unread bytes, and nothing is searched at the end of the data, so a
    // missing terminator becomes EReadError.
    const void* zero = FPos < FSize ? std::memchr(start, 0, FSize - FPos) : nullptr;
    if (!zero) throw EReadError(QStringLiteral("Stream read error"));
    std::size_t len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start);
    std::string text(reinterpret_cast<const char*>(start), len);
    // The extra byte consumes the terminator, so the next read starts just after it.
    FPos += len + 1;
    return text;
}

// ---- values -----------------------------------------------------------------------------

namespace en_detail {

void WriteScalar(TENWriteStream& S, const void* AValue, std::size_t ASize, TEndianNessType E) {
    // Values of up to 64 bytes are copied to the stack and larger ones to the heap. Working on a
    // copy lets the reversal leave the caller's value untouched.
    std::uint8_t buf[64];
    std::vector<std::uint8_t> big;
    std::uint8_t* p = buf;
    if (ASize > sizeof buf) {
        big.resize(ASize);
        p = big.data();
    }
    std::memcpy(p, AValue, ASize);
    if (NeedsReversal(E)) endianChange(p, p, ASize);
    // Padding goes in after the reversal and before the bytes, as zero bytes, at the same point
    // where ReadScalar skips it.
    S.Align(ASize);
    S.Write(p, ASize);
}

void ReadScalar(TENReadStream& S, void* AValue, std::size_t ASize, TEndianNessType E) {
    // Aligning with the same size as the write keeps the read position in step with the written
    // layout.
    S.Align(ASize);
    S.Read(AValue, ASize);
    if (NeedsReversal(E)) endianChange(AValue, AValue, ASize);
}

void WriteText(TENWriteStream& S, const QByteArray& ALatin1, int AMaxLen) {
    if (AMaxLen < 0) {
        // Up to the first zero, then the terminator (a zero inside would end it anyway).
        qsizetype n = ALatin1.indexOf('\0');
        if (n < 0) n = ALatin1.size();
        S.Write(ALatin1.constData(), static_cast<std::size_t>(n));
        S.WriteZeros(1);
        return;
    }
    // Fixed length: with max 5, "AB" is written as AB plus three zeros, and a longer text is cut
    // to five bytes with no terminator.
    std::size_t max = static_cast<std::size_t>(AMaxLen);
    std::size_t n = std::min(max, static_cast<std::size_t>(ALatin1.size()));
    S.Write(ALatin1.constData(), n);
    S.WriteZeros(max - n);
}

QByteArray ReadText(TENReadStream& S, int AMaxLen) {
    if (AMaxLen < 0) {
        std::string t = S.ReadUntilZero();
        return QByteArray(t.data(), static_cast<qsizetype>(t.size()));
    }
    // Exactly AMaxLen bytes are consumed, then the text is cut at the first zero so the filler
    // disappears; a field with no zero keeps all its bytes.
    QByteArray raw(AMaxLen, '\0');
    S.Read(raw.data(), static_cast<std::size_t>(AMaxLen));
    qsizetype zero = raw.indexOf('\0');
    if (zero >= 0) raw.truncate(zero);
    return raw;
}

void ThrowNested() {
    throw EEndianNess(QStringLiteral("Nested objects MUST be TNewEndianNess"));
}

} // namespace en_detail

// ---- TEndianNess ------------------------------------------------------------------------

const TENClassInfo& TEndianNess::ClassFields() {
    // The root table has no base and no fields; every chain ends here.
    static const TENClassInfo info{"TEndianNess", nullptr, {}};
    return info;
}

void TEndianNess::ForEachField(const TENClassInfo& Info, auto&& F) const {
    // Base class first: walk the chain up, then the tables down.
    const TENClassInfo* chain[32];
    // At most 32 tables are collected, starting from the object's own class and moving toward the
    // root.
    int n = 0;
    for (const TENClassInfo* c = &Info; c && n < 32; c = c->Base)
        chain[n++] = c;
    // Walking the collected chain backwards puts the root class's fields first on the wire.
    for (int i = n - 1; i >= 0; --i)
        for (const TENField& f : chain[i]->Fields)
            if (!f.Excluded) F(f);
}

void TEndianNess::InitFields() {
    ForEachField(FieldTable(), [this](const TENField& f) { f.Init(*this, f); });
}

void TEndianNess::SaveToStream(TENWriteStream& S, TEndianNessType AEndian) const {
    // fEndian is mutable so even a const save records the order, and it is set before any field is
    // written.
    fEndian = AEndian;
    ForEachField(FieldTable(), [&](const TENField& f) {
        try {
            f.Write(*this, S, AEndian, f);
        } catch (...) {
            // Any failure, including a nested object's own "Error on Field", is replaced by this
            // message. A failing nested field is therefore reported under the outermost field's
            // name.
            throw EEndianNess(QStringLiteral("Error on Field: ") + QLatin1String(f.Name));
        }
    });
}

void TEndianNess::SaveToStream(QByteArray& S, TEndianNessType AEndian) const {
    // Bytes are appended to S, and alignment counts from S's first byte, earlier content included.
    TENWriteStream w(S);
    SaveToStream(w, AEndian);
}

QByteArray TEndianNess::SaveToBytes(TEndianNessType AEndian) const {
    QByteArray b;
    SaveToStream(b, AEndian);
    return b;
}

void TEndianNess::LoadFromStream(TENReadStream& S, TEndianNessType AEndian) {
    fEndian = AEndian;
    // Loads are not wrapped, so an EReadError from a field reaches the caller as it is.
    ForEachField(FieldTable(), [&](const TENField& f) { f.Read(*this, S, AEndian, f); });
}

void TEndianNess::LoadFromStream(const std::uint8_t* AData, std::size_t ASize,
                                 TEndianNessType AEndian) {
    // A fresh stream at position 0 over borrowed bytes, which must stay valid for the whole load.
    TENReadStream r(AData, ASize);
    LoadFromStream(r, AEndian);
}

void TEndianNess::LoadFromStream(const QByteArray& ABytes, TEndianNessType AEndian) {
    LoadFromStream(reinterpret_cast<const std::uint8_t*>(ABytes.constData()),
                   static_cast<std::size_t>(ABytes.size()), AEndian);
}

} // namespace korvel
