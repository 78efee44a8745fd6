/*
 * Tracks how many sections of one pool are in use through the index lists of its containers.
 * Acquiring adds an index while capacity remains. Releasing removes the index and drops the
 * container's entry once its list is empty.
 */
#include "blocks/EQU.SOSPool.h"

#include <algorithm>

namespace korvel {

int TSOSPool::GetUsedSOS() {
    int used = 0;
    for (const auto& [container, indexes] : FSOSContainers)
        used += static_cast<int>(indexes.size());
    return used;
}

void TSOSPool::ReleaseSOS(ISOSContainer* AContainer, int AIndex) {
    auto it = FSOSContainers.find(AContainer);
    if (it == FSOSContainers.end()) return;
    TSOSIndexed& indexes = it->second;
    auto at = std::find(indexes.begin(), indexes.end(), AIndex);
    if (at == indexes.end()) return;
    indexes.erase(at);
    if (indexes.empty()) FSOSContainers.erase(it);
}

// Example: with capacity 4, A holding {0,1} and B holding {2}, one section is free. A asking for 1
// again returns true without taking another section, A asking for 5 takes the last one, and any
// further new index returns false.
bool TSOSPool::AquireSOS(ISOSContainer* AContainer, int AIndex) {
    auto it = FSOSContainers.find(AContainer);
    if (it != FSOSContainers.end() &&
        std::find(it->second.begin(), it->second.end(), AIndex) != it->second.end())
        return true;
    if (GetFreeSOS() <= 0) return false;
    FSOSContainers[AContainer].push_back(AIndex);
    return true;
}

TSOSPool::TSOSIndexed TSOSPool::Held(ISOSContainer* AContainer) const {
    auto it = FSOSContainers.find(AContainer);
    return it == FSOSContainers.end() ? TSOSIndexed{} : it->second;
}

_CreateSOSPool CreateSOSPool = [](int ACapacity) {
    return IntfPtr<ISOSPool>(TIaAObject::Create<TSOSPool>(ACapacity).get());
};

} // namespace korvel
