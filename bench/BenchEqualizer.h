// The equaliser the benchmarks edit: ABands bands, every second one a design of its own (shelves,
// peaks, a notch), on the calling thread's 500-point jobs as the editors run them.
#pragma once

#include "blocks/EQU.Basic.h"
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

// One band edit of an 8-band equaliser with a section pool: the gain of band 4 steps through
// -12 ... +12 dB, one step per call.
class TBandEdit8 {
public:
    TBandEdit8() : FEQ(NewBenchEQ(8)), FPool(CreateSOSPool(16)) {
        dynamic_cast<TEqualizer*>(FEQ.get())->SetSOSPool(FPool.get());
        FSOS = FEQ->getSOS(0, 3);
    }
    float Step() {
        FGain = FGain >= 12.0f ? -12.0f : FGain + 0.5f;
        FSOS->BeginUpdate();
        FSOS->SetTipoFiltro(FPeak);
        FSOS->SetGdB(FGain);
        FSOS->EndUpdate();
        return FEQ->getResponseDB(0, 250);
    }

private:
    IntfPtr<IEqualizer> FEQ;
    IntfPtr<ISOSPool> FPool;
    IntfPtr<ISOS> FSOS;
    float FGain = 0.0f;
};

} // namespace korvel::bench
