// Output levels of a whole-frame DMX output (Art-Net, USB DMX widget): the universe keeps
// raw channel values, and the frame carries each one scaled by the master, or nothing at all
// under blackout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvel {

// Value x master / 255, rounded down; 0 under blackout.
constexpr std::uint8_t DMXOutputLevel(std::uint8_t AValue, std::uint8_t AMaster, bool ABlackOut) {
    if (ABlackOut) return 0;
    return static_cast<std::uint8_t>(static_cast<unsigned>(AValue) * AMaster / 255u);
}

// Writes ACount output levels of AChannels to AOut (the two must not overlap).
void ScaleDMXLevels(const std::uint8_t* AChannels, std::uint8_t* AOut, std::size_t ACount,
                    std::uint8_t AMaster, bool ABlackOut);

} // namespace korvel
