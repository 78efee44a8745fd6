/*
 * Builds fake USB device records, queues their arrivals and removals onto the application's event
 * loop, binds the event-source factory to the fake for a test's lifetime, and records listener
 * notifications. Plug and Unplug change Attached at once, so Enumerate sees the change
 * immediately, while OnEvent hears of it only once the event loop runs.
 */
#include "FakeUSB.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace korvel::test {

TUSBEventRecord TFakeUSBBus::Record(std::uint16_t AVID, std::uint16_t APID,
                                    const QString& ASerial) {
    TUSBEventRecord r;
    r.SysPath = QStringLiteral("/sys/devices/pci0000:00/usb1/1-%1").arg(ASerial);
    // Ids become four lowercase hex digits, zero-padded: 0x2 gives "0002".
    r.VendorId = QStringLiteral("%1").arg(AVID, 4, 16, QChar('0'));
    r.ProductId = QStringLiteral("%1").arg(APID, 4, 16, QChar('0'));
    r.Serial = ASerial;
    return r;
}

void TFakeUSBBus::Plug(const TUSBEventRecord& ARecord) {
    Attached.push_back(ARecord);
    TUSBEventRecord r = ARecord;
    r.Action = QStringLiteral("add");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [bus = weak_from_this(), r] {
            // The bus is held weakly and OnEvent is checked at delivery, so an event queued before
            // the bus or its source goes is dropped.
            if (auto b = bus.lock(); b && b->OnEvent) b->OnEvent(r);
        },
        Qt::QueuedConnection);
}

void TFakeUSBBus::Unplug(const TUSBEventRecord& ARecord) {
    // Every attached record with that path goes, not only the first.
    std::erase_if(Attached, [&](const TUSBEventRecord& a) { return a.SysPath == ARecord.SysPath; });
    // udev no longer knows the ids of a removed device: only its path comes with the event.
    TUSBEventRecord r;
    r.Action = QStringLiteral("remove");
    r.SysPath = ARecord.SysPath;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [bus = weak_from_this(), r] {
            if (auto b = bus.lock(); b && b->OnEvent) b->OnEvent(r);
        },
        Qt::QueuedConnection);
}

TUSBSourceBinding::TUSBSourceBinding(std::shared_ptr<TFakeUSBBus> ABus)
    : FSaved(CreateUSBEventSource) {
    CreateUSBEventSource = [ABus] { return std::make_unique<TFakeUSBEventSource>(ABus); };
}

TUSBSourceBinding::~TUSBSourceBinding() {
    CreateUSBEventSource = FSaved;
}

void TRecordingUSBListener::USBNotify(TUSBAction AAction, const TUSBDeviceInfo& AInfo) {
    Events.push_back({AAction, AInfo});
    // Listeners sharing one FOrder vector leave their tags in the order they were notified.
    if (FOrder) FOrder->push_back(FTag);
    if (OnNotify) OnNotify(AAction, AInfo);
}

} // namespace korvel::test
