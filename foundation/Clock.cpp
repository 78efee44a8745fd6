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
    TQtTimer(TKind AKind, const char* AWhere, std::function<void()> AOnTimer)
        : FWhere(AWhere ? AWhere : "Timer"), FOnTimer(std::move(AOnTimer)) {
        FTimer.setSingleShot(AKind == tkSingleShot);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            GuardedCall(FWhere.c_str(), [&] {
                if (FOnTimer) FOnTimer();
            });
        });
    }
    void Start() override { FTimer.start(); }
    void Start(int AMs) override { FTimer.start(std::max(0, AMs)); }
    void Stop() override { FTimer.stop(); }
    bool IsActive() const override { return FTimer.isActive(); }
    void SetInterval(int AMs) override { FTimer.setInterval(std::max(0, AMs)); }
    int Interval() const override { return FTimer.interval(); }

private:
    std::string FWhere;
    std::function<void()> FOnTimer;
    QTimer FTimer;
};

class TRealClock final : public TClock {
public:
    std::int64_t NowMs() const override {
        using namespace std::chrono;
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
    TClock* old = GClock.exchange(AClock ? AClock : &GRealClock);
    return old == &GRealClock ? nullptr : old;
}

} // namespace korvel
