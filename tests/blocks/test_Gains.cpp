// Gains and gain blocks: the dB conversions in single precision, notifications (once per
// assign and per load, old data included), the master that cannot invert, the channel count
// and stereo mode, XML in both forms and the class registration.
#include "BlockTestSupport.h"

#include "blocks/Gains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

// Single-precision infinity, used for silent levels and refused input.
constexpr float Inf = std::numeric_limits<float>::infinity();

// Creates a gain. When a counter is given, each change notification increments it.
IntfPtr<TGain> NewGain(int* ACount = nullptr) {
    auto g = TIaAObject::Create<TGain>();
    if (ACount) g->SetOnChanged([ACount](IGain*) { ++*ACount; });
    return g;
}

IntfPtr<TGains> NewGains() {
    return TIaAObject::Create<TGains>(DefaultVQCreators());
}

// Parses XML given as one string by splitting it into the lines LoadFromStrings expects.
IntfPtr<IXMLNode> Node(const QString& AText) {
    IntfPtr<IXMLNode> n = CreateXMLNode(nullptr);
    n->LoadFromStrings(AText.split(QLatin1Char('\n')));
    return n;
}

TEST(Gain, DecibelTable) {
    struct TCase {
        const char* What;
        float SetDB;
        bool Invert, Mute;
        float Value, ValueDB, CalcValue, CalcValueDB;
    } cases[] = {
        {"-6 dB", -6.0f, false, false, 0.501187f, -6.0f, 0.501187f, -6.0f},
        {"0 dB", 0.0f, false, false, 1.0f, 0.0f, 1.0f, 0.0f},
        {"+10 dB", 10.0f, false, false, 3.162278f, 10.0f, 3.162278f, 10.0f},
        {"-inf dB is silence", -Inf, false, false, 0.0f, -Inf, 0.0f, -Inf},
        {"inverted 0 dB", 0.0f, true, false, 1.0f, 0.0f, -1.0f, -Inf},
        {"muted -3 dB", -3.0f, false, true, 0.707946f, -3.0f, 0.0f, -Inf},
    };
    for (const auto& c : cases) {
        auto g = NewGain();
        g->SetValueDB(c.SetDB);
        g->SetInvert(c.Invert);
        g->SetMute(c.Mute);
        EXPECT_NEAR(g->Value(), c.Value, 1e-6) << c.What;
        // The effective factor is the negated level when inverted, 0 when muted, and the level
        // otherwise.
        EXPECT_EQ(g->CalcValue(), c.Invert ? -g->Value() : (c.Mute ? 0.0f : g->Value())) << c.What;
        EXPECT_NEAR(g->CalcValue(), c.CalcValue, 1e-6) << c.What;
        for (auto [got, want] :
             {std::pair{g->ValueDB(), c.ValueDB}, {g->CalcValueDB(), c.CalcValueDB}}) {
            // Infinite targets are compared exactly, because EXPECT_NEAR would subtract infinity
            // from infinity and get NaN.
            if (std::isinf(want))
                EXPECT_EQ(got, want) << c.What;
            else
                EXPECT_NEAR(got, want, 1e-5) << c.What;
        }
    }
}

TEST(Gain, RefusesNegativeAndNonFiniteLevelsAndNotifiesOnlyOnChange) {
    int n = 0;
    auto g = NewGain(&n);
    g->SetValue(-1.0f);
    g->SetValue(std::nanf(""));
    g->SetValue(Inf);
    g->SetValueDB(std::nanf(""));
    g->SetValueDB(Inf);
    // 10^(1000/20) = 10^50 is far above the largest float (about 3.4e38), so this is refused like
    // the non-finite inputs.
    g->SetValueDB(1000.0f); // the factor overflows a single float
    g->SetValueDB(0.0f);    // unchanged
    EXPECT_EQ(g->Value(), 1.0f);
    EXPECT_EQ(n, 0);
    // Zero is accepted as a level: it notifies once and reads back as minus infinity dB.
    g->SetValue(0.0f); // the level is silent, Mute stays off
    EXPECT_FALSE(g->Mute());
    EXPECT_EQ(g->ValueDB(), -Inf);
    g->SetMute(true);
    g->SetMute(true);
    // Two notices: one for the zero level and one for the first mute. The repeated mute changes
    // nothing.
    EXPECT_EQ(n, 2);
}

