// The wall controller models against a simulated controller on loopback: the configuration a
// new model holds, the one bundle of 17 messages every change sends (bytes on the wire), the
// setters that send only on a change, UpdateInfo sending once (also when a step fails), the
// requests and listener registration on connection, the device's reports stored and announced
// but never sent back, hostile reports, and registration with stored models.
#include "OrbinTestSupport.h"

#include "devcomm/OT.Server.h"
#include "devices/ModelRegistration.h"
#include "tests/devcomm/QuillexSimDevice.h"
#include "tests/support/MsgRecorder.h"
#include "tests/support/QtPrinters.h"

using namespace korvel;
using namespace korvel::simtest;

namespace {

// Builds the raw bytes of one OSC message from an address, a type-tag string and already-encoded
// arguments, so the tests can compare them byte for byte with AsOSCBytes().
QByteArray Msg(const QByteArray& AAddress, const QByteArray& ATags, const QByteArray& AArgs = {}) {
    return SimOscMessage(AAddress, ATags, AArgs);
}

// A message with a single "i" argument.
QByteArray IntMsg(const QByteArray& AAddress, std::int32_t AValue) {
    return Msg(AAddress, "i", SimOscInt(AValue));
}

// A message with a single "s" argument.
QByteArray TextMsg(const QByteArray& AAddress, const QByteArray& AText) {
    return Msg(AAddress, "s", SimOscString(AText));
}

// The address is built from AState without a range check, so the hostile test can also form
// "/state0/set" and "/state9/set". The eight ints are the state's per-output input masks: argument
// o has bit i set when input i+1 feeds output o+1.
QByteArray StateMsg(int AState, const std::array<std::int32_t, 8>& AInputs) {
    return Msg("/state" + QByteArray::number(AState) + "/set", "iiiiiiii",
               SimOrbinStateArgs(AInputs));
}

// The order the 17 messages of a configuration bundle must have: nine scalar settings, then the
// eight states, so state s sits at index 8 + s.
const char* const ConfigurationOrder[] = {"/targetCh/set",
                                          "/targetMAC/set",
                                          "/enabledStates/set",
                                          "/options/set",
                                          "/targetZone/set",
                                          "/targetSceneOffset/set",
                                          "/targetDMXSubmaster/set",
                                          "/maxValue",
                                          "/minValue",
                                          "/state1/set",
                                          "/state2/set",
                                          "/state3/set",
                                          "/state4/set",
                                          "/state5/set",
                                          "/state6/set",
                                          "/state7/set",
                                          "/state8/set"};

// The message of AAddress in a configuration (nullptr when missing).
IOSCMethod* Find(const std::vector<IntfPtr<IOSCMethod>>& AConfig, const char* AAddress) {
    // Linear scan that returns the first message whose address matches.
    for (const auto& m : AConfig)
        if (m->OSCMethodAddress() == QLatin1String(AAddress)) return m.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// A new model

TEST(OrbinModels, ANewModelHoldsTheInitialConfigurationAndItsTargetTypes) {
    // Each case pairs a freshly created model with its expected type name, description and the
    // device type numbers it may target.
    struct TCase {
        const char* Name;
        IntfPtr<TOrbinBase> Model;
        const char* Description;
        std::vector<int> Types;
    };
    const TCase cases[] = {
        {"Orbin-1",
         IntfPtr<TOrbinBase>(TIaAObject::Create<TOrbin1>()),
         "Controller for Tramor serie",
         {9, 12, 13, 21, 32, 33, 41, 42, 45}},
        {"Lisk-5N",
         IntfPtr<TOrbinBase>(TIaAObject::Create<TLisk5N>()),
         "Controller for Pel-5",
         {18, 28}},
    };
    // Both models must start from the same initial configuration; only names and target types
    // differ.
    for (const auto& c : cases) {
        TOrbinBase* m = c.Model.get();
        EXPECT_EQ(m->Instance()->InstanceTypeName(), QString::fromLatin1(c.Name));
        EXPECT_EQ(m->Instance()->InstanceDescription(), QString::fromLatin1(c.Description));
        EXPECT_EQ(m->Block()->NInputs(), 0);
        EXPECT_EQ(m->Block()->NOutputs(), 0);
        // Output 1 is on and the other seven are off, which shows up as targetCh 1 in the first
        // bundle.
        EXPECT_EQ(m->Outputs(),
                  (TOrbinOutputs{true, false, false, false, false, false, false, false}));
        // An element index is state*64 + output*8 + input, all from 0. k % 65 == 0 below 520 picks
        // 0, 65, …, 455; for example 130 = 2*64 + 0*8 + 2, which is state 3, output 1, input 3. So
        // in state n, input n drives output 1.
        const TStatesChannels t = m->StateChannels();
        for (std::size_t k = 0; k < t.size(); ++k)
            EXPECT_EQ(t[k], k % 65 == 0 && k < 8 * 65) << c.Name << " element " << k;
        EXPECT_EQ(m->StateEnables(), TOrbinStatesEnables{});
        EXPECT_EQ(m->Submaster(), 1u);
        EXPECT_EQ(m->SceneOffset(), 0u);
        EXPECT_EQ(m->Max(), 0.0f);
        EXPECT_EQ(m->Min(), 0.0f);
        EXPECT_TRUE(m->TargetMAC().isEmpty());
        EXPECT_TRUE(m->QuillexZone().isEmpty());
        EXPECT_EQ(m->Options(), 0u);
        // Consistent with Options() being 0, since the send-only-changes flag lives in bit 0 of
        // the options.
        EXPECT_FALSE(m->SendOnlyChanges());
        // Asked through the interface, as the form asks.
        IntfPtr<IOrbin1> intf;
        ASSERT_TRUE(Supports<IOrbin1>(m->Instance(), intf));
        // Every type from 0 to 63 is checked, so a type missing from the list must not match
        // either.
        for (int type = 0; type < 64; ++type) {
            const bool listed = std::find(c.Types.begin(), c.Types.end(), type) != c.Types.end();
            EXPECT_EQ(OrbinTypeIn(intf->TargetDevTypes(), type), listed)
                << c.Name << " type " << type;
        }
    }
    // Numbers above 55 never match, whatever the set holds.
    EXPECT_FALSE(OrbinTypeIn(~TOrbinDevTypes(0), 56));
    EXPECT_FALSE(OrbinTypeIn(~TOrbinDevTypes(0), 63));
    // Together with the two lines above, this puts the cutoff between 55 and 56.
    EXPECT_TRUE(OrbinTypeIn(~TOrbinDevTypes(0), 55));
}

// Setting the outputs to their current value still sends, because outputs always send (see the
// setter test below), so this is enough to trigger the first bundle.
TEST(Orbin1, TheFirstChangeOfANewModelSendsTheWholeConfigurationAsOneBundle) {
    TOrbinLink<TOrbin1> l;
    // The mark is taken before the change, so WaitConfigurations returns only the bundles sent
    // after it.
    const std::size_t mark = l.Mark();
    l.Model->SetOutputs(l.Model->Outputs());
    const auto configs = l.WaitConfigurations(mark);
    ASSERT_EQ(configs.size(), 1u);
    const auto& c = configs[0];
    ASSERT_EQ(c.size(), 17u);
    for (std::size_t i = 0; i < 17; ++i)
        EXPECT_EQ(c[i]->OSCMethodAddress(), QLatin1String(ConfigurationOrder[i])) << i;
    // The wire bytes of each message.
    const QByteArray expected[] = {
        IntMsg("/targetCh/set", 1),
        TextMsg("/targetMAC/set", ""),
        IntMsg("/enabledStates/set", 0),
        IntMsg("/options/set", 0),
        TextMsg("/targetZone/set", ""),
        IntMsg("/targetSceneOffset/set", 0),
        IntMsg("/targetDMXSubmaster/set", 1),
        Msg("/maxValue", "f", SimOscFloat(0.0f)),
        Msg("/minValue", "f", SimOscFloat(0.0f)),
    };
    // These are the initial values: targetCh 1 is the output mask with only bit 0 set, the text
    // values are empty, the submaster is 1, and the rest are zero.
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(c[i]->AsOSCBytes(), expected[i]) << ConfigurationOrder[i];
    // In state n, input n reaches output 1: state 3 sends 4, 0, 0, 0, 0, 0, 0, 0.
    for (int s = 1; s <= 8; ++s)
        EXPECT_EQ(c[static_cast<std::size_t>(8 + s)]->AsOSCBytes(),
                  StateMsg(s, {1 << (s - 1), 0, 0, 0, 0, 0, 0, 0}))
            << s;
    // Index 11 is state 3, which carries 1 << 2 = 4 in its first argument.
    EXPECT_EQ(c[11]->AsOSCBytes(), StateMsg(3, {4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Orbin1, EachInputOfTheStateTableLandsOnItsBitOfItsOutputsArgument) {
    struct TCase {
        int State, Output, Input; // from 1
        int Element;
    };
    // Worked out for {4, 3, 6}: 3*64 + 2*8 + 5 = 213. For {8, 5, 2}: 7*64 + 4*8 + 1 = 481.
    const TCase cases[] = {
        {8, 5, 2, 481}, {1, 1, 1, 0}, {1, 8, 8, 63}, {4, 3, 6, 213}, {8, 8, 8, 511}};
    TOrbinLink<TOrbin1> l;
    for (const auto& c : cases) {
        EXPECT_EQ(OrbinStateIndex(c.State - 1, c.Output - 1, c.Input - 1), c.Element);
        // A table with exactly one element set, so only one bit of one argument of one state may
        // be nonzero.
        TStatesChannels t{};
        t[static_cast<std::size_t>(c.Element)] = true;
        const std::size_t mark = l.Mark();
        // The state table always sends, even though the same link is reused across all the cases.
        l.Model->SetStateChannels(t);
        EXPECT_EQ(l.Model->StateChannels(), t);
        const auto configs = l.WaitConfigurations(mark);
        ASSERT_EQ(configs.size(), 1u) << c.Element;
        for (int s = 1; s <= 8; ++s) {
            std::array<std::int32_t, 8> ints{};
            // For element 481 this yields state 8 with its fifth argument equal to 1 << 1 = 2; all
            // other states stay all zeros.
            if (s == c.State) ints[static_cast<std::size_t>(c.Output - 1)] = 1 << (c.Input - 1);
            EXPECT_EQ(configs[0][static_cast<std::size_t>(8 + s)]->AsOSCBytes(), StateMsg(s, ints))
                << c.Element << " state " << s;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Setters and UpdateInfo

TEST(Orbin1, TargetSceneOffsetAndSubmasterSendOnlyOnAChangeTheOthersAlways) {
    TOrbinLink<TOrbin1> l;
    TOrbin1* m = l.Model.get();
    // Same sets the value the field already holds. Other sets a different value. SameSends says
    // whether the no-change call still sends a bundle. Stored checks the new value right after the
    // setter returns.
    struct TCase {
        const char* Name;
        std::function<void()> Same, Other;
        bool SameSends;
        std::function<bool()> Stored;
    };
    TStatesChannels table{};
    // Element 100 is 1*64 + 4*8 + 4: state 2, output 5, input 5.
    table[100] = true;
    TOrbinOutputs outs{false, true, false, true};
    TOrbinStatesEnables en{true, false, true};
    // Each case changes only its own field, so the "Same" values for target, zone, levels and flag
    // remain the model's initial values whatever runs before them.
    const TCase cases[] = {
        {"target", [&] { m->SetTargetMAC(QString()); },
         [&] { m->SetTargetMAC(QStringLiteral("00-1A-2B-3C-4D-5E")); }, false,
         [&] { return m->TargetMAC() == QLatin1String("00-1A-2B-3C-4D-5E"); }},
        {"scene offset", [&] { m->SetSceneOffset(0); }, [&] { m->SetSceneOffset(9); }, false,
         [&] { return m->SceneOffset() == 9u; }},
        {"submaster", [&] { m->SetSubmaster(1); }, [&] { m->SetSubmaster(0xFFFFFFFFu); }, false,
         [&] { return m->Submaster() == 0xFFFFFFFFu; }},
        {"state table", [&] { m->SetStateChannels(m->StateChannels()); },
         [&] { m->SetStateChannels(table); }, true, [&] { return m->StateChannels() == table; }},
        {"outputs", [&] { m->SetOutputs(m->Outputs()); }, [&] { m->SetOutputs(outs); }, true,
         [&] { return m->Outputs() == outs; }},
        {"enables", [&] { m->SetStateEnables(m->StateEnables()); }, [&] { m->SetStateEnables(en); },
         true, [&] { return m->StateEnables() == en; }},
        {"zone", [&] { m->SetQuillexZone(QString()); },
         [&] { m->SetQuillexZone(QStringLiteral("[2]")); }, true,
         [&] { return m->QuillexZone() == QLatin1String("[2]"); }},
        {"max", [&] { m->SetMax(0.0f); }, [&] { m->SetMax(4.5f); }, true,
         [&] { return m->Max() == 4.5f; }},
        {"min", [&] { m->SetMin(0.0f); }, [&] { m->SetMin(-12.0f); }, true,
         [&] { return m->Min() == -12.0f; }},
        {"send only changes", [&] { m->SetSendOnlyChanges(false); },
         [&] { m->SetSendOnlyChanges(true); }, true, [&] { return m->SendOnlyChanges(); }},
    };
    for (const auto& c : cases) {
        std::size_t mark = l.Mark();
        c.Same();
        // Target, scene offset and submaster expect no bundle at all when the value is unchanged;
        // the other fields expect one.
        EXPECT_EQ(l.WaitConfigurations(mark).size(), c.SameSends ? 1u : 0u) << c.Name;
        mark = l.Mark();
        c.Other();
        EXPECT_TRUE(c.Stored()) << c.Name;
        EXPECT_EQ(l.WaitConfigurations(mark).size(), 1u) << c.Name;
    }
}

TEST(Orbin1, TheSendOnlyChangesOptionTouchesBitZeroOnly) {
    TOrbinLink<TOrbin1> l;
    ASSERT_TRUE(l.Connect());
    // The device first reports options 0x0A, so the model holds bits besides bit 0 that the flag
    // must leave alone.
    l.Sim.Send(IntMsg("/options/set", 0x0A));
    ASSERT_TRUE(PumpUntil([&] { return l.Model->Options() == 0x0Au; }, 10000));
    std::size_t mark = l.Mark();
    l.Model->SetSendOnlyChanges(true);
    // Setting the flag turns 0x0A into 0x0B at once, before the bundle goes out. Clearing it below
    // turns 0x0B back into 0x0A.
    EXPECT_EQ(l.Model->Options(), 0x0Bu);
    auto configs = l.WaitConfigurations(mark);
    ASSERT_EQ(configs.size(), 1u);
    // Find is used because only the options message matters here.
    EXPECT_EQ(Find(configs[0], "/options/set")->AsOSCBytes(), IntMsg("/options/set", 0x0B));
    l.Model->SetSendOnlyChanges(false);
    EXPECT_EQ(l.Model->Options(), 0x0Au);
    EXPECT_FALSE(l.Model->SendOnlyChanges());
}

TEST(Orbin1, UpdateInfoWithTenChangedValuesSendsExactlyOneBundle) {
    TOrbinLink<TOrbin1> l;
    ASSERT_TRUE(l.Connect());
    TStatesChannels table{};
    table[481] = true;
    table[0] = true;
    const TOrbinOutputs outs{true, false, false, false, true, false, false, true};
    const TOrbinStatesEnables en{false, true, true, true, true, true, true, false};
    const std::size_t mark = l.Mark();
    // The simulator's packet count is taken before the call, so the line below proves that the
    // whole update arrived as a single packet.
    const std::size_t packets = l.Sim.Osc.Packets.size();
    // The arguments in order are: MAC, table, min -20, max 3, scene offset 5, submaster 2,
    // send-only-changes false, zone, outputs, enables. Compare indices 5 to 8 below.
    l.Model->UpdateInfo(QStringLiteral("00-AA-BB-CC-DD-EE"), table, -20.0f, 3.0f, 5, 2, false,
                        QStringLiteral("[7]"), outs, en);
    const auto configs = l.WaitConfigurations(mark);
    ASSERT_EQ(configs.size(), 1u);
    // Nothing else went out with it.
    EXPECT_EQ(l.Sim.Osc.Packets.size(), packets + 1);
    const auto& c = configs[0];
    ASSERT_EQ(c.size(), 17u);
    // Outputs 1, 5 and 8 are on, which sets bits 0, 4 and 7: 0b10010001.
    EXPECT_EQ(c[0]->AsOSCBytes(), IntMsg("/targetCh/set", 0b10010001));
    EXPECT_EQ(c[1]->AsOSCBytes(), TextMsg("/targetMAC/set", "00-AA-BB-CC-DD-EE"));
    // States 2 to 7 are enabled, which sets bits 1 to 6.
    EXPECT_EQ(c[2]->AsOSCBytes(), IntMsg("/enabledStates/set", 0b01111110));
    // The device's other option bits stay.
    EXPECT_EQ(c[3]->AsOSCBytes(), IntMsg("/options/set", 0x06));
    EXPECT_EQ(c[4]->AsOSCBytes(), TextMsg("/targetZone/set", "[7]"));
    EXPECT_EQ(c[5]->AsOSCBytes(), IntMsg("/targetSceneOffset/set", 5));
    EXPECT_EQ(c[6]->AsOSCBytes(), IntMsg("/targetDMXSubmaster/set", 2));
    EXPECT_EQ(c[7]->AsOSCBytes(), Msg("/maxValue", "f", SimOscFloat(3.0f)));
    EXPECT_EQ(c[8]->AsOSCBytes(), Msg("/minValue", "f", SimOscFloat(-20.0f)));
    // table[0] is state 1, output 1, input 1, giving a first argument of 1. table[481] below is
    // state 8, output 5, input 2, giving 2.
    EXPECT_EQ(c[9]->AsOSCBytes(), StateMsg(1, {1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c[16]->AsOSCBytes(), StateMsg(8, {0, 0, 0, 0, 2, 0, 0, 0}));
    // The device took it.
    EXPECT_EQ(l.Sim.State.Text("/targetZone/set"), QByteArray("[7]"));
    EXPECT_EQ(l.Sim.State.State(8), (std::array<std::int32_t, 8>{0, 0, 0, 0, 2, 0, 0, 0}));
}

// A controller whose zone setter fails.
class TFailingZoneOrbin : public TOrbin1 {
public:
    // Makes the zone step throw, so UpdateInfo fails partway through.
    void SetQuillexZone(const QString&) override { throw Exception(QStringLiteral("no zone")); }
};

TEST(Orbin1, UpdateInfoSendsOnceAlsoWhenAStepFails) {
    TOrbinLink<TFailingZoneOrbin> l;
    const std::size_t mark = l.Mark();
    TStatesChannels table{};
    table[7] = true;
    // The exception reaches the caller; the bundle is still sent once afterwards.
    EXPECT_THROW(l.Model->UpdateInfo(QStringLiteral("00-AA-BB-CC-DD-EE"), table, -1.0f, 1.0f, 3, 4,
                                     true, QStringLiteral("[1]"), TOrbinOutputs{true, true},
                                     TOrbinStatesEnables{true}),
                 Exception);
    const auto configs = l.WaitConfigurations(mark);
    ASSERT_EQ(configs.size(), 1u);
    // What came before the failing step went out; the sending is free again afterwards.
    EXPECT_EQ(Find(configs[0], "/targetMAC/set")->Parameter(0)->AsString(),
              QStringLiteral("00-AA-BB-CC-DD-EE"));
    // Outputs {true, true} form the mask 3.
    EXPECT_EQ(Find(configs[0], "/targetCh/set")->Parameter(0)->AsInt(), 3);
    // table[7] is state 1, output 1, input 8, which gives bit 7 = 0x80.
    EXPECT_EQ(Find(configs[0], "/state1/set")->Parameter(0)->AsInt(), 0x80);
    // The submaster of 4 was never stored, so that step comes after the failing zone step.
    EXPECT_EQ(l.Model->Submaster(), 1u);
    const std::size_t after = l.Mark();
    l.Model->SetMax(2.0f);
    EXPECT_EQ(l.WaitConfigurations(after).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Connection and reports

TEST(Orbin1, ConnectingAsksForEverythingThenRegistersAndMirrorsTheDevice) {
    TOrbinLink<TOrbin1> l;
    // Counts msgOrbinChanged on the model's own message server from before the connection, so the
    // replies to the initial requests are counted too.
    test::TMsgRecorder rec(l.Model->Instance()->MsgServer().get(), {msgOrbinChanged});
    ASSERT_TRUE(l.Connect());
    TOrbin1* m = l.Model.get();
    // These values come from the simulated controller's replies to the requests, not from the
    // model's defaults.
    EXPECT_EQ(m->Outputs(), (TOrbinOutputs{true, true, true, false, true, false, false, false}));
    EXPECT_EQ(m->TargetMAC(), QStringLiteral("00-1A-2B-3C-4D-5E"));
    for (int s = 1; s <= 8; ++s)
        EXPECT_TRUE(l.StateMirrored(s)) << s;
    EXPECT_EQ(m->StateEnables(),
              (TOrbinStatesEnables{true, false, true, false, true, true, false, true}));
    EXPECT_EQ(m->Options(), 7u);
    EXPECT_TRUE(m->SendOnlyChanges());
    EXPECT_EQ(m->QuillexZone(), QStringLiteral("[3]"));
    EXPECT_EQ(m->SceneOffset(), 12u);
    EXPECT_EQ(m->Submaster(), 7u);
    // The levels are not asked for: they stay as the model holds them.
    EXPECT_EQ(m->Max(), 0.0f);
    EXPECT_EQ(m->Min(), 0.0f);
    EXPECT_GE(rec.Count(msgOrbinChanged), 15);

    // The eight requests in one bundle, in order, then "/osc/add" 0.
    const auto& seen = l.Sim.State.Addresses;
    const std::vector<QByteArray> requests = {
        "/targetCh/get",          "/targetMAC/get",         "/state*/get",
        "/enabledStates/get",     "/options/get",           "/targetZone/get",
        "/targetSceneOffset/get", "/targetDMXSubmaster/get"};
    // Searches for the first request among all addresses the simulator received, then checks the
    // nine addresses that follow it.
    auto first = std::find(seen.begin(), seen.end(), requests[0]);
    ASSERT_NE(first, seen.end());
    ASSERT_GE(seen.end() - first, 9);
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(first[static_cast<std::ptrdiff_t>(i)], requests[i]) << i;
    EXPECT_EQ(first[8], QByteArray("/osc/add"));
    // Each packet is decoded, and the one that starts with "/targetCh/get" must carry all eight
    // requests.
    bool bundled = false;
    for (const QByteArray& p : l.Sim.Osc.Packets) {
        const auto methods = DecodePacket(p);
        if (!methods.empty() && methods[0]->OSCMethodAddress() == QLatin1String("/targetCh/get")) {
            EXPECT_EQ(methods.size(), 8u);
            bundled = true;
        }
    }
    EXPECT_TRUE(bundled);
    // The reports were not sent back.
    PumpFor(50);
    // Mark 0 covers everything since the link was made, so applying the replies produced no
    // configuration bundle.
    EXPECT_TRUE(l.Configurations(0).empty());
    // The disconnection takes the listener off.
    m->Device()->Disconnect();
    // After the disconnection the simulator must see exactly one listener removal.
    EXPECT_TRUE(PumpUntil([&] { return l.Sim.State.Removals == 1; }, 10000));
}

TEST(Orbin1, EveryReportIsStoredAnnouncedAndNotSentBack) {
    TOrbinLink<TOrbin1> l;
    TOrbin1* m = l.Model.get();
    ASSERT_TRUE(l.Connect());
    test::TMsgRecorder rec(m->Instance()->MsgServer().get(), {msgOrbinChanged});
    IInstance* seen = nullptr;
    // The announcement's first parameter is taken as the announcing IInstance*, so each report
    // must name this model.
    rec.OnMessage = [&](const TGUID&, TMsgParams p) { seen = *static_cast<IInstance**>(p[0]); };
    struct TCase {
        QByteArray Report;
        std::function<bool()> Applied;
    };
    const TCase cases[] = {
        {TextMsg("/targetZone/set", "[0]"), [&] { return m->QuillexZone() == "[0]"; }},
        {IntMsg("/targetCh/set", 0x81),
         [&] {
             return m->Outputs() ==
                    TOrbinOutputs{true, false, false, false, false, false, false, true};
         }},
        {TextMsg("/targetMAC/set", "01-00-5E-40-00-64"),
         [&] { return m->TargetMAC() == OrbinQuillexZoneMAC; }},
        {StateMsg(2, {0, 0, 0, 0, 0, 0, 0, 0x40}),
         [&] {
             // 0x40 in the eighth argument is output 8, input 7, at element 64 + 56 + 6 = 126.
             // Exactly one element set in 64..127 shows that the report replaced the whole state 2
             // block, including its initial element 65.
             const TStatesChannels t = m->StateChannels();
             int set = 0;
             for (int k = 64; k < 128; ++k)
                 set += t[static_cast<std::size_t>(k)];
             return set == 1 && t[static_cast<std::size_t>(OrbinStateIndex(1, 7, 6))];
         }},
        {IntMsg("/enabledStates/set", 0x03),
         [&] {
             // 0x03 enables states 1 and 2 only.
             return m->StateEnables() == TOrbinStatesEnables{true, true};
         }},
        {IntMsg("/options/set", 0x10), [&] { return m->Options() == 0x10u; }},
        {IntMsg("/targetSceneOffset/set", 40), [&] { return m->SceneOffset() == 40u; }},
        {IntMsg("/targetDMXSubmaster/set", -1), [&] { return m->Submaster() == 0xFFFFFFFFu; }},
        {Msg("/maxValue", "f", SimOscFloat(9.25f)), [&] { return m->Max() == 9.25f; }},
        {Msg("/minValue", "f", SimOscFloat(-60.0f)), [&] { return m->Min() == -60.0f; }},
    };
    const std::size_t mark = l.Mark();
    int expected = 0;
    for (const auto& c : cases) {
        seen = nullptr;
        l.Sim.Send(c.Report);
        EXPECT_TRUE(PumpUntil(c.Applied, 10000)) << c.Report.constData();
        // Each report adds exactly one announcement.
        EXPECT_EQ(rec.Count(msgOrbinChanged), ++expected) << c.Report.constData();
        EXPECT_EQ(seen, m->Instance());
    }
    PumpFor(50);
    // The packet count must still equal the mark taken before the reports, so nothing was sent
    // back.
    EXPECT_EQ(l.Sim.Osc.Packets.size(), mark);
}

TEST(Orbin1, HostileReportsAreIgnoredOrBoundedAndTheModelKeepsServing) {
    TOrbinLink<TOrbin1> l;
    TOrbin1* m = l.Model.get();
    ASSERT_TRUE(l.Connect());
    // Snapshots taken after Connect; everything the hostile reports touch must match them
    // afterwards.
    const TStatesChannels table = m->StateChannels();
    const QString mac = m->TargetMAC();
    // One byte over the accepted text length.
    const QByteArray longText(TOrbinBase::MaxReportedText + 1, 'x');
    // The reports have wrong argument counts (7 and 9), state numbers outside 1–8, non-numeric,
    // two-digit and negative state numbers, string arguments, an over-long MAC, missing arguments,
    // a string where an int is expected, an unterminated string and a cut-off string.
    const QByteArray hostile[] = {
        Msg("/state3/set", "iiiiiii", SimOscInt(1).repeated(7)),
        Msg("/state3/set", "iiiiiiiii", SimOscInt(1).repeated(9)),
        StateMsg(0, {1, 1, 1, 1, 1, 1, 1, 1}),
        StateMsg(9, {1, 1, 1, 1, 1, 1, 1, 1}),
        Msg("/stateX/set", "iiiiiiii", SimOscInt(1).repeated(8)),
        Msg("/state12/set", "iiiiiiii", SimOscInt(1).repeated(8)),
        Msg("/state-1/set", "iiiiiiii", SimOscInt(1).repeated(8)),
        Msg("/state3/set", "ssssssss", SimOscString("a").repeated(8)),
        TextMsg("/targetMAC/set", longText),
        Msg("/targetMAC/set", ""),
        Msg("/targetCh/set", ""),
        Msg("/targetCh/set", "s", SimOscString("7")),
        QByteArray("/targetZone/set\0,s\0\0", 20) + QByteArray(8, 'y'), // unterminated
        Msg("/targetZone/set", "s", SimOscString("z").left(1)),         // cut short
    };
    for (const QByteArray& b : hostile)
        l.Sim.Send(b);
    // Masks with bits above bit 7 keep their low bits.
    l.Sim.Send(IntMsg("/targetCh/set", static_cast<std::int32_t>(0xFFFFFF05u)));
    // In state 4, 0xFFFFFF01 keeps 0x01 (output 1, input 1, element 192). 0x100 keeps nothing.
    l.Sim.Send(StateMsg(4, {static_cast<std::int32_t>(0xFFFFFF01u), 0x100, 0, 0, 0, 0, 0, 0}));
    // These two valid reports are sent after all the hostile ones.
    ASSERT_TRUE(PumpUntil([&] { return m->Outputs() == TOrbinOutputs{true, false, true}; }, 10000));
    ASSERT_TRUE(PumpUntil(
        [&] { return m->StateChannels()[static_cast<std::size_t>(OrbinStateIndex(3, 0, 0))]; },
        10000));
    const TStatesChannels after = m->StateChannels();
    for (int k = 0; k < 512; ++k) {
        if (k >= 192 && k < 256) continue; // state 4, reported on purpose
        EXPECT_EQ(after[static_cast<std::size_t>(k)], table[static_cast<std::size_t>(k)]) << k;
    }
    // Element 192 was checked above; the rest of state 4 must be clear.
    for (int k = 193; k < 256; ++k)
        EXPECT_FALSE(after[static_cast<std::size_t>(k)]) << k;
    EXPECT_EQ(m->TargetMAC(), mac);
    // "[3]" is the zone from the connection, so none of the hostile zone texts was taken.
    EXPECT_EQ(m->QuillexZone(), QStringLiteral("[3]"));
    // A text of the longest length is taken.
    const QByteArray longest(TOrbinBase::MaxReportedText, 'z');
    l.Sim.Send(TextMsg("/targetZone/set", longest));
    EXPECT_TRUE(PumpUntil([&] { return m->QuillexZone().size() == longest.size(); }, 10000));
    // Still serving.
    const std::size_t mark = l.Mark();
    m->SetMax(1.0f);
    EXPECT_EQ(l.WaitConfigurations(mark).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Registration and stored models

TEST(OrbinRegistration, EachTypeMakesItsModelAndAStoredOneFindsTheLiveDevice) {
    // Sets up the registry, the server and the devices itself; they are torn down in the reverse
    // order at the end.
    ClearDeviceRegistry();
    InitializeOTServer();
    InitializeDevices();
    struct TCase {
        TOTDeviceType Type;
        const char* Description;
        TOrbinDevTypes Targets;
    };
    // Type 11 must make an Orbin-1 and type 30 a Lisk-5N, each with its own target set.
    const TCase cases[] = {
        {11, "Controller for Tramor serie", OrbinTypes({9, 12, 13, 21, 32, 33, 41, 42, 45})},
        {30, "Controller for Pel-5", OrbinTypes({18, 28})}};
    for (const auto& c : cases) {
        IntfPtr<IDevice> dev = CreateDeviceFromType(c.Type);
        ASSERT_TRUE(dev) << c.Type;
        EXPECT_EQ(dev->GetDevType(), c.Type);
        EXPECT_EQ(dev->NameType(), GetModelDevInfo(c.Type)->Name);
        IntfPtr<IOrbin1> orbin = dev.As<IOrbin1>();
        ASSERT_TRUE(orbin) << c.Type;
        EXPECT_EQ(orbin->TargetDevTypes(), c.Targets);
        IntfPtr<IInstance> inst = dev.As<IInstance>();
        ASSERT_TRUE(inst);
        EXPECT_EQ(inst->InstanceDescription(), QString::fromLatin1(c.Description));
    }
    // A live device whose serial comes from "hard_addr", registered with the server so a stored
    // model can find it.
    IntfPtr<IDevice> live = CreateDeviceFromType(11);
    live->RefreshFromNetwork({{QStringLiteral("hard_addr"), QStringLiteral("00-1E-C0-11-22-33")}});
    GetOTServer()->AddDevice(live.get());
    auto node = CreateXMLNode(nullptr);
    IntfPtr<IDevice> saved = CreateDeviceFromType(11);
    // A fresh model of the same type is saved, and then its SerialNumber attribute is overwritten.
    SaveObjectToXML(node.get(), saved.As<IIaAObject>().get());
    EXPECT_EQ(node->Attribute(QStringLiteral("Class"))->AsStr(), XMLClassOf<TOrbin1>().Name);
    ASSERT_TRUE(node->Attribute(QStringLiteral("SerialNumber")));
    node->Attribute(QStringLiteral("SerialNumber"))->SetAsStr(QStringLiteral("00-1E-C0-11-22-33"));
    // With the live device's serial, loading returns the live object rather than a new one.
    EXPECT_TRUE(SameIntfObject(CreateObjectFromXML(node.get(), {}), live));
    node->Attribute(QStringLiteral("SerialNumber"))->SetAsStr(QStringLiteral("00-1E-C0-99-99-99"));
    // With an unknown serial, a new Orbin model is made.
    IntfPtr<IInterface> fresh = CreateObjectFromXML(node.get(), {});
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(SameIntfObject(fresh, live));
    EXPECT_TRUE(fresh.As<IOrbin1>());
    // A stored Lisk-5N is made by its own class.
    auto lisk = CreateXMLNode(nullptr);
    // The Lisk-5N must be saved under its own class name and restored with targets 18 and 28.
    SaveObjectToXML(lisk.get(), CreateDeviceFromType(30).As<IIaAObject>().get());
    EXPECT_EQ(lisk->Attribute(QStringLiteral("Class"))->AsStr(), XMLClassOf<TLisk5N>().Name);
    IntfPtr<IInterface> restored = CreateObjectFromXML(lisk.get(), {});
    ASSERT_TRUE(restored.As<IOrbin1>());
    EXPECT_EQ(restored.As<IOrbin1>()->TargetDevTypes(), OrbinTypes({18, 28}));
    // The live device is removed before the finalizers run.
    GetOTServer()->RemoveDevice(live.get());
    FinalizeDevices();
    FinalizeXMLPersist();
    FinalizeOTServer();
    ClearDeviceRegistry();
}

} // namespace
