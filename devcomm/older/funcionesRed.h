// Address helpers of the older protocol: dotted IPv4 texts and physical address texts.
#pragma once

#include <QString>

#include <cstdint>

namespace korvel {

// "a.b.c.d" -> a*2^24 + b*2^16 + c*2^8 + d; false when a part is missing, not a decimal
// number, or above 255.
bool StrToIPAddr(const QString& AText, std::uint32_t& AValue);
// The reverse: decimal parts joined by ".".
QString IPAddrToStr(std::uint32_t AValue);
// Each byte as two upper-case hexadecimal digits, joined by ASeparator.
QString MACToStr(const std::uint8_t* AMac, int ACount, const QString& ASeparator);

} // namespace korvel
