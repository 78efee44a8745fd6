/*
 * Turns a filter type, with its sample rate, frequency, gain and Q, into one section's five
 * coefficients. DesignBiquad checks the settings through DesignIsMeaningful and computes the
 * shared intermediates. It then builds the type's coefficients in the usual denominator form in a
 * TDesign, rounds them to float, checks them for finiteness and stability, and negates a1c and a2c
 * into the stored form. Negative-gain shelves and Zolder peaks are designed as a boost and
 * inverted, and the 6 dB cuts also report an equivalent Q kept finite by FiniteEquivalentQ.
 */
#include "blocks/dsp/Biquad.h"

#include "blocks/dsp/Math.Complex.h"
#include "blocks/dsp/Math.VectorState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

// The usual form of a design: b0 + b1 z^-1 + b2 z^-2 over 1 + a1c z^-1 + a2c z^-2.
struct TDesign {
    double b0 = 1, b1 = 0, b2 = 0, a1c = 0, a2c = 0;
};

// The exact inverse of a boost: numerator and denominator change places, scaled by b0.
TDesign Inverse(const TDesign& d) {
    // Dividing by b0 keeps the new denominator's leading coefficient at 1, since the swap puts b0
    // in that place.
    TDesign r;
    r.b0 = 1.0 / d.b0;
    r.b1 = d.a1c / d.b0;
    r.b2 = d.a2c / d.b0;
    r.a1c = d.b1 / d.b0;
    r.a2c = d.b2 / d.b0;
    return r;
}

bool Finite(float v) {
    return std::isfinite(v);
}

// The equivalent Q of a first-order cut grows without bound near a quarter of the sample rate
// (and changes sign there). The design does not use it, but files, the wire and the editor
// carry it: it is kept finite, the largest float of its sign where it overflows; where it is
// not a number (a design that falls back to a bypass) the section keeps the Q it had, or the
// default one.
float FiniteEquivalentQ(double AQ, float AOld) {
    if (std::isnan(AQ)) return std::isfinite(AOld) ? AOld : TBiquadSettings{}.Q;
    constexpr double Largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(AQ, -Largest, Largest));
}

// The bounds are strict: at 48000 Hz a Frec of 24000 is refused, and so is a Q of 0. The gain only
// has to be finite, and Q is checked only for the types that use it.
bool DesignIsMeaningful(const TBiquadSettings& S) {
    if (!Finite(S.FSample) || S.FSample <= 0.0f) return false;
    if (!Finite(S.Frec) || S.Frec <= 0.0f || S.Frec >= S.FSample / 2.0f) return false;
    if (!Finite(S.GdB)) return false;
    if (FilterTypeUsesQ(S.Type) && (!Finite(S.Q) || S.Q <= 0.0f)) return false;
    return true;
}

} // namespace

// The first-order designs and the 6 dB cuts are left out, so their Q never makes a design refused.
bool FilterTypeUsesQ(TFilterType AType) {
    switch (AType) {
    case FPeak:
    case FLowPass:
    case FHighPass:
    case FLowShelving:
    case FHighShelving:
    case FBandPass:
    case FNotch:
    case FAllPass:
    case FPeakAddapt:
    case FZolderPeak:
    case FPasoBajoQ:
    case FPasoAltoQ:
        return true;
    default:
        return false;
    }
}

// At a quarter of the sample rate K = tan(pi/4) = 1, so p = 0 and the low form's b0 = 0.5; its
// denominator (1/0.5 - 1) - 1 is then 0, which is where the equivalent Q runs away.
double FirstOrderCutEquivalentQ(bool ALow, double Ab0, double Ap) {
    if (ALow) {
        const double c = std::sqrt(1 + Ap / (2 * Ab0));
        return c / ((1 / Ab0 - 1) - c * c);
    }
    const double c = std::sqrt(2 * Ab0 / (2 * Ab0 - Ap));
    const double t = c / (2 * Ab0) - (c * c + 1) / (2 * c);
    return 1 / (2 * t);
}

