/*
 * Computes biquad frequency responses over a log-spaced grid. FillFrequencyGrid lays out each
 * point's frequency, radian value and rounded trig once. ComputeResponseShare then adds or
 * subtracts one section's dB and phase at each point, using that precomputed trig or working it
 * out per point through GridTrigOf. Both clear the upper vector state before their loops.
 */
#include "blocks/dsp/Response.h"

#include "blocks/dsp/Math.Complex.h"
#include "blocks/dsp/Math.VectorState.h"

#include <cmath>

namespace korvel {

// The angle is widened to double before cos and sin, and each result is rounded to float. A
// precomputed table and an on-the-fly call therefore hold the same values.
TGridTrig GridTrigOf(float AHw) {
    const double w = AHw;
    return TGridTrig{static_cast<float>(std::cos(w)), static_cast<float>(std::sin(w)),
                     static_cast<float>(std::cos(2.0 * w)), static_cast<float>(std::sin(2.0 * w))};
}

void ComputeResponseShare(const TSOSCoefficients& C, const float* AHw, const TGridTrig* ATrig,
                          std::size_t ACount, float* AResponseDB, float* AResponsePhase,
                          bool ADeleteResponse) {
    ClearUpperVectorState();
    const double b0 = C.b0, b1 = C.b1, b2 = C.b2, a1 = C.a1, a2 = C.a2;
    for (std::size_t i = 0; i < ACount; ++i) {
        // A null ATrig makes every point compute its own trig from AHw, so AHw must then hold
        // ACount values.
        const TGridTrig t = ATrig ? ATrig[i] : GridTrigOf(AHw[i]);
        const TComplex num = Complex(b0 + b1 * t.CosW + b2 * t.Cos2W, b1 * t.SinW + b2 * t.Sin2W);
        const TComplex den =
            Complex(1.0 - a1 * t.CosW - a2 * t.Cos2W, -(a1 * t.SinW + a2 * t.Sin2W));
        const TComplex h = Divide(num, den);
        // The squared magnitude is rounded to float, so a value beyond float range becomes
        // infinite here and is caught by the isinf test below.
        const float m = static_cast<float>(SqrAbs(h));
        // Only a section with a pole on the unit circle (which the designs never store) can
        // give a non-finite point; it must not reach a block's running sums.
        float db = -1000.0f;
        // Worked case: m = 4 gives 10 log10(4) ≈ 6.02 dB, and m = 0 keeps -1000.
        if (std::isinf(m))
            db = 1000.0f;
        else if (m > 0.0f)
            db = 10.0f * std::log10(m);
        // The dB and phase are 32-bit values: their functions run in 32 bits.
        float phase = std::atan2(static_cast<float>(h.im), static_cast<float>(h.re));
        if (!std::isfinite(phase)) phase = 0.0f;
        // Subtracting takes a section's share back out of the running sums rather than adding it.
        if (ADeleteResponse) {
            AResponseDB[i] -= db;
            AResponsePhase[i] -= phase;
        } else {
            AResponseDB[i] += db;
            AResponsePhase[i] += phase;
        }
    }
}

void FillFrequencyGrid(float AFs, std::span<float> AFrec, std::span<float> AHw,
                       std::span<TGridTrig> ATrig) {
    ClearUpperVectorState();
    const double fs = AFs;
    const double lo = std::log10(20.0);
    const double hi = std::log10(fs / 2.0);
    const int count = static_cast<int>(AFrec.size());
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // With three points at fs = 48000, lo ≈ 1.301 and hi ≈ 4.380, so i = 1 gives 10^2.840 ≈
        // 693 Hz, the geometric mean of 20 and 24000. The count needs at least two points because
        // count - 1 is the divisor.
        const double f = std::pow(10.0, lo + (hi - lo) * i / (count - 1));
        AFrec[k] = static_cast<float>(f);
        // Radians per sample, so the last point, fs / 2, lands at about pi.
        AHw[k] = static_cast<float>(TwoPi * f / fs);
        ATrig[k] = GridTrigOf(AHw[k]);
    }
}

} // namespace korvel
