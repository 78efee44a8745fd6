// Firmware files shared by both device protocols: the firmware folder beside the program and
// the test of a file against the kind it must be.
//
// A firmware file: bytes 0-3 the number of payload bytes (little-endian); then records of a
// 4-byte big-endian address, a 1-byte length L and L data bytes padded with zeros to a
// multiple of 16; the file ends with a 16-bit type value (little-endian) at size - 8 and the
// CRC-32 of the whole file (its last 4 bytes taken as zeros) in the last 4 bytes
// (little-endian). The type value tells the kind: 8 "updater.dest", 2 "updaterB.dest", the
// device type number (low byte) a model's file. Versions are not part of the test.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace korvel {

// The folder of the program's executable followed by "Firmware/".
QString GetFirmwareFolder();
// Replaces the folder (tests); a missing trailing "/" is added.
void SetFirmwareFolder(const QString& AFolder);

// True when the file's CRC-32 holds and its type value equals AExpectedType. False for
// anything shorter than 12 bytes (length field, type and CRC cannot all be there).
bool CheckFirmwareStream(const QByteArray& AData, std::uint16_t AExpectedType);
// False when the file does not exist or cannot be read; else the stream test.
bool CheckFirmwareFile(const QString& APath, std::uint16_t AExpectedType);

// Binds the device layer's firmware loader to the firmware folder and the test above, and
// fixes the folder from the program's location. Called by the device layer's start-up.
void InitializeDeviceFunctions();

} // namespace korvel
