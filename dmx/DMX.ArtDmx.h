// The ArtDmx packet of Art-Net (protocol version 14): bytes in, values out, and back. No
// sockets, no timers.
//
//   offset  size  content
//        0     8  "Art-Net" and a zero byte
//        8     2  OpCode 0x5000, low byte first
//       10     2  protocol version 14, high byte first
//       12     1  sequence (0: not used)
//       13     1  physical input port
//       14     1  SubUni: sub-net in the high nibble, universe in the low nibble
//       15     1  Net: bits 14..8 of the port address
//       16     2  data length, high byte first (even, 2..512)
//       18     n  the channel data
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvel {

inline constexpr std::uint16_t ARTNET_PORT = 6454;
inline constexpr std::uint16_t ARTNET_OPDMX = 0x5000;
inline constexpr std::uint16_t ARTNET_PROTOCOL_VERSION = 14;
inline constexpr std::size_t ARTDMX_HEADER_SIZE = 18;
inline constexpr std::size_t ARTDMX_MAX_DATA = 512;
// The packet this system sends: always the whole universe.
inline constexpr std::size_t ARTDMX_PACKET_SIZE = ARTDMX_HEADER_SIZE + ARTDMX_MAX_DATA;

using TArtDmxPacketBytes = std::array<std::uint8_t, ARTDMX_PACKET_SIZE>;

// The addressing bytes of a packet for a console's subnet and universe setting: the subnet
// setting holds the sub-net in its low nibble and the net above it; each field keeps only
// the bits it has room for.
struct TArtDmxAddress {
    std::uint8_t SubUni = 0;
    std::uint8_t Net = 0;
    friend bool operator==(const TArtDmxAddress&, const TArtDmxAddress&) = default;
};
constexpr TArtDmxAddress ArtDmxAddress(int ASubnet, int AUniverse) {
    return {static_cast<std::uint8_t>(((ASubnet & 0x0F) << 4) | (AUniverse & 0x0F)),
            static_cast<std::uint8_t>((ASubnet & 0x0FF0) >> 4)};
}

// Builds a whole-universe packet into AOut: AChannels are the 512 raw channel values, sent
// scaled by AMaster (x * master / 255, rounded down), or all 0 under ABlackOut.
void BuildArtDmx(TArtDmxPacketBytes& AOut, TArtDmxAddress AAddress, const std::uint8_t* AChannels,
                 std::uint8_t AMaster, bool ABlackOut, std::uint8_t ASequence = 0,
                 std::uint8_t APhysical = 0);

// What a received ArtDmx packet says.
struct TArtDmx {
    std::uint16_t ProtocolVersion = 0;
    std::uint8_t Sequence = 0;
    std::uint8_t Physical = 0;
    TArtDmxAddress Address;
    std::uint16_t Length = 0; // bytes of Data in use
    std::array<std::uint8_t, ARTDMX_MAX_DATA> Data{};
};

enum class TArtDmxError {
    None,
    TooShort,    // fewer bytes than a header
    NotArtNet,   // the identifier is not "Art-Net\0"
    NotArtDmx,   // another Art-Net operation
    OldProtocol, // protocol version below 14
    BadLength,   // length odd, 0, or above 512
    Truncated,   // the datagram ends before the announced data
};

const char* ArtDmxErrorText(TArtDmxError AError);

// Decodes one datagram. Reads nothing outside [AData, AData + ASize); bytes after the
// announced data are ignored.
TArtDmxError DecodeArtDmx(const std::uint8_t* AData, std::size_t ASize, TArtDmx& AOut);

} // namespace korvel
