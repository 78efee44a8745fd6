// The firmware update of an OSC device: one image sent record by record as reliable
// "/osc/update" bundles, then the device restarts into it.
#include "devcomm/OT.FirmwareImage.h"
#include "foundation/FlagGuard.h"
#include "devcomm/OT.OSCDevice.h"

#include "devcomm/UpdateProgress.h"
#include "foundation/ScopeExit.h"
#include "foundation/WaitLoop.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <climits>

namespace korvel {

namespace {

const TOSCMethodFootprint FpUpdate = {
    "/osc/update", "fiib", {}, {}, "Status;NumBytes;Ver_Addr;Data", {}, {}, {}, {}};

// What the acknowledgements of the records share with the update; they may come after it.
struct TUpdateShared {
    std::int64_t Acknowledged = 0;
    TUpdateProgress* Progress = nullptr; // while the file's ticket is this update's
};

} // namespace

bool TOSCDevice::DoSendUpdate(QIODevice& AStream, int AVersionValue, std::uint16_t /*AVProt*/) {
    if (!AStream.isSequential()) AStream.seek(0);
    const QByteArray image = AStream.readAll();
    TFirmwareImage fw;
    QString why;
    if (!ReadFirmwareImage(image, fw, &why)) {
        qWarning().noquote() << "OSC device" << Name() << ": firmware not sent:" << why;
        return true;
    }
    if (FSendingUpdate) {
        qWarning().noquote() << "OSC device" << Name() << ": a firmware update already runs";
        return true;
    }
    const TFlagGuard guard(FSendingUpdate);
    // The file's ticket, from the connection on, so that the operator may cancel it (after the
    // question) in every step of it.
    TUpdateProgress progress(static_cast<int>(std::min<std::uint32_t>(fw.TotalBytes, INT_MAX)),
                             QStringLiteral("Updating"));
    auto shared = std::make_shared<TUpdateShared>();
    shared->Progress = &progress;
    const TScopeExit forget("OSC update progress", [&] { shared->Progress = nullptr; });

    // 1. Connected, or nothing.
    if (!Connect()) return true;

    // 2. The announcement: total bytes and version value.
    auto make = [this] {
        IntfPtr<IOSCMethod> m = NewMethod(QString());
        m->FromFootprint(FpUpdate);
        m->SetPadBlobs(true);
        return m;
    };
    if (!progress.Interrupted()) {
        auto m = make();
        m->Parameter(0)->SetAsFloat(1.0f);
        m->Parameter(1)->SetAsInt(static_cast<std::int32_t>(fw.TotalBytes));
        m->Parameter(2)->SetAsInt(AVersionValue);
        m->Parameter(3)->SetAsBlob(QByteArray());
        SendReliableMethods({m}, {});
    }

    // 3. The progress moves with the acknowledgements.
    auto onSent = [weak = std::weak_ptr<TUpdateShared>(shared)](const TOSCMethodArray& AMethods) {
        auto s = weak.lock();
        if (!s || AMethods.empty()) return;
        if (IOSCParameter* n = AMethods.front()->Parameter(1)) s->Acknowledged += n->AsInt();
        if (s->Progress)
            s->Progress->SetPosition(
                static_cast<int>(std::min<std::int64_t>(s->Acknowledged, INT_MAX)));
    };

    // 4. The records, a few ahead of the acknowledgements.
    std::uint64_t sent = 0;
    std::size_t next = 0;
    while (sent < fw.TotalBytes && next < fw.Records.size() && IsConnected() &&
           !progress.Interrupted()) {
        const TFirmwareRecord& r = fw.Records[next++];
        auto m = make();
        m->Parameter(0)->SetAsFloat(2.0f);
        m->Parameter(1)->SetAsInt(r.Length);
        m->Parameter(2)->SetAsInt(static_cast<std::int32_t>(r.Address));
        m->Parameter(3)->SetAsBlob(FirmwareRecordData(image, r));
        sent += r.Length;
        SendReliableMethods({m}, onSent);
        if (WaitingBundleCount() < Timing<TDeviceTiming>().UpdateBundlesInFlight)
            QCoreApplication::processEvents();
        else
            WaitProcessingMessages(
                [&] {
                    return WaitingBundleCount() < Timing<TDeviceTiming>().UpdateBundlesInFlight ||
                           !IsConnected() || progress.Interrupted();
                },
                -1);
    }

    // 5. Until everything is acknowledged (or the device is lost, or the operator stops).
    WaitProcessingMessages(
        [&] { return !IsSendingReliableData() || !IsConnected() || progress.Interrupted(); }, -1);
    const bool interrupted = progress.Interrupted();
    progress.ReleaseAndIncParent(1);

    // 6. The end.
    if (interrupted) {
        ClearQueue();
        Restart();
        return true;
    }
    if (!IsConnected()) {
        ClearQueue();
        return true;
    }
    // The operator may stop waiting for the device too: it restarts all the same.
    TUpdateProgress reboot(1, QStringLiteral("Rebooting"));
    Restart();
    const TWaitResult w =
        WaitProcessingMessages([&] { return !IsRebooting() || reboot.Interrupted(); },
                               Timing<TDeviceTiming>().RebootWaitMs);
    reboot.Release();
    if (reboot.Interrupted()) return true;
    if (w == TWaitResult::TimedOut) {
        qWarning().noquote() << "OSC device" << Name() << ": did not come back after the update";
        return true;
    }
    return false;
}

} // namespace korvel
