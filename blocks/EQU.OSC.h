// The equalisers' OSC messages: a band as the "Tifff" message the processors send, the
// "/out*/eq/init" message, and the application of received "ifff" band messages, which changes
// each band in one update with the receiving server's transmission off, so that nothing
// goes back to the peer. The routines are bound to the routine variables of EQU.Intf.
#pragma once

#include "blocks/EQU.Intf.h"

#include <vector>

namespace korvel {

// ExpandOSCNameNumbers and ReceivedChannelNumbers, which expand the channel and band texts of
// received messages, are the OSC layer's (osc/Intf.OSC.h).

} // namespace korvel
