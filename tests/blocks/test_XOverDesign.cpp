// Crossover designs: the three families against scipy and against the program's own design
// rules (data/xover_golden.*), and the design cases of the block, as plain functions.
#include "blocks/EQU.FrecuencyGen.h"
#include "blocks/EQU.SOS.h"
#include "blocks/XOver.Design.h"
#include "GoldenData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

using namespace korvel;

namespace {

constexpr double Pi = std::numbers::pi;

// The block's type of a reference cut.
TTipoXover TipoOf(const golden::TXOverGolden& c) {
    const int base = c.Family == 'B' ? XButtL : c.Family == 'L' ? XLRL : XBesselL;
    return static_cast<TTipoXover>(base + (c.Low ? 0 : 1));
}

class TGrid48k {
public:
    TGrid48k() { GetFrequencyGen()->AddHandler(Grid, XOverFSample); }
    ~TGrid48k() {
        Grid = nullptr;
        GetFrequencyGen()->RemoveHandler(XOverFSample);
    }
    std::span<const float> Hw() const {
        return {Grid->getResponseHwArray(),
                static_cast<std::size_t>(Grid->getResponsePointCount())};
    }
    IntfPtr<IFrequencyHandler> Grid;
};

// A cut alone in a way: the other cut is a bypass.
TVia CutAlone(TTipoXover ATipo, bool ALow, int AN, float AFc) {
    TVia v;
    TXOverCorte& cut = ALow ? v.LowPass : v.HighPass;
    cut.FTipo = ATipo;
    cut.FN = AN;
    cut.FFc = AFc;
    return v;
}

} // namespace

// Every family, orders 1 to 8, low and high, 50 Hz to 16 kHz:
// - against the program's own rules built independently in the script (the pin): within
//   0.01 dB and 1e-3 rad, plus twice what 32-bit coefficients can move it;
// - against scipy within the case's tolerance: 0.01 dB for Butterworth; Linkwitz-Riley and
//   Bessel as the script derives it (fixed for Linkwitz-Riley's rounded Qs, growing with the
//   order and (fc/fs)^2 for Bessel's per-section prewarping), except where the program limits
//   a Bessel cut on purpose (pinned only).
TEST(XOverGolden, EveryCutMatchesScipyAndItsPinnedDesign) {
    const std::vector<golden::TXOverGolden> cases = golden::LoadXOverGolden();
    ASSERT_EQ(cases.size(), 3u * 2 * 8 * 6) << "golden data missing";
    TGrid48k grid;
    int scipyPoints = 0, pinnedOnly = 0;
    for (const golden::TXOverGolden& c : cases) {
        SCOPED_TRACE(c.Describe());
        const TVia via = CutAlone(TipoOf(c), c.Low, c.N, static_cast<float>(c.Fc));
        const std::vector<TXOverSection> design = DesignVia(via);
        ASSERT_EQ(design.size(), c.Own.size());
        std::vector<float> db(500, 0.0f), ph(500, 0.0f);
        for (const TXOverSection& d : design) {
            IntfPtr<ISOS> s = CreateSOS();
            ApplySection(s.get(), d);
            s->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
        }
        if (c.Pinned) ++pinnedOnly;
        golden::ExpectMatchesXOverGolden(c, design, db, ph, scipyPoints);
    }
    EXPECT_GT(scipyPoints, 5000);
    EXPECT_LT(pinnedOnly, 20);
    std::printf("crossover golden: %d points against scipy, %d cases pinned only\n", scipyPoints,
                pinnedOnly);
}

