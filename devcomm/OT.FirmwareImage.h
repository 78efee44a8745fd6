// The records of a firmware image as the devices take them: bytes 0-3 the number N of data
// bytes (little-endian), then records of a 4-byte big-endian address, a length byte L and L
// data bytes padded with zeros to a multiple of 16; the image ends with its type (u16 at
// size - 8) and its CRC-32 (last 4 bytes), which the records never reach into.
//
// An image comes from a file: the walk reads only inside the image's data and refuses a
// record that runs past it or data that ends before N bytes were counted.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace korvel {

struct TFirmwareRecord {
    std::uint32_t Address = 0;
    std::uint8_t Length = 0; // data bytes that count towards N
    qsizetype DataOffset = 0;
    qsizetype DataSize = 0; // Length rounded up to a multiple of 16
};

struct TFirmwareImage {
    std::uint32_t TotalBytes = 0; // N as the image states it
    std::vector<TFirmwareRecord> Records;
};

// Walks the records until N data bytes are counted. False, with the reason, when the image is
// too short for its header and trailer, a record runs past the data, or the data ends first.
bool ReadFirmwareImage(const QByteArray& AImage, TFirmwareImage& AResult,
                       QString* AError = nullptr);

// The data of one record, padding included.
inline QByteArray FirmwareRecordData(const QByteArray& AImage, const TFirmwareRecord& ARecord) {
    return AImage.mid(ARecord.DataOffset, ARecord.DataSize);
}

} // namespace korvel
