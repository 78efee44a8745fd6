// TOT_Server: the one registry of the devices the program currently sees. Media add and remove
// devices (counted per report), listeners hear of additions and removals, and the server
// drives discovery on every registered medium.
#pragma once

#include "devcomm/Intf.OT.h"

#include <memory>

namespace korvel {

// The older protocol's device server as the device server drives it: discovery on demand,
// found and lost devices reported through the routines given at its creation.
class IOTOlderProtocolServer {
public:
    virtual ~IOTOlderProtocolServer() = default;
    virtual void SendDiscover() = 0;
};
using TOTDeviceFoundEvent = std::function<void(IDevice* ADevice)>;
// Creates the older-protocol server while the device server is active. Bound by the start-up
// (InitializeOTServer) to the older protocol's server; empty, the device server runs without
// it.
extern std::function<std::unique_ptr<IOTOlderProtocolServer>(TOTDeviceFoundEvent AOnNew,
                                                             TOTDeviceFoundEvent AOnRemoved)>
    CreateOlderProtocolServer;

class TOT_Server : public TIaAObject, public virtual IOT_Server {
    KORVEL_INTERFACES(TIaAObject, IOT_Server)
public:
    TOT_Server();
    ~TOT_Server() override;

    IntfPtr<IDevice> getDevices(int Index) override;
    IntfPtr<IDevice> getDevicesSN(const QString& ASerialNumber) override;
    int DevicesCount() override { return static_cast<int>(FDevicesList.size()); }
    bool Active() override { return FActive; }
    void SetActive(bool Value) override;
    void AddDevice(IDevice* ADevice) override;
    void RemoveDevice(IDevice* ADevice) override;
    void SendDiscover() override;
    void RegisterDeviceNotification(IOT_DeviceNotifier* ANotifier) override;
    void UnregisterDeviceNotification(IOT_DeviceNotifier* ANotifier) override;

    // How many media currently report the device (0 when none).
    int ReportCount(IDevice* ADevice);

protected:
    void BeforeDestruction() override;

private:
    void Announce(IDevice* ADevice, TDeviceNotification ANotification);
    void TakeOut(std::size_t AIndex);
    void ClearDevices();
    int IndexOf(IDevice* ADevice);

    std::vector<IntfPtr<IDevice>> FDevicesList;
    // Keyed by the device's identity; every key is a listed device or one being removed.
    std::vector<std::pair<IInterface*, int>> FCounterList;
    std::vector<IOT_DeviceNotifier*> FDevNotifierList; // not counted
    bool FActive = false;
    std::unique_ptr<IOTOlderProtocolServer> FDeprecatedServer;
};

// The media list, held by the unit: every medium registers itself once.
void RegisterOTMedia(IOT_Media* AMedia);
void UnregisterOTMedia(IOT_Media* AMedia);
int OTMediaCount();
IntfPtr<IOT_Media> GetOTMedia(int Index);

// The server's life: created by the program's start-up, freed at its end.
void InitializeOTServer();
void FinalizeOTServer();
IOT_Server* OTServerInstance();

} // namespace korvel
