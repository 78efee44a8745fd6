// The seam between the own multicast DNS client and the operating system: the local IPv4
// addresses and one socket on the mDNS port that receives the group on every local address
// and sends through a chosen local address. Production binds the real ones; tests rebind
// the routine variables to fakes.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/IPInfo.h"

namespace korvel {

inline constexpr const char* MDNS_GROUP = "224.0.0.251";
inline constexpr std::uint32_t MDNS_GROUP_ADDR = 0xE00000FB;
inline constexpr std::uint16_t MDNS_PORT = 5353;

// IPv4 addresses are host-order numbers here (first octet most significant); IPv4ToText of
// the adapter unit writes them as text.

class IMDNSSocket {
public:
    // A datagram with its sender's address and the index of the network interface it came in
    // on (0 when not known), on the GUI thread.
    using TOnDatagram =
        std::function<void(const std::string& data, std::uint32_t sender, std::uint32_t intf)>;
    virtual ~IMDNSSocket() = default;
    // Starts listening on the group on each of the local addresses; false with a text when
    // nothing could be opened.
    virtual bool Open(const std::vector<std::uint32_t>& localAddrs, TOnDatagram onDatagram,
                      QString& error) = 0;
    // Sends to the group through the interface of the local address.
    virtual bool SendMulticast(const std::string& data, std::uint32_t localAddr,
                               QString& error) = 0;
};

// The local IPv4 addresses of interfaces that are up, in the system's order.
extern std::function<std::vector<std::uint32_t>()> GetLocalIPv4Addresses;
// Makes the socket of a new client.
extern std::function<std::unique_ptr<IMDNSSocket>()> CreateMDNSSocket;

} // namespace korvel
