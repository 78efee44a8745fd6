// A crossover way's designs: its two cuts mapped onto the crossover designs of the DSP layer
// (blocks/dsp/Crossover.h), and the settings applied to the block's sections.
#pragma once

#include "blocks/XOver.Intf.h"
#include "blocks/dsp/Crossover.h"

#include <vector>

namespace korvel {

// Whole way: the low-pass cut into the first sections, the high-pass cut into the following
// ones; custom and bypass cuts design nothing. Always Via.SectionCount() entries.
std::vector<TXOverSection> DesignVia(const TVia& AVia, float AFs = XOverFSample);

// Sets a section to the design's settings inside one update.
void ApplySection(ISOS* ASection, const TXOverSection& ADesign);

} // namespace korvel
