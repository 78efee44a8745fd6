#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace korvel::test {

struct TFakeClock::TState {
    std::atomic<std::int64_t> Now{0};
    QDateTime WallAt; // the wall clock when Now read WallAtMs
    std::int64_t WallAtMs = 0;
    std::int64_t NextOrder = 0;
    int Fired = 0;
    std::vector<TFake*> Timers;
};

class TFakeClock::TFake final : public TTimer {
public:
    TFake(std::shared_ptr<TState> AState, TKind AKind, const char* AWhere,
          std::function<void()> AOnTimer)
        : FState(std::move(AState)), FKind(AKind),
          FCall(std::make_shared<const TTimerCall>(AWhere, std::move(AOnTimer))) {
        FState->Timers.push_back(this);
    }
    ~TFake() override { std::erase(FState->Timers, this); }
    void Start() override {
        Due = FState->Now + FInterval;
        Order = FState->NextOrder++;
        FActive = true;
    }
    void Start(int AMs) override {
        FInterval = std::max(0, AMs);
        Start();
    }
    void Stop() override { FActive = false; }
    bool IsActive() const override { return FActive; }
    void SetInterval(int AMs) override {
        FInterval = std::max(0, AMs);
        if (FActive) Start();
    }
    int Interval() const override { return FInterval; }

    // Runs the handler of a timer that fell due. The handler may destroy this timer: the
    // call holds what it runs, and nothing of the timer is touched after it.
    void Fire() {
        if (FKind == tkSingleShot)
            FActive = false;
        else
            Start();
        const std::shared_ptr<const TTimerCall> call = FCall;
        call->Run();
    }

    std::int64_t Due = 0;
    std::int64_t Order = 0; // timers due at once fire in the order they were started
    TKind Kind() const { return FKind; }

private:
    std::shared_ptr<TState> FState;
    TKind FKind;
    std::shared_ptr<const TTimerCall> FCall;
    int FInterval = 0;
    bool FActive = false;
};

namespace {
// The fake clocks alive, so that one that goes unlinks itself from the others' "previous".
std::vector<TFakeClock*>& LiveClocks() {
    static std::vector<TFakeClock*> live;
    return live;
}
} // namespace

TFakeClock::TFakeClock(std::int64_t AStartMs, TMode AMode)
    : FState(std::make_shared<TState>()), FMode(AMode), FRealStartMs(RealClock().NowMs()) {
    FState->Now = AStartMs;
    FState->WallAt = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
    FState->WallAtMs = AStartMs;
    FPrevious = SetClock(this);
    LiveClocks().push_back(this);
}

TFakeClock::~TFakeClock() {
    // A clock made after this one and still alive puts back what this one replaced; when this
    // one is installed, that goes back now. (Clocks may go in any order.)
    std::erase(LiveClocks(), this);
    for (TFakeClock* c : LiveClocks())
        if (c->FPrevious == this) c->FPrevious = FPrevious;
    TClock* current = SetClock(FPrevious);
    if (current != this) SetClock(current);
    // Timers that outlive the clock stay, stopped for good.
    for (TFake* t : FState->Timers)
        t->Stop();
}

std::int64_t TFakeClock::NowMs() const {
    if (FMode == Running) return FState->Now + RealClock().NowMs() - FRealStartMs;
    return FState->Now;
}

QDateTime TFakeClock::DateTime() const {
    return FState->WallAt.addMSecs(NowMs() - FState->WallAtMs);
}

std::unique_ptr<TTimer> TFakeClock::NewTimer(TTimer::TKind AKind, const char* AWhere,
                                             std::function<void()> AOnTimer) {
    if (FMode == Running) return RealClock().NewTimer(AKind, AWhere, std::move(AOnTimer));
    return std::make_unique<TFake>(FState, AKind, AWhere, std::move(AOnTimer));
}

void TFakeClock::Advance(std::int64_t AMs) {
    if (FMode == Running) {
        FState->Now += std::max<std::int64_t>(0, AMs);
        return;
    }
    const std::int64_t target = FState->Now + std::max<std::int64_t>(0, AMs);
    for (;;) {
        TFake* next = nullptr;
        for (TFake* t : FState->Timers)
            if (t->IsActive() && t->Due <= target &&
                (!next || t->Due < next->Due || (t->Due == next->Due && t->Order < next->Order)))
                next = t;
        if (!next) break;
        if (next->Kind() == TTimer::tkRepeating && next->Interval() == 0) {
            ADD_FAILURE() << "a repeating timer with interval 0 spins";
            next->Stop();
            continue;
        }
        FState->Now = std::max<std::int64_t>(FState->Now, next->Due);
        ++FState->Fired;
        next->Fire();
    }
    FState->Now = target;
}

bool TFakeClock::AdvanceTo(const TTimer* ATimer) {
    const auto it = std::find(FState->Timers.begin(), FState->Timers.end(), ATimer);
    if (it == FState->Timers.end() || !(*it)->IsActive()) return false;
    Advance((*it)->Due - FState->Now);
    return true;
}

void TFakeClock::SetDateTime(const QDateTime& AValue) {
    FState->WallAt = AValue;
    FState->WallAtMs = NowMs();
}

int TFakeClock::Fired() const {
    return FState->Fired;
}

int TFakeClock::TimerCount() const {
    return static_cast<int>(FState->Timers.size());
}

} // namespace korvel::test
