// The equaliser the benchmarks edit: ABands bands, every second one a design of its own (shelves,
// peaks, a notch), on the calling thread's 500-point jobs as the editors run them.
#pragma once

#include "blocks/EQU.Parametric.h"
#include "blocks/EQU.SOS.Response.h"

namespace korvel::bench {

inline IntfPtr<IEqualizer> NewBenchEQ(int ABands) {
    SetSerialResponseThreshold(4096);
    IntfPtr<IEqualizer> eq = CreateEQParametric(DefaultVQCreators(), {}, GetFrequencyGen());
    eq->SetNBands(ABands);
    const TFilterType types[] = {FLowShelving, FPeak, FPeak, FNotch, FPeak, FHighShelving};
    for (int i = 0; i < ABands; i += 2) {
        IntfPtr<ISOS> s = eq->getSOS(0, i);
        s->BeginUpdate();
        s->SetTipoFiltro(types[(i / 2) % 6]);
        s->SetGdB(static_cast<float>(i % 7) - 3.0f);
        s->SetQ(1.0f + 0.25f * static_cast<float>(i % 5));
        s->EndUpdate();
    }
    return eq;
}

} // namespace korvel::bench
