/*
 * Sends a console change to where it belongs and keeps the changes the rate limit holds back.
 * Channel and master changes go straight to the DMX output, while the negative tags go to the show
 * memory of the active interface. TPendingConsoleChanges keeps one value per destination until
 * Take hands them all over.
 */
#include "dmx/DMX.ConsoleChanges.h"

#include "dmx/DMXOutput.h"
#include "dmx/Intf.DMX.h"

#include <cmath>
#include <utility>

namespace korvel {

void SendConsoleChange(int ATarget, double AValue, int AChannels) {
    TDMXOutput* out = GetDMXOutput();
    // Channel indexes and the master take the output path. Any index at or past AChannels is
    // dropped, so with 24 channels index 24 sends nothing.
    if (ATarget >= 0 || ATarget == DMX_INDEX_MASTER) {
        if (ATarget >= AChannels) return;
        // The value is rounded to the nearest whole number, with halves rounded away from zero:
        // 127.5 becomes 128.
        if (out) out->setDMXCh(ATarget, int(std::lround(AValue)));
        return;
    }
    IntfPtr<IDMXStorageInterface> s;
    // The scene and show tags need the storage side of the active interface. Without an output, an
    // active interface or that side, the change is lost.
    if (!out || !Supports<IDMXStorageInterface>(out->ActiveDMXInterface(), s) || !s) return;
    switch (ATarget) {
    case -2:
        s->SetSceneEditingStand(float(AValue));
        break;
    case -3:
        s->SetSceneEditingFade(float(AValue));
        break;
    case -4:
        s->SetShowSpeed(float(AValue));
        break;
    default:
        break;
    }
}

void TPendingConsoleChanges::Hold(int ATarget, double AValue) {
    // A destination already held keeps its place and only takes the new value. Hold(3,10),
    // Hold(5,1), Hold(3,20) leaves (3,20) then (5,1).
    for (auto& c : FChanges)
        if (c.Target == ATarget) {
            c.Value = AValue;
            return;
        }
    FChanges.push_back({ATarget, AValue});
}

std::vector<TPendingConsoleChanges::TChange> TPendingConsoleChanges::Take() {
    // Hands over everything held and leaves the list empty, so each held change goes out once.
    return std::exchange(FChanges, {});
}

} // namespace korvel