TBiquadDesign DesignBiquad(const TBiquadSettings& ASettings) {
    ClearUpperVectorState();
    const TFilterType type = ASettings.Type;
    const float gdB = ASettings.GdB;
    const float Q = ASettings.Q;
    TBiquadDesign result;
    result.GdB = gdB;
    result.Q = Q;
    // The asked gain and Q are copied first so that a bypassed or refused design still reports
    // them; an FBypass type is never refused, whatever its other settings.
    result.Refused = type != FBypass && !DesignIsMeaningful(ASettings);
    if (type == FBypass || result.Refused) return result;

    // The design runs in double precision; the intermediates are kept rounded.
    const double w =
        TwoPi * static_cast<double>(ASettings.Frec) / static_cast<double>(ASettings.FSample);
    const double sw = std::sin(w), cw = std::cos(w);
    double al = sw / (2.0 * Q);
    const double g = std::pow(10.0, gdB / 20.0);
    double a = std::pow(10.0, gdB / 40.0);
    TBiquadIntermediates& im = result.Intermediates.emplace();
    im.omega = static_cast<float>(w);
    im.sinW = static_cast<float>(sw);
    im.cosW = static_cast<float>(cw);
    im.alpha = static_cast<float>(al);
    im.G = static_cast<float>(g);
    im.A = static_cast<float>(a);

    const double c = cw;
    const double Qd = Q;
    TDesign d;
    bool bypass = false;

    // This peak is shared by FPeak and by FPeakAddapt, which first replaces al and a with its own
    // values. Every coefficient is divided by a0 = 1 + alpha/A so that the denominator starts at
    // 1.
    auto peak = [&] {
        const double a0 = 1 + al / a;
        d.b0 = (1 + al * a) / a0;
        d.b1 = -2 * c / a0;
        d.b2 = (1 - al * a) / a0;
        d.a1c = -2 * c / a0;
        d.a2c = (1 - al / a) / a0;
    };
    auto firstOrderP = [&](double w) {
        const double K = std::tan(w / 2);
        return (1 - K) / (1 + K);
    };
    // The shelf is designed as a boost of |gdB| and inverted for a cut, so a cut of -6 dB exactly
    // undoes a boost of +6 dB at the same frequency; FZolderPeak does the same.
    auto firstOrderShelf = [&](bool high) {
        const double p = firstOrderP(w);
        const double V = std::pow(10.0, std::fabs(static_cast<double>(gdB)) / 20.0);
        const double H0 = V - 1;
        const double cc = high ? (1 + p) / 2 : (1 - p) / 2;
        d.b0 = 1 + H0 * cc;
        d.b1 = high ? -H0 * cc - p : H0 * cc - p;
        d.b2 = 0;
        d.a1c = -p;
        d.a2c = 0;
        if (gdB < 0) d = Inverse(d);
    };

    switch (type) {
    case FPeak:
        // A 0 dB peak is a bypass that is not refused, and it keeps its intermediates.
        if (gdB == 0.0f)
            bypass = true;
        else
            peak();
        break;
    // Example: Frec 12000 at 48000 with Q 0.707 gives w = pi/2, c = 0, alpha = 0.707 and a0 =
    // 1.707, so b0 = b2 = 0.293, b1 = 0.586, a1c = 0 and a2c = 0.172.
    case FLowPass:
    case FPasoBajoQ: {
        const double a0 = 1 + al;
        d.b0 = d.b2 = ((1 - c) / 2) / a0;
        d.b1 = (1 - c) / a0;
        d.a1c = -2 * c / a0;
        d.a2c = (1 - al) / a0;
        break;
    }
    case FHighPass:
    case FPasoAltoQ: {
        const double a0 = 1 + al;
        d.b0 = d.b2 = ((1 + c) / 2) / a0;
        d.b1 = -(1 + c) / a0;
        d.a1c = -2 * c / a0;
        d.a2c = (1 - al) / a0;
        break;
    }
    case FLowShelving:
    case FHighShelving: {
        if (gdB == 0.0f) {
            bypass = true;
            break;
        }
        const double beta = (std::sqrt(a) / Qd) * sw;
        if (type == FLowShelving) {
            const double a0 = (a + 1) + (a - 1) * c + beta;
            d.b0 = a * ((a + 1) - (a - 1) * c + beta) / a0;
            d.b1 = 2 * a * ((a - 1) - (a + 1) * c) / a0;
            d.b2 = a * ((a + 1) - (a - 1) * c - beta) / a0;
            d.a1c = -2 * ((a - 1) + (a + 1) * c) / a0;
            d.a2c = ((a + 1) + (a - 1) * c - beta) / a0;
        } else {
            const double a0 = (a + 1) - (a - 1) * c + beta;
            d.b0 = a * ((a + 1) + (a - 1) * c + beta) / a0;
            d.b1 = -2 * a * ((a - 1) + (a + 1) * c) / a0;
            d.b2 = a * ((a + 1) + (a - 1) * c - beta) / a0;
            d.a1c = 2 * ((a - 1) - (a + 1) * c) / a0;
            d.a2c = ((a + 1) - (a - 1) * c - beta) / a0;
        }
        break;
    }
    case FBandPass: {
        const double a0 = 1 + al;
        d.b0 = al / a0;
        d.b1 = 0;
        d.b2 = -al / a0;
        d.a1c = -2 * c / a0;
        d.a2c = (1 - al) / a0;
        break;
    }
    case FNotch: {
        const double a0 = 1 + al;
        d.b0 = d.b2 = 1 / a0;
        d.b1 = d.a1c = -2 * c / a0;
        d.a2c = (1 - al) / a0;
        break;
    }
    case FAllPass: {
        const double a0 = 1 + al;
        d.b0 = d.a2c = (1 - al) / a0;
        d.b1 = d.a1c = -2 * c / a0;
        d.b2 = 1;
        break;
    }
    case FLowPass1stOrder: {
        const double p = firstOrderP(w);
        d.b0 = d.b1 = (1 - p) / 2;
        d.b2 = 0;
        d.a1c = -p;
        d.a2c = 0;
        break;
    }
    case FHighPass1stOrder: {
        const double p = firstOrderP(w);
        d.b0 = (1 + p) / 2;
        d.b1 = -(1 + p) / 2;
        d.b2 = 0;
        d.a1c = -p;
        d.a2c = 0;
        break;
    }
    case FLowShelving1stOrder:
    case FHighShelving1stOrder:
        if (gdB == 0.0f)
            bypass = true;
        else
            firstOrderShelf(type == FHighShelving1stOrder);
        break;
    // With C = 1/tan(w/2), r = (1 - C)/(1 + C); at Frec 12000 of 48000, C = 1 and r = 0, which
    // leaves a pure one-sample delay (b1 = 1).
    case FAllPass1stOrder: {
        const double C = 1 / std::tan(w / 2);
        const double r = (1 - C) / (1 + C);
        d.b0 = r;
        d.b1 = 1;
        d.b2 = 0;
        d.a1c = r;
        d.a2c = 0;
        break;
    }
    case FPeakAddapt: {
        if (gdB == 0.0f) {
            bypass = true;
            break;
        }
        // The bandwidth correction sets q = Q sin(w)/w and picks A by the range of the linear
        // gain; at g = 4 (about 12 dB), A = 4/sqrt(14) = 1.069. The intermediates are rewritten so
        // that they report what peak() used.
        const double q = sw * Qd / w;
        if (g > 2)
            a = g / std::sqrt(g * g - 2);
        else if (g >= 0.5)
            a = std::sqrt(g);
        else
            a = g / std::sqrt(1 - 2 * g * g);
        al = sw / (2 * q);
        im.A = static_cast<float>(a);
        im.alpha = static_cast<float>(al);
        peak();
        break;
    }
    case FZolderPeak: {
        if (gdB == 0.0f) {
            bypass = true;
            break;
        }
        const double K = std::tan(w / 2);
        const double V = std::pow(10.0, std::fabs(static_cast<double>(gdB)) / 20.0);
        const double dd = 1 + K / Qd + K * K;
        d.b0 = (1 + V * K / Qd + K * K) / dd;
        d.b1 = 2 * (K * K - 1) / dd;
        d.b2 = (1 - V * K / Qd + K * K) / dd;
        d.a1c = 2 * (K * K - 1) / dd;
        d.a2c = (1 - K / Qd + K * K) / dd;
        if (gdB < 0) d = Inverse(d);
        break;
    }
    case FPasoBajo6dB:
    case FPasoAlto6dB: {
        const bool low = type == FPasoBajo6dB;
        const double p = firstOrderP(w);
        d.b2 = 0;
        d.a1c = -p;
        d.a2c = 0;
        if (low) {
            d.b0 = d.b1 = (1 - p) / 2;
        } else {
            d.b0 = (1 + p) / 2;
            d.b1 = -(1 + p) / 2;
        }
        // These designs keep their type and set their own gain and equivalent Q.
        result.GdB = 0.0f;
        result.Q = FiniteEquivalentQ(FirstOrderCutEquivalentQ(low, d.b0, p), Q);
        break;
    }
    default:
        bypass = true;
        break;
    }

    // A bypass that comes from the design itself returns the default pass-through coefficients (b0
    // = 1) without being refused.
    if (bypass) return result;
    // The values are rounded to float before the checks, so a value that overflows float, or a
    // pole that rounding moves onto the unit circle, is caught on what is actually stored.
    const float b0 = static_cast<float>(d.b0), b1 = static_cast<float>(d.b1),
                b2 = static_cast<float>(d.b2), a1c = static_cast<float>(d.a1c),
                a2c = static_cast<float>(d.a2c);
    const bool finite = Finite(b0) && Finite(b1) && Finite(b2) && Finite(a1c) && Finite(a2c);
    // Poles strictly inside the unit circle (the stability triangle of the stored values).
    const bool stable = finite && std::fabs(a2c) < 1.0f && std::fabs(a1c) < 1.0f + a2c;
    if (!stable) {
        result.Refused = true;
        return result;
    }
    // The denominator's signs flip into the stored form: the 12000 Hz low-pass above stores a1 = 0
    // and a2 = -0.172.
    result.Coefficients = TSOSCoefficients{b0, b1, b2, -a1c, -a2c};
    return result;
}

// Only Refused is read, so a type's own bypass, such as a 0 dB peak, counts as holding.
bool SOSDesignHolds(TFilterType AType, float AFSample, float AFrec, float AGdB, float AQ) {
    TBiquadSettings s;
    s.Type = AType;
    s.FSample = AFSample;
    if (AFrec != 0.0f) s.Frec = AFrec;
    s.GdB = AGdB;
    if (AQ != 0.0f) s.Q = AQ;
    return !DesignBiquad(s).Refused;
}

} // namespace korvel
