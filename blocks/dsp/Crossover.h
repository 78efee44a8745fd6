// The crossover designs: a cut (family, order, cut frequency, side) in, the settings of its
// biquad sections out. Plain C++: the crossover block (blocks/XOver.Impl.h) maps its ways'
// cuts onto these and applies the settings to its sections.
//
// Every design runs at the block's fixed sample rate and fills ceil(n/2) sections; a section
// the design leaves alone stays as it was (a bypass in a fresh way).
#pragma once

#include "blocks/dsp/Biquad.h"

#include <span>

namespace korvel {

// The settings a design gives one section.
struct TXOverSection {
    TFilterType Type = FBypass;
    float Frec = 1000.0f;
    float Q = 0.707f;
    float GdB = 0.0f;
    friend bool operator==(const TXOverSection&, const TXOverSection&) = default;
};

enum class TXOverFamily { Butterworth, LinkwitzRiley, Bessel };

// Sample rate of every crossover design.
inline constexpr float XOverFSample = 48000.0f;

// A Bessel cut with a section no biquad can be (at or above half the sample rate, or with a
// pole on or outside the unit circle) is scaled down as a whole so that its highest section
// lies here (the top of the chart and of the low-pass limit table).
inline constexpr float XOverBesselTopFrec = 20000.0f;

// The designs of one cut into ASections (which must hold the cut's sections; the ones the
// design does not reach are left as they are). ALow: the low-pass side.
void DesignButterworth(int AN, float AFc, float AFs, bool ALow, std::span<TXOverSection> ASections);
void DesignLinkwitzRiley(int AN, float AFc, bool ALow, std::span<TXOverSection> ASections);
void DesignBessel(int AN, float AFc, float AFs, bool ALow, std::span<TXOverSection> ASections);
// The family's design.
void DesignXOverCut(TXOverFamily AFamily, int AN, float AFc, float AFs, bool ALow,
                    std::span<TXOverSection> ASections);

} // namespace korvel
