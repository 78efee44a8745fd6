// The serial link to a USB DMX widget, as the widget output needs it: a rate and a way to
// write bytes, each answering whether it worked. The FTDI device class is bound to it by a
// small adapter that forwards to the device while it exists and answers "not connected"
// once the device has been removed or freed; tests bind a simulated widget.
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
