// What one received datagram costs the GUI thread: a bundle filling one UDP datagram (at most
// 65,496 bytes) with copies of one block kind's message, fed to a processor model's OSC server
// as its device's report, in live mode. Every copy alternates between two values, so each one
// changes what it names (the worst a peer can send); the equaliser is also measured with equal
// copies ("same"), which change nothing after the first.
//
// Models: the Tramor MX, the Tramor 8 and the Fasmer26N. Kinds: equaliser (all outputs, all
// bands; the Fasmer26N's inputs too), gains, mixer, crossover, dynamics, delays (Fasmer26N only)
// and channel names. The time is one datagram's dispatch, nothing else.
//
//   taskset -c 2,3 build/bench/bench/bench_received --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include "devcomm/Device.h"
#include "devcomm/OT.Media.h"
#include "devcomm/OT.OSCDevice.h"
#include "devices/Fasmer26N.h"
#include "devices/Tramor.h"
#include "osc/OSC.ServerList.h"

#include <QApplication>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace korvel;

namespace {

// The model's hardware interface, in memory: what arrives is handed to its OSC server.
class TBenchIntf : public TOTIntf {
public:
    explicit TBenchIntf(IDevice* AOwner) : TOTIntf(AOwner) {
        List = TIaAObject::Create<TOSCServerList>();
        IOSCServerList* list = List.get();
        FOSCServer = CreateOSCServer([list] { return list; });
        FOSCServer->SetOSCOnSendBytes([](IOSCServer*, const QByteArray&, bool& ok) { ok = true; });
        SetReceivedStrings(true);
    }
    void Receive(const QByteArray& ABytes) { FOSCServer->ReceiveOSCBytes(ABytes); }
    IntfPtr<TOSCServerList> List;

protected:
    bool DoCanReachDevice() override { return true; }
    void BeforeDestruction() override {
        if (FOSCServer) FOSCServer->SetOSCOnSendBytes({});
        TOTIntf::BeforeDestruction();
    }
};

void Pad(QByteArray& AOut) {
    while (AOut.size() % 4)
        AOut.append('\0');
}

QByteArray Str(const QByteArray& AText) {
    QByteArray b = AText;
    b.append('\0');
    Pad(b);
    return b;
}

QByteArray Int(std::int32_t AValue) {
    char b[4];
    qToBigEndian(AValue, b);
    return QByteArray(b, 4);
}

QByteArray Float(float AValue) {
    std::uint32_t u;
    std::memcpy(&u, &AValue, 4);
    return Int(static_cast<std::int32_t>(u));
}

QByteArray Message(const QByteArray& AAddress, const QByteArray& ATags, const QByteArray& AArgs) {
    return Str(AAddress) + Str("," + ATags) + AArgs;
}

// A bundle of as many messages as fit in 65,496 bytes; message i is AMake(i).
QByteArray Bundle(const std::function<QByteArray(int)>& AMake) {
    constexpr int Max = 65496;
    QByteArray b = Str("#bundle") + Int(0) + Int(1);
    for (int i = 0;; ++i) {
        const QByteArray m = AMake(i);
        if (b.size() + 4 + m.size() > Max) break;
        b += Int(static_cast<std::int32_t>(m.size())) + m;
    }
    return b;
}

enum TKind { kEQ, kEQSame, kEQIn, kGains, kMixer, kXOver, kDynamics, kDelays, kNames };

QByteArray KindBundle(TKind AKind) {
    switch (AKind) {
    case kEQ:
        return Bundle([](int i) {
            return Message("/out*/eq/*", "ifff",
                           Int(3) + Float(i % 2 ? 1100.0f : 1000.0f) + Float(3) + Float(1));
        });
    case kEQSame:
        return Bundle([](int) {
            return Message("/out*/eq/*", "ifff", Int(3) + Float(1000) + Float(3) + Float(1));
        });
    case kEQIn:
        return Bundle([](int i) {
            return Message("/in*/eq/*", "ifff",
                           Int(1) + Float(i % 2 ? 1100.0f : 1000.0f) + Float(3) + Float(1));
        });
    case kGains:
        return Bundle(
            [](int i) { return Message("/out*/gain", "fFF", Float(i % 2 ? -6.0f : -3.0f)); });
    case kMixer:
        return Bundle(
            [](int i) { return Message("/out*/matrix/in*", "fFF", Float(i % 2 ? -6.0f : -3.0f)); });
    case kXOver:
        return Bundle([](int i) {
            return Message("/out*/xover", "iiiiff",
                           Int(1) + Int(1) + Int(2) + Int(2) + Float(i % 2 ? 100.0f : 120.0f) +
                               Float(i % 2 ? 2500.0f : 2600.0f));
        });
    case kDynamics:
        return Bundle([](int i) {
            return Message("/out*/dynamic", "ffffffffffffFFFF",
                           Float(1) + Float(100) + Float(i % 2 ? 6.0f : 4.0f) + Float(1) +
                               Float(-60) + Float(2) + Float(-20) + Float(-6) + Float(8) +
                               Float(100) + Float(100) + Float(20));
        });
    case kDelays:
        return Bundle(
            [](int i) { return Message("/out*/delay", "f", Float(i % 2 ? 1.5f : 2.5f)); });
    case kNames:
        return Bundle([](int i) {
            return Message("/out1/setName", "s", Str(i % 2 ? "Left fill" : "Right fill"));
        });
    }
    return {};
}

// The GUI application lives to the end of the program, as a program's does.
QApplication* GApp = nullptr;

void EnsureApp() {
    if (GApp) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_received";
    static char* argv[] = {name, nullptr};
    GApp = new QApplication(argc, argv);
}

template <class TModel> IntfPtr<TModel> MakeModel() {
    if constexpr (std::is_same_v<TModel, TFasmer26N>)
        return TIaAObject::Create<TFasmer26N>(DefaultFasmer26NCreators());
    else
        return TIaAObject::Create<TModel>();
}

template <class TModel> void BM_Datagram(benchmark::State& AState, TKind AKind) {
    EnsureApp();
    IntfPtr<TModel> model = MakeModel<TModel>();
    IntfPtr<TBenchIntf> link = TIaAObject::Create<TBenchIntf>(model->Device());
    model->Device()->AddHwIntf(link.get());
    model->Presets()->SetLiveMode(true);
    const QByteArray bytes = KindBundle(AKind);
    QCoreApplication::processEvents();
    for (auto _ : AState) {
        link->Receive(bytes);
        // What the datagram left for the event loop is not part of the figure but must not
        // pile up over the iterations.
        AState.PauseTiming();
        QCoreApplication::processEvents();
        AState.ResumeTiming();
    }
    AState.counters["bytes"] = static_cast<double>(bytes.size());
    model.reset();
    link.reset();
    QCoreApplication::processEvents();
}

const char* KindName(TKind AKind) {
    static const char* const names[] = {"equaliser", "equaliser_same", "equaliser_in",
                                        "gains",     "mixer",          "crossover",
                                        "dynamics",  "delays",         "channel_names"};
    return names[AKind];
}

template <class TModel> void Register(const char* AModel, std::initializer_list<TKind> AKinds) {
    for (TKind k : AKinds)
        benchmark::RegisterBenchmark((std::string(AModel) + "/" + KindName(k)).c_str(),
                                     [k](benchmark::State& s) { BM_Datagram<TModel>(s, k); })
            ->Unit(benchmark::kMillisecond);
}

const bool GRegistered = [] {
    Register<TTramor>("TramorMX", {kEQ, kEQSame, kGains, kMixer, kXOver, kDynamics, kNames});
    Register<TTramor8>("Tramor8", {kEQ, kEQSame, kGains, kMixer, kXOver, kDynamics, kNames});
    Register<TFasmer26N>("Fasmer26N",
                         {kEQ, kEQSame, kEQIn, kGains, kMixer, kXOver, kDynamics, kDelays, kNames});
    return true;
}();

} // namespace
