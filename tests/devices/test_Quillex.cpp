// The Quillex models against simulated devices on loopback: what a setter sends (bytes on the
// wire), what a device report changes (and that it is not sent back), the paging sender's
// command sets both ways, the receivers' volumes as one bundle, the hardware-version and
// firmware quirks, registration and stored models, and hostile input.
#include "QuillexTestSupport.h"

#include "devcomm/OT.Server.h"
#include "devices/ModelRegistration.h"
#include "blocks/Gains.Intf.h"
#include "tests/support/MsgRecorder.h"
#include "tests/support/QtPrinters.h"

#include <QtEndian>

#include <cmath>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// Wraps the simulator's OSC encoder: ATags holds one type letter per argument, or is empty for
// none, and AArgs holds the encoded arguments in that order.
QByteArray Msg(const QByteArray& AAddress, const QByteArray& ATags, const QByteArray& AArgs = {}) {
    return SimOscMessage(AAddress, ATags, AArgs);
}

QByteArray IntMsg(const QByteArray& AAddress, std::int32_t AValue) {
    return Msg(AAddress, "i", SimOscInt(AValue));
}

// Builds a one-command list carrying AIP, with the text as its data; callers vary AIP or the text
// so that each set's bytes differ.
TWelkan8Cmds Commands(std::uint32_t AIP, const char* AText) {
    TWelkan8Cmd c;
    c.Init(0, AIP, 7000);
    c.SetData(QByteArray(AText));
    return {c};
}

// ---------------------------------------------------------------------------------------------
// The common part, on a QXS-2

TEST(QuillexSender, MirrorsTheDeviceOnConnectionAndAsksForThePriorityAfterTheListener) {
    // Connect mirrors the simulated sender, which starts at zone 3 and source 1, with PCM format,
    // IGMP disabled and stand-alone off.
    TQuillexLink<TQXS_2> l(TQXSimKind::Sender);
    ASSERT_TRUE(l.Connect());
    EXPECT_EQ(l.Model->Zone(), 3u);
    EXPECT_EQ(l.Model->Source(), 1u);
    EXPECT_EQ(l.Model->Format(), bfPcm);
    EXPECT_TRUE(l.Model->DisableIGMP());
    EXPECT_FALSE(l.Model->SourceStandAlone());
    // "/osc/add" 0 first, the priority question after it, nothing of the report sent back.
    const auto& seen = l.Sim.State.Addresses;
    const auto add = std::find(seen.begin(), seen.end(), QByteArray("/osc/add"));
    const auto get = std::find(seen.begin(), seen.end(), QByteArray("/priority/-1/get"));
    ASSERT_NE(add, seen.end());
    EXPECT_LT(add, get);
    EXPECT_TRUE(l.HeardNow(IntMsg("/osc/add", 0), 0));
    EXPECT_TRUE(l.HeardNow(Msg("/priority/-1/get", ""), 0));
    // No /qx/ address at all: the values read on connection are taken without being written back.
    for (const QByteArray& a : seen)
        EXPECT_FALSE(a.startsWith("/qx/")) << a.constData();
    // The disconnection takes the listener off.
    l.Model->Device()->Disconnect();
    // The wait is bounded, so a removal that never comes fails the test instead of hanging it.
    EXPECT_TRUE(PumpUntil([&] { return l.Sim.State.Removals == 1; }, 10000));
    EXPECT_TRUE(l.HeardNow(IntMsg("/osc/del", 0), 0));
}

TEST(QuillexSender, AZoneChangeIsSentOnceAndAReportIsNotEchoed) {
    TQuillexLink<TQXS_2> l(TQXSimKind::Sender);
    ASSERT_TRUE(l.Connect());
    ASSERT_EQ(l.Model->Zone(), 3u);
    // Records msgQuillexChanged on the instance's message server; the handler keeps the instance
    // pointer carried in the first parameter.
    test::TMsgRecorder rec(l.Model->Instance()->MsgServer().get(), {msgQuillexChanged});
    IInstance* seen = nullptr;
    rec.OnMessage = [&](const TGUID&, TMsgParams p) { seen = *static_cast<IInstance**>(p[0]); };
    // Mark is the number of messages heard so far; HeardNow and Heard look only at what comes
    // after it.
    std::size_t mark = l.Mark();
    l.Model->SetZone(4);
    EXPECT_TRUE(l.HeardNow(IntMsg("/qx/0/zone", 4), mark));
    EXPECT_EQ(rec.Count(msgQuillexChanged), 1);
    EXPECT_EQ(seen, l.Model->Instance());
    // Setting the same zone again neither sends nor notifies.
    l.Model->SetZone(4);
    EXPECT_EQ(rec.Count(msgQuillexChanged), 1);
    // The device reports zone 5: the model takes it and says so, nothing goes back.
    mark = l.Mark();
    l.Sim.Send(IntMsg("/qx/0/zone", 5));
    // A report changes the model and raises the second notification, but sends nothing back, as
    // the loop at the end checks.
    ASSERT_TRUE(PumpUntil([&] { return l.Model->Zone() == 5u; }, 10000));
    EXPECT_EQ(rec.Count(msgQuillexChanged), 2);
    // A negative priority report is ignored.
    l.Sim.Send(Msg("/priority/-1/set", "is", SimOscInt(-3) + SimOscString("")));
    // Once source 9 shows, the negative priority sent before it has been handled; the priority
    // keeps its starting value of 2.
    l.Sim.Send(IntMsg("/qx/0/source", 9)); // a marker after it
    ASSERT_TRUE(PumpUntil([&] { return l.Model->Source() == 9u; }, 10000));
    EXPECT_EQ(l.Model->Priority(), 2u);
    l.Model->SetZone(6); // sending works again after the reports
    EXPECT_TRUE(l.HeardNow(IntMsg("/qx/0/zone", 6), mark));
    for (const QByteArray& m : l.Heard(mark))
        EXPECT_NE(m, IntMsg("/qx/0/zone", 5));
}

