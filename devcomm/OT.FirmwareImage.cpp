/*
 * Splits a firmware image into its records: it reads the little-endian data count N from the first
 * 4 bytes, then walks records from offset 4 until their lengths add up to N. Each record's header
 * and padded data must end before the 8-byte trailer; otherwise it fails with a reason.
 */
#include "devcomm/OT.FirmwareImage.h"

namespace korvel {

namespace {
constexpr qsizetype HeaderSize = 4;
constexpr qsizetype TrailerSize = 8; // type, two spare bytes, CRC-32
constexpr qsizetype RecordHeaderSize = 5;

bool Fail(QString* AError, const char* AText) {
    if (AError) *AError = QString::fromLatin1(AText);
    return false;
}
} // namespace

bool ReadFirmwareImage(const QByteArray& AImage, TFirmwareImage& AResult, QString* AError) {
    // Cleared first, so a failure leaves an empty result.
    AResult = {};
    if (AImage.size() < HeaderSize + TrailerSize)
        return Fail(AError, "The firmware file is too short.");
    const auto* b = reinterpret_cast<const std::uint8_t*>(AImage.constData());
    const std::uint32_t total = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) |
                                (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
    const qsizetype end = AImage.size() - TrailerSize;
    qsizetype pos = HeaderSize;
    std::uint64_t counted = 0;
    std::vector<TFirmwareRecord> records;
    // With N = 0, no record is read and the image succeeds with no records.
    while (counted < total) {
        if (end - pos < RecordHeaderSize)
            return Fail(AError, "The firmware file ends before all of its data.");
        TFirmwareRecord r;
        r.Address = (std::uint32_t(b[pos]) << 24) | (std::uint32_t(b[pos + 1]) << 16) |
                    (std::uint32_t(b[pos + 2]) << 8) | std::uint32_t(b[pos + 3]);
        r.Length = b[pos + 4];
        // Length 17 gives (17 + 15) / 16 * 16 = 32 bytes. Length 0 gives none, yet pos still moves
        // past the 5-byte header.
        r.DataSize = (qsizetype(r.Length) + 15) / 16 * 16;
        r.DataOffset = pos + RecordHeaderSize;
        if (end - r.DataOffset < r.DataSize)
            return Fail(AError, "A firmware record runs past the end of the file's data.");
        pos = r.DataOffset + r.DataSize;
        counted += r.Length;
        records.push_back(r);
    }
    AResult.TotalBytes = total;
    AResult.Records = std::move(records);
    return true;
}

} // namespace korvel
