/*
 * Bridges older Pel devices to their newer-layer devices, and after a legacy update that returns
 * nonzero, leaves a self-freeing helper that waits for the device to come back. The helper runs on
 * a single-shot timer. Its first tick unlists the old bridge, asks the operator to reboot the
 * device and starts a deadline. Later ticks poll the server for a newer device with the saved
 * address, then update it or give up after the deadline.
 */
#include "devices/Pel3_5.h"

#include "devcomm/Device.h"
#include "devcomm/older/OTServer.h"
#include "foundation/Clock.h"
#include "foundation/SafeCall.h"
#include "ui/OperatorDialogs.h"

#include <QDebug>

#include <algorithm>
#include <vector>

namespace korvel {

namespace {

// The live helpers: each adds itself when constructed and removes itself in its destructor, so
// Count and FinalizePelUpdateHelpers see exactly the helpers still alive.
std::vector<TOTDEvice_Pel_Old_Update_Helper*>& Helpers() {
    static std::vector<TOTDEvice_Pel_Old_Update_Helper*> list;
    return list;
}

} // namespace

// ---- the Pel bridges --------------------------------------------------------------------

HResult TOTDevice_PelBase::QueryInterface(const TGUID& AIID, void** AObj) {
    // One identity with the new device, so that lists comparing by identity see one device.
    if (FNewDevice && (AIID == IInterface::IID || AIID == IIaAObject::IID))
        return QueryFromNewDevice(AIID, AObj);
    // Any interface this bridge does not supply is asked of the new device instead.
    const HResult own = TOTBridgeDevice::QueryInterface(AIID, AObj);
    if (own == S_OK) return own;
    return QueryFromNewDevice(AIID, AObj);
}

int TOTDevice_PelBase::UpdateLegacy() {
    FUpdating = true;
    // Copied before the base update runs, so the helper searches for the address the device had
    // when the update began.
    const QString mac = fPhysicalAddr;
    const int result = TOTBridgeDevice::UpdateLegacy();
    if (result != 0) new TOTDEvice_Pel_Old_Update_Helper(this, mac); // frees itself
    return result;
}

// ---- the update helper ------------------------------------------------------------------

TOTDEvice_Pel_Old_Update_Helper::TOTDEvice_Pel_Old_Update_Helper(TOTDevice* ADevice,
                                                                 const QString& ADevMac)
    : FDevice(ADevice), FDevMac(ADevMac),
      FUpdateTimer(CreateTimer(TTimer::tkSingleShot, "Pel update helper", [this] { Tick(); })) {
    Helpers().push_back(this);
    FUpdateTimer->Start(Timing<TPelTiming>().UpdateHelperIntervalMs);
}

TOTDEvice_Pel_Old_Update_Helper::~TOTDEvice_Pel_Old_Update_Helper() {
    auto& list = Helpers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int TOTDEvice_Pel_Old_Update_Helper::Count() {
    return static_cast<int>(Helpers().size());
}

void TOTDEvice_Pel_Old_Update_Helper::Tick() {
    FUpdateTimer->Stop();
    if (FDevice) {
        // The older server must not keep listing (and routing to) a bridge that goes.
        if (TOstrelServer* server = TOstrelServer::Instance()) server->UnlistDevice(FDevice.get());
        FDevice.reset();
        ShowProgramMessage(QStringLiteral(
            "The device must be manually rebooted. Please turn it off and plug it again. "
            "Then restart the Update process."));
        // The wait for the device starts once the operator has read the message.
        FDeadline = ClockMs() + Timing<TPelTiming>().UpdateHelperTimeoutMs;
    }
    IOT_Server* server = GetOTServer ? GetOTServer() : nullptr;
    // A device back under the same address ends the wait: the helper is scheduled for deletion
    // first, then that device is updated.
    if (IntfPtr<IDevice> dev = FindNewerLayerDevice(server, FDevMac)) {
        Finish();
        dev->Update();
        return;
    }
    if (ClockMs() >= FDeadline) {
        qWarning().noquote() << "The device" << FDevMac
                             << "did not come back after its update; no longer waiting.";
        Finish();
        return;
    }
    // Neither found nor timed out: rearm the timer for another poll.
    FUpdateTimer->Start();
}

void TOTDEvice_Pel_Old_Update_Helper::Finish() {
    FUpdateTimer->Stop();
    // Deferred deletion; the destructor then takes the helper out of the list.
    deleteLater();
}

void FinalizePelUpdateHelpers() {
    // A copy, because each delete erases its helper from the list being walked.
    const auto list = Helpers();
    for (auto* h : list)
        delete h;
}

} // namespace korvel
