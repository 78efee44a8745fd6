// The delay block: limits fixed at creation, the four units, both stored forms and the
// "/in*/delay" and "/out*/delay" messages.
#include "blocks/Delays.Impl.h"
#include "devcomm/Intf.OT.Presets.h"
#include "tests/blocks/OSCBlockTestSupport.h"
#include "tests/support/MsgRecorder.h"

#include "foundation/XML.Persist.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

// Builds a delay block from the default creators; the limits go in as maximum first, then minimum.
// The channel count is set after creation, so with the default of 0 the block has no channels
// until a test sets them.
IntfPtr<IDelay> NewDelay(int AMax, int AMin, int AChannels = 0) {
    IntfPtr<IDelay> d = CreateDelay(DefaultVQCreators(), AMax, AMin);
    d->SetChannels(AChannels);
    return d;
}

// The block's instance part owns the message server; the tests record msgDelayChanged and
// msgDelayChannelsChanged there.
IMsgServer* ServerOf(IDelay* ABlock) {
    return FindPart<IInstance>(ABlock)->MsgServer().get();
}

// Saves into a fresh node named "Delay". The refusal cases spoil this tree, and Load reads it
// back.
IntfPtr<IXMLNode> Saved(IDelay* ABlock) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Delay"));
    FindPart<IXMLPersist>(ABlock)->SaveToXML(node.get());
    return node;
}

void Load(IDelay* ABlock, IXMLNode* ANode, TVersion AVersion) {
    FindPart<IXMLPersist>(ABlock)->LoadFromXML(ANode, TXMLParams{&AVersion});
}

// Reads every channel's delay in samples, in channel order; a block with no channels gives an
// empty vector.
std::vector<int> Samples(IDelay* ABlock) {
    std::vector<int> v;
    for (int i = 0; i < ABlock->GetChannels(); ++i)
        v.push_back(ABlock->getDelaysSamples(i));
    return v;
}

} // namespace

TEST(Delay, CreationTakesTheMaximumBeforeTheMinimum) {
    // The device's inputs and outputs.
    auto in = NewDelay(8191, 0, 2);
    EXPECT_EQ(in->DelayMin(), 0);
    EXPECT_EQ(in->DelayMax(), 8191);
    auto out = NewDelay(700, 1, 2);
    EXPECT_EQ(out->DelayMin(), 1);
    EXPECT_EQ(out->DelayMax(), 700);
    // A block whose minimum is 1 starts each channel at that minimum, not at 0.
    EXPECT_EQ(Samples(out.get()), (std::vector<int>{1, 1}));
    out->setDelaysSamples(0, 350);
    EXPECT_EQ(out->getDelaysSamples(0), 350);
    EXPECT_EQ(in->GetFSample(), 48000);
    // The class registry makes a stored block with its own limits.
    InitializeDelaysImpl();
    // Saves through the block's IIaAObject aggregate under an "Object" node. CreateObjectFromXML
    // then builds a new block from it, which must carry 1..700 and the 350-sample delay rather
    // than any default limits.
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Object"));
    IntfPtr<IIaAObject> agg;
    ASSERT_TRUE(Supports<IIaAObject>(out.get(), agg));
    SaveObjectToXML(node.get(), agg.get());
    TVersion v{2, 0, 0, 20};
    IntfPtr<IDelay> made = FindPart<IDelay>(CreateObjectFromXML(node.get(), TXMLParams{&v}).get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->DelayMin(), 1);
    EXPECT_EQ(made->DelayMax(), 700);
    EXPECT_EQ(made->getDelaysSamples(0), 350);
}

// Each row gives a rate, a unit, a value, the samples expected and the value read back. At 48000
// Hz, 10 ms is 480 samples. 1 m is 1/343.2*48000 ≈ 139.86 samples, rounded to 140, which reads
// back as 140/48000*343.2 ≈ 1.001 m. At 1000 Hz, 2.5, 3.5 and 4.5 ms are halfway cases and go to
// the even neighbours 2, 4 and 4.
TEST(Delay, UnitConversionsRoundToNearestWithTiesToEven) {
    struct Case {
        float fs;
        TDelayUnit unit;
        float value;
        int samples;
        float readBack;
    };
    const Case cases[] = {
        {48000, duMs, 10, 480, 10.0f},
        {48000, duMeters, 1, 140, 1.001f},
        {48000, duFeet, 1, 43, 43 / 48000.0f * 343.2f * 3.2808399f},
        {48000, duSamples, 77, 77, 77},
        {1000, duMs, 2.5f, 2, 2.0f},
        {1000, duMs, 3.5f, 4, 4.0f},
        {1000, duMs, 4.5f, 4, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fs << " " << c.unit << " " << c.value);
        // A maximum of 48000 samples keeps every row inside the limits, so only rounding is
        // tested.
        auto d = NewDelay(48000, 0, 1);
        d->SetFSample(c.fs);
        d->setDelays(c.unit, 0, c.value);
        EXPECT_EQ(d->getDelaysSamples(0), c.samples);
        EXPECT_FLOAT_EQ(d->getDelays(c.unit, 0), c.readBack);
    }
    // 480 samples at 48000 Hz are 10 ms, converted from samples to milliseconds.
    EXPECT_EQ(ConvertDelay(duSamples, duMs, 48000, 480), 10.0f);
}

