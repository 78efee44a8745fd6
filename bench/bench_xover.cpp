// Crossover way changes, the cost of one operator edit on an 8 + 8 order way (Butterworth
// low-pass and high-pass: eight sections designed, made and their responses summed):
//   (a) the designs alone (DesignVia);
//   (b) the whole way change through setVias, alternating two ways so that every call changes
//       the way (design, sections, 500-point responses, messages).
// Compare with bench_sos's BM_OneSection: (b) costs about eight of those plus the designs.
#include "blocks/XOver.Impl.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace korvel;

namespace {

QGuiApplication& App() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_xover";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

const TVia WayA{{8, 2500, XButtL}, {8, 120, XButtH}};
const TVia WayB{{8, 2600, XButtL}, {8, 110, XButtH}};

void BM_DesignVia8plus8(benchmark::State& AState) {
    for (auto _ : AState) {
        auto sections = DesignVia(WayA);
        benchmark::DoNotOptimize(sections.data());
    }
}
BENCHMARK(BM_DesignVia8plus8)->Unit(benchmark::kMicrosecond);

void BM_WayChange8plus8(benchmark::State& AState) {
    App();
    IntfPtr<IXOver> x = CreateXOver(DefaultVQCreators(), GetFrequencyGen());
    x->SetNVias(1);
    bool flip = false;
    for (auto _ : AState) {
        x->setVias(0, 0, flip ? WayA : WayB);
        flip = !flip;
        benchmark::DoNotOptimize(x->getResponseDB(0, 250));
    }
}
BENCHMARK(BM_WayChange8plus8)->Unit(benchmark::kMicrosecond);

} // namespace
