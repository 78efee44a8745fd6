/*
 * Converts between eight-byte buffers and pairs of 32-bit words, and between byte buffers and
 * upper-case hex text. The word copies use memcpy, so each word keeps the host's memory order and
 * no byte swap takes place.
 */
#include "foundation/CommonFunctions.h"

#include <cstring>

namespace korvel {

void LongWordToDoubleWord(std::span<std::uint8_t, 8> Buffer, std::uint32_t A,
                          std::uint32_t B) noexcept {
    // B fills the first four bytes and A the last four; on a little-endian host, B = 0x11223344
    // lands as 44 33 22 11.
    std::memcpy(Buffer.data(), &B, 4);
    std::memcpy(Buffer.data() + 4, &A, 4);
}

void DoubleWordToLongWord(std::span<const std::uint8_t, 8> Buffer, std::uint32_t& A,
                          std::uint32_t& B) noexcept {
    std::memcpy(&B, Buffer.data(), 4);
    std::memcpy(&A, Buffer.data() + 4, 4);
}

QString BinToStr(std::span<const std::uint8_t> Buffer) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    // Sized up front to two characters per byte so the loop can write through a raw pointer;
    // {0x3A, 0x05} gives "3A05".
    text.resize(static_cast<qsizetype>(Buffer.size() * 2));
    QChar* out = text.data();
    for (std::uint8_t b : Buffer) {
        *out++ = QLatin1Char(kDigits[b >> 4]);
        *out++ = QLatin1Char(kDigits[b & 0x0F]);
    }
    return text;
}

int StrToBin(std::span<std::uint8_t> Buffer, QStringView Text) noexcept {
    std::size_t n = 0;
    // An odd last digit is dropped: "ABC" gives one pair. The loop stops at the buffer's end, the
    // last pair or the first non-hex pair, and bytes already written stay.
    const auto pairs = static_cast<std::size_t>(Text.size() / 2);
    while (n < Buffer.size() && n < pairs) {
        const int hi = HexDigitValue(Text[static_cast<qsizetype>(2 * n)].unicode());
        const int lo = HexDigitValue(Text[static_cast<qsizetype>(2 * n + 1)].unicode());
        if (hi < 0 || lo < 0) break;
        Buffer[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return static_cast<int>(n);
}

} // namespace korvel
