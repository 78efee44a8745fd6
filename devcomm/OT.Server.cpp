/*
 * Keeps the process-wide list of device media and the single server, and tracks which devices are
 * currently found. Each device reported by a medium or by the older-protocol server is counted by
 * object identity. The first report lists the device and announces it added; later reports only
 * raise its count. A removal lowers the count, and only the last one disconnects, unlists and
 * announces the device removed, unless it is rebooting. Registered notifiers hear every addition
 * and removal, a notifier registering late is told each listed device at once, and deactivating
 * empties the list and the counts.
 */
#include "devcomm/OT.Server.h"

#include "devcomm/DeviceFunctions.h"
#include "devcomm/older/OTDevice.h"
#include "foundation/SafeCall.h"

#include <algorithm>

namespace korvel {

// SetActive builds the older-protocol server only when this is set, passing callbacks that route
// found and lost devices into AddDevice and RemoveDevice.
std::function<std::unique_ptr<IOTOlderProtocolServer>(TOTDeviceFoundEvent AOnNew,
                                                      TOTDeviceFoundEvent AOnRemoved)>
    CreateOlderProtocolServer;

namespace {

std::vector<IntfPtr<IOT_Media>>& MediaList() {
    static std::vector<IntfPtr<IOT_Media>> list;
    return list;
}

IntfPtr<TOT_Server>& ServerInstance() {
    static IntfPtr<TOT_Server> server;
    return server;
}

// Counts are keyed by the object's IInterface pointer, so different interface pointers to one
// device share one count.
IInterface* IdentityOf(IDevice* ADevice) {
    if (!ADevice) return nullptr;
    IntfPtr<IInterface> id;
    Supports<IInterface>(ADevice, id);
    return id.get(); // the list's reference keeps it
}

} // namespace

// A medium already registered, compared by object identity, is not added twice.
void RegisterOTMedia(IOT_Media* AMedia) {
    if (!AMedia) return;
    auto& list = MediaList();
    for (auto& m : list)
        if (SameIntfObject(m.get(), AMedia)) return;
    list.emplace_back(AMedia);
}

void UnregisterOTMedia(IOT_Media* AMedia) {
    auto& list = MediaList();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (SameIntfObject(it->get(), AMedia)) {
            list.erase(it);
            return;
        }
}

int OTMediaCount() {
    return static_cast<int>(MediaList().size());
}

IntfPtr<IOT_Media> GetOTMedia(int Index) {
    auto& list = MediaList();
    if (Index < 0 || Index >= static_cast<int>(list.size())) return {};
    return list[static_cast<std::size_t>(Index)];
}

void InitializeOTServer() {
    InitializeDeviceFunctions();
    InitializeOTDevices();
    // Only the first call creates the server; later calls keep the existing one.
    if (!ServerInstance()) ServerInstance() = TIaAObject::Create<TOT_Server>();
}

void FinalizeOTServer() {
    MediaList().clear();
    ServerInstance().reset();
}

IOT_Server* OTServerInstance() {
    return ServerInstance().get();
}

TOT_Server::TOT_Server() = default;
TOT_Server::~TOT_Server() = default;

int TOT_Server::IndexOf(IDevice* ADevice) {
    for (std::size_t i = 0; i < FDevicesList.size(); ++i)
        if (SameIntfObject(FDevicesList[i].get(), ADevice)) return static_cast<int>(i);
    return -1;
}

// Returns how many reports of the device are outstanding, or 0 for a null or unknown device.
int TOT_Server::ReportCount(IDevice* ADevice) {
    IInterface* id = IdentityOf(ADevice);
    for (auto& [key, count] : FCounterList)
        if (key == id) return count;
    return 0;
}

IntfPtr<IDevice> TOT_Server::getDevices(int Index) {
    if (Index < 0 || Index >= DevicesCount()) return {};
    return FDevicesList[static_cast<std::size_t>(Index)];
}

IntfPtr<IDevice> TOT_Server::getDevicesSN(const QString& ASerialNumber) {
    for (auto& d : FDevicesList)
        if (d->SerialNumber() == ASerialNumber) return d;
    return {};
}

void TOT_Server::Announce(IDevice* ADevice, TDeviceNotification ANotification) {
    IntfPtr<IDevice> keep(ADevice);
    // A notifier may unregister others (or itself) while it is told: each one is asked only
    // while it is still registered.
    const auto snapshot = FDevNotifierList;
    for (IOT_DeviceNotifier* n : snapshot) {
        if (std::find(FDevNotifierList.begin(), FDevNotifierList.end(), n) ==
            FDevNotifierList.end())
            continue;
        n->DeviceNotify(this, ADevice, ANotification);
    }
}

// For example, a first report finds no entry, stores a count of 1, then lists and announces the
// device; a second report of the same device raises the count to 2 and announces nothing.
void TOT_Server::AddDevice(IDevice* ADevice) {
    if (!ADevice) return;
    IntfPtr<IDevice> keep(ADevice);
    IInterface* id = IdentityOf(ADevice);
    auto it = std::find_if(FCounterList.begin(), FCounterList.end(),
                           [&](const auto& e) { return e.first == id; });
    const int count = it == FCounterList.end() ? 0 : it->second;
    if (it == FCounterList.end()) {
        FCounterList.emplace_back(id, 1);
    } else {
        it->second = count + 1;
    }
    // A device left listed while rebooting has no count, so its next report starts a new count
    // without listing or announcing it twice.
    if (count == 0 && IndexOf(ADevice) < 0) {
        FDevicesList.push_back(keep);
        Announce(ADevice, dnAdded);
    }
}

void TOT_Server::RemoveDevice(IDevice* ADevice) {
    if (!ADevice) return;
    IntfPtr<IDevice> keep(ADevice);
    IInterface* id = IdentityOf(ADevice);
    auto it = std::find_if(FCounterList.begin(), FCounterList.end(),
                           [&](const auto& e) { return e.first == id; });
    // For example, a count of 2 drops to 1 and the device stays listed, while a count of 1 drops
    // to 0 and the entry is erased. An unknown device clamps to 0 and goes on to be disconnected
    // and unlisted.
    const int count = std::max(0, (it == FCounterList.end() ? 0 : it->second) - 1);
    if (count > 0) {
        it->second = count;
        return;
    }
    if (it != FCounterList.end()) FCounterList.erase(it);
    // A rebooting device is neither disconnected nor unlisted, though its count is already gone.
    if (ADevice->IsRebooting()) return;
    ADevice->Disconnect();
    const int index = IndexOf(ADevice);
    if (index >= 0) TakeOut(static_cast<std::size_t>(index));
}

// The device is erased before the announcement, so notifiers see the list without it, while the
// local reference keeps it alive during their calls.
void TOT_Server::TakeOut(std::size_t AIndex) {
    IntfPtr<IDevice> dev = FDevicesList[AIndex];
    FDevicesList.erase(FDevicesList.begin() + static_cast<std::ptrdiff_t>(AIndex));
    Announce(dev.get(), dnRemoved);
}

void TOT_Server::ClearDevices() {
    while (!FDevicesList.empty())
        TakeOut(0);
    // The counts belong to listed devices: a device found again after the list was emptied
    // is listed again.
    FCounterList.clear();
}

void TOT_Server::SetActive(bool Value) {
    if (Value == FActive) return;
    FActive = Value;
    // Activating creates the older-protocol server before discovery, so that server also receives
    // the discover request.
    if (Value) {
        if (CreateOlderProtocolServer)
            FDeprecatedServer = CreateOlderProtocolServer([this](IDevice* d) { AddDevice(d); },
                                                          [this](IDevice* d) { RemoveDevice(d); });
        SendDiscover();
    } else {
        ClearDevices();
        FDeprecatedServer.reset();
    }
}

void TOT_Server::SendDiscover() {
    if (FDeprecatedServer) FDeprecatedServer->SendDiscover();
    // The media list is copied, so a medium registering or unregistering during discovery cannot
    // disturb the loop.
    const auto media = MediaList();
    for (auto& m : media)
        m->SendDiscover();
}

void TOT_Server::RegisterDeviceNotification(IOT_DeviceNotifier* ANotifier) {
    if (!ANotifier) return;
    if (std::find(FDevNotifierList.begin(), FDevNotifierList.end(), ANotifier) !=
        FDevNotifierList.end())
        return;
    FDevNotifierList.push_back(ANotifier);
    // The device list is copied because the notifier may add or remove devices while it is told.
    const auto devices = FDevicesList;
    for (auto& d : devices)
        ANotifier->DeviceNotify(this, d.get(), dnAdded);
}

void TOT_Server::UnregisterDeviceNotification(IOT_DeviceNotifier* ANotifier) {
    auto it = std::find(FDevNotifierList.begin(), FDevNotifierList.end(), ANotifier);
    if (it != FDevNotifierList.end()) FDevNotifierList.erase(it);
}

void TOT_Server::BeforeDestruction() {
    // Deactivating announces each listed device removed. The lists below are then cleared without
    // further notice.
    GuardedCall("TOT_Server.BeforeDestruction", [&] { SetActive(false); });
    FDevicesList.clear();
    FCounterList.clear();
    FDevNotifierList.clear();
    FDeprecatedServer.reset();
    TIaAObject::BeforeDestruction();
}

} // namespace korvel
