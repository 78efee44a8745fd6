// Straight-line arithmetic of the transfer-curve charts: a line is a slope and an intercept;
// a vertical line has an infinite slope and keeps its X in the intercept.
#pragma once

#include <cmath>

namespace korvel {

struct TLine {
    double m = 0;
    double c = 0;
    bool IsVertical() const { return std::isinf(m); }
};

inline TLine LineFromPoint(double AX, double AY, double ASlope) {
    if (std::isinf(ASlope)) return TLine{ASlope, AX};
    return TLine{ASlope, AY - ASlope * AX};
}

inline double LineYAtX(const TLine& ALine, double AX) {
    return ALine.IsVertical() ? 0.0 : ALine.m * AX + ALine.c;
}

inline double LineXAtY(const TLine& ALine, double AY) {
    return ALine.IsVertical() ? ALine.c : (AY - ALine.c) / ALine.m;
}

} // namespace korvel
