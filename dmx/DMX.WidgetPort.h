// The serial link to a USB DMX widget, as the widget output needs it: a rate and a way to
// write bytes, each answering whether it worked. Tests bind a simulated widget.
//
// A USB device of the registry (an FTDI chip, TFTD2XXDev) is bound to it by TUSBWidgetPort
// (DMX.USBWidgetPort.h): the chip's serial number names it, the rate goes to FT_BaudRate and
// the bytes to the device's WriteData. The port holds the device without owning it and
// forgets it when the device goes; from then on both calls answer "device not connected", so
// a delegate that outlives its chip never touches a freed device.
#pragma once

#include "foundation/System.IntfClasses.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace korvel {

class IDMXWidgetPort : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{E9BD6C48-DB00-40AE-83C4-710182CA30F9}");
    // A text naming the device in messages (its serial number).
    virtual QString PortName() = 0;
    // Sets the link's baud rate; false, with AError, when the device is gone or refuses.
    virtual bool SetBaudRate(std::uint32_t ABaud, QString& AError) = 0;
    // Writes all ACount bytes; false, with AError, when fewer went out (device removed, write
    // rejected or timed out). Never called with ACount 0.
    virtual bool WriteData(const std::uint8_t* AData, std::size_t ACount, QString& AError) = 0;
};

} // namespace korvel
