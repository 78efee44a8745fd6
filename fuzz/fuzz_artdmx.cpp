// ArtDmx decoder: any datagram decodes or is refused without reading outside it, and a
// whole-universe packet that decodes builds back to the same bytes.
#include "dmx/DMX.ArtDmx.h"

#include <cstdlib>
#include <cstring>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TArtDmx d;
    const TArtDmxError e = DecodeArtDmx(data, size, d);
    if (ArtDmxErrorText(e)[0] == '\0') std::abort();
    if (e != TArtDmxError::None) return 0;
    if (d.Length < 2 || d.Length > ARTDMX_MAX_DATA || d.Length % 2 != 0) std::abort();
    if (size < ARTDMX_HEADER_SIZE + d.Length) std::abort();
    if (std::memcmp(d.Data.data(), data + ARTDMX_HEADER_SIZE, d.Length) != 0) std::abort();
    for (std::size_t i = d.Length; i < d.Data.size(); ++i)
        if (d.Data[i] != 0) std::abort();
    if (d.Length == ARTDMX_MAX_DATA && d.ProtocolVersion == ARTNET_PROTOCOL_VERSION) {
        TArtDmxPacketBytes again;
        BuildArtDmx(again, d.Address, d.Data.data(), 255, false, d.Sequence, d.Physical);
        if (std::memcmp(again.data(), data, again.size()) != 0) std::abort();
    }
    return 0;
}