TEST(Gain, CannotBeInvertedWhileInversionIsNotAllowed) {
    int n = 0;
    auto g = NewGain(&n);
    g->SetInvert(true);
    EXPECT_EQ(n, 1);
    // Turning inversion off clears the invert flag and notifies.
    g->SetCanInvert(false); // clears the inversion, with a notice
    EXPECT_FALSE(g->Invert());
    EXPECT_EQ(n, 2);
    g->SetInvert(true);
    EXPECT_FALSE(g->Invert());
    // The later invert request is ignored without a notice, so the effective factor stays +1.
    EXPECT_EQ(g->CalcValue(), 1.0f);
    EXPECT_EQ(n, 2);
}

TEST(Gain, AssignNotifiesOnceAndNotAtAllForTheSameGain) {
    int n = 0;
    auto g = NewGain(&n);
    auto src = NewGain();
    src->SetValueDB(-12.0f);
    src->SetMute(true);
    src->SetInvert(true);
    // Level, mute and invert all change together in one assign, and it notifies once.
    g->Assign(src.get());
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(SameGain(g.get(), src.get()));
    g->Assign(src.get());
    EXPECT_EQ(n, 1);
}

TEST(Gain, LoadsNotifyOnceInBothFormsAndMalformedNodesChangeNothing) {
    struct TCase {
        const char* What;
        const char* Version;
        QString Xml;
        float Value;
        bool Mute, Invert;
    } cases[] = {
        {"current", "2.0.0.1", QString(), std::pow(10.0f, -0.15f), true, false},
        {"older", "1.9.0.0", QStringLiteral("<G Muted=\"0\" Inverted=\"-1\" GainLin=\"0,5\"/>"),
         0.5f, false, true},
        {"older, same level", "1.9.0.0",
         QStringLiteral("<G Muted=\"0\" Inverted=\"0\" GainLin=\"1.0\"/>"), 1.0f, false, false},
    };
    for (auto& c : cases) {
        // An empty Xml field marks the case whose text is generated by saving a gain.
        if (c.Xml.isEmpty()) {
            auto src = NewGain();
            src->SetValueDB(-3.0f);
            src->SetMute(true);
            IntfPtr<IXMLNode> n = CreateXMLNode(nullptr);
            n->SetNodeName("G");
            src->SaveToXML(n.get());
            QStringList lines;
            n->SaveToStrings(lines);
            c.Xml = lines.join(QLatin1Char('\n'));
        }
        int count = 0;
        auto g = NewGain(&count);
        TVersion version = VersionStrToArray(QString::fromLatin1(c.Version));
        g->LoadFromXML(Node(c.Xml).get(), TXMLParams{&version});
        EXPECT_EQ(count, 1) << c.What;
        EXPECT_NEAR(g->Value(), c.Value, 1e-6) << c.What;
        EXPECT_EQ(g->Mute(), c.Mute) << c.What;
        EXPECT_EQ(g->Invert(), c.Invert) << c.What;
    }
    int count = 0;
    auto g = NewGain(&count);
    TVersion version = VersionStrToArray("2.0.0.1");
    // This current-version node has no Value attribute, so the load throws, sends no notice and
    // leaves mute unchanged.
    EXPECT_THROW(g->LoadFromXML(Node("<G Mute=\"-1\" Invert=\"0\"/>").get(), TXMLParams{&version}),
                 EBlocksException);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(g->Mute());
}

