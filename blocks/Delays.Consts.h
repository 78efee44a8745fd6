// The units a delay is shown in, with the labels of the strips' unit buttons and the texts of
// the unit list.
#pragma once

#include <QString>

namespace korvel {

enum TDelayUnit : int { duMs = 0, duSamples = 1, duMeters = 2, duFeet = 3 };
inline constexpr int DelayUnitCount = 4;

inline QString DelayUnitLabel(TDelayUnit AUnit) {
    static const char* const labels[DelayUnitCount] = {"ms", "spl", "m", "ft"};
    return QString::fromLatin1(labels[AUnit >= 0 && AUnit < DelayUnitCount ? AUnit : 0]);
}

inline QString DelayUnitText(TDelayUnit AUnit) {
    static const char* const texts[DelayUnitCount] = {"Milliseconds", "Samples", "Meters", "Feet"};
    return QString::fromLatin1(texts[AUnit >= 0 && AUnit < DelayUnitCount ? AUnit : 0]);
}

// Speed of sound in m/s and feet per metre.
inline constexpr double SoundSpeed = 343.2;
inline constexpr double FeetPerMeter = 3.2808399;

} // namespace korvel
