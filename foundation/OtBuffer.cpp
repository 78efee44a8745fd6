/*
 * Queues hand out their arrays by index, either taking them out or copying them, and answer an
 * empty array and false for an index outside the queue. The manager keeps the named queues, and
 * asking it to create a name it already holds hands back the queue it has.
 */
#include "foundation/OtBuffer.h"

#include <algorithm>

namespace korvel {

bool TOtBuffer::Delete(int Index, QByteArray& Data) {
    if (!InRange(Index)) {
        Data.clear();
        return false;
    }
    const auto at = fBuffer.begin() + Index;
    // The array is moved out rather than copied. The erase then shifts every later entry down by
    // one: with three arrays, Delete(0) makes the former index 1 the new index 0.
    Data = std::move(*at);
    fBuffer.erase(at);
    return true;
}

bool TOtBuffer::getBuffer(int Index, QByteArray& Data) const {
    if (!InRange(Index)) {
        Data.clear();
        return false;
    }
    Data = fBuffer[static_cast<std::size_t>(Index)];
    return true;
}

TOtBuffer* TOtBufferMananger::CreateBuffer(const QString& AName) {
    if (TOtBuffer* existing = GetBuffer(AName)) return existing;
    fBufferList.push_back(std::make_unique<TOtBuffer>(AName));
    return fBufferList.back().get();
}

void TOtBufferMananger::DeleteBuffer(const QString& AName) {
    const auto it = std::find_if(fBufferList.begin(), fBufferList.end(),
                                 [&](const auto& b) { return b->Name() == AName; });
    if (it != fBufferList.end()) fBufferList.erase(it);
}

TOtBuffer* TOtBufferMananger::GetBuffer(const QString& AName) const {
    for (const auto& b : fBufferList)
        if (b->Name() == AName) return b.get();
    return nullptr;
}

} // namespace korvel
