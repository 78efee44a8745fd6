// The frame a USB DMX widget takes to send one DMX universe (the "Output Only Send DMX
// Packet" request, label 6): pure bytes, no device access.
//
//   offset  size  content
//        0     1  start of message 0x7E
//        1     1  label 6
//        2     2  data length 513, low byte first
//        4     1  DMX start code 0
//        5   512  the channel levels
//      517     1  end of message 0xE7
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvel {

inline constexpr std::uint8_t WIDGET_SOM = 0x7E;
inline constexpr std::uint8_t WIDGET_EOM = 0xE7;
inline constexpr std::uint8_t WIDGET_LABEL_SEND_DMX = 6;
inline constexpr std::size_t WIDGET_DMX_FRAME_SIZE = 518;
// The rate of the widget's serial link.
inline constexpr std::uint32_t WIDGET_BAUD_RATE = 500000;

using TWidgetFrameBytes = std::array<std::uint8_t, WIDGET_DMX_FRAME_SIZE>;

// AChannels are the 512 raw channel values, sent scaled by AMaster (x * master / 255,
// rounded down), or all 0 under ABlackOut.
void BuildWidgetDMXFrame(TWidgetFrameBytes& AOut, const std::uint8_t* AChannels,
                         std::uint8_t AMaster, bool ABlackOut);

} // namespace korvel
