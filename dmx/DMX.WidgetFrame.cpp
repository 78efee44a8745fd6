/*
 * Fills a caller-owned 518-byte frame in place, with no allocation and no device access.
 */
#include "dmx/DMX.WidgetFrame.h"

#include "dmx/DMX.Levels.h"

namespace korvel {

void BuildWidgetDMXFrame(TWidgetFrameBytes& AOut, const std::uint8_t* AChannels,
                         std::uint8_t AMaster, bool ABlackOut) {
    // 518 - 5 = 513 (0x201), the start code plus 512 levels: byte 2 gets 0x01 and byte 3 gets
    // 0x02.
    constexpr std::size_t payload = WIDGET_DMX_FRAME_SIZE - 5; // start code and 512 levels
    AOut[0] = WIDGET_SOM;
    AOut[1] = WIDGET_LABEL_SEND_DMX;
    AOut[2] = payload & 0xFF;
    AOut[3] = payload >> 8;
    AOut[4] = 0;
    ScaleDMXLevels(AChannels, AOut.data() + 5, 512, AMaster, ABlackOut);
    AOut[WIDGET_DMX_FRAME_SIZE - 1] = WIDGET_EOM;
}

} // namespace korvel