TEST(QuillexSender, EverySetterSendsItsMessageOnlyOnAChange) {
    TQuillexLink<TQXS_2> l(TQXSimKind::Sender);
    ASSERT_TRUE(l.Connect());
    struct TCase {
        const char* Name;
        std::function<void()> Set;
        QByteArray Expected;
    };
    auto* m = l.Model.get();
    // One case per setter, with the exact bytes it must send: priority goes with an empty string
    // after it, bfMp3 goes as 2, and booleans go as T or F tags with no argument.
    const TCase cases[] = {
        {"priority", [m] { m->SetPriority(7); },
         Msg("/priority/-1/set", "is", SimOscInt(7) + SimOscString(""))},
        {"source", [m] { m->SetSource(12); }, IntMsg("/qx/0/source", 12)},
        {"channel", [m] { m->SetChannel(1); }, IntMsg("/qx/0/channel", 1)},
        {"stand-alone", [m] { m->SetSourceStandAlone(true); }, Msg("/qx/0/source/standalone", "T")},
        {"format", [m] { m->SetFormat(bfMp3); }, IntMsg("/qx/0/format", 2)},
        {"igmp", [m] { m->SetDisableIGMP(false); }, Msg("/qx/0/igmp/querier", "F")},
    };
    for (const auto& c : cases) {
        const std::size_t mark = l.Mark();
        c.Set();
        EXPECT_TRUE(l.HeardNow(c.Expected, mark)) << c.Name;
        // The second mark checks the repeat. The same value again, plus a negative priority, must
        // add no Quillex message, and PumpFor(30) gives a stray one time to show up.
        const std::size_t after = l.Mark();
        c.Set();
        m->SetPriority(-5); // never sent
        PumpFor(30);
        EXPECT_EQ(l.QuillexSince(after), 0) << c.Name << " sent again";
    }
    // The priority stays at the 7 from its case, because every negative one was dropped.
    EXPECT_EQ(m->Priority(), 7u);
}

// ---------------------------------------------------------------------------------------------
// The paging sender

