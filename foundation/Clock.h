// The one clock and the one way to make a timer. Everything that measures time reads ClockMs
// (monotonic milliseconds) or ClockDateTime (the wall clock), and every timer that decides
// what the system does (protocol resends and time-outs, retries, probes, rate limits, the
// program's own steps and its children's time limits) is made with CreateTimer, so that a test
// drives all of them from one fake clock (tests/support/FakeClock.h) by installing it with
// SetClock.
//
// QTimers are left only where a widget alone is concerned: they repaint it (meters, curves),
// debounce or repeat what the operator does on it (a drag, a held button, an edit or a choice
// that then goes on as one), or show and hide its hints. Besides those, the event loop's own
// mechanics run on real time: the poll of WaitProcessingMessages and the period of a
// TGuiThreadQueue, which paces what worker threads (on real time themselves) hand over,
// unless the period is a tick that paces what the system does (PeriodOnClock). Work
// deferred until the current call has returned is RunAfterThisCall (foundation/AfterThisCall.h):
// event-loop order, not time, so no clock drives it.
//
// The real clock reads the steady clock and the system's date and time; its timers are
// QTimers on the thread that made them. ClockMs and ClockDateTime are safe on any thread.
#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvel {

// A timer made by CreateTimer. Single-shot: its handler runs once, an interval after Start.
// Repeating: every interval after Start until Stop. Its handler runs on the thread that made
// it, under GuardedCall, and never after the timer has been stopped or destroyed. A handler may
// stop, restart or destroy its own timer (the owner's unique_ptr reset from inside it): what
// the handler captured lives until it returns, and an exception it throws afterwards is still
// reported under the timer's name.
class TTimer {
public:
    enum TKind { tkSingleShot, tkRepeating };
    virtual ~TTimer() = default;
    // Starts the timer afresh (a running one counts its interval from now).
    virtual void Start() = 0;
    // Sets the interval (negative counts as 0) and starts afresh.
    virtual void Start(int AMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    // Sets the interval; a running timer counts the new one from now.
    virtual void SetInterval(int AMs) = 0;
    virtual int Interval() const = 0;
};

// One timer's handler and the name it is reported under, shared by the timer and a call under
// way, so that the call outlives a timer its handler destroys. For clocks; code uses TTimer.
class TTimerCall final : public std::enable_shared_from_this<TTimerCall> {
public:
    TTimerCall(const char* AWhere, std::function<void()> AOnTimer);
    // Runs the handler under GuardedCall(Where).
    void Run() const;

private:
    std::string FWhere;
    std::function<void()> FOnTimer;
};

// What time is, and what makes timers.
class TClock {
public:
    virtual ~TClock() = default;
    // Monotonic milliseconds from an arbitrary start.
    virtual std::int64_t NowMs() const = 0;
    // The wall clock's date and time, local.
    virtual QDateTime DateTime() const = 0;
    // A stopped timer whose handler AOnTimer runs under GuardedCall(AWhere).
    virtual std::unique_ptr<TTimer> NewTimer(TTimer::TKind AKind, const char* AWhere,
                                             std::function<void()> AOnTimer) = 0;
};

std::int64_t ClockMs();
QDateTime ClockDateTime();
std::unique_ptr<TTimer> CreateTimer(TTimer::TKind AKind, const char* AWhere,
                                    std::function<void()> AOnTimer);

// The real clock, whichever is installed.
TClock& RealClock();

// Replaces the clock (nullptr puts the real one back) and returns the one it replaces. Timers
// already made stay on the clock that made them.
TClock* SetClock(TClock* AClock);

} // namespace korvel
