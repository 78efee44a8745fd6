// The equalisers' OSC messages against liblo as the independent peer: a band message liblo
// writes is applied without anything going back, and what we send liblo reads as "Tifff".
// Also the bad bands a peer may send and the expansion of channel and band numbers.
#include "EQTestSupport.h"

#include "blocks/EQU.OSC.h"
#include "blocks/EQU.Parametric.Form.h"
#include "osc/OSC.Server.h"
#include "tests/support/MsgRecorder.h"

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

using namespace korvel;
using namespace korvel::eqtest;

namespace {

QByteArray LoBytes(const char* APath, lo_message AMessage) {
    std::size_t size = 0;
    void* data = lo_message_serialise(AMessage, APath, nullptr, &size);
    QByteArray out(static_cast<const char*>(data), static_cast<qsizetype>(size));
    std::free(data);
    lo_message_free(AMessage);
    return out;
}

QByteArray LoBand(const char* APath, std::int32_t AType, float AF, float AG, float AQ) {
    lo_message m = lo_message_new();
    lo_message_add_int32(m, AType);
    lo_message_add_float(m, AF);
    lo_message_add_float(m, AG);
    lo_message_add_float(m, AQ);
    return LoBytes(APath, m);
}

// One datagram holding ACount band messages; message i is AMake(i) (its path and arguments).
QByteArray LoBundle(int ACount,
                    const std::function<std::pair<const char*, lo_message>(int)>& AMake) {
    lo_timetag now{0, 1};
    lo_bundle b = lo_bundle_new(now);
    for (int i = 0; i < ACount; ++i) {
        const auto [path, message] = AMake(i);
        lo_bundle_add_message(b, path, message);
    }
    std::size_t size = 0;
    void* data = lo_bundle_serialise(b, nullptr, &size);
    QByteArray out(static_cast<const char*>(data), static_cast<qsizetype>(size));
    std::free(data);
    // The bundle's messages and paths go with it.
    lo_bundle_free_recursive(b);
    return out;
}

lo_message LoBandArgs(std::int32_t AType, float AF, float AG, float AQ) {
    lo_message m = lo_message_new();
    lo_message_add_int32(m, AType);
    lo_message_add_float(m, AF);
    lo_message_add_float(m, AG);
    lo_message_add_float(m, AQ);
    return m;
}

// Four output equalisers behind one server, and a processor that sends every accepted band
// change back to the peer, as a device model does.
struct TFourOutputs {
    TFourOutputs() {
        Server = TIaAObject::Create<TOSCServer>();
        Server->SetOSCOnSendBytes([this](IOSCServer*, const QByteArray& B, bool& R) {
            Sent.push_back(B);
            R = true;
        });
        Receiver = CreateOSCMethodReceiver();
        Receiver->AddOSCMethod(EQFootprint_Out, [this](IOSCServer* S, IOSCMethod* M) {
            OSCToEQOut(S, M, 4, [this](int c) { return c >= 0 && c < 4 ? EQ[c].get() : nullptr; });
        });
        Server->AddReceiver(Receiver.get());
        for (int c = 0; c < 4; ++c) {
            EQ[c] = NewEQ();
            EQ[c]->SetNBands(5);
            ServerOf(EQ[c].get())
                ->RegisterMsgHandler(
                    msgEqualizerSOSChanged,
                    [this, c](IMsgServer*, const TGUID&, void*, TMsgParams P) {
                        ++Changes;
                        IntfPtr<IOSCMethod> m;
                        EQBandToOSCOut(nullptr, *static_cast<ISOS**>(P[1]),
                                       *static_cast<int*>(P[3]), c, m);
                        Server->SendOSCMethod(m.get());
                    },
                    TMsgOwner(this), nullptr);
        }
    }
    ~TFourOutputs() {
        for (auto& eq : EQ)
            ServerOf(eq.get())->UnregisterMsgOwner(TMsgOwner(this));
        Server->RemoveReceiver(Receiver.get());
    }
    IntfPtr<TOSCServer> Server;
    IntfPtr<IOSCMethodReceiverDefault> Receiver;
    IntfPtr<IEqualizer> EQ[4];
    std::vector<QByteArray> Sent;
    int Changes = 0;
};

} // namespace

