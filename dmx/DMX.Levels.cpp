#include "dmx/DMX.Levels.h"

#include <cstring>

namespace korvel {

void ScaleDMXLevels(const std::uint8_t* AChannels, std::uint8_t* AOut, std::size_t ACount,
                    std::uint8_t AMaster, bool ABlackOut) {
    if (ABlackOut || AMaster == 0) {
        std::memset(AOut, 0, ACount);
        return;
    }
    if (AMaster == 255) {
        std::memcpy(AOut, AChannels, ACount);
        return;
    }
    // x * m / 255 for x, m in 0..255, exactly: (p + 1 + (p >> 8)) >> 8 with p = x * m. The
    // loop has no division and vectorises.
    const unsigned m = AMaster;
    for (std::size_t i = 0; i < ACount; ++i) {
        const unsigned p = AChannels[i] * m;
        AOut[i] = static_cast<std::uint8_t>((p + 1 + (p >> 8)) >> 8);
    }
}

} // namespace korvel
