// Pel-4: a 6-channel DMX and Art-Net node driven through an Art-Net output.
#pragma once

#include "devcomm/OT.OSCDevice.h"
#include "devices/Pel_DMX_Rx.h"

namespace korvel {

// The Pel-4's device: its first hardware revision reports version 1, which stands for 0.
class TDevice_Pel4 : public TOSCDevice {
public:
    using TOSCDevice::TOSCDevice;

protected:
    void UpdateFromStrings(const TStringsData& AStrings) override;
};

class TOT_Pel4 : public TOT_ArtNetRx {
public:
    static constexpr TOTDeviceType DevType = 7;
    explicit TOT_Pel4(const TGetControlled& ADeviceGetter);
    static IntfPtr<IDevice> CreateDevice();
    // The getter that creates a TDevice_Pel4.
    static TGetControlled DeviceGetter();
};

} // namespace korvel
