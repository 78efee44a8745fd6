// OSC encode and decode, this code beside liblo and oscpack in one run:
//   (a) a one-message bundle "/dmx/ch/17" with one float (the fader move of the consoles),
//   (b) a message with ten mixed arguments.
// Encoding makes the bytes of a fresh value; decoding reads every value back.
#include "osc/OSC.Server.h"
#include "osc/OSC.ServerList.h"
#include "osc/OSC.Utils.h"

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

using namespace korvel;

namespace {

const char* const kBlob = "\x01\x02\x03\x04\x05\x06";

// ---------------------------------------------------------------------------------------------
// The packets, written once by this code (the other libraries read the same bytes).

IntfPtr<IOSCMethod> ChannelMethod() {
    auto m = CreateOSCMethod();
    m->FromFootprint({"/dmx/ch/*", "f", "", "", "", "", "", "Channel", ""});
    m->setNameParametersValueTx(0, "17");
    return m;
}

IntfPtr<IOSCMethod> MixedMethod() {
    auto m = CreateOSCMethod();
    m->FromFootprint({"/mix/in3/strip", "ifsbTFiIsf", "", "", "", "", "", "", ""});
    return m;
}

void FillMixed(IOSCMethod* m, std::int32_t v) {
    m->Parameter(0)->SetAsInt(v);
    m->Parameter(1)->SetAsFloat(0.5f);
    m->Parameter(2)->SetAsAnsiString("Vocals");
    m->Parameter(3)->SetAsBlob(QByteArray::fromRawData(kBlob, 6));
    m->Parameter(6)->SetAsInt(-v);
    m->Parameter(8)->SetAsAnsiString("main");
    m->Parameter(9)->SetAsFloat(-6.0f);
}

QByteArray ChannelBundleBytes() {
    auto m = ChannelMethod();
    m->Parameter(0)->SetAsFloat(255.0f);
    IOSCMethod* one[] = {m.get()};
    QByteArray b;
    AppendOSCBundle(b, one, 1);
    return b;
}

QByteArray MixedBytes() {
    auto m = MixedMethod();
    FillMixed(m.get(), 7);
    return m->AsOSCBytes();
}

// ---------------------------------------------------------------------------------------------
// (a) one-message bundle

void Korvel_Bundle_Encode(benchmark::State& state) {
    auto m = ChannelMethod();
    IOSCMethod* one[] = {m.get()};
    float v = 0;
    for (auto _ : state) {
        m->Parameter(0)->SetAsFloat(v += 1.0f);
        QByteArray b;
        AppendOSCBundle(b, one, 1);
        benchmark::DoNotOptimize(b.constData());
    }
}

void Korvel_Bundle_Decode(benchmark::State& state) {
    const QByteArray bytes = ChannelBundleBytes();
    float sum = 0;
    for (auto _ : state) {
        UnpackOSCPacket(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size()),
                        [&](const std::uint8_t* p, std::size_t n) {
                            IntfPtr<IOSCMethod> m = CreateOSCMethod();
                            TOSCReader r(p, n);
                            if (m->FromOSCBytes(r, true)) sum += m->Parameter(0)->AsFloat();
                        },
                        {});
    }
    benchmark::DoNotOptimize(sum);
}

// Receive and dispatch to a receiver whose template matches, as the console does.
void Korvel_Bundle_ReceiveDispatch(benchmark::State& state) {
    const QByteArray bytes = ChannelBundleBytes();
    IntfPtr<IOSCServerList> list = TIaAObject::Create<TOSCServerList>();
    IOSCServerList* l = list.get();
    auto server = CreateOSCServer([l] { return l; });
    auto rx = CreateOSCMethodReceiver();
    float sum = 0;
    rx->AddOSCMethod({"/dmx/ch/*", "f", "", "", "", "", "", "Channel", ""},
                     [&](IOSCServer*, IOSCMethod* m) { sum += m->Parameter(0)->AsFloat(); });
    server->AddReceiver(rx.get());
    for (auto _ : state)
        server->ReceiveOSCBytes(bytes);
    server->RemoveReceiver(rx.get());
    benchmark::DoNotOptimize(sum);
}

