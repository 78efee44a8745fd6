// Decoding a typical answer of a device (PTR, SRV, TXT with four pairs, A; compressed
// names), and turning it into a service as the client does; and a flood of foreign services
// of the browsed type taken in by the client and its registry.
#include "transport/System.mDNSSD.h"
#include "transport/mDNS_SD.Custom.h"
#include "transport/mDNS_SD.Packet.h"
#include "transport/mDNS_SD.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace korvel;

namespace {

std::string AnswerPacket() {
    TDNSService s;
    s.FInstance = "PEL-0A1B2C";
    s.FServiceType = "_osc._udp";
    s.FDomain = "local";
    s.FPort = 8000;
    s.FIP = "192.168.10.57";
    s.FStrings = {{"hard_addr", "00:1B:2C:3D:4E:5F"},
                  {"devtype", "17"},
                  {"ip0", "192.168.10.57"},
                  {"ip1", "169.254.12.34"}};
    return BuildServiceAnnouncement(s, 1).EncodeToBytes();
}

void BM_DecodeAnswer(benchmark::State& state) {
    const std::string bytes = AnswerPacket();
    for (auto _ : state) {
        TDNS_Packet p;
        auto r = p.DecodeFromBytes(bytes);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(p.FRecordsList.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["packets/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeAnswer);

void BM_DecodeAnswerToService(benchmark::State& state) {
    const std::string bytes = AnswerPacket();
    for (auto _ : state) {
        TDNS_Packet p;
        p.DecodeFromBytes(bytes);
        auto services = ServicesFromResponse(p);
        benchmark::DoNotOptimize(services.data());
    }
    state.counters["packets/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAnswerToService);

// Datagrams of services of "_osc._udp" from other hosts, each service with its SRV, a small
// TXT and its host's A record, every name new.
std::vector<std::string> ForeignFlood(int datagrams, int perDatagram) {
    std::vector<std::string> out;
    int n = 0;
    for (int d = 0; d < datagrams; ++d) {
        TDNS_Packet p;
        p.FFlags = 0x8400;
        for (int i = 0; i < perDatagram; ++i, ++n) {
            TDNSService s;
            s.FInstance = QStringLiteral("f%1").arg(n);
            s.FServiceType = "_osc._udp";
            s.FDomain = "local";
            s.FPort = 9000;
            s.FIP = QStringLiteral("10.1.%1.%2").arg(n / 250 % 250).arg(n % 250 + 1);
            s.FStrings = {{"v", "1"}};
            TDNS_Packet one = BuildServiceAnnouncement(s, 1);
            for (std::size_t r : {1u, 2u, 3u}) // SRV, TXT, A
                p.FRecordsList.push_back(std::move(one.FRecordsList[r]));
        }
        p.FANCount = static_cast<std::uint16_t>(p.RecordsCount());
        out.push_back(p.EncodeToBytes());
    }
    return out;
}

// 80 datagrams of 600 foreign services each (48,000 names), each delivered to the registry as
// the client's timer would, from a registry that is empty at the start.
void BM_ForeignServiceFlood(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_dns";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    CreateMDNSSocket = [] { return std::unique_ptr<IMDNSSocket>(); };
    GetLocalIPv4Addresses = [] { return std::vector<std::uint32_t>{0x0A000001}; };
    const std::vector<std::string> flood = ForeignFlood(80, 600);
    std::size_t bytes = 0;
    for (const auto& d : flood)
        bytes += d.size();
    int listed = 0;
    for (auto _ : state) {
        TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
        TDNSServices::FindService("_osc._udp", "local");
        TDNSSDClient* client = TDNSServices::Instance()->ServicesBrowser();
        auto* indy = dynamic_cast<TDNSSDClientIndy*>(client->BackEnd());
        for (const auto& d : flood) {
            indy->HandleDatagram(d, 0x0A000063);
            client->DeliverQueued();
        }
        state.PauseTiming();
        listed = TDNSServices::getServicesCount("");
        TDNSServices::FreeClass();
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(bytes);
    state.counters["listed"] = listed;
}
BENCHMARK(BM_ForeignServiceFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace
