// Firmware images as a file gives them: the record walk never reads outside the image, every
// record it accepts lies inside the data before the trailer, and the lengths it counts reach
// the stated total.
#include "devcomm/OT.FirmwareImage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input, so that the address sanitizer sees its end.
    const QByteArray image(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    korvel::TFirmwareImage fw;
    QString why;
    const bool ok = korvel::ReadFirmwareImage(image, fw, &why);
    if (!ok) {
        if (why.isEmpty() || !fw.Records.empty()) std::abort();
        return 0;
    }
    std::uint64_t counted = 0;
    qsizetype previousEnd = 4;
    for (const auto& r : fw.Records) {
        if (r.DataOffset != previousEnd + 5) std::abort();
        if (r.DataSize % 16 != 0 || r.DataSize < r.Length || r.DataSize >= r.Length + 16)
            std::abort();
        if (r.DataOffset + r.DataSize > image.size() - 8) std::abort();
        if (korvel::FirmwareRecordData(image, r).size() != r.DataSize) std::abort();
        previousEnd = r.DataOffset + r.DataSize;
        counted += r.Length;
    }
    if (counted < fw.TotalBytes) std::abort();
    return 0;
}
