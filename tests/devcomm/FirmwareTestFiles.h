// Firmware files built for tests: records, type value and a CRC-32 from zlib (an
// independent reference for the program's own CRC routines).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace korvel::devtest {

// A well-formed firmware file of the given type carrying APayload in one record per 16 bytes.
QByteArray MakeFirmwareFile(std::uint16_t AType,
                            const QByteArray& APayload = QByteArray("\x01\x02\x03", 3));
// Ends a header and its records as a firmware file ends: the type, two spare bytes and the
// CRC-32 of everything before it.
QByteArray SealFirmwareFile(QByteArray ABody, std::uint16_t AType);
// Writes the bytes to AFolder/AName; false on failure.
bool WriteTestFile(const QString& AFolder, const QString& AName, const QByteArray& ABytes);

} // namespace korvel::devtest
