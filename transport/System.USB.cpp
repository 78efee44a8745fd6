/*
 * Keeps the process-wide registry of attached USB devices per vendor/product pair, the device
 * classes that open them, and the device objects that buffer received bytes. The back end calls
 * DeviceInserted and DeviceRemoved; insertion makes a device through the class registered for the
 * pair, AttachDevice publishes it at once if opened or later through OpenFinished, and Notify
 * tells the pair's listeners. The class list and the handler live in function-local statics, so
 * classes can be registered before a handler exists. Listeners and device classes may re-enter the
 * registry or run nested event loops, so methods look their entries up again after each outside
 * call instead of keeping iterators.
 */
#include "transport/System.USB.h"

#include "foundation/SafeCall.h"

#include <QtGlobal>

#include <algorithm>

namespace korvel {

namespace {

// Built on first use, so registrations made during static initialization find it.
std::vector<TUSBDeviceClass>& DeviceClasses() {
    static std::vector<TUSBDeviceClass> classes;
    return classes;
}

std::unique_ptr<TUSBHandler>& HandlerSlot() {
    static std::unique_ptr<TUSBHandler> handler;
    return handler;
}

} // namespace

// ---- TUSBDevice ----------------------------------------------------------------------------

TUSBDevice::TUSBDevice(std::uint16_t AVID, std::uint16_t APID, QString ASerialNumber)
    : FVID(AVID), FPID(APID), FSerialNumber(std::move(ASerialNumber)) {}

// Expires the weak copies held by a running DataReceived, telling it this object is gone.
TUSBDevice::~TUSBDevice() {
    *FAlive = false;
}

// The base device cannot write; device classes override it.
bool TUSBDevice::WriteData(const std::uint8_t*, int) {
    return false;
}

bool TUSBDevice::WriteBytes(const QByteArray& ABytes) {
    return WriteData(reinterpret_cast<const std::uint8_t*>(ABytes.constData()),
                     static_cast<int>(ABytes.size()));
}

// Without a read handler the bytes are not buffered at all. The handler gets the whole buffer and
// reports how much it took from the front; it runs again while it takes something and bytes
// remain. Example: 10 bytes buffered, it takes 4, then is called with 6 and takes 0, so the 6 wait
// for the next arrival. A count above the size is clamped.
void TUSBDevice::DataReceived(const QByteArray& ABytes) {
    if (!FOnReadData) return;
    FDataRead.append(ABytes);
    // The handler may free this device (a nested wait that sees the unplug): stop then.
    const std::weak_ptr<bool> alive = FAlive;
    while (!FDataRead.isEmpty()) {
        // Copied, so the handler may replace or clear itself during its call.
        const TUSBReadData handler = FOnReadData;
        if (!handler) break;
        int consumed = 0;
        // The handler works on a copy that does not change if the buffer is altered during the
        // call.
        const QByteArray buffer = FDataRead;
        handler(this, buffer, consumed);
        if (alive.expired()) return;
        if (consumed <= 0) break;
        FDataRead.remove(0, std::min<qsizetype>(consumed, FDataRead.size()));
    }
    // Only what is left after the loop is capped: above 1 << 20 = 1048576 bytes the whole buffer
    // is dropped.
    if (FDataRead.size() > MaxUnconsumed) {
        qWarning("USB device %s: %lld received bytes left unconsumed, dropped",
                 qPrintable(FSerialNumber), static_cast<long long>(FDataRead.size()));
        FDataRead.clear();
    }
}

void TUSBDevice::OpenFinished(bool AOpened) {
    if (FOnOpenFinished) FOnOpenFinished(this, AOpened);
}

// ---- classes -------------------------------------------------------------------------------

void TUSBHandler::RegisterUSBDeviceClass(const TUSBDeviceClass& AClass) {
    auto& classes = DeviceClasses();
    // The first registration for a name or a pair wins; a later one is ignored silently.
    for (const auto& c : classes)
        if (c.ClassName == AClass.ClassName || c.Pair == AClass.Pair) return;
    classes.push_back(AClass);
    // Records already holding serials for the pair get devices now.
    if (TUSBHandler* h = USBHandler()) h->CreateMissingDevices(AClass.Pair);
}

// Device objects already made by the class stay with their records.
void TUSBHandler::UnregisterUSBDeviceClass(const QString& AClassName) {
    auto& classes = DeviceClasses();
    classes.erase(
        std::remove_if(classes.begin(), classes.end(),
                       [&](const TUSBDeviceClass& c) { return c.ClassName == AClassName; }),
        classes.end());
}

std::unique_ptr<TUSBDevice> TUSBDevice::CreateFromUSB(std::uint16_t AVID, std::uint16_t APID,
                                                      const QString& ASerialNumber) {
    const TUSBPair pair{AVID, APID};
    TUSBDeviceConstructor create;
    // Registration allows only one class per pair, so at most one match is found.
    for (const auto& c : DeviceClasses())
        if (c.Pair == pair) create = c.Create;
    if (!create) return nullptr;
    std::unique_ptr<TUSBDevice> device;
    // A device class may raise while opening (its driver library is missing): the device is
    // then recorded without an object and the scan goes on.
    GuardedCall("USB device open", [&] { device = create(AVID, APID, ASerialNumber); });
    // A device neither open nor still opening is discarded, so the caller gets nullptr.
    if (device && !device->IsOpened() && !device->IsOpening()) device.reset();
    return device;
}

// ---- registry ------------------------------------------------------------------------------

TUSBHandler::~TUSBHandler() {
    // Device objects go with their pairs; listeners are not told.
    FPairs.clear();
}

// The pointer is into the map and is valid only until the map next changes.
const TUSBHandler::TDeviceEntry* TUSBHandler::FindEntry(TUSBPair APair,
                                                        const QString& ASerialNumber) const {
    auto p = FPairs.find(APair.Key());
    if (p == FPairs.end()) return nullptr;
    auto d = p->second.DevicesInfo.find(ASerialNumber);
    return d == p->second.DevicesInfo.end() ? nullptr : &d->second;
}

void TUSBHandler::Notify(TUSBPair APair, const QString& ASerialNumber, TUSBAction AAction) {
    auto p = FPairs.find(APair.Key());
    if (p == FPairs.end()) return;
    // Last registered first. A listener may register or unregister listeners, or run a
    // nested wait in which the device goes: each call looks both up again, and a device that
    // is gone is not reported any further.
    const std::vector<IUSBListener*> listeners(p->second.Listeners.rbegin(),
                                               p->second.Listeners.rend());
    for (IUSBListener* l : listeners) {
        auto pp = FPairs.find(APair.Key());
        if (pp == FPairs.end()) return;
        const auto& now = pp->second.Listeners;
        if (std::find(now.begin(), now.end(), l) == now.end()) continue;
        const TDeviceEntry* e = FindEntry(APair, ASerialNumber);
        if (!e) return;
        // A copy, so the listener sees stable values even if the record is freed during its call.
        const TUSBDeviceInfo info = e->Info;
        GuardedCall("USB listener", [&] { l->USBNotify(AAction, info); });
    }
}

// Replaces any earlier object and hides it from Info first; an opened device is published now, an
// opening one later through OpenFinished, which gets pair and serial by value and looks the record
// up again.
void TUSBHandler::AttachDevice(TDeviceEntry& AEntry, std::unique_ptr<TUSBDevice> ADevice) {
    AEntry.Owned = std::move(ADevice);
    AEntry.Info.Device = nullptr;
    if (!AEntry.Owned) return;
    if (AEntry.Owned->IsOpened()) {
        AEntry.Info.Device = AEntry.Owned.get();
        return;
    }
    // Still opening: the record gets its device once the opening succeeds.
    const TUSBPair pair{AEntry.Info.VID, AEntry.Info.PID};
    const QString serial = AEntry.Info.SerialNumber;
    AEntry.Owned->SetOnOpenFinished(
        [this, pair, serial](TUSBDevice* d, bool ok) { OpenFinished(pair, serial, d, ok); });
}

void TUSBHandler::OpenFinished(TUSBPair APair, const QString& ASerialNumber, TUSBDevice* ADevice,
                               bool AOpened) {
    auto p = FPairs.find(APair.Key());
    if (p == FPairs.end()) return;
    auto d = p->second.DevicesInfo.find(ASerialNumber);
    // Ignored when the record is gone or now holds a different object.
    if (d == p->second.DevicesInfo.end() || d->second.Owned.get() != ADevice) return;
    // A device that failed to open stays recorded without an object; it is freed with the
    // record.
    if (!AOpened) return;
    // Insertion was already notified with a null device; listeners hear of it again, now with the
    // object.
    d->second.Info.Device = ADevice;
    Notify(APair, ASerialNumber, uaInserted);
}

// Only records without any object are tried. Notifications are gathered and sent after the loop
// because a listener may change the map while it is walked.
void TUSBHandler::CreateMissingDevices(TUSBPair APair) {
    auto p = FPairs.find(APair.Key());
    if (p == FPairs.end()) return;
    std::vector<QString> created;
    for (auto& [serial, entry] : p->second.DevicesInfo) {
        if (entry.Owned) continue;
        AttachDevice(entry, TUSBDevice::CreateFromUSB(APair.VID, APair.PID, serial));
        // Devices still opening are announced later by OpenFinished.
        if (entry.Info.Device) created.push_back(serial);
    }
    for (const QString& serial : created)
        Notify(APair, serial, uaInserted);
}

// Creates the pair's record even with no device attached, so HasPair becomes true. A listener
// already registered for the pair hears nothing again.
void TUSBHandler::RegisterUSBListener(std::uint16_t AVID, std::uint16_t APID,
                                      IUSBListener* AListener) {
    if (!AListener) return;
    const TUSBPair pair{AVID, APID};
    TPairInfo& info = FPairs[pair.Key()];
    info.Pair = pair;
    if (std::find(info.Listeners.begin(), info.Listeners.end(), AListener) != info.Listeners.end())
        return;
    info.Listeners.push_back(AListener);
    std::vector<QString> serials;
    // Serials are copied because the listener may change the map while it is told.
    for (const auto& d : info.DevicesInfo)
        serials.push_back(d.first);
    for (const QString& serial : serials) {
        // Only this listener hears of the devices already attached.
        const TDeviceEntry* e = FindEntry(pair, serial);
        if (!e) continue;
        const TUSBDeviceInfo copy = e->Info;
        GuardedCall("USB listener", [&] { AListener->USBNotify(uaInserted, copy); });
        auto p = FPairs.find(pair.Key());
        if (p == FPairs.end()) return;
        const auto& now = p->second.Listeners;
        // Stops as soon as the listener unregisters itself during its own notification.
        if (std::find(now.begin(), now.end(), AListener) == now.end()) return;
    }
}

void TUSBHandler::UnregisterUSBListener(IUSBListener* AListener) {
    // Keys are gathered first because DropPairIfUnused erases from the map being walked.
    std::vector<std::uint32_t> keys;
    for (auto& [key, info] : FPairs) {
        auto& l = info.Listeners;
        l.erase(std::remove(l.begin(), l.end(), AListener), l.end());
        keys.push_back(key);
    }
    for (std::uint32_t key : keys)
        DropPairIfUnused(key);
}

void TUSBHandler::DropPairIfUnused(std::uint32_t AKey) {
    auto p = FPairs.find(AKey);
    if (p != FPairs.end() && p->second.Listeners.empty() && p->second.DevicesInfo.empty())
        FPairs.erase(p);
}

// Counts only records with a published device, in key order and then serial order. With PID in the
// high bits, VID 0x10/PID 1 (key 0x00010010) comes before VID 0x05/PID 2 (key 0x00020005).
TUSBDevice* TUSBHandler::getUSBDevices(int AIndex) const {
    if (AIndex < 0) return nullptr;
    for (const auto& [key, info] : FPairs)
        for (const auto& [serial, entry] : info.DevicesInfo) {
            if (!entry.Info.Device) continue;
            if (AIndex-- == 0) return entry.Info.Device;
        }
    return nullptr;
}

// The first pair in key order holding that serial with a published device.
TUSBDevice* TUSBHandler::getUSBDevicesSN(const QString& ASerialNumber) const {
    for (const auto& [key, info] : FPairs) {
        auto d = info.DevicesInfo.find(ASerialNumber);
        if (d != info.DevicesInfo.end() && d->second.Info.Device) return d->second.Info.Device;
    }
    return nullptr;
}

std::vector<TUSBDeviceInfo> TUSBHandler::DevicesOf(std::uint16_t AVID, std::uint16_t APID) const {
    std::vector<TUSBDeviceInfo> r;
    auto p = FPairs.find(TUSBPair{AVID, APID}.Key());
    if (p != FPairs.end())
        for (const auto& d : p->second.DevicesInfo)
            r.push_back(d.second.Info);
    return r;
}

// Also true for a pair kept only by its listeners.
bool TUSBHandler::HasPair(std::uint16_t AVID, std::uint16_t APID) const {
    return FPairs.count(TUSBPair{AVID, APID}.Key()) != 0;
}

void TUSBHandler::DeviceInserted(std::uint16_t AVID, std::uint16_t APID,
                                 const QString& ASerialNumber) {
    const TUSBPair pair{AVID, APID};
    TPairInfo& info = FPairs[pair.Key()];
    info.Pair = pair;
    // A known serial gets no new object, but listeners are notified again below.
    if (!info.DevicesInfo.count(ASerialNumber)) {
        TDeviceEntry entry;
        entry.Info = TUSBDeviceInfo{AVID, APID, ASerialNumber, nullptr};
        auto device = TUSBDevice::CreateFromUSB(AVID, APID, ASerialNumber);
        // CreateFromUSB may run a nested loop in a device class: look the pair up again.
        TPairInfo& again = FPairs[pair.Key()];
        again.Pair = pair;
        auto [it, fresh] = again.DevicesInfo.emplace(ASerialNumber, std::move(entry));
        // If a nested call already added the serial, the object just made is not attached and is
        // freed when this scope ends.
        if (fresh) AttachDevice(it->second, std::move(device));
    }
    // Listeners hear of every insertion, with a null device unless it opened at once.
    Notify(pair, ASerialNumber, uaInserted);
}

void TUSBHandler::DeviceRemoved(std::uint16_t AVID, std::uint16_t APID,
                                const QString& ASerialNumber) {
    const TUSBPair pair{AVID, APID};
    auto p = FPairs.find(pair.Key());
    if (p == FPairs.end()) return;
    auto d = p->second.DevicesInfo.find(ASerialNumber);
    if (d == p->second.DevicesInfo.end()) return;
    // The device is told first, while it is still in the record and listeners can still reach it.
    if (TUSBDevice* dev = d->second.Owned.get())
        GuardedCall("USB device removed", [&] { dev->Disconnected(); });
    Notify(pair, ASerialNumber, uaRemoved);
    // Listeners may have changed the map, so the record is looked up again.
    p = FPairs.find(pair.Key());
    if (p == FPairs.end()) return;
    d = p->second.DevicesInfo.find(ASerialNumber);
    if (d == p->second.DevicesInfo.end()) return;
    // Moved out first: freeing the device may run code that looks at the registry.
    TDeviceEntry gone = std::move(d->second);
    p->second.DevicesInfo.erase(d);
    // The pair is dropped only when it has neither listeners nor devices left.
    DropPairIfUnused(pair.Key());
    gone.Owned.reset();
}

TUSBHandler* USBHandler() {
    return HandlerSlot().get();
}

void InstallUSBHandler(std::unique_ptr<TUSBHandler> AHandler) {
    // The old one is detached before it is freed, so nothing reaches it while it goes.
    std::unique_ptr<TUSBHandler> old = std::move(HandlerSlot());
    old.reset();
    HandlerSlot() = std::move(AHandler);
    // The scan runs after installation, so USBHandler() already returns the new handler during it.
    if (TUSBHandler* h = HandlerSlot().get()) h->RefreshDevices();
}

} // namespace korvel