// The design cases of the block, each a cut alone in a way.
TEST(XOverDesign, TheBlocksDesignCases) {
    struct TCase {
        const char* Name;
        TTipoXover Tipo;
        bool Low;
        int N;
        float Fc;
        std::vector<TXOverSection> Expect; // a first-order section computes its own Q
        float FrecTol, QTol;
    };
    const std::vector<TCase> cases = {
        {"Butterworth low-pass order 3 at 1 kHz",
         XButtL,
         true,
         3,
         1000,
         {{FPasoBajo6dB, 1000, 0.707f, 0}, {FPasoBajoQ, 1000, 1.0f, 0}},
         0.0f,
         1e-4f},
        {"Linkwitz-Riley high-pass order 3, designed as order 4",
         XLRH,
         false,
         3,
         1000,
         {{FHighPass, 1000, 0.707f, 0}, {FHighPass, 1000, 0.707f, 0}},
         0.0f,
         0.0f},
        {"Bessel low-pass order 2 at 1 kHz",
         XBesselL,
         true,
         2,
         1000,
         {{FPasoBajoQ, static_cast<float>(1000 / std::sqrt(0.618)), 0.5773f, 0}},
         0.01f,
         2e-4f},
        {"Bessel low-pass order 1 at 19 kHz stops at its limit",
         XBesselL,
         true,
         1,
         19000,
         {{FPasoBajo6dB, 18800, 0.707f, 0}},
         0.0f,
         -1.0f},
        {"Bessel low-pass order 3 at 11362 Hz: the limit is the cut frequency of the rest",
         XBesselL,
         true,
         3,
         11362,
         {{FPasoBajo6dB, 14900, 0.707f, 0},
          {FPasoBajoQ, static_cast<float>(14900 / std::sqrt(0.4772)), 0.6911f, 0}},
         0.01f,
         2e-4f},
        {"Bessel low-pass order 7 at 7 kHz: the limit is the cut frequency of the rest",
         XBesselL,
         true,
         7,
         7000,
         {{FPasoBajo6dB, 10900, 0.707f, 0},
          {FPasoBajoQ, static_cast<float>(10900 / std::sqrt(0.3395)), 0.5324f, 0},
          {FPasoBajoQ, static_cast<float>(10900 / std::sqrt(0.3011)), 0.6608f, 0},
          {FPasoBajoQ, static_cast<float>(10900 / std::sqrt(0.2381)), 1.1264f, 0}},
         0.01f,
         2e-4f},
        {"Bessel low-pass order 2 at 19 kHz stays below half the sample rate",
         XBesselL,
         true,
         2,
         19000,
         {{FPasoBajoQ, XOverBesselTopFrec, 0.5773f, 0}},
         0.01f,
         2e-4f},
        {"Bessel high-pass order 8 at 50 kHz stays below half the sample rate",
         XBesselH,
         false,
         8,
         50000,
         {{FPasoAltoQ, XOverBesselTopFrec, static_cast<float>(std::sqrt(0.3162) / 1.1112), 0}},
         0.01f,
         2e-4f},
        {"Bessel high-pass order 8 at 40 kHz: every section is a biquad, the design stands",
         XBesselH,
         false,
         8,
         40000,
         {{FPasoAltoQ, static_cast<float>(40000 * std::sqrt(0.3162)),
           static_cast<float>(std::sqrt(0.3162) / 1.1112), 0}},
         0.01f,
         2e-4f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TXOverSection> got = DesignVia(CutAlone(c.Tipo, c.Low, c.N, c.Fc));
        ASSERT_EQ(got.size(), static_cast<std::size_t>((c.N + 1) / 2));
        const std::size_t check = std::min(got.size(), c.Expect.size());
        for (std::size_t k = 0; k < check; ++k) {
            EXPECT_EQ(got[k].Type, c.Expect[k].Type) << k;
            EXPECT_NEAR(got[k].Frec, c.Expect[k].Frec, c.FrecTol) << k;
            if (c.QTol >= 0) EXPECT_NEAR(got[k].Q, c.Expect[k].Q, c.QTol) << k;
            EXPECT_EQ(got[k].GdB, 0.0f) << k;
        }
        for (const TXOverSection& s : got)
            EXPECT_LT(s.Frec, XOverFSample / 2) << "every section below half the sample rate";
    }
}

// Even Bessel orders: a cut is the table's design, section for section, unless one of its
// sections could not be a biquad at 48 kHz (at or above 24 kHz, or so near it that its poles in
// 32 bits are not inside the unit circle); then the whole cut is scaled, its top section to
// 20 kHz.
TEST(XOverDesign, EvenBesselCutsAreScaledOnlyWhereASectionCouldNotBeABiquad) {
    const double pairs[5][4] = {
        {}, {0.6180}, {0.4889, 0.3890}, {0.3887, 0.3505, 0.2756}, {0.3162, 0.2979, 0.2621, 0.2087}};
    struct TCase {
        int N;
        double Fc;
        bool Scaled;
    } cases[] = {
        {2, 16000, false},
        {4, 14000, false},
        {6, 11000, false},
        {6, 12000, false},
        {6, 12500, false},
        {8, 10000, false},
        {8, 10900, false},
        {2, 18800, false},
        {2, 18900, true},
        {4, 15000, true},
        {6, 12600, true},
        {8, 11000, true},
        // The section 1 Hz below half the rate: its 32-bit poles reach the unit circle.
        {2, 23999 * std::sqrt(0.6180), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.N << " at " << c.Fc);
        const std::vector<TXOverSection> got =
            DesignVia(CutAlone(XBesselL, true, c.N, static_cast<float>(c.Fc)));
        ASSERT_EQ(got.size(), static_cast<std::size_t>(c.N / 2));
        std::vector<double> table;
        for (int k = 0; k < c.N / 2; ++k)
            table.push_back(static_cast<float>(c.Fc) / std::sqrt(pairs[c.N / 2][k]));
        const double top = *std::max_element(table.begin(), table.end());
        const double scale = c.Scaled ? XOverBesselTopFrec / top : 1.0;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].Type, FPasoBajoQ) << k;
            EXPECT_NEAR(got[k].Frec, table[k] * scale, 1e-5 * table[k]) << k;
            EXPECT_TRUE(SOSDesignHolds(got[k].Type, XOverFSample, got[k].Frec, 0, got[k].Q)) << k;
        }
        if (c.Scaled)
            EXPECT_GE(top, XOverFSample / 2 - 1) << "a cut that stays a biquad is not scaled";
    }
}

