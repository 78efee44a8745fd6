// Biquad sections: the twenty designs against independent references (data/sos_golden.*),
// the properties that need no reference, the setters' and notices' rules, the XML form, the
// frequency grids and the eight response workers.
#include "blocks/EQU.FrecuencyGen.h"
#include "blocks/EQU.SOS.h"
#include "GoldenData.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QtGlobal>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <complex>
#include <limits>
#include <numbers>
#include <thread>

using namespace korvel;

namespace {

// Double-precision pi, used to turn hertz into radians per sample as 2*Pi*f/fs. For example, 1 kHz
// at 48 kHz is about 0.1309.
constexpr double Pi = std::numbers::pi;

// Sets all five parameters inside one BeginUpdate/EndUpdate pair, so the section is designed once,
// at the closing EndUpdate, from the final values; no half-set combination is designed or notified
// in between. A frequency or Q of 0 passed here is ignored by the setters (see SettersRules), so
// the section keeps its earlier 1000 Hz or 0.707.
IntfPtr<TSOS> MakeSOS(TFilterType AType, float AFs, float AF, float AGdB, float AQ) {
    IntfPtr<TSOS> s = TIaAObject::Create<TSOS>();
    s->BeginUpdate();
    s->SetFSample(AFs);
    s->SetTipoFiltro(AType);
    s->Setfrec(AF);
    s->SetGdB(AGdB);
    s->SetQ(AQ);
    s->EndUpdate();
    return s;
}

// The response of a section at arbitrary points (radians per sample).
struct TResponse {
    // Per point: the magnitude in dB and the phase in radians, each as long as the point list.
    std::vector<float> DB, Phase;
};
// The arrays start at zero and AggregateResponse adds into them when its last argument is false,
// so the result is this section's response alone.
TResponse ResponseAt(ISOS* S, const std::vector<float>& AHw) {
    TResponse r{std::vector<float>(AHw.size()), std::vector<float>(AHw.size())};
    S->AggregateResponse(AHw, r.DB.data(), r.Phase.data(), false);
    return r;
}
// The dB response at a single point.
float DBAt(ISOS* S, double AHw) {
    return ResponseAt(S, {static_cast<float>(AHw)}).DB[0];
}

// Exact equality on purpose: b0 = 1 with every other coefficient 0 makes H(z) = 1, so every point
// reads 0 dB and 0 rad. A design that is merely close to unity does not count.
bool IsBypass(ISOS* S) {
    return S->b0() == 1.0f && S->b1() == 0.0f && S->b2() == 0.0f && S->a1() == 0.0f &&
           S->a2() == 0.0f;
}

// The poles of 1 - a1 z^-1 - a2 z^-2 (the stored signs).
double LargestPoleRadius(ISOS* S) {
    // The stored denominator is 1 - a1 z^-1 - a2 z^-2, so the poles are the roots of z^2 - a1 z -
    // a2. Negating both coefficients puts that in the form z^2 + a1c z + a2c for the quadratic
    // formula. Example: a1 = 0, a2 = -0.81 gives the roots +-0.9i, radius 0.9.
    const std::complex<double> a1c = -static_cast<double>(S->a1());
    const std::complex<double> a2c = -static_cast<double>(S->a2());
    // Taken in complex arithmetic, so a negative discriminant yields the conjugate pole pair
    // instead of a NaN. For a first-order section (a2 = 0) the roots are 0 and a1, so the radius
    // is |a1|.
    const std::complex<double> disc = std::sqrt(a1c * a1c - 4.0 * a2c);
    // Below 1.0 means every pole lies inside the unit circle, so the section is stable.
    return std::max(std::abs((-a1c + disc) / 2.0), std::abs((-a1c - disc) / 2.0));
}

// Holds one use of the shared grid for a sample rate for the lifetime of a scope. The generator
// counts uses per rate, so each AddHandler here is matched by exactly one RemoveHandler of the
// same rate.
class TGridUser {
public:
    // Fills Grid with the generator's handler for this rate; users of the same rate get the same
    // object (see GridsAreSharedPerRateAndCounted).
    explicit TGridUser(float AFs) : FFs(AFs) { GetFrequencyGen()->AddHandler(Grid, AFs); }
    // Drops this object's own reference before telling the generator that one use of the rate has
    // ended.
    ~TGridUser() {
        Grid = nullptr;
        GetFrequencyGen()->RemoveHandler(FFs);
    }
    // A view over the grid's radian array, not a copy: it stays valid only while Grid is held, and
    // it has 500 points.
    std::span<const float> Hw() const {
        return {Grid->getResponseHwArray(),
                static_cast<std::size_t>(Grid->getResponsePointCount())};
    }
    // Public so that tests can also read the grid's frequencies in hertz.
    IntfPtr<IFrequencyHandler> Grid;

private:
    // Kept because RemoveHandler takes the rate, not the handler.
    float FFs;
};

} // namespace

