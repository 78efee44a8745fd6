/*
 * Finds firmware files and tests them. The folder defaults to "Firmware/" beside the executable,
 * or under the current directory when there is no QCoreApplication. Reads are capped in size, and
 * a file passes when its trailing CRC holds and its type value matches. InitializeDeviceFunctions
 * binds the device layer's LoadFirmwareFile to these, so an update reads only plain names inside
 * that folder.
 */
#include "devcomm/DeviceFunctions.h"

#include "devcomm/Device.h"
#include "foundation/CRC.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace korvel {

namespace {

// Firmware files are a few hundred kilobytes; anything far larger is not one.
constexpr qint64 kMaxFirmwareFileSize = 64 * 1024 * 1024;

QString& FirmwareFolder() {
    // Empty until it is set or first asked for; GetFirmwareFolder fills in the default lazily.
    static QString folder;
    return folder;
}

QString DefaultFirmwareFolder() {
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return dir + QStringLiteral("/Firmware/");
}

// A plain file name inside the folder: no separators, no parent steps.
bool IsPlainFileName(const QString& AName) {
    return !AName.isEmpty() && !AName.contains(QLatin1Char('/')) &&
           !AName.contains(QLatin1Char('\\')) && AName != QStringLiteral("..") &&
           AName != QStringLiteral(".");
}

bool ReadFirmwareFile(const QString& APath, QByteArray& AContents) {
    QFile f(APath);
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return false;
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (f.size() > kMaxFirmwareFileSize) return false;
    AContents = f.readAll();
    // readAll returns whatever it managed to read; only the error state tells a partial read from
    // a whole one.
    return f.error() == QFileDevice::NoError;
}

} // namespace

QString GetFirmwareFolder() {
    if (FirmwareFolder().isEmpty()) FirmwareFolder() = DefaultFirmwareFolder();
    return FirmwareFolder();
}

void SetFirmwareFolder(const QString& AFolder) {
    QString f = AFolder;
    // An empty folder stays empty, so the next GetFirmwareFolder falls back to the default.
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    FirmwareFolder() = f;
}

bool CheckFirmwareStream(const QByteArray& AData, std::uint16_t AExpectedType) {
    const qsizetype size = AData.size();
    // A 12-byte file is the smallest that fits: the type sits at bytes 4 and 5, the CRC at bytes 8
    // to 11.
    if (size < 12) return false;
    if (!checkCRCStream(AsBytes(AData), size - 4, false, 0)) return false;
    // The type is read little-endian at size - 8: in a 100-byte file, bytes 92 (low) and 93
    // (high); 0x05 then 0x00 gives 5.
    const auto* p = reinterpret_cast<const std::uint8_t*>(AData.constData()) + (size - 8);
    const std::uint16_t type = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    return type == AExpectedType;
}

bool CheckFirmwareFile(const QString& APath, std::uint16_t AExpectedType) {
    QByteArray data;
    if (!ReadFirmwareFile(APath, data)) return false;
    return CheckFirmwareStream(data, AExpectedType);
}

void InitializeDeviceFunctions() {
    if (FirmwareFolder().isEmpty()) FirmwareFolder() = DefaultFirmwareFolder();
    LoadFirmwareFile = [](const TFirmwareFile& AFile, QByteArray& AContents) {
        // Names with separators, "." or ".." are refused, so the path cannot leave the firmware
        // folder.
        if (!IsPlainFileName(AFile.FileName)) return false;
        QByteArray data;
        if (!ReadFirmwareFile(GetFirmwareFolder() + AFile.FileName, data)) return false;
        if (!CheckFirmwareStream(data, static_cast<std::uint16_t>(AFile.FileType))) return false;
        // AContents is written only on success; on any failure the caller's buffer is left as it
        // was.
        AContents = std::move(data);
        return true;
    };
}

} // namespace korvel
