// The dynamics block: defaults, limits and the ordered thresholds, the transfer-curve
// breakpoints, both stored forms and the "/out*/dynamic" messages.
#include "blocks/Dynamics.Impl.h"
#include "tests/blocks/OSCBlockTestSupport.h"
#include "tests/support/MsgRecorder.h"

#include "foundation/XML.Persist.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

// Builds a block from the default creators. AAllowLineal picks the variant with the lineal range,
// which the block then reports through Lineal_Allow.
IntfPtr<ILimiterCompressor> NewDynamic(bool AAllowLineal) {
    return CreateLimiterCompressor(AAllowLineal, DefaultVQCreators());
}

// The recorders in these tests listen on this server, which is the message server of the block's
// instance part.
IMsgServer* ServerOf(ILimiterCompressor* ABlock) {
    return FindPart<IInstance>(ABlock)->MsgServer().get();
}

// The field order matters because the cases below fill this struct by aggregate initialisation:
// three thresholds, then the lineal, compressor and limiter switches. The threshold defaults equal
// those of a new lineal block.
struct TState {
    float Lineal = -51.666668f, Comp = -23.333334f, Lim = 5;
    bool LinealOn = false, CompOn = false, LimOn = false;
};

// A block with the lineal range in the given state (an ordered set of thresholds).
IntfPtr<ILimiterCompressor> InState(const TState& s) {
    IntfPtr<ILimiterCompressor> b = NewDynamic(true);
    // Every stage of a new block is off, so these three setters meet only the fixed ranges and not
    // each other.
    b->SetLim_Threshold(s.Lim);
    b->SetComp_Threshold(s.Comp);
    b->SetLineal_Threshold(s.Lineal);
    // Switching a stage on re-limits its threshold against its enabled neighbours. A state whose
    // enabled thresholds are out of order would therefore move here and fail the checks below.
    b->SetLineal_Enabled(s.LinealOn);
    b->SetComp_Enabled(s.CompOn);
    b->SetLimiter_Enabled(s.LimOn);
    EXPECT_FLOAT_EQ(b->Lim_Threshold(), s.Lim);
    EXPECT_FLOAT_EQ(b->Comp_Threshold(), s.Comp);
    EXPECT_FLOAT_EQ(b->Lineal_Threshold(), s.Lineal);
    return b;
}

// The block writes its attributes into a parentless node named Dynamic, which the caller holds
// through the returned pointer.
IntfPtr<IXMLNode> Saved(ILimiterCompressor* ABlock) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Dynamic"));
    IntfPtr<IXMLPersist> p = FindPart<IXMLPersist>(ABlock);
    p->SaveToXML(node.get());
    return node;
}

// The tests pass version {2, 0, 0, 1} with the current attribute form and {1, 9, 13, 2} with the
// older Points form.
void Load(ILimiterCompressor* ABlock, IXMLNode* ANode, TVersion AVersion) {
    FindPart<IXMLPersist>(ABlock)->LoadFromXML(ANode, TXMLParams{&AVersion});
}

} // namespace

// Both variants share timings, gain, ratios and the limiter threshold. Only the compressor and
// lineal thresholds differ: -23.333334 and -51.666668 with the lineal range, against -37.5 and 0
// without it.
TEST(Dynamic, NewBlocksHoldTheDefaultsOfTheirVariant) {
    for (bool lineal : {false, true}) {
        SCOPED_TRACE(lineal);
        auto b = NewDynamic(lineal);
        EXPECT_EQ(b->TAttack(), 10);
        EXPECT_EQ(b->TRelease(), 10);
        EXPECT_EQ(b->Gain(), 0);
        EXPECT_EQ(b->Lim_Threshold(), 5);
        EXPECT_EQ(b->Comp_Ratio(), 1);
        EXPECT_EQ(b->GateNoise_Ratio(), 1);
        EXPECT_FALSE(b->GateNoise_Enabled() || b->Comp_Enabled() || b->Limiter_Enabled() ||
                     b->Lineal_Enabled());
        EXPECT_EQ(b->Lineal_Allow(), lineal);
        EXPECT_FLOAT_EQ(b->Comp_Threshold(), lineal ? -23.333334f : -37.5f);
        EXPECT_FLOAT_EQ(b->Lineal_Threshold(), lineal ? -51.666668f : 0.0f);
        IntfPtr<IInstance> inst = FindPart<IInstance>(b);
        EXPECT_EQ(inst->InstanceTypeName(), QStringLiteral("Limiter / Compressor"));
        EXPECT_EQ(inst->InstanceDescription(), QStringLiteral("Dynamics processor"));
        EXPECT_NE(FindPart<IXMLEdit>(b)->ClipboardFormat(), 0u);
    }
}

