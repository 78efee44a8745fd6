// Checksums of firmware files and other data exchanged with the devices.
//
// - CRC-32: the standard one of zlib and Ethernet (reflected polynomial 0xEDB88320, register
//   starts at 0xFFFFFFFF, result inverted). "123456789" gives 0xCBF43926.
// - CRC-8: polynomial 0x07, most significant bit first, register starts at 0xFF, result
//   xored with 0xFF. "123456789" gives 0x04; no bytes give 0.
// - Block-wise ("PBP") variants: one CRC per block of the block size, then a CRC over the
//   block CRCs.
//
// The data of the "Stream" routines is a block of memory (the whole content, whatever a
// stream's position would be). Routines that can fail answer std::nullopt or false; none
// throws. The same routines are exported as C symbols by every program (ProgramExports.h).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvel {

using TByteSpan = std::span<const std::uint8_t>;

inline TByteSpan AsBytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()),
            static_cast<std::size_t>(a.size())};
}

// One CRC-32 byte step over data on a register (no start value, no final inversion).
std::uint32_t CRC32Update(std::uint32_t ARegister, TByteSpan AData) noexcept;
// CRC-32 of data (start 0xFFFFFFFF, final inversion).
std::uint32_t CRC32(TByteSpan AData) noexcept;
// CRC-8 of data.
std::uint8_t genCRC8(TByteSpan AData) noexcept;

// Number of blocks of the block-wise CRCs: (size / block size + 0.5) rounded half to even,
// which for an exact odd multiple k of the block size gives k + 1 (for the CRC-32 the extra
// register enters the result as 0xFFFFFFFF). Stored firmware checksums depend on this count.
// 0 for an invalid block size.
std::uint64_t CRC32BlockCount(std::uint64_t ASize, int ABlockSize) noexcept;

// CRC-32 of the whole content.
std::uint32_t FileCRC32Stream(TByteSpan AData) noexcept;
// Block-wise CRC-32; nullopt for a block size below 1.
std::optional<std::uint32_t> FileCRC32PBPStream(TByteSpan AData, int ABlockSize) noexcept;
// Block-wise CRC-8 over CRC32BlockCount blocks, each read whole; nullopt (the read error) for a
// block size below 1 or when the data ends inside a block, which is every size that is not an
// even multiple of the block size (12 bytes in blocks of 4 need a fourth block).
std::optional<std::uint8_t> FileCRC8PBPStream(TByteSpan AData, int ABlockSize) noexcept;
// Block-wise CRC-8 of the bytes AFirst..ALast (inclusive); nullopt when the range is not
// inside the data or FileCRC8PBPStream fails on it.
std::optional<std::uint8_t> FileCRC8PBPStreamBounds(TByteSpan AData, int ABlockSize,
                                                    std::int64_t AFirst,
                                                    std::int64_t ALast) noexcept;
// True when the CRC-32 stored at APosition (4 bytes, least significant first) equals the
// CRC-32 of the data with those 4 bytes taken as zeros (block-wise with ABlockSize when
// ABlockWise). False when the field is not inside the data or the block size is invalid.
// The data is only read.
bool checkCRCStream(TByteSpan AData, std::int64_t APosition, bool ABlockWise,
                    int ABlockSize) noexcept;

// The same over a file's content; nullopt or false when the file cannot be read.
std::optional<std::uint32_t> FileCRC32(const QString& AFileName) noexcept;
std::optional<std::uint32_t> FileCRC32PBP(const QString& AFileName, int ABlockSize) noexcept;
std::optional<std::uint8_t> FileCRC8PBP(const QString& AFileName, int ABlockSize) noexcept;
bool checkCRC(const QString& AFileName, std::int64_t APosition, bool ABlockWise,
              int ABlockSize) noexcept;

} // namespace korvel