TEST(Delay, SettersLimitAndAnnounceTheChannel) {
    auto d = NewDelay(48000, 0);
    // Each msgDelayChanged carries the channel index as an int behind its second parameter. The
    // test keeps only those indices, to check which channels were announced.
    test::TMsgRecorder log(ServerOf(d.get()), {msgDelayChanged, msgDelayChannelsChanged});
    std::vector<int> channels;
    log.OnMessage = [&](const TGUID& t, TMsgParams p) {
        if (t == msgDelayChanged) channels.push_back(*static_cast<int*>(p[1]));
    };
    d->SetChannels(4);
    EXPECT_EQ(Samples(d.get()), (std::vector<int>{0, 0, 0, 0}));
    // Setting the same count again sends no second channels-changed message.
    d->SetChannels(4);
    EXPECT_EQ(log.Count(msgDelayChannelsChanged), 1);
    // 60000 samples are limited to the maximum of 48000.
    d->setDelaysSamples(2, 60000);
    d->setDelaysSamples(1, -5); // already the minimum: no change
    d->setDelaysMs(3, 1e30f);   // far beyond: the maximum, no overflow
    d->setDelaysMs(0, NAN);     // ignored
    d->setDelaysMs(7, 5);       // no such channel
    EXPECT_EQ(Samples(d.get()), (std::vector<int>{0, 0, 48000, 48000}));
    // Only channels 2 and 3 changed value, so only they are announced. The clamped -5, the NaN and
    // the missing channel 7 send nothing.
    EXPECT_EQ(channels, (std::vector<int>{2, 3}));
    EXPECT_TRUE(FindPart<IInstance>(d)->Modified());
    // The rate changes what the other units read, not the samples.
    d->SetFSample(96000);
    // A rate of 0 is not taken: 48000 samples still read as 500 ms, which is the 96000 Hz rate set
    // before.
    d->SetFSample(0);
    EXPECT_EQ(d->getDelaysSamples(2), 48000);
    EXPECT_FLOAT_EQ(d->getDelaysMs(2), 500);
}

