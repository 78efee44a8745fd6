// The input of the processing blocks' fuzz targets: the first byte picks the path (0 a stored
// block of the current form, 1 of the older form, anything else received OSC bytes), the rest
// is the document or the datagram. The OSC path must leave the server's transmission allowed
// and send nothing back.
#pragma once

#include "foundation/Versioning.h"
#include "foundation/XML.Intf.h"
#include "tests/blocks/OSCBlockTestSupport.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace korvel::fuzz {

struct TBlockInputPaths {
    TVersion Current;
    TVersion Older;
    blocktest::TOSCLoop* Loop = nullptr;
    // The blocks a document is loaded into.
    std::vector<IXMLPersist*> Blocks;
    // Called after a block refused a document (it must be as it was).
    std::function<void(std::size_t AIndex)> Refused;
};

inline void RunBlockInput(const std::uint8_t* AData, std::size_t ASize,
                          const TBlockInputPaths& APaths) {
    if (ASize == 0) return;
    const std::uint8_t mode = AData[0];
    QByteArray input(reinterpret_cast<const char*>(AData + 1), static_cast<qsizetype>(ASize - 1));
    if (mode > 1) {
        APaths.Loop->Server->ReceiveOSCBytes(input);
        if (!APaths.Loop->Server->IsTxAllowed()) std::abort();
        if (!APaths.Loop->Sent.isEmpty()) std::abort();
        return;
    }
    QBuffer stream(&input);
    stream.open(QIODevice::ReadOnly);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        node->LoadFromStream(stream);
    } catch (const Exception&) {
        return;
    }
    TVersion version = mode == 0 ? APaths.Current : APaths.Older;
    for (std::size_t i = 0; i < APaths.Blocks.size(); ++i) {
        try {
            APaths.Blocks[i]->LoadFromXML(node.get(), TXMLParams{&version});
        } catch (const Exception&) {
            if (APaths.Refused) APaths.Refused(i);
        }
    }
}

} // namespace korvel::fuzz
