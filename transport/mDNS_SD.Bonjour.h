// The back end over the Bonjour-compatible DNS-SD library (Avahi's libdns_sd on Linux),
// loaded by name when the discovery subsystem starts. It is used only when the discovery
// object is created asking for it; the programs keep to the own multicast DNS client.
#pragma once

#include "transport/mDNS_SD.h"

#include <memory>

namespace korvel {

// Loads the library by name (once); true when it and every routine needed were found.
bool LoadDNSSDLibrary();
// Whether the library was loaded.
bool BonjourLibraryLoaded();
// Forgets the library (program end; every back end must be gone).
void UnloadDNSSDLibrary();

// A back end over the library, with its own thread polling the library's sockets every
// 200 ms; found and removed services are queued on the front end. Null when the library is
// not loaded.
std::unique_ptr<TDNSSDBackEnd> CreateBonjour(TDNSSDClient* client);

} // namespace korvel
