// What the gain and mixer OSC routines share: the check of a received message's arguments,
// the expansion of its channel numbers within a block. (The hold on transmission while a
// received change is applied, TTxHold, is the OSC layer's.)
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

// The numbers that name parameter AIndex of a received message names (read against
// AFootprint), within 1 .. ACount and AExtra (-1 for a master, 0 for none), each once. Text
// that is no range, and numbers outside, are logged and skipped.
std::vector<int> ReceivedChannelNumbers(IOSCMethod* AMethod, const TOSCMethodFootprint& AFootprint,
                                        int AIndex, int ACount, int AExtra);

} // namespace korvel
