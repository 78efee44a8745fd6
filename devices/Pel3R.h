// Pel-3R and Pel-3R MKII: Art-Net nodes driven through an Art-Net output.
#pragma once

#include "devices/Pel_DMX_Rx.h"

namespace korvel {

class TOT_Pel3R_Gen : public TOT_ArtNetRx {
public:
    using TOT_ArtNetRx::TOT_ArtNetRx;
};

class TOT_Pel3R : public TOT_Pel3R_Gen {
public:
    static constexpr TOTDeviceType DevType = 6;
    explicit TOT_Pel3R(const TGetControlled& ADeviceGetter);
    static IntfPtr<IDevice> CreateDevice();
};

class TOT_Pel3R_MKII : public TOT_Pel3R_Gen {
public:
    static constexpr TOTDeviceType DevType = 27;
    explicit TOT_Pel3R_MKII(const TGetControlled& ADeviceGetter);
    static IntfPtr<IDevice> CreateDevice();
};

} // namespace korvel