// Magnitude and phase of the section objects within the tolerances of the reference data
// (golden::ExpectMatchesGolden), on the program's own grid.
TEST(SOSGolden, EveryDesignMatchesTheReference) {
    // The lower bound keeps an empty or truncated data set from passing with nothing compared.
    const std::vector<golden::TGoldenCase> cases = golden::LoadGolden();
    ASSERT_GT(cases.size(), 500u) << "golden data missing";
    // Counts the points compared and how many of them met the strict tolerance.
    golden::TTally tally;
    for (const golden::TGoldenCase& c : cases) {
        SCOPED_TRACE(golden::Describe(c));
        // The data stores the design as an ordinal, cast back here to the enumeration.
        IntfPtr<TSOS> s = MakeSOS(static_cast<TFilterType>(c.Type), c.Fs, c.F, c.G, c.Q);
        // A grid at each case's own rate; the 500-element arrays below match its point count and
        // start at zero because AggregateResponse adds.
        TGridUser grid(static_cast<float>(c.Fs));
        std::vector<float> db(500, 0.0f), ph(500, 0.0f);
        s->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
        // Passes the type, gain and Q as the section holds them after design; the first-order cuts
        // rewrite gain and Q, so the values read back may differ from the requested ones.
        golden::ExpectMatchesGolden(
            c, {s->Coefficients(), s->TipoFiltro(), s->GdB(), s->Q(), db, ph}, tally);
    }
    const int compared = tally.Compared, strict = tally.Strict;
    EXPECT_GT(compared, 10000);
    // The loosened points are the exception.
    EXPECT_GT(strict, compared * 8 / 10);
    // Written into gtest's XML report as well as printed below.
    RecordProperty("loosened", compared - strict);
    std::printf("golden points compared: %d, of them loosened for 32-bit storage: %d\n", compared,
                compared - strict);
}

// The phase sign: a 1 kHz low-pass at 48 kHz reads +2.389 rad at 2 kHz (scipy: -2.389).
TEST(SOSGolden, PhaseIsTheNegativeOfTheTextbookForm) {
    IntfPtr<TSOS> s = MakeSOS(FLowPass, 48000, 1000, 0, 0.707f);
    // 2 kHz at 48 kHz is 2*Pi*2000/48000, about 0.2618 rad/sample.
    const TResponse r = ResponseAt(s.get(), {static_cast<float>(2 * Pi * 2000 / 48000)});
    EXPECT_NEAR(r.Phase[0], 2.389, 1e-3);
}

// Covers 2 types x 3 rates x 3 frequencies x 5 gains x 3 Qs, which is 270 sections, each checked
// only at its own centre.
TEST(SOSProperties, PeaksReachTheirGainAtTheCentre) {
    for (TFilterType t : {FPeak, FZolderPeak})
        for (float fs : {44100.0f, 48000.0f, 96000.0f})
            // Low in the band, 32-bit coefficients miss the gain at high Q (a tenth of a dB
            // and more below 50 Hz at 96 kHz); the golden data covers that region.
            for (float f : {250.0f, 1000.0f, 12000.0f})
                for (float g : {-20.0f, -6.0f, 3.0f, 12.0f, 20.0f})
                    for (float q : {0.3f, 1.0f, 10.0f}) {
                        IntfPtr<TSOS> s = MakeSOS(t, fs, f, g, q);
                        // The centre in radians per sample; for example, 1 kHz at 48 kHz is about
                        // 0.1309.
                        EXPECT_NEAR(DBAt(s.get(), 2 * Pi * f / fs), g, 0.01)
                            << t << " " << fs << " " << f << " " << g << " " << q;
                    }
}

// Type 14 corrects its gain for bandwidth: within +-6 dB the centre reaches the requested
// gain, beyond it does not. These values pin the design as it stands.
TEST(SOSProperties, BandwidthCorrectedPeakCentreGain) {
    struct TCase {
        float Asked, Reached;
    };
    for (const TCase& c : std::initializer_list<TCase>{
             {-6, -6}, {-3, -3}, {3, 3}, {6, 6}, {8, 3.31f}, {12, 1.18f}, {-8, -12.69f}}) {
        // Fixed at 1 kHz, 48 kHz and Q 1. Inside +-6 dB, Reached equals Asked; asking for +8 gives
        // 3.31 dB, and asking for -8 gives -12.69 dB.
        IntfPtr<TSOS> s = MakeSOS(FPeakAddapt, 48000, 1000, c.Asked, 1.0f);
        EXPECT_NEAR(DBAt(s.get(), 2 * Pi * 1000 / 48000), c.Reached, 0.02) << c.Asked;
    }
}

// A low shelf holds its gain at DC (0 rad) and a high shelf at Nyquist (Pi). This gives 4 types x
// 2 rates x 4 gains x 2 frequencies = 64 sections.
TEST(SOSProperties, ShelvesReachTheirGainAtTheirEdge) {
    struct TCase {
        TFilterType Type;
        double Hw; // where the shelf holds its gain
    };
    for (const TCase& c : {TCase{FLowShelving, 0.0}, TCase{FLowShelving1stOrder, 0.0},
                           TCase{FHighShelving, Pi}, TCase{FHighShelving1stOrder, Pi}})
        for (float fs : {44100.0f, 96000.0f})
            for (float g : {-20.0f, -3.0f, 6.0f, 20.0f})
                for (float f : {300.0f, 2000.0f}) {
                    IntfPtr<TSOS> s = MakeSOS(c.Type, fs, f, g, 0.707f);
                    EXPECT_NEAR(DBAt(s.get(), c.Hw), g, 0.01)
                        << c.Type << " " << fs << " " << f << " " << g;
                }
}