TEST(QuillexPaging, CommandSetsTravelUnderTheirZonePresetOrAlarmAddress) {
    TQuillexLink<TQX_Welkan8> l(TQXSimKind::Paging);
    ASSERT_TRUE(l.Connect());
    TCommandsExecutor* ex = l.Model->Commander();
    // 26 sets, following the address table below: 16 for eight zones with two events each, 8 for
    // four presets with two events each, and 2 for alarms.
    ASSERT_EQ(ex->CommandsCount(), 26);
    // The device's report filled sets 2, 17 and 24.
    ASSERT_TRUE(PumpUntil([&] { return ex->Commands(24).size() == 1; }, 10000));
    EXPECT_EQ(ex->Commands(2)[0].DataAsString(), QStringLiteral("lights up"));
    EXPECT_EQ(ex->Commands(17)[0].DataAsString(), QStringLiteral("preset off"));
    EXPECT_EQ(ex->Commands(24)[0].DataAsString(), QStringLiteral("siren"));
    struct TCase {
        int Set;
        QByteArray Address;
    };
    // A set n below 16 goes to zone n / 2 + 1 and event n % 2 + 1, so set 3 is zone 2, event 2.
    // Sets 16 to 23 map to preset (n - 16) / 2 + 1 the same way, so 23 is preset 4, event 2. Sets
    // 24 and 25 are alarms 1 and 2.
    const TCase cases[] = {{0, "/qx/0/zoneCommand/1/1"},    {3, "/qx/0/zoneCommand/2/2"},
                           {15, "/qx/0/zoneCommand/8/2"},   {16, "/qx/0/presetCommand/1/1"},
                           {17, "/qx/0/presetCommand/1/2"}, {23, "/qx/0/presetCommand/4/2"},
                           {24, "/qx/0/alarmCommand/1"},    {25, "/qx/0/alarmCommand/2"}};
    for (const auto& c : cases) {
        // Each set gets its own IP, so a blob sent under the wrong address would not match.
        const TWelkan8Cmds cmds = Commands(0x0A000001u + c.Set, "go");
        const std::size_t mark = l.Mark();
        ex->setCommands(c.Set, cmds);
        EXPECT_TRUE(
            l.HeardNow(Msg(c.Address, "b", SimOscBlob(TCommandsExecutor::cmdsToBytes(cmds))), mark))
            << c.Set;
        // The device keeps the blob as it was sent.
        EXPECT_EQ(l.Sim.State.SettingArgs(c.Address),
                  SimOscBlob(TCommandsExecutor::cmdsToBytes(cmds)));
    }
    // A received alarm command with event 1 replaces set 24, and is not sent back.
    const std::size_t mark = l.Mark();
    const TWelkan8Cmds alarm = Commands(0xC0A80005u, "evacuate");
    l.Sim.Send(Msg("/qx/0/alarmCommand/1", "b", SimOscBlob(TCommandsExecutor::cmdsToBytes(alarm))));
    ASSERT_TRUE(PumpUntil([&] { return ex->Commands(24) == alarm; }, 10000));
    // Preset 2, event 2 is set 16 + (2 - 1) * 2 + 1 = 19.
    l.Sim.Send(Msg("/qx/0/presetCommand/2/2", "b",
                   SimOscBlob(TCommandsExecutor::cmdsToBytes(Commands(1, "p2")))));
    ASSERT_TRUE(PumpUntil([&] { return ex->Commands(19).size() == 1; }, 10000));
    EXPECT_EQ(ex->Commands(19)[0].DataAsString(), QStringLiteral("p2"));
    PumpFor(30);
    // Neither received set went back to the device.
    EXPECT_EQ(l.QuillexSince(mark), 0);
}

TEST(QuillexPaging, ZoneNamesAndSwitchesBothWays) {
    TQuillexLink<TQX_Welkan8> l(TQXSimKind::Paging);
    ASSERT_TRUE(l.Connect());
    auto* m = l.Model.get();
    // The simulator's zone names are Hall 1 to Hall 8; the switches are read only after the eighth
    // name has arrived.
    ASSERT_TRUE(PumpUntil([&] { return m->getZones(7) == QStringLiteral("Hall 8"); }, 10000));
    EXPECT_TRUE(m->AuxMode());
    EXPECT_TRUE(m->DingDongStart());
    EXPECT_FALSE(m->DingDongEnd());
    EXPECT_TRUE(m->KeepZoneSelection());
    EXPECT_FALSE(m->PTTAsToggle());
    // Zones run from 0 to 7, and any index outside that gives an empty string.
    EXPECT_EQ(m->getZones(8), QString());
    EXPECT_EQ(m->getZones(-1), QString());
    struct TCase {
        std::function<void()> Set;
        QByteArray Expected;
    };
    // Zone 0 goes as zoneConfig/1, because the wire counts zones from 1.
    const TCase cases[] = {
        {[m] { m->setZones(0, QStringLiteral("Lobby")); },
         Msg("/qx/0/zoneConfig/1", "s", SimOscString("Lobby"))},
        {[m] { m->SetPTTAsToggle(true); }, Msg("/welkan8/pttAsTogle", "T")},
        {[m] { m->SetKeepZoneSelection(false); }, Msg("/welkan8/keepSelection", "F")},
        {[m] { m->SetAuxMode(false); }, Msg("/qx/0/auxMode", "F")},
        {[m] { m->SetDingDongStart(false); }, Msg("/qx/0/dingDong/start", "F")},
        {[m] { m->SetDingDongEnd(true); }, Msg("/qx/0/dingDong/end", "T")},
    };
    for (const auto& c : cases) {
        const std::size_t mark = l.Mark();
        c.Set();
        EXPECT_TRUE(l.HeardNow(c.Expected, mark)) << c.Expected.constData();
    }
    const std::size_t mark = l.Mark();
    // Out-of-range indexes send nothing; the closing count since the mark covers them along with
    // the received values.
    m->setZones(8, QStringLiteral("nowhere"));
    m->setZones(-1, QStringLiteral("nowhere"));
    // zoneConfig/3 is zone index 2.
    l.Sim.Send(Msg("/qx/0/zoneConfig/3", "s", SimOscString("Foyer")));
    // A zone name from the device is a name like any other from the wire: its UTF-8 bytes
    // stay, control characters go, and it is cut at the same bound.
    const QByteArray utf8 = "B\xC3\xBCro \xE2\x82\xAC";
    l.Sim.Send(Msg("/qx/0/zoneConfig/4", "s", SimOscString(utf8)));
    l.Sim.Send(
        Msg("/qx/0/zoneConfig/5", "s", SimOscString("Stage\x01\x7F" + QByteArray(20000, 'x'))));
    // Sent last as a marker: once the toggle reads off, every zone name sent before it has been
    // handled.
    l.Sim.Send(Msg("/welkan8/pttAsTogle", "F"));
    ASSERT_TRUE(PumpUntil([&] { return !m->PTTAsToggle(); }, 10000));
    EXPECT_EQ(m->getZones(2), QStringLiteral("Foyer"));
    // Each UTF-8 byte is kept as one character, so the name equals the bytes read as Latin-1.
    EXPECT_EQ(m->getZones(3), QString::fromLatin1(utf8));
    // The two control characters are dropped and the rest is cut to OSCReceivedNameMax characters:
    // the five of Stage, then x for the remainder.
    EXPECT_EQ(m->getZones(4),
              QStringLiteral("Stage") + QString(OSCReceivedNameMax - 5, QLatin1Char('x')));
    PumpFor(30);
    EXPECT_EQ(l.QuillexSince(mark), 0);
}

