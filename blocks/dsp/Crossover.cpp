#include "blocks/dsp/Crossover.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace korvel {

namespace {

constexpr double Pi = std::numbers::pi;

// Standard Bessel low-pass pairs (a, b) per order, for the quadratic factors s^2 + a s + b of
// the magnitude-normalised prototype, in the order the sections are made.
struct TBesselPair {
    double A, B;
};
constexpr TBesselPair BesselPairs[9][4] = {
    {},
    {},
    {{1.3617, 0.6180}},
    {{0.9996, 0.4772}},
    {{1.3397, 0.4889}, {0.7743, 0.3890}},
    {{1.1402, 0.4128}, {0.6216, 0.3245}},
    {{1.2217, 0.3887}, {0.9686, 0.3505}, {0.5131, 0.2756}},
    {{1.0944, 0.3395}, {0.8304, 0.3011}, {0.4332, 0.2381}},
    {{1.1112, 0.3162}, {0.9754, 0.2979}, {0.7202, 0.2621}, {0.3728, 0.2087}},
};
// The first-order factor's frequency factor, by order div 2 (orders 1, 3, 5, 7).
constexpr double BesselFirstOrderF[4] = {1.0, 1.323, 1.502, 1.684};
// The highest frequency of a low-pass's first-order section, by order.
constexpr float BesselLowPassLimit[8] = {20000, 18800, 16500, 14900, 13650, 12550, 11650, 10900};

// Linkwitz-Riley section Qs of orders 2, 4, 6 and 8.
constexpr float LRQ2[] = {0.5f};
constexpr float LRQ4[] = {0.707f, 0.707f};
constexpr float LRQ6[] = {1.0f, 1.0f, 0.5f};
constexpr float LRQ8[] = {0.541f, 1.306f, 0.541f, 1.306f};

} // namespace

void DesignButterworth(int AN, float AFc, float AFs, bool ALow,
                       std::span<TXOverSection> ASections) {
    if (AN < 1) return;
    const double angle = Pi * static_cast<double>(AFc) / static_cast<double>(AFs);
    const double K = ALow ? std::tan(angle) : 1 / std::tan(angle);
    std::size_t next = 0;
    auto place = [&](const TXOverSection& s) {
        if (next < ASections.size()) ASections[next++] = s;
    };
    if (AN % 2 == 1) place({ALow ? FPasoBajo6dB : FPasoAlto6dB, AFc, 0.707f, 0.0f});
    for (int k = 0; k < AN / 2 && next < ASections.size(); ++k) {
        const double theta = (AN + 2 * k + 1) * Pi / (2 * AN);
        const double g = 1 - 2 * K * std::cos(theta) + K * K;
        const double b = K * K / g;
        const double a = ALow ? 2 * (1 - K * K) / g : 2 * (K * K - 1) / g;
        const auto q = static_cast<float>(FirstOrderCutEquivalentQ(ALow, b, a));
        place({ALow ? FPasoBajoQ : FPasoAltoQ, AFc, q, 0.0f});
    }
}

void DesignLinkwitzRiley(int AN, float AFc, bool ALow, std::span<TXOverSection> ASections) {
    const int n = AN % 2 == 1 ? AN + 1 : AN;
    std::span<const float> qs;
    switch (n) {
    case 2:
        qs = LRQ2;
        break;
    case 4:
        qs = LRQ4;
        break;
    case 6:
        qs = LRQ6;
        break;
    case 8:
        qs = LRQ8;
        break;
    default:
        return;
    }
    for (std::size_t i = 0; i < qs.size() && i < ASections.size(); ++i)
        ASections[i] = {ALow ? FLowPass : FHighPass, AFc, qs[i], 0.0f};
}

void DesignBessel(int AN, float AFc, float AFs, bool ALow, std::span<TXOverSection> ASections) {
    if (AN < 1 || AN > 8) return;
    std::vector<TXOverSection> made;
    double fc = AFc;
    if (AN % 2 == 1) {
        const double F = BesselFirstOrderF[AN / 2];
        TXOverSection s{ALow ? FPasoBajo6dB : FPasoAlto6dB, 0.0f, 0.707f, 0.0f};
        if (ALow) {
            const double f = fc * F;
            const double limit = BesselLowPassLimit[AN];
            if (f > limit) {
                // The limit is the section's frequency and the cut frequency of the rest.
                s.Frec = static_cast<float>(limit);
                fc = limit;
            } else {
                s.Frec = static_cast<float>(f);
            }
        } else {
            s.Frec = static_cast<float>(fc / F);
        }
        made.push_back(s);
    }
    for (const TBesselPair& p : BesselPairs[AN]) {
        if (p.B == 0) break;
        const double sb = std::sqrt(p.B);
        made.push_back({ALow ? FPasoBajoQ : FPasoAltoQ,
                        static_cast<float>(ALow ? fc / sb : fc * sb), static_cast<float>(sb / p.A),
                        0.0f});
    }
    // A cut with a section that no biquad can be (at or above half the sample rate, or with a
    // pole on or outside the unit circle in its stored coefficients) would lose that section
    // to a bypass: such a cut is scaled down as a whole, its highest section to the top
    // frequency. Every other cut is left as designed.
    const bool holds = std::all_of(made.begin(), made.end(), [&](const TXOverSection& s) {
        return s.Frec < AFs / 2 && SOSDesignHolds(s.Type, AFs, s.Frec, s.GdB, s.Q);
    });
    if (!holds) {
        float top = 0.0f;
        for (const TXOverSection& s : made)
            top = std::max(top, s.Frec);
        const double scale = XOverBesselTopFrec / static_cast<double>(top);
        for (TXOverSection& s : made)
            s.Frec = static_cast<float>(s.Frec * scale);
    }
    for (std::size_t i = 0; i < made.size() && i < ASections.size(); ++i)
        ASections[i] = made[i];
}

void DesignXOverCut(TXOverFamily AFamily, int AN, float AFc, float AFs, bool ALow,
                    std::span<TXOverSection> ASections) {
    switch (AFamily) {
    case TXOverFamily::Butterworth:
        DesignButterworth(AN, AFc, AFs, ALow, ASections);
        break;
    case TXOverFamily::LinkwitzRiley:
        DesignLinkwitzRiley(AN, AFc, ALow, ASections);
        break;
    case TXOverFamily::Bessel:
        DesignBessel(AN, AFc, AFs, ALow, ASections);
        break;
    }
}

} // namespace korvel
