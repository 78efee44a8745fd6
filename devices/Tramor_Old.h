// The older-protocol bridges of the Tramor processors. Their update loses the presets stored
// in the device: the operator confirms it first.
#pragma once

#include "devices/OTBridge.h"

#include <functional>

namespace korvel {

// Shows a warning with OK and Cancel; true for OK. The programs bind their message box;
// unbound or without a window the answer is Cancel (nothing is lost without the operator's
// consent).
extern std::function<bool(const QString& AText)> OTConfirmWarning;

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
