/*
 * Loads the biquad and crossover reference files into case records and checks a design against
 * them with gtest expectations. In each file, a header line ("C" or "X") opens a new case. The
 * other tagged lines attach to the most recently opened case. The two Expect functions take a
 * loaded case and what the code under test produced. Their tolerances grow by twice the deviations
 * stored with each point, and they add to counters the caller passes in.
 */
#include "GoldenData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace korvel::golden {

// The data beside this file, where the build says it is.
std::filesystem::path DataPath(const char* AName) {
    return std::filesystem::path(KORVEL_GOLDEN_DATA) / AName;
}

// std::fmod keeps the sign of x + Pi, so a negative remainder is moved up by 2 pi before shifting
// back. For example, x = -4 gives -0.858, then 5.425, and returns 2.283.
double WrapPi(double x) {
    constexpr double Pi = std::numbers::pi;
    x = std::fmod(x + Pi, 2 * Pi);
    if (x < 0) x += 2 * Pi;
    return x - Pi;
}

std::vector<TGoldenCase> LoadGolden() {
    std::ifstream in(DataPath("sos_golden.txt"));
    std::vector<TGoldenCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "C") {
            TGoldenCase c{};
            // The order on a "C" line is type, sample rate, frequency, gain, Q, then the five
            // coefficients.
            ls >> c.Type >> c.Fs >> c.F >> c.G >> c.Q;
            for (double& v : c.Coef)
                ls >> v;
            // NaN means the case has no "Q" line, and ExpectMatchesGolden then skips the type,
            // gain and Q checks.
            c.EquivalentQ = std::numeric_limits<double>::quiet_NaN();
            cases.push_back(std::move(c));
        } else if (tag == "Q" && !cases.empty()) {
            ls >> cases.back().EquivalentQ;
        } else if (tag == "P" && !cases.empty()) {
            int i;
            double m, p, dm, dp;
            ls >> i >> m >> p >> dm >> dp;
            cases.back().Points.emplace_back(i, m, p, dm, dp);
        }
    }
    return cases;
}

std::string Describe(const TGoldenCase& c) {
    std::ostringstream s;
    s << "type " << c.Type << " fs " << c.Fs << " f " << c.F << " gain " << c.G << " Q " << c.Q;
    return s.str();
}

void ExpectMatchesGolden(const TGoldenCase& c, const TDesignedCase& ADesigned, TTally& ATally) {
    const TSOSCoefficients& cf = ADesigned.Coefficients;
    // a1 and a2 are negated to match the reference's sign. The tolerance is 2e-6 absolute for
    // coefficients up to magnitude 1 and relative above that, so a coefficient of 3.0 is allowed
    // 6e-6.
    const float got[5] = {cf.b0, cf.b1, cf.b2, -cf.a1, -cf.a2};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(got[k], c.Coef[k], 2e-6 * std::max(1.0, std::fabs(c.Coef[k])))
            << "coefficient " << k;
    if (!std::isnan(c.EquivalentQ)) {
        EXPECT_EQ(ADesigned.Type, c.Type);
        EXPECT_EQ(ADesigned.GdB, 0.0f);
        EXPECT_NEAR(ADesigned.Q, c.EquivalentQ, 1e-4 * std::fabs(c.EquivalentQ));
    }
    const std::span<const float> db = ADesigned.DB, ph = ADesigned.Phase;
    for (const auto& [i, refDB, refPhase, devDB, devPhase] : c.Points) {
        // Points at or below -60 dB are neither checked nor counted.
        if (refDB <= -60.0) continue;
        EXPECT_NEAR(db[i], refDB, 0.01 + 2 * devDB) << "point " << i;
        // Subtracting the negated reference phase leaves a near-zero difference, and wrapping lets
        // a whole-turn offset pass.
        EXPECT_NEAR(WrapPi(ph[i] - -refPhase), 0.0, 1e-3 + 2 * devPhase) << "point " << i;
        ++ATally.Compared;
        // A point counts as strict when its stored deviations keep the tolerances under 0.015 dB
        // and 1.5e-3 rad.
        if (devDB < 0.0025 && devPhase < 2.5e-4) ++ATally.Strict;
    }
}

