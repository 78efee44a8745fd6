// The Quillex vocabulary: every address that begins with "/qx/*/" goes out with "0" as its
// first name parameter (/qx/0/source); further name parameters are 1-based numbers.
#pragma once

#include "osc/Intf.OSC.h"

#include <QStringList>

#include <optional>

namespace korvel {

// A new method of the footprint with the name parameters ["0"].
IntfPtr<IOSCMethod> CreateMethodFromFootprint(const TOSCMethodFootprint& AFootprint);
// The same with "0" put in front of AValues.
IntfPtr<IOSCMethod> CreateMethodFromFootprintValues(const TOSCMethodFootprint& AFootprint,
                                                    const QStringList& AValues);

// The name parameter AIndex of a received method as a whole number; nothing for text that is
// not one (or lies outside the 32-bit range).
std::optional<int> QuillexNameNumber(IOSCMethod* AMethod, const TOSCMethodFootprint& AFootprint,
                                     int AIndex);

} // namespace korvel
