/*
 * Computes the response of one biquad section over a grid, either on the calling thread for small
 * grids or split across eight persistent worker threads. Grids register their precomputed
 * trigonometry under the address of their radian array; each job looks it up once and gives every
 * worker the matching slice. The pool is created on first use, and a single mutex lets only one
 * job use the workers at a time. Each worker is driven by a pair of start and finished semaphores
 * and reads its job fields only after Start.
 */
#include "blocks/EQU.SOS.Response.h"

#include "foundation/SafeCall.h"

#include <array>
#include <memory>
#include <vector>

namespace korvel {

namespace {

struct TTrigEntry {
    const float* Hw;
    const TGridTrig* Trig;
    std::size_t Count;
};

struct TTrigRegistry {
    std::mutex Lock;
    std::vector<TTrigEntry> Entries;
};
TTrigRegistry& TrigRegistry() {
    static TTrigRegistry registry;
    return registry;
}

// A registered entry matches only when it starts at the same address and covers at least ACount
// points; otherwise null is passed on as the trigonometry.
const TGridTrig* FindGridTrig(const float* AHw, std::size_t ACount) {
    TTrigRegistry& r = TrigRegistry();
    std::lock_guard lock(r.Lock);
    for (const TTrigEntry& e : r.Entries)
        if (e.Hw == AHw && ACount <= e.Count) return e.Trig;
    return nullptr;
}

struct TAggregatorPool {
    std::mutex Turn;
    std::array<std::unique_ptr<TSOS_ResponseAggregator>, ResponseAggregatorCount> Workers;
    TAggregatorPool() {
        for (auto& w : Workers)
            w = std::make_unique<TSOS_ResponseAggregator>();
    }
    ~TAggregatorPool() {
        // Ended in order 0 ... 7.
        for (auto& w : Workers)
            w.reset();
    }
};
TAggregatorPool& Pool() {
    static TAggregatorPool pool;
    return pool;
}

// Measured (bench_sos): one section over 500 points costs about 18 us on the calling thread
// and 85 us or more through the eight workers (waking them costs more than the share saves),
// so the sizes the editors produce run here.
std::atomic<std::size_t> GSerialThreshold{4096};

} // namespace

void RegisterGridTrig(const float* AHw, const TGridTrig* ATrig, std::size_t ACount) {
    TTrigRegistry& r = TrigRegistry();
    std::lock_guard lock(r.Lock);
    r.Entries.push_back(TTrigEntry{AHw, ATrig, ACount});
}

void UnregisterGridTrig(const float* AHw) {
    TTrigRegistry& r = TrigRegistry();
    std::lock_guard lock(r.Lock);
    std::erase_if(r.Entries, [AHw](const TTrigEntry& e) { return e.Hw == AHw; });
}

TSOS_ResponseAggregator::TSOS_ResponseAggregator()
    : FThread([this](std::stop_token s) { Execute(s); }) {}

TSOS_ResponseAggregator::~TSOS_ResponseAggregator() {
    // Terminating also wakes the worker.
    FThread.request_stop();
    FStartEvent.release();
    if (FThread.joinable()) FThread.join();
}

void TSOS_ResponseAggregator::Execute(std::stop_token AStop) {
    while (!AStop.stop_requested()) {
        FStartEvent.acquire();
        // This check after the wait is needed because the destructor releases the start semaphore
        // only to wake the thread. Without it, the worker would run one more share with the
        // previous job's fields during shutdown.
        if (AStop.stop_requested()) break;
        FProcessing.store(true, std::memory_order_release);
        GuardedCall("TSOS_ResponseAggregator.Execute", [&] {
            ComputeResponseShare(SOS, Hw, Trig, NPoints, ResponseDB, ResponsePhase, DeleteResponse);
        });
        FProcessing.store(false, std::memory_order_release);
        FFinishedEvent.release();
    }
}

// Example: 4100 points give base 512 and extra 4, so workers 0 to 3 take 513 points and workers 4
// to 7 take 512, which sums to 4100.
std::size_t ResponseShareSize(std::size_t ACount, int AIndex) {
    const std::size_t base = ACount / ResponseAggregatorCount;
    const std::size_t extra = ACount % ResponseAggregatorCount;
    return base + (static_cast<std::size_t>(AIndex) < extra ? 1 : 0);
}

void AggregateSOSResponse(const TSOSCoefficients& C, std::span<const float> AHw, float* AResponseDB,
                          float* AResponsePhase, bool ADeleteResponse) {
    const std::size_t n = AHw.size();
    const TGridTrig* trig = FindGridTrig(AHw.data(), n);
    // With the default threshold of 4096, a 500-point grid takes this path. A threshold of 0 sends
    // every job, even an empty one, to the workers.
    if (n < GSerialThreshold.load(std::memory_order_relaxed)) {
        ComputeResponseShare(C, AHw.data(), trig, n, AResponseDB, AResponsePhase, ADeleteResponse);
        return;
    }
    TAggregatorPool& pool = Pool();
    // Held until all eight workers finish, so a second caller cannot overwrite job fields that a
    // worker is still reading.
    std::lock_guard turn(pool.Turn);
    std::size_t offset = 0;
    for (int k = 0; k < ResponseAggregatorCount; ++k) {
        TSOS_ResponseAggregator& w = *pool.Workers[static_cast<std::size_t>(k)];
        const std::size_t share = ResponseShareSize(n, k);
        w.SOS = C;
        w.DeleteResponse = ADeleteResponse;
        w.Hw = AHw.data() + offset;
        // The trigonometry is offset the same way, because its entries run point for point with
        // AHw.
        w.Trig = trig ? trig + offset : nullptr;
        w.ResponseDB = AResponseDB + offset;
        w.ResponsePhase = AResponsePhase + offset;
        w.NPoints = share;
        w.Start();
        // The offsets accumulate, so the eight slices tile the grid with no gap or overlap.
        offset += share;
    }
    // Waiting on every worker before returning keeps the span and the output buffers in use only
    // for the duration of this call.
    for (auto& w : pool.Workers)
        w->WaitFinished();
}

std::size_t SerialResponseThreshold() {
    return GSerialThreshold.load(std::memory_order_relaxed);
}

void SetSerialResponseThreshold(std::size_t AValue) {
    GSerialThreshold.store(AValue, std::memory_order_relaxed);
}

void StartResponseAggregators() {
    (void)Pool();
}

} // namespace korvel
