// Gain messages: what we send (the live "TfFF" form with channel I + 1, -1 for the master) and
// how received messages are applied: every channel for "*", the master for -1, numbers
// outside the block skipped without stopping the rest, ranges cut to the block, bad arguments
// refused, and transmission held while applying. liblo stands as the independent peer.
#include "BlockTestSupport.h"

#include "blocks/Gains.OSC.h"
#include "blocks/Gains.h"
#include "osc/OSC.ServerList.h"

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

// Builds a four-channel block with a master and an OSC server, and counts every gain change along
// with the ones made while transmission was allowed; the tests expect the second count to stay at
// zero.
struct TReceiving {
    TReceiving() {
        List = TIaAObject::Create<TOSCServerList>();
        IOSCServerList* list = List.get();
        // The server reaches the list through a lambda that captures the raw pointer. List is
        // declared before Server, so it is destroyed after it and outlives every call the server
        // can make.
        Server = CreateOSCServer([list] { return list; });
        Gains = TIaAObject::Create<TGains>(DefaultVQCreators());
        Gains->SetNChannels(4);
        Gains->SetHasMaster(true);
        // Every change made while applying must find transmission held.
        auto watch = [this](IGain*) {
            ++Changes;
            if (Server->IsTxAllowed()) ++ChangesWhileTxAllowed;
        };
        // Transmission is allowed before anything is applied, so each test can check that it is
        // allowed again afterwards and not just left off.
        Server->AllowTx(true);
        for (int i = 0; i < 4; ++i)
            HookAfterBlock(Gains->getChannels(i).get(), watch);
        HookAfterBlock(Gains->Master().get(), watch);
    }
    // Keeps the block's own handler and adds the watcher.
    static void HookAfterBlock(IGain* AGain, std::function<void(IGain*)> AWatch) {
        // The block's own handler is read before it is replaced and runs before the watcher, so
        // the block behaves as it would without the hook.
        TChangedGain own = AGain->OnChanged();
        AGain->SetOnChanged([own, AWatch](IGain* g) {
            if (own) own(g);
            AWatch(g);
        });
    }
    IntfPtr<TOSCServerList> List;
    IntfPtr<IOSCServer> Server;
    IntfPtr<TGains> Gains;
    int Changes = 0;
    int ChangesWhileTxAllowed = 0;
};

IntfPtr<IOSCMethod> Decode(const QByteArray& ABytes) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    // A failed decode is recorded as a test failure, but the method is still returned.
    EXPECT_TRUE(m->FromOSCBytes(ABytes, false));
    return m;
}

// A message written by liblo.
QByteArray LoBytes(const char* APath, lo_message AMessage) {
    std::size_t size = 0;
    // lo_message_serialise allocates the buffer itself when given null. It is freed with free once
    // QByteArray has copied it. The message is freed too, so each lo_message passed in may be used
    // only once.
    void* data = lo_message_serialise(AMessage, APath, nullptr, &size);
    QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    std::free(data);
    lo_message_free(AMessage);
    return bytes;
}

lo_message LoValueMuteInvert(float AValue, bool AMute, bool AInvert) {
    lo_message m = lo_message_new();
    // T and F carry no data bytes in OSC, so the message is one float followed by two bool type
    // tags.
    lo_message_add_float(m, AValue);
    AMute ? lo_message_add_true(m) : lo_message_add_false(m);
    AInvert ? lo_message_add_true(m) : lo_message_add_false(m);
    return m;
}