void Liblo_Bundle_Encode(benchmark::State& state) {
    float v = 0;
    for (auto _ : state) {
        lo_message m = lo_message_new();
        lo_message_add_float(m, v += 1.0f);
        lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
        lo_bundle_add_message(b, "/dmx/ch/17", m);
        size_t size = 0;
        void* data = lo_bundle_serialise(b, nullptr, &size);
        benchmark::DoNotOptimize(data);
        std::free(data);
        lo_bundle_free_recursive(b);
    }
}

int LoFloatHandler(const char*, const char*, lo_arg** argv, int, lo_message, void* user) {
    float f;
    std::memcpy(&f, static_cast<const void*>(argv[0]), 4);
    *static_cast<float*>(user) += f;
    return 0;
}

// liblo has no public bundle decoder apart from its server's dispatch.
void Liblo_Bundle_ReceiveDispatch(benchmark::State& state) {
    QByteArray bytes = ChannelBundleBytes();
    lo_server s = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    float sum = 0;
    lo_server_add_method(s, "/dmx/ch/17", "f", LoFloatHandler, &sum);
    for (auto _ : state)
        lo_server_dispatch_data(s, bytes.data(), static_cast<size_t>(bytes.size()));
    lo_server_free(s);
    benchmark::DoNotOptimize(sum);
}

void Oscpack_Bundle_Encode(benchmark::State& state) {
    char buffer[256];
    float v = 0;
    for (auto _ : state) {
        osc::OutboundPacketStream p(buffer, sizeof buffer);
        p << osc::BeginBundle(1) << osc::BeginMessage("/dmx/ch/17") << (v += 1.0f)
          << osc::EndMessage << osc::EndBundle;
        benchmark::DoNotOptimize(p.Data());
    }
}

void Oscpack_Bundle_Decode(benchmark::State& state) {
    const QByteArray bytes = ChannelBundleBytes();
    float sum = 0;
    for (auto _ : state) {
        osc::ReceivedPacket packet(bytes.constData(),
                                   static_cast<osc::osc_bundle_element_size_t>(bytes.size()));
        osc::ReceivedBundle bundle(packet);
        for (auto it = bundle.ElementsBegin(); it != bundle.ElementsEnd(); ++it) {
            osc::ReceivedMessage m(*it);
            benchmark::DoNotOptimize(m.AddressPattern());
            sum += m.ArgumentsBegin()->AsFloat();
        }
    }
    benchmark::DoNotOptimize(sum);
}

// ---------------------------------------------------------------------------------------------
// (b) ten mixed arguments

void Korvel_Mixed_Encode(benchmark::State& state) {
    auto m = MixedMethod();
    std::int32_t v = 0;
    for (auto _ : state) {
        FillMixed(m.get(), ++v);
        QByteArray b;
        m->AppendOSCBytes(b);
        benchmark::DoNotOptimize(b.constData());
    }
}

std::int64_t ReadMixed(IOSCMethod* m) {
    std::int64_t acc = m->Parameter(0)->AsInt();
    acc += static_cast<std::int64_t>(m->Parameter(1)->AsFloat());
    acc += m->Parameter(2)->AsAnsiString().size();
    acc += m->Parameter(3)->AsBlob().size();
    acc += m->Parameter(4)->AsBool() + m->Parameter(5)->AsBool();
    acc += m->Parameter(6)->AsInt();
    acc += m->Parameter(7)->ParamType();
    acc += m->Parameter(8)->AsAnsiString().size();
    acc += static_cast<std::int64_t>(m->Parameter(9)->AsFloat());
    return acc;
}

void Korvel_Mixed_Decode(benchmark::State& state) {
    const QByteArray bytes = MixedBytes();
    std::int64_t acc = 0;
    for (auto _ : state) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        if (m->FromOSCBytes(bytes, true)) acc += ReadMixed(m.get());
    }
    benchmark::DoNotOptimize(acc);
}

// Decoding into a template that keeps its arguments (what a device's receive path does).
void Korvel_Mixed_DecodeReuse(benchmark::State& state) {
    const QByteArray bytes = MixedBytes();
    auto m = MixedMethod();
    std::int64_t acc = 0;
    for (auto _ : state)
        if (m->FromOSCBytes(bytes, true)) acc += ReadMixed(m.get());
    benchmark::DoNotOptimize(acc);
}