// Every one of the 500 grid points must read within 0.01 dB of flat; ASSERT ends the whole test at
// the first point that does not.
TEST(SOSProperties, AllPassesStayFlat) {
    TGridUser grid(48000);
    for (TFilterType t : {FAllPass, FAllPass1stOrder})
        for (float f : {30.0f, 1000.0f, 20000.0f})
            for (float q : {0.3f, 0.707f, 10.0f}) {
                IntfPtr<TSOS> s = MakeSOS(t, 48000, f, 0, q);
                // Fresh zeroed arrays for each section, because AggregateResponse accumulates.
                std::vector<float> db(500, 0.0f), ph(500, 0.0f);
                s->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
                for (float v : db)
                    ASSERT_NEAR(v, 0.0f, 0.01) << t << " " << f << " " << q;
            }
}

// The seven gain-bearing designs must collapse to the exact bypass coefficients at 0 dB: 7 types x
// 2 frequencies x 2 Qs.
TEST(SOSProperties, ZeroGainGivesBypassWhereTheDesignSaysSo) {
    for (TFilterType t : {FPeak, FLowShelving, FHighShelving, FLowShelving1stOrder,
                          FHighShelving1stOrder, FPeakAddapt, FZolderPeak})
        for (float f : {50.0f, 5000.0f})
            for (float q : {0.5f, 4.0f}) {
                IntfPtr<TSOS> s = MakeSOS(t, 48000, f, 0, q);
                EXPECT_TRUE(IsBypass(s.get())) << t;
            }
    // The others filter at 0 dB.
    for (TFilterType t :
         {FLowPass, FHighPass, FBandPass, FNotch, FAllPass, FLowPass1stOrder, FHighPass1stOrder,
          FAllPass1stOrder, FPasoBajoQ, FPasoAltoQ, FPasoBajo6dB, FPasoAlto6dB})
        EXPECT_FALSE(IsBypass(MakeSOS(t, 48000, 1000, 0, 0.707f).get())) << t;
}

TEST(SOSProperties, PolesLieInsideTheUnitCircleForValidInputs) {
    // Every type ordinal from 1 up to FilterTypeCount - 1; fs/2 - 10 puts one frequency just under
    // Nyquist, for example 22040 Hz at 44.1 kHz.
    for (int t = 1; t < FilterTypeCount; ++t)
        for (float fs : {44100.0f, 48000.0f, 96000.0f})
            for (float f : {20.0f, 63.0f, 1000.0f, 16000.0f, fs / 2 - 10})
                for (float g : {-20.0f, -1.0f, 1.0f, 20.0f})
                    for (float q : {0.3f, 0.707f, 3.0f, 10.0f}) {
                        IntfPtr<TSOS> s = MakeSOS(static_cast<TFilterType>(t), fs, f, g, q);
                        // None of the gains is 0, so no design may bypass; this keeps the pole
                        // check meaningful, since a bypass has both poles at 0.
                        ASSERT_FALSE(IsBypass(s.get())) << t << " " << fs << " " << f;
                        ASSERT_LT(LargestPoleRadius(s.get()), 1.0) << t << " " << fs << " " << f;
                    }
}

