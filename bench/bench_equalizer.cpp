// The equaliser block's own costs, beside the section arithmetic of bench_sos:
//   (a) one band edit on an 8-band block with a section pool: the old response subtracted, the
//       new one added, the pool asked, the messages sent (what one applied drag step costs
//       before the redraw; the drag applies at most one per 50 ms);
//   (b) a sample-rate change of a 13-band block: a new grid and every section once.
//
// Figures (Release, 8-core 2.1 GHz machine under a load average of about 30, pinned to one
// core, mean of 3 runs; wall / CPU):
//   bench_sos BM_OneSection plain (one section, 500 points)    25.4 us / 21.6 us
//   BM_EQBandEdit8 (a)                                         48.3 us / 41.0 us
//   BM_EQRateChange13 (b)                                       207 us /  173 us
// A band edit is two section responses and the messages: about 0.05 ms, well under the
// 0.2 ms aim and far inside the 50 ms between applied drag steps.
#include "blocks/EQU.Basic.h"
#include "blocks/EQU.Parametric.h"
#include "blocks/EQU.SOS.Response.h"
#include "bench/BenchEqualizer.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace korvel;

namespace {

QApplication& App() {
    // Runs anywhere, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_equalizer";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

IntfPtr<IEqualizer> NewBlock(int ABands) {
    App();
    return bench::NewBenchEQ(ABands);
}

void BM_EQBandEdit8(benchmark::State& AState) {
    App();
    bench::TBandEdit8 edit;
    for (auto _ : AState)
        benchmark::DoNotOptimize(edit.Step());
}
BENCHMARK(BM_EQBandEdit8)->Unit(benchmark::kMicrosecond);

void BM_EQRateChange13(benchmark::State& AState) {
    IntfPtr<IEqualizer> eq = NewBlock(13);
    bool high = false;
    for (auto _ : AState) {
        high = !high;
        eq->SetFSample(high ? 96000.0f : 48000.0f);
        benchmark::DoNotOptimize(eq->getResponseDB(0, 250));
    }
}
BENCHMARK(BM_EQRateChange13)->Unit(benchmark::kMicrosecond);

} // namespace
