// The older-protocol bridges of the Pel lighting interfaces, and the helper that replaces a
// bridge whose legacy update failed by the newer device once the operator has rebooted it.
//
// A Pel bridge and its newer device are one object to the rest of the system: identity
// queries (IInterface, IIaAObject) are answered by the newer device.
#pragma once

#include "devices/OTBridge.h"
#include "foundation/Clock.h"
#include "foundation/Timing.h"

#include <QObject>

namespace korvel {

class TOTDevice_PelBase : public TOTBridgeDevice {
public:
    using TOTBridgeDevice::TOTBridgeDevice;

    HResult QueryInterface(const TGUID& AIID, void** AObj) override;
    // The legacy update; after a failure a helper takes over the bridge (see below).
    int UpdateLegacy() override;
};

class TOTDevice_Pel3E : public TOTDevice_PelBase {
public:
    using TOTDevice_PelBase::TOTDevice_PelBase;
    static TOTDeviceType ClassTipo() { return 5; }
    QString getDevName() override { return QStringLiteral("Pel-3E"); }
    TOTDeviceType getTipo() override { return ClassTipo(); }

protected:
    int getLatestVersion() override { return 4; }
};

class TOTDevice_Pel3R : public TOTDevice_PelBase {
public:
    using TOTDevice_PelBase::TOTDevice_PelBase;
    static TOTDeviceType ClassTipo() { return 6; }
    QString getDevName() override { return QStringLiteral("Pel-3R"); }
    TOTDeviceType getTipo() override { return ClassTipo(); }

protected:
    int getLatestVersion() override { return 4; }
};

class TOTDevice_Pel4 : public TOTDevice_PelBase {
public:
    using TOTDevice_PelBase::TOTDevice_PelBase;
    static TOTDeviceType ClassTipo() { return 7; }
    QString getDevName() override { return QStringLiteral("Pel-4"); }
    TOTDeviceType getTipo() override { return ClassTipo(); }

protected:
    int getLatestVersion() override { return 1; }
};

class TOTDevice_Pel5 : public TOTDevice_PelBase {
public:
    using TOTDevice_PelBase::TOTDevice_PelBase;
    static TOTDeviceType ClassTipo() { return 18; }
    QString getDevName() override { return QStringLiteral("Pel-5"); }
    TOTDeviceType getTipo() override { return ClassTipo(); }

protected:
    int getLatestVersion() override { return 4; }
};

// The Pel nodes' times (milliseconds), read through Timing<TPelTiming>() (foundation/Timing.h);
// tests shorten them.
struct TPelTiming {
    // How often the update helper asks the device server for the rebooted device, and for how
    // long before it gives up.
    int UpdateHelperIntervalMs = 10;
    int UpdateHelperTimeoutMs = 30 * 60 * 1000;
};

// Replaces an old bridge after a failed legacy update: takes it out of the older protocol's
// server (and so out of the device server) and lets it go, tells the operator to reboot the
// device, then waits for the device to come back under the newer layer and starts its update.
// It frees itself when it has done so or when the time is up.
class TOTDEvice_Pel_Old_Update_Helper : public QObject {
public:
    TOTDEvice_Pel_Old_Update_Helper(TOTDevice* ADevice, const QString& ADevMac);
    ~TOTDEvice_Pel_Old_Update_Helper() override;

    // Helpers alive now (tests, program end).
    static int Count();

private:
    void Tick();
    void Finish();

    IntfPtr<TOTDevice> FDevice;
    QString FDevMac;
    std::unique_ptr<TTimer> FUpdateTimer;
    qint64 FDeadline = 0;
};

// Frees the helpers still waiting (program end).
void FinalizePelUpdateHelpers();

} // namespace korvel