// Inputs that make a design meaningless give the bypass coefficients, never a NaN or an
// unstable section, and a response that adds nothing.
TEST(SOSProperties, MeaninglessInputsGiveBypass) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct TCase {
        const char* Why;
        float Fs, F, G, Q;
    };
    // No case uses a frequency or Q of exactly 0, because the setters ignore those values; they
    // are reached through the XML load at the end of this test.
    const TCase cases[] = {
        {"sample rate 0", 0, 1000, 6, 1},
        {"negative sample rate", -48000, 1000, 6, 1},
        {"NaN sample rate", nan, 1000, 6, 1},
        {"negative frequency", 48000, -100, 6, 1},
        {"frequency at fs/2", 48000, 24000, 6, 1},
        {"frequency above fs/2", 48000, 30000, 6, 1},
        {"infinite frequency", 48000, inf, 6, 1},
        {"negative Q", 48000, 1000, 6, -1},
        {"NaN Q", 48000, 1000, 6, nan},
        {"NaN gain", 48000, 1000, nan, 1},
        {"infinite gain", 48000, 1000, inf, 1},
    };
    TGridUser grid(48000);
    for (const TCase& c : cases)
        for (int t = 1; t < FilterTypeCount; ++t) {
            // The same seven types that become bypass at 0 dB in
            // ZeroGainGivesBypassWhereTheDesignSaysSo.
            const bool usesGain = t == FPeak || t == FLowShelving || t == FHighShelving ||
                                  t == FLowShelving1stOrder || t == FHighShelving1stOrder ||
                                  t == FPeakAddapt || t == FZolderPeak;
            const bool usesQ = FilterTypeUsesQ(static_cast<TFilterType>(t));
            // Classifies a case by its text: "gain" matches the two gain cases, and " Q" (with its
            // space) matches "negative Q" and "NaN Q". A bad gain or Q is skipped for types that
            // do not use it, since those still design normally.
            const bool gainCase = std::string(c.Why).find("gain") != std::string::npos;
            const bool qCase = std::string(c.Why).find(" Q") != std::string::npos;
            if ((gainCase && !usesGain) || (qCase && !usesQ)) continue;
            IntfPtr<TSOS> s = MakeSOS(static_cast<TFilterType>(t), c.Fs, c.F, c.G, c.Q);
            EXPECT_TRUE(IsBypass(s.get())) << c.Why << ", type " << t;
            std::vector<float> db(500, 0.0f), ph(500, 0.0f);
            // A bypass has |H| = 1 and zero phase, so adding it to zeroed arrays must leave
            // exactly 0 at every point.
            s->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
            for (std::size_t i = 0; i < db.size(); ++i) {
                ASSERT_EQ(db[i], 0.0f) << c.Why << ", type " << t;
                ASSERT_EQ(ph[i], 0.0f) << c.Why << ", type " << t;
            }
        }
    // A gain whose design overflows 32 bits: never a non-finite or unstable section.
    for (int t = 1; t < FilterTypeCount; ++t)
        for (float g : {900.0f, -900.0f}) {
            IntfPtr<TSOS> s = MakeSOS(static_cast<TFilterType>(t), 48000, 1000, g, 1);
            for (float v : {s->b0(), s->b1(), s->b2(), s->a1(), s->a2()})
                EXPECT_TRUE(std::isfinite(v)) << t << " " << g;
            EXPECT_LT(LargestPoleRadius(s.get()), 1.0) << t << " " << g;
        }
    // A frequency of 0 reaches a section through Assign (the setter ignores it).
    IntfPtr<TSOS> zero = MakeSOS(FLowPass, 48000, 1000, 0, 1);
    IntfPtr<TSOS> other = MakeSOS(FPeak, 48000, 1000, 6, 1);
    // After Assign the section takes the other's type, frequency, gain and Q, so it becomes a 6 dB
    // peak and no longer reads as a bypass.
    zero->Assign(other.get());
    EXPECT_FALSE(IsBypass(zero.get()));
    IntfPtr<TSOS> q0 = TIaAObject::Create<TSOS>();
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->AddAttribute("Type")->SetAsInt(FPeak);
    node->AddAttribute("F")->SetAsStr("0");
    node->AddAttribute("GdB")->SetAsStr("6");
    node->AddAttribute("Q")->SetAsStr("0");
    q0->LoadFromXML(node.get(), TVersion{2, 0, 0, 0});
    EXPECT_EQ(q0->frec(), 0.0f);
    EXPECT_TRUE(IsBypass(q0.get()));
}

TEST(SOS, NewSectionIsABypassWithTheDefaults) {
    // Created through the interface factory; the expectations below pin the defaults that MakeSOS
    // builds on.
    IntfPtr<ISOS> s = CreateSOS();
    EXPECT_EQ(s->TipoFiltro(), FBypass);
    EXPECT_EQ(s->FSample(), 48000.0f);
    EXPECT_EQ(s->frec(), 1000.0f);
    EXPECT_EQ(s->GdB(), 0.0f);
    EXPECT_EQ(s->Q(), 0.707f);
    EXPECT_TRUE(IsBypass(s.get()));
    TGridUser grid(48000);
    std::vector<float> db(500, 0.0f), ph(500, 0.0f);
    s->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
    for (std::size_t i = 0; i < 500; ++i) {
        ASSERT_EQ(db[i], 0.0f);
        ASSERT_EQ(ph[i], 0.0f);
    }
}

// The response maximum must land on the grid index nearest 1 kHz; max_element picks the first
// index of equal maxima.
TEST(SOS, PeakAtSixDecibelsPeaksNearItsFrequencyAndStoresNegatedA1) {
    IntfPtr<TSOS> s = MakeSOS(FPeak, 48000, 1000, 6, 1);
    TGridUser grid(48000);
    std::vector<float> db(500, 0.0f), ph(500, 0.0f);
    s->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
    const auto peak = std::max_element(db.begin(), db.end()) - db.begin();
    int nearest = 0;
    for (int i = 0; i < 500; ++i)
        if (std::fabs(grid.Grid->getResponseFrec(i) - 1000) <
            std::fabs(grid.Grid->getResponseFrec(nearest) - 1000))
            nearest = i;
    EXPECT_EQ(peak, nearest);
    EXPECT_NEAR(db[peak], 6.0f, 0.05);
    // With the denominator stored as 1 - a1 z^-1 - a2 z^-2, a peak at 1 kHz of 48 kHz has a
    // positive stored a1, where the textbook 1 + a1 z^-1 form would have a negative one.
    EXPECT_GT(s->a1(), 0.0f);
}

TEST(SOS, FirstOrderShelfCutIsTheExactInverseOfItsBoost) {
    TGridUser grid(48000);
    for (TFilterType t : {FLowShelving1stOrder, FHighShelving1stOrder, FZolderPeak}) {
        IntfPtr<TSOS> boost = MakeSOS(t, 48000, 800, 6, 1);
        IntfPtr<TSOS> cut = MakeSOS(t, 48000, 800, -6, 1);
        std::vector<float> db(500, 0.0f), ph(500, 0.0f);
        // Boost and cut accumulate into the same arrays, so a total within 1e-4 dB of zero at
        // every point shows that the cut's dB response is the boost's negated.
        boost->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
        cut->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
        for (float v : db)
            ASSERT_NEAR(v, 0.0f, 1e-4) << t;
    }
}