TEST(EQOSC, LibloBandMessageSetsOneBandAndNothingGoesBack) {
    TFourOutputs outs;
    outs.Server->ReceiveOSCBytes(LoBand("/out2/eq/3", 1, 1000.0f, 6.0f, 1.0f));
    IntfPtr<ISOS> band = outs.EQ[1]->getSOS(0, 2);
    EXPECT_EQ(band->TipoFiltro(), FPeak);
    EXPECT_EQ(band->frec(), 1000.0f);
    EXPECT_EQ(band->GdB(), 6.0f);
    EXPECT_EQ(band->Q(), 1.0f);
    EXPECT_EQ(outs.Changes, 1) << "one update: listeners hear of it once";
    EXPECT_TRUE(outs.Sent.empty()) << "nothing is sent back to the peer";
    EXPECT_TRUE(outs.Server->IsTxAllowed()) << "transmission is on again";
    for (int c : {0, 2, 3})
        for (int b = 0; b < 5; ++b)
            EXPECT_EQ(outs.EQ[c]->getSOS(0, b)->TipoFiltro(), FBypass);
    ExpectSumsCurrent(outs.EQ[1].get());

    // A local edit afterwards goes out, and liblo reads it as "Tifff".
    SetBand(outs.EQ[3].get(), 4, FHighShelving, 9000, -3, 0.707f);
    ASSERT_EQ(outs.Sent.size(), 1u);
    int result = 0;
    lo_message m = lo_message_deserialise(outs.Sent[0].data(),
                                          static_cast<std::size_t>(outs.Sent[0].size()), &result);
    ASSERT_TRUE(m) << "liblo error " << result;
    char* path = lo_get_path(outs.Sent[0].data(), static_cast<ssize_t>(outs.Sent[0].size()));
    EXPECT_STREQ(path, "/out4/eq/5");
    EXPECT_STREQ(lo_message_get_types(m), "Tifff");
    lo_arg** argv = lo_message_get_argv(m);
    std::int32_t type;
    float f, g, q;
    std::memcpy(&type, argv[1], 4);
    std::memcpy(&f, argv[2], 4);
    std::memcpy(&g, argv[3], 4);
    std::memcpy(&q, argv[4], 4);
    EXPECT_EQ(type, int(FHighShelving));
    EXPECT_EQ(f, 9000.0f);
    EXPECT_EQ(g, -3.0f);
    EXPECT_EQ(q, 0.707f);
    lo_message_free(m);
}

TEST(EQOSC, WildcardsExpandOverExistingChannelsAndBandsOnly) {
    TFourOutputs outs;
    struct TCase {
        const char* Path;
        int Changes;
    };
    const TCase cases[] = {
        {"/out*/eq/1", 4}, {"/out3/eq/*", 5}, {"/out9/eq/1", 0},  {"/out0/eq/1", 0},
        {"/out2/eq/6", 0}, {"/out2/eq/0", 0}, {"/out2/eq/-1", 0}, {"/out1/eq/x", 0},
    };
    // Each case with a gain of its own: values a band already has would change nothing.
    float gain = 3.0f;
    for (const TCase& c : cases) {
        outs.Changes = 0;
        gain += 1.0f;
        outs.Server->ReceiveOSCBytes(LoBand(c.Path, 1, 500.0f, gain, 2.0f));
        EXPECT_EQ(outs.Changes, c.Changes) << c.Path;
    }
    EXPECT_EQ(ExpandOSCNameNumbers("1?", 12), (std::vector<int>{10, 11, 12}));
    EXPECT_TRUE(ExpandOSCNameNumbers("", 12).empty());
    EXPECT_TRUE(outs.Sent.empty());
}

