// Memory backup reader: any file is either accepted as a whole backup of the given memory
// size, which writes back to the same bytes, or refused with a message; it never reads
// outside the file. The first two bytes choose the memory size (shows, scenes 0..7), the rest
// is the file; inputs of exactly the scene-memory node's size (52500 bytes) are also read as
// its backup.
#include "dmx/DMX.Storage.OSC.h"

#include <QBuffer>

#include <cstdlib>

using namespace korvel;

namespace {

void Check(const QByteArray& AFile, int AShows, int AScenes) {
    // The restore reads at most one byte more than a backup holds.
    QByteArray copy = AFile;
    QBuffer stream(&copy);
    stream.open(QIODevice::ReadOnly);
    const QByteArray read = stream.read(DMXBackupSize(AShows, AScenes) + 1);
    TDMXMemoryBackup backup;
    QString error;
    const bool ok = ParseDMXBackup(read, AShows, AScenes, backup, error);
    if (ok != (read.size() == DMXBackupSize(AShows, AScenes))) std::abort();
    if (!ok) {
        if (error.isEmpty()) std::abort();
        return;
    }
    if (backup.ShowsInfo.size() != AShows || backup.Scenes.size() != std::size_t(AScenes))
        std::abort();
    if (FormatDMXBackup(backup) != read) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (size == 52500) Check(all, 100, 100);
    if (size < 2) return 0;
    Check(all.mid(2), data[0], data[1] % 8);
    return 0;
}
