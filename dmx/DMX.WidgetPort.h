// The serial link to a USB DMX widget, as the widget output needs it: a rate and a way to
// write bytes, each answering whether it worked. Tests bind a simulated widget.
//
// The FTDI device class (TFTD2XXDev) is bound to it by a small reference-counted adapter
// made by the widget's device model: PortName is the chip's serial number, SetBaudRate sets
// FT_BaudRate and answers whether the chip is open and took it (the device's LastError
// otherwise), WriteData is the device's WriteData. The adapter holds the device without
// owning it and forgets it when the device is removed or destroyed (OnDeviceDestroyed);
// from then on both calls answer "device not connected", so a delegate that outlives its
// chip never touches a freed device.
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