// The newer form stores DelayMax as an attribute, plus a "Delays" child with Count and one
// "DelayN" child per channel holding a "Delay" attribute.
TEST(Delay, StoredFormSwitchesAt2_0_0_20) {
    auto a = NewDelay(8191, 0, 3);
    a->setDelaysSamples(0, 10);
    a->setDelaysSamples(2, 300);
    IntfPtr<IXMLNode> node = Saved(a.get());
    EXPECT_EQ(node->Attribute(QStringLiteral("DelayMax"))->AsInt(), 8191);
    IntfPtr<IXMLNode> delays = node->Child(QStringLiteral("Delays"));
    ASSERT_TRUE(delays);
    EXPECT_EQ(delays->Attribute(QStringLiteral("Count"))->AsInt(), 3);
    EXPECT_EQ(delays->Child(QStringLiteral("Delay2"))->Attribute(QStringLiteral("Delay"))->AsInt(),
              300);
    // The older form keeps the delays in attributes of "Delays" (ignored by the newer one).
    delays->AddAttribute(QStringLiteral("Delay0"))->SetAsInt(7);
    delays->AddAttribute(QStringLiteral("Delay1"))->SetAsInt(8);
    delays->AddAttribute(QStringLiteral("Delay2"))->SetAsInt(9);

    auto b = NewDelay(8191, 0);
    test::TMsgRecorder log(ServerOf(b.get()), {msgDelayChanged});
    // The newer form gives {10, 0, 300}. Two change messages are sent, one for each of the two
    // channels whose loaded delay is not the starting 0.
    Load(b.get(), node.get(), {2, 0, 0, 20});
    EXPECT_EQ(Samples(b.get()), (std::vector<int>{10, 0, 300}));
    EXPECT_EQ(log.Count(msgDelayChanged), 2);

    auto c = NewDelay(8191, 0);
    test::TMsgRecorder logC(ServerOf(c.get()), {msgDelayChanged});
    // The older form reads the attributes 7, 8 and 9 instead and announces no delay change.
    Load(c.get(), node.get(), {2, 0, 0, 19});
    EXPECT_EQ(Samples(c.get()), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(logC.Count(msgDelayChanged), 0);
}

TEST(Delay, WhatThisProgramSavedComesBackAtItsOwnVersion) {
    auto a = NewDelay(700, 1, 6);
    a->setDelaysSamples(2, 321);
    a->setDelaysSamples(5, 7);
    IntfPtr<IXMLNode> node = Saved(a.get());
    auto b = NewDelay(700, 1, 6);
    // Loading at ProgramVersion() must read what Save wrote. Channels that were never set come
    // back at the minimum of 1.
    Load(b.get(), node.get(), ProgramVersion());
    EXPECT_EQ(Samples(b.get()), (std::vector<int>{1, 1, 321, 1, 1, 7}));
}

// Each refused document must throw EBlocksException whose message starts with "Malformed delay
// data". The block must stay untouched: one channel at 42, 48000 Hz and a maximum of 700. So a
// failed load may change nothing part way.
TEST(Delay, HostileDocumentsAreRefusedAndLoadedDelaysLimited) {
    auto base = NewDelay(700, 1, 2);
    base->setDelaysSamples(1, 500);
    struct Case {
        const char* what;
        std::function<void(IXMLNode*)> spoil;
    };
    const Case refused[] = {
        {"a rate of 0",
         [](IXMLNode* n) { n->Attribute(QStringLiteral("FSample"))->SetAsFloat(0); }},
        {"a negative rate",
         [](IXMLNode* n) { n->Attribute(QStringLiteral("FSample"))->SetAsFloat(-48000); }},
        {"a rate that is not a number",
         [](IXMLNode* n) { n->Attribute(QStringLiteral("FSample"))->SetAsFloat(NAN); }},
        {"a positive rate that is 0 as the block keeps it",
         [](IXMLNode* n) { n->Attribute(QStringLiteral("FSample"))->SetAsFloat(1e-50); }},
        {"a rate so small that the delays read as no finite time",
         [](IXMLNode* n) { n->Attribute(QStringLiteral("FSample"))->SetAsFloat(1e-40); }},
        {"a minimum above the maximum",
         [](IXMLNode* n) { n->Attribute(QStringLiteral("DelayMin"))->SetAsInt(800); }},
        {"a count beyond reason",
         [](IXMLNode* n) {
             n->Child(QStringLiteral("Delays"))
                 ->Attribute(QStringLiteral("Count"))
                 ->SetAsInt(2000000000);
         }},
        {"a negative count",
         [](IXMLNode* n) {
             n->Child(QStringLiteral("Delays"))->Attribute(QStringLiteral("Count"))->SetAsInt(-1);
         }},
        {"no delays", [](IXMLNode* n) { n->DeleteChild(QStringLiteral("Delays")); }},
    };
    // The base has a 500-sample delay. At a rate of 1e-40, 500/1e-40 = 5e42 s, which is beyond the
    // float range, hence "no finite time". 1e-50 is below the smallest positive float and becomes
    // 0.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        IntfPtr<IXMLNode> node = Saved(base.get());
        c.spoil(node.get());
        auto d = NewDelay(700, 1, 1);
        d->setDelaysSamples(0, 42);
        try {
            Load(d.get(), node.get(), {2, 0, 0, 20});
            ADD_FAILURE() << "loaded";
        } catch (const EBlocksException& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Malformed delay data")));
        }
        EXPECT_EQ(Samples(d.get()), (std::vector<int>{42}));
        EXPECT_EQ(d->GetFSample(), 48000);
        EXPECT_EQ(d->DelayMax(), 700);
    }
    // Delays outside the stored limits are brought inside them, in both forms.
    for (TVersion v : {TVersion{2, 0, 0, 20}, TVersion{2, 0, 0, 19}}) {
        // Both the children and the attributes get -9 and 2000000000, so whichever form the
        // version picks sees values outside 1..700. Both forms must clamp them to {1, 700}.
        IntfPtr<IXMLNode> node = Saved(base.get());
        IntfPtr<IXMLNode> delays = node->Child(QStringLiteral("Delays"));
        delays->Child(QStringLiteral("Delay0"))->Attribute(QStringLiteral("Delay"))->SetAsInt(-9);
        delays->Child(QStringLiteral("Delay1"))
            ->Attribute(QStringLiteral("Delay"))
            ->SetAsInt(2000000000);
        delays->AddAttribute(QStringLiteral("Delay0"))->SetAsInt(-9);
        delays->AddAttribute(QStringLiteral("Delay1"))->SetAsInt(2000000000);
        auto d = NewDelay(700, 1);
        Load(d.get(), node.get(), v);
        EXPECT_EQ(Samples(d.get()), (std::vector<int>{1, 700}));
    }
}

