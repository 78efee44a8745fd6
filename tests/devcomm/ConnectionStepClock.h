// Binds the connection-step timers to a clock of the test's own while it lives: Advance runs
// every timer that falls due, in time order.
#pragma once

#include "devcomm/DeviceConnectionStep.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace korvel::simtest {

// Each Start sets Due from Now, so a timer started inside a callback counts from that callback's
// time, not from the start of the Advance call.
class TFakeStepClock {
public:
    class TTimer : public TConnectionStepTimer {
    public:
        // Each timer adds itself to the clock's list when built and removes itself when destroyed,
        // so Timers holds only live timers; a timer must not outlive the clock it refers to.
        explicit TTimer(TFakeStepClock& AClock) : FClock(AClock) { FClock.Timers.push_back(this); }
        ~TTimer() override { std::erase(FClock.Timers, this); }
        void Start(int AMs) override {
            Due = FClock.Now + AMs;
            Active = true;
        }
        void Stop() override { Active = false; }
        bool IsActive() const override { return Active; }
        int Due = 0;
        bool Active = false;

    private:
        TFakeStepClock& FClock;
    };

    // Installs a factory that makes timers on this clock and restores the saved one on
    // destruction; copying is deleted because the factory captures this.
    TFakeStepClock() : FSaved(CreateConnectionStepTimer) {
        CreateConnectionStepTimer = [this] {
            return std::unique_ptr<TConnectionStepTimer>(std::make_unique<TTimer>(*this));
        };
    }
    ~TFakeStepClock() { CreateConnectionStepTimer = FSaved; }
    TFakeStepClock(const TFakeStepClock&) = delete;
    TFakeStepClock& operator=(const TFakeStepClock&) = delete;

    // Each pass takes the active timer with the earliest Due not after the target, the first in
    // the list on ties, and sets Now to that Due. It deactivates the timer before its callback, so
    // a restart within the same span fires again in this call: from 0, Advance(100) with a
    // callback that restarts at 30 fires at 30, 60 and 90, and ends at Now 100.
    void Advance(int AMs) {
        const int target = Now + AMs;
        for (;;) {
            TTimer* next = nullptr;
            for (TTimer* t : Timers)
                if (t->Active && t->Due <= target && (!next || t->Due < next->Due)) next = t;
            if (!next) break;
            Now = next->Due;
            next->Active = false;
            if (next->OnTimeout) next->OnTimeout();
        }
        Now = target;
    }

    int Now = 0;
    std::vector<TTimer*> Timers;

private:
    std::function<std::unique_ptr<TConnectionStepTimer>()> FSaved;
};

} // namespace korvel::simtest