// Each setter outside an update sends its own before/after pair around one recompute.
TEST(SOS, SettersRules) {
    IntfPtr<TSOS> s = MakeSOS(FPeak, 48000, 1000, 6, 1);
    int before = 0, after = 0;
    s->SetOnBeforeChange([&](ISOS*) { ++before; });
    s->SetOnChange([&](ISOS*) { ++after; });
    const float b0 = s->b0();
    // Zero or unchanged Q and frequency are ignored; so are unchanged others.
    s->SetQ(0);
    s->Setfrec(0);
    s->SetQ(1);
    s->Setfrec(1000);
    s->SetGdB(6);
    s->SetFSample(48000);
    s->SetTipoFiltro(FPeak);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(s->b0(), b0);
    // Each change: one before, the store, one after with fresh coefficients.
    s->SetGdB(12);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_NE(s->b0(), b0);
    s->SetGdB(-3); // any other value is taken, negative included
    s->SetFSample(96000);
    // The -3 dB and 96 kHz changes add one notice each, giving 3 after-notices in all.
    EXPECT_EQ(after, 3);
}

TEST(SOS, NestedUpdatesAndAssignGiveOneNoticeEach) {
    IntfPtr<TSOS> s = MakeSOS(FPeak, 48000, 1000, 6, 1);
    std::vector<std::string> log;
    s->SetOnBeforeChange([&](ISOS* S) {
        EXPECT_EQ(S, static_cast<ISOS*>(s.get()));
        log.push_back("before");
    });
    s->SetOnChange([&](ISOS*) { log.push_back("change"); });
    // Nested updates: one before-notice for the whole span, and no recompute or change-notice
    // until the outermost EndUpdate.
    s->BeginUpdate();
    s->BeginUpdate();
    s->SetGdB(3);
    s->Setfrec(2000);
    s->EndUpdate();
    EXPECT_EQ(log, std::vector<std::string>{"before"});
    const float b0 = s->b0();
    s->SetQ(2);
    EXPECT_EQ(s->b0(), b0) << "nothing is recomputed while an update is open";
    s->EndUpdate();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "change"}));
    // The deferred design equals a fresh section built from the final values (2000 Hz, 3 dB, Q 2).
    EXPECT_EQ(s->b0(), MakeSOS(FPeak, 48000, 2000, 3, 2)->b0());

    log.clear();
    IntfPtr<TSOS> other = MakeSOS(FHighShelving, 96000, 5000, -4, 0.5f);
    // Assign is itself one update, with one before and one change notice. It copies the type,
    // frequency, gain and Q, but not the rate.
    s->Assign(other.get());
    EXPECT_EQ(log, (std::vector<std::string>{"before", "change"}));
    EXPECT_EQ(s->TipoFiltro(), FHighShelving);
    EXPECT_EQ(s->frec(), 5000.0f);
    EXPECT_EQ(s->GdB(), -4.0f);
    EXPECT_EQ(s->Q(), 0.5f);
    EXPECT_EQ(s->FSample(), 48000.0f) << "the sample rate is not copied";
    // An unbalanced EndUpdate does nothing.
    s->EndUpdate();
    EXPECT_EQ(log.size(), 2u);
}

// The first-order cuts keep their type, set their gain to 0 and their Q to the equivalent Q of
// (b0, p) (values from the formulas in double precision). At a quarter of the rate that Q has
// no finite value: the largest float stands for it, the section is the same.
TEST(SOS, SixDecibelCutsKeepTheirTypeAndSetTheirGainAndQ) {
    constexpr float Largest = std::numeric_limits<float>::max();
    struct TCase {
        TFilterType Type;
        float F;
        // The expected values follow the first-order forms: low-pass b0 = b1 = (1 - p)/2, so at p
        // = 0.87697646 each is 0.06151177; high-pass b0 = -b1 = (1 + p)/2 = 0.93848823. At 12 kHz,
        // p is 0, so b0 is 0.5.
        double Q, B0, B1, P;
    } cases[] = {
        {FPasoBajo6dB, 1000, 0.3999504290198503, 0.0615117685036216, 0.0615117685036216,
         0.8769764629927568},
        {FPasoAlto6dB, 1000, -1.5622174182898674, 0.9384882314963784, -0.9384882314963784,
         0.8769764629927568},
        {FPasoBajo6dB, 12000, Largest, 0.5, 0.5, 0},
        {FPasoAlto6dB, 12000, Largest, 0.5, -0.5, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Type) << " at " << c.F);
        // A gain of 5 and a Q of 3 are requested so the test can show that the design replaces
        // both.
        IntfPtr<TSOS> s = MakeSOS(c.Type, 48000, c.F, 5, 3);
        EXPECT_EQ(s->TipoFiltro(), c.Type);
        EXPECT_EQ(s->GdB(), 0.0f);
        EXPECT_TRUE(std::isfinite(s->Q()));
        EXPECT_FLOAT_EQ(s->Q(), static_cast<float>(c.Q));
        EXPECT_FLOAT_EQ(s->b0(), static_cast<float>(c.B0));
        EXPECT_FLOAT_EQ(s->b1(), static_cast<float>(c.B1));
        EXPECT_EQ(s->b2(), 0.0f);
        // Compared with a tolerance, because p is held here in double and the section stores it as
        // a float.
        EXPECT_NEAR(s->a1(), c.P, 1e-7) << "the stored a1 is p";
        EXPECT_EQ(s->a2(), 0.0f);
    }
}

