// Work handed to the GUI thread: the one way a worker thread (a reader, a protocol thread, a
// library's callback thread) gets something done where the objects and the widgets live.
//
// A queue belongs to an object of the GUI thread and is made there. Any thread posts items
// (closures; they may own what they carry, so a dropped item frees it); the GUI thread runs
// them in posting order, each under GuardedCall, in passes: the first item of a batch wakes
// the GUI thread once, and one pass runs what was queued when it began (a steady stream
// cannot hold the GUI thread in one pass; what arrives meanwhile waits for the next).
// Passes run inside nested waits (WaitProcessingMessages) too, but never inside each other:
// an item that waits holds back the items behind it until it returns.
//
// What a subsystem needs of its hand-over is a property of its queue, not another mechanism:
// a period (received datagrams are handed over in batches a few ms apart), a time budget a
// pass (a pass ends before its items would take more than a few ms, and the next follows as
// soon as the event loop has handled what else waits: a flood of cheap datagrams goes in few
// passes, one of costly ones an item a pass), at most n items a pass (the
// older protocol's one discover reply a tick of 1 ms, a tick on the one clock), and a bound
// on what waits (the sum of the items' costs, e.g. their bytes: a flood from outside must
// not eat the memory; beyond it, posts are refused).
//
// The owner may die with items queued, also from inside one of them: its queue drops them
// and nothing of the owner is touched afterwards. The owner stops the threads that post to it
// before the queue goes (Stop refuses what they still post meanwhile).
#pragma once

#include "foundation/Clock.h"

#include <QObject>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace korvel {

struct TGuiQueueOptions {
    const char* Where = "GUI thread hand-over"; // names the place in reports of exceptions
    // 0: a pass runs as soon as the GUI thread gets to it; above 0: this many ms after the
    // first item of a batch, and again this long after a pass that left items behind (unless
    // its time budget ended it).
    int PeriodMs = 0;
    // 0: a pass runs every item queued when it began; above 0: at most this many, the rest
    // waits for the next pass (a period later when there is a period: a tick).
    int MaxPerPass = 0;
    // 0: no bound; above 0: a post whose cost would take the queued costs beyond it is
    // refused.
    std::ptrdiff_t MaxCost = 0;
    // 0: none; above 0: a pass ends when the next item, were it as long as the last one,
    // would take it beyond this many ms (ClockMs) since it began, and when that leaves items
    // behind the next pass runs as soon as the event loop has handled what else waits
    // (without the period): cheap items go many a pass, a costly one alone, and the GUI
    // thread gets back to its events after about this long or one item.
    int PassBudgetMs = 0;
    // The period's timer: false, a timer on real time (the event loop's own pacing of what
    // worker threads on real time hand over); true, a timer of the one clock (CreateTimer), for
    // a tick that paces what the system does, which a test drives with its fake clock.
    bool PeriodOnClock = false;
};

class TGuiThreadQueue {
public:
    // On the GUI thread.
    explicit TGuiThreadQueue(TGuiQueueOptions AOptions = {});
    // Drops what is queued, also while one of its own items runs.
    ~TGuiThreadQueue();
    TGuiThreadQueue(const TGuiThreadQueue&) = delete;
    TGuiThreadQueue& operator=(const TGuiThreadQueue&) = delete;

    // Any thread: queues AItem (a callable taking nothing). False when it was refused: the
    // queue is stopped, or full (see MaxCost); the item is then dropped at once.
    template <class F> bool Post(F&& AItem, std::ptrdiff_t ACost = 0) {
        return PostItem(std::make_unique<TItemOf<std::decay_t<F>>>(std::forward<F>(AItem)), ACost);
    }

    // GUI thread: one pass now, as the wake would run it (for code that drives its steps
    // itself). Does nothing inside a pass under way.
    void RunPass();
    // Drops what is queued.
    void Clear();
    // Drops what is queued and refuses what is posted from now on.
    void Stop();

    int Count() const;
    std::ptrdiff_t Cost() const;
    // Posts refused because the queue was full.
    std::size_t Refused() const;

private:
    struct TItem {
        virtual ~TItem() = default;
        virtual void Run() = 0;
        std::ptrdiff_t Cost = 0;
    };
    template <class F> struct TItemOf final : TItem {
        explicit TItemOf(F AF) : Fn(std::move(AF)) {}
        void Run() override { Fn(); }
        F Fn;
    };
    struct TState;

    bool PostItem(std::unique_ptr<TItem> AItem, std::ptrdiff_t ACost);
    void Wake();

    const TGuiQueueOptions FOptions;
    std::shared_ptr<TState> FState; // shared with a pass under way, which may outlive this
    QObject FContext;               // GUI-thread target of the wakes; takes them along
    std::unique_ptr<TTimer> FTimer; // the period, when there is one
};

} // namespace korvel
