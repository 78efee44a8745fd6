// Shortens a subsystem's timing settings (foundation/Timing.h) for the life of a scope and
// puts back what they were, also on a failed assertion:
//     TTimingOverride<TDeviceTiming> timing([](TDeviceTiming& t) { t.ResendMs = 60; });
// Change alters them further inside the scope.
#pragma once

#include "foundation/Timing.h"

#include <functional>

namespace korvel::test {

template <class T> class TTimingOverride {
public:
    explicit TTimingOverride(const std::function<void(T&)>& AChange = {}) : FSaved(Timing<T>()) {
        Change(AChange);
    }
    ~TTimingOverride() { SetTiming(FSaved); }
    TTimingOverride(const TTimingOverride&) = delete;
    TTimingOverride& operator=(const TTimingOverride&) = delete;

    void Change(const std::function<void(T&)>& AChange) {
        if (!AChange) return;
        T value = Timing<T>();
        AChange(value);
        SetTiming(std::move(value));
    }

private:
    T FSaved;
};

} // namespace korvel::test