void Liblo_Mixed_Encode(benchmark::State& state) {
    std::int32_t v = 0;
    lo_blob blob = lo_blob_new(6, kBlob);
    for (auto _ : state) {
        lo_message m = lo_message_new();
        lo_message_add_int32(m, ++v);
        lo_message_add_float(m, 0.5f);
        lo_message_add_string(m, "Vocals");
        lo_message_add_blob(m, blob);
        lo_message_add_true(m);
        lo_message_add_false(m);
        lo_message_add_int32(m, -v);
        lo_message_add_infinitum(m);
        lo_message_add_string(m, "main");
        lo_message_add_float(m, -6.0f);
        size_t size = 0;
        void* data = lo_message_serialise(m, "/mix/in3/strip", nullptr, &size);
        benchmark::DoNotOptimize(data);
        std::free(data);
        lo_message_free(m);
    }
    lo_blob_free(blob);
}

void Liblo_Mixed_Decode(benchmark::State& state) {
    QByteArray bytes = MixedBytes();
    std::int64_t acc = 0;
    for (auto _ : state) {
        int result = 0;
        lo_message m =
            lo_message_deserialise(bytes.data(), static_cast<size_t>(bytes.size()), &result);
        lo_arg** argv = lo_message_get_argv(m);
        std::int32_t i0, i6;
        float f1, f9;
        std::memcpy(&i0, static_cast<const void*>(argv[0]), 4);
        std::memcpy(&f1, static_cast<const void*>(argv[1]), 4);
        std::memcpy(&i6, static_cast<const void*>(argv[6]), 4);
        std::memcpy(&f9, static_cast<const void*>(argv[9]), 4);
        acc += i0 + static_cast<std::int64_t>(f1) + i6 + static_cast<std::int64_t>(f9);
        acc += std::strlen(reinterpret_cast<const char*>(argv[2])) +
               std::strlen(reinterpret_cast<const char*>(argv[8]));
        acc += lo_blob_datasize(reinterpret_cast<lo_blob>(argv[3]));
        acc += lo_message_get_types(m)[4] == 'T';
        lo_message_free(m);
    }
    benchmark::DoNotOptimize(acc);
}

void Oscpack_Mixed_Encode(benchmark::State& state) {
    char buffer[256];
    std::int32_t v = 0;
    for (auto _ : state) {
        osc::OutboundPacketStream p(buffer, sizeof buffer);
        ++v;
        p << osc::BeginMessage("/mix/in3/strip") << v << 0.5f << "Vocals" << osc::Blob(kBlob, 6)
          << true << false << -v << osc::Infinitum << "main" << -6.0f << osc::EndMessage;
        benchmark::DoNotOptimize(p.Data());
    }
}

void Oscpack_Mixed_Decode(benchmark::State& state) {
    const QByteArray bytes = MixedBytes();
    std::int64_t acc = 0;
    for (auto _ : state) {
        osc::ReceivedPacket packet(bytes.constData(),
                                   static_cast<osc::osc_bundle_element_size_t>(bytes.size()));
        osc::ReceivedMessage m(packet);
        auto it = m.ArgumentsBegin();
        acc += (it++)->AsInt32();
        acc += static_cast<std::int64_t>((it++)->AsFloat());
        acc += std::strlen((it++)->AsString());
        const void* data;
        osc::osc_bundle_element_size_t size;
        (it++)->AsBlob(data, size);
        acc += size;
        acc += (it++)->AsBool();
        acc += (it++)->AsBool();
        acc += (it++)->AsInt32();
        acc += (it++)->IsInfinitum();
        acc += std::strlen((it++)->AsString());
        acc += static_cast<std::int64_t>((it++)->AsFloat());
    }
    benchmark::DoNotOptimize(acc);
}

} // namespace

BENCHMARK(Korvel_Bundle_Encode);
BENCHMARK(Liblo_Bundle_Encode);
BENCHMARK(Oscpack_Bundle_Encode);
BENCHMARK(Korvel_Bundle_Decode);
BENCHMARK(Oscpack_Bundle_Decode);
BENCHMARK(Korvel_Bundle_ReceiveDispatch);
BENCHMARK(Liblo_Bundle_ReceiveDispatch);
BENCHMARK(Korvel_Mixed_Encode);
BENCHMARK(Liblo_Mixed_Encode);
BENCHMARK(Oscpack_Mixed_Encode);
BENCHMARK(Korvel_Mixed_Decode);
BENCHMARK(Korvel_Mixed_DecodeReuse);
BENCHMARK(Liblo_Mixed_Decode);
BENCHMARK(Oscpack_Mixed_Decode);
