// The firmware update of an OSC device: one image sent record by record as reliable
// "/osc/update" bundles, then the device restarts into it.
#include "devcomm/OT.FirmwareImage.h"
#include "foundation/FlagGuard.h"
#include "devcomm/OT.OSCDevice.h"

#include "devcomm/UpdateProgress.h"
#include "foundation/Clock.h"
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
    std::int64_t Acknowledged = 0;       // of the file as sent this time
    std::int64_t Shown = 0;              // the most acknowledged of any time
    TUpdateProgress* Progress = nullptr; // while the file's ticket is this update's
};

} // namespace

int TOSCDevice::UpdateBegin(QString& AText) {
    // The first file goes to a device that is up: a failure to reach it is not a restart.
    FRebootDeadlineMs.reset();
    return TDevice::UpdateBegin(AText);
}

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

    // Whether the device may still be on its way back from the restart into the file before.
    auto comingBack = [this] { return FRebootDeadlineMs && ClockMs() < *FRebootDeadlineMs; };

    // 3. The progress moves with the acknowledgements, never back (a file sent again counts
    // from its start again).
    auto onSent = [weak = std::weak_ptr<TUpdateShared>(shared)](const TOSCMethodArray& AMethods) {
        auto s = weak.lock();
        if (!s || AMethods.empty()) return;
        if (IOSCParameter* n = AMethods.front()->Parameter(1)) s->Acknowledged += n->AsInt();
        s->Shown = std::max(s->Shown, s->Acknowledged);
        if (s->Progress)
            s->Progress->SetPosition(static_cast<int>(std::min<std::int64_t>(s->Shown, INT_MAX)));
    };
    auto make = [this] {
        IntfPtr<IOSCMethod> m = NewMethod(QString());
        m->FromFootprint(FpUpdate);
        m->SetPadBlobs(true);
        return m;
    };

    // A device that restarts into the file before may go down late, be slow to come back, or go
    // down again: until the bound of that restart, the file waits for it and goes again from its
    // start (its announcement tells the device to begin it afresh).
    for (;;) {
        if (progress.Interrupted()) break;
        // Said goodbye, or lost on the way: found again first.
        if (IsRebooting() && comingBack() && !AwaitReturn([&] { return progress.Interrupted(); }))
            return true;
        // 1. Connected; a device still starting up is asked again.
        if (!Connect()) {
            if (progress.Interrupted() || !comingBack()) return true;
            WaitProcessingMessages([&] { return progress.Interrupted(); },
                                   Timing<TDeviceTiming>().RenegotiateWaitMs);
            continue;
        }
        shared->Acknowledged = 0;

        // 2. The announcement: total bytes and version value.
        if (!progress.Interrupted()) {
            auto m = make();
            m->Parameter(0)->SetAsFloat(1.0f);
            m->Parameter(1)->SetAsInt(static_cast<std::int32_t>(fw.TotalBytes));
            m->Parameter(2)->SetAsInt(AVersionValue);
            m->Parameter(3)->SetAsBlob(QByteArray());
            SendReliableMethods({m}, {});
        }

        // Whether the device is still there for the file (a goodbye marks it restarting).
        auto present = [this] { return IsConnected() && !IsRebooting(); };
        // 4. The records, a few ahead of the acknowledgements.
        std::uint64_t sent = 0;
        std::size_t next = 0;
        while (sent < fw.TotalBytes && next < fw.Records.size() && present() &&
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
                        return WaitingBundleCount() <
                                   Timing<TDeviceTiming>().UpdateBundlesInFlight ||
                               !present() || progress.Interrupted();
                    },
                    -1);
        }

        // 5. Until everything is acknowledged (or the device is gone, or the operator stops).
        WaitProcessingMessages(
            [&] { return !IsSendingReliableData() || !present() || progress.Interrupted(); }, -1);
        if (progress.Interrupted()) break;
        if (present()) break;
        // Gone before the file was acknowledged.
        ClearQueue();
        if (!comingBack()) {
            Disconnect();
            return true;
        }
        // Lost without a goodbye: only discovery tells that it is back.
        IncludeState(dsIsRebooting);
        Disconnect();
    }
    const bool interrupted = progress.Interrupted();
    progress.ReleaseAndIncParent(1);

    // 6. The end.
    if (interrupted) {
        ClearQueue();
        Restart();
        return true;
    }
    // The operator may stop waiting for the device too: it restarts all the same.
    TUpdateProgress reboot(1, QStringLiteral("Rebooting"));
    FRebootDeadlineMs = ClockMs() + Timing<TDeviceTiming>().RebootWaitMs;
    Restart();
    const bool back = AwaitReturn([&] { return reboot.Interrupted(); });
    reboot.Release();
    if (reboot.Interrupted()) return true;
    if (!back) {
        qWarning().noquote() << "OSC device" << Name() << ": did not come back after the update";
        return true;
    }
    return false;
}

bool TOSCDevice::AwaitReturn(const std::function<bool()>& AInterrupted) {
    for (;;) {
        if (AInterrupted()) return false;
        if (IsRebooting()) {
            // (A goodbye may come as the wait ends: the device is waited for again then.)
            const std::int64_t left = FRebootDeadlineMs ? *FRebootDeadlineMs - ClockMs() : 0;
            if (left <= 0) return false;
            WaitProcessingMessages([&] { return !IsRebooting() || AInterrupted(); },
                                   static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
            continue;
        }
        // A device still shutting down answers and announces itself before it goes: it is back
        // once it has said no goodbye for the pause of a restart.
        WaitProcessingMessages([&] { return IsRebooting() || AInterrupted(); },
                               Timing<TDeviceTiming>().RestartPauseMs);
        if (AInterrupted()) return false;
        if (!IsRebooting()) return true;
    }
}

} // namespace korvel
