#include "blocks/dsp/Math.VectorState.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace korvel {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Compiled for AVX, called only when the CPU has it.
__attribute__((target("avx"))) void ZeroUpper() {
    _mm256_zeroupper();
}

bool CpuHasAvx() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}

} // namespace

void ClearUpperVectorState() {
    if (CpuHasAvx()) ZeroUpper();
}

#else

void ClearUpperVectorState() {}

#endif

} // namespace korvel