TEST(QuillexPaging, AHardwareVersionBelowTwoIsTakenAsTwo) {
    struct TCase {
        QString In;
        QString Out;
    };
    const QString longDigits(5000, QLatin1Char('1'));
    // The first dot-separated field is raised to 2 only when it is all digits and below 2, as 1, 0
    // and 01 show. An empty, signed, spaced, mixed or non-ASCII first field, a 5000-digit field
    // far above 2, or dots alone leave the string as it is.
    const TCase cases[] = {
        {"1.9.51", "2.9.51"},
        {"0.1", "2.1"},
        {"1", "2"},
        {"01.4", "2.4"},
        {"2.0.1", "2.0.1"},
        {"7.3", "7.3"},
        {"", ""},
        {"abc.1", "abc.1"},
        {"-1.2", "-1.2"},
        {" 1.2", " 1.2"},
        {"1a.2", "1a.2"},
        {"..", ".."},
        {longDigits, longDigits},
        {longDigits + ".1", longDigits + ".1"},
        {"\xb9.2", "\xb9.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TQX_Welkan8::FixHardwareVersion(c.In), c.Out) << c.In.left(20).toStdString();
    // Through the device's discovery strings (the key in any case); senders of other models
    // keep what they report.
    auto paging = TIaAObject::Create<TQX_Welkan8>();
    auto plain = TIaAObject::Create<TQXS_2>();
    // Both models get the same version report through their devices' RefreshFromNetwork.
    for (IDevice* d :
         {static_cast<IDevice*>(paging->Device()), static_cast<IDevice*>(plain->Device())})
        d->RefreshFromNetwork({{QStringLiteral("DEV_Ver"), QStringLiteral("1.9.51")}});
    // Only the paging sender raises the version: its hardware version reads 2 and its stored
    // DEV_Ver string is rewritten, while the QXS-2 keeps 1.
    EXPECT_EQ(paging->Device()->VHardware(), 2);
    EXPECT_EQ(paging->Device()->getStringsValue(QStringLiteral("DEV_Ver")),
              QStringLiteral("2.9.51"));
    EXPECT_EQ(plain->Device()->VHardware(), 1);
}

// ---------------------------------------------------------------------------------------------
// The receivers

TEST(QuillexReceiver, MirrorsItsVolumesAndSendsAVolumeAsOneBundleOfTwo) {
    TQuillexLink<TQXR_2> l(TQXSimKind::Receiver);
    ASSERT_TRUE(l.Connect());
    auto* m = l.Model.get();
    // The simulated receiver starts with offset 4, channel 1 at -3 dB, channel 2 muted, the master
    // unmuted, single mode and channel 2 inverted. The wait on the offset covers the rest of the
    // report.
    ASSERT_TRUE(PumpUntil([&] { return m->ControllerOffset() == 4u; }, 10000));
    EXPECT_FLOAT_EQ(m->Volumen(0)->ValueDB(), -3.0f);
    EXPECT_TRUE(m->Volumen(1)->Mute());
    // Volumen takes 0 and 1 for the channels and -1 for the master; 2 and -2 give null.
    EXPECT_FALSE(m->Volumen(-1)->Mute());
    EXPECT_EQ(m->Mode(), omSingle);
    EXPECT_TRUE(m->InvertCh2());
    EXPECT_FALSE(m->Volumen(2));
    EXPECT_FALSE(m->Volumen(-2));
    // The master at -6 dB: one datagram, a bundle of the level and the mute.
    const std::size_t packets = l.Sim.Osc.Packets.size();
    IntfPtr<IGain> g = CreateGain();
    g->SetValueDB(-6.0f);
    m->SetVolumen(-1, g.get());
    ASSERT_TRUE(PumpUntil([&] { return l.Sim.Osc.Packets.size() > packets; }, 10000));
    // The gain's value in dB, as the gain gives it back (-6 within a float's rounding).
    ASSERT_NEAR(g->ValueDB(), -6.0f, 1e-5f);
    const QByteArray value = Msg("/qx/0/vol/-1", "f", SimOscFloat(g->ValueDB()));
    const QByteArray mute = Msg("/qx/0/vol/-1/mute", "F");
    // An OSC bundle: the 8-byte #bundle tag and an 8-byte time tag make the 16 skipped bytes, then
    // each message follows its size as an int32.
    const QByteArray bundle = l.Sim.Osc.Packets[packets];
    ASSERT_TRUE(bundle.startsWith(QByteArray("#bundle\0", 8)));
    EXPECT_EQ(bundle.mid(16), SimOscInt(static_cast<std::int32_t>(value.size())) + value +
                                  SimOscInt(static_cast<std::int32_t>(mute.size())) + mute);
    // Channel 2 is sent as 2; the same gain again sends nothing.
    IntfPtr<IGain> ch2 = CreateGain();
    // Copies channel 2's current gain, which is muted, and unmutes it. Index 1 goes out as vol/2,
    // because the wire counts channels from 1.
    ch2->Assign(m->Volumen(1).get());
    ch2->SetMute(false);
    std::size_t mark = l.Mark();
    m->SetVolumen(1, ch2.get());
    EXPECT_TRUE(l.HeardNow(Msg("/qx/0/vol/2/mute", "F"), mark));
    mark = l.Mark();
    // The same gain again is no change, so no Quillex message follows the mark.
    m->SetVolumen(1, ch2.get());
    PumpFor(30);
    EXPECT_EQ(l.QuillexSince(mark), 0);
}

TEST(QuillexReceiver, AVolumeGoesOutAsTheGainsValueInDecibelsUnrounded) {
    TQuillexLink<TQXR_2> l(TQXSimKind::Receiver);
    ASSERT_TRUE(l.Connect());
    auto* m = l.Model.get();
    // Levels between hundredths of a dB: rounding would move each by 0.004 dB or more.
    const struct {
        int Index;
        float DB;
        QByteArray Address;
    } cases[] = {
        {0, -6.125f, "/qx/0/vol/1"}, {1, -0.004f, "/qx/0/vol/2"}, {-1, -37.7777f, "/qx/0/vol/-1"}};
    for (const auto& c : cases) {
        IntfPtr<IGain> g = CreateGain();
        g->SetValueDB(c.DB);
        ASSERT_NEAR(g->ValueDB(), c.DB, 1e-3f);
        const std::size_t mark = l.Mark();
        m->SetVolumen(c.Index, g.get());
        // The expected float is the gain's own ValueDB rather than c.DB, since the gain may hold
        // the level with float error; the tolerance above only checks the gain itself.
        EXPECT_TRUE(l.HeardNow(Msg(c.Address, "f", SimOscFloat(g->ValueDB())), mark)) << c.DB;
    }
}

TEST(QuillexReceiver, ReportsOfChannelZeroReachTheMasterAndAreNotEchoed) {
    TQuillexLink<TQXR_2_Lite> l(TQXSimKind::Receiver);
    ASSERT_TRUE(l.Connect());
    auto* m = l.Model.get();
    const std::size_t mark = l.Mark();
    // Channel 0 from the device lands on the master, Volumen(-1); the wait allows for float error.
    l.Sim.Send(Msg("/qx/0/vol/0", "f", SimOscFloat(-10.0f)));
    ASSERT_TRUE(
        PumpUntil([&] { return std::fabs(m->Volumen(-1)->ValueDB() + 10.0f) < 1e-4f; }, 10000));
    l.Sim.Send(Msg("/qx/0/vol/-1/mute", "T"));
    // vol/2 lands on Volumen(1) and mode 2 is omMono; the offset goes last as the marker for all
    // of these.
    l.Sim.Send(Msg("/qx/0/vol/2", "f", SimOscFloat(-20.0f)));
    l.Sim.Send(IntMsg("/qx/0/mode", 2));
    l.Sim.Send(Msg("/qx/0/mode/invert", "F"));
    l.Sim.Send(IntMsg("/qx/0/source/offset/value", 11));
    ASSERT_TRUE(PumpUntil([&] { return m->ControllerOffset() == 11u; }, 10000));
    EXPECT_TRUE(m->Volumen(-1)->Mute());
    EXPECT_NEAR(m->Volumen(1)->ValueDB(), -20.0f, 1e-4);
    EXPECT_EQ(m->Mode(), omMono);
    EXPECT_FALSE(m->InvertCh2());
    PumpFor(30);
    // None of the reports went back to the device.
    EXPECT_EQ(l.QuillexSince(mark), 0);
}

TEST(QuillexReceiver, SettersSendTheirMessagesAndTestSoundsNotifyNothing) {
    TQuillexLink<TQXR_2A> l(TQXSimKind::Receiver);
    ASSERT_TRUE(l.Connect());
    auto* m = l.Model.get();
    ASSERT_TRUE(PumpUntil([&] { return m->ControllerOffset() == 4u; }, 10000));
    test::TMsgRecorder rec(m->Instance()->MsgServer().get(), {msgQuillexChanged});
    struct TCase {
        std::function<void()> Set;
        QByteArray Expected;
    };
    // omDual goes out as 0, and each case raises one msgQuillexChanged, three in all.
    const TCase cases[] = {
        {[m] { m->SetMode(omDual); }, IntMsg("/qx/0/mode", 0)},
        {[m] { m->SetInvertCh2(false); }, Msg("/qx/0/mode/invert", "F")},
        {[m] { m->SetControllerOffset(300); }, IntMsg("/qx/0/source/offset/value", 300)},
    };
    for (const auto& c : cases) {
        const std::size_t mark = l.Mark();
        c.Set();
        EXPECT_TRUE(l.HeardNow(c.Expected, mark)) << c.Expected.constData();
    }
    EXPECT_EQ(rec.Count(msgQuillexChanged), 3);
    m->PlaySound(1);
    m->PlaySound(2);
    // The simulator records test sounds in arrival order, and playing them leaves the notification
    // count at 3.
    ASSERT_TRUE(PumpUntil([&] { return l.Sim.State.Sounds.size() == 2; }, 10000));
    EXPECT_EQ(l.Sim.State.Sounds, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(rec.Count(msgQuillexChanged), 3);
}

// ---------------------------------------------------------------------------------------------
// Hostile input

TEST(QuillexInput, MalformedPagingReportsAreIgnoredAndTheModelKeepsServing) {
    TQuillexLink<TQX_Welkan8> paging(TQXSimKind::Paging);
    ASSERT_TRUE(paging.Connect());
    TCommandsExecutor* ex = paging.Model->Commander();
    // Waits for the last reported set, then keeps all 26 sets to compare after the bad input.
    ASSERT_TRUE(PumpUntil([&] { return ex->Commands(24).size() == 1; }, 10000));
    std::vector<TWelkan8Cmds> before;
    for (int i = 0; i < 26; ++i)
        before.push_back(ex->Commands(i));
    const QByteArray blob = SimOscBlob(TCommandsExecutor::cmdsToBytes(Commands(1, "x")));
    // A blob that says it holds more than it does, and a record that claims 4 GB.
    QByteArray liar = SimOscInt(1000) + QByteArray(8, 'z');
    QByteArray huge = TCommandsExecutor::cmdsToBytes(Commands(1, "y"));
    // Bytes 12 to 15 of the encoded list are overwritten with 0xff to make the record's size
    // claim.
    huge[12] = huge[13] = huge[14] = huge[15] = '\xff';
    // Each report is bad in one way: an index out of range or not a number (zones 1 to 8, events 1
    // to 2, presets 1 to 4, alarms 1 to 2), a wrong or missing argument, a format of 7, or a
    // negative zone.
    const QByteArray pagingInput[] = {
        Msg("/qx/0/zoneConfig/abc", "s", SimOscString("a")),
        Msg("/qx/0/zoneConfig/9", "s", SimOscString("a")),
        Msg("/qx/0/zoneConfig/0", "s", SimOscString("a")),
        Msg("/qx/0/zoneConfig/1", ""),
        Msg("/qx/0/zoneCommand/9/1", "b", blob),
        Msg("/qx/0/zoneCommand/0/1", "b", blob),
        Msg("/qx/0/zoneCommand/1/3", "b", blob),
        Msg("/qx/0/zoneCommand/x/1", "b", blob),
        Msg("/qx/0/zoneCommand/1/1", "i", SimOscInt(4)),
        Msg("/qx/0/presetCommand/5/1", "b", blob),
        Msg("/qx/0/presetCommand/-1/1", "b", blob),
        Msg("/qx/0/alarmCommand/0", "b", blob),
        Msg("/qx/0/alarmCommand/99999999999", "b", blob),
        Msg("/qx/0/zoneCommand/1/1", "b", liar),
        Msg("/qx/0/format", "i", SimOscInt(7)),
        Msg("/qx/0/zone", ""),
        Msg("/qx/0/zone", "i", SimOscInt(-4)),
    };
    for (const QByteArray& b : pagingInput)
        paging.Sim.Send(b);
    // The oversized record goes to preset 2, event 1, which is set 18, the one set the loop below
    // leaves out.
    paging.Sim.Send(Msg("/qx/0/presetCommand/2/1", "b", SimOscBlob(huge)));
    // Once source 77 is in, every bad message sent before it has been handled.
    paging.Sim.Send(IntMsg("/qx/0/source", 77)); // still served
    ASSERT_TRUE(PumpUntil([&] { return paging.Model->Source() == 77u; }, 10000));
    for (int i = 0; i < 26; ++i)
        if (i != 18) {
            EXPECT_EQ(ex->Commands(i), before[static_cast<std::size_t>(i)]) << i;
        }
    // What the bounded reader keeps of a list that lies about its sizes stays inside it.
    for (const auto& c : ex->Commands(18))
        EXPECT_EQ(static_cast<qsizetype>(c.Header.DataSize), c.Data.size());
    // The zone names, the format and the zone all keep the simulator's starting values.
    for (int z = 0; z < 8; ++z)
        EXPECT_EQ(paging.Model->getZones(z), QStringLiteral("Hall %1").arg(z + 1));
    EXPECT_EQ(paging.Model->Format(), bfPcm);
    EXPECT_EQ(paging.Model->Zone(), 3u);
}

TEST(QuillexInput, MalformedVolumeAndModeReportsAreIgnored) {
    TQuillexLink<TQXR_2> receiver(TQXSimKind::Receiver);
    ASSERT_TRUE(receiver.Connect());
    auto* r = receiver.Model.get();
    const float ch1 = r->Volumen(0)->ValueDB();
    const float master = r->Volumen(-1)->ValueDB();
    // Indexes 3, -2 and abc; NaN, infinite and 1e30 dB levels; a level with no argument; a mute
    // for channel 7; mode 9; and a negative offset.
    const QByteArray receiverInput[] = {
        Msg("/qx/0/vol/3", "f", SimOscFloat(-1.0f)),
        Msg("/qx/0/vol/-2", "f", SimOscFloat(-1.0f)),
        Msg("/qx/0/vol/abc", "f", SimOscFloat(-1.0f)),
        Msg("/qx/0/vol/1", "f", SimOscFloat(std::nanf(""))),
        Msg("/qx/0/vol/1", "f", SimOscFloat(INFINITY)),
        Msg("/qx/0/vol/1", "f", SimOscFloat(1e30f)),
        Msg("/qx/0/vol/1", ""),
        Msg("/qx/0/vol/7/mute", "T"),
        Msg("/qx/0/mode", "i", SimOscInt(9)),
        Msg("/qx/0/source/offset/value", "i", SimOscInt(-1)),
    };
    for (const QByteArray& b : receiverInput)
        receiver.Sim.Send(b);
    receiver.Sim.Send(IntMsg("/qx/0/source", 78));
    ASSERT_TRUE(PumpUntil([&] { return r->Source() == 78u; }, 10000));
    // Source 78 marks the end of the bad input, and the levels are compared exactly, as an ignored
    // report must leave them untouched.
    EXPECT_EQ(r->Volumen(0)->ValueDB(), ch1);
    EXPECT_EQ(r->Volumen(-1)->ValueDB(), master);
    EXPECT_EQ(r->Mode(), omSingle);
    EXPECT_EQ(r->ControllerOffset(), 4u);
}

// ---------------------------------------------------------------------------------------------
// Firmware quirks

TEST(QuillexFirmware, TheStatusIsSentAsItsIntegerPatternBelowOneZeroTwoOnly) {
    struct TCase {
        const char* VApp;
        bool Fixed;
    };
    // Only 1.0.0, 1.0.1 and 00.9 get the status rewritten; 0.9.5, 1.0.2 and above, 0.0.1, 0 and an
    // empty string leave it as a float.
    const TCase cases[] = {{"0.9.5", false}, {"1.0.0", true},  {"1.0.1", true},
                           {"1.0.2", false}, {"1.1.0", false}, {"0.0.1", false},
                           {"", false},      {"00.9", true},   {"0", false}};
    for (const auto& c : cases)
        for (float status : {1.0f, 2.0f}) {
            // An /osc/update message with a float status followed by an integer.
            IntfPtr<IOSCMethod> m = CreateOSCMethod();
            m->SetOSCMethodAddressUnresolved(QStringLiteral("/osc/update"));
            m->OSCCreateParameter(opFloat)->SetAsFloat(status);
            m->OSCCreateParameter(opInteger)->SetAsInt(5);
            QuillexUpdateStatusFix(QString::fromLatin1(c.VApp), m.get());
            // Sent again (a reliable bundle's repeat): unchanged from the first time.
            QuillexUpdateStatusFix(QString::fromLatin1(c.VApp), m.get());
            // When rewritten, the first parameter's OSC bytes are the status as an int32, while
            // its declared type stays opFloat; the second parameter is untouched either way.
            const QByteArray bytes = m->Parameter(0)->AsOSCBytes(false);
            const QByteArray expected =
                c.Fixed ? SimOscInt(static_cast<std::int32_t>(status)) : SimOscFloat(status);
            EXPECT_EQ(bytes, expected) << c.VApp << " " << status;
            EXPECT_EQ(m->Parameter(0)->ParamType(), opFloat);
            EXPECT_EQ(m->Parameter(1)->AsInt(), 5);
        }
    // Other messages pass unchanged.
    IntfPtr<IOSCMethod> other = CreateOSCMethod();
    other->SetOSCMethodAddressUnresolved(QStringLiteral("/osc/updates"));
    other->OSCCreateParameter(opFloat)->SetAsFloat(1.0f);
    // The address must match exactly, so /osc/updates keeps its float.
    QuillexUpdateStatusFix(QStringLiteral("1.0.1"), other.get());
    EXPECT_EQ(other->Parameter(0)->AsFloat(), 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Registration and stored models

TEST(QuillexRegistration, EveryTypeMakesItsModelAndAStoredOneFindsTheLiveDevice) {
    // Starts from an empty registry and a fresh server, so the registrations are this test's own;
    // the end finalizes them and clears the registry again.
    ClearDeviceRegistry();
    InitializeOTServer();
    InitializeDevices();
    struct TCase {
        TOTDeviceType Type;
        bool Sender, Paging, Receiver;
    };
    // Each type number with the interfaces its device offers: 35 is the only type that is both a
    // sender and a paging sender, and no type is both a sender and a receiver.
    const TCase cases[] = {
        {22, true, false, false}, {20, true, false, false}, {31, true, false, false},
        {34, true, false, false}, {35, true, true, false},  {44, true, false, false},
        {43, true, false, false}, {21, false, false, true}, {32, false, false, true},
        {33, false, false, true}, {41, false, false, true}, {42, false, false, true},
        {45, false, false, true}, {51, false, false, true}};
    for (const auto& c : cases) {
        IntfPtr<IDevice> dev = CreateDeviceFromType(c.Type);
        ASSERT_TRUE(dev) << c.Type;
        EXPECT_EQ(dev->GetDevType(), c.Type);
        // The type name and the description come from that type's model device info.
        EXPECT_EQ(dev->NameType(), GetModelDevInfo(c.Type)->Name);
        EXPECT_EQ(static_cast<bool>(dev.As<IQXSender>()), c.Sender) << c.Type;
        EXPECT_EQ(static_cast<bool>(dev.As<IQXWelkan8>()), c.Paging) << c.Type;
        EXPECT_EQ(static_cast<bool>(dev.As<IQXReceiver>()), c.Receiver) << c.Type;
        IntfPtr<IInstance> inst = dev.As<IInstance>();
        ASSERT_TRUE(inst);
        EXPECT_EQ(inst->InstanceTypeName(), GetModelDevInfo(c.Type)->Name);
        EXPECT_EQ(inst->InstanceDescription(), GetModelDevInfo(c.Type)->Description);
    }
    // A stored QXS-2 whose serial number the server knows is the live device.
    IntfPtr<IDevice> live = CreateDeviceFromType(20);
    // Gives the live device its serial number through a discovery report, then registers it with
    // the server.
    live->RefreshFromNetwork({{QStringLiteral("hard_addr"), QStringLiteral("00:1E:C0:11:22:33")}});
    GetOTServer()->AddDevice(live.get());
    // A project stores the model as it saves any object, with the device's serial number.
    auto node = CreateXMLNode(nullptr);
    IntfPtr<IDevice> saved = CreateDeviceFromType(20);
    SaveObjectToXML(node.get(), saved.As<IIaAObject>().get());
    // Type 20 saves as a TQXS_2 and carries a SerialNumber attribute.
    EXPECT_EQ(node->Attribute(QStringLiteral("Class"))->AsStr(), XMLClassOf<TQXS_2>().Name);
    ASSERT_TRUE(node->Attribute(QStringLiteral("SerialNumber")));
    node->Attribute(QStringLiteral("SerialNumber"))->SetAsStr(QStringLiteral("00:1E:C0:11:22:33"));
    // With the live device's serial number, loading returns that same live object; with an unknown
    // one it makes a new sender.
    EXPECT_TRUE(SameIntfObject(CreateObjectFromXML(node.get(), {}), live));
    node->Attribute(QStringLiteral("SerialNumber"))->SetAsStr(QStringLiteral("00:1E:C0:99:99:99"));
    IntfPtr<IInterface> fresh = CreateObjectFromXML(node.get(), {});
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(SameIntfObject(fresh, live));
    EXPECT_TRUE(fresh.As<IQXSender>());
    // The live device is unregistered before the devices, persistence and server are finalized.
    GetOTServer()->RemoveDevice(live.get());
    FinalizeDevices();
    FinalizeXMLPersist();
    FinalizeOTServer();
    ClearDeviceRegistry();
}

} // namespace