TEST(Gains, MasterCannotInvertAndTheChannelCountFollows) {
    auto b = NewGains();
    // A new block has no channels, and its master cannot invert.
    EXPECT_EQ(b->NChannels(), 0);
    EXPECT_FALSE(b->Master()->CanInvert());
    b->Master()->SetInvert(true);
    EXPECT_FALSE(b->Master()->Invert());
    TMsgLog log(b->Instance()->MsgServer().get(), {msgGainsNChannelsChanged});
    b->SetNChannels(4);
    b->getChannels(3)->SetValueDB(-10.0f);
    b->getChannels(1)->SetValueDB(-5.0f);
    IntfPtr<IGain> dropped = b->getChannels(3);
    // Shrinking to 2 channels drops channel 3. Growing back to 4 recreates it at 0 dB, while
    // channel 1 keeps its -5 dB. Three count changes are logged: 4, 2 and 4.
    b->SetNChannels(2);
    b->SetNChannels(4);
    EXPECT_EQ(log.Count(msgGainsNChannelsChanged), 3);
    EXPECT_NEAR(b->getChannels(1)->ValueDB(), -5.0f, 1e-5);
    EXPECT_EQ(b->getChannels(3)->ValueDB(), 0.0f);
    EXPECT_TRUE(b->getChannels(3)->CanInvert());
    // Valid indexes after growing back are 0 to 3.
    EXPECT_THROW(b->getChannels(4), EBlocksException);
    // A dropped gain no longer speaks for the block.
    TMsgLog changes(b->Instance()->MsgServer().get(), {msgGainChanged});
    // The dropped gain is still held here, but its changes are no longer relayed to the block's
    // messages.
    dropped->SetMute(true);
    EXPECT_EQ(changes.Count(msgGainChanged), 0);
    EXPECT_EQ(b->Instance()->InstanceTypeName(), "Gain");
    EXPECT_EQ(b->Instance()->InstanceDescription(), "Gain block");
}

TEST(Gains, DualStereoModeIsRefused) {
    auto b = NewGains();
    TMsgLog log(b->Instance()->MsgServer().get(), {msgGainsStereoModeChanged});
    // A dual request is refused, and the default mono mode stays.
    b->SetStereoMode(smDual);
    EXPECT_EQ(b->StereoMode(), smMono);
    b->SetStereoMode(smStereo);
    // The repeated stereo request changes nothing, so only one mode message is logged.
    b->SetStereoMode(smStereo);
    EXPECT_EQ(b->StereoMode(), smStereo);
    EXPECT_EQ(log.Count(msgGainsStereoModeChanged), 1);
}

TEST(Gains, AGainChangeIsFollowedByTheResponseChangeWithItsIndex) {
    auto b = NewGains();
    b->SetNChannels(3);
    // The modified flag is cleared first, so the later check shows that a gain change set it
    // again.
    b->Instance()->SetModified(false);
    TMsgLog log(b->Instance()->MsgServer().get(), {msgGainChanged, msgFreqResponseChanged});
    std::vector<int> indexes;
    log.OnMessage = [&](const TGUID& AType, TMsgParams AParams) {
        // The gain index is at parameter 2 in a gain message and at parameter 1 in a response
        // message.
        const int at = AType == msgGainChanged ? 2 : 1;
        indexes.push_back(*static_cast<int*>(AParams[at]));
    };
    b->getChannels(2)->SetMute(true);
    b->Master()->SetValueDB(-20.0f);
    EXPECT_EQ(log.Types, (std::vector<TGUID>{msgGainChanged, msgFreqResponseChanged, msgGainChanged,
                                             msgFreqResponseChanged}));
    // Each gain change is followed by a response change carrying the same index: 2 for the
    // channel, -1 for the master.
    EXPECT_EQ(indexes, (std::vector<int>{2, 2, -1, -1}));
    EXPECT_TRUE(b->Instance()->Modified());
    EXPECT_NEAR(b->GetGainDB(-1), -20.0f, 1e-5);
}

