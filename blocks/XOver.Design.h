// The crossover's filter designs as plain functions: a cut (family, order, cut frequency) in,
// the settings of its biquad sections out. The block's sections are not made here (a Bessel
// design only asks a section of its own whether a setting holds); the block applies the
// settings to its sections (ApplySection) and the tests read them directly.
//
// Every design runs at the block's fixed sample rate and fills ceil(n/2) sections; a section
// the design leaves alone stays a bypass.
#pragma once

#include "blocks/XOver.Intf.h"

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

// Sample rate of every crossover design.
inline constexpr float XOverFSample = 48000.0f;

// A Bessel cut with a section no biquad can be (at or above half the sample rate, or with a
// pole on or outside the unit circle) is scaled down as a whole so that its highest section
// lies here (the top of the chart and of the low-pass limit table).
inline constexpr float XOverBesselTopFrec = 20000.0f;

// The designs of one cut into ASections (which must hold the cut's sections; the ones the
// design does not reach are left as they are). ALow: the low-pass sign.
void DesignButterworth(int AN, float AFc, float AFs, bool ALow, std::span<TXOverSection> ASections);
void DesignLinkwitzRiley(int AN, float AFc, bool ALow, std::span<TXOverSection> ASections);
void DesignBessel(int AN, float AFc, float AFs, bool ALow, std::span<TXOverSection> ASections);

// The equivalent Q that the first-order cuts store, of (b0, p): the low-pass form of
// FPasoBajo6dB or the high-pass form of FPasoAlto6dB.
double XOverEquivalentQ(bool ALow, double Ab0, double Ap);

// Whole way: the low-pass cut into the first sections, the high-pass cut into the following
// ones; custom and bypass cuts design nothing. Always Via.SectionCount() entries.
std::vector<TXOverSection> DesignVia(const TVia& AVia, float AFs = XOverFSample);

// Sets a section to the design's settings inside one update.
void ApplySection(ISOS* ASection, const TXOverSection& ADesign);

} // namespace korvel
