// How long the GUI thread goes without getting to its events while devices found over DNS-SD
// are made: one delivery of the registry completes the services of 30 or 256 new processors
// (Tramor MX, the heaviest model to make), handed to the Ethernet medium in one call as the
// registry hands them over, and a timer of 1 ms stands for the operator's events. The figure
// is the longest gap between two of its ticks until every device is listed; "total_ms" is the
// time until then, "model_ms" that time shared among the devices, "cpu_ms" the processor time
// the program took meanwhile.
//
//   unshare -n build/bench/bench/bench_discovery --benchmark_repetitions=5
//
// The services name addresses of the loopback network only.
#include "BenchApp.h"
#include "devcomm/Intf.OT.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Server.h"
#include "devices/ModelRegistration.h"
#include "osc/Intf.OSC.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

using namespace korvel;

namespace {

constexpr int TRAMOR_MX = 12;

void EnsureApp() {
    if (!bench::EnsureApp("bench_discovery")) return;
    InitializeOSCServerList();
    InitializeDevices();
}

std::vector<TOTServiceInfo> Services(int ACount) {
    std::vector<TOTServiceInfo> out;
    for (int i = 0; i < ACount; ++i) {
        const QString ip = QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
        TOTServiceInfo s;
        s.Instance = QStringLiteral("Tramor MX %1").arg(i);
        s.ServiceType = QStringLiteral("_osc._udp");
        s.Domain = QStringLiteral("local");
        s.Port = 9000;
        s.IP = ip;
        s.Strings = {{QStringLiteral("hard_addr"), QStringLiteral("02:00:00:00:%1:%2")
                                                       .arg(i / 256, 2, 16, QLatin1Char('0'))
                                                       .arg(i % 256, 2, 16, QLatin1Char('0'))},
                     {QStringLiteral("devtype"), QString::number(TRAMOR_MX)},
                     {QStringLiteral("dev_ver"), QStringLiteral("1.9.51")},
                     {QStringLiteral("app_ver"), QStringLiteral("14.0.23")},
                     {QStringLiteral("name"), s.Instance},
                     {QStringLiteral("ip0"), ip + QStringLiteral("|255.0.0.0|1")}};
        out.push_back(std::move(s));
    }
    return out;
}

void BM_MakeFound(benchmark::State& AState, int ACount) {
    EnsureApp();
    const std::vector<TOTServiceInfo> services = Services(ACount);
    double totalMs = 0, cpuMs = 0;
    for (auto _ : AState) {
        InitializeOTServer();
        InitOTMediaEthernet();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        // One delivery of the registry.
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            for (const TOTServiceInfo& s : services)
                OTMediaEthernet()->ServiceChanged(saAdded, s);
        });
        const std::clock_t cpu = std::clock();
        const qint64 longest =
            bench::RunTicking(clock, [&] { return GetOTServer()->DevicesCount() == ACount; });
        totalMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        cpuMs = 1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
        AState.SetIterationTime(static_cast<double>(longest) / 1e9);
        FinalizeOTMediaEthernet();
        FinalizeOTServer();
        QCoreApplication::processEvents();
    }
    AState.counters["total_ms"] = totalMs;
    AState.counters["model_ms"] = totalMs / ACount;
    AState.counters["cpu_ms"] = cpuMs;
}

const bool GRegistered = [] {
    benchmark::RegisterBenchmark("Discovery/make_30_processors",
                                 [](benchmark::State& s) { BM_MakeFound(s, 30); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("Discovery/make_256_processors",
                                 [](benchmark::State& s) { BM_MakeFound(s, 256); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return true;
}();

} // namespace
