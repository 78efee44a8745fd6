// What a console's controls send, and the changes its 10 ms rate limit holds back. Shared by
// the consoles: a destination is a channel index (0 based), the master (DMX_INDEX_MASTER) or
// the negative tags of the device's scene stand (-2), scene fade (-3) and show speed (-4).
#pragma once

#include <vector>

namespace korvel {

// Sends one change to the DMX output (channels below AChannels and the master) or to the
// active interface's show memory (stand, fade, speed). Nothing happens without an output, an
// active storage interface, or for a destination the console does not have.
void SendConsoleChange(int ATarget, double AValue, int AChannels);

// Changes held back by the rate limit: the latest value per destination, in the order they
// first came.
class TPendingConsoleChanges {
public:
    struct TChange {
        int Target;
        double Value;
    };
    void Hold(int ATarget, double AValue);
    bool Empty() const { return FChanges.empty(); }
    void Clear() { FChanges.clear(); }
    std::vector<TChange> Take();

private:
    std::vector<TChange> FChanges;
};

} // namespace korvel
