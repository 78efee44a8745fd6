// The firmware update flow of TDevice.
#include "devcomm/Device.h"

#include "devcomm/OT.FirmwareImage.h"
#include "devcomm/UpdateProgress.h"
#include "foundation/ScopeExit.h"
#include "ui/OperatorDialogs.h"

#include <QBuffer>
#include <QStringList>

namespace korvel {

namespace {

const char* const SUpdateOnlyEthernet = "The device MUST be updated through an Ethernet conection.";
const char* const SUpdateError = "Error ocurred while updating the device.";
const char* const SUpdateOk = "The device has been updated successfully.";
const char* const SUpdateNotNeeded = "This device does not need to be updated.";
const char* const SUpdateFileBad = "Update File not found or corrupted.";
const char* const SUpdateFatal =
    "Fatal error while updating the device. Maybe it is corrupted now, or it is not "
    "working.\r\nTry again the update to solve the problem.";

} // namespace

QString TDevice::PrevVersionText() const {
    QString r = QString::number(FPrevVersion.VProt) + QLatin1Char('.') +
                QString::number(FPrevVersion.VBoot);
    int written = 0;
    if (!FPrevVersion.VApp.isEmpty())
        for (const QString& part : FPrevVersion.VApp.split(QLatin1Char('.'))) {
            r += QLatin1Char('.') + QString::number(part.toLongLong());
            ++written;
        }
    for (; written < 3; ++written)
        r += QStringLiteral(".0");
    return r;
}

void TDevice::UpdateContinueFromOldOTDevice() {
    IncludeState(dsUpdateComesFromOldOTDevice);
    Update();
}

void TDevice::Update() {
    if (IsUpdating()) return; // asked for again from inside its own waits
    auto eth = getHwIntfByMedia(QStringLiteral("Ethernet"));
    if (!eth || !eth->ReceivedStrings() || !eth->IsActive() || !eth->CanReachDevice()) {
        ExcludeState(dsUpdateComesFromOldOTDevice);
        ShowProgramMessage(QString::fromLatin1(SUpdateOnlyEthernet));
        return;
    }
    QString text = QString::fromLatin1(SUpdateError);
    bool stopped = false;
    bool sent = false;
    {
        IncludeState(dsIsUpdating);
        const TScopeExit end("TDevice.Update", [this] {
            TDeviceState s = State();
            s.exclude(dsIsUpdating);
            s.exclude(dsUpdateComesFromOldOTDevice);
            // A device the update restarted and that is not back by now is not waited for any
            // more: it is not responding until discovery finds it again, and its media may let
            // it go.
            if (s.contains(dsIsRebooting)) {
                s.exclude(dsIsRebooting);
                s.include(dsIsNotResponding);
            }
            SetState(s);
            UpdateConnectable();
        });
        FPrevVersion = FVersions;
        if (UpdateBegin(text) != 0) {
            stopped = true;
        } else if (UpdateFirmware(text, sent) != 0) {
            stopped = true;
            // The search switched on by the start must not stay on after a failure.
            for (auto& i : FIntfList)
                i->ActiveSearchForDevice(false);
        } else if (UpdateEnd(text) != 0) {
            stopped = true;
        }
    }
    if (stopped)
        ShowProgramMessage(text);
    else if (sent)
        ShowProgramMessage(QString::fromLatin1(SUpdateOk));
}

int TDevice::UpdateBegin(QString& AText) {
    IDevice* dev = this;
    int result = 0;
    Notify(msgDevUpdateBegin, {&dev, &result, &AText});
    if (result == 0)
        for (auto& i : FIntfList)
            i->ActiveSearchForDevice(true);
    return result;
}

int TDevice::UpdateEnd(QString& AText) {
    IDevice* dev = this;
    QString prev = PrevVersionText();
    int result = 0;
    Notify(msgDevUpdateEnd, {&dev, &prev, &result, &AText});
    if (result == 0)
        for (auto& i : FIntfList)
            i->ActiveSearchForDevice(false);
    return result;
}

int TDevice::UpdateFirmware(QString& /*AText*/, bool& ASent) {
    ASent = false;
    if (IsVersionOK() && MemoryState() != 1) {
        ShowProgramMessage(QString::fromLatin1(SUpdateNotNeeded));
        return 0;
    }
    QString own = QStringLiteral("updater") + QString::number(GetDevType());
    if (VHardware() != 0) own += QLatin1Char('_') + QString::number(VHardware());
    own += QStringLiteral(".dest");
    const std::vector<TFirmwareFile> files{
        {QStringLiteral("updater.dest"), 8, 0},
        {QStringLiteral("updaterB.dest"), 2, 51},
        {own, GetDevType(), VAPP_CURRENT_MAJOR()},
    };
    std::vector<QByteArray> contents(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Every file is checked, records included, before anything is sent.
        TFirmwareImage records;
        if (!LoadFirmwareFile || !LoadFirmwareFile(files[i], contents[i]) ||
            !ReadFirmwareImage(contents[i], records)) {
            // The specific text here; the flow's own text follows when it stops.
            ShowProgramMessage(QString::fromLatin1(SUpdateFileBad));
            return 1;
        }
    }
    const std::size_t first = MemoryState() == 3 ? 1 : 0;
    // One window for the whole update. Two steps a file: its sending, which the file's own
    // ticket advances as it goes, and the device's restart into it, advanced here; the last
    // step ends the ticket.
    TUpdateProgress progress(static_cast<int>(2 * (files.size() - first)),
                             QStringLiteral("Updating the device"));
    for (std::size_t i = first; i < files.size(); ++i) {
        QBuffer stream(&contents[i]);
        stream.open(QIODevice::ReadOnly);
        ASent = true;
        // A cancel the operator confirmed stops the update, whichever step heard it.
        if (DoSendUpdate(stream, files[i].VersionValue, VProt()) || progress.Interrupted()) {
            progress.Release();
            ShowProgramMessage(QString::fromLatin1(SUpdateFatal));
            return 1;
        }
        progress.Step();
    }
    return 0;
}

bool TDevice::DoSendUpdate(QIODevice&, int, std::uint16_t) {
    return true;
}

} // namespace korvel
