// The one fake clock. While it lives it is the clock (ClockMs, ClockDateTime) and every timer
// made with CreateTimer runs on it: nothing happens until the test moves time on, and then
// every timer that falls due fires in time order (a repeating one again an interval later).
// Timers made before it stay real; timers that outlive it never fire again.
//
// A running fake (for tests that talk to a real peer and must let its time pass) follows the
// real clock, and Advance jumps it ahead; its timers are real ones.
#pragma once

#include "foundation/Clock.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace korvel::test {

class TFakeClock final : public TClock {
public:
    enum TMode { Frozen, Running };
    // Installs itself; AStartMs is what ClockMs reads at first.
    explicit TFakeClock(std::int64_t AStartMs = 0, TMode AMode = Frozen);
    explicit TFakeClock(TMode AMode) : TFakeClock(0, AMode) {}
    // Puts back the clock it replaced, when it is the one installed; fake clocks may go in any
    // order (one made after it then puts back what this one replaced).
    ~TFakeClock() override;
    TFakeClock(const TFakeClock&) = delete;
    TFakeClock& operator=(const TFakeClock&) = delete;

    std::int64_t NowMs() const override;
    QDateTime DateTime() const override;
    std::unique_ptr<TTimer> NewTimer(TTimer::TKind AKind, const char* AWhere,
                                     std::function<void()> AOnTimer) override;

    // Moves time on by AMs, firing what falls due on the way. A timer that a handler starts
    // fires in the same call when it falls due before its end.
    void Advance(std::int64_t AMs);
    // Moves time on to when ATimer falls due (firing it and whatever falls due before it);
    // false, and time stands, when it is not running.
    bool AdvanceTo(const TTimer* ATimer);
    // Sets the wall clock; it then runs on with ClockMs.
    void SetDateTime(const QDateTime& AValue);
    // Timers made on this clock that still exist, running or not.
    int TimerCount() const;
    // How many times timers have fired so far.
    int Fired() const;

    class TFake;

private:
    struct TState;
    std::shared_ptr<TState> FState;
    TMode FMode;
    std::int64_t FRealStartMs = 0;
    TClock* FPrevious = nullptr;
};

} // namespace korvel::test
