// OSC over the USB serial link to one device named by its serial number (an FTDI chip): every
// packet travels in a byte-stuffed frame.
#pragma once

#include "osc/Intf.OSC.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace korvel {

class IOSCServer_USB : public virtual IOSCServer {
public:
    static constexpr TGUID IID = TGUID::parse("{0EC50AE7-CF6A-48F1-AC83-13597474891C}");
    virtual std::uint16_t VID() = 0;
    virtual std::uint16_t PID() = 0;
    virtual QString SerialNumber() = 0;
    virtual void SetSerialNumber(const QString& Value) = 0;
    virtual std::uint32_t UART_BaudRate() = 0;
    virtual void SetUART_BaudRate(std::uint32_t Value) = 0;
};

extern std::function<IntfPtr<IOSCServer_USB>()> CreateOSCServer_USB;

} // namespace korvel