TEST(Gains, XmlRoundTripLoadsNotifyOnceAndTheOldFormReads) {
    auto a = NewGains();
    a->SetNChannels(2);
    a->SetHasMaster(true);
    a->SetStereoMode(smStereo);
    a->getChannels(0)->SetValueDB(-6.0f);
    a->getChannels(1)->SetInvert(true);
    a->Master()->SetMute(true);
    IntfPtr<IXMLNode> n = CreateXMLNode(nullptr);
    n->SetNodeName("Block");
    a->SaveToXML(n.get());
    ASSERT_TRUE(n->Child("Gains"));
    // The new form writes a channel count and numbered gain children (Gain0, Gain1) with their
    // class name, plus a GainMaster child.
    EXPECT_EQ(n->Child("Gains")->Attribute("Count")->AsInt(), 2);
    EXPECT_EQ(n->Child("Gains")->Child("Gain1")->Attribute("Class")->AsStr(), "TGain");
    ASSERT_TRUE(n->Child("Gains")->Child("GainMaster"));

    auto b = NewGains();
    b->SetHasMaster(true); // the owner sets the flag; the file does not carry it
    TMsgLog log(b->Instance()->MsgServer().get(), {msgGainChanged});
    TVersion version = VersionStrToArray("2.1.0.0");
    b->LoadFromXML(n.get(), TXMLParams{&version});
    // Three notices, one each for two channels and the master, however many fields each load sets.
    EXPECT_EQ(log.Count(msgGainChanged), 3);
    EXPECT_EQ(b->StereoMode(), smStereo);
    EXPECT_TRUE(SameGain(b->getChannels(0).get(), a->getChannels(0).get()));
    EXPECT_TRUE(b->getChannels(1)->Invert());
    EXPECT_TRUE(b->Master()->Mute());

    auto old = NewGains();
    old->SetHasMaster(true);
    TMsgLog oldLog(old->Instance()->MsgServer().get(), {msgGainChanged});
    TVersion older = VersionStrToArray("1.5.0.0");
    // Old form: Mode "1" reads as stereo, and NWays gives the channel count. The master sits in a
    // gainMasters list as gainMaster0.
    old->LoadFromXML(Node("<B Mode=\"1\" NWays=\"2\">\n"
                          "<gain0 Muted=\"-1\" Inverted=\"0\" GainLin=\"0.5\"/>\n"
                          "<gain1 Muted=\"0\" Inverted=\"-1\" GainLin=\"1\"/>\n"
                          "<gainMasters>\n<gainMaster0 Muted=\"0\" Inverted=\"0\" GainLin=\"2\"/>\n"
                          "</gainMasters>\n</B>")
                         .get(),
                     TXMLParams{&older});
    EXPECT_EQ(oldLog.Count(msgGainChanged), 3);
    EXPECT_EQ(old->NChannels(), 2);
    EXPECT_EQ(old->StereoMode(), smStereo);
    EXPECT_TRUE(old->getChannels(0)->Mute());
    EXPECT_NEAR(old->getChannels(0)->Value(), 0.5f, 1e-6);
    EXPECT_TRUE(old->getChannels(1)->Invert());
    EXPECT_NEAR(old->Master()->Value(), 2.0f, 1e-6);
}

