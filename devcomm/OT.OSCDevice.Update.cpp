// The firmware update of an OSC device: one image sent record by record as reliable
// "/osc/update" bundles, then the device restarts into it.
#include "devcomm/OT.FirmwareImage.h"
#include "foundation/FlagGuard.h"
#include "devcomm/OT.OSCDevice.h"

#include "foundation/Intf.ProgressManager.h"
#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"
#include "ui/OperatorDialogs.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <climits>

namespace korvel {

namespace {

const TOSCMethodFootprint FpUpdate = {
    "/osc/update", "fiib", {}, {}, "Status;NumBytes;Ver_Addr;Data", {}, {}, {}, {}};

// What the update's events share with it; they may outlive one step of it.
struct TUpdateShared {
    bool Interrupted = false;
    bool Open = true; // the ticket is still this update's
    std::int64_t Acknowledged = 0;
    IntfPtr<IProgressManager> Manager;
    int Ticket = -1;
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
    // 1. Connected, or nothing.
    if (!Connect()) return true;

    // 2. The announcement: total bytes and version value.
    auto shared = std::make_shared<TUpdateShared>();
    if (GetProgressManager) shared->Manager = GetProgressManager();
    auto make = [this] {
        IntfPtr<IOSCMethod> m = NewMethod(QString());
        m->FromFootprint(FpUpdate);
        m->SetPadBlobs(true);
        return m;
    };
    {
        auto m = make();
        m->Parameter(0)->SetAsFloat(1.0f);
        m->Parameter(1)->SetAsInt(static_cast<std::int32_t>(fw.TotalBytes));
        m->Parameter(2)->SetAsInt(AVersionValue);
        m->Parameter(3)->SetAsBlob(QByteArray());
        SendReliableMethods({m}, {});
    }

    // 3. The progress, which the operator may cancel after a question.
    if (shared->Manager) {
        const int steps = static_cast<int>(std::min<std::uint32_t>(fw.TotalBytes, INT_MAX));
        std::weak_ptr<TUpdateShared> weak = shared;
        shared->Ticket = shared->Manager->getTicket(
            steps,
            [](bool& ACanInterrupt) {
                ACanInterrupt =
                    AskProgramYesNo(QStringLiteral("Are you sure you want to cancel the update?"));
            },
            [weak] {
                if (auto s = weak.lock()) s->Interrupted = true;
            },
            QStringLiteral("Updating"));
    }
    auto onSent = [weak = std::weak_ptr<TUpdateShared>(shared)](const TOSCMethodArray& AMethods) {
        auto s = weak.lock();
        if (!s || AMethods.empty()) return;
        if (IOSCParameter* n = AMethods.front()->Parameter(1)) s->Acknowledged += n->AsInt();
        if (s->Open && s->Manager && s->Ticket >= 0)
            s->Manager->setTicket(
                s->Ticket, static_cast<int>(std::min<std::int64_t>(s->Acknowledged, INT_MAX)));
    };

    // 4. The records, a few ahead of the acknowledgements.
    std::uint64_t sent = 0;
    std::size_t next = 0;
    while (sent < fw.TotalBytes && next < fw.Records.size() && IsConnected() &&
           !shared->Interrupted) {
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
                           !IsConnected() || shared->Interrupted;
                },
                -1);
    }

    // 5. Until everything is acknowledged (or the device is lost, or the operator stops).
    WaitProcessingMessages(
        [&] { return !IsSendingReliableData() || !IsConnected() || shared->Interrupted; }, -1);
    if (shared->Manager && shared->Ticket >= 0)
        GuardedCall("OSC update progress",
                    [&] { shared->Manager->releaseAndIncTicket(shared->Ticket, 1); });
    shared->Open = false;

    // 6. The end.
    if (shared->Interrupted) {
        ClearQueue();
        Restart();
        return true;
    }
    if (!IsConnected()) {
        ClearQueue();
        return true;
    }
    int reboot = -1;
    if (shared->Manager) reboot = shared->Manager->getTicket(1, QStringLiteral("Rebooting"));
    Restart();
    const TWaitResult w =
        WaitProcessingMessages([&] { return !IsRebooting() || shared->Interrupted; },
                               Timing<TDeviceTiming>().RebootWaitMs);
    if (shared->Manager && reboot >= 0)
        GuardedCall("OSC update progress", [&] { shared->Manager->releaseTicket(reboot); });
    if (w == TWaitResult::TimedOut) {
        qWarning().noquote() << "OSC device" << Name() << ": did not come back after the update";
        return true;
    }
    return shared->Interrupted;
}

} // namespace korvel