TEST(GainsOSC, OurLiveMessageDecodesInLibloWithTheSameAddressTagsAndValues) {
    auto g = TIaAObject::Create<TGain>();
    g->SetValueDB(-12.5f);
    g->SetMute(true);
    struct TCase {
        _GainToOSC* Routine;
        int Index;
        const char* Path;
    } cases[] = {{&GainToOSCOut, 1, "/out2/gain"},
                 {&GainToOSCOut, -1, "/out-1/gain"},
                 {&GainToOSCIn, 0, "/in1/gain"}};
    for (const auto& c : cases) {
        IntfPtr<IOSCMethod> m;
        (*c.Routine)(g.get(), c.Index, m);
        const QByteArray bytes = m->AsOSCBytes();
        EXPECT_EQ(
            QString::fromLatin1(lo_get_path(const_cast<char*>(bytes.constData()), bytes.size())),
            c.Path);
        // Parsing with liblo instead of our own decoder checks the bytes against a separate OSC
        // implementation.
        int result = 0;
        lo_message lm = lo_message_deserialise(const_cast<char*>(bytes.constData()),
                                               static_cast<std::size_t>(bytes.size()), &result);
        ASSERT_TRUE(lm) << c.Path << " liblo error " << result;
        EXPECT_STREQ(lo_message_get_types(lm), "TfTF") << c.Path;
        lo_arg** argv = lo_message_get_argv(lm);
        float v;
        // argv[1] points at the float, the second argument. Its four bytes are copied into v with
        // memcpy.
        std::memcpy(&v, static_cast<const void*>(argv[1]), 4);
        EXPECT_NEAR(v, -12.5f, 1e-4) << c.Path;
        lo_message_free(lm);
    }
}

TEST(GainsOSC, WhatLibloSendsIsAppliedInTheReceivedForms) {
    TReceiving r;
    OSCToGainOut(r.Server.get(), r.Gains.get(),
                 Decode(LoBytes("/out2/gain", LoValueMuteInvert(-6.0f, true, true))).get());
    // Number 2 in the path is index 1. -6 dB gives a linear value of 10^(-6/20), about 0.501187.
    IntfPtr<IGain> g = r.Gains->getChannels(1);
    EXPECT_NEAR(g->Value(), 0.501187f, 1e-6);
    EXPECT_TRUE(g->Mute());
    EXPECT_TRUE(g->Invert());

    lo_message mute = lo_message_new();
    lo_message_add_false(mute);
    OSCToGainMuteOut(r.Server.get(), r.Gains.get(), Decode(LoBytes("/out2/gain/mute", mute)).get());
    EXPECT_FALSE(g->Mute());

    lo_message value = lo_message_new();
    lo_message_add_float(value, -20.0f);
    // "/in3" is applied to the same block and lands on index 2.
    OSCToGainValueIn(r.Server.get(), r.Gains.get(),
                     Decode(LoBytes("/in3/gain/value", value)).get());
    EXPECT_NEAR(r.Gains->getChannels(2)->ValueDB(), -20.0f, 1e-4);

    // Changes above zero proves the watcher ran, which is what makes the zero count of changes
    // while transmission was allowed meaningful.
    EXPECT_GT(r.Changes, 0);
    EXPECT_EQ(r.ChangesWhileTxAllowed, 0);
    EXPECT_TRUE(r.Server->IsTxAllowed());
}

TEST(GainsOSC, ChannelNumbersAreAppliedWithinTheBlockOnly) {
    struct TCase {
        const char* Path;
        std::vector<int> Muted; // channel indexes, -1 the master
    } cases[] = {
        {"/out*/gain", {0, 1, 2, 3}},
        {"/out-1/gain", {-1}},
        {"/out[0,2,9,3]/gain", {1, 2}}, // outside numbers skipped, the rest applied
        {"/out[4,-1,7]/gain", {3, -1}},
        {"/out[1-2000000000]/gain", {0, 1, 2, 3}},
        {"/out0/gain", {}},
        {"/out[-5--2]/gain", {}},
        {"/outx/gain", {}},
    };
    // For "[0,2,9,3]", numbers 2 and 3 map to indexes 1 and 2, while 0 and 9 fall outside four
    // channels. For "[4,-1,7]", 4 maps to index 3 and -1 to the master. Expected lists give
    // channels first and the master last, the order in which they are collected below.
    for (const auto& c : cases) {
        TReceiving r;
        // The two-second bound fails any handling whose time grows with the width of a range such
        // as 1-2000000000, instead of cutting it to the four channels.
        const auto start = std::chrono::steady_clock::now();
        OSCToGainOut(r.Server.get(), r.Gains.get(),
                     Decode(LoBytes(c.Path, LoValueMuteInvert(-3.0f, true, false))).get());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.Path;
        std::vector<int> muted;
        for (int i = 0; i < 4; ++i)
            if (r.Gains->getChannels(i)->Mute()) muted.push_back(i);
        if (r.Gains->Master()->Mute()) muted.push_back(-1);
        EXPECT_EQ(muted, c.Muted) << c.Path;
        // Checked even when nothing matched, as with "/outx/gain", so transmission must be allowed
        // again on every way out.
        EXPECT_TRUE(r.Server->IsTxAllowed()) << c.Path;
        EXPECT_EQ(r.ChangesWhileTxAllowed, 0) << c.Path;
    }
}

