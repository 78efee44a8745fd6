// Decodes one datagram of the older device protocol as the UDP server and the client would,
// and checks that whatever decodes packs back to bytes that decode to the same packet.
#include "devcomm/older/protocoloOstrel.h"

#include <cstdlib>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TEndianNessType order;
    const bool marked = OstrelByteOrder(data, size, order);
    auto pkt = CreatePacket(data, size);
    if (!pkt) return 0;
    if (!marked || pkt->prot != OSTREL_PROT_MARK) std::abort();
    if (pkt->AdditionalData.size() + pkt->WireSize() != static_cast<qsizetype>(size)) std::abort();
    QStringList lines;
    pkt->GetDescription(lines);

    // Text fields stop at their first zero, so compare the second encoding with the first.
    QByteArray once = pkt->SaveToBytes(order) + pkt->AdditionalData;
    if (once.size() != static_cast<qsizetype>(size)) std::abort();
    auto again = CreatePacket(once);
    if (!again || again->orden != pkt->orden) std::abort();
    if (again->SaveToBytes(order) + again->AdditionalData != once) std::abort();
    return 0;
}
