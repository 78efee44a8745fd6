/*
 * Exposes the library's checksum and byte routines as C entry points. Each entry point checks its
 * raw pointers and lengths, turns them into spans or UTF-8 file names and calls the korvel routine
 * of the same name. It then turns an empty optional into the error value the header gives for that
 * routine. A table of their addresses, read by KeepProgramExports, keeps every routine linked into
 * the program.
 */
#include "foundation/ProgramExports.h"

#include "foundation/CRC.h"
#include "foundation/CommonFunctions.h"

#include <QString>

#include <climits>
#include <cstring>

namespace {

using korvel::TByteSpan;

// Null data is allowed only with a length of 0.
bool ValidData(const void* data, std::size_t size) {
    return data || size == 0;
}

TByteSpan Span(const void* data, std::size_t size) {
    // With null data the span is given length 0, so it never claims bytes behind a null pointer.
    return {static_cast<const std::uint8_t*>(data), data ? size : 0};
}

QString FileNameOf(const char* name) {
    return name ? QString::fromUtf8(name) : QString();
}

// An empty optional becomes -1, which no CRC-8 value (0..255) can be.
int CRC8Result(const std::optional<std::uint8_t>& crc) {
    return crc ? static_cast<int>(*crc) : -1;
}

} // namespace

KORVEL_EXPORT void DoubleWordToLongWord(const std::uint8_t* Buffer, std::uint32_t* A,
                                        std::uint32_t* B) {
    // A null pointer writes nothing and leaves A and B as they were.
    if (!Buffer || !A || !B) return;
    // Buffer must hold at least 8 bytes; the fixed-size span assumes it without checking.
    korvel::DoubleWordToLongWord(std::span<const std::uint8_t, 8>(Buffer, 8), *A, *B);
}

KORVEL_EXPORT void LongWordToDoubleWord(std::uint8_t* Buffer, std::uint32_t A, std::uint32_t B) {
    if (!Buffer) return;
    korvel::LongWordToDoubleWord(std::span<std::uint8_t, 8>(Buffer, 8), A, B);
}

