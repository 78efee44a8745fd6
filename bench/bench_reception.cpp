// How long the GUI thread goes without getting to its events while a flood of datagrams from
// a device's address is handed over: the reception queue of a UDP OSC server filled to its
// byte bound (256 datagrams of 65,496 bytes) with one kind of bundle, a processor model's
// receivers behind it (Tramor MX, live mode), and a timer of 1 ms standing for the operator's
// events. The figure is the longest gap between two of its ticks until the queue is empty;
// "total_ms" is the time the whole flood took.
//
//   taskset -c 2,3 build/bench/bench/bench_reception --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include "devcomm/Device.h"
#include "devcomm/OT.Media.h"
#include "devices/Tramor.h"
#include "OSCBytes.h"
#include "osc/OSC.UDP.h"
#include "osc/OSC.UDPCustom.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

using namespace korvel;

namespace {

// The model's hardware interface with a UDP OSC server of its own (not attached to a socket:
// the datagrams are queued as its socket would queue them).
class TUdpBenchIntf : public TOTIntf {
public:
    explicit TUdpBenchIntf(IDevice* AOwner) : TOTIntf(AOwner) {
        FOSCServer = CreateOSCServer_UDP();
        SetReceivedStrings(true);
    }
    TOSCServerUDPCustom* Queue() { return dynamic_cast<TOSCServerUDPCustom*>(FOSCServer.get()); }

protected:
    bool DoCanReachDevice() override { return true; }
};

using namespace korvel::bench;

enum TKind { kGains, kEQRandom };

std::vector<QByteArray> Flood(TKind AKind) {
    std::vector<QByteArray> out;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> freq(20.0f, 20000.0f), gain(-12.0f, 12.0f), q(0.3f, 8.0f);
    std::uniform_int_distribution<int> out1(1, 8), band(1, 8);
    for (int d = 0; d < 256; ++d) {
        if (AKind == kGains)
            out.push_back(Bundle([d](int i) {
                return Message("/out*/gain", "fFF", Float((i + d) % 2 ? -6.0f : -3.0f));
            }));
        else
            out.push_back(Bundle([&](int) {
                return Message(
                    "/out" + QByteArray::number(out1(random)) + "/eq/" +
                        QByteArray::number(band(random)),
                    "ifff", Int(3) + Float(freq(random)) + Float(gain(random)) + Float(q(random)));
            }));
    }
    return out;
}

QApplication* GApp = nullptr;

void EnsureApp() {
    if (GApp) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_reception";
    static char* argv[] = {name, nullptr};
    GApp = new QApplication(argc, argv);
}

void BM_Flood(benchmark::State& AState, TKind AKind) {
    EnsureApp();
    IntfPtr<TTramor> model = TIaAObject::Create<TTramor>();
    IntfPtr<TUdpBenchIntf> link = TIaAObject::Create<TUdpBenchIntf>(model->Device());
    model->Device()->AddHwIntf(link.get());
    model->Presets()->SetLiveMode(true);
    const std::vector<QByteArray> flood = Flood(AKind);
    TOSCServerUDPCustom* queue = link->Queue();
    QCoreApplication::processEvents();
    double totalMs = 0;
    for (auto _ : AState) {
        for (const QByteArray& d : flood)
            queue->QueueDatagram(d);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (queue->QueuedCount() == 0) loop.quit();
        });
        tick.start();
        loop.exec();
        totalMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        AState.SetIterationTime(static_cast<double>(longest) / 1e9);
    }
    AState.counters["total_ms"] = totalMs;
    AState.counters["dropped"] = static_cast<double>(queue->DroppedCount());
    model.reset();
    link.reset();
    QCoreApplication::processEvents();
}

const bool GRegistered = [] {
    benchmark::RegisterBenchmark("TramorMX/gains_flood",
                                 [](benchmark::State& s) { BM_Flood(s, kGains); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("TramorMX/equaliser_random_flood",
                                 [](benchmark::State& s) { BM_Flood(s, kEQRandom); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    return true;
}();

} // namespace