TEST(SOS, XMLFormAndItsOlderDecimalText) {
    // The XML carries no sample rate, so the round trip below matches b0 only because both
    // sections run at 48 kHz (the default of the new section).
    IntfPtr<TSOS> s = MakeSOS(FHighShelving, 48000, 1234.5f, -7.25f, 0.9f);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName("SOS");
    s->SaveToXML(node.get());
    // Exactly four attributes, in the order Type, F, GdB, Q; the type is written as its ordinal in
    // decimal text.
    ASSERT_EQ(node->AttributeCount(), 4);
    EXPECT_EQ(node->Attribute(0)->Name(), "Type");
    EXPECT_EQ(node->Attribute(0)->AsStr(), "5");
    EXPECT_EQ(node->Attribute(1)->Name(), "F");
    EXPECT_EQ(node->Attribute(2)->Name(), "GdB");
    EXPECT_EQ(node->Attribute(3)->Name(), "Q");

    IntfPtr<TSOS> back = TIaAObject::Create<TSOS>();
    int before = 0, after = 0;
    back->SetOnBeforeChange([&](ISOS*) { ++before; });
    back->SetOnChange([&](ISOS*) { ++after; });
    // A load is one update: one before-notice and one change-notice.
    back->LoadFromXML(node.get(), TVersion{2, 0, 0, 1});
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(back->TipoFiltro(), FHighShelving);
    EXPECT_EQ(back->frec(), 1234.5f);
    EXPECT_EQ(back->GdB(), -7.25f);
    EXPECT_EQ(back->Q(), 0.9f);
    EXPECT_EQ(back->b0(), s->b0());

    for (const char* sep : {".", ","}) {
        IntfPtr<IXMLNode> old = CreateXMLNode(nullptr);
        old->AddAttribute("Type")->SetAsInt(FPeak);
        // Inside this loop, s is the separator text, hiding the section s declared above.
        const QString s = QString::fromLatin1(sep);
        old->AddAttribute("F")->SetAsStr("2500" + s + "5");
        old->AddAttribute("GdB")->SetAsStr("-3" + s + "25");
        old->AddAttribute("Q")->SetAsStr("1" + s + "5");
        IntfPtr<TSOS> o = TIaAObject::Create<TSOS>();
        o->LoadFromXML(old.get(), TVersion{2, 0, 0, 0});
        EXPECT_EQ(o->TipoFiltro(), FPeak) << sep;
        EXPECT_FLOAT_EQ(o->frec(), 2500.5f) << sep;
        EXPECT_FLOAT_EQ(o->GdB(), -3.25f) << sep;
        EXPECT_FLOAT_EQ(o->Q(), 1.5f) << sep;
    }

    // A missing attribute raises, and the section is still recomputed and notified; an
    // ordinal no design has reads as a bypass.
    IntfPtr<IXMLNode> broken = CreateXMLNode(nullptr);
    // The ordinal 77 names no design, and F, GdB and Q are absent; the load throws, yet the
    // section still gets its notices and ends as a bypass.
    broken->AddAttribute("Type")->SetAsInt(77);
    before = after = 0;
    EXPECT_THROW(back->LoadFromXML(broken.get(), TVersion{2, 0, 0, 1}), Exception);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(back->TipoFiltro(), FBypass);
    EXPECT_TRUE(IsBypass(back.get()));
}

// 500 points spaced evenly on a log scale from 20 Hz to fs/2.
TEST(FrequencyGrid, FiveHundredLogPointsFromTwentyHertzToHalfTheRate) {
    TGridUser grid(44100);
    IFrequencyHandler* g = grid.Grid.get();
    ASSERT_EQ(g->getResponsePointCount(), 500);
    EXPECT_EQ(g->getSampleFrequency(), 44100.0f);
    EXPECT_FLOAT_EQ(g->getResponseFrec(0), 20.0f);
    EXPECT_FLOAT_EQ(g->getResponseFrec(499), 22050.0f);
    EXPECT_FLOAT_EQ(g->getResponseHw(499), static_cast<float>(Pi));
    // Each step multiplies the frequency by (22050/20)^(1/499), about 1.0141. The last point is
    // exactly Pi rad, because 2*Pi*22050/44100 = Pi.
    const double ratio = std::pow(22050.0 / 20.0, 1.0 / 499);
    for (int i = 1; i < 500; ++i) {
        ASSERT_NEAR(g->getResponseFrec(i) / g->getResponseFrec(i - 1), ratio, 1e-5);
        ASSERT_FLOAT_EQ(g->getResponseHw(i),
                        static_cast<float>(2 * Pi * g->getResponseFrec(i) / 44100));
    }
}

