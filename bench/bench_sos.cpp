// Response arithmetic of the equaliser and crossover charts, the eight workers beside a plain
// loop on the calling thread, side by side:
//   (a) one section over the 500-point grid (a drag step costs two of these);
//   (b) a full chart update: 300 sections over 500 points (about a large processor preset);
//   (c) a redraw of an 8-channel graph with five blocks per channel.
// The workers' results and the plain loop's are the same bits (see the tests); the plain loop
// also runs without the grid's cached sines to show what caching them saves.
#include "blocks/ChannelGraph.h"
#include "blocks/EQU.FrecuencyGen.h"
#include "blocks/EQU.SOS.h"
#include "blocks/VQ.Instance.h"

#include <QApplication>
#include <QChartView>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <vector>

using namespace korvel;

namespace {

struct TGrid {
    IntfPtr<IFrequencyHandler> H;
    TGrid() { GetFrequencyGen()->AddHandler(H, 48000); }
    std::span<const float> Hw() const {
        return {H->getResponseHwArray(), static_cast<std::size_t>(H->getResponsePointCount())};
    }
};
TGrid& Grid() {
    static TGrid grid;
    return grid;
}

std::vector<IntfPtr<TSOS>> Sections(int ACount) {
    std::vector<IntfPtr<TSOS>> list;
    const TFilterType types[] = {FPeak, FLowShelving, FHighShelving, FLowPass, FHighPass, FNotch};
    for (int i = 0; i < ACount; ++i) {
        IntfPtr<TSOS> s = TIaAObject::Create<TSOS>();
        s->BeginUpdate();
        s->SetTipoFiltro(types[i % 6]);
        s->Setfrec(40.0f + 53.0f * static_cast<float>(i % 300));
        s->SetGdB(static_cast<float>(i % 25) - 12.0f);
        s->SetQ(0.5f + 0.1f * static_cast<float>(i % 40));
        s->EndUpdate();
        list.push_back(s);
    }
    return list;
}

enum TMode { mWorkers, mPlain, mPlainNoCache };

void Run(TSOS* S, TMode AMode, std::vector<float>& ADB, std::vector<float>& APh) {
    const auto hw = Grid().Hw();
    switch (AMode) {
    case mWorkers:
        SetSerialResponseThreshold(0);
        S->AggregateResponse(hw, ADB.data(), APh.data(), false);
        break;
    case mPlain:
        SetSerialResponseThreshold(1u << 30);
        S->AggregateResponse(hw, ADB.data(), APh.data(), false);
        break;
    case mPlainNoCache:
        ComputeResponseShare(S->Coefficients(), hw.data(), nullptr, hw.size(), ADB.data(),
                             APh.data(), false);
        break;
    }
}

void BM_OneSection(benchmark::State& AState) {
    const auto mode = static_cast<TMode>(AState.range(0));
    auto sos = Sections(1);
    std::vector<float> db(500), ph(500);
    StartResponseAggregators();
    for (auto _ : AState) {
        Run(sos[0].get(), mode, db, ph);
        benchmark::DoNotOptimize(db.data());
    }
}
BENCHMARK(BM_OneSection)
    ->ArgName("workers0_plain1_nocache2")
    ->Arg(mWorkers)
    ->Arg(mPlain)
    ->Arg(mPlainNoCache)
    ->Unit(benchmark::kMicrosecond);

void BM_ChartUpdate300(benchmark::State& AState) {
    const auto mode = static_cast<TMode>(AState.range(0));
    auto sos = Sections(300);
    std::vector<float> db(500), ph(500);
    StartResponseAggregators();
    for (auto _ : AState) {
        for (auto& s : sos)
            Run(s.get(), mode, db, ph);
        benchmark::DoNotOptimize(db.data());
    }
}
BENCHMARK(BM_ChartUpdate300)
    ->ArgName("workers0_plain1_nocache2")
    ->Arg(mWorkers)
    ->Arg(mPlain)
    ->Arg(mPlainNoCache)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The graph: a device instance with 8 outputs, each with a gain and four response blocks.

class TRoot : public TIaAObject {
public:
    TRoot() : FServer(CreateMsgServer()) { Inst = CreateInstance(this, FServer.get()).get(); }
    IInstance* Inst = nullptr;

private:
    IntfPtr<IMsgServer> FServer;
};

class TGainBlock : public TRoot, public virtual IFreqChanger {
    KORVEL_INTERFACES(TRoot, IFreqChanger)
public:
    float GetGainDB(int AIndex) override { return -3.0f + static_cast<float>(AIndex % 3); }
};

class TResponseBlock : public TRoot, public virtual IFreqResponse {
    KORVEL_INTERFACES(TRoot, IFreqChanger, IFreqResponse)
public:
    explicit TResponseBlock(int ASeed) : FDB(500), FPh(500) {
        for (auto& s : Sections(3 + ASeed % 3))
            s->AggregateResponse(Grid().Hw(), FDB.data(), FPh.data(), false);
    }
    float GetGainDB(int) override { return 0.0f; }
    IntfPtr<IFrequencyHandler> GetFrequencyHandler() override { return Grid().H; }
    float getResponseDB(int, int AIndex) override { return FDB[static_cast<std::size_t>(AIndex)]; }
    float getResponsePhase(int, int AIndex) override {
        return FPh[static_cast<std::size_t>(AIndex)];
    }

private:
    std::vector<float> FDB, FPh;
};

void BM_ChannelGraphRedraw8x5(benchmark::State& AState) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_sos";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);

    IntfPtr<TRoot> device = TIaAObject::Create<TRoot>();
    IntfPtr<IHasChannels> set = CreateHasChannels(device->Inst, 0, 8);
    std::vector<IntfPtr<TRoot>> blocks;
    for (int c = 0; c < 8; ++c) {
        IntfPtr<IChannel> ch;
        set->CreateChannel(nullptr, c, ch, false, ctOutput);
        blocks.push_back(TIaAObject::Create<TGainBlock>());
        ch->AddBlock(blocks.back()->Inst);
        for (int b = 0; b < 4; ++b) {
            blocks.push_back(TIaAObject::Create<TResponseBlock>(c * 4 + b));
            ch->AddBlock(blocks.back()->Inst);
        }
    }
    {
        TChannelGraph graph;
        graph.show();
        graph.SetInstOwner(device->Inst);
        graph.SelectDirection(ctOutput);
        const bool paint = AState.range(0) != 0;
        for (auto _ : AState) {
            graph.ChannelChanged(-1);
            // With 1: the chart is also painted (offscreen) after the update.
            if (paint) benchmark::DoNotOptimize(graph.ChannelChart->grab());
            benchmark::DoNotOptimize(graph.Series(7));
        }
        graph.SetInstOwner(nullptr);
    }
    set = nullptr;
}
BENCHMARK(BM_ChannelGraphRedraw8x5)
    ->ArgName("paint")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
