// Letting every device go when the program quits, without a wait per device: each one is told
// goodbye at once, all of them together get one bounded wait for their goodbyes to go out, and
// then each is disconnected locally with nothing more sent and nothing waited for.
#pragma once

#include "devcomm/Intf.OT.h"

#include <vector>

namespace korvel {

// Implemented by the device objects that hold a connection (reached through
// IDevice::GetDeviceObject).
class IDeviceGoodbye {
public:
    virtual ~IDeviceGoodbye() = default;
    // Queues the disconnect for the device; returns at once.
    virtual void SendGoodbye() = 0;
    // True when the goodbye is out (acknowledged where the protocol acknowledges it), or when
    // there is nothing left to wait for.
    virtual bool GoodbyeDone() = 0;
    // Disconnected here, at once: nothing more is sent and nothing waited for.
    virtual void LetGo() = 0;
};

// The longest the program's quit waits for all goodbyes together.
constexpr int QuitGoodbyeWaitMs = 1000;

// Says goodbye to the connected devices among ADevices and lets them go, waiting at most
// AMaxMs for all of them together.
void DisconnectDevicesForQuit(const std::vector<IntfPtr<IDevice>>& ADevices,
                              int AMaxMs = QuitGoodbyeWaitMs);
// The same for every device of the device server.
void DisconnectAllDevicesForQuit(int AMaxMs = QuitGoodbyeWaitMs);

} // namespace korvel
