// TSOSPool: the DSP sections of one device, shared by all its equalisers and crossovers. Each
// container (the ISOSContainer of a block) keeps the indexes of the sections it holds; a
// section is taken only while entries are free.
#pragma once

#include "blocks/EQU.Intf.h"

#include <map>
#include <vector>

namespace korvel {

class TSOSPool : public TIaAObject, public virtual ISOSPool {
    KORVEL_INTERFACES(TIaAObject, ISOSPool)
public:
    // The band or section indexes one container holds, in the order they were taken.
    using TSOSIndexed = std::vector<int>;

    explicit TSOSPool(int ANSOS) : FNSOS(ANSOS < 0 ? 0 : ANSOS) {}

    int GetNSOS() override { return FNSOS; }
    int GetUsedSOS() override;
    int GetFreeSOS() override { return FNSOS - GetUsedSOS(); }
    void ReleaseSOS(ISOSContainer* AContainer, int AIndex) override;
    bool AquireSOS(ISOSContainer* AContainer, int AIndex) override;

    // The indexes AContainer holds (empty when it holds none).
    TSOSIndexed Held(ISOSContainer* AContainer) const;

private:
    int FNSOS;
    // Keyed by the container's identity; the containers are not counted (each gives its
    // entries back before it goes). A container that holds nothing has no entry.
    std::map<ISOSContainer*, TSOSIndexed> FSOSContainers;
};

} // namespace korvel
