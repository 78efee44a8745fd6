// Pel-3E and Pel-3E MKII: Art-Net nodes listed as named DMX interfaces.
#pragma once

#include "devices/Pel_DMX_Rx.h"

namespace korvel {

class TOT_Pel3E_Gen : public TOT_DMXTx {
public:
    using TOT_DMXTx::TOT_DMXTx;
};

class TOT_Pel3E : public TOT_Pel3E_Gen {
public:
    static constexpr TOTDeviceType DevType = 5;
    explicit TOT_Pel3E(const TGetControlled& ADeviceGetter);
    static IntfPtr<IDevice> CreateDevice();
};

class TOT_Pel3E_MKII : public TOT_Pel3E_Gen {
public:
    static constexpr TOTDeviceType DevType = 29;
    explicit TOT_Pel3E_MKII(const TGetControlled& ADeviceGetter);
    static IntfPtr<IDevice> CreateDevice();
};

} // namespace korvel
