// Fixtures of the equaliser tests: a plain gain, a parametric equaliser made through the
// creators, and the fresh recomputation of a block's sums that the running sums must equal.
#pragma once

#include "blocks/EQU.Basic.h"
#include "blocks/EQU.Intf.h"
#include "blocks/EQU.SOSPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace korvel::eqtest {

// A linear gain with the callbacks an equaliser hooks into.
class TTestGain : public TIaAObject, public virtual IGain {
    KORVEL_INTERFACES(TIaAObject, IGain, IFreqChanger)
public:
    float GetGainDB(int) override { return ValueDB(); }
    float Value() override { return FValue; }
    float ValueDB() override { return 20.0f * std::log10(FValue); }
    bool Mute() override { return FMute; }
    bool Invert() override { return FInvert; }
    void SetValue(float AValue) override {
        if (AValue == FValue) return;
        FValue = AValue;
        Changed();
    }
    void SetValueDB(float AValue) override { SetValue(std::pow(10.0f, AValue / 20.0f)); }
    void SetMute(bool AValue) override {
        FMute = AValue;
        Changed();
    }
    void SetInvert(bool AValue) override {
        FInvert = FCanInvert && AValue;
        Changed();
    }
    TChangedGain OnChanged() override { return FOnChanged; }
    void SetOnChanged(TChangedGain AValue) override { FOnChanged = std::move(AValue); }
    bool CanInvert() override { return FCanInvert; }
    void SetCanInvert(bool AValue) override { FCanInvert = AValue; }
    float CalcValueDB() override { return 20.0f * std::log10(CalcValue()); }
    float CalcValue() override { return FMute ? 0.0f : (FInvert ? -FValue : FValue); }
    void Assign(IGain* ASource) override { SetValue(ASource->Value()); }

private:
    void Changed() {
        if (FOnChanged) FOnChanged(this);
    }
    float FValue = 1.0f;
    bool FMute = false, FInvert = false, FCanInvert = true;
    TChangedGain FOnChanged;
};

inline IntfPtr<IGain> NewTestGain() {
    return IntfPtr<IGain>(TIaAObject::Create<TTestGain>().get());
}

inline IntfPtr<IEqualizer> NewEQ() {
    return CreateEQParametric(DefaultVQCreators(), NewTestGain, GetFrequencyGen());
}

inline TEqualizer* Impl(IEqualizer* AEQ) {
    return dynamic_cast<TEqualizer*>(AEQ);
}

inline IMsgServer* ServerOf(IEqualizer* AEQ) {
    return Impl(AEQ)->MsgServer();
}

// Sets band AIndex of channel AChannel in one update.
inline void SetBand(IEqualizer* AEQ, int AIndex, TFilterType AType, float AF, float AGdB, float AQ,
                    int AChannel = 0) {
    IntfPtr<ISOS> s = AEQ->getSOS(AChannel, AIndex);
    s->BeginUpdate();
    s->SetTipoFiltro(AType);
    s->Setfrec(AF);
    s->SetGdB(AGdB);
    s->SetQ(AQ);
    s->EndUpdate();
}

// The sums of channel AChannel computed afresh from its sections, on the block's grid.
struct TSums {
    std::vector<float> DB, Phase;
};
inline TSums FreshSums(IEqualizer* AEQ, int AChannel, int ANSections) {
    IntfPtr<IFrequencyHandler> grid = AEQ->GetFrequencyHandler();
    const int n = grid->ResponsePointCount();
    TSums s{std::vector<float>(n), std::vector<float>(n)};
    const std::span<const float> hw(grid->getResponseHwArray(), static_cast<std::size_t>(n));
    for (int b = 0; b < ANSections; ++b)
        AEQ->getSOS(AChannel, b)->AggregateResponse(hw, s.DB.data(), s.Phase.data(), false);
    return s;
}

// The running sums equal a fresh recomputation (within the rounding of many additions), the
// grid is the block's rate, and every section carries the block's rate.
inline void ExpectSumsCurrent(IEqualizer* AEQ, int ANSections1 = 0) {
    ASSERT_EQ(AEQ->GetFrequencyHandler()->SampleFrequency(), AEQ->GetFSample());
    const int counts[2] = {AEQ->NBands(), ANSections1};
    for (int c = 0; c < 2; ++c) {
        TSums fresh = FreshSums(AEQ, c, counts[c]);
        for (std::size_t i = 0; i < fresh.DB.size(); ++i) {
            ASSERT_NEAR(AEQ->getResponseDB(c, static_cast<int>(i)), fresh.DB[i], 2e-3)
                << "channel " << c << " point " << i;
            ASSERT_NEAR(AEQ->getResponsePhase(c, static_cast<int>(i)), fresh.Phase[i], 2e-4)
                << "channel " << c << " point " << i;
        }
        for (int b = 0; b < counts[c]; ++b)
            ASSERT_EQ(AEQ->getSOS(c, b)->FSample(), AEQ->GetFSample());
    }
}

// The pool holds exactly the band indexes at which a section is not a bypass.
inline void ExpectPoolExact(IEqualizer* AEQ, TSOSPool* APool, int ANSections1 = 0) {
    std::set<int> expected;
    const int counts[2] = {AEQ->NBands(), ANSections1};
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < counts[c]; ++b)
            if (AEQ->getSOS(c, b)->TipoFiltro() != FBypass) expected.insert(b);
    const auto held = APool->Held(Impl(AEQ));
    EXPECT_EQ(std::set<int>(held.begin(), held.end()), expected);
    EXPECT_EQ(held.size(), expected.size()) << "an index held twice";
}

} // namespace korvel::eqtest
