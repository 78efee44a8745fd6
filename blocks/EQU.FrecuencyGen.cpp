#include "blocks/EQU.FrecuencyGen.h"

#include "blocks/Math.VectorState.h"

#include <QDebug>

#include <cmath>

namespace korvel {

namespace {
constexpr double TwoPi = 6.283185307179586;
}

TFrequencyHandler::TFrequencyHandler(float ASampleFreq)
    : FSampleFreq(ASampleFreq), FFrec(PointCount), FHw(PointCount), FTrig(PointCount) {
    ClearUpperVectorState();
    const double fs = ASampleFreq;
    const double lo = std::log10(20.0);
    const double hi = std::log10(fs / 2.0);
    for (int i = 0; i < PointCount; ++i) {
        const double f = std::pow(10.0, lo + (hi - lo) * i / (PointCount - 1));
        FFrec[i] = static_cast<float>(f);
        FHw[i] = static_cast<float>(TwoPi * f / fs);
        FTrig[i] = GridTrigOf(FHw[i]);
    }
    RegisterGridTrig(FHw.data(), FTrig.data(), FTrig.size());
}

TFrequencyHandler::~TFrequencyHandler() {
    UnregisterGridTrig(FHw.data());
}

float TFrequencyHandler::getResponseHw(int Index) {
    if (Index < 0 || Index >= FPointCount) return 0.0f;
    return FHw[static_cast<std::size_t>(Index)];
}

float TFrequencyHandler::getResponseFrec(int Index) {
    if (Index < 0 || Index >= FPointCount) return 0.0f;
    return FFrec[static_cast<std::size_t>(Index)];
}

void TFrequencyGen::AddHandler(IntfPtr<IFrequencyHandler>& AHandler, float FSampleFreq) {
    auto it = FFreqs.find(FSampleFreq);
    if (it != FFreqs.end()) {
        it->second->IncHandlers();
        AHandler = IntfPtr<IFrequencyHandler>(it->second.get());
        return;
    }
    IntfPtr<TFrequencyHandler> grid = TIaAObject::Create<TFrequencyHandler>(FSampleFreq);
    FFreqs.emplace(FSampleFreq, grid);
    AHandler = IntfPtr<IFrequencyHandler>(grid.get());
}

void TFrequencyGen::RemoveHandler(float FSampleFreq) {
    auto it = FFreqs.find(FSampleFreq);
    if (it == FFreqs.end()) return;
    if (it->second->DecHandlers() <= 0) FFreqs.erase(it);
}

void TFrequencyGen::BeforeDestruction() {
    if (!FFreqs.empty())
        qWarning().noquote() << "TFrequencyGen: All the frequency handlers have not been "
                                "removed yet!"
                             << FFreqs.size() << "grid(s) left";
    FFreqs.clear();
    TIaAObject::BeforeDestruction();
}

namespace {
IFrequencyGenerator* DefaultFrequencyGen() {
    static IntfPtr<IFrequencyGenerator> gen(TIaAObject::Create<TFrequencyGen>().get());
    return gen.get();
}
} // namespace

_GetFrequencyGen GetFrequencyGen = DefaultFrequencyGen;

} // namespace korvel
