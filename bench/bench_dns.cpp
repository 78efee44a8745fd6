// Decoding a typical answer of a device (PTR, SRV, TXT with four pairs, A; compressed
// names), and turning it into a service as the client does.
#include "transport/mDNS_SD.Custom.h"
#include "transport/mDNS_SD.Packet.h"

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

} // namespace
