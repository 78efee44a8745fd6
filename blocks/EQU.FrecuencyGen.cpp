/*
 * Builds one frequency grid per sample rate and shares it. TFrequencyGen maps each exact rate to a
 * TFrequencyHandler and gives every caller asking for that rate the same grid, counting them.
 * RemoveHandler drops the map's entry once the count reaches zero. Each handler fills its grid
 * when it is built and registers its trig table under the address of its Hw array. Its destructor
 * unregisters that same address.
 */
#include "blocks/EQU.FrecuencyGen.h"

#include <QDebug>

namespace korvel {

TFrequencyHandler::TFrequencyHandler(float ASampleFreq)
    : FSampleFreq(ASampleFreq), FFrec(PointCount), FHw(PointCount), FTrig(PointCount) {
    FillFrequencyGrid(ASampleFreq, FFrec, FHw, FTrig);
    RegisterGridTrig(FHw.data(), FTrig.data(), FTrig.size());
}

TFrequencyHandler::~TFrequencyHandler() {
    UnregisterGridTrig(FHw.data());
}

// An index outside 0 .. 499 gives 0 rather than failing, and so does the frequency getter below.
float TFrequencyHandler::getResponseHw(int Index) {
    if (Index < 0 || Index >= FPointCount) return 0.0f;
    return FHw[static_cast<std::size_t>(Index)];
}

float TFrequencyHandler::getResponseFrec(int Index) {
    if (Index < 0 || Index >= FPointCount) return 0.0f;
    return FFrec[static_cast<std::size_t>(Index)];
}

void TFrequencyGen::AddHandler(IntfPtr<IFrequencyHandler>& AHandler, float FSampleFreq) {
    // The key is the exact float rate, so 48000 and 48000.5 get two separate grids.
    auto it = FFreqs.find(FSampleFreq);
    if (it != FFreqs.end()) {
        it->second->IncHandlers();
        AHandler = IntfPtr<IFrequencyHandler>(it->second.get());
        return;
    }
    // A new grid starts with a count of 1 (the initial FHandlers), so this first caller needs no
    // IncHandlers.
    IntfPtr<TFrequencyHandler> grid = TIaAObject::Create<TFrequencyHandler>(FSampleFreq);
    FFreqs.emplace(FSampleFreq, grid);
    AHandler = IntfPtr<IFrequencyHandler>(grid.get());
}

void TFrequencyGen::RemoveHandler(float FSampleFreq) {
    auto it = FFreqs.find(FSampleFreq);
    if (it == FFreqs.end()) return;
    // A rate that was never added is ignored, and the entry is erased only when the count falls to
    // zero or below.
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
    // Created on the first call, then the same generator is returned for the rest of the program.
    static IntfPtr<IFrequencyGenerator> gen(TIaAObject::Create<TFrequencyGen>().get());
    return gen.get();
}
} // namespace

_GetFrequencyGen GetFrequencyGen = DefaultFrequencyGen;

} // namespace korvel
