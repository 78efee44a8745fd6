#include "foundation/GuiThreadQueue.h"

#include "foundation/FlagGuard.h"
#include "foundation/SafeCall.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace korvel {

struct TGuiThreadQueue::TState {
    mutable std::mutex Lock;
    std::deque<std::unique_ptr<TItem>> Items; // under Lock
    std::ptrdiff_t Cost = 0;                  // under Lock
    std::size_t Refused = 0;                  // under Lock
    // Under Lock: a wake is on its way or a pass runs; set by the first item of a batch,
    // cleared by a pass that leaves the queue empty.
    bool WakePending = false;
    bool Stopped = false; // under Lock; also set when the queue goes
    bool Running = false; // GUI thread: a pass is under way
};

TGuiThreadQueue::TGuiThreadQueue(TGuiQueueOptions AOptions)
    : FOptions(AOptions), FState(std::make_shared<TState>()) {
    auto onPeriod = [this] { RunPass(); };
    FTimer = FOptions.PeriodOnClock
                 ? CreateTimer(TTimer::tkSingleShot, FOptions.Where, onPeriod)
                 : RealClock().NewTimer(TTimer::tkSingleShot, FOptions.Where, onPeriod);
    FTimer->SetInterval(FOptions.PeriodMs);
}

TGuiThreadQueue::~TGuiThreadQueue() {
    Stop();
}

bool TGuiThreadQueue::PostItem(std::unique_ptr<TItem> AItem, std::ptrdiff_t ACost) {
    AItem->Cost = ACost;
    std::unique_ptr<TItem> refused; // freed after the lock is let go
    std::lock_guard lock(FState->Lock);
    if (FState->Stopped) {
        refused = std::move(AItem);
        return false;
    }
    if (FOptions.MaxCost > 0 && FState->Cost + ACost > FOptions.MaxCost) {
        ++FState->Refused;
        refused = std::move(AItem);
        return false;
    }
    FState->Items.push_back(std::move(AItem));
    FState->Cost += ACost;
    if (!FState->WakePending) {
        FState->WakePending = true;
        // Posted under the lock: the queue cannot go between the check above and the post
        // (its destructor takes the lock first); a wake still on its way then goes with
        // FContext.
        QMetaObject::invokeMethod(
            &FContext, [this] { Wake(); }, Qt::QueuedConnection);
    }
    return true;
}

void TGuiThreadQueue::Wake() {
    if (FOptions.PeriodMs <= 0)
        RunPass();
    else if (!FTimer->IsActive())
        FTimer->Start();
}

void TGuiThreadQueue::RunPass() {
    // An item may free the owner and this queue with it: the pass holds the state, and after
    // each item touches this queue only when it is not stopped.
    const std::shared_ptr<TState> state = FState;
    if (state->Running) return; // an item waits; the pass under way goes on afterwards
    const TFlagGuard running(state->Running);
    const char* const where = FOptions.Where;
    const int budgetMs = FOptions.PassBudgetMs;
    std::size_t count = 0;
    {
        std::lock_guard lock(state->Lock);
        count = state->Items.size();
        if (FOptions.MaxPerPass > 0)
            count = std::min(count, static_cast<std::size_t>(FOptions.MaxPerPass));
    }
    const std::int64_t began = ClockMs();
    bool outOfTime = false;
    for (std::size_t i = 0; i < count && !outOfTime; ++i) {
        std::unique_ptr<TItem> item;
        {
            std::lock_guard lock(state->Lock);
            if (state->Stopped || state->Items.empty()) break;
            item = std::move(state->Items.front());
            state->Items.pop_front();
            state->Cost -= item->Cost;
        }
        const std::int64_t itemBegan = budgetMs > 0 ? ClockMs() : 0;
        GuardedCall(where, [&] { item->Run(); });
        if (budgetMs > 0) {
            // The next item, were it as long as this one, would take the pass beyond its budget.
            const std::int64_t now = ClockMs();
            outOfTime = (now - began) + (now - itemBegan) > budgetMs;
        }
    }
    bool again = false;
    {
        std::lock_guard lock(state->Lock);
        if (state->Stopped) return;
        again = !state->Items.empty();
        state->WakePending = again;
    }
    if (!again) return;
    // A pass that spent its time budget is followed by the next one as soon as the event loop
    // has been through what else waits (input, painting, timers), not a period later: the
    // budget spreads the work, it does not slow it down. Otherwise what is left or came
    // meanwhile waits for the period (the tick of a queue that runs n items a tick).
    if (FOptions.PeriodMs > 0 && !outOfTime)
        FTimer->Start();
    else
        QMetaObject::invokeMethod(
            &FContext, [this] { RunPass(); }, Qt::QueuedConnection);
}

void TGuiThreadQueue::Clear() {
    std::deque<std::unique_ptr<TItem>> dropped; // freed after the lock is let go
    std::lock_guard lock(FState->Lock);
    dropped.swap(FState->Items);
    FState->Cost = 0;
}

void TGuiThreadQueue::Stop() {
    std::deque<std::unique_ptr<TItem>> dropped; // freed after the lock is let go
    std::lock_guard lock(FState->Lock);
    FState->Stopped = true;
    dropped.swap(FState->Items);
    FState->Cost = 0;
}

int TGuiThreadQueue::Count() const {
    std::lock_guard lock(FState->Lock);
    return static_cast<int>(FState->Items.size());
}

std::ptrdiff_t TGuiThreadQueue::Cost() const {
    std::lock_guard lock(FState->Lock);
    return FState->Cost;
}

std::size_t TGuiThreadQueue::Refused() const {
    std::lock_guard lock(FState->Lock);
    return FState->Refused;
}

} // namespace korvel