TEST(EQOSC, BandsOfNoDesignOrNoNumberAreRefusedAndLeaveTheBand) {
    TFourOutputs outs;
    outs.Server->ReceiveOSCBytes(LoBand("/out1/eq/2", 1, 800.0f, 4.0f, 1.5f));
    ASSERT_EQ(outs.Changes, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct TCase {
        std::int32_t Type;
        float F, G, Q;
    } cases[] = {{20, 800, 4, 1.5f},  {-1, 800, 4, 1.5f}, {1, nan, 4, 1.5f},
                 {1, 800, inf, 1.5f}, {1, 800, 4, -inf},  {255, 1, 1, 1}};
    for (const TCase& c : cases)
        outs.Server->ReceiveOSCBytes(LoBand("/out1/eq/2", c.Type, c.F, c.G, c.Q));
    EXPECT_EQ(outs.Changes, 1);
    IntfPtr<ISOS> band = outs.EQ[0]->getSOS(0, 1);
    EXPECT_EQ(band->TipoFiltro(), FPeak);
    EXPECT_EQ(band->frec(), 800.0f);
    EXPECT_EQ(band->GdB(), 4.0f);
    ExpectSumsCurrent(outs.EQ[0].get());
    // Too few arguments: not this method at all, nothing changes.
    lo_message m = lo_message_new();
    lo_message_add_int32(m, 1);
    outs.Server->ReceiveOSCBytes(LoBytes("/out1/eq/2", m));
    EXPECT_EQ(outs.Changes, 1);

    // A frequency at or below 0 is none: the band keeps its own and takes the rest.
    outs.Server->ReceiveOSCBytes(LoBand("/out1/eq/2", 1, -100.0f, 5.0f, 1.5f));
    EXPECT_EQ(outs.Changes, 2);
    EXPECT_EQ(band->frec(), 800.0f);
    EXPECT_EQ(band->GdB(), 5.0f);
    ExpectSumsCurrent(outs.EQ[0].get());
}

TEST(EQOSC, InitAndInputMessages) {
    IntfPtr<IOSCMethod> init;
    EQInitToOSC(2, init);
    EXPECT_EQ(init->OSCMethodAddress(), "/out3/eq/init");
    ASSERT_EQ(init->OSCParameterCount(), 1);
    EXPECT_EQ(init->Parameter(0)->ParamType(), opTrue);
    EXPECT_TRUE(init->Parameter(0)->AsBool());
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(2);
    SetBand(eq.get(), 1, FNotch, 50, 0, 10);
    IntfPtr<IOSCMethod> in;
    EQBandToOSCIn(nullptr, eq->getSOS(0, 1).get(), 1, 0, in);
    EXPECT_EQ(in->OSCMethodAddress(), "/in1/eq/2");
    EXPECT_EQ(in->Parameter(1)->AsInt(), int(FNotch));
    EXPECT_EQ(in->Parameter(4)->AsFloat(), 10.0f);

    // An input message applies to the input side only.
    IntfPtr<IOSCMethod> rx = CreateOSCMethod();
    const QByteArray bytes = LoBand("/in1/eq/1", 2, 200.0f, 0.0f, 0.707f);
    ASSERT_TRUE(rx->FromOSCBytes(bytes, false));
    int asked = 0;
    OSCToEQOut(nullptr, rx.get(), 1, [&](int) {
        ++asked;
        return eq.get();
    });
    EXPECT_EQ(asked, 0) << "an input address names no output";
    OSCToEQIn(nullptr, rx.get(), 1, [&](int) {
        ++asked;
        return eq.get();
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(eq->getSOS(0, 0)->TipoFiltro(), FLowPass);
}

// A datagram of many band messages (a peer's, or a device's report of every band): what it
// names is applied whole, each band it changes is announced once, each equaliser's sums are
// made again once and its chart drawn once. Values a band has already change nothing.
TEST(EQOSC, ADatagramOfBandMessagesCostsTheBandsItChangesNotTheMessagesItHolds) {
    TFourOutputs outs;
    auto form = std::make_unique<TFormEQParametric>();
    form->SetInstOwner(FindPart<IInstance>(outs.EQ[1]).get());
    TChart* chart = form->Chart()->Chart();
    test::TMsgRecorder rec(ServerOf(outs.EQ[1].get()),
                           {msgEqualizerSOSChanged, msgFreqResponseChanged});
    std::uint64_t work[4];
    for (int c = 0; c < 4; ++c)
        work[c] = Impl(outs.EQ[c].get())->ResponseWork();
    int repaints = chart->Repaints();

    // 200 messages for every band of every output, between two designs; the last is a 1 kHz peak.
    constexpr int N = 200;
    const QByteArray alternating = LoBundle(N, [](int i) {
        const bool last = (i % 2) == (N - 1) % 2;
        return std::pair("/out*/eq/*",
                         LoBandArgs(last ? FPeak : FLowShelving, last ? 1000.0f : 300.0f,
                                    last ? 6.0f : -4.0f, last ? 1.0f : 0.8f));
    });
    outs.Server->ReceiveOSCBytes(alternating);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        for (int b = 0; b < 5; ++b) {
            IntfPtr<ISOS> band = outs.EQ[c]->getSOS(0, b);
            EXPECT_EQ(band->TipoFiltro(), FPeak);
            EXPECT_EQ(band->frec(), 1000.0f);
            EXPECT_EQ(band->GdB(), 6.0f);
            EXPECT_EQ(band->Q(), 1.0f);
        }
        EXPECT_LE(Impl(outs.EQ[c].get())->ResponseWork() - work[c], 5u)
            << "the sums are made once, one response per band";
        ExpectSumsCurrent(outs.EQ[c].get());
    }
    EXPECT_EQ(outs.Changes, 4 * 5) << "each changed band is announced once";
    EXPECT_EQ(rec.Count(msgEqualizerSOSChanged), 5);
    EXPECT_EQ(rec.Count(msgFreqResponseChanged), 1) << "the response once per equaliser";
    EXPECT_EQ(chart->Repaints() - repaints, 1) << "the chart is drawn once";
    EXPECT_TRUE(outs.Sent.empty()) << "nothing is sent back to the peer";
    EXPECT_TRUE(outs.Server->IsTxAllowed());

    // The same values again, many times over: nothing changes, nothing is announced or drawn.
    outs.Changes = 0;
    rec.Types.clear();
    repaints = chart->Repaints();
    for (int c = 0; c < 4; ++c)
        work[c] = Impl(outs.EQ[c].get())->ResponseWork();
    outs.Server->ReceiveOSCBytes(LoBundle(
        N, [](int) { return std::pair("/out*/eq/*", LoBandArgs(FPeak, 1000.0f, 6.0f, 1.0f)); }));
    EXPECT_EQ(outs.Changes, 0);
    EXPECT_TRUE(rec.Types.empty());
    EXPECT_EQ(chart->Repaints(), repaints);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Impl(outs.EQ[c].get())->ResponseWork(), work[c]);

    // One message outside any datagram (as a device model's own reading applies it) is
    // announced at once.
    IntfPtr<IOSCMethod> rx = CreateOSCMethod();
    ASSERT_TRUE(rx->FromOSCBytes(LoBand("/out2/eq/4", FNotch, 70.0f, 0.0f, 4.0f), false));
    OSCToEQOut(outs.Server.get(), rx.get(), 4,
               [&](int c) { return c >= 0 && c < 4 ? outs.EQ[c].get() : nullptr; });
    EXPECT_EQ(outs.Changes, 1);
    EXPECT_EQ(rec.Count(msgEqualizerSOSChanged), 1);
    EXPECT_EQ(outs.EQ[1]->getSOS(0, 3)->TipoFiltro(), FNotch);
    ExpectSumsCurrent(outs.EQ[1].get());
    EXPECT_TRUE(outs.Sent.empty());
}

// Under a hold only the bands ApplyBand changes wait for its end; an edit of another kind meanwhile
// (the operator's, in a wait a received message started) is announced at once, and the sums
// read meanwhile are those of the sections as they are.
TEST(EQOSC, UnderAHoldOnlyAppliedBandsWait) {
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(3);
    TEqualizer* block = Impl(eq.get());
    test::TMsgRecorder rec(ServerOf(eq.get()), {msgEqualizerSOSChanged, msgFreqResponseChanged});
    {
        const TReceivedChangeHold held(block, eq.get(), nullptr);
        ASSERT_TRUE(block->ApplyBand(0, FPeak, 500.0f, 4.0f, 1.0f, "test"));
        ASSERT_TRUE(block->ApplyBand(0, FPeak, 600.0f, 4.0f, 1.0f, "test"));
        EXPECT_TRUE(rec.Types.empty());
        SetBand(eq.get(), 1, FNotch, 2000.0f, 0.0f, 3.0f);
        EXPECT_EQ(rec.Count(msgEqualizerSOSChanged), 1);
        ExpectSumsCurrent(eq.get());
    }
    EXPECT_EQ(rec.Count(msgEqualizerSOSChanged), 2);
    EXPECT_EQ(eq->getSOS(0, 0)->frec(), 600.0f);
    ExpectSumsCurrent(eq.get());
}

// A band received in a datagram marks the equaliser's instance modified as an edit does; a band
// the section pool cannot give is left a bypass and announced ("maximum filters reached") once,
// when the datagram is through, and marks nothing.
TEST(EQOSC, AReceivedBandMarksTheInstanceModifiedAndARefusedOneIsAnnounced) {
    TFourOutputs outs;
    IEqualizer* eq = outs.EQ[1].get();
    IntfPtr<IInstance> inst = FindPart<IInstance>(outs.EQ[1]);
    IntfPtr<TSOSPool> pool = TIaAObject::Create<TSOSPool>(1);
    Impl(eq)->SetSOSPool(pool.get());
    test::TMsgRecorder rec(ServerOf(eq), {msgEqualizerSOSChanged, msgEqualizerMaxFilters});
    struct TCase {
        const char* What;
        std::vector<std::pair<const char*, float>> Bands; // path and frequency of a peak
        bool Modified;
        int Refusals;
        int Announced;
    } const cases[] = {
        {"one band taken", {{"/out2/eq/1", 500.0f}, {"/out2/eq/1", 600.0f}}, true, 0, 1},
        {"a band taken, one refused", {{"/out2/eq/1", 700.0f}, {"/out2/eq/2", 800.0f}}, true, 1, 1},
        {"only refused bands",
         {{"/out2/eq/3", 900.0f}, {"/out2/eq/4", 950.0f}, {"/out2/eq/3", 990.0f}},
         false,
         1,
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        inst->SetModified(false);
        rec.Types.clear();
        outs.Server->ReceiveOSCBytes(LoBundle(static_cast<int>(c.Bands.size()), [&](int i) {
            const auto& [path, f] = c.Bands[static_cast<std::size_t>(i)];
            return std::pair(path, LoBandArgs(FPeak, f, 6.0f, 1.0f));
        }));
        EXPECT_EQ(inst->Modified(), c.Modified);
        EXPECT_EQ(rec.Count(msgEqualizerMaxFilters), c.Refusals);
        EXPECT_EQ(rec.Count(msgEqualizerSOSChanged), c.Announced);
        EXPECT_EQ(pool->GetUsedSOS(), 1);
        for (int b = 1; b < 5; ++b)
            EXPECT_EQ(eq->getSOS(0, b)->TipoFiltro(), FBypass) << b;
    }
    EXPECT_TRUE(outs.Server->IsTxAllowed());
}
