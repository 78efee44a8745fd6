// The eight persistent worker threads (TSOS_ResponseAggregator) that share the response of
// one section over a grid: each computes its share with the response arithmetic of the DSP
// layer (blocks/dsp/Response.h), so a share computed on any thread gives the same bits.
#pragma once

#include "blocks/dsp/Response.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <semaphore>
#include <span>
#include <thread>

namespace korvel {

// A grid's trigonometry, registered by the grid for as long as it lives, so that the workers
// look it up by the address of the grid's radian array instead of computing it per call.
void RegisterGridTrig(const float* AHw, const TGridTrig* ATrig, std::size_t ACount);
void UnregisterGridTrig(const float* AHw);

// One worker: sleeps on its start semaphore, computes its share, signals its finished one.
class TSOS_ResponseAggregator {
public:
    TSOS_ResponseAggregator();
    ~TSOS_ResponseAggregator();
    TSOS_ResponseAggregator(const TSOS_ResponseAggregator&) = delete;
    TSOS_ResponseAggregator& operator=(const TSOS_ResponseAggregator&) = delete;

    bool Processing() const { return FProcessing.load(std::memory_order_acquire); }

    // The job; set only while the worker is idle.
    TSOSCoefficients SOS;
    const float* Hw = nullptr;
    const TGridTrig* Trig = nullptr;
    std::size_t NPoints = 0;
    float* ResponseDB = nullptr;
    float* ResponsePhase = nullptr;
    bool DeleteResponse = false;

    void Start() { FStartEvent.release(); }
    void WaitFinished() { FFinishedEvent.acquire(); }

private:
    void Execute(std::stop_token AStop);

    std::atomic<bool> FProcessing{false};
    std::binary_semaphore FStartEvent{0};
    std::binary_semaphore FFinishedEvent{0};
    std::jthread FThread;
};

inline constexpr int ResponseAggregatorCount = 8;

// The size of share AIndex when ACount points are split over the eight workers: the first
// ACount mod 8 shares are one point larger.
std::size_t ResponseShareSize(std::size_t ACount, int AIndex);

// Computes the response of C over AHw on the eight workers and returns when all shares are
// done. Callers on several threads take turns; a job never mixes with another.
// Jobs of fewer points than SerialResponseThreshold() run on the calling thread instead (same
// results, bit for bit).
void AggregateSOSResponse(const TSOSCoefficients& C, std::span<const float> AHw, float* AResponseDB,
                          float* AResponsePhase, bool ADeleteResponse);

// Points below which a job is not worth waking the workers for (4096 by default, so a
// 500-point grid runs on the calling thread); 0 always uses the workers.
std::size_t SerialResponseThreshold();
void SetSerialResponseThreshold(std::size_t AValue);

// Starts the eight workers (program start); the first job starts them otherwise. They end at
// program exit.
void StartResponseAggregators();

} // namespace korvel
