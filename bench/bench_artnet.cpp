// A full-universe change (all 512 channels moved at once) turned into ArtDmx bytes: the bare
// packet build at full and scaled master, the USB widget frame, and the whole road from the
// console's All Full / All Zero through the interface and the delegate to the socket.
#include "dmx/DMX.ArtDmx.h"
#include "dmx/DMX.Delegate.ArtNet.h"
#include "dmx/DMX.WidgetFrame.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace korvel;

namespace {

// Every frame moves every channel.
void NextUniverse(std::array<std::uint8_t, 512>& channels, std::uint8_t step) {
    for (std::size_t i = 0; i < channels.size(); ++i)
        channels[i] = static_cast<std::uint8_t>(channels[i] + step + i);
}

void BM_ArtDmxBuild(benchmark::State& state) {
    const auto master = static_cast<std::uint8_t>(state.range(0));
    const bool blackOut = state.range(1) != 0;
    std::array<std::uint8_t, 512> channels{};
    TArtDmxPacketBytes packet;
    std::uint8_t step = 1;
    for (auto _ : state) {
        NextUniverse(channels, step++);
        BuildArtDmx(packet, ArtDmxAddress(0x21, 5), channels.data(), master, blackOut);
        benchmark::DoNotOptimize(packet.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frame_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ArtDmxBuild)
    ->ArgNames({"master", "blackout"})
    ->Args({255, 0})
    ->Args({128, 0})
    ->Args({255, 1});

void BM_WidgetFrameBuild(benchmark::State& state) {
    std::array<std::uint8_t, 512> channels{};
    TWidgetFrameBytes frame;
    std::uint8_t step = 1;
    for (auto _ : state) {
        NextUniverse(channels, step++);
        BuildWidgetDMXFrame(frame, channels.data(), 200, false);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["frame_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WidgetFrameBuild);

// A socket that takes every datagram and keeps none.
class TNullSocket final : public IUdpSocket {
public:
    bool Bind(const QHostAddress&, quint16, bool) override { return true; }
    void Close() override {}
    bool IsBound() const override { return true; }
    quint16 LocalPort() const override { return ARTNET_PORT; }
    QHostAddress LocalAddress() const override { return {}; }
    bool SetBroadcast(bool) override { return true; }
    bool JoinMulticastGroup(const QHostAddress&, const QHostAddress&) override { return true; }
    bool LeaveMulticastGroup(const QHostAddress&, const QHostAddress&) override { return true; }
    bool SetMulticastTtl(int) override { return true; }
    bool SetMulticastLoopback(bool) override { return true; }
    bool SetMulticastInterface(const QHostAddress&) override { return true; }
    bool SendTo(const QByteArray& data, const QHostAddress&, quint16) override {
        benchmark::DoNotOptimize(data.constData());
        return true;
    }
    QString ErrorString() const override { return {}; }
};

// The console's All Full and All Zero, alternately: 512 channels stored, acknowledged to the
// console one by one, and one packet built and handed to the socket.
void BM_ArtNetAllFullThroughTheDelegate(benchmark::State& state) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    CreateUdpSocket = [] { return std::unique_ptr<IUdpSocket>(new TNullSocket); };
    auto delegate = CreateDMXArtNetDelegate(nullptr);
    auto intf = CreateDMXInterface(delegate.get());
    int acknowledged = 0;
    intf->SetOnDMXChanged([&](int, int) { ++acknowledged; });
    delegate->setDestIP(QStringLiteral("10.0.0.5"));
    intf->SetActive(true);
    bool full = false;
    for (auto _ : state) {
        full = !full;
        if (full)
            intf->SetAllFull();
        else
            intf->SetAllZero();
    }
    benchmark::DoNotOptimize(acknowledged);
    auto* server = &dynamic_cast<TDMXArtNetDelegate*>(delegate.get())->Server();
    state.counters["packets_per_change"] =
        static_cast<double>(server->PacketsSent()) / static_cast<double>(state.iterations());
    state.counters["change_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    intf.reset();
    delegate.reset();
}
BENCHMARK(BM_ArtNetAllFullThroughTheDelegate);

} // namespace
