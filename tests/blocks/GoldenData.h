// The reference data of the biquad and crossover designs (data/sos_golden.txt,
// data/xover_golden.txt; data/README.md tells how they were made and what the tolerances
// mean), and the checks of a design against them, shared by the DSP layer's tests and by the
// tests of the section and crossover objects built on it.
#pragma once

#include "blocks/dsp/Crossover.h"

#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace korvel::golden {

// A file of tests/blocks/data.
std::filesystem::path DataPath(const char* AName);

// x wrapped into [-pi, pi).
double WrapPi(double x);

// One reference case of the biquad data.
struct TGoldenCase {
    int Type;
    double Fs, F, G, Q;
    double Coef[5]; // b0 b1 b2 and scipy's a1 a2
    double EquivalentQ = std::numeric_limits<double>::quiet_NaN();
    // Index, dB, scipy's phase, and how far 32-bit coefficients and sines alone move them.
    std::vector<std::tuple<int, double, double, double, double>> Points;
};
std::vector<TGoldenCase> LoadGolden();
std::string Describe(const TGoldenCase& c);

// How many response points a run compared, and how many of them with the tolerance not
// widened for 32-bit storage.
struct TTally {
    int Compared = 0, Strict = 0;
};

// What a design made of a case: its coefficients with the stored sign, the type, gain and Q
// the section ends with, and its response over the case's grid.
struct TDesignedCase {
    TSOSCoefficients Coefficients;
    int Type;
    float GdB, Q;
    std::span<const float> DB, Phase;
};

// Magnitude within 0.01 dB where it is above -60 dB and phase within 1e-3 rad (modulo 2 pi,
// compared with the negative of scipy's angle) of the independent designs. Where 32-bit
// coefficients cannot get there (second-order designs far below a thousandth of the sample
// rate, and high Q low in the band: the script lists them) the tolerance grows by twice how far
// 32-bit storage can move the reference itself.
void ExpectMatchesGolden(const TGoldenCase& c, const TDesignedCase& ADesigned, TTally& ATally);

// One crossover cut of the reference data.
struct TXOverGolden {
    char Family = 'B'; // B, L (Linkwitz-Riley), S (Bessel)
    bool Low = true;
    int N = 0;
    double Fc = 0;
    double TolDB = 0, TolRad = 0;
    bool Pinned = false;
    std::vector<TXOverSection> Own;
    struct TPoint {
        int Index;
        double ScipyDB, ScipyRad, OwnDB, OwnRad, DevDB, DevRad;
    };
    std::vector<TPoint> Points;

    TXOverFamily XOverFamily() const;
    std::string Describe() const;
};
std::vector<TXOverGolden> LoadXOverGolden();

// A cut's sections against the program's own rules built independently in the script (the
// pin), and their summed response (ADB, APhase over the 48 kHz grid): against the pin within
// 0.01 dB and 1e-3 rad, plus twice what 32-bit coefficients can move it; against scipy within
// the case's tolerance, except where the program limits a Bessel cut on purpose (pinned only).
// Counts the points compared with scipy.
void ExpectMatchesXOverGolden(const TXOverGolden& c, std::span<const TXOverSection> ADesign,
                              std::span<const float> ADB, std::span<const float> APhase,
                              int& AScipyPoints);

} // namespace korvel::golden
