// Byte-order swaps and conversions between byte buffers, pairs of 32-bit words and hex text.
// LongWordToDoubleWord, DoubleWordToLongWord, BinToStr and StrToBin are also exported as C
// symbols by every program (ProgramExports.cpp).
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>

namespace korvel {

constexpr std::uint16_t ByteSwap16(std::uint16_t Value) noexcept {
    return static_cast<std::uint16_t>((Value >> 8) | (Value << 8));
}

constexpr std::uint32_t ByteSwap32(std::uint32_t Value) noexcept {
    return (Value >> 24) | ((Value >> 8) & 0x0000FF00u) | ((Value << 8) & 0x00FF0000u) |
           (Value << 24);
}

// Buffer[0..3] = B's bytes, Buffer[4..7] = A's bytes, each word in memory order (no swap).
void LongWordToDoubleWord(std::span<std::uint8_t, 8> Buffer, std::uint32_t A,
                          std::uint32_t B) noexcept;
// The inverse: Buffer[0..3] into B, Buffer[4..7] into A.
void DoubleWordToLongWord(std::span<const std::uint8_t, 8> Buffer, std::uint32_t& A,
                          std::uint32_t& B) noexcept;

// The bytes as upper-case hex digits, two per byte, in order.
QString BinToStr(std::span<const std::uint8_t> Buffer);
// Converts pairs of hex digits (either case) of Text into at most Buffer.size() bytes,
// stopping at the first pair that is not hex (an odd last digit is no pair). Returns the
// number of bytes written.
int StrToBin(std::span<std::uint8_t> Buffer, QStringView Text) noexcept;

// Value of a hex digit, -1 for any other character.
constexpr int HexDigitValue(char32_t c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

} // namespace korvel
