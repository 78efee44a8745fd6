/*
 * Forwards the DMX interface's name and hardware id to the device, returning empty strings when
 * there is none.
 */
#include "devices/OSCDeviceDMX.h"

namespace korvel {

QString TOSCDeviceDMX::GetName() {
    return FDevice ? FDevice->Name() : QString();
}

void TOSCDeviceDMX::SetName(const QString& Value) {
    if (FDevice) FDevice->SetName(Value);
}

QString TOSCDeviceDMX::GetHardwareID() {
    return FDevice ? FDevice->SerialNumber() : QString();
}

} // namespace korvel
