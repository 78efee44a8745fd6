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
};

extern std::function<IntfPtr<IOSCServer_UDP>()> CreateOSCServer_UDP;

// Number of shared UDP sockets open that links use (tests); a replacement for a busy port,
// kept for the run while no link uses it, is not counted.
int OSCLinkUdpSocketCount();

} // namespace korvel