// The cases show the rules. The compressor and lineal thresholds stay within -80..5 and the
// limiter's within -40..5. A threshold keeps 0.1 dB from an enabled neighbour: the lineal sits
// below, the compressor between, the limiter above. A disabled stage sets no bound, so with the
// compressor off the limiter is held above the lineal range instead.
TEST(Dynamic, ThresholdRulesOverTheEnableStates) {
    enum TWhich { Comp, Lim, Lineal };
    struct Case {
        const char* what;
        TState state;
        TWhich which;
        // x goes into the setter, and stored is what the getter must return afterwards.
        float x, stored;
    };
    // For example, with the lineal range at -30 and the limiter at -10 both on, asking the
    // compressor for -35 stores -30 + 0.1 = -29.9.
    const Case cases[] = {
        {"compressor under an enabled limiter",
         {-51.666668f, -23.333334f, -10, 0, 0, 1},
         Comp,
         -5,
         -10.1f},
        {"compressor without the limiter at most 5",
         {-51.666668f, -23.333334f, 5, 0, 0, 0},
         Comp,
         7,
         5},
        {"compressor above an active lineal range",
         {-50, -23.333334f, 5, 1, 0, 0},
         Comp,
         -60,
         -49.9f},
        {"compressor at least -80 without the lineal range",
         {-51.666668f, -23.333334f, 5, 0, 0, 0},
         Comp,
         -90,
         -80},
        {"compressor between an active lineal range and the limiter",
         {-30, -20, -10, 1, 0, 1},
         Comp,
         -35,
         -29.9f},
        {"limiter above an enabled compressor", {-51.666668f, -20, 5, 0, 1, 0}, Lim, -30, -19.9f},
        {"limiter at most 5", {-51.666668f, -20, 5, 0, 1, 0}, Lim, 8, 5},
        {"limiter at least -40", {-51.666668f, -23.333334f, 5, 0, 0, 0}, Lim, -50, -40},
        {"limiter above an active lineal range without the compressor",
         {-30, -23.333334f, 5, 1, 0, 0},
         Lim,
         -35,
         -29.9f},
        {"lineal under an enabled compressor", {-51.666668f, -20, 5, 0, 1, 0}, Lineal, -10, -20.1f},
        {"lineal under an enabled limiter without the compressor",
         {-51.666668f, -23.333334f, -10, 0, 0, 1},
         Lineal,
         0,
         -10.1f},
        {"lineal at most 5", {-51.666668f, -23.333334f, 5, 0, 0, 0}, Lineal, 9, 5},
        {"lineal at least -80", {-51.666668f, -23.333334f, 5, 0, 0, 0}, Lineal, -99, -80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a fresh block, so no case inherits another's thresholds.
        auto b = InState(c.state);
        switch (c.which) {
        case Comp:
            b->SetComp_Threshold(c.x);
            EXPECT_FLOAT_EQ(b->Comp_Threshold(), c.stored);
            break;
        case Lim:
            b->SetLim_Threshold(c.x);
            EXPECT_FLOAT_EQ(b->Lim_Threshold(), c.stored);
            break;
        case Lineal:
            b->SetLineal_Threshold(c.x);
            EXPECT_FLOAT_EQ(b->Lineal_Threshold(), c.stored);
            break;
        }
    }
}

TEST(Dynamic, EnablingAStageReLimitsItsThreshold) {
    // A threshold stays put while its stage is off. The limiter sits at -30 under the compressor's
    // -20 until it is switched on, and is then lifted to -20 + 0.1 = -19.9.
    auto b = InState({-51.666668f, -20, -30, 0, 1, 0});
    b->SetLimiter_Enabled(true);
    EXPECT_FLOAT_EQ(b->Lim_Threshold(), -19.9f);
    auto c = InState({-10, -23.333334f, 5, 0, 0, 0});
    // The lineal range is still off, so its -10 does not bound the compressor and -20 is stored.
    // Only enabling the lineal stage afterwards pulls its threshold down to -20.1.
    c->SetComp_Threshold(-20);
    c->SetComp_Enabled(true);
    c->SetLineal_Enabled(true);
    EXPECT_FLOAT_EQ(c->Lineal_Threshold(), -20.1f);
}

// Limits seen here: the compressor ratio runs from 1 to 10, the gate ratio starts at 1, attack at
// 2 and release at 1. Four messages follow: ratio 1 to 10, attack 10 to 2, release 10 to 1, and
// release 1 to 1000. The gate ratio's 0 is limited to the 1 it already held, so it sends none.
TEST(Dynamic, SettersLimitAndAnnounceOnlyRealChanges) {
    auto b = NewDynamic(false);
    test::TMsgRecorder log(ServerOf(b.get()), {msgDynamicChanged});
    IntfPtr<IInstance> inst = FindPart<IInstance>(b);
    // The flag is cleared first so the later check sees only what these setters did.
    inst->SetModified(false);
    b->SetComp_Ratio(0.5f);
    EXPECT_EQ(b->Comp_Ratio(), 1);
    EXPECT_EQ(log.Types.size(), 0u); // limited to what it was: no change
    EXPECT_FALSE(inst->Modified());
    b->SetComp_Ratio(20);
    EXPECT_EQ(b->Comp_Ratio(), 10);
    b->SetGateNoise_Ratio(0);
    EXPECT_EQ(b->GateNoise_Ratio(), 1);
    b->SetTAttack(0);
    EXPECT_EQ(b->TAttack(), 2);
    b->SetTRelease(-3);
    EXPECT_EQ(b->TRelease(), 1);
    b->SetTRelease(1000);
    EXPECT_EQ(b->TRelease(), 1000);
    EXPECT_EQ(log.Types.size(), 4u);
    EXPECT_TRUE(inst->Modified());
    // Values that are not numbers never reach the device.
    b->SetGain(NAN);
    b->SetLim_Threshold(INFINITY);
    // The count still at four further down shows these refused calls sent no message either.
    EXPECT_EQ(b->Gain(), 0);
    EXPECT_EQ(b->Lim_Threshold(), 5);
    // Without the lineal range its switch does nothing.
    b->SetLineal_Enabled(true);
    EXPECT_FALSE(b->Lineal_Enabled());
    EXPECT_EQ(log.Types.size(), 4u);
}

// The figures fit the limiter threshold plus the gain, capped at 0, whether the limiter is on or
// not: 5 - 10 = -5, 5 + 3 = 8 becomes 0, and -10 - 10 = -20.
TEST(Dynamic, MaxLevelAndBreakpoints) {
    auto b = NewDynamic(false);
    b->SetGain(-10);
    EXPECT_EQ(b->MaxLevel(), -5);
    b->SetGain(3);
    EXPECT_EQ(b->MaxLevel(), 0);
    b->SetGain(-10);
    b->SetLim_Threshold(-10);
    b->SetLimiter_Enabled(true);
    EXPECT_EQ(b->MaxLevel(), -20);

    auto c = NewDynamic(false);
    c->SetComp_Threshold(-20);
    c->SetComp_Ratio(4);
    c->SetComp_Enabled(true);
    c->SetLim_Threshold(-10);
    c->SetLimiter_Enabled(true);
    // Point 2 is the compressor's knee on the unity line. Point 4 lies on the compressor's line
    // from (-20, -20) with slope 1/4: at x = 20 it reaches -20 + 40/4 = -10, the limiter
    // threshold.
    EXPECT_EQ(c->getNextThreshold(2), QPointF(-20, -20));
    EXPECT_EQ(c->getNextThreshold(4), QPointF(20, -10));
    c->SetLim_Threshold(0);
    // With the limiter at 0 the point stops at x = 24, where the line gives -20 + 44/4 = -9.
    EXPECT_EQ(c->getNextThreshold(4), QPointF(24, -9));
    // Point 0 lies at -90 on the gate's line through the next breakpoint.
    c->SetGateNoise_Ratio(2);
    c->SetGateNoise_Enabled(true);
    // This evaluates to (-90, -160): the output falls 2 dB per input dB below the breakpoint at
    // -20.
    EXPECT_EQ(c->getNextThreshold(0), QPointF(-90, -20 + 2 * (-90 + 20)));
}

TEST(Dynamic, CurrentFormRoundTripsAndStoresWhatItReads) {
    // Every stage is enabled and the lineal range lies below the compressor, so the saved set is
    // consistent.
    auto a = NewDynamic(true);
    a->SetTAttack(25);
    a->SetGain(-3);
    a->SetLim_Threshold(-6);
    a->SetLimiter_Enabled(true);
    a->SetComp_Threshold(-20);
    a->SetComp_Ratio(3);
    a->SetComp_Enabled(true);
    a->SetLineal_Threshold(-45);
    a->SetLineal_Enabled(true);
    IntfPtr<IXMLNode> node = Saved(a.get());
    QStringList names;
    for (int i = 0; i < node->AttributeCount(); ++i)
        names << node->Attribute(i)->Name();
    // The saved attribute order is fixed and checked whole, so adding or moving an attribute
    // changes this string.
    EXPECT_EQ(names.join(' '), QStringLiteral("TAttack TRelease GateNoiseRatio GateNoiseEnable "
                                              "LinealThreshold LinealEnable LinealAllow "
                                              "CompressorRatio CompressorThreshold "
                                              "CompressorEnable LimiterThreshold LimiterEnable "
                                              "Gain"));
    // A consistent set loads unchanged, with one message.
    auto b = NewDynamic(true);
    test::TMsgRecorder log(ServerOf(b.get()), {msgDynamicChanged});
    // Loading into a default block changes nearly every value, yet the recorder sees a single
    // message for the whole load.
    Load(b.get(), node.get(), {2, 0, 0, 1});
    EXPECT_EQ(log.Types.size(), 1u);
    for (auto* x : {a.get(), b.get()}) {
        SCOPED_TRACE(x == a.get() ? "saved" : "loaded");
        EXPECT_EQ(x->TAttack(), 25);
        EXPECT_EQ(x->Gain(), -3);
        EXPECT_EQ(x->Lim_Threshold(), -6);
        EXPECT_EQ(x->Comp_Threshold(), -20);
        EXPECT_EQ(x->Comp_Ratio(), 3);
        EXPECT_EQ(x->Lineal_Threshold(), -45);
        EXPECT_TRUE(x->Lineal_Enabled() && x->Comp_Enabled() && x->Limiter_Enabled());
    }
    // A block without the lineal range does not take it from a document.
    auto plain = NewDynamic(false);
    // The document sets LinealEnable, yet a block without the lineal range keeps it off.
    Load(plain.get(), node.get(), {2, 0, 0, 1});
    EXPECT_FALSE(plain->Lineal_Enabled());
    // Values beyond the setters' limits and thresholds out of order are stored as they stand;
    // what is no finite single float is refused and the value before stays.
    node->Attribute(QStringLiteral("CompressorRatio"))->SetAsFloat(0);
    node->Attribute(QStringLiteral("GateNoiseRatio"))->SetAsFloat(50);
    node->Attribute(QStringLiteral("LimiterThreshold"))->SetAsFloat(30);
    node->Attribute(QStringLiteral("CompressorThreshold"))->SetAsFloat(40);
    node->Attribute(QStringLiteral("LinealThreshold"))->SetAsFloat(-120);
    node->Attribute(QStringLiteral("TRelease"))->SetAsFloat(0.5);
    node->Attribute(QStringLiteral("TAttack"))->SetAsFloat(NAN);
    // 1e39 exceeds the largest single float, about 3.4e38, so it counts as not finite for this
    // purpose.
    node->Attribute(QStringLiteral("Gain"))->SetAsFloat(1e39);
    Load(b.get(), node.get(), {2, 0, 0, 1});
    EXPECT_EQ(b->Comp_Ratio(), 0);
    EXPECT_EQ(b->GateNoise_Ratio(), 50);
    EXPECT_EQ(b->Lim_Threshold(), 30);
    EXPECT_EQ(b->Comp_Threshold(), 40);
    EXPECT_EQ(b->Lineal_Threshold(), -120);
    EXPECT_EQ(b->TRelease(), 0.5);
    // The 25 here, and the -3 below, come from the earlier consistent load into b.
    EXPECT_EQ(b->TAttack(), 25);
    EXPECT_EQ(b->Gain(), -3);
}

// Each case gives three points (x, y): the gate's start, the compressor's knee and the limiter's
// point. The figures fit a gate ratio of dy/dx over the first segment and a compressor ratio of
// dx/dy over the second. A ratio below 1 becomes 1, a vertical or flat segment gives 10, and a
// stage is on only when its ratio exceeds 1. The compressor and limiter thresholds take the y of
// points 1 and 2.
TEST(Dynamic, OlderPointFormLoadsTheExampleAndMendsItsRatios) {
    struct Case {
        const char* what;
        double p[6];
        float gate, compThreshold, ratio, lim;
        bool gateOn, compOn;
    };
    // In the example the second segment runs from (-40, -40) to (0, -10), which is 40 dB in over
    // 30 dB out, giving a ratio of 40/30. The unity first segment leaves the gate at 1 and off.
    const Case cases[] = {
        {"the example", {-90, -90, -40, -40, 0, -10}, 1, -40, 40.0f / 30.0f, -10, false, true},
        {"a vertical gate segment",
         {-40, -90, -40, -40, 0, -10},
         10,
         -40,
         40.0f / 30.0f,
         -10,
         true,
         true},
        // The thresholds are stored as read, the limiter's at the compressor's.
        {"a flat compressor segment", {-90, -90, -40, -40, 0, -40}, 1, -40, 10, -40, false, true},
        {"steep ratios are kept", {-90, -90, -85, -40, 0, -39}, 10, -40, 85, -39, true, true},
        {"shallow slopes become 1", {-90, -90, -40, -65, 0, -10}, 1, -65, 1, -10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->SetNodeName(QStringLiteral("Dynamic"));
        node->AddAttribute(QStringLiteral("TAttack"))->SetAsStr(QStringLiteral("12.5"));
        node->AddAttribute(QStringLiteral("TRelease"))->SetAsStr(QStringLiteral("200"));
        IntfPtr<IXMLNode> points = node->AddChild(QStringLiteral("Points"));
        // The points are children Point0..Point2, each with XdB and YdB taken pairwise from p.
        for (int i = 0; i < 3; ++i) {
            IntfPtr<IXMLNode> p = points->AddChild(QStringLiteral("Point%1").arg(i));
            p->AddAttribute(QStringLiteral("XdB"))->SetAsStr(QString::number(c.p[2 * i]));
            p->AddAttribute(QStringLiteral("YdB"))->SetAsStr(QString::number(c.p[2 * i + 1]));
        }
        auto b = NewDynamic(false);
        // The older form resets this gain to 0, and the limiter is on after every such load.
        b->SetGain(4);
        Load(b.get(), node.get(), {1, 9, 13, 2});
        EXPECT_FLOAT_EQ(b->GateNoise_Ratio(), c.gate);
        EXPECT_EQ(b->GateNoise_Enabled(), c.gateOn);
        EXPECT_FLOAT_EQ(b->Comp_Threshold(), c.compThreshold);
        EXPECT_FLOAT_EQ(b->Comp_Ratio(), c.ratio);
        EXPECT_EQ(b->Comp_Enabled(), c.compOn);
        EXPECT_FLOAT_EQ(b->Lim_Threshold(), c.lim);
        EXPECT_TRUE(b->Limiter_Enabled());
        EXPECT_EQ(b->Gain(), 0);
        EXPECT_EQ(b->TAttack(), 12.5);
        EXPECT_EQ(b->TRelease(), 200);
    }
    // A document without readable points is refused and changes nothing.
    IntfPtr<IXMLNode> bad = CreateXMLNode(nullptr);
    bad->SetNodeName(QStringLiteral("Dynamic"));
    bad->AddChild(QStringLiteral("Points"));
    auto b = NewDynamic(false);
    // An empty Points child throws EBlocksException and leaves the limiter off, as it was before
    // the load.
    EXPECT_THROW(Load(b.get(), bad.get(), {1, 9, 13, 2}), EBlocksException);
    EXPECT_FALSE(b->Limiter_Enabled());
}

TEST(Dynamic, TheClassRegistryMakesTheVariantItsNodeNames) {
    // This registers the dynamics classes so that CreateObjectFromXML can make one from a saved
    // Object node.
    InitializeDynamicsImpl();
    auto a = NewDynamic(true);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Object"));
    IntfPtr<IIaAObject> agg;
    ASSERT_TRUE(Supports<IIaAObject>(a.get(), agg));
    SaveObjectToXML(node.get(), agg.get());
    TVersion v{2, 0, 0, 1};
    // The recreated object is the lineal variant, so the variant is recovered from what the node
    // stores.
    IntfPtr<IInterface> made = CreateObjectFromXML(node.get(), TXMLParams{&v});
    IntfPtr<ILimiterCompressor> b = FindPart<ILimiterCompressor>(made.get());
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->Lineal_Allow());
}

// Channel index 2 goes out as /out3/dynamic, so the address counts from one. The message holds a
// leading true, twelve floats and four flags.
TEST(DynamicOSC, SendsSeventeenArgumentsWithTheFixedFigures) {
    auto b = NewDynamic(true);
    b->SetTAttack(20);
    b->SetTRelease(300);
    b->SetGain(-2);
    b->SetGateNoise_Ratio(3);
    b->SetLim_Threshold(-4);
    b->SetLimiter_Enabled(true);
    b->SetComp_Ratio(2);
    b->SetComp_Threshold(-12);
    b->SetComp_Enabled(true);
    b->SetGateNoise_Enabled(true);
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    DynamicToOSC(b.get(), 2, m.get());
    IntfPtr<IOSCMethod> got = CreateOSCMethod();
    ASSERT_TRUE(got->FromOSCBytes(m->AsOSCBytes(), false));
    EXPECT_EQ(got->OSCMethodAddress(), QStringLiteral("/out3/dynamic"));
    ASSERT_EQ(got->OSCParameterCount(), 17);
    EXPECT_EQ(got->Parameter(0)->ParamType(), opTrue);
    // The floats run attack, release, gain, gate ratio, lineal threshold, compressor ratio,
    // compressor threshold and limiter threshold, then four fixed figures. The lineal threshold is
    // still its default.
    const float floats[] = {20, 300, -2, 3, -51.666668f, 2, -12, -4, 4, 100, 150, 10};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got->Parameter(i + 1)->ParamType(), opFloat);
        EXPECT_FLOAT_EQ(got->Parameter(i + 1)->AsFloat(), floats[i]);
    }
    // The gate, compressor and limiter are on and the lineal range is off. That fits flags ordered
    // gate, lineal, compressor, limiter, and the receiving test fits the same order.
    const TOSCParameterType flags[] = {opTrue, opFalse, opTrue, opTrue};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got->Parameter(13 + i)->ParamType(), flags[i]) << i;
}