TXOverFamily TXOverGolden::XOverFamily() const {
    // Any letter other than 'B' or 'L' maps to Bessel.
    return Family == 'B'   ? TXOverFamily::Butterworth
           : Family == 'L' ? TXOverFamily::LinkwitzRiley
                           : TXOverFamily::Bessel;
}

std::string TXOverGolden::Describe() const {
    std::ostringstream s;
    s << Family << (Low ? " low" : " high") << " order " << N << " at " << Fc << " Hz";
    return s.str();
}

std::vector<TXOverGolden> LoadXOverGolden() {
    std::ifstream in(DataPath("xover_golden.txt"));
    std::vector<TXOverGolden> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "X") {
            TXOverGolden c;
            std::string side;
            ls >> c.Family >> side >> c.N >> c.Fc;
            // Any side other than "L" makes a high cut.
            c.Low = side == "L";
            cases.push_back(std::move(c));
        } else if (cases.empty()) {
            continue;
        } else if (tag == "T") {
            int pinned = 0;
            ls >> cases.back().TolDB >> cases.back().TolRad >> pinned;
            cases.back().Pinned = pinned != 0;
        } else if (tag == "S") {
            int type;
            TXOverSection s;
            ls >> type >> s.Frec >> s.Q;
            // The section type is stored as an integer code and cast directly.
            s.Type = static_cast<TFilterType>(type);
            cases.back().Own.push_back(s);
        } else if (tag == "P") {
            TXOverGolden::TPoint p{};
            ls >> p.Index >> p.ScipyDB >> p.ScipyRad >> p.OwnDB >> p.OwnRad >> p.DevDB >> p.DevRad;
            cases.back().Points.push_back(p);
        }
    }
    return cases;
}

void ExpectMatchesXOverGolden(const TXOverGolden& c, std::span<const TXOverSection> ADesign,
                              std::span<const float> ADB, std::span<const float> APhase,
                              int& AScipyPoints) {
    // Only the sections present in both lists are compared.
    for (std::size_t k = 0; k < ADesign.size() && k < c.Own.size(); ++k) {
        EXPECT_EQ(ADesign[k].Type, c.Own[k].Type) << "section " << k;
        EXPECT_NEAR(ADesign[k].Frec, c.Own[k].Frec, 1e-5 * c.Own[k].Frec) << "section " << k;
        // First-order 6 dB sections have their Q left unchecked.
        if (ADesign[k].Type != FPasoBajo6dB && ADesign[k].Type != FPasoAlto6dB)
            EXPECT_NEAR(ADesign[k].Q, c.Own[k].Q, 1e-5 * c.Own[k].Q) << "section " << k;
    }
    for (const auto& p : c.Points) {
        const double got = ADB[static_cast<std::size_t>(p.Index)];
        const double gotPh = APhase[static_cast<std::size_t>(p.Index)];
        if (p.OwnDB > -60.0) {
            EXPECT_NEAR(got, p.OwnDB, 0.01 + 2 * p.DevDB) << "pin, point " << p.Index;
            EXPECT_NEAR(WrapPi(gotPh + p.OwnRad), 0.0, 1e-3 + 2 * p.DevRad)
                << "pin, point " << p.Index;
        }
        // Pinned cases are checked only against the pin, and AScipyPoints counts only the points
        // actually compared with scipy.
        if (!c.Pinned && p.ScipyDB > -60.0) {
            EXPECT_NEAR(got, p.ScipyDB, c.TolDB + 2 * p.DevDB) << "scipy, point " << p.Index;
            EXPECT_NEAR(WrapPi(gotPh + p.ScipyRad), 0.0, c.TolRad + 2 * p.DevRad)
                << "scipy, point " << p.Index;
            ++AScipyPoints;
        }
    }
}

} // namespace korvel::golden
