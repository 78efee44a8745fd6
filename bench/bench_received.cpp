// What one received datagram costs the GUI thread: a bundle filling one UDP datagram (at most
// 65,496 bytes) with copies of one message, fed to a processor model's OSC server as its
// device's report, in live mode. Every copy alternates between two values, so each one changes
// what it names (the worst a peer can send); the equaliser is also measured with equal copies
// ("same"), which change nothing after the first.
//
// Models: the Tramor MX, the Tramor 8 and the Fasmer26N. Named kinds: equaliser (all outputs,
// all bands; the Fasmer26N's inputs too), gains, mixer, crossover, dynamics, delays (Fasmer26N
// only), channel names and editing-preset reports. Then every template the model's receiver
// holds, by its own address and type tags ("msg:<address>,<tags>"), and the wildcards "/*/*"
// and "/*/*/*" under every type tag the templates use and under each single tag
// ("wild:<address>,<tags>"). The time is one datagram's dispatch, nothing else.
//
//   taskset -c 2,3 build/bench/bench/bench_received --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include "BenchApp.h"
#include "devcomm/Device.h"
#include "devcomm/OT.Media.h"
#include "devcomm/OT.OSCDevice.h"
#include "devices/Fasmer26N.h"
#include "devices/Tramor.h"
#include "OSCBytes.h"
#include "osc/OSC.ServerList.h"

#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

using namespace korvel::bench;

enum TKind { kEQ, kEQSame, kEQIn, kGains, kMixer, kXOver, kDynamics, kDelays, kNames, kPresets };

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
    case kPresets:
        return Bundle([](int i) { return Message("/presets/setStatus", "i", Int(i % 2 ? 2 : 1)); });
    }
    return {};
}

// Copy i of a message to AAddress with the type tags ATags, its values alternating.
QByteArray Alternating(const QByteArray& AAddress, const QByteArray& ATags, int i) {
    QByteArray tags, args;
    const bool odd = i % 2;
    for (char t : ATags) {
        switch (t) {
        case 'i':
            tags += 'i';
            args += Int(odd ? 2 : 1);
            break;
        case 'f':
            tags += 'f';
            args += Float(odd ? -6.0f : 3.0f);
            break;
        case 's':
            tags += 's';
            args += Str(odd ? "Left fill" : "Right fill");
            break;
        case 'b':
            tags += 'b';
            args += Int(4) + Int(odd ? 0x01020304 : 0x04030201);
            break;
        case 'T':
        case 'F':
            tags += odd ? 'F' : 'T';
            break;
        default: // no value
            tags += t;
            break;
        }
    }
    return Message(AAddress, tags, args);
}

// The GUI application lives to the end of the program, as a program's does.
void EnsureApp() {
    bench::EnsureApp("bench_received");
}

template <class TModel> IntfPtr<TModel> MakeModel() {
    if constexpr (std::is_same_v<TModel, TFasmer26N>)
        return TIaAObject::Create<TFasmer26N>(DefaultFasmer26NCreators());
    else
        return TIaAObject::Create<TModel>();
}

// What a benchmark feeds: a named kind, or a message by its address and type tags.
struct TFeed {
    std::string Name;
    std::function<QByteArray()> Make;
};

template <class TModel> void BM_Datagram(benchmark::State& AState, const TFeed& AFeed) {
    EnsureApp();
    IntfPtr<TModel> model = MakeModel<TModel>();
    IntfPtr<TBenchIntf> link = TIaAObject::Create<TBenchIntf>(model->Device());
    model->Device()->AddHwIntf(link.get());
    model->Presets()->SetLiveMode(true);
    const QByteArray bytes = AFeed.Make();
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
    static const char* const names[] = {"equaliser",     "equaliser_same", "equaliser_in", "gains",
                                        "mixer",         "crossover",      "dynamics",     "delays",
                                        "channel_names", "preset_reports"};
    return names[AKind];
}

// The templates the model's receiver holds: address and type tags.
template <class TModel> std::vector<std::pair<QByteArray, QByteArray>> Templates() {
    EnsureApp();
    std::vector<std::pair<QByteArray, QByteArray>> r;
    IntfPtr<TModel> model = MakeModel<TModel>();
    IntfPtr<IOSCMethodReceiver> receiver;
    if (!Supports<IOSCMethodReceiver>(model->Device(), receiver)) return r;
    for (int i = 0; i < receiver->OSCMethodCount(); ++i) {
        IntfPtr<IOSCMethod> m = receiver->getOSCMethod(i);
        if (!m) continue;
        QByteArray tags;
        for (int k = 0; k < m->OSCParameterCount(); ++k)
            tags += OSCTypeTags[m->Parameter(k)->ParamType()];
        r.emplace_back(m->OSCMethodAddressUnresolved().toLatin1(), tags);
    }
    model.reset();
    QCoreApplication::processEvents();
    return r;
}

template <class TModel> void Register(const char* AModel, std::initializer_list<TKind> AKinds) {
    std::vector<TFeed> feeds;
    for (TKind k : AKinds)
        feeds.push_back({KindName(k), [k] { return KindBundle(k); }});
    std::set<QByteArray> seen, tagSets{"i", "f", "s", "b", "T", ""};
    for (const auto& entry : Templates<TModel>()) {
        // Named copies for the lambda below (not every compiler captures a structured binding).
        const QByteArray address = entry.first, tags = entry.second;
        tagSets.insert(tags);
        if (!seen.insert(address + ',' + tags).second) continue;
        feeds.push_back({"msg:" + (address + ',' + tags).toStdString(), [address, tags] {
                             return Bundle([&](int i) { return Alternating(address, tags, i); });
                         }});
    }
    for (const QByteArray& wild : {QByteArray("/*/*"), QByteArray("/*/*/*")})
        for (const QByteArray& tags : tagSets)
            feeds.push_back({"wild:" + (wild + ',' + tags).toStdString(), [wild, tags] {
                                 return Bundle([&](int i) { return Alternating(wild, tags, i); });
                             }});
    for (const TFeed& f : feeds)
        benchmark::RegisterBenchmark((std::string(AModel) + "/" + f.Name).c_str(),
                                     [f](benchmark::State& s) { BM_Datagram<TModel>(s, f); })
            ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    EnsureApp();
    Register<TTramor>("TramorMX",
                      {kEQ, kEQSame, kGains, kMixer, kXOver, kDynamics, kNames, kPresets});
    Register<TTramor8>("Tramor8",
                       {kEQ, kEQSame, kGains, kMixer, kXOver, kDynamics, kNames, kPresets});
    Register<TFasmer26N>("Fasmer26N", {kEQ, kEQSame, kEQIn, kGains, kMixer, kXOver, kDynamics,
                                       kDelays, kNames, kPresets});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
