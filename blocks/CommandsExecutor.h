// Command lists of the gateway and sender devices: each command is a UDP destination (IPv4
// address and port) and a block of bytes; a list travels to and from the device as one byte
// block, the records one after another, each a 16-byte big-endian header and its data.
//
// The reader takes blocks from devices: it stays inside the block, moves forward with every
// record (a header whose "HeaderSize" is below 16 ends the list), uses 64-bit positions, and
// hands out headers with Version 0 and HeaderSize 16, so that a list read and written back
// keeps every record where it was.
#pragma once

#include "foundation/SafeCall.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace korvel {

struct TWelkan8Header {
    static constexpr std::uint32_t Size = 16;
    std::uint32_t IP = 0; // most significant byte = first octet of the dotted form
    std::uint16_t Port = 0;
    std::uint16_t Version = 0;
    std::uint32_t HeaderSize = Size;
    std::uint32_t DataSize = 0;

    void Init() { *this = TWelkan8Header{}; }
    friend bool operator==(const TWelkan8Header&, const TWelkan8Header&) = default;
};

struct TWelkan8Cmd {
    TWelkan8Header Header;
    QByteArray Data; // always Header.DataSize bytes

    void Init(std::uint32_t ADataSize, std::uint32_t AIP, std::uint16_t APort);
    // Replaces the data and its size together.
    void SetData(const QByteArray& AData);
    // The data up to the first zero byte, as Latin-1 text.
    QString DataAsString() const;
    // "a.b.c.d:port:text".
    QString ToString() const;
    friend bool operator==(const TWelkan8Cmd&, const TWelkan8Cmd&) = default;
};

using TWelkan8Cmds = std::vector<TWelkan8Cmd>;

using TCommandsChanged = std::function<void(int Index)>;

class ECommandsExecutor : public Exception {
public:
    using Exception::Exception;
};

class TCommandsExecutor {
public:
    explicit TCommandsExecutor(int ACount);
    virtual ~TCommandsExecutor() = default;

    // A copy of list AIndex; an empty list outside 0 .. CommandsCount - 1.
    TWelkan8Cmds Commands(int AIndex) const;
    // Stores a copy of ACmds as list AIndex and reports the change; raises ECommandsExecutor
    // for an index outside 0 .. CommandsCount - 1.
    void setCommands(int AIndex, const TWelkan8Cmds& ACmds);
    int CommandsCount() const { return static_cast<int>(FCommands.size()); }
    TCommandsChanged OnCommandChange() const { return FCommandsChangedEvent; }
    void SetOnCommandChange(TCommandsChanged AValue) { FCommandsChangedEvent = std::move(AValue); }

    static QByteArray cmdsToBytes(const TWelkan8Cmds& ACmds);
    static TWelkan8Cmds cmdsFromBytes(const QByteArray& ABytes);
    static TWelkan8Cmds cmdsFromBytes(const std::uint8_t* AData, std::size_t ASize);

protected:
    virtual void DoCommandsChanged(int AIndex);

private:
    std::vector<TWelkan8Cmds> FCommands;
    TCommandsChanged FCommandsChangedEvent;
};

} // namespace korvel
