// The timing settings of a subsystem: one plain struct of the subsystem's own (its pauses,
// time-outs and repeats, with their defaults as member initialisers), read through Timing<T>()
// and replaced as a whole through SetTiming. Tests shorten them through one scoped override
// (tests/support/TimingOverride.h). Set them on the GUI thread, before threads that read them
// start.
#pragma once

#include <utility>

namespace korvel {

namespace detail {
template <class T> T& TimingSlot() {
    static T value;
    return value;
}
} // namespace detail

template <class T> const T& Timing() {
    return detail::TimingSlot<T>();
}

// Returns the settings it replaces.
template <class T> T SetTiming(T AValue) {
    return std::exchange(detail::TimingSlot<T>(), std::move(AValue));
}

} // namespace korvel
