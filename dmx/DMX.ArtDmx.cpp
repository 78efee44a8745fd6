/*
 * Converts between ArtDmx datagrams and their fields. BuildArtDmx writes a fixed-size,
 * whole-universe packet. DecodeArtDmx checks a received datagram step by step and copies out its
 * fields. ArtDmxErrorText names each decode failure for messages. The identifier below is shared
 * by both directions.
 */
#include "dmx/DMX.ArtDmx.h"

#include "dmx/DMX.Levels.h"

#include <cstring>

namespace korvel {

namespace {
constexpr std::uint8_t ARTNET_ID[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
} // namespace

void BuildArtDmx(TArtDmxPacketBytes& AOut, TArtDmxAddress AAddress, const std::uint8_t* AChannels,
                 std::uint8_t AMaster, bool ABlackOut, std::uint8_t ASequence,
                 std::uint8_t APhysical) {
    std::uint8_t* p = AOut.data();
    std::memcpy(p, ARTNET_ID, sizeof ARTNET_ID);
    // The OpCode goes low byte first but the version high byte first. Swapping either would fail
    // DecodeArtDmx's own checks.
    p[8] = ARTNET_OPDMX & 0xFF;
    p[9] = ARTNET_OPDMX >> 8;
    p[10] = ARTNET_PROTOCOL_VERSION >> 8;
    p[11] = ARTNET_PROTOCOL_VERSION & 0xFF;
    p[12] = ASequence;
    p[13] = APhysical;
    p[14] = AAddress.SubUni;
    p[15] = AAddress.Net;
    p[16] = ARTDMX_MAX_DATA >> 8;
    p[17] = ARTDMX_MAX_DATA & 0xFF;
    // Writes all 512 data bytes after the 18-byte header, so AChannels must hold at least 512
    // values.
    ScaleDMXLevels(AChannels, p + ARTDMX_HEADER_SIZE, ARTDMX_MAX_DATA, AMaster, ABlackOut);
}

const char* ArtDmxErrorText(TArtDmxError AError) {
    switch (AError) {
    case TArtDmxError::None:
        return "no error";
    case TArtDmxError::TooShort:
        return "datagram shorter than an ArtDmx header";
    case TArtDmxError::NotArtNet:
        return "not an Art-Net packet";
    case TArtDmxError::NotArtDmx:
        return "not an ArtDmx packet";
    case TArtDmxError::OldProtocol:
        return "Art-Net protocol version below 14";
    case TArtDmxError::BadLength:
        return "ArtDmx data length not even or not in 2..512";
    case TArtDmxError::Truncated:
        return "ArtDmx data shorter than announced";
    }
    return "unknown error";
}

TArtDmxError DecodeArtDmx(const std::uint8_t* AData, std::size_t ASize, TArtDmx& AOut) {
    if (!AData || ASize < ARTDMX_HEADER_SIZE) return TArtDmxError::TooShort;
    if (std::memcmp(AData, ARTNET_ID, sizeof ARTNET_ID) != 0) return TArtDmxError::NotArtNet;
    // Bytes 0x00 and 0x50 give 0x5000, the OpDmx code.
    const unsigned op = AData[8] | (AData[9] << 8);
    if (op != ARTNET_OPDMX) return TArtDmxError::NotArtDmx;
    const unsigned version = (AData[10] << 8) | AData[11];
    if (version < ARTNET_PROTOCOL_VERSION) return TArtDmxError::OldProtocol;
    const std::size_t length = (static_cast<std::size_t>(AData[16]) << 8) | AData[17];
    if (length < 2 || length > ARTDMX_MAX_DATA || length % 2 != 0) return TArtDmxError::BadLength;
    // This cannot wrap, because the first check ensured ASize is at least the header size. For
    // example, 18 + 100 bytes announcing 512 is Truncated.
    if (ASize - ARTDMX_HEADER_SIZE < length) return TArtDmxError::Truncated;
    AOut.ProtocolVersion = static_cast<std::uint16_t>(version);
    AOut.Sequence = AData[12];
    AOut.Physical = AData[13];
    AOut.Address = {AData[14], AData[15]};
    AOut.Length = static_cast<std::uint16_t>(length);
    // Zeroed first so bytes past Length never keep values from an earlier packet.
    AOut.Data.fill(0);
    std::memcpy(AOut.Data.data(), AData + ARTDMX_HEADER_SIZE, length);
    return TArtDmxError::None;
}

} // namespace korvel