TEST(DelayOSC, AReceivedDelaySetsItsChannelWithoutEcho) {
    // The loop sends each received footprint to its handler; out has four channels and in has two.
    TOSCLoop loop;
    auto out = NewDelay(8191, 0, 4);
    auto in = NewDelay(8191, 0, 2);
    loop.On(OSCFootprint_DelayOut,
            [&](IOSCServer* s, IOSCMethod* m) { OSCToDelayOut(s, out.get(), m); });
    loop.On(OSCFootprint_DelayIn,
            [&](IOSCServer* s, IOSCMethod* m) { OSCToDelayIn(s, in.get(), m); });
    int tries = 0;
    test::TMsgRecorder echo(ServerOf(out.get()), {msgDelayChanged});
    // Every change on out is answered by building its outgoing message and offering it to the
    // loop. One try with nothing sent shows the message that caused the change is not echoed back,
    // and IsTxAllowed shows sending is allowed again afterwards.
    echo.OnMessage = [&](const TGUID&, TMsgParams p) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        DelayToOSCOut(out.get(), *static_cast<int*>(p[1]), m.get());
        ++tries;
        loop.TrySend(m.get());
    };
    auto five = [](IOSCMethod* x) { x->Parameter(0)->SetAsFloat(5.0f); };
    // Address "2" is the second channel, index 1, and 5 ms at 48000 Hz is 240 samples. A "*"
    // address sets every channel of in.
    loop.Receive(TOSCLoop::Message(OSCFootprint_DelayOut, QStringLiteral("2"), five).get());
    EXPECT_EQ(Samples(out.get()), (std::vector<int>{0, 240, 0, 0}));
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(loop.Sent.isEmpty());
    EXPECT_TRUE(loop.Server->IsTxAllowed());
    loop.Receive(TOSCLoop::Message(OSCFootprint_DelayIn, QStringLiteral("*"), five).get());
    EXPECT_EQ(Samples(in.get()), (std::vector<int>{240, 240}));

    // Not one finite float: refused before anything becomes samples.
    struct Case {
        const char* what;
        std::function<void(IOSCMethod*)> fill;
    };
    const Case bad[] = {
        {"NaN", [](IOSCMethod* x) { x->Parameter(0)->SetAsFloat(NAN); }},
        {"infinity", [](IOSCMethod* x) { x->Parameter(0)->SetAsFloat(-INFINITY); }},
        {"an integer", [](IOSCMethod* x) { x->Parameter(0)->SetAsInt(3); }},
        {"two floats", [](IOSCMethod* x) { x->OSCCreateParameter(opFloat)->SetAsFloat(1); }},
    };
    // Each bad message targets channel index 2 directly. The delay stays 0 and sending stays
    // allowed, so a refused message leaves no state behind.
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        auto m = TOSCLoop::Message(OSCFootprint_DelayOut, QStringLiteral("3"), c.fill);
        OSCToDelayOut(loop.Server.get(), out.get(), m.get());
        EXPECT_EQ(out->getDelaysSamples(2), 0);
        EXPECT_TRUE(loop.Server->IsTxAllowed());
    }
}

// Channel index 2 goes out as "/in3/delay" or "/out3/delay", with a true flag followed by the
// delay in ms. 480 samples at 48000 Hz give 10.0. The message is round-tripped through its bytes
// so the encoded form is checked.
TEST(DelayOSC, SentFormCarriesLiveAndMilliseconds) {
    auto out = NewDelay(8191, 0, 4);
    out->setDelaysSamples(2, 480);
    for (bool input : {false, true}) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        (input ? DelayToOSCIn : DelayToOSCOut)(out.get(), 2, m.get());
        IntfPtr<IOSCMethod> got = CreateOSCMethod();
        ASSERT_TRUE(got->FromOSCBytes(m->AsOSCBytes(), false));
        EXPECT_EQ(got->OSCMethodAddress(),
                  input ? QStringLiteral("/in3/delay") : QStringLiteral("/out3/delay"));
        ASSERT_EQ(got->OSCParameterCount(), 2);
        EXPECT_EQ(got->Parameter(0)->ParamType(), opTrue);
        EXPECT_EQ(got->Parameter(1)->ParamType(), opFloat);
        EXPECT_EQ(got->Parameter(1)->AsFloat(), 10.0f);
    }
}