TEST(Gains, MalformedOrOversizedNodesLeaveTheBlockAsItWas) {
    // Refused whole, also where the fault lies in a later gain than the first or in the
    // master: no channel count, level or message changes.
    const struct TCase {
        const char* Version;
        const char* Text;
    } cases[] = {
        {"2.1.0.0", "<B StereoMode=\"0\">\n<Gains Count=\"100000000\"/>\n</B>"},
        {"2.1.0.0", "<B StereoMode=\"0\">\n<Gains Count=\"-3\"/>\n</B>"},
        {"2.1.0.0", "<B StereoMode=\"0\">\n<Gains Count=\"3\">\n<Gain0 Value=\"0\" Mute=\"0\" "
                    "Invert=\"0\"/>\n</Gains>\n</B>"},
        {"2.1.0.0", "<B StereoMode=\"0\"/>"},
        {"2.1.0.0", "<B>\n<Gains Count=\"0\"/>\n</B>"},
        {"2.1.0.0", "<B StereoMode=\"0\">\n<Gains Count=\"2\">\n"
                    "<Gain0 Value=\"-3\" Mute=\"0\" Invert=\"-1\"/>\n"
                    "<Gain1 Value=\"-3\" Mute=\"0\"/>\n</Gains>\n</B>"},
        {"2.1.0.0", "<B StereoMode=\"0\">\n<Gains Count=\"1\">\n"
                    "<Gain0 Value=\"-3\" Mute=\"0\" Invert=\"-1\"/>\n"
                    "<GainMaster Value=\"-3\"/>\n</Gains>\n</B>"},
        // The smallest input the fuzzer found: the channel count changed before the refusal.
        {"1.0.0.0", "<Block Mode=\"\"NWays=\"2\">\n<gain0/>\n<gain1/>\n</Block>"},
        {"1.0.0.0", "<B Mode=\"0\" NWays=\"2\">\n"
                    "<gain0 Muted=\"0\" Inverted=\"-1\" GainLin=\"0.5\"/>\n"
                    "<gain1 Muted=\"0\" Inverted=\"0\"/>\n</B>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TVersion version = VersionStrToArray(c.Version);
        auto b = NewGains();
        // Every field starts away from its default, so any partial load would show.
        b->SetNChannels(1);
        b->SetHasMaster(true);
        b->SetStereoMode(smStereo);
        b->getChannels(0)->SetValueDB(-9.0f);
        b->getChannels(0)->SetMute(true);
        TMsgLog log(b->Instance()->MsgServer().get(),
                    {msgGainChanged, msgGainsNChannelsChanged, msgGainsStereoModeChanged});
        EXPECT_THROW(b->LoadFromXML(Node(c.Text).get(), TXMLParams{&version}), EBlocksException);
        EXPECT_EQ(b->NChannels(), 1);
        EXPECT_EQ(b->StereoMode(), smStereo);
        EXPECT_NEAR(b->getChannels(0)->ValueDB(), -9.0f, 1e-5);
        EXPECT_TRUE(b->getChannels(0)->Mute());
        EXPECT_FALSE(b->getChannels(0)->Invert());
        EXPECT_EQ(b->Master()->Value(), 1.0f);
        // Not even a message may be sent before the refusal.
        EXPECT_TRUE(log.Types.empty());
    }
}

TEST(Gains, TheRegisteredClassRecreatesAStoredBlock) {
    // Registration lets CreateObjectFromXML build a TGains from the Class attribute that
    // SaveObjectToXML writes.
    RegisterGainsClass();
    auto a = NewGains();
    a->SetNChannels(3);
    a->getChannels(2)->SetValueDB(-9.0f);
    IntfPtr<IXMLNode> n = CreateXMLNode(nullptr);
    n->SetNodeName("Block");
    SaveObjectToXML(n.get(), a.get());
    EXPECT_EQ(n->Attribute("Class")->AsStr(), "TGains");
    TVersion version = VersionStrToArray("2.1.0.0");
    IntfPtr<IInterface> made = CreateObjectFromXML(n.get(), TXMLParams{&version});
    IntfPtr<IGains> gains;
    ASSERT_TRUE(Supports<IGains>(made, gains));
    EXPECT_EQ(gains->NChannels(), 3);
    EXPECT_NEAR(gains->getChannels(2)->ValueDB(), -9.0f, 1e-5);
    IntfPtr<IInstance> inst;
    EXPECT_TRUE(Supports<IInstance>(made, inst));
    IntfPtr<IInstBlock> block;
    ASSERT_TRUE(Supports<IInstBlock>(made, block));
    // The recreated block also exposes the block interface, with one input.
    EXPECT_EQ(block->NInputs(), 1);
}

} // namespace
