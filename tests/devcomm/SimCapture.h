// Records what a simulated device sends, for the seed corpora of the fuzz targets: with
// KORVEL_SIM_CAPTURE naming a folder, each datagram is appended to the file AName there as a
// 2-byte little-endian length and its bytes. Without it, nothing happens.
#pragma once

#include <QByteArray>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace korvel::simtest {

inline void CaptureSimTraffic(const char* AName, const QByteArray& AData) {
    static const char* dir = std::getenv("KORVEL_SIM_CAPTURE");
    if (!dir || !*dir || AData.size() > 0xFFFF) return;
    static std::mutex m;
    std::lock_guard<std::mutex> l(m);
    std::ofstream out(std::string(dir) + "/" + AName, std::ios::binary | std::ios::app);
    const char len[2] = {static_cast<char>(AData.size() & 0xFF),
                         static_cast<char>((AData.size() >> 8) & 0xFF)};
    out.write(len, 2);
    out.write(AData.constData(), AData.size());
}

} // namespace korvel::simtest
