// What the console windows share beyond the changes they send: the road of a control's change
// through the 10 ms rate limit, the status text of the active device, the Art-Net side of an
// interface, the number format of the scene and show parameters, and letting go of the output
// when a window closes. A fix here reaches every console program.
#pragma once

#include "dmx/DMX.ConsoleChanges.h"
#include "dmx/Intf.DMX.h"
#include "foundation/FlagGuard.h"

#include <QString>

#include <vector>

class QTimer;

namespace korvel {

class TDMXOutput;

// Scene stand and fade and show speed as the consoles show them: general format, 4
// significant digits.
QString FormatParam(double AValue);

// "Active Device: " and the interface's name, or "No active DMX device".
QString ActiveDeviceCaption(IDMXInterface* AInterface);

// The Art-Net side of an interface: the interface itself or its delegate.
IntfPtr<IDMXArtNetInterfaceDelegate> ArtNetOf(IDMXInterface* AInterface);

// The road of a console's changes: a change goes out at once and starts the rate limit (the
// window's single-shot timer); changes made while it runs are held, the latest per
// destination, and go out together when it runs out, which starts it again.
class TConsoleSender {
public:
    TConsoleSender(QTimer* ARateLimit, int AChannels)
        : FRateLimit(ARateLimit), FChannels(AChannels) {}

    // One change, or the changes of one operator action (sent or held together).
    void Change(int ATarget, double AValue);
    void Change(const std::vector<TPendingConsoleChanges::TChange>& AChanges);
    // The rate limit ran out.
    void RateLimitOver();
    // Drops what is held (it was meant for an interface that is no longer active).
    void Clear() { FPending.Clear(); }

private:
    QTimer* FRateLimit;
    int FChannels;
    TPendingConsoleChanges FPending;
};

// A closing console lets go of the output: the active interface no longer calls back into
// the window, and no interface stays active.
void ReleaseConsoleOutput(TDMXOutput* AOutput);

} // namespace korvel
