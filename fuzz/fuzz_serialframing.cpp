// The serial deframer on arbitrary bytes, cut into reads at places the input chooses. Every
// frame it delivers fits the limit and survives a round trip through the encoder, and after a
// reset a framed payload of the input comes back whole.
#include "osc/OSC.SerialFraming.h"

#include <cstdlib>
#include <vector>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte picks the read size, the second a small limit for some runs so that
    // the oversize path is reached often.
    const std::size_t chunk = 1 + data[0] % 64;
    const std::size_t limit = data[1] & 1 ? 1 + data[1] % 32 : SERIAL_FRAME_MAX_PAYLOAD;
    data += 2;
    size -= 2;

    TSerialDeframer d(limit);
    std::vector<QByteArray> frames;
    auto onFrame = [&](const QByteArray& p) { frames.push_back(p); };
    for (std::size_t pos = 0; pos < size; pos += chunk)
        d.Feed(data + pos, std::min(chunk, size - pos), onFrame);
    if (d.PendingPayloadSize() > limit) std::abort();

    for (const QByteArray& f : frames) {
        if (static_cast<std::size_t>(f.size()) > limit) std::abort();
        TSerialDeframer again(limit);
        std::vector<QByteArray> out;
        again.Feed(EncodeSerialFrame(f), [&](const QByteArray& p) { out.push_back(p); });
        if (out.size() != 1 || out[0] != f) std::abort();
    }

    const QByteArray payload(reinterpret_cast<const char*>(data),
                             static_cast<qsizetype>(std::min(size, limit)));
    std::vector<QByteArray> after;
    d.Reset();
    d.Feed(EncodeSerialFrame(payload), [&](const QByteArray& p) { after.push_back(p); });
    if (after.size() != 1 || after[0] != payload) std::abort();
    return 0;
}
