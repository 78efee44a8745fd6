// The equalisers' OSC messages: a band as the "Tifff" message the processors send, the
// "/out*/eq/init" message, and the application of received "ifff" band messages, which changes
// each band in one update with the receiving server's transmission off, so that nothing
// goes back to the peer. The routines are bound to the routine variables of EQU.Intf.
#pragma once

#include "blocks/EQU.Intf.h"

#include <vector>

namespace korvel {

// The numbers 1 .. ACount that the name-parameter text AText names ("*" all of them, "3"
// the one, wildcards as in addresses); empty for a text that names none.
std::vector<int> ExpandOSCNameNumbers(const QString& AText, int ACount);

} // namespace korvel
