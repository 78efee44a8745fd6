// The in-memory zip container in which a preset keeps its state: one entry, deflated.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace korvel {

// The largest entry read back (the XML reader refuses larger texts anyway).
inline constexpr qint64 PresetZipMaxEntryBytes = 64 * 1024 * 1024;

// A zip archive holding ABytes as the one entry AEntry (deflate). Raises korvel::Exception
// when the archive cannot be built.
QByteArray ZipOneEntry(const QString& AEntry, const QByteArray& ABytes);
// The contents of AEntry in the archive AZip; nothing when the archive is malformed, lacks the
// entry or the entry is larger than PresetZipMaxEntryBytes.
std::optional<QByteArray> UnzipEntry(const QByteArray& AZip, const QString& AEntry);

} // namespace korvel
