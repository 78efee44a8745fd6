// CRC-32 over 16 MB: the own routine and zlib's crc32 side by side, plus the block-wise
// variant and the CRC-8 used on firmware pages.
#include "foundation/CRC.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// 16 << 20 is 16,777,216 bytes.
constexpr std::size_t kSize = 16u << 20;

const std::vector<std::uint8_t>& Data() {
    // The buffer is built once, on the first call, before any timed loop starts, and all four
    // benchmarks share it.
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(kSize);
        // A fixed seed gives the same bytes on every run, so results can be compared.
        std::mt19937 gen(42);
        for (auto& b : d)
            b = static_cast<std::uint8_t>(gen());
        return d;
    }();
    return data;
}

void BM_CRC32_Korvel(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(korvel::CRC32(d));
    // Setting bytes processed makes the library report throughput as well as time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

void BM_CRC32_Zlib(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(::crc32(0L, d.data(), static_cast<uInt>(d.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

void BM_CRC32PBP_Korvel(benchmark::State& state) {
    const auto& d = Data();
    // range(0) is the block size, 256 or 4096 as registered below.
    for (auto _ : state)
        benchmark::DoNotOptimize(korvel::FileCRC32PBPStream(d, static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

void BM_CRC8PBP_Korvel(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(korvel::FileCRC8PBPStream(d, 4096));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

// A 16 MiB pass takes milliseconds, so results are shown in ms.
BENCHMARK(BM_CRC32_Korvel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRC32_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRC32PBP_Korvel)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRC8PBP_Korvel)->Unit(benchmark::kMillisecond);

} // namespace