TEST(DynamicOSC, ReceivedSettingsApplyInOrderWithoutEcho) {
    TOSCLoop loop;
    std::vector<IntfPtr<ILimiterCompressor>> blocks{NewDynamic(false), NewDynamic(false),
                                                    NewDynamic(false)};
    // The lookup receives a zero-based index, so channel "2" reaches blocks[1].
    loop.On(OSCFootprint_Dynamic, [&](IOSCServer* s, IOSCMethod* m) {
        OSCToDynamic(s, m, 3, [&](int i) { return blocks[std::size_t(i)].get(); });
    });
    ILimiterCompressor* b = blocks[1].get();
    // The compressor is on at -20 before the message arrives, which matters for the limiter's
    // threshold below.
    b->SetComp_Threshold(-20);
    b->SetComp_Enabled(true);
    // A device model sends every change; while a message is applied nothing may go out.
    int tries = 0;
    test::TMsgRecorder echo(ServerOf(b), {msgDynamicChanged});
    // Each change announced while the message is applied tries to send the block's state back out.
    // tries counts these attempts, and loop.Sent holds what actually left.
    echo.OnMessage = [&](const TGUID&, TMsgParams) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        DynamicToOSC(b, 1, m.get());
        ++tries;
        loop.TrySend(m.get());
    };
    // Arguments 8..11 (99) mean nothing here.
    const float args[12] = {30, 400, 6, 2, -60, 4, -8, -30, 99, 99, 99, 99};
    // Under the flag order above, these switch the gate on, the lineal and compressor stages off,
    // and the limiter on.
    const bool flags[4] = {true, false, false, true};
    auto m = TOSCLoop::Message(OSCFootprint_Dynamic, QStringLiteral("2"), [&](IOSCMethod* x) {
        for (int i = 0; i < 12; ++i)
            x->Parameter(i)->SetAsFloat(args[i]);
        for (int i = 0; i < 4; ++i)
            x->Parameter(12 + i)->SetAsBool(flags[i]);
    });
    loop.Receive(m.get());
    EXPECT_EQ(b->TAttack(), 30);
    EXPECT_EQ(b->TRelease(), 400);
    EXPECT_EQ(b->Gain(), 6);
    EXPECT_EQ(b->GateNoise_Ratio(), 2);
    EXPECT_EQ(b->Lineal_Threshold(), -60);
    EXPECT_EQ(b->Comp_Ratio(), 4);
    EXPECT_EQ(b->Comp_Threshold(), -8);
    // The limiter's threshold met the compressor still enabled: kept above it.
    EXPECT_FLOAT_EQ(b->Lim_Threshold(), -7.9f);
    EXPECT_TRUE(b->GateNoise_Enabled());
    // The flags are applied after the thresholds: the compressor is switched off only once the
    // limiter's -30 has been raised to -8 + 0.1.
    EXPECT_FALSE(b->Comp_Enabled());
    EXPECT_TRUE(b->Limiter_Enabled());
    // Changes were announced and sends attempted, yet nothing left, and sending is allowed again
    // afterwards.
    EXPECT_GT(tries, 0);
    EXPECT_TRUE(loop.Sent.isEmpty());
    EXPECT_TRUE(loop.Server->IsTxAllowed());
    // Only channel 2 was addressed, so the other blocks keep their default attack.
    EXPECT_EQ(blocks[0]->TAttack(), 10);
    EXPECT_EQ(blocks[2]->TAttack(), 10);

    // A wildcard reaches every channel.
    auto plainArgs = [&](IOSCMethod* x) {
        for (int i = 0; i < 12; ++i)
            x->Parameter(i)->SetAsFloat(args[i]);
        for (int i = 12; i < 16; ++i)
            x->Parameter(i)->SetAsBool(false);
    };
    auto all = TOSCLoop::Message(OSCFootprint_Dynamic, QStringLiteral("*"), plainArgs);
    loop.Receive(all.get());
    for (auto& x : blocks)
        EXPECT_EQ(x->TAttack(), 30);
    // A channel the device does not have is never asked for.
    bool asked = false;
    // Channel 9 lies beyond the three channels, so the lookup is never called.
    auto beyond = TOSCLoop::Message(OSCFootprint_Dynamic, QStringLiteral("9"), plainArgs);
    OSCToDynamic(loop.Server.get(), beyond.get(), 3, [&](int) {
        asked = true;
        return nullptr;
    });
    EXPECT_FALSE(asked);
}

