// The upper halves of the AVX registers. The response and design arithmetic is plain SSE code;
// once a routine has left those halves in use (on CPUs with AVX-512, some C library routines
// that a GUI application's start-up and painting call do), every SSE instruction on some CPUs
// pays a transition penalty until the next vzeroupper. The arithmetic's loops clear that state
// before they start: the results are the same bits either way.
#pragma once

namespace korvel {

// A vzeroupper when the CPU has AVX; nothing otherwise.
void ClearUpperVectorState();

} // namespace korvel
