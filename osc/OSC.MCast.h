// OSC over UDP multicast: one group and port, sent with time-to-live 1 and without loopback
// from a chosen local address (the first local address when none is given), and received
// on the interface of that address. Every datagram of the group reaches every multicast
// server of the process registered for it, whoever sent it.
#pragma once

#include "osc/Intf.OSC.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace korvel {

class IOSCServer_MCast : public virtual IOSCServer {
public:
    static constexpr TGUID IID = TGUID::parse("{3A4DE219-5487-4481-96F0-5837BEFB8FBF}");
    // "0.0.0.0": multicast off.
    virtual QString MCastGroup() = 0;
    virtual std::uint16_t Port() = 0;
    virtual void SetMCastGroup(const QString& Value) = 0;
    virtual void SetPort(std::uint16_t Value) = 0;
    // The local address to send from and receive on; empty: the first local address.
    virtual QString BoundIP() = 0;
    virtual void SetBoundIP(const QString& Value) = 0;
};

extern std::function<IntfPtr<IOSCServer_MCast>()> CreateOSCServer_MCast;

// Number of multicast receiving sockets open (tests).
int OSCMCastReceiverCount();

} // namespace korvel
