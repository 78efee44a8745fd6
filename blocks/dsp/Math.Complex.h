// Complex numbers of the response arithmetic: two doubles, with the few operations the filter
// responses need. The divisor's squared magnitude is rounded to a 32-bit float, as the
// responses have always been computed.
#pragma once

#include <cmath>
#include <numbers>

namespace korvel {

// A full turn in radians, for angular frequencies.
inline constexpr double TwoPi = 2 * std::numbers::pi;

struct TComplex {
    double re = 0.0;
    double im = 0.0;
};

inline TComplex Complex(double ARe) {
    return TComplex{ARe, 0.0};
}
inline TComplex Complex(double ARe, double AIm) {
    return TComplex{ARe, AIm};
}
inline double SqrAbs(const TComplex& z) {
    return z.re * z.re + z.im * z.im;
}
inline double Abs(const TComplex& z) {
    return std::sqrt(SqrAbs(z));
}
inline double Arg(const TComplex& z) {
    return std::atan2(z.im, z.re);
}
inline TComplex Divide(const TComplex& x, const TComplex& y) {
    const double d = static_cast<float>(y.re * y.re + y.im * y.im);
    return TComplex{(x.re * y.re + x.im * y.im) / d, (x.im * y.re - x.re * y.im) / d};
}

// Text settings of complex numbers (nothing in these programs formats them).
struct TComplexTextSettings {
    const char* Symbol = "i";
    bool Flag0 = false;
    bool Flag1 = true;
};

} // namespace korvel
