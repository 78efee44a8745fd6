// Pel-5 and Pel-5 MKII: OSC nodes that keep 100 shows and 100 scenes in their own memory,
// driven through a DMX storage interface.
#pragma once

#include "devices/Pel_DMX_Rx.h"

namespace korvel {

class TOT_Pel5_Gen : public TOT_DMX_OSCRx {
public:
    static constexpr int NShows = 100;
    static constexpr int NScenes = 100;
    explicit TOT_Pel5_Gen(const TGetControlled& ADeviceGetter);

    IDMXStorageInterface* StorageInterface() const { return FDMXInterface; }
    IDMXStorageInterfaceDelegate* StorageDelegate() const { return FDMXStorageInterfaceDelegate; }

protected:
    void BeforeDestruction() override;

    IDMXStorageInterfaceDelegate* FDMXStorageInterfaceDelegate = nullptr; // parts
    IDMXStorageInterface* FDMXInterface = nullptr;
};

class TOT_Pel5 : public TOT_Pel5_Gen {
public:
    static constexpr TOTDeviceType DevType = 18;
    explicit TOT_Pel5(const TGetControlled& ADeviceGetter);
    static IntfPtr<IDevice> CreateDevice();
};

class TOT_Pel5_MKII : public TOT_Pel5_Gen {
public:
    static constexpr TOTDeviceType DevType = 28;
    explicit TOT_Pel5_MKII(const TGetControlled& ADeviceGetter);
    static IntfPtr<IDevice> CreateDevice();
};

// Binds the constructors of the Pel node models (Pel-3E, Pel-3R, Pel-4, Pel-5 and their
// MKII versions) to their registration records. Called by the device models' start-up, after
// the records are registered.
void InitializePelModels();

} // namespace korvel
