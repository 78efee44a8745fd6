// The legacy firmware update of an older-protocol device and its continuation under OSC.
#include "devcomm/DeviceFunctions.h"
#include "devcomm/older/OTDevice.h"
#include "devcomm/OT.FirmwareImage.h"
#include "osc/OSC.UDP.h"
#include "devcomm/UpdateProgress.h"
#include "foundation/WaitLoop.h"

#include <QFile>

namespace korvel {

namespace {

// The file's bytes when it is in the firmware folder and of the expected type.
bool LoadCheckedFirmware(const QString& AName, std::uint16_t AType, QByteArray& AData) {
    QFile f(GetFirmwareFolder() + AName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    if (f.size() > 64 * 1024 * 1024) return false;
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError || !CheckFirmwareStream(data, AType)) return false;
    // The records too: a file that would fail half way is refused before anything is sent.
    TFirmwareImage records;
    if (!ReadFirmwareImage(data, records)) return false;
    AData = std::move(data);
    return true;
}

} // namespace

IntfPtr<IDevice> FindNewerLayerDevice(IOT_Server* AServer, const QString& ASerialNumber) {
    if (!AServer) return {};
    for (int i = 0; i < AServer->DevicesCount(); ++i) {
        IntfPtr<IDevice> dev = AServer->getDevices(i);
        // A device still listed under the older protocol (this one, or a bridge made again by
        // discovery) is not the rebooted device.
        if (dev && dev->SerialNumber() == ASerialNumber &&
            !dynamic_cast<TOTDevice*>(dev->GetDeviceObject()))
            return dev;
    }
    return {};
}

int UpdateLegacyFirmware(TOTDevice* ADevice) {
    if (!ADevice) return 1;
    IntfPtr<TOTDevice> keep(ADevice);
    // One window for the whole update, the part under the newer layer included: the sending
    // of the updater, then the wait for the device and its update under OSC.
    TUpdateProgress progress(2, QStringLiteral("Updating the device"));
    if (ADevice->NotUpdated() == 0 && ADevice->MemoryState() != 1) return 0;

    const TOTDeviceType tipo = ADevice->getTipo();
    QString own = QStringLiteral("updater") + QString::number(tipo & 0x7F);
    if (ADevice->VHardware() != 0) own += QLatin1Char('_') + QString::number(ADevice->VHardware());
    own += QStringLiteral(".dest");
    QByteArray ownFile, updater, updaterB;
    if (!LoadCheckedFirmware(own, tipo, ownFile) ||
        !LoadCheckedFirmware(QStringLiteral("updater.dest"), 8, updater) ||
        !LoadCheckedFirmware(QStringLiteral("updaterB.dest"), 2, updaterB))
        return 1;

    if (!ADevice->Connect()) return 1;
    const bool fromB = ADevice->MemoryState() == 3;
    // The checked bytes are what goes: the files are not read a second time.
    const int result =
        ADevice->enviaUpdateData(fromB ? updaterB : updater, fromB ? 14 : 0, ADevice->VProt());
    progress.Step();
    // The rebooted device talks OSC: its interface starts afresh.
    if (auto intf = ADevice->getHwIntf(0))
        if (auto udp = intf.As<IOSCServer_UDP>()) udp->Configure(0, 0, QStringLiteral("0.0.0.0"));
    // A cancel the operator confirmed ends it here, whichever step heard it.
    if (result != 0 || progress.Interrupted()) return 1;
    return TOTDevice::StartOSCUpdate(ADevice->PhysicalAddr()) ? 0 : 1;
}

bool TOTDevice::StartOSCUpdate(const QString& APhysicalAddr) {
    if (!GetOTServer || !GetOTServer()) return false;
    IntfPtr<IDevice> found;
    {
        TUpdateProgress progress(1, QStringLiteral("Waiting for the device"));
        const TWaitResult r = WaitProcessingMessages(
            [&] {
                if (progress.Interrupted()) return true;
                IOT_Server* server = GetOTServer ? GetOTServer() : nullptr;
                if (!server) return true; // the server went: nothing to wait for
                found = FindNewerLayerDevice(server, APhysicalAddr);
                return static_cast<bool>(found);
            },
            korvel::Timing<TOTDeviceTiming>().ReturnTimeoutMs, 10);
        if (r != TWaitResult::Done || progress.Interrupted() || !found) return false;
    }
    // Its own update goes on in the same window, inside the one of the whole update.
    found->UpdateContinueFromOldOTDevice();
    return true;
}

} // namespace korvel
