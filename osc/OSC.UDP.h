// OSC over UDP to one peer, with one socket per local port shared by every UDP server of the
// process: a datagram goes to the server registered for its sender's address.
#pragma once

#include "osc/Intf.OSC.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace korvel {

class IOSCServer_UDP : public virtual IOSCServer {
public:
    static constexpr TGUID IID = TGUID::parse("{85C8AA72-79F3-4F63-B931-35D5727B7F72}");
    virtual std::uint16_t FPort() = 0;
    virtual std::uint16_t LPort() = 0;
    virtual void SetFPort(std::uint16_t Value) = 0;
    virtual void SetLPort(std::uint16_t Value) = 0;
    virtual QString IPAddr() = 0;
    virtual void SetIPAddr(const QString& Value) = 0;
    // Sends "/osc/fport" with the local port to the peer.
    virtual void AnnounceLocalPort() = 0;
    virtual void Configure(std::uint16_t ALPort, std::uint16_t AFPort, const QString& AIPAddr) = 0;
    // AOnAttached is called each time the server attaches to a peer address (after its own
    // "/osc/fport", with the peer port in place): what was sent while it had no peer went
    // nowhere, and a user may need to say it again. AOwner keys the listener; adding again
    // replaces it.
    virtual void AddPeerListener(const void* AOwner, std::function<void()> AOnAttached) = 0;
    virtual void RemovePeerListener(const void* AOwner) = 0;
};

extern std::function<IntfPtr<IOSCServer_UDP>()> CreateOSCServer_UDP;

// Number of shared UDP sockets that links listen on (tests); a port kept for the run while
// no link uses it is not counted.
int OSCLinkUdpSocketCount();

// Closes the ports kept for the run that no link listens on (tests only). A socket belongs to
// the network namespace it was opened in: a test that moves the process into another one lets
// go of the kept ports first, or a later link would reuse a socket of the namespace left behind.
void ReleaseIdleOSCLinkPorts();

} // namespace korvel