TEST(GainsOSC, TheMasterIsNeverInvertedFromTheWire) {
    TReceiving r;
    OSCToGainOut(r.Server.get(), r.Gains.get(),
                 Decode(LoBytes("/out-1/gain", LoValueMuteInvert(-1.0f, false, true))).get());
    EXPECT_NEAR(r.Gains->Master()->ValueDB(), -1.0f, 1e-4);
    EXPECT_FALSE(r.Gains->Master()->Invert());
}

TEST(GainsOSC, BadArgumentsLeaveTheBlockAsItWas) {
    auto nanMessage = [] { return LoValueMuteInvert(std::nanf(""), true, true); };
    auto infMessage = [] {
        return LoValueMuteInvert(std::numeric_limits<float>::infinity(), true, true);
    };
    auto missing = [] {
        lo_message m = lo_message_new();
        lo_message_add_float(m, -3.0f);
        return m;
    };
    auto wrongType = [] {
        lo_message m = lo_message_new();
        lo_message_add_string(m, "loud");
        lo_message_add_true(m);
        lo_message_add_true(m);
        return m;
    };
    auto stringFlag = [] {
        lo_message m = lo_message_new();
        lo_message_add_float(m, -3.0f);
        lo_message_add_string(m, "T");
        lo_message_add_true(m);
        return m;
    };
    // Unary plus turns each captureless lambda into a plain function pointer, so all five share
    // one type in the initializer list. A fresh TReceiving per case starts the counts at zero.
    for (auto make : {+nanMessage, +infMessage, +missing, +wrongType, +stringFlag}) {
        TReceiving r;
        OSCToGainOut(r.Server.get(), r.Gains.get(), Decode(LoBytes("/out*/gain", make())).get());
        EXPECT_EQ(r.Changes, 0);
        EXPECT_TRUE(r.Server->IsTxAllowed());
    }
    // Silence is a level.
    TReceiving r;
    OSCToGainOut(
        r.Server.get(), r.Gains.get(),
        Decode(LoBytes("/out1/gain",
                       LoValueMuteInvert(-std::numeric_limits<float>::infinity(), false, false)))
            .get());
    // Negative infinity dB is accepted and maps to a linear value of exactly zero, unlike NaN and
    // positive infinity above.
    EXPECT_EQ(r.Gains->getChannels(0)->Value(), 0.0f);
}

TEST(GainsOSC, FootprintsAreCopiedAsTheyStand) {
    // The strings are compared literally, including spacing and separators, so any edit to the
    // footprint text fails here.
    EXPECT_EQ(OSCFootprint_GainOutLive.ArgVisibility, "oh;m,m,m");
    EXPECT_EQ(OSCFootprint_GainInLive.ArgVisibility, "oh;m;m");
    EXPECT_EQ(OSCFootprint_GainInInc.Description, "Increment (or decrement) channel's value");
    EXPECT_EQ(OSCFootprint_GainOut.ArgDescriptions,
              "Channel's value (in dBs);Mute channel; Invert channel");
    EXPECT_EQ(OSCFootprint_GainOutMute.ArgNames, "Mute");
    EXPECT_EQ(OSCFootprint_GainOutFade.ArgNames, "Muted");
    EXPECT_EQ(OSCFootprint_GainInMute.ArgNameDescriptions, "Input Channel");
}

} // namespace
