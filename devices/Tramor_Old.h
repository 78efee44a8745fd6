// The older-protocol bridges of the Tramor processors. Their update loses the presets stored
// in the device: the operator confirms it first.
#pragma once

#include "devices/OTBridge.h"

namespace korvel {

class TOTDevice_Tramor : public TOTBridgeDevice {
public:
    using TOTBridgeDevice::TOTBridgeDevice;
    static TOTDeviceType ClassTipo() { return 12; }
    QString getDevName() override { return QStringLiteral("Tramor MX"); }
    TOTDeviceType getTipo() override { return ClassTipo(); }

    // Own interfaces first, then the new device's.
    HResult QueryInterface(const TGUID& AIID, void** AObj) override;
    // Asks the operator; true (cancel) unless the answer is OK.
    bool CancelUpdate() override;

protected:
    int getLatestVersion() override { return 14; }
};

class TOTDevice_Tramor8 : public TOTDevice_Tramor {
public:
    using TOTDevice_Tramor::TOTDevice_Tramor;
    static TOTDeviceType ClassTipo() { return 9; }
    QString getDevName() override { return QStringLiteral("Tramor 8"); }
    TOTDeviceType getTipo() override { return ClassTipo(); }
};

} // namespace korvel
