/*
 * Binds a registry USB device to the widget port through a shared slot that holds the device
 * pointer. For an FTDI device, the constructor hooks the destroyed event so that the slot is
 * cleared when the device goes. Every call reads the slot first and answers "device not connected"
 * when it is empty or the device is not opened.
 */
#include "dmx/DMX.USBWidgetPort.h"

#include "transport/D2XXUnit.h"

#include <climits>

namespace korvel {

namespace {
const QString NOT_CONNECTED = QStringLiteral("device not connected");
} // namespace

TUSBWidgetPort::TUSBWidgetPort(TUSBDevice* ADevice)
    : FDevice(std::make_shared<TUSBDevice*>(ADevice)),
      FName(ADevice ? ADevice->SerialNumber() : QString()) {
    auto* ftdi = dynamic_cast<TFTD2XXDev*>(ADevice);
    if (!ftdi) return;
    // Chained after any handler already there; does nothing once this port has gone.
    std::weak_ptr<TUSBDevice*> link = FDevice;
    TFTD2XXDev::TNotifyEvent previous = ftdi->OnDeviceDestroyed();
    ftdi->SetOnDeviceDestroyed([link, previous](TFTD2XXDev* Sender) {
        if (auto device = link.lock()) *device = nullptr;
        if (previous) previous(Sender);
    });
}

bool TUSBWidgetPort::SetBaudRate(std::uint32_t ABaud, QString& AError) {
    TUSBDevice* device = *FDevice;
    if (!device || !device->IsOpened()) {
        AError = NOT_CONNECTED;
        return false;
    }
    auto* ftdi = dynamic_cast<TFTD2XXDev*>(device);
    if (!ftdi) return true;
    const QString before = ftdi->LastError();
    ftdi->SetFT_BaudRate(ABaud);
    // Failure shows either as the rate read back differing from the one asked for, or as LastError
    // changing across the call.
    if (ftdi->FT_BaudRate() != ABaud || ftdi->LastError() != before) {
        AError = ftdi->LastError();
        return false;
    }
    return true;
}

bool TUSBWidgetPort::WriteData(const std::uint8_t* AData, std::size_t ACount, QString& AError) {
    TUSBDevice* device = *FDevice;
    if (!device || !device->IsOpened()) {
        AError = NOT_CONNECTED;
        return false;
    }
    // The device's WriteData takes an int count, so a larger size would be truncated and is
    // refused instead.
    if (ACount > static_cast<std::size_t>(INT_MAX)) {
        AError = QStringLiteral("write too large");
        return false;
    }
    if (device->WriteData(AData, static_cast<int>(ACount))) return true;
    auto* ftdi = dynamic_cast<TFTD2XXDev*>(device);
    AError =
        ftdi && !ftdi->LastError().isEmpty() ? ftdi->LastError() : QStringLiteral("write failed");
    return false;
}

} // namespace korvel
