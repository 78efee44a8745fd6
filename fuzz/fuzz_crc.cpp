// The checksum routines over data of any size with caller positions, bounds and block sizes of
// any value (a firmware file and the numbers that come with it): no read outside the data, and
// the block-wise CRC-8 of a range equals that of the range copied out.
#include "foundation/CRC.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    std::int32_t a, b, c;
    std::memcpy(&a, data, 4);
    std::memcpy(&b, data + 4, 4);
    std::memcpy(&c, data + 8, 4);
    // A copy of exactly the payload, so that the address sanitizer sees its end.
    const std::vector<std::uint8_t> payload(data + 12, data + size);
    const korvel::TByteSpan bytes(payload);
    const int blockSize = a % 4097;

    (void)korvel::checkCRCStream(bytes, b, true, blockSize);
    (void)korvel::checkCRCStream(bytes, c, false, blockSize);
    (void)korvel::FileCRC32PBPStream(bytes, blockSize);
    const auto range = korvel::FileCRC8PBPStreamBounds(bytes, blockSize, b, c);
    if (range) {
        if (b < 0 || c < b || static_cast<std::size_t>(c) >= payload.size()) std::abort();
        const auto copied =
            korvel::FileCRC8PBPStream(bytes.subspan(static_cast<std::size_t>(b),
                                                    static_cast<std::size_t>(c - b + 1)),
                                      blockSize);
        if (copied != range) std::abort();
    }
    // The stored-CRC check agrees with computing over a zeroed copy.
    if (b >= 0 && static_cast<std::size_t>(b) + 4 <= payload.size()) {
        std::vector<std::uint8_t> zeroed = payload;
        std::memset(zeroed.data() + b, 0, 4);
        std::uint32_t stored;
        std::memcpy(&stored, payload.data() + b, 4);
        const bool expected = korvel::CRC32(zeroed) == stored;
        if (korvel::checkCRCStream(bytes, b, false, 0) != expected) std::abort();
    }
    return 0;
}
