// The OSC vocabularies of the device models as their registration records list them.
//
// Each list is made of the footprints that the blocks, the preset bank, the channel set and
// the models declare themselves, so a method built from the list carries their names, argument
// names and name-parameter names (the action editors show and fill those).
#pragma once

#include "osc/Intf.OSC.h"

#include <vector>

namespace korvel {

// "/osc/fport" alone: Pel-Serial, Pel-GPIO, the Quillex receivers, Orbin-1, Lisk-5N.
const std::vector<POSCMethodFootprint>& StandardFootprints();
// The 23 footprints of Pel-5 and Pel-5 MKII.
const std::vector<POSCMethodFootprint>& Pel5Footprints();
// The 34 footprints common to the Tramor models; Tramor MX appends "/rs232/out" (35).
const std::vector<POSCMethodFootprint>& TramorFootprints();
const std::vector<POSCMethodFootprint>& TramorMXFootprints();
// The 34 footprints of the Fasmer26N.
const std::vector<POSCMethodFootprint>& FasmerFootprints();

} // namespace korvel