// A private generator, so the counts are not disturbed by the global one used elsewhere.
TEST(FrequencyGrid, GridsAreSharedPerRateAndCounted) {
    IntfPtr<TFrequencyGen> gen = TIaAObject::Create<TFrequencyGen>();
    IntfPtr<IFrequencyHandler> a, b, c;
    gen->AddHandler(a, 48000);
    gen->AddHandler(b, 48000);
    gen->AddHandler(c, 96000);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(gen->GridCount(), 2);
    // Two adds at 48 kHz need two removes before that grid goes; removing a rate with no grid
    // changes nothing.
    gen->RemoveHandler(48000);
    EXPECT_EQ(gen->GridCount(), 2);
    gen->RemoveHandler(48000);
    EXPECT_EQ(gen->GridCount(), 1);
    gen->RemoveHandler(44100); // no grid: ignored
    EXPECT_EQ(gen->GridCount(), 1);
    // The grid a user still holds stays whole after it left the generator.
    EXPECT_EQ(a->getResponsePointCount(), 500);
}

TEST(FrequencyGrid, GridsLeftAtShutDownAreLoggedNotThrown) {
    // Static because qInstallMessageHandler takes a plain function pointer, so the lambda may not
    // capture.
    static QStringList warnings;
    warnings.clear();
    QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
    {
        IntfPtr<TFrequencyGen> gen = TIaAObject::Create<TFrequencyGen>();
        IntfPtr<IFrequencyHandler> h;
        gen->AddHandler(h, 48000);
    }
    // The previous handler is restored before the assertions, so later Qt messages go to their
    // usual place.
    qInstallMessageHandler(old);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("All the frequency handlers have not been removed yet!"));
}

// Splits the point count into ResponseAggregatorCount shares, with the remainder going to the
// first shares. For example, 500 = 8 x 62 + 4 gives four shares of 63 and four of 62; 7 points
// give seven shares of 1 and one empty share.
TEST(ResponseWorkers, TheShareSplit) {
    std::vector<std::size_t> s500, s7;
    for (int k = 0; k < ResponseAggregatorCount; ++k) {
        s500.push_back(ResponseShareSize(500, k));
        s7.push_back(ResponseShareSize(7, k));
    }
    EXPECT_EQ(s500, (std::vector<std::size_t>{63, 63, 63, 63, 62, 62, 62, 62}));
    EXPECT_EQ(s7, (std::vector<std::size_t>{1, 1, 1, 1, 1, 1, 1, 0}));
    // The threshold is above 500, so the editors' 500-point responses are computed on the calling
    // thread.
    EXPECT_EQ(SerialResponseThreshold(), 4096u) << "the editors' 500 points run in place";
}

// Every share lands on its own points: the workers' result equals one pass on this thread,
// bit for bit, for the grid (with its cached sines) and for a bare array of 7 points.
TEST(ResponseWorkers, WorkersAndAPlainLoopGiveTheSameBits) {
    TGridUser grid(48000);
    IntfPtr<TSOS> s = MakeSOS(FPeak, 48000, 3000, 9, 2);
    const std::vector<float> seven = {0.01f, 0.1f, 0.3f, 0.7f, 1.1f, 2.0f, 3.0f};
    // The threshold is global to the process, so it is saved here and restored before the checks.
    const std::size_t old = SerialResponseThreshold();
    for (std::span<const float> hw : {grid.Hw(), std::span<const float>(seven)}) {
        // Prefilled with 1 and -1 rather than 0, so the test shows that both paths add to existing
        // values in the same way.
        std::vector<float> db(hw.size(), 1.0f), ph(hw.size(), -1.0f);
        std::vector<float> db2 = db, ph2 = ph;
        // A threshold of 0 sends even 7 points through the workers; ComputeResponseShare then
        // gives one pass over the whole array on this thread.
        SetSerialResponseThreshold(0);
        s->AggregateResponse(hw, db.data(), ph.data(), false);
        ComputeResponseShare(s->Coefficients(), hw.data(), nullptr, hw.size(), db2.data(),
                             ph2.data(), false);
        EXPECT_EQ(db, db2);
        EXPECT_EQ(ph, ph2);
        // A threshold this high forces the in-place path, which must also match the workers bit
        // for bit.
        SetSerialResponseThreshold(100000);
        std::vector<float> db3(hw.size(), 1.0f), ph3(hw.size(), -1.0f);
        s->AggregateResponse(hw, db3.data(), ph3.data(), false);
        SetSerialResponseThreshold(old);
        EXPECT_EQ(db, db3);
        EXPECT_EQ(ph, ph3);
    }
}

