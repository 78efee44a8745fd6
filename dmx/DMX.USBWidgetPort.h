// The widget output's serial link over a USB device of the registry (an FTDI chip). The port
// holds the device without owning it: the registry frees the device when it is unplugged,
// and the port forgets it then (an FTDI device tells it as it goes; the owner of another kind
// of device calls Detach on removal). A forgotten device answers "device not connected".
#pragma once

#include "dmx/DMX.WidgetPort.h"

#include <memory>

namespace korvel {

class TUSBDevice;

class TUSBWidgetPort : public TIaAObject, public virtual IDMXWidgetPort {
    KORVEL_INTERFACES(TIaAObject, IDMXWidgetPort)
public:
    explicit TUSBWidgetPort(TUSBDevice* ADevice);

    QString PortName() override { return FName; }
    // Sets the FTDI chip's rate (FT_BaudRate); a device of another class has none to set.
    bool SetBaudRate(std::uint32_t ABaud, QString& AError) override;
    bool WriteData(const std::uint8_t* AData, std::size_t ACount, QString& AError) override;

    // Forget the device (it was removed).
    void Detach() { *FDevice = nullptr; }
    bool Attached() const { return *FDevice != nullptr; }

private:
    // Shared with the FTDI device's destroyed hook, which clears it.
    std::shared_ptr<TUSBDevice*> FDevice;
    QString FName;
};

} // namespace korvel
