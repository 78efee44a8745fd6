// The biquad designs: a filter type with its sample rate, frequency, gain and Q in, the five
// coefficients of one second-order section out. Plain C++: the section object (TSOS,
// blocks/EQU.SOS.h) keeps the settings, notifies its listeners and calls DesignBiquad.
//
// The coefficients describe
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2],
// so the stored a1 and a2 are the negatives of the usual denominator coefficients
// (1 + a1c z^-1 + a2c z^-2); every design works in the usual form and negates at the end.
//
// Inputs that make a design meaningless (a sample rate of 0 or less, a frequency of 0 or less
// or at or above half the sample rate, a Q of 0 or less for a design that uses Q, a non-finite
// value) give the bypass coefficients, and so does any design whose coefficients come out
// non-finite or with a pole on or outside the unit circle: a block's running sums never see
// a NaN or an unstable section.
#pragma once

#include <cstdint>
#include <optional>

namespace korvel {

// The ordinal is what a section's XML and the devices' messages carry.
enum TFilterType : std::uint8_t {
    FBypass = 0,
    FPeak = 1,
    FLowPass = 2,
    FHighPass = 3,
    FLowShelving = 4,
    FHighShelving = 5,
    FBandPass = 6,
    FNotch = 7,
    FAllPass = 8,
    FLowPass1stOrder = 9,
    FHighPass1stOrder = 10,
    FLowShelving1stOrder = 11,
    FHighShelving1stOrder = 12,
    FAllPass1stOrder = 13,
    FPeakAddapt = 14,
    FZolderPeak = 15,
    FPasoBajoQ = 16,
    FPasoAltoQ = 17,
    FPasoBajo6dB = 18,
    FPasoAlto6dB = 19,
};
inline constexpr int FilterTypeCount = 20;

// A section's five coefficients, a1 and a2 with the stored sign.
struct TSOSCoefficients {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// What a design is asked for. The defaults are a new section's: a bypass at 48000 Hz,
// 1000 Hz, 0 dB, Q 0.707.
struct TBiquadSettings {
    TFilterType Type = FBypass;
    float FSample = 48000.0f;
    float Frec = 1000.0f;
    float GdB = 0.0f;
    float Q = 0.707f;
};

// The intermediates every design but the bypass computes, rounded to 32 bits: omega
// (2 pi frec / fs), its sine and cosine, alpha (sinW / 2Q), G (10^(GdB/20)) and A
// (10^(GdB/40)); the bandwidth-corrected peak replaces alpha and A with its own.
struct TBiquadIntermediates {
    float omega = 0, sinW = 0, cosW = 0, alpha = 0, G = 1, A = 1;
};

struct TBiquadDesign {
    TSOSCoefficients Coefficients;
    // The gain and Q after the design: the first-order cuts (FPasoBajo6dB, FPasoAlto6dB) set
    // their gain to 0 and their Q to their equivalent Q; every other design keeps the asked
    // ones.
    float GdB = 0.0f;
    float Q = 0.707f;
    // The design fell back to a bypass because its inputs or its result were of no use (not
    // the bypass that a design itself gives, as a peak of 0 dB).
    bool Refused = false;
    // None for a bypass type and for inputs of no meaning.
    std::optional<TBiquadIntermediates> Intermediates;
};

TBiquadDesign DesignBiquad(const TBiquadSettings& ASettings);

// Whether the filter type uses Q in its design.
bool FilterTypeUsesQ(TFilterType AType);

// The equivalent Q of a first-order cut of (b0, p), p = (1 - K) / (1 + K): the low-pass form
// of FPasoBajo6dB or the high-pass form of FPasoAlto6dB. It grows without bound near a
// quarter of the sample rate.
double FirstOrderCutEquivalentQ(bool ALow, double Ab0, double Ap);

// Whether a new section given these settings gets its type's own coefficients rather than the
// bypass that stands in for a design of no meaning or of a pole on or outside the unit circle.
// As through a section's setters, a frequency or Q of 0 leaves the section's default.
bool SOSDesignHolds(TFilterType AType, float AFSample, float AFrec, float AGdB, float AQ);

} // namespace korvel