// In a GUI program, after a paint and with the upper halves of the vector registers in use
// (what some CPUs make SSE code pay for, and what the response loop clears first), a response
// is the same bits as the formula computed here in plain double arithmetic.
TEST(ResponseWorkers, TheSameBitsAfterAPaintWithTheUpperVectorStateInUse) {
    TGridUser grid(48000);
    const std::span<const float> hw = grid.Hw();
    for (IntfPtr<TSOS> s : {MakeSOS(FPeak, 48000, 3000, 9, 2), MakeSOS(FLowPass, 48000, 150, 0, 5),
                            MakeSOS(FPasoAlto6dB, 48000, 12000, 0, 1)}) {
        // The reference evaluates H at e^{+jw} (both imaginary parts use +sin), which conjugates
        // the textbook response and matches the phase sign pinned in
        // PhaseIsTheNegativeOfTheTextbookForm.
        const double b0 = s->b0(), b1 = s->b1(), b2 = s->b2(), a1 = s->a1(), a2 = s->a2();
        std::vector<float> refDB(hw.size()), refPh(hw.size());
        for (std::size_t i = 0; i < hw.size(); ++i) {
            const double w = hw[i];
            // The sines, cosines and |D|^2 are rounded to float while the rest stays in double, so
            // the reference rounds at the same steps as the response code.
            const double c = static_cast<float>(std::cos(w)), sn = static_cast<float>(std::sin(w));
            const double c2 = static_cast<float>(std::cos(2 * w));
            const double s2 = static_cast<float>(std::sin(2 * w));
            const double nr = b0 + b1 * c + b2 * c2, ni = b1 * sn + b2 * s2;
            const double dr = 1.0 - a1 * c - a2 * c2, di = -(a1 * sn + a2 * s2);
            const double d = static_cast<float>(dr * dr + di * di);
            // Complex division as N times conj(D) over |D|^2. The magnitude squared is then turned
            // to dB as 10*log10, with -1000 dB standing for zero magnitude.
            const double hr = (nr * dr + ni * di) / d, hi = (ni * dr - nr * di) / d;
            const float m = static_cast<float>(hr * hr + hi * hi);
            refDB[i] = m > 0.0f ? 10.0f * std::log10(m) : -1000.0f;
            refPh[i] = std::atan2(static_cast<float>(hi), static_cast<float>(hr));
        }

        // A real antialiased paint with text runs Qt's drawing code just before the response is
        // computed.
        QImage image(320, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.drawEllipse(10, 10, 300, 180);
            p.drawText(20, 20, QStringLiteral("+9 dB"));
        }
#if defined(__x86_64__)
        // On AVX machines this writes the upper half of ymm0, leaving the upper vector state in
        // use when the response loop starts.
        if (__builtin_cpu_supports("avx"))
            asm volatile("vinsertf128 $1, %%xmm0, %%ymm0, %%ymm0" ::: "xmm0");
#endif
        std::vector<float> db(hw.size()), ph(hw.size());
        s->AggregateResponse(hw, db.data(), ph.data(), false);
        for (std::size_t i = 0; i < hw.size(); ++i) {
            // Compared through bit_cast, so a different rounding, sign of zero or NaN pattern
            // fails even where == would pass.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(db[i]), std::bit_cast<std::uint32_t>(refDB[i]))
                << int(s->TipoFiltro()) << " point " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(ph[i]), std::bit_cast<std::uint32_t>(refPh[i]))
                << int(s->TipoFiltro()) << " point " << i;
        }
    }
}

TEST(ResponseWorkers, AddThenDeleteRestoresTheArrays) {
    TGridUser grid(96000);
    std::vector<float> db(500), ph(500);
    // A nonzero starting pattern (steps of 0.5 dB and -0.1 rad) shows that removal subtracts
    // instead of resetting to zero.
    for (int i = 0; i < 500; ++i) {
        db[i] = 0.5f * static_cast<float>(i % 13);
        ph[i] = -0.1f * static_cast<float>(i % 7);
    }
    const std::vector<float> db0 = db, ph0 = ph;
    IntfPtr<TSOS> a = MakeSOS(FLowShelving, 96000, 200, 8, 0.7f);
    IntfPtr<TSOS> b = MakeSOS(FNotch, 96000, 4000, 0, 5);
    a->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
    b->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
    // A last argument of true removes a section's contribution. They are removed in the same order
    // they were added, so the result does not depend on reversing the order.
    a->AggregateResponse(grid.Hw(), db.data(), ph.data(), true);
    b->AggregateResponse(grid.Hw(), db.data(), ph.data(), true);
    for (int i = 0; i < 500; ++i) {
        ASSERT_NEAR(db[i], db0[i], 1e-4) << i;
        ASSERT_NEAR(ph[i], ph0[i], 1e-5) << i;
    }
}

// Callers on two threads take turns: neither job mixes with the other.
TEST(ResponseWorkers, ConcurrentCallersNeverMixTheirJobs) {
    TGridUser grid(48000);
    IntfPtr<TSOS> a = MakeSOS(FPeak, 48000, 500, 12, 1);
    IntfPtr<TSOS> b = MakeSOS(FHighPass, 48000, 8000, 0, 0.7f);
    // The reference for each section, computed serially on this thread.
    auto expected = [&](TSOS* s) {
        std::vector<float> db(500, 0.0f), ph(500, 0.0f);
        ComputeResponseShare(s->Coefficients(), grid.Hw().data(), nullptr, 500, db.data(),
                             ph.data(), false);
        return db;
    };
    const std::vector<float> ea = expected(a.get()), eb = expected(b.get());
    bool okA = true, okB = true;
    auto run = [&](TSOS* s, const std::vector<float>& e, bool& ok) {
        // Each thread makes up to 200 calls and stops at its first mismatch. Each flag is written
        // only by its own thread and read after join.
        for (int n = 0; n < 200 && ok; ++n) {
            std::vector<float> db(500, 0.0f), ph(500, 0.0f);
            s->AggregateResponse(grid.Hw(), db.data(), ph.data(), false);
            ok = db == e;
        }
    };
    const std::size_t old = SerialResponseThreshold();
    // A threshold of 0 puts both callers onto the shared workers at the same time.
    SetSerialResponseThreshold(0); // through the workers
    std::thread t1([&] { run(a.get(), ea, okA); });
    std::thread t2([&] { run(b.get(), eb, okB); });
    t1.join();
    t2.join();
    SetSerialResponseThreshold(old);
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}
