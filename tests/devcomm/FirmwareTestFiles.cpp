/*
 * Builds firmware files for tests. MakeFirmwareFile writes a little-endian payload length, then
 * one record per 16 payload bytes, and passes the result to SealFirmwareFile. SealFirmwareFile
 * appends the type, two spare bytes and a CRC-32 that zlib computes over everything before it.
 * WriteTestFile puts the bytes on disk.
 */
#include "FirmwareTestFiles.h"

#include <QFile>

#include <zlib.h>

namespace korvel::devtest {

namespace {

// Appends the low ABytes bytes of AValue, least significant first; 0x0102 written with 2 bytes
// gives 02 01.
void PutLE(QByteArray& A, std::uint64_t AValue, int ABytes) {
    for (int i = 0; i < ABytes; ++i)
        A.append(static_cast<char>((AValue >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray MakeFirmwareFile(std::uint16_t AType, const QByteArray& APayload) {
    QByteArray f;
    PutLE(f, static_cast<std::uint64_t>(APayload.size()), 4);
    for (qsizetype at = 0; at < APayload.size(); at += 16) {
        const QByteArray chunk = APayload.mid(at, 16);
        // Record addresses start at 0x1000 and step by 16 with the payload offset, written
        // big-endian unlike the length field; the chunk at offset 32 gets address 0x1020.
        const auto address = static_cast<std::uint32_t>(0x1000 + at);
        for (int s = 24; s >= 0; s -= 8)
            f.append(static_cast<char>((address >> s) & 0xFF));
        f.append(static_cast<char>(chunk.size()));
        f.append(chunk);
        // Pads the last chunk to 16 bytes: a 3-byte payload gives one record of length 3 followed
        // by 13 zero bytes.
        f.append(QByteArray(16 - chunk.size(), '\0'));
    }
    return SealFirmwareFile(f, AType);
}

QByteArray SealFirmwareFile(QByteArray f, std::uint16_t AType) {
    PutLE(f, AType, 2);
    PutLE(f, 0, 2); // reserved
    PutLE(f, 0, 4); // the CRC field, zero while the CRC is computed
    // The CRC is computed with the four zero bytes of the field included, then those zeros are
    // chopped and replaced by the CRC, little-endian.
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(f.constData()), static_cast<uInt>(f.size()));
    f.chop(4);
    PutLE(f, crc, 4);
    return f;
}

bool WriteTestFile(const QString& AFolder, const QString& AName, const QByteArray& ABytes) {
    QFile f(AFolder + QLatin1Char('/') + AName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(ABytes) == ABytes.size();
}

} // namespace korvel::devtest
