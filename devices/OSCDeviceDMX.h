// TOSCDeviceDMX: an OSC device with an editor form whose DMX interface (when it has one) is
// named after the device: the interface's name is the device's name, renaming the interface
// renames the device, and its hardware id is the device's serial number.
#pragma once

#include "blocks/OSCDeviceFormBlock.h"
#include "dmx/Intf.DMX.h"

namespace korvel {

class TOSCDeviceDMX : public TOSCDeviceFormBlock, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TOSCDeviceFormBlock, IDMXNamedInterfaceDelegate)
public:
    using TOSCDeviceFormBlock::TOSCDeviceFormBlock;

    // IDMXNamedInterfaceDelegate
    QString GetName() override;
    void SetName(const QString& Value) override;
    QString GetHardwareID() override;
};

} // namespace korvel
