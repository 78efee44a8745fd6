// How long the GUI thread goes without getting to its events while a flood of datagrams from
// a device's address is handed over: the reception queue of a UDP OSC server filled to its
// byte bound (256 datagrams of 65,496 bytes) with one kind of bundle, a processor model's
// receivers behind it (Tramor MX, live mode), and a timer of 1 ms standing for the operator's
// events. The figure is the longest gap between two of its ticks until the queue is empty;
// "total_ms" is the time the whole flood took.
//
// The same for small datagrams (one gain report each, as a device sends them one by one):
// a flood of 10,000 queued at once ("total_ms" to empty it, "cpu_us" of the GUI thread a
// datagram), and a steady stream of 30,000 and 40,000 a second for 2 s from a thread of its
// own, as the socket's: "behind_ms" is how far the hand-over fell behind the stream at most
// (what waited, in time of the stream), "drain_ms" how long the queue took to empty after
// the last datagram was sent.
//
//   taskset -c 2,3 build/bench/bench/bench_reception --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include "BenchApp.h"
#include "devcomm/Device.h"
#include "devcomm/OT.Media.h"
#include "devices/Tramor.h"
#include "OSCBytes.h"
#include "osc/OSC.UDP.h"
#include "osc/OSC.UDPCustom.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <thread>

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

void EnsureApp() {
    bench::EnsureApp("bench_reception");
}

// The CPU time of the calling thread (ns).
std::int64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A small datagram: one gain report of one output.
QByteArray SmallDatagram(int AIndex) {
    return Message("/out" + QByteArray::number(AIndex % 8 + 1) + "/gain", "fFF",
                   Float(AIndex % 2 ? -6.0f : -3.0f));
}

// The model and its link, and a 1 ms tick standing for the operator's events, with the longest
// gap between two ticks.
struct TReceptionRig {
    TReceptionRig() {
        EnsureApp();
        Model = TIaAObject::Create<TTramor>();
        Link = TIaAObject::Create<TUdpBenchIntf>(Model->Device());
        Model->Device()->AddHwIntf(Link.get());
        Model->Presets()->SetLiveMode(true);
        QCoreApplication::processEvents();
    }
    ~TReceptionRig() {
        Model.reset();
        Link.reset();
        QCoreApplication::processEvents();
    }
    TOSCServerUDPCustom* Queue() { return Link->Queue(); }
    // Runs the event loop with the tick until ADone (asked at every tick) answers true.
    void Run(const std::function<bool()>& ADone) { Longest = RunTicking(Clock, ADone); }

    IntfPtr<TTramor> Model;
    IntfPtr<TUdpBenchIntf> Link;
    QElapsedTimer Clock;
    qint64 Longest = 0; // ns
};

void BM_Flood(benchmark::State& AState, TKind AKind) {
    TReceptionRig rig;
    const std::vector<QByteArray> flood = Flood(AKind);
    TOSCServerUDPCustom* queue = rig.Queue();
    double totalMs = 0;
    for (auto _ : AState) {
        for (const QByteArray& d : flood)
            queue->QueueDatagram(d);
        rig.Run([&] { return queue->QueuedCount() == 0; });
        totalMs = static_cast<double>(rig.Clock.nsecsElapsed()) / 1e6;
        AState.SetIterationTime(static_cast<double>(rig.Longest) / 1e9);
    }
    AState.counters["total_ms"] = totalMs;
    AState.counters["dropped"] = static_cast<double>(queue->DroppedCount());
}

void BM_SmallFlood(benchmark::State& AState) {
    constexpr int Count = 10000;
    TReceptionRig rig;
    std::vector<QByteArray> flood;
    for (int i = 0; i < Count; ++i)
        flood.push_back(SmallDatagram(i));
    TOSCServerUDPCustom* queue = rig.Queue();
    double totalMs = 0, cpuUs = 0;
    for (auto _ : AState) {
        std::thread([&] {
            for (const QByteArray& d : flood)
                queue->QueueDatagram(d);
        }).join();
        const std::int64_t cpu = ThreadCpuNs();
        rig.Run([&] { return queue->QueuedCount() == 0; });
        totalMs = static_cast<double>(rig.Clock.nsecsElapsed()) / 1e6;
        cpuUs = static_cast<double>(ThreadCpuNs() - cpu) / 1e3 / Count;
        AState.SetIterationTime(totalMs / 1e3);
    }
    AState.counters["total_ms"] = totalMs;
    AState.counters["gap_ms"] = static_cast<double>(rig.Longest) / 1e6;
    AState.counters["cpu_us"] = cpuUs;
    AState.counters["dropped"] = static_cast<double>(queue->DroppedCount());
}

void BM_Stream(benchmark::State& AState) {
    const int perSecond = static_cast<int>(AState.range(0));
    constexpr int Seconds = 2;
    TReceptionRig rig;
    std::vector<QByteArray> datagrams;
    for (int i = 0; i < 64; ++i)
        datagrams.push_back(SmallDatagram(i));
    TOSCServerUDPCustom* queue = rig.Queue();
    double behindMs = 0, drainMs = 0, gapMs = 0, cpuUs = 0;
    for (auto _ : AState) {
        std::atomic<bool> sent{false};
        std::atomic<qint64> sentAt{0};
        int maxQueued = 0;
        const std::int64_t cpu = ThreadCpuNs();
        QElapsedTimer since;
        since.start();
        // As a socket's thread: each millisecond the datagrams of that millisecond.
        std::thread sender([&] {
            using namespace std::chrono;
            const auto start = steady_clock::now();
            const int total = perSecond * Seconds;
            for (int ms = 0, done = 0; done < total; ++ms) {
                std::this_thread::sleep_until(start + milliseconds(ms));
                const int due =
                    std::min(total, static_cast<int>(static_cast<std::int64_t>(perSecond) *
                                                     (ms + 1) / 1000));
                for (; done < due; ++done)
                    queue->QueueDatagram(datagrams[static_cast<std::size_t>(done % 64)]);
            }
            sentAt = since.nsecsElapsed();
            sent = true;
        });
        rig.Run([&] {
            maxQueued = std::max(maxQueued, queue->QueuedCount());
            return sent && queue->QueuedCount() == 0;
        });
        sender.join();
        drainMs = static_cast<double>(since.nsecsElapsed() - sentAt) / 1e6;
        behindMs = 1000.0 * maxQueued / perSecond;
        gapMs = static_cast<double>(rig.Longest) / 1e6;
        cpuUs = static_cast<double>(ThreadCpuNs() - cpu) / 1e3 / (perSecond * Seconds);
        AState.SetIterationTime(behindMs / 1e3);
    }
    AState.counters["behind_ms"] = behindMs;
    AState.counters["drain_ms"] = drainMs;
    AState.counters["gap_ms"] = gapMs;
    AState.counters["cpu_us"] = cpuUs;
    AState.counters["dropped"] = static_cast<double>(queue->DroppedCount());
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
    benchmark::RegisterBenchmark("TramorMX/small_flood_10000", BM_SmallFlood)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("TramorMX/small_stream", BM_Stream)
        ->Arg(30000)
        ->Arg(40000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return true;
}();

} // namespace