// The Butterworth Q from the equivalent-Q rule is -1/(2 cos theta), and a section that gets it
// keeps its type and takes its own gain and Q when it is a first-order cut.
TEST(XOverDesign, ButterworthQsAreThePoleAnglesAndSectionsKeepTheirSettings) {
    for (int n = 2; n <= 8; ++n)
        for (bool low : {true, false}) {
            const std::vector<TXOverSection> got =
                DesignVia(CutAlone(low ? XButtL : XButtH, low, n, 2500));
            const std::size_t first = n % 2;
            for (int k = 0; k < n / 2; ++k) {
                const double theta = (n + 2 * k + 1) * Pi / (2 * n);
                EXPECT_NEAR(got[first + static_cast<std::size_t>(k)].Q, -1 / (2 * std::cos(theta)),
                            1e-4)
                    << n << " " << low << " " << k;
            }
        }
    IntfPtr<ISOS> s = CreateSOS();
    const TXOverSection first = DesignVia(CutAlone(XButtH, false, 1, 300))[0];
    ApplySection(s.get(), first);
    EXPECT_EQ(s->TipoFiltro(), FPasoAlto6dB);
    EXPECT_EQ(s->frec(), 300.0f);
    EXPECT_EQ(s->GdB(), 0.0f);
    const double K = std::tan(Pi * 300.0 / 48000.0);
    const double p = (1 - K) / (1 + K);
    EXPECT_NEAR(s->Q(), FirstOrderCutEquivalentQ(false, (1 + p) / 2, p), 1e-5);
}

// Custom and bypass cuts keep their sections bypassed; a way lays the low-pass sections first.
TEST(XOverDesign, AWayPutsTheLowPassFirstAndLeavesCustomCutsBypassed) {
    TVia v;
    v.LowPass = {3, 800, XCustomL};
    v.HighPass = {4, 120, XLRH};
    std::vector<TXOverSection> got = DesignVia(v);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].Type, FBypass);
    EXPECT_EQ(got[1].Type, FBypass);
    EXPECT_EQ(got[2].Type, FHighPass);
    EXPECT_EQ(got[3].Type, FHighPass);
    EXPECT_EQ(got[3].Frec, 120.0f);

    // Orders the families do not design leave their sections alone.
    v.LowPass = {0, 800, XButtL};
    v.HighPass = {9, 120, XBesselH};
    got = DesignVia(v);
    ASSERT_EQ(got.size(), 5u);
    for (const TXOverSection& s : got)
        EXPECT_EQ(s.Type, FBypass);
}
