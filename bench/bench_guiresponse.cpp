// The response arithmetic as a program meets it: before any GUI application exists, and once
// a QApplication exists and has painted, side by side in one run. Four operator actions:
//   Section:      one section over the 500-point grid (ComputeResponseShare);
//   BandEdit8:    one band edit of an 8-band equaliser with a section pool;
//   RateChange13: a sample-rate change of a 13-band equaliser;
//   WayChange8+8: a crossover way change with 8 + 8 Butterworth orders.
// Each runs three ways, in this order (the registration order; no GUI application may exist
// before the first):
//   nogui:  no GUI application made yet;
//   gui:    a QApplication on the offscreen platform that has painted once with QPainter;
//   paint:  the same, painting before every step, as an editor repaints its chart between two
//           edits (the paint also takes the caches: part of this figure is theirs).
// Only the step itself is timed (manual time), so the figures compare the same work.
//
//   taskset -c 2,3 build/bench/bench/bench_guiresponse --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include "bench/BenchEqualizer.h"
#include "blocks/EQU.Basic.h"
#include "blocks/EQU.FrecuencyGen.h"
#include "blocks/EQU.Parametric.h"
#include "blocks/EQU.SOS.h"
#include "blocks/XOver.Impl.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace korvel;

namespace {

// The GUI application and one paint of a chart-like picture (antialiased curves, text, a fill).
class TGui {
public:
    TGui() : FImage(320, 180, QImage::Format_ARGB32_Premultiplied) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_guiresponse";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<QApplication>(argc, argv);
    }
    void Paint() {
        FImage.fill(Qt::white);
        QPainter p(&FImage);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.moveTo(0, 90);
        for (int x = 0; x < 320; x += 4)
            path.lineTo(x, 90 + 60 * std::sin(x / 20.0 + FPhase));
        p.setPen(QPen(Qt::blue, 2));
        p.drawPath(path);
        p.drawText(10, 20, QStringLiteral("1 kHz +6 dB"));
        FPhase += 0.1;
    }

private:
    std::unique_ptr<QApplication> FApp;
    QImage FImage;
    double FPhase = 0;
};

TGui* GGui = nullptr;

enum TMode { mNoGui, mGui, mPaint };

// Runs AStep per iteration and times only the step.
void Measure(benchmark::State& AState, TMode AMode, const std::function<void()>& AStep) {
    if (AMode != mNoGui && !GGui) {
        GGui = new TGui; // lives to the end of the program, as a program's does
        GGui->Paint();
    }
    for (auto _ : AState) {
        if (AMode == mPaint) GGui->Paint();
        const auto start = std::chrono::steady_clock::now();
        AStep();
        const auto end = std::chrono::steady_clock::now();
        AState.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

struct TGrid48k {
    IntfPtr<IFrequencyHandler> H;
    TGrid48k() { GetFrequencyGen()->AddHandler(H, 48000); }
    ~TGrid48k() {
        H = nullptr;
        GetFrequencyGen()->RemoveHandler(48000);
    }
};

void BM_Section(benchmark::State& AState, TMode AMode) {
    TGrid48k grid;
    IntfPtr<TSOS> s = TIaAObject::Create<TSOS>();
    s->BeginUpdate();
    s->SetTipoFiltro(FPeak);
    s->Setfrec(1000);
    s->SetGdB(6);
    s->SetQ(1);
    s->EndUpdate();
    std::vector<float> db(500), ph(500);
    // On the calling thread, with the grid's cached sines: ComputeResponseShare over 500 points.
    SetSerialResponseThreshold(4096);
    Measure(AState, AMode, [&] {
        s->AggregateResponse(std::span<const float>(grid.H->getResponseHwArray(), 500), db.data(),
                             ph.data(), false);
        benchmark::DoNotOptimize(db.data());
    });
}

void BM_BandEdit8(benchmark::State& AState, TMode AMode) {
    bench::TBandEdit8 edit;
    Measure(AState, AMode, [&] { benchmark::DoNotOptimize(edit.Step()); });
}

void BM_RateChange13(benchmark::State& AState, TMode AMode) {
    IntfPtr<IEqualizer> eq = bench::NewBenchEQ(13);
    bool high = false;
    Measure(AState, AMode, [&] {
        high = !high;
        eq->SetFSample(high ? 96000.0f : 48000.0f);
        benchmark::DoNotOptimize(eq->getResponseDB(0, 250));
    });
}

void BM_WayChange8plus8(benchmark::State& AState, TMode AMode) {
    const TVia wayA{{8, 2500, XButtL}, {8, 120, XButtH}};
    const TVia wayB{{8, 2600, XButtL}, {8, 110, XButtH}};
    IntfPtr<IXOver> x = CreateXOver(DefaultVQCreators(), GetFrequencyGen());
    x->SetNVias(1);
    bool flip = false;
    Measure(AState, AMode, [&] {
        x->setVias(0, 0, flip ? wayA : wayB);
        flip = !flip;
        benchmark::DoNotOptimize(x->getResponseDB(0, 250));
    });
}

// The no-GUI figures first: no GUI application may exist before them. A painting step costs a
// paint besides what is timed, so those run for less measured time.
#define KORVEL_GUI_BENCH(NAME, MODE)                                                              \
    BENCHMARK_CAPTURE(NAME, MODE, m##MODE)                                                         \
        ->UseManualTime()                                                                          \
        ->MinTime(m##MODE == mPaint ? 0.05 : 0.3)                                                  \
        ->Unit(benchmark::kMicrosecond)
KORVEL_GUI_BENCH(BM_Section, NoGui);
KORVEL_GUI_BENCH(BM_BandEdit8, NoGui);
KORVEL_GUI_BENCH(BM_RateChange13, NoGui);
KORVEL_GUI_BENCH(BM_WayChange8plus8, NoGui);
KORVEL_GUI_BENCH(BM_Section, Gui);
KORVEL_GUI_BENCH(BM_BandEdit8, Gui);
KORVEL_GUI_BENCH(BM_RateChange13, Gui);
KORVEL_GUI_BENCH(BM_WayChange8plus8, Gui);
KORVEL_GUI_BENCH(BM_Section, Paint);
KORVEL_GUI_BENCH(BM_BandEdit8, Paint);
KORVEL_GUI_BENCH(BM_RateChange13, Paint);
KORVEL_GUI_BENCH(BM_WayChange8plus8, Paint);

} // namespace
