// The frequency grids: TFrequencyHandler is the 500-point grid of one sample rate (20 Hz to
// half the sample rate, spaced logarithmically); TFrequencyGen hands one grid per sample rate
// out with use counts. Each grid also keeps the 32-bit sines and cosines of its points, which
// the response workers read instead of computing them per call.
#pragma once

#include "blocks/EQU.Intf.h"
#include "blocks/EQU.SOS.Response.h"

#include <map>
#include <vector>

namespace korvel {

class TFrequencyHandler : public TIaAObject, public virtual IFrequencyHandler {
    KORVEL_INTERFACES(TIaAObject, IFrequencyHandler)
public:
    static constexpr int PointCount = 500;
    explicit TFrequencyHandler(float ASampleFreq);
    ~TFrequencyHandler() override;

    int getResponsePointCount() override { return FPointCount; }
    float getResponseHw(int Index) override;
    float getResponseFrec(int Index) override;
    const float* getResponseHwArray() override { return FHw.data(); }
    const float* getResponseFrecArray() override { return FFrec.data(); }
    float getSampleFrequency() override { return FSampleFreq; }

    int Handlers() const { return FHandlers; }
    int IncHandlers() { return ++FHandlers; }
    int DecHandlers() { return --FHandlers; }

private:
    float FSampleFreq;
    int FPointCount = PointCount;
    int FHandlers = 1;
    std::vector<float> FFrec;
    std::vector<float> FHw;
    std::vector<TGridTrig> FTrig;
};

class TFrequencyGen : public TIaAObject, public virtual IFrequencyGenerator {
    KORVEL_INTERFACES(TIaAObject, IFrequencyGenerator)
public:
    void AddHandler(IntfPtr<IFrequencyHandler>& AHandler, float FSampleFreq) override;
    void RemoveHandler(float FSampleFreq) override;

    int GridCount() const { return static_cast<int>(FFreqs.size()); }

protected:
    // Grids still registered here are a fault of their users: it is logged, never thrown.
    void BeforeDestruction() override;

private:
    std::map<float, IntfPtr<TFrequencyHandler>> FFreqs;
};

} // namespace korvel