KORVEL_EXPORT int StrToBin(void* Buffer, const char* Text, int Size) {
    if (Size < 0 || (!Buffer && Size > 0)) return -1;
    // A null text or a Size of 0 is not an error: nothing is written and 0 is answered.
    if (!Text || Size == 0) return 0;
    auto* out = static_cast<std::uint8_t*>(Buffer);
    int n = 0;
    // Text[2n] is read only when it is not the end, Text[2n + 1] only when Text[2n] was a digit.
    while (n < Size) {
        const int hi = korvel::HexDigitValue(static_cast<unsigned char>(Text[2 * n]));
        if (hi < 0) break;
        const int lo = korvel::HexDigitValue(static_cast<unsigned char>(Text[2 * n + 1]));
        if (lo < 0) break;
        // A high digit of '1' and a low digit of 'A' give 1 << 4 | 10 = 0x1A.
        out[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return n;
}

KORVEL_EXPORT int BinToStr(const void* Buffer, int Size, char* Text, int TextSize) {
    // Capping Size at INT_MAX / 2 keeps the 2 * Size answer from overflowing.
    if (Size < 0 || Size > INT_MAX / 2 || TextSize < 0 || (!Buffer && Size > 0) ||
        (!Text && TextSize > 0))
        return -1;
    // With TextSize 0 nothing is written and only the needed length is answered, so a caller can
    // ask for the size first.
    if (TextSize > 0) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        // One character is kept back for the zero, and only whole bytes are written. With Size 4
        // and TextSize 6, (6 - 1) / 2 = 2 bytes give 4 digits and the zero; the answer of 8 shows
        // that the text was cut short.
        const int fit = std::min(Size, (TextSize - 1) / 2);
        const auto* in = static_cast<const std::uint8_t*>(Buffer);
        for (int i = 0; i < fit; ++i) {
            Text[2 * i] = kDigits[in[i] >> 4];
            Text[2 * i + 1] = kDigits[in[i] & 0x0F];
        }
        Text[2 * fit] = '\0';
    }
    return 2 * Size;
}

KORVEL_EXPORT bool checkCRCStream(const void* Data, std::size_t Size, std::int64_t Position,
                                  bool BlockWise, int BlockSize) {
    return ValidData(Data, Size) &&
           korvel::checkCRCStream(Span(Data, Size), Position, BlockWise, BlockSize);
}

KORVEL_EXPORT bool checkCRC(const char* FileName, std::int64_t Position, bool BlockWise,
                            int BlockSize) {
    return FileName && korvel::checkCRC(FileNameOf(FileName), Position, BlockWise, BlockSize);
}

KORVEL_EXPORT int getCRC8array(const std::uint8_t* Array, std::size_t ArraySize,
                               std::size_t Length) {
    // Only ArraySize is checked against a null Array; Length may not exceed it.
    if (Length > ArraySize || !ValidData(Array, ArraySize)) return -1;
    return korvel::genCRC8(Span(Array, Length));
}

KORVEL_EXPORT int genCRC8(const void* Data, std::size_t Length) {
    if (!ValidData(Data, Length)) return -1;
    return korvel::genCRC8(Span(Data, Length));
}

KORVEL_EXPORT int FileCRC8PBPStreamBounds(const void* Data, std::size_t Size, int BlockSize,
                                          std::int64_t First, std::int64_t Last) {
    if (!ValidData(Data, Size)) return 0;
    // An empty optional and invalid data both answer 0 here, as the header promises.
    return korvel::FileCRC8PBPStreamBounds(Span(Data, Size), BlockSize, First, Last).value_or(0);
}

KORVEL_EXPORT int FileCRC8PBPStream(const void* Data, std::size_t Size, int BlockSize) {
    if (!ValidData(Data, Size)) return -1;
    return CRC8Result(korvel::FileCRC8PBPStream(Span(Data, Size), BlockSize));
}

KORVEL_EXPORT int FileCRC8PBP(const char* FileName, int BlockSize) {
    if (!FileName) return 0;
    return korvel::FileCRC8PBP(FileNameOf(FileName), BlockSize).value_or(0);
}

KORVEL_EXPORT std::uint32_t FileCRC32PBPStream(const void* Data, std::size_t Size, int BlockSize) {
    if (!ValidData(Data, Size)) return 0;
    return korvel::FileCRC32PBPStream(Span(Data, Size), BlockSize).value_or(0);
}

KORVEL_EXPORT std::uint32_t FileCRC32PBP(const char* FileName, int BlockSize) {
    if (!FileName) return 0;
    return korvel::FileCRC32PBP(FileNameOf(FileName), BlockSize).value_or(0);
}

KORVEL_EXPORT std::uint32_t FileCRC32Stream(const void* Data, std::size_t Size) {
    if (!ValidData(Data, Size)) return 0;
    return korvel::FileCRC32Stream(Span(Data, Size));
}

KORVEL_EXPORT std::uint32_t FileCRC32(const char* FileName) {
    if (!FileName) return 0;
    return korvel::FileCRC32(FileNameOf(FileName)).value_or(0);
}

namespace korvel {

namespace {
// The table that keeps every routine in the program once the anchor is referenced.
void* const kExports[] = {
    reinterpret_cast<void*>(&::DoubleWordToLongWord),
    reinterpret_cast<void*>(&::LongWordToDoubleWord),
    reinterpret_cast<void*>(&::StrToBin),
    reinterpret_cast<void*>(&::BinToStr),
    reinterpret_cast<void*>(&::checkCRCStream),
    reinterpret_cast<void*>(&::checkCRC),
    reinterpret_cast<void*>(&::getCRC8array),
    reinterpret_cast<void*>(&::genCRC8),
    reinterpret_cast<void*>(&::FileCRC8PBPStreamBounds),
    reinterpret_cast<void*>(&::FileCRC8PBPStream),
    reinterpret_cast<void*>(&::FileCRC8PBP),
    reinterpret_cast<void*>(&::FileCRC32PBPStream),
    reinterpret_cast<void*>(&::FileCRC32PBP),
    reinterpret_cast<void*>(&::FileCRC32Stream),
    reinterpret_cast<void*>(&::FileCRC32),
};
} // namespace

// Counts the non-null entries of the table. Each entry is the address of a defined function and so
// is never null, which makes the answer the table's length.
int KeepProgramExports() noexcept {
    // A volatile read keeps the table (and with it every routine) from being dropped.
    int n = 0;
    for (void* const& p : kExports)
        if (*static_cast<void* const volatile*>(&p)) ++n;
    return n;
}

} // namespace korvel
