/*
 * Lets devices go at quit in three phases. First, each connected device whose object implements
 * IDeviceGoodbye is sent its goodbye. Then one shared wait, bounded by AMaxMs, processes messages
 * until every one of them reports done. Finally, each of those devices is let go.
 */
#include "devcomm/DeviceGoodbye.h"

#include "devcomm/OT.Server.h"
#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"

namespace korvel {

namespace {

IDeviceGoodbye* GoodbyeOf(IDevice* ADevice) {
    if (!ADevice) return nullptr;
    // IDeviceGoodbye is not an IInterface, so it is found by dynamic_cast on the device object; a
    // device whose object lacks it is skipped.
    return dynamic_cast<IDeviceGoodbye*>(ADevice->GetDeviceObject());
}

} // namespace

void DisconnectDevicesForQuit(const std::vector<IntfPtr<IDevice>>& ADevices, int AMaxMs) {
    std::vector<IntfPtr<IDevice>> leaving;
    for (const auto& d : ADevices) {
        if (!d || !GoodbyeOf(d.get())) continue;
        bool connected = false;
        GuardedCall("Quit: goodbye", [&] {
            connected = d->IsConnected();
            if (connected) GoodbyeOf(d.get())->SendGoodbye();
        });
        // Only devices found connected join the wait and get LetGo.
        if (connected) leaving.push_back(d);
    }
    if (leaving.empty()) return;
    WaitProcessingMessages(
        [&] {
            for (const auto& d : leaving)
                if (!GoodbyeOf(d.get())->GoodbyeDone()) return false;
            return true;
        },
        AMaxMs);
    // LetGo runs after the wait whatever its outcome, since this loop does not test GoodbyeDone.
    for (const auto& d : leaving)
        GuardedCall("Quit: let go", [&] { GoodbyeOf(d.get())->LetGo(); });
}

void DisconnectAllDevicesForQuit(int AMaxMs) {
    IOT_Server* server = OTServerInstance();
    // Without a device server there is nothing to let go.
    if (!server) return;
    std::vector<IntfPtr<IDevice>> devices;
    for (int i = 0; i < server->DevicesCount(); ++i)
        if (auto d = server->getDevices(i)) devices.push_back(d);
    DisconnectDevicesForQuit(devices, AMaxMs);
}

} // namespace korvel
