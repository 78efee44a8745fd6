// The response arithmetic: a section's response over a frequency grid, and the grid itself.
//
// A response point is computed from the section's five stored coefficients and the sines and
// cosines of w and 2w rounded to 32-bit floats:
//   N = (b0 + b1 cos w + b2 cos 2w) + j (b1 sin w + b2 sin 2w)
//   D = (1 - a1 cos w - a2 cos 2w) - j (a1 sin w + a2 sin 2w)
//   H = N / D,  dB = 10 log10(|H|^2) (-1000 when |H|^2 is 0),  phase = atan2(Im H, Re H).
// This is the conjugate of the usual e^(-jw) evaluation: the phase is the negative of the
// textbook one. Every point is independent, so a share of the grid computed on any thread
// gives the same bits (the eight response workers, blocks/EQU.SOS.Response.h, split a grid).
#pragma once

#include "blocks/dsp/Biquad.h"

#include <cstddef>
#include <span>

namespace korvel {

// cos w, sin w, cos 2w and sin 2w of one grid point, each rounded to a 32-bit float.
struct TGridTrig {
    float CosW, SinW, Cos2W, Sin2W;
};
TGridTrig GridTrigOf(float AHw);

// Adds (or subtracts) the response of C at ACount points. ATrig, when given, holds the
// points' TGridTrig (the same values GridTrigOf gives); without it they are computed here.
void ComputeResponseShare(const TSOSCoefficients& C, const float* AHw, const TGridTrig* ATrig,
                          std::size_t ACount, float* AResponseDB, float* AResponsePhase,
                          bool ADeleteResponse);

// The frequency grid of sample rate AFs: AFrec.size() frequencies (at least 2) spaced
// logarithmically from 20 Hz to AFs / 2, in Hz (AFrec) and in radians per sample (AHw), with
// their TGridTrig (ATrig). The three spans are of one size.
void FillFrequencyGrid(float AFs, std::span<float> AFrec, std::span<float> AHw,
                       std::span<TGridTrig> ATrig);

} // namespace korvel