// Each case spoils one argument of an otherwise valid message for channel 1. The block keeps its
// defaults, so not even the arguments before the spoiled one are applied, and sending stays
// allowed.
TEST(DynamicOSC, MalformedMessagesAreRefusedWhole) {
    TOSCLoop loop;
    auto b = NewDynamic(false);
    auto good = [](IOSCMethod* x) {
        for (int i = 0; i < 12; ++i)
            x->Parameter(i)->SetAsFloat(20);
        for (int i = 12; i < 16; ++i)
            x->Parameter(i)->SetAsBool(true);
    };
    struct Case {
        const char* what;
        // spoil alters the message after the valid arguments have been filled in.
        std::function<void(IOSCMethod*)> spoil;
    };
    const Case cases[] = {
        {"a NaN", [](IOSCMethod* x) { x->Parameter(3)->SetAsFloat(NAN); }},
        {"an infinity", [](IOSCMethod* x) { x->Parameter(0)->SetAsFloat(INFINITY); }},
        {"an integer for a float", [](IOSCMethod* x) { x->Parameter(1)->SetAsInt(3); }},
        {"a float for a flag", [](IOSCMethod* x) { x->Parameter(14)->SetAsFloat(1); }},
        {"one argument short", [](IOSCMethod* x) { x->OSCDestroyParameter(15); }},
        {"one argument more", [](IOSCMethod* x) { x->OSCCreateParameter(opFloat)->SetAsFloat(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = TOSCLoop::Message(OSCFootprint_Dynamic, QStringLiteral("1"), good);
        c.spoil(m.get());
        // The lookup always returns the one block, so only the message checks stand between it and
        // the block.
        OSCToDynamic(loop.Server.get(), m.get(), 1, [&](int) { return b.get(); });
        EXPECT_EQ(b->TAttack(), 10);
        EXPECT_FALSE(b->Limiter_Enabled());
        EXPECT_TRUE(loop.Server->IsTxAllowed());
    }
}
