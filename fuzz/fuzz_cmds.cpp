// Command lists as devices send them: the reader must end, stay inside the block, keep every
// record's DataSize equal to its data, and a list it read must come back the same from what
// the writer makes of it.
#include "blocks/CommandsExecutor.h"

#include <cstdint>
#include <cstdlib>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader gets exactly the block (ASan reports any read beyond it).
    const TWelkan8Cmds list = TCommandsExecutor::cmdsFromBytes(data, size);
    std::size_t consumed = 0;
    for (const TWelkan8Cmd& c : list) {
        if (c.Header.DataSize != static_cast<std::uint32_t>(c.Data.size())) std::abort();
        if (c.Header.HeaderSize != TWelkan8Header::Size || c.Header.Version != 0) std::abort();
        consumed += TWelkan8Header::Size + c.Data.size();
    }
    // Every record holds at least its header and data from inside the block.
    if (consumed > size) std::abort();
    const QByteArray bytes = TCommandsExecutor::cmdsToBytes(list);
    if (static_cast<std::size_t>(bytes.size()) != consumed) std::abort();
    if (TCommandsExecutor::cmdsFromBytes(bytes) != list) std::abort();
    return 0;
}
