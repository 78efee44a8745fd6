/*
 * Holds numbered command lists and turns a list into the device's byte block and back. Each record
 * is IP (4 bytes), port and version (2 each), header size and data size (4 each), all big-endian,
 * followed by the data. setCommands replaces a list, makes each DataSize match its data, then
 * fires the change callback.
 */
#include "blocks/CommandsExecutor.h"

#include "transport/IPInfo.h"

namespace korvel {

namespace {

// Writes the most significant byte first: 0x1F90 over 2 bytes gives 0x1F, then 0x90.
void PutBE(QByteArray& AOut, std::uint64_t AValue, int ABytes) {
    for (int i = ABytes - 1; i >= 0; --i)
        AOut.append(static_cast<char>((AValue >> (8 * i)) & 0xFF));
}

std::uint32_t GetBE(const std::uint8_t* p, int ABytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < ABytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// Starts from a default header (version 0, header size 16) and a data block of ADataSize zero
// bytes.
void TWelkan8Cmd::Init(std::uint32_t ADataSize, std::uint32_t AIP, std::uint16_t APort) {
    Header.Init();
    Header.IP = AIP;
    Header.Port = APort;
    Header.DataSize = ADataSize;
    Data = QByteArray(static_cast<qsizetype>(ADataSize), '\0');
}

void TWelkan8Cmd::SetData(const QByteArray& AData) {
    Data = AData;
    Header.DataSize = static_cast<std::uint32_t>(AData.size());
}

QString TWelkan8Cmd::DataAsString() const {
    const qsizetype zero = Data.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? Data : Data.left(zero));
}

QString TWelkan8Cmd::ToString() const {
    return IPv4ToText(Header.IP) + QLatin1Char(':') + QString::number(Header.Port) +
           QLatin1Char(':') + DataAsString();
}

// A negative count gives no lists.
TCommandsExecutor::TCommandsExecutor(int ACount)
    : FCommands(static_cast<std::size_t>(std::max(ACount, 0))) {}

TWelkan8Cmds TCommandsExecutor::Commands(int AIndex) const {
    if (AIndex < 0 || AIndex >= CommandsCount()) return {};
    return FCommands[static_cast<std::size_t>(AIndex)];
}

void TCommandsExecutor::setCommands(int AIndex, const TWelkan8Cmds& ACmds) {
    if (AIndex < 0 || AIndex >= CommandsCount())
        throw ECommandsExecutor(QStringLiteral("There is no command list %1 (lists 0 to %2)")
                                    .arg(AIndex)
                                    .arg(CommandsCount() - 1));
    TWelkan8Cmds& dest = FCommands[static_cast<std::size_t>(AIndex)];
    dest = ACmds;
    // Sizes are taken from the data, so a list passed in with stale DataSize values is stored
    // consistent.
    for (TWelkan8Cmd& c : dest)
        c.Header.DataSize = static_cast<std::uint32_t>(c.Data.size());
    DoCommandsChanged(AIndex);
}

void TCommandsExecutor::DoCommandsChanged(int AIndex) {
    if (FCommandsChangedEvent) FCommandsChangedEvent(AIndex);
}

QByteArray TCommandsExecutor::cmdsToBytes(const TWelkan8Cmds& ACmds) {
    QByteArray out;
    for (const TWelkan8Cmd& c : ACmds) {
        PutBE(out, c.Header.IP, 4);
        PutBE(out, c.Header.Port, 2);
        PutBE(out, c.Header.Version, 2);
        PutBE(out, c.Header.HeaderSize, 4);
        // The size is written from the data, not from Header.DataSize, so it always matches the
        // bytes that follow.
        PutBE(out, static_cast<std::uint32_t>(c.Data.size()), 4);
        out.append(c.Data);
    }
    return out;
}

TWelkan8Cmds TCommandsExecutor::cmdsFromBytes(const QByteArray& ABytes) {
    return cmdsFromBytes(reinterpret_cast<const std::uint8_t*>(ABytes.constData()),
                         static_cast<std::size_t>(ABytes.size()));
}

TWelkan8Cmds TCommandsExecutor::cmdsFromBytes(const std::uint8_t* AData, std::size_t ASize) {
    TWelkan8Cmds list;
    const std::uint64_t L = ASize;
    std::uint64_t P = 0;
    // P only moves forward, by at least 16 per record. Example: a 40-byte block whose first record
    // has header size 16 and data size 8 yields 8 data bytes from offset 16. P then becomes 24,
    // and since 24 + 16 > 40 the loop ends.
    while (P + TWelkan8Header::Size <= L) {
        const std::uint8_t* h = AData + P;
        TWelkan8Header header;
        header.IP = GetBE(h, 4);
        header.Port = static_cast<std::uint16_t>(GetBE(h + 4, 2));
        header.Version = static_cast<std::uint16_t>(GetBE(h + 6, 2));
        header.HeaderSize = GetBE(h + 8, 4);
        header.DataSize = GetBE(h + 12, 4);
        // A header shorter than itself would be read again: the list ends before it.
        if (header.HeaderSize < TWelkan8Header::Size) break;
        const std::uint64_t dataStart = P + header.HeaderSize;
        TWelkan8Cmd cmd;
        cmd.Header = header;
        cmd.Header.Version = 0;
        cmd.Header.HeaderSize = TWelkan8Header::Size;
        // dataStart is tested first so that L - dataStart cannot wrap around.
        if (dataStart > L || header.DataSize > L - dataStart) {
            // Cut short: kept without data, and the list ends.
            cmd.Header.DataSize = 0;
            list.push_back(std::move(cmd));
            break;
        }
        cmd.Data = QByteArray(reinterpret_cast<const char*>(AData + dataStart),
                              static_cast<qsizetype>(header.DataSize));
        list.push_back(std::move(cmd));
        P = dataStart + header.DataSize;
    }
    return list;
}

} // namespace korvel
