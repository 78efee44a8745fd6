// What the gain and mixer OSC routines share: the check of a received message's arguments,
// the expansion of its channel numbers within a block and the hold on transmission while a
// received change is applied (TTxHold and ReceivedChannelNumbers, both the OSC layer's).
#pragma once

#include "blocks/Gains.Intf.h"

#include <vector>

namespace korvel {

// The arguments of a received gain message, by its form.
enum TGainMessageForm { gfValueMuteInvert, gfValue, gfMute };

struct TGainArguments {
    float ValueDB = 0.0f;
    bool Mute = false;
    bool Invert = false;
};

// Reads the arguments a form needs: a level (a float that is finite or negative infinity, or
// an integer) and Booleans (T, F or an integer). False, with the reason, for a missing
// argument or one of another type.
bool ReadGainArguments(IOSCMethod* AMethod, TGainMessageForm AForm, TGainArguments& AArgs,
                       QString& AError);
// Applies them to a gain in the form's order: level, mute, invert.
void ApplyGainArguments(IGain* AGain, TGainMessageForm AForm, const TGainArguments& AArgs);

// ReceivedChannelNumbers, which expands a received message's channel numbers within a
// block, is the OSC layer's (osc/Intf.OSC.h).

} // namespace korvel
