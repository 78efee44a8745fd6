// The shared services every console program starts before its main window and stops after
// it, in the order of the subsystems: clipboard and progress window, USB and FTDI, DNS-SD,
// the OSC server list, the device server, the DMX output, the device models and the Pel-2
// widget listener.
#pragma once

namespace korvel {

void InitializeProgramServices();
// Stops them in reverse: the Pel-2 outputs before the medium that hands their chips over,
// the devices with their server (their interfaces leave the output as they go), then the
// output and the layers below.
void FinalizeProgramServices();

} // namespace korvel
