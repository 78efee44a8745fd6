// The C routines every program exports by name from its executable, so that companion tools
// can compute the same checksums and conversions. C linkage, default visibility; the program
// links with its symbols exported (CMake ENABLE_EXPORTS) and calls KeepProgramExports() once,
// so that the object holding them is taken from the static library.
//
// Memory is passed as a pointer and a length; file names are UTF-8 texts ending in a zero.
// Results:
// - CRC-32 routines answer 0 on any error (unreadable file, block size below 1, null data).
// - genCRC8, getCRC8array and FileCRC8PBPStream answer 0..255, or -1 on any error (bad
//   arguments; for FileCRC8PBPStream also the read error of data that ends inside a block).
// - FileCRC8PBP and FileCRC8PBPStreamBounds answer 0 on any error, as companion tools expect.
// - checkCRC and checkCRCStream answer false on any error.
#pragma once

#include <cstddef>
#include <cstdint>

#define KORVEL_EXPORT extern "C" __attribute__((visibility("default")))

// Byte helpers.
KORVEL_EXPORT void DoubleWordToLongWord(const std::uint8_t* Buffer, std::uint32_t* A,
                                        std::uint32_t* B);
KORVEL_EXPORT void LongWordToDoubleWord(std::uint8_t* Buffer, std::uint32_t A, std::uint32_t B);
// Converts pairs of hex digits of the zero-terminated Text into at most Size bytes of Buffer;
// returns the number of bytes written, -1 for invalid arguments.
KORVEL_EXPORT int StrToBin(void* Buffer, const char* Text, int Size);
// Writes the Size bytes as upper-case hex (two digits a byte) and a terminating zero into Text
// of TextSize characters, as many whole bytes as fit; returns 2 * Size (the length of the whole
// text), -1 for invalid arguments.
KORVEL_EXPORT int BinToStr(const void* Buffer, int Size, char* Text, int TextSize);

// Checksums.
KORVEL_EXPORT bool checkCRCStream(const void* Data, std::size_t Size, std::int64_t Position,
                                  bool BlockWise, int BlockSize);
KORVEL_EXPORT bool checkCRC(const char* FileName, std::int64_t Position, bool BlockWise,
                            int BlockSize);
// CRC-8 of the first Length bytes of an array of ArraySize bytes (-1 when Length > ArraySize).
KORVEL_EXPORT int getCRC8array(const std::uint8_t* Array, std::size_t ArraySize,
                               std::size_t Length);
KORVEL_EXPORT int genCRC8(const void* Data, std::size_t Length);
KORVEL_EXPORT int FileCRC8PBPStreamBounds(const void* Data, std::size_t Size, int BlockSize,
                                          std::int64_t First, std::int64_t Last);
KORVEL_EXPORT int FileCRC8PBPStream(const void* Data, std::size_t Size, int BlockSize);
KORVEL_EXPORT int FileCRC8PBP(const char* FileName, int BlockSize);
KORVEL_EXPORT std::uint32_t FileCRC32PBPStream(const void* Data, std::size_t Size, int BlockSize);
KORVEL_EXPORT std::uint32_t FileCRC32PBP(const char* FileName, int BlockSize);
KORVEL_EXPORT std::uint32_t FileCRC32Stream(const void* Data, std::size_t Size);
KORVEL_EXPORT std::uint32_t FileCRC32(const char* FileName);

namespace korvel {
// Referenced by each program's start-up; answers the number of exported routines.
int KeepProgramExports() noexcept;
} // namespace korvel
