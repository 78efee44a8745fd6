// TOTBridgeDevice: what the older-protocol bridges of the Pel and Tramor models share. A
// bridge is an older-protocol device that keeps a device of the newer layer of its own type
// (made through the device registry; none while that model is not registered) and refreshes it
// from every discovery reply with the device's hardware and IP address.
#pragma once

#include "devcomm/older/OTDevice.h"

namespace korvel {

class TOTBridgeDevice : public TOTDevice {
public:
    explicit TOTBridgeDevice(const QString& APhysicalAddr,
                             TOTClientTiming ATiming = korvel::Timing<TOTDeviceTiming>().Client);

    // The device of the newer layer (empty when its model makes none).
    IntfPtr<IDevice> NewDevice() const { return FNewDevice; }
    bool Updating() const { return FUpdating; }

    using TOTDevice::UpdateFromDiscover;
    void UpdateFromDiscover(const pkt_respuestaDiscover& AReply, const QString& AIPText) override;
    // True unless an update runs; then the client's own connection state.
    bool IsConnected() override;

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    // Interfaces the bridge lacks come from the new device.
    HResult QueryFromNewDevice(const TGUID& AIID, void** AObj);

    IntfPtr<IDevice> FNewDevice;
    bool FUpdating = false;
};

} // namespace korvel
