/*
 * Provides the real clock and its QTimer-based timers, and routes ClockMs, ClockDateTime and
 * CreateTimer through whichever clock is installed. The installed clock is an atomic pointer that
 * starts at the real clock; SetClock swaps it, and each call reads it afresh. Each timer's handler
 * lives in a shared TTimerCall, so a handler that destroys its own timer still finishes on live
 * data.
 */
#include "foundation/Clock.h"

#include "foundation/SafeCall.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

namespace korvel {

namespace {

class TQtTimer final : public TTimer {
public:
    // The connection has no context object, so it lasts exactly as long as FTimer. PreciseTimer
    // keeps the interval to the millisecond.
    TQtTimer(TKind AKind, const char* AWhere, std::function<void()> AOnTimer)
        : FCall(std::make_shared<const TTimerCall>(AWhere, std::move(AOnTimer))) {
        FTimer.setSingleShot(AKind == tkSingleShot);
        FTimer.setTimerType(Qt::PreciseTimer);
        // The handler may destroy this timer: the call holds its own share of what it runs.
        QObject::connect(&FTimer, &QTimer::timeout, [call = FCall] { call->Run(); });
    }
    void Start() override { FTimer.start(); }
    void Start(int AMs) override { FTimer.start(std::max(0, AMs)); }
    void Stop() override { FTimer.stop(); }
    bool IsActive() const override { return FTimer.isActive(); }
    void SetInterval(int AMs) override { FTimer.setInterval(std::max(0, AMs)); }
    int Interval() const override { return FTimer.interval(); }

private:
    std::shared_ptr<const TTimerCall> FCall;
    // Declared after FCall, so it is destroyed first: the QTimer and its connection are gone
    // before the timer's share of the call is released.
    QTimer FTimer;
};

class TRealClock final : public TClock {
public:
    std::int64_t NowMs() const override {
        using namespace std::chrono;
        // The steady clock counts from an unspecified start and never goes back when the wall
        // clock is set.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    QDateTime DateTime() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<TTimer> NewTimer(TTimer::TKind AKind, const char* AWhere,
                                     std::function<void()> AOnTimer) override {
        return std::make_unique<TQtTimer>(AKind, AWhere, std::move(AOnTimer));
    }
};

TRealClock GRealClock;
std::atomic<TClock*> GClock{&GRealClock};

} // namespace

TTimerCall::TTimerCall(const char* AWhere, std::function<void()> AOnTimer)
    : FWhere(AWhere ? AWhere : "Timer"), FOnTimer(std::move(AOnTimer)) {}

void TTimerCall::Run() const {
    // Held for the call: the handler may destroy the timer, and with it the timer's share.
    const std::shared_ptr<const TTimerCall> keep = shared_from_this();
    GuardedCall(FWhere.c_str(), [&] {
        if (FOnTimer) FOnTimer();
    });
}

std::int64_t ClockMs() {
    return GClock.load()->NowMs();
}

QDateTime ClockDateTime() {
    return GClock.load()->DateTime();
}

std::unique_ptr<TTimer> CreateTimer(TTimer::TKind AKind, const char* AWhere,
                                    std::function<void()> AOnTimer) {
    return GClock.load()->NewTimer(AKind, AWhere, std::move(AOnTimer));
}

TClock& RealClock() {
    return GRealClock;
}

TClock* SetClock(TClock* AClock) {
    // Returns nullptr in place of the real clock, so a caller that passes the result back to
    // SetClock restores the real clock either way.
    TClock* old = GClock.exchange(AClock ? AClock : &GRealClock);
    return old == &GRealClock ? nullptr : old;
}

} // namespace korvel
