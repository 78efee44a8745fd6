// The DSP layer on its own, with no section object, grid object or Qt in between: the twenty
// biquad designs and the three crossover families against the reference data
// (data/sos_golden.*, data/xover_golden.*), their responses computed by the response
// arithmetic over grids it makes itself.
#include "blocks/dsp/Biquad.h"
#include "blocks/dsp/Crossover.h"
#include "blocks/dsp/Response.h"
#include "GoldenData.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace korvel;

namespace {

// A 500-point grid of one sample rate, as the program's grids are.
struct TDspGrid {
    std::vector<float> Frec, Hw;
    std::vector<TGridTrig> Trig;
    explicit TDspGrid(float AFs) : Frec(500), Hw(500), Trig(500) {
        FillFrequencyGrid(AFs, Frec, Hw, Trig);
    }
    // Adds the response of C over the grid to ADB and APhase.
    void AddResponse(const TSOSCoefficients& C, std::vector<float>& ADB,
                     std::vector<float>& APhase) const {
        ComputeResponseShare(C, Hw.data(), Trig.data(), Hw.size(), ADB.data(), APhase.data(),
                             false);
    }
};

} // namespace

TEST(DSPGolden, EveryBiquadDesignMatchesTheReference) {
    const std::vector<golden::TGoldenCase> cases = golden::LoadGolden();
    ASSERT_GT(cases.size(), 500u) << "golden data missing";
    golden::TTally tally;
    std::map<double, TDspGrid> grids;
    for (const golden::TGoldenCase& c : cases) {
        SCOPED_TRACE(golden::Describe(c));
        const auto type = static_cast<TFilterType>(c.Type);
        const TBiquadDesign d =
            DesignBiquad({type, static_cast<float>(c.Fs), static_cast<float>(c.F),
                          static_cast<float>(c.G), static_cast<float>(c.Q)});
        EXPECT_FALSE(d.Refused);
        std::vector<float> db(500, 0.0f), ph(500, 0.0f);
        grids.try_emplace(c.Fs, static_cast<float>(c.Fs))
            .first->second.AddResponse(d.Coefficients, db, ph);
        golden::ExpectMatchesGolden(c, {d.Coefficients, type, d.GdB, d.Q, db, ph}, tally);
    }
    EXPECT_GT(tally.Compared, 10000);
    EXPECT_GT(tally.Strict, tally.Compared * 8 / 10);
}

TEST(DSPGolden, EveryCrossoverCutMatchesScipyAndItsPinnedDesign) {
    const std::vector<golden::TXOverGolden> cases = golden::LoadXOverGolden();
    ASSERT_EQ(cases.size(), 3u * 2 * 8 * 6) << "golden data missing";
    const TDspGrid grid(XOverFSample);
    int scipyPoints = 0;
    for (const golden::TXOverGolden& c : cases) {
        SCOPED_TRACE(c.Describe());
        std::vector<TXOverSection> design(static_cast<std::size_t>((c.N + 1) / 2));
        DesignXOverCut(c.XOverFamily(), c.N, static_cast<float>(c.Fc), XOverFSample, c.Low, design);
        ASSERT_EQ(design.size(), c.Own.size());
        std::vector<float> db(500, 0.0f), ph(500, 0.0f);
        for (const TXOverSection& s : design) {
            const TBiquadDesign d = DesignBiquad({s.Type, XOverFSample, s.Frec, s.GdB, s.Q});
            EXPECT_FALSE(d.Refused) << "every section of a cut is a biquad";
            grid.AddResponse(d.Coefficients, db, ph);
        }
        golden::ExpectMatchesXOverGolden(c, design, db, ph, scipyPoints);
    }
    EXPECT_GT(scipyPoints, 5000);
}

// A design's own bypass (a peak of 0 dB, the bypass type) is not a refusal; inputs of no use
// and a result that is not a stable biquad are, and give the bypass coefficients. A section
// takes a frequency or Q of 0 as no change, so a new section of such settings keeps its
// defaults and its design holds.
TEST(DSPBiquad, RefusalsAndTheBypassesADesignGivesItself) {
    struct TCase {
        const char* Why;
        TBiquadSettings Settings;
        bool Refused, SectionHolds;
    } cases[] = {
        {"the bypass type", {FBypass, 48000, 1000, 6, 1}, false, true},
        {"a peak of 0 dB", {FPeak, 48000, 1000, 0, 1}, false, true},
        {"a peak of 6 dB", {FPeak, 48000, 1000, 6, 1}, false, true},
        {"sample rate 0", {FPeak, 0, 1000, 6, 1}, true, false},
        {"frequency at half the rate", {FLowPass, 48000, 24000, 0, 1}, true, false},
        // A Q this small keeps the poles inside the unit circle: only the edge refuses it.
        {"frequency at exactly half the rate, any Q",
         {FLowPass, 48000, 24000, 0, 1e-20f},
         true,
         false},
        {"a gain that overflows", {FLowShelving, 48000, 1000, 900, 1}, true, false},
        {"frequency 0", {FPeak, 48000, 0, 6, 1}, true, true},
        {"Q 0", {FPeak, 48000, 1000, 6, 0}, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        const TBiquadDesign d = DesignBiquad(c.Settings);
        EXPECT_EQ(d.Refused, c.Refused);
        if (d.Refused || c.Settings.Type == FBypass || c.Settings.GdB == 0) {
            const TSOSCoefficients& k = d.Coefficients;
            EXPECT_TRUE(k.b0 == 1 && k.b1 == 0 && k.b2 == 0 && k.a1 == 0 && k.a2 == 0);
        }
        const TBiquadSettings& s = c.Settings;
        EXPECT_EQ(SOSDesignHolds(s.Type, s.FSample, s.Frec, s.GdB, s.Q), c.SectionHolds);
    }
}
