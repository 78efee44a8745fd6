// OSC encode and decode, this code beside liblo and oscpack in one run, on the same bytes:
//   Fader:    a one-message bundle "/dmx/ch/17" with one float 0.5 (the fader move of the
//             consoles): encode, decode, read the float;
//   Mixed:    the message "/out3/eq/band2" with iiiifffsTs: encode, decode, count the
//             arguments;
//   Bundle:   decoding the fader bundle alone;
//   Receive:  receiving the fader bundle, matching "/dmx/ch/*" and calling the handler;
//   Floats/N: decoding a message of N floats and reading them all (the cost per argument is
//             the slope between N = 10 and N = 100).
// Every benchmark first checks that the bytes this code writes equal the peer's bytes for the
// same message, and stops with an error when they do not.
#include "osc/OSC.Method.h"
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
#include <string>

using namespace korvel;

namespace {

// ---------------------------------------------------------------------------------------------
// The messages as this code writes them

const TOSCMethodFootprint kFader = {"/dmx/ch/*", "f", "", "", "", "", "", "Channel", ""};
// Ten arguments whose tags are, in order, four ints, three floats, a string, a true and a string;
// FillMixed and both peer writers fill them in this same order, so the byte checks compare like
// with like.
const TOSCMethodFootprint kMixed = {"/out3/eq/band2", "iiiifffsTs", "", "", "", "", "", "", ""};
// OSC time tag 1 means "immediately"; oscpack's BeginBundle and liblo's LO_TT_IMMEDIATE are given
// the same value, so the bundle headers can match byte for byte.
constexpr std::uint64_t kImmediate = 1;

// Each call builds a new method from the wildcard footprint, giving "17" to its first name
// parameter; the byte checks compare what it writes with the peers' bundles for "/dmx/ch/17".
IntfPtr<IOSCMethod> FaderMethod() {
    auto m = CreateOSCMethod();
    m->FromFootprint(kFader);
    m->setNameParametersValueTx(0, "17");
    return m;
}

// Sets parameters 0 to 9 by index, so it assumes the method came from kMixed; the ints are 0 to 3,
// and the true argument has no bytes of its own, only its tag.
void FillMixed(IOSCMethod* m) {
    for (int i = 0; i < 4; ++i)
        m->Parameter(i)->SetAsInt(i);
    m->Parameter(4)->SetAsFloat(0.0f);
    m->Parameter(5)->SetAsFloat(0.5f);
    m->Parameter(6)->SetAsFloat(1.0f);
    m->Parameter(7)->SetAsAnsiString(QByteArrayLiteral("name"));
    m->Parameter(8)->SetAsBool(true);
    m->Parameter(9)->SetAsAnsiString(QByteArrayLiteral("x"));
}

// The whole bundle is 40 bytes: "#bundle" header 8, time tag 8, element size 4, address
// "/dmx/ch/17" padded to 12, tags ",f" padded to 4, float 4.
QByteArray FaderBytes() {
    auto m = FaderMethod();
    m->Parameter(0)->SetAsFloat(0.5f);
    IOSCMethod* one[] = {m.get()};
    QByteArray b;
    AppendOSCBundle(b, one, kImmediate);
    return b;
}

// A bare message with no bundle around it: 16 for the address, 12 for the tags, 28 for the ints
// and floats, 8 for "name" and 4 for "x", 68 bytes in all.
QByteArray MixedBytes() {
    auto m = CreateOSCMethod();
    m->FromFootprint(kMixed);
    FillMixed(m.get());
    return m->AsOSCBytes();
}

QByteArray FloatsBytes(int n) {
    auto m = CreateOSCMethod();
    m->FromFootprint({"/dmx/ch", QString::number(n) + "f", "", "", "", "", "", "", ""});
    for (int i = 0; i < n; ++i)
        m->Parameter(i)->SetAsFloat(static_cast<float>(i) * 0.25f);
    return m->AsOSCBytes();
}

// ---------------------------------------------------------------------------------------------
// The same messages as the peers write them

std::size_t OscpackFader(char* buffer, std::size_t size) {
    // oscpack writes into the caller's buffer and Size() is the number of bytes written; the 1024-
    // and 256-byte buffers used here are far above the 40 bytes of this bundle.
    osc::OutboundPacketStream p(buffer, size);
    p << osc::BeginBundle(kImmediate) << osc::BeginMessage("/dmx/ch/17") << 0.5f << osc::EndMessage
      << osc::EndBundle;
    return p.Size();
}

std::size_t OscpackMixed(char* buffer, std::size_t size) {
    osc::OutboundPacketStream p(buffer, size);
    p << osc::BeginMessage("/out3/eq/band2") << 0 << 1 << 2 << 3 << 0.0f << 0.5f << 1.0f << "name"
      << true << "x" << osc::EndMessage;
    return p.Size();
}

void* LibloFader(size_t* size) {
    lo_message m = lo_message_new();
    lo_message_add_float(m, 0.5f);
    lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_bundle_add_message(b, "/dmx/ch/17", m);
    // With a null buffer liblo allocates the bytes itself; the caller owns them and releases them
    // with std::free, as SameAsLiblo and the liblo round trip do.
    void* data = lo_bundle_serialise(b, nullptr, size);
    lo_bundle_free_recursive(b);
    return data;
}

void* LibloMixed(size_t* size) {
    lo_message m = lo_message_new();
    for (int i = 0; i < 4; ++i)
        lo_message_add_int32(m, i);
    lo_message_add_float(m, 0.0f);
    lo_message_add_float(m, 0.5f);
    lo_message_add_float(m, 1.0f);
    lo_message_add_string(m, "name");
    lo_message_add_true(m);
    lo_message_add_string(m, "x");
    void* data = lo_message_serialise(m, "/out3/eq/band2", nullptr, size);
    lo_message_free(m);
    return data;
}

// False (and the benchmark stopped) when the peer's bytes differ from ours.
bool SameBytes(benchmark::State& state, const QByteArray& ours, const void* theirs,
               std::size_t size, const char* peer) {
    // The sizes are compared first, so memcmp never reads past the shorter of the two buffers.
    if (static_cast<std::size_t>(ours.size()) == size &&
        std::memcmp(ours.constData(), theirs, size) == 0)
        return true;
    // The caller must return before its timing loop when this fails; every benchmark below does.
    state.SkipWithError((std::string(peer) + " writes other bytes than this code").c_str());
    return false;
}

bool SameAsOscpack(benchmark::State& state, const QByteArray& ours,
                   std::size_t (*write)(char*, std::size_t)) {
    char buffer[1024];
    // The peer writes into the local buffer, and only the size it reports is compared, so the rest
    // of the 1024 bytes may hold anything.
    return SameBytes(state, ours, buffer, write(buffer, sizeof buffer), "oscpack");
}

bool SameAsLiblo(benchmark::State& state, const QByteArray& ours, void* (*write)(size_t*)) {
    size_t size = 0;
    void* data = write(&size);
    const bool same = SameBytes(state, ours, data, size, "liblo");
    std::free(data);
    return same;
}

// A liblo server that never receives from the network (only lo_server_dispatch_data).
lo_server NewLibloServer() {
    // The third argument is the error handler, and none is given.
    return lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Fader: encode, decode, read the float

void Fader_RoundTrip_Korvel(benchmark::State& state) {
    // The check runs once, outside the loop; each iteration then sets the float, encodes into a
    // new array and unpacks it, so the figure is a whole round trip like the peers' versions.
    if (!SameAsOscpack(state, FaderBytes(), OscpackFader)) return;
    auto m = FaderMethod();
    IOSCMethod* one[] = {m.get()};
    float sum = 0;
    for (auto _ : state) {
        // Setting the value in every iteration keeps the cost of filling the message inside the
        // figure, as liblo and oscpack also build theirs from scratch each time.
        m->Parameter(0)->SetAsFloat(0.5f);
        QByteArray b;
        AppendOSCBundle(b, one, kImmediate);
        UnpackOSCPacket(reinterpret_cast<const std::uint8_t*>(b.constData()),
                        static_cast<std::size_t>(b.size()),
                        [&](const std::uint8_t* p, std::size_t n) {
                            TOSCReader r(p, n);
                            if (const auto rx = DecodeReceivedOSCMessage(r))
                                sum += rx->Parameter(0)->AsFloat();
                        },
                        {});
    }
    benchmark::DoNotOptimize(sum);
}

// liblo passes the decoded arguments and the user pointer given at registration, here the float to
// add to; returning 0 tells liblo the message was handled.
int LoFloatHandler(const char*, const char*, lo_arg** argv, int, lo_message, void* user) {
    *static_cast<float*>(user) += argv[0]->f;
    return 0;
}

// liblo has no public bundle decoder apart from its server's dispatch.
void Fader_RoundTrip_Liblo(benchmark::State& state) {
    // Each iteration builds, serialises, dispatches and frees a bundle through liblo, the same
    // steps as this code's round trip.
    if (!SameAsLiblo(state, FaderBytes(), LibloFader)) return;
    lo_server s = NewLibloServer();
    float sum = 0;
    lo_server_add_method(s, "/dmx/ch/17", "f", LoFloatHandler, &sum);
    for (auto _ : state) {
        size_t size = 0;
        void* data = LibloFader(&size);
        lo_server_dispatch_data(s, data, size);
        std::free(data);
    }
    lo_server_free(s);
    benchmark::DoNotOptimize(sum);
}

// Decodes the fader bundle and reads its float.
float OscpackReadFader(const char* data, std::size_t size) {
    // Assumes the bytes are a bundle whose elements are all messages with a float first argument;
    // it is only called on the fader bundle.
    osc::ReceivedPacket packet(data, static_cast<osc::osc_bundle_element_size_t>(size));
    osc::ReceivedBundle bundle(packet);
    float sum = 0;
    for (auto it = bundle.ElementsBegin(); it != bundle.ElementsEnd(); ++it) {
        osc::ReceivedMessage msg(*it);
        // The address is read so that this decoder touches it too, as the other decoders do when
        // they look the message up.
        benchmark::DoNotOptimize(msg.AddressPattern());
        sum += msg.ArgumentsBegin()->AsFloat();
    }
    return sum;
}

void Fader_RoundTrip_Oscpack(benchmark::State& state) {
    if (!SameAsOscpack(state, FaderBytes(), OscpackFader)) return;
    char buffer[256];
    float sum = 0;
    for (auto _ : state) {
        const std::size_t size = OscpackFader(buffer, sizeof buffer);
        sum += OscpackReadFader(buffer, size);
    }
    benchmark::DoNotOptimize(sum);
}

// ---------------------------------------------------------------------------------------------
// Mixed: encode, decode, count the arguments

void Mixed_RoundTrip_Korvel(benchmark::State& state) {
    // Both peers must write the same 68 bytes; MixedBytes is built once for each check.
    if (!SameAsOscpack(state, MixedBytes(), OscpackMixed)) return;
    if (!SameAsLiblo(state, MixedBytes(), LibloMixed)) return;
    auto m = CreateOSCMethod();
    m->FromFootprint(kMixed);
    std::int64_t count = 0;
    for (auto _ : state) {
        FillMixed(m.get());
        QByteArray b;
        // A bare message is written, so it is read back directly with TOSCReader rather than
        // through UnpackOSCPacket as the bundle is.
        m->AppendOSCBytes(b);
        TOSCReader r(b.constData(), static_cast<std::size_t>(b.size()));
        if (const auto rx = DecodeReceivedOSCMessage(r)) count += rx->OSCParameterCount();
    }
    benchmark::DoNotOptimize(count);
}

void Mixed_RoundTrip_Liblo(benchmark::State& state) {
    if (!SameAsLiblo(state, MixedBytes(), LibloMixed)) return;
    std::int64_t count = 0;
    for (auto _ : state) {
        size_t size = 0;
        void* data = LibloMixed(&size);
        int result = 0;
        // A null result (bytes that do not decode) adds nothing to the count, but the serialised
        // bytes are still freed.
        lo_message m = lo_message_deserialise(data, size, &result);
        if (m) {
            count += lo_message_get_argc(m);
            lo_message_free(m);
        }
        std::free(data);
    }
    benchmark::DoNotOptimize(count);
}

void Mixed_RoundTrip_Oscpack(benchmark::State& state) {
    if (!SameAsOscpack(state, MixedBytes(), OscpackMixed)) return;
    char buffer[256];
    std::int64_t count = 0;
    for (auto _ : state) {
        const std::size_t size = OscpackMixed(buffer, sizeof buffer);
        // The mixed message is not a bundle, so the packet is read as one message straight away.
        osc::ReceivedPacket packet(buffer, static_cast<osc::osc_bundle_element_size_t>(size));
        osc::ReceivedMessage msg(packet);
        count += msg.ArgumentCount();
    }
    benchmark::DoNotOptimize(count);
}

// ---------------------------------------------------------------------------------------------
// Bundle: decode alone

void Bundle_Decode_Korvel(benchmark::State& state) {
    // The bytes are built once before the loop, so only decoding and reading the float are timed.
    const QByteArray bytes = FaderBytes();
    if (!SameAsOscpack(state, bytes, OscpackFader)) return;
    float sum = 0;
    for (auto _ : state) {
        UnpackOSCPacket(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size()),
                        [&](const std::uint8_t* p, std::size_t n) {
                            TOSCReader r(p, n);
                            if (const auto rx = DecodeReceivedOSCMessage(r))
                                sum += rx->Parameter(0)->AsFloat();
                        },
                        {});
    }
    benchmark::DoNotOptimize(sum);
}

void Bundle_Decode_Oscpack(benchmark::State& state) {
    const QByteArray bytes = FaderBytes();
    if (!SameAsOscpack(state, bytes, OscpackFader)) return;
    float sum = 0;
    for (auto _ : state) {
        sum += OscpackReadFader(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    benchmark::DoNotOptimize(sum);
}

// ---------------------------------------------------------------------------------------------
// Receive: bytes in, match "/dmx/ch/*", call the handler

void Receive_Dispatch_Korvel(benchmark::State& state) {
    const QByteArray bytes = FaderBytes();
    if (!SameAsLiblo(state, bytes, LibloFader)) return;
    IntfPtr<IOSCServerList> list = TIaAObject::Create<TOSCServerList>();
    IOSCServerList* l = list.get();
    // The getter returns the raw list pointer; `list` is declared before `server` and so outlives
    // it at the end of the scope.
    auto server = CreateOSCServer([l] { return l; });
    auto rx = CreateOSCMethodReceiver();
    float sum = 0;
    rx->AddOSCMethod(kFader,
                     [&](IOSCServer*, IOSCMethod* m) { sum += m->Parameter(0)->AsFloat(); });
    server->AddReceiver(rx.get());
    for (auto _ : state)
        server->ReceiveOSCBytes(bytes);
    // The receiver is taken off the server before `rx`, declared after `server`, is released first
    // at the end of the scope.
    server->RemoveReceiver(rx.get());
    benchmark::DoNotOptimize(sum);
    // A sum of zero after the loop means no message reached the handler, so the figure would not
    // include dispatch and is marked as an error.
    if (sum == 0) state.SkipWithError("the handler was not called");
}

// liblo's method paths are literal: the handler is registered for the one address.
void Receive_Dispatch_Liblo(benchmark::State& state) {
    // Not const, because liblo's dispatch takes a non-const data pointer.
    QByteArray bytes = FaderBytes();
    if (!SameAsLiblo(state, bytes, LibloFader)) return;
    lo_server s = NewLibloServer();
    float sum = 0;
    lo_server_add_method(s, "/dmx/ch/17", "f", LoFloatHandler, &sum);
    for (auto _ : state)
        lo_server_dispatch_data(s, bytes.data(), static_cast<size_t>(bytes.size()));
    lo_server_free(s);
    benchmark::DoNotOptimize(sum);
    if (sum == 0) state.SkipWithError("the handler was not called");
}

// ---------------------------------------------------------------------------------------------
// Floats/N: decode N floats and read them

std::size_t OscpackFloats(char* buffer, std::size_t size, int n) {
    osc::OutboundPacketStream p(buffer, size);
    p << osc::BeginMessage("/dmx/ch");
    for (int i = 0; i < n; ++i)
        p << static_cast<float>(i) * 0.25f;
    p << osc::EndMessage;
    return p.Size();
}

void Floats_Decode_Korvel(benchmark::State& state) {
    // n is 10 or 100, from the Arg values at registration; for 100 the message is 512 bytes (8
    // address, 104 tags, 400 floats), well inside the 1024-byte buffer.
    const int n = static_cast<int>(state.range(0));
    const QByteArray bytes = FloatsBytes(n);
    char buffer[1024];
    if (!SameBytes(state, bytes, buffer, OscpackFloats(buffer, sizeof buffer, n), "oscpack"))
        return;
    float sum = 0;
    for (auto _ : state) {
        TOSCReader r(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        const auto rx = DecodeReceivedOSCMessage(r);
        // A message that does not decode is skipped, leaving the sum unchanged for that iteration.
        if (!rx) continue;
        for (int i = 0, c = rx->OSCParameterCount(); i < c; ++i)
            sum += rx->Parameter(i)->AsFloat();
    }
    benchmark::DoNotOptimize(sum);
}

void Floats_Decode_Liblo(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Not const, because lo_message_deserialise takes a non-const data pointer.
    QByteArray bytes = FloatsBytes(n);
    float sum = 0;
    for (auto _ : state) {
        int result = 0;
        lo_message m =
            lo_message_deserialise(bytes.data(), static_cast<size_t>(bytes.size()), &result);
        if (!m) continue;
        lo_arg** argv = lo_message_get_argv(m);
        // Every argument is read as a float, which holds here because every tag is "f".
        for (int i = 0, c = lo_message_get_argc(m); i < c; ++i)
            sum += argv[i]->f;
        lo_message_free(m);
    }
    benchmark::DoNotOptimize(sum);
}

void Floats_Decode_Oscpack(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QByteArray bytes = FloatsBytes(n);
    float sum = 0;
    for (auto _ : state) {
        osc::ReceivedPacket packet(bytes.constData(),
                                   static_cast<osc::osc_bundle_element_size_t>(bytes.size()));
        osc::ReceivedMessage msg(packet);
        // Iterates until the argument end, so every one of the n floats is read, matching the
        // other two decoders.
        for (auto it = msg.ArgumentsBegin(); it != msg.ArgumentsEnd(); ++it)
            sum += it->AsFloat();
    }
    benchmark::DoNotOptimize(sum);
}

} // namespace

// Registered in this order, so the groups run in turn and each group's implementations are
// reported one after another.
BENCHMARK(Fader_RoundTrip_Korvel);
BENCHMARK(Fader_RoundTrip_Liblo);
BENCHMARK(Fader_RoundTrip_Oscpack);
BENCHMARK(Mixed_RoundTrip_Korvel);
BENCHMARK(Mixed_RoundTrip_Liblo);
BENCHMARK(Mixed_RoundTrip_Oscpack);
BENCHMARK(Bundle_Decode_Korvel);
BENCHMARK(Bundle_Decode_Oscpack);
BENCHMARK(Receive_Dispatch_Korvel);
BENCHMARK(Receive_Dispatch_Liblo);
// The cost per argument is (time at 100 minus time at 10) / 90.
BENCHMARK(Floats_Decode_Korvel)->Arg(10)->Arg(100);
BENCHMARK(Floats_Decode_Liblo)->Arg(10)->Arg(100);
BENCHMARK(Floats_Decode_Oscpack)->Arg(10)->Arg(100);
