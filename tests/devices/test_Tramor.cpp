// The Tramor models against an in-memory wire: their shape (presets, blocks, channels, pools,
// one identity), what a block change sends and when it does not, which device reports are
// applied in which mode, the whole-preset download, the lock bits, the version fix, the
// invalid-presets question, registration and both XML layouts.
#include "TramorTestSupport.h"

#include "blocks/Gains.Intf.h"
#include "devices/ModelFootprints.h"
#include "devices/ModelRegistration.h"
#include "tests/support/FakeClock.h"
#include "tests/devcomm/TramorSimDevice.h"
#include "tests/support/MsgRecorder.h"
#include "tests/support/OSCBytes.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"

#include <bit>
#include <cmath>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// Wraps the test library's OSC float encoding so that the report arguments below stay short; a
// report's arguments are built by concatenating such pieces after a type-tag string.
QByteArray FloatArg(float AValue) {
    return korvel::test::OscFloat(AValue);
}

// One datagram: a bundle of the given messages.
QByteArray Datagram(const std::vector<QByteArray>& AMessages) {
    // The header is the padded OSC string "#bundle" followed by an 8-byte time tag written as two
    // big-endian words, 0 then 1. Each message is prefixed by its byte size as a big-endian word.
    // No datagram size limit is applied here, and an empty vector gives a bundle that holds only
    // the header.
    QByteArray out =
        korvel::test::OscString("#bundle") + korvel::test::Be32(0) + korvel::test::Be32(1);
    for (const QByteArray& m : AMessages)
        out += korvel::test::Be32(static_cast<quint32>(m.size())) + m;
    return out;
}

// Matches the whole address exactly, so "/presets/get" is not counted for "/presets/getX". The
// bool adds 1 per match: two matches among five messages give 2.
int CountOf(const std::vector<TSentMsg>& AMessages, const char* AAddress) {
    int n = 0;
    for (const auto& m : AMessages)
        n += m.Address == QLatin1String(AAddress);
    return n;
}

// Keeps the send order, so the download test can compare a whole sequence in one EXPECT_EQ.
std::vector<QString> Addresses(const std::vector<TSentMsg>& AMessages) {
    std::vector<QString> r;
    for (const auto& m : AMessages)
        r.push_back(m.Address);
    return r;
}

// Checks both models for the same shape. Only the GPI count, the GPI event size, the number of OSC
// methods and the expected footprint list are passed per model, and that list is compared address
// by address in order.
template <class T>
void ExpectShape(const char* AName, int AGPIs, int AEventSize, int AFootprints,
                 const std::vector<POSCMethodFootprint>& AList) {
    SCOPED_TRACE(AName);
    TTramorRig<T> r;
    T* m = r.Model.get();
    // One identity for the model and its parts.
    IntfPtr<IInterface> self(m->Identity());
    // Each of these accessors must resolve to the object behind Identity(), so a query on any part
    // of the model reaches the others.
    EXPECT_TRUE(SameIntfObject(self.get(), m->Device()));
    EXPECT_TRUE(SameIntfObject(self.get(), m->Instance()));
    EXPECT_TRUE(SameIntfObject(self.get(), r.Bank()));
    EXPECT_TRUE(SameIntfObject(self.get(), m->Channels()));
    EXPECT_TRUE(IntfPtr<IDevice>(m->Device()).template As<ITramor>());
    EXPECT_TRUE(IntfPtr<IInterface>(self).template As<IPreseteable>());
    EXPECT_TRUE(IntfPtr<IInterface>(self).template As<IHasChannels>());
    EXPECT_EQ(m->Instance()->InstanceTypeName(), QString::fromLatin1(AName));
    EXPECT_EQ(m->Instance()->InstanceDescription(), "Processor 8 inputs - 8 outputs");
    EXPECT_EQ(m->Block()->NInputs(), 8);
    EXPECT_EQ(m->Block()->NOutputs(), 8);
    EXPECT_EQ(m->GetGPICount(), AGPIs);
    EXPECT_EQ(m->GetGPIEventSize(), AEventSize);
    EXPECT_EQ(m->GetUARTBaudRate(), 4800);
    EXPECT_EQ(r.Bank()->PresetsCount(), 8);

    TDevInfo info;
    m->GetDevInfo(info);
    // Both sizes are asserted before the loop and the [33] access below, so neither can index past
    // the end. The first checks the model's count against the stated number; the second checks
    // that the expected list has the same length.
    ASSERT_EQ(static_cast<int>(info.OSCMethods.size()), AFootprints);
    ASSERT_EQ(info.OSCMethods.size(), AList.size());
    for (std::size_t i = 0; i < AList.size(); ++i)
        EXPECT_EQ(info.OSCMethods[i]->Address, AList[i]->Address) << i;
    EXPECT_EQ(info.OSCMethods.front()->Address, "/out*/gain");
    EXPECT_EQ(info.OSCMethods[33]->Address, "/osc/del");

    // The blocks under the preset instance, in order, with their names.
    TTramorPreset* p = r.Preset();
    // The blocks hang under a preset instance that is parented to the model's instance and is
    // itself not stored.
    IInstance* pi = p->PresetInstance();
    EXPECT_EQ(pi->Parent(), m->Instance());
    EXPECT_FALSE(pi->IsStored());
    QStringList names;
    for (int i = 0; i < pi->ChildsCount(); ++i)
        names << pi->getChilds(i)->Name();
    // Expected order: Outputs, Mixer, the eight crossovers, the eight equalisers, then the two
    // dynamics blocks, 20 children in all.
    QStringList expected{QStringLiteral("Outputs"), QStringLiteral("Mixer")};
    for (int i = 1; i <= 8; ++i)
        expected << QStringLiteral("XOver %1").arg(i);
    for (int i = 1; i <= 8; ++i)
        expected << QStringLiteral("Output EQ %1").arg(i);
    expected << QStringLiteral("Comp / Lim 1") << QStringLiteral("Comp / Lim 2");
    EXPECT_EQ(names, expected);
    for (int i = 0; i < pi->ChildsCount(); ++i)
        EXPECT_FALSE(pi->getChilds(i)->AllowLoadName()) << i;

    // Input n to output n only; 7 bands per equaliser; one pool of 7 per output.
    for (int o = 0; o < 8; ++o)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(p->Mixer()->getOutputChannels(o, i)->Mute(), o != i) << o << "," << i;
    // Besides its eight channels, the output gains block has a master; the master is what
    // "/out-1/gain" addresses in the block-change test.
    EXPECT_TRUE(p->OutputGains()->HasMaster());
    EXPECT_EQ(p->OutputGains()->NChannels(), 8);
    // Each output n gets an equaliser of 7 bands without gains, a crossover of one way with 7
    // filters, and a pool of 7 sections. Both the equaliser and the crossover draw sections from
    // that same pool, so together they can hold at most 7.
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(p->Equalizer(n)->NBands(), 7);
        EXPECT_FALSE(p->Equalizer(n)->HasGains());
        EXPECT_EQ(p->XOver(n)->NVias(), 1);
        EXPECT_EQ(p->XOver(n)->NFiltrosVia(), 7);
        EXPECT_EQ(p->Pool(n)->NSOS(), 7);
        EXPECT_TRUE(
            SameIntfObject(FindPart<ISOSContainer>(p->Equalizer(n).get())->SOSPool(), p->Pool(n)));
        EXPECT_TRUE(
            SameIntfObject(FindPart<ISOSContainer>(p->XOver(n).get())->SOSPool(), p->Pool(n)));
    }
    // An index out of 0..7 gives an empty pointer rather than a block; 8 is one past the last
    // output.
    EXPECT_FALSE(p->Equalizer(8));
    EXPECT_FALSE(p->Equalizer(-1));

    // Channels: inputs without gain, outputs on the output gains with their chain of blocks.
    IHasChannels* ch = m->Channels();
    ASSERT_EQ(ch->NInputs(), 8);
    ASSERT_EQ(ch->NOutputs(), 8);
    ASSERT_TRUE(ch->OthersChannel());
    EXPECT_FALSE(ch->getInputs(0)->ChGain());
    for (int j = 0; j < 8; ++j) {
        IntfPtr<IChannel> out = ch->getOutputs(j);
        EXPECT_TRUE(SameIntfObject(out->ChGain(), p->OutputGains()->getChannels(j)));
        // The chain runs from the channel outwards: equaliser, crossover, dynamics, Mixer,
        // Outputs. Outputs 1 to 7 (j 0..6) share "Comp / Lim 1" and only output 8 uses "Comp / Lim
        // 2", which matches the "/out1/dynamic" and "/out8/dynamic" addresses.
        ASSERT_EQ(out->ChannelBlocksCount(), 5);
        EXPECT_EQ(out->getChannelBlocks(0)->Name(), QStringLiteral("Output EQ %1").arg(j + 1));
        EXPECT_EQ(out->getChannelBlocks(1)->Name(), QStringLiteral("XOver %1").arg(j + 1));
        EXPECT_EQ(out->getChannelBlocks(2)->Name(),
                  j == 7 ? QStringLiteral("Comp / Lim 2") : QStringLiteral("Comp / Lim 1"));
        EXPECT_EQ(out->getChannelBlocks(3)->Name(), "Mixer");
        EXPECT_EQ(out->getChannelBlocks(4)->Name(), "Outputs");
    }
    // Clipboard formats by name: distinct per kind, the same within a kind.
    auto format = [](IInterface* AObject) {
        IntfPtr<IXMLEdit> e = FindPart<IXMLEdit>(AObject);
        // A format of 0 stands for an object without an IXMLEdit part. Two such objects would
        // compare equal, so each EXPECT_EQ below also needs the part to exist in order to mean
        // anything.
        return e ? e->ClipboardFormat() : TClipboardFormat(0);
    };
    const TClipboardFormat in = format(ch->getInputs(0).get());
    const TClipboardFormat out = format(ch->getOutputs(0).get());
    EXPECT_NE(in, out);
    EXPECT_EQ(format(ch->getInputs(7).get()), in);
    EXPECT_EQ(format(ch->getOutputs(7).get()), out);
    EXPECT_EQ(format(p->XOver(0).get()), format(p->XOver(7).get()));
    EXPECT_NE(format(p->XOver(0).get()), format(p->Equalizer(0).get()));
    // The preset's own clipboard format must differ from a block's, so a copied preset cannot be
    // pasted as a dynamics block.
    EXPECT_NE(p->ClipboardFormat(), format(p->Limiter(0).get()));
}

} // namespace

// The MX passes 12 GPIs, an event size of 422 and 35 methods. The Tramor 8 passes 4 GPIs, 1000 and
// 34, each with its own footprint list.
TEST(Tramor, ANewModelHasItsPresetsBlocksChannelsAndOneIdentity) {
    ExpectShape<TTramor>("Tramor MX", 12, 422, 35, TramorMXFootprints());
    ExpectShape<TTramor8>("Tramor 8", 4, 1000, 34, TramorFootprints());
}

TEST(Tramor, TheEqualiserAndTheCrossoverOfAnOutputShareItsSevenSections) {
    TTramorRig<TTramor8> r;
    TTramorPreset* p = r.Preset();
    // A crossover of 4 + 3 sections fills output 1's pool.
    TVia via;
    // Two filter orders per section: the low pass of order 8 takes 8/2 = 4 sections and the high
    // pass of order 6 takes 6/2 = 3, so the 7-section pool of output 1 is left empty.
    via.LowPass.SetTipo(XButtL);
    via.LowPass.FN = 8;
    via.LowPass.FFc = 500;
    via.HighPass.SetTipo(XButtH);
    via.HighPass.FN = 6;
    via.HighPass.FFc = 100;
    p->XOver(0)->setVias(0, 0, via);
    EXPECT_EQ(p->Pool(0)->GetFreeSOS(), 0);
    // The recorder starts after the pool is full, so it counts only the refusal that the next band
    // change causes.
    test::TMsgRecorder rec(FindPart<IInstance>(p->Equalizer(0).get())->MsgServer().get(),
                           {msgEqualizerMaxFilters});
    IntfPtr<ISOS> band = p->Equalizer(0)->getSOS(0, 0);
    band->SetTipoFiltro(FPeak);
    // With no free section, the band falls back to bypass, and the equaliser reports
    // msgEqualizerMaxFilters exactly once.
    EXPECT_EQ(band->TipoFiltro(), FBypass) << "the pool cannot give a section";
    EXPECT_EQ(rec.Count(msgEqualizerMaxFilters), 1);
    // Output 2's pool is its own.
    IntfPtr<ISOS> other = p->Equalizer(1)->getSOS(0, 0);
    // A peaking band on output 2 takes its one section from pool 1, which shows that a full pool 0
    // does not spill over to other outputs.
    other->SetTipoFiltro(FPeak);
    EXPECT_EQ(other->TipoFiltro(), FPeak);
    EXPECT_EQ(p->Pool(1)->GetUsedSOS(), 1);
}

// ---------------------------------------------------------------------------------------------
// Block changes

TEST(Tramor, ChannelNamesReachThePinsAndARenamedMixerPinItsChannel) {
    TTramorRig<TTramor> r;
    IHasChannels* channels = r.Model->Channels();
    // A channel name is pushed both to the model block's pin and to the mixer's pin of the same
    // index, so every place shows the same name.
    channels->getOutputs(7)->SetChName(QStringLiteral("Fill R"));
    channels->getInputs(2)->SetChName(QStringLiteral("Choir"));
    EXPECT_EQ(r.Model->Block()->getOutputs(7)->PinName(), QStringLiteral("Fill R"));
    EXPECT_EQ(r.Model->Block()->getInputs(2)->PinName(), QStringLiteral("Choir"));
    IntfPtr<IInstBlock> mixer = FindPart<IInstBlock>(r.Preset()->Mixer().get());
    ASSERT_TRUE(mixer);
    EXPECT_EQ(mixer->getOutputs(7)->PinName(), QStringLiteral("Fill R"));
    EXPECT_EQ(mixer->getInputs(2)->PinName(), QStringLiteral("Choir"));
    // The link also works backwards: renaming a mixer pin renames its channel.
    mixer->getOutputs(0)->SetPinName(QStringLiteral("Main L"));
    EXPECT_EQ(channels->getOutputs(0)->ChName(), QStringLiteral("Main L"));
    // An empty pin name leaves the channel's name.
    mixer->getInputs(1)->SetPinName(QString());
    // An empty pin name is ignored rather than clearing the channel's name.
    EXPECT_FALSE(channels->getInputs(1)->ChName().isEmpty());
}

TEST(Tramor, ABlockChangeGoesOutUnreliablyWithLiveFromTheBanksMode) {
    struct TCase {
        const char* Name;
        std::function<void(TTramorPreset*)> Change;
        const char* Address;
    };
    // Block indices are 0-based and addresses are 1-based. Crosspoint (2, 5) becomes
    // "/out3/matrix/in6" and band 2 of equaliser 3 becomes "/out4/eq/3". Limiter 0 maps to output
    // 1 and limiter 1 to output 8.
    const TCase cases[] = {
        {"output 8's dynamics use the second block",
         [](TTramorPreset* p) { p->Limiter(1)->SetGain(3.0f); }, "/out8/dynamic"},
        {"the first dynamics block is output 1's",
         [](TTramorPreset* p) { p->Limiter(0)->SetGain(3.0f); }, "/out1/dynamic"},
        {"an output gain",
         [](TTramorPreset* p) { p->OutputGains()->getChannels(2)->SetValueDB(-6); }, "/out3/gain"},
        {"the output master", [](TTramorPreset* p) { p->OutputGains()->Master()->SetMute(true); },
         "/out-1/gain"},
        {"a crosspoint",
         [](TTramorPreset* p) { p->Mixer()->getOutputChannels(2, 5)->SetMute(false); },
         "/out3/matrix/in6"},
        {"an equaliser band",
         [](TTramorPreset* p) { p->Equalizer(3)->getSOS(0, 2)->SetTipoFiltro(FPeak); },
         "/out4/eq/3"},
        {"a crossover",
         [](TTramorPreset* p) {
             TVia v;
             v.HighPass.SetTipo(XButtH);
             v.HighPass.FN = 2;
             v.HighPass.FFc = 80;
             // Only a high pass of order 2 is set on crossover 5; the way alone triggers one
             // "/out6/xover" message.
             p->XOver(5)->setVias(0, 0, v);
         },
         "/out6/xover"},
    };
    // Each case runs in both modes with a fresh rig, so no change made by an earlier case can
    // reach the sent log of a later one.
    for (bool live : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.Name << (live ? " (live)" : " (edit)"));
            TTramorRig<TTramor> r;
            r.Bank()->SetLiveMode(live);
            // Mark records where the sent log stands, and Sent(mark) returns only what was sent
            // after it, so earlier traffic such as the rig's setup is left out.
            const std::size_t mark = r.Mark();
            c.Change(r.Preset());
            const auto sent = r.Sent(mark);
            // One plain message, outside any numbered bundle: nothing waits for an answer.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].Address, c.Address);
            ASSERT_FALSE(sent[0].Args.isEmpty());
            // The first argument follows the bank's live mode: "T" when live, "F" when editing.
            // The device can use it to tell a live change from an edit.
            EXPECT_EQ(sent[0].Args[0], live ? "T" : "F");
        }
}

TEST(Tramor, NothingIsSentWhileTheLivePresetLoads) {
    TTramorRig<TTramor8> r;
    // Preset 1 differs from preset 0 in an equaliser band and a gain.
    r.Bank()->SetLiveAndEditPreset(false, 1);
    r.Preset()->Equalizer(2)->getSOS(0, 0)->SetTipoFiltro(FPeak);
    r.Preset()->OutputGains()->getChannels(0)->SetValueDB(-12);
    r.Bank()->PresetCurrent()->StorePresetInfo();
    std::size_t mark = r.Mark();
    // Recalling presets applies their state without sending it.
    r.Bank()->SetLiveAndEditPreset(false, 0);
    r.Bank()->SetLiveAndEditPreset(false, 1);
    EXPECT_EQ(r.Preset()->Equalizer(2)->getSOS(0, 0)->TipoFiltro(), FPeak);
    EXPECT_FLOAT_EQ(r.Preset()->OutputGains()->getChannels(0)->ValueDB(), -12.0f);
    for (const TSentMsg& m : r.Sent(mark))
        EXPECT_FALSE(m.Address.startsWith(QLatin1String("/out"))) << m;
    // An explicit load bracket holds them too; after it, changes go out again.
    r.Preset()->BeginLoad();
    r.Preset()->Limiter(0)->SetGain(2.0f);
    r.Preset()->EndLoad();
    // The test accepts either nothing sent or a last message that is not "/out1/dynamic", so
    // traffic outside the blocks does not fail it.
    EXPECT_TRUE(r.Sent(mark).empty() || r.Sent(mark).back().Address != "/out1/dynamic");
    // The mark is taken again so that only the change after EndLoad counts; exactly one message
    // shows that sending resumed.
    mark = r.Mark();
    r.Preset()->Limiter(0)->SetGain(4.0f);
    ASSERT_EQ(r.Sent(mark).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Reports

TEST(Tramor, ReportsFollowTheLiveModeRuleAndAreNotEchoed) {
    struct TCase {
        const char* Name;
        QByteArray Message;
        bool AppliedInEdit;
        std::function<bool(TTramorPreset*)> Applied;
    };
    // AppliedInEdit separates partial reports (a value or a mute alone), which apply only in live
    // mode, from whole-block reports, which apply in both modes. "/out2" lands on channel index 1
    // and "/out1/matrix/in2" on crosspoint (0, 1).
    const TCase cases[] = {
        {"gain value", SimOscMessage("/out2/gain/value", "f", FloatArg(-6.0f)), false,
         [](TTramorPreset* p) {
             // The dB values are compared within 0.01 dB, not exactly, because the gain passes
             // through a float conversion.
             return std::abs(p->OutputGains()->getChannels(1)->ValueDB() + 6.0f) < 0.01f;
         }},
        {"gain mute", SimOscMessage("/out2/gain/mute", "T"), false,
         [](TTramorPreset* p) { return p->OutputGains()->getChannels(1)->Mute(); }},
        {"whole gain", SimOscMessage("/out2/gain", "fTF", FloatArg(-6.0f)), true,
         [](TTramorPreset* p) { return p->OutputGains()->getChannels(1)->Mute(); }},
        {"crosspoint value", SimOscMessage("/out1/matrix/in2/value", "f", FloatArg(-3.0f)), false,
         [](TTramorPreset* p) {
             return std::abs(p->Mixer()->getOutputChannels(0, 1)->ValueDB() + 3.0f) < 0.01f;
         }},
        {"crosspoint mute", SimOscMessage("/out1/matrix/in1/mute", "T"), false,
         [](TTramorPreset* p) { return p->Mixer()->getOutputChannels(0, 0)->Mute(); }},
        {"whole crosspoint", SimOscMessage("/out1/matrix/in1", "fTF", FloatArg(0.0f)), true,
         [](TTramorPreset* p) { return p->Mixer()->getOutputChannels(0, 0)->Mute(); }},
        {"output 8's dynamics",
         SimOscMessage("/out8/dynamic", "ffffffffffffFFFF",
                       FloatArg(1) + FloatArg(100) + FloatArg(6) + FloatArg(1) + FloatArg(-60) +
                           FloatArg(2) + FloatArg(-20) + FloatArg(-6) + FloatArg(8) +
                           FloatArg(100) + FloatArg(100) + FloatArg(20)),
         true, [](TTramorPreset* p) { return std::abs(p->Limiter(1)->Gain() - 6.0f) < 0.01f; }},
        {"an equaliser band",
         SimOscMessage("/out3/eq/2", "ifff",
                       SimOscInt(FPeak) + FloatArg(1000) + FloatArg(3) + FloatArg(1)),
         true,
         [](TTramorPreset* p) { return p->Equalizer(2)->getSOS(0, 1)->TipoFiltro() == FPeak; }},
    };
    for (bool live : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.Name << (live ? " (live)" : " (edit)"));
            TTramorRig<TTramor> r;
            r.Bank()->SetLiveMode(live);
            const std::size_t mark = r.Mark();
            // What would go back is not even made (a datagram of thousands of reports would
            // pay for each).
            int made = 0;
            // The hook runs before each send of the link's server and counts any method built for
            // an "/out" address while the report is handled. It is cleared right after the report,
            // so later traffic in the iteration neither counts nor calls into `made` once it is
            // gone.
            r.Link->Server()->SetOnOSCBeforeSend([&](IOSCServer*, IOSCMethod* AMethod) {
                if (AMethod->OSCMethodAddress().startsWith(QLatin1String("/out"))) ++made;
            });
            r.Report(c.Message);
            r.Link->Server()->SetOnOSCBeforeSend({});
            // A report is applied when the bank is live. In edit mode it is applied only if it is
            // a whole-block report.
            EXPECT_EQ(c.Applied(r.Preset()), live || c.AppliedInEdit);
            EXPECT_EQ(made, 0);
            for (const TSentMsg& m : r.Sent(mark))
                EXPECT_FALSE(m.Address.startsWith(QLatin1String("/out"))) << "echoed: " << m;
        }
}

// Outputs 9, 0 and 12 fall outside 1..8. Their reports must not land on any existing channel, for
// example by wrapping to a valid index.
TEST(Tramor, OutputsBeyondEightInAReportChangeNothing) {
    TTramorRig<TTramor8> r;
    r.Bank()->SetLiveMode(true);
    r.Report(SimOscMessage("/out9/gain/mute", "T"));
    r.Report(SimOscMessage("/out0/matrix/in1/mute", "T"));
    r.Report(SimOscMessage("/out12/eq/1", "ifff",
                           SimOscInt(FPeak) + FloatArg(1000) + FloatArg(3) + FloatArg(1)));
    // All eight outputs are checked, so a report that lands on the wrong output is caught too.
    for (int n = 0; n < 8; ++n) {
        EXPECT_FALSE(r.Preset()->OutputGains()->getChannels(n)->Mute());
        EXPECT_EQ(r.Preset()->Equalizer(n)->getSOS(0, 0)->TipoFiltro(), FBypass);
    }
}

// ---------------------------------------------------------------------------------------------
// The whole preset

TEST(Tramor, ThePresetDownloadSendsTheWholePresetInOrder) {
    TTramorRig<TTramor> r;
    r.Bank()->SetLiveMode(true);
    const std::size_t mark = r.Mark();
    r.Bank()->PresetDownload();
    // The order is built output by output: an "eq/init" and 7 bands for each output (8 × 8 = 64),
    // then 8 crossovers, 2 dynamics, 8 gains, the master and 64 crosspoints: 64 + 8 + 2 + 8 + 1 +
    // 64 = 147.
    std::vector<QString> expected;
    for (int i = 1; i <= 8; ++i) {
        expected.push_back(QStringLiteral("/out%1/eq/init").arg(i));
        for (int b = 1; b <= 7; ++b)
            expected.push_back(QStringLiteral("/out%1/eq/%2").arg(i).arg(b));
    }
    for (int i = 1; i <= 8; ++i)
        expected.push_back(QStringLiteral("/out%1/xover").arg(i));
    expected.push_back(QStringLiteral("/out1/dynamic"));
    expected.push_back(QStringLiteral("/out8/dynamic"));
    for (int i = 1; i <= 8; ++i)
        expected.push_back(QStringLiteral("/out%1/gain").arg(i));
    expected.push_back(QStringLiteral("/out-1/gain"));
    for (int o = 1; o <= 8; ++o)
        for (int i = 1; i <= 8; ++i)
            expected.push_back(QStringLiteral("/out%1/matrix/in%2").arg(o).arg(i));
    ASSERT_EQ(expected.size(), 147u);
    std::vector<TSentMsg> sent = r.Sent(mark);
    // Messages outside "/out" are removed, so only the block messages are compared with the
    // expected order.
    std::erase_if(sent,
                  [](const TSentMsg& m) { return !m.Address.startsWith(QLatin1String("/out")); });
    EXPECT_EQ(Addresses(sent), expected);
    for (const TSentMsg& m : sent)
        EXPECT_EQ(m.Args.value(0), "T") << m;
    // In edit mode every "Live" is false.
    r.Bank()->SetLiveMode(false);
    const std::size_t mark2 = r.Mark();
    r.Bank()->PresetDownload();
    int n = 0;
    for (const TSentMsg& m : r.Sent(mark2))
        if (m.Address.startsWith(QLatin1String("/out"))) {
            ++n;
            EXPECT_EQ(m.Args.value(0), "F") << m;
        }
    EXPECT_EQ(n, 147);
}

// Crosspoint (3, 4) is off the diagonal, so it starts muted; after a switch to preset 3 it must be
// muted again. The stored unmute and the gain of 5 must come back with preset 2.
TEST(Tramor, AStoredPresetIsRecalledWithItsBlocks) {
    TTramorRig<TTramor> r;
    TTramorPreset* p = r.Preset();
    r.Bank()->SetLiveAndEditPreset(false, 2);
    p->Mixer()->getOutputChannels(3, 4)->SetMute(false);
    p->Limiter(1)->SetGain(5.0f);
    r.Bank()->PresetCurrent()->StorePresetInfo();
    r.Bank()->SetLiveAndEditPreset(false, 3);
    EXPECT_TRUE(p->Mixer()->getOutputChannels(3, 4)->Mute());
    EXPECT_NE(p->Limiter(1)->Gain(), 5.0f);
    r.Bank()->SetLiveAndEditPreset(false, 2);
    EXPECT_FALSE(p->Mixer()->getOutputChannels(3, 4)->Mute());
    EXPECT_FLOAT_EQ(p->Limiter(1)->Gain(), 5.0f);
}

// ---------------------------------------------------------------------------------------------
// Lock bits

TEST(Tramor, TheStoreLockIsMirroredBeforeAnyBlockLocks) {
    TTramorRig<TTramor> r;
    TTramorPreset* p = r.Preset();
    // A block counts as locked when its instance part reports IsLocked.
    auto locked = [](IInterface* ABlock) { return FindPart<IInstance>(ABlock)->IsLocked(); };
    // Bit 22 without bit 6: the flags are written back with bit 6, nothing locks yet.
    const std::uint32_t flags = (1u << 22) | (1u << 16) | (1u << 18);
    r.Device()->SetPasswordFlags(flags);
    EXPECT_FALSE(locked(p->Mixer().get())) << "nothing locks before the flags are mended";
    // The mended flags come back as a message of their own, and lock.
    EXPECT_TRUE(PumpUntil([&] { return r.Model->Device()->GetPasswordFlags() != flags; }, 10000));
    EXPECT_EQ(r.Model->Device()->GetPasswordFlags(), flags | (1u << 6));
    EXPECT_TRUE(locked(p->Mixer().get()));
    EXPECT_TRUE(locked(p->Equalizer(4).get()));
    EXPECT_FALSE(locked(p->XOver(4).get()));
    EXPECT_TRUE(r.Bank()->IsStoreLocked());
    // Bit 6 without bit 22 is cleared the same way.
    r.Device()->SetPasswordFlags(1u << 6);
    // Flags holding only bit 6 are mended down to 0, which also releases the store lock.
    EXPECT_TRUE(PumpUntil([&] { return r.Model->Device()->GetPasswordFlags() == 0u; }, 10000));
    EXPECT_FALSE(r.Bank()->IsStoreLocked());

    struct TCase {
        int Bit;
        std::function<std::vector<IInterface*>(TTramorPreset*)> Blocks;
    };
    // Each bit locks its own set of blocks: 16 the mixer, 17 all eight crossovers, 18 all eight
    // equalisers, 19 both dynamics blocks, 20 the output gains.
    const TCase cases[] = {
        {16, [](TTramorPreset* q) { return std::vector<IInterface*>{q->Mixer().get()}; }},
        {17,
         [](TTramorPreset* q) {
             std::vector<IInterface*> v;
             for (int n = 0; n < 8; ++n)
                 v.push_back(q->XOver(n).get());
             return v;
         }},
        {18,
         [](TTramorPreset* q) {
             std::vector<IInterface*> v;
             for (int n = 0; n < 8; ++n)
                 v.push_back(q->Equalizer(n).get());
             return v;
         }},
        {19,
         [](TTramorPreset* q) {
             return std::vector<IInterface*>{q->Limiter(0).get(), q->Limiter(1).get()};
         }},
        {20, [](TTramorPreset* q) { return std::vector<IInterface*>{q->OutputGains().get()}; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bit);
        // Each case applies its bit alone. The count below covers every child of the preset
        // instance, so locks left over from the previous bit would raise the total and fail the
        // check.
        r.Model->ApplyLockBits(1u << c.Bit);
        int lockedCount = 0;
        for (IInterface* b : c.Blocks(p)) {
            EXPECT_TRUE(locked(b));
            ++lockedCount;
        }
        int total = 0;
        IInstance* pi = p->PresetInstance();
        for (int i = 0; i < pi->ChildsCount(); ++i)
            total += pi->getChilds(i)->IsLocked();
        EXPECT_EQ(total, lockedCount) << "only the bit's blocks";
    }
}

// ---------------------------------------------------------------------------------------------
// Version fix

TEST(Tramor, TheVersionFixMendsMajorZeroFromTheFixedAddressOn) {
    struct TCase {
        const char* Version;
        const char* Address;
        const char* Expected;
    };
    // VersionFixAddress is 00-1E-C0-80-00-00.
    const TCase cases[] = {
        {"255.3.1", "00-1E-C0-80-00-00", "1.3.1"},
        {"0.5.3", "00-1E-C0-80-00-01", "1.5.3"},
        {"0.5.3", "00-1E-C1-00-00-00", "1.5.3"},
        {"0.5.3", "00-1E-C0-7F-FF-FF", "0.5.3"},
        {"0.5.3", "00-1E-C0-80-00", "0.5.3"},
        {"0.5.3", "00-1E-C0-80-00-00-00", "0.5.3"},
        {"1.5.3", "FF-FF-FF-FF-FF-FF", "1.5.3"},
        {"2", "FF-FF-FF-FF-FF-FF", "2"},
        {"0", "FF-FF-FF-FF-FF-FF", "1"},
        {"x.5.3", "FF-FF-FF-FF-FF-FF", "x.5.3"},
        {"", "FF-FF-FF-FF-FF-FF", ""},
        // A field that does not parse counts as 0.
        {"0.1.1", "zz-1E-C0-7F-FF-FF", "0.1.1"},
        {"0.1.1", "zz-1E-C0-80-00-00", "1.1.1"},
        {"0.1.1", "01-zz-00-00-00-00", "1.1.1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Version << " @ " << c.Address);
        // The keys are in capitals here and in lower case below, and both spellings are handled.
        TStringsData s{{QStringLiteral("DEV_VER"), QString::fromLatin1(c.Version)},
                       {QStringLiteral("Hard_Addr"), QString::fromLatin1(c.Address)}};
        TTramor::FixVersion(s);
        EXPECT_EQ(s[0].Value, QString::fromLatin1(c.Expected));
        // Only the version is ever rewritten; the address comes back unchanged.
        EXPECT_EQ(s[1].Value, QString::fromLatin1(c.Address));
    }
    // Without an address nothing changes.
    TStringsData only{{QStringLiteral("dev_ver"), QStringLiteral("0.2.2")}};
    TTramor::FixVersion(only);
    EXPECT_EQ(only[0].Value, "0.2.2");
}

TEST(Tramor, ATramorMXIsListedWithTheMendedVersionAndATramor8Never) {
    // The address 00-1E-C0-90-12-34 lies above the mending address. On the MX, RefreshFromNetwork
    // turns 255.3.1 into 1.3.1 and the hardware version into 1. On the Tramor 8 both stay as
    // reported.
    const TStringsData strings{{QStringLiteral("dev_ver"), QStringLiteral("255.3.1")},
                               {QStringLiteral("hard_addr"), QStringLiteral("00-1E-C0-90-12-34")}};
    TTramorRig<TTramor> mx;
    mx.Model->Device()->RefreshFromNetwork(strings);
    EXPECT_EQ(mx.Model->Device()->getStringsValue(QStringLiteral("dev_ver")), "1.3.1");
    EXPECT_EQ(mx.Model->Device()->VHardware(), 1);
    TTramorRig<TTramor8> t8;
    t8.Model->Device()->RefreshFromNetwork(strings);
    EXPECT_EQ(t8.Model->Device()->getStringsValue(QStringLiteral("dev_ver")), "255.3.1");
    EXPECT_EQ(t8.Model->Device()->VHardware(), 0);
}

// ---------------------------------------------------------------------------------------------
// Invalid presets after an update from an older device

class TramorDefaults : public ::testing::Test {
protected:
    // The tests replace the global factory CreateDeviceFromType with lambdas that capture locals.
    // Restoring it keeps such a lambda from reaching later tests.
    void SetUp() override { FSavedCreate = CreateDeviceFromType; }
    void TearDown() override { CreateDeviceFromType = FSavedCreate; }
    // Ends an update on the model's device; the handler's result and text.
    std::pair<int, QString> EndUpdate(TTramorRig<TTramor8>& r, bool AFromOlder) {
        if (AFromOlder) r.Device()->IncludeState(dsUpdateComesFromOldOTDevice);
        IDevice* dev = r.Model->Device();
        QString prev, text;
        int result = 0;
        r.Model->Instance()->MsgServer()->NotifyMsg(nullptr, msgDevUpdateEnd,
                                                    {&dev, &prev, &result, &text});
        return {result, text};
    }
    // Dialogs records each question asked and answers it with the scripted replies in order.
    test::TRecordingDialogs Dialogs;

private:
    std::function<IntfPtr<IDevice>(TOTDeviceType)> FSavedCreate;
};

TEST_F(TramorDefaults, YesReplacesThePresetsWithTheDefaultsAndExecutesPresetZero) {
    // A simulated Tramor 8 on loopback takes the defaults.
    TTramorSimDevice sim(TTramor8::DevType);
    TTramorRig<TTramor8> r(false);
    // A real exchange over loopback: on a busy machine the device's answers may take longer
    // than the rig's short times allow, and this test is about the defaults, not time-outs.
    r.Timings.Change([](TDeviceTiming& t) { t.PresetsSetStatusTimeOutMs = 10000; });
    // This is a real link to the simulated device over a loopback port, so the default presets
    // actually travel to it.
    auto link = TIaAObject::Create<TSimLinkIntf>(r.Model->Device(), sim.Port());
    r.Model->Device()->AddHwIntf(link.get());
    r.Model->Device()->SetName(QStringLiteral("Stage left"));
    r.Bank()->getPresets(3)->SetName(QStringLiteral("Show"));
    r.Bank()->SetLiveAndEditPreset(false, 3);
    r.Preset()->Limiter(0)->SetGain(7.0f);
    r.Bank()->PresetCurrent()->StorePresetInfo();
    int made = 0;
    // The factory counts its calls and checks the type. The fresh Tramor 8 it returns carries
    // default presets, whose names such as "Preset 4" replace the local ones.
    CreateDeviceFromType = [&](TOTDeviceType AType) -> IntfPtr<IDevice> {
        ++made;
        EXPECT_EQ(AType, TTramor8::DevType);
        auto fresh = TIaAObject::Create<TTramor8>();
        return IntfPtr<IDevice>(fresh->Device());
    };
    ASSERT_TRUE(r.Model->Device()->Connect());
    test::TMsgRecorder rec(r.Model->Instance()->MsgServer().get(), {msgPresetExecute});
    // Only what the simulated device hears after this index is checked for the preset upload.
    const std::size_t heard = sim.Osc.Reliable.size();
    Dialogs.Script({TDialogAnswer::Yes});
    const auto [result, text] = EndUpdate(r, true);
    EXPECT_EQ(result, 0) << text.toStdString();
    ASSERT_EQ(Dialogs.Asked().size(), 1);
    EXPECT_TRUE(Dialogs.Asked()[0].contains(QStringLiteral("\"Stage left\" are invalid")))
        << Dialogs.Asked()[0].toStdString();
    EXPECT_EQ(made, 1);
    // Preset index 3 takes the default name "Preset 4", since default names are 1-based.
    EXPECT_EQ(r.Bank()->getPresets(3)->Name(), "Preset 4");
    EXPECT_EQ(r.Model->Device()->Name(), "Stage left") << "the device keeps its name";
    QStringList after;
    for (std::size_t i = heard; i < sim.Osc.Reliable.size(); ++i)
        after << sim.Osc.Reliable[i]->OSCMethodAddress();
    EXPECT_TRUE(after.contains(QStringLiteral("/presets/setStatus")))
        << "the local presets went to the device: " << after.join(QLatin1Char(' ')).toStdString();
    // After the replacement, preset 0 is executed exactly once.
    EXPECT_EQ(rec.Count(msgPresetExecute), 1);
    r.Bank()->SetLiveAndEditPreset(false, 3);
    EXPECT_NE(r.Preset()->Limiter(0)->Gain(), 7.0f);
    // The device is disconnected before its link is released.
    r.Model->Device()->Disconnect();
    link.reset();
}

TEST_F(TramorDefaults, NoOrAnUpdateFromACurrentDeviceLeavesThePresets) {
    TTramorRig<TTramor8> r;
    r.Bank()->getPresets(1)->SetName(QStringLiteral("Mine"));
    int made = 0;
    CreateDeviceFromType = [&](TOTDeviceType) -> IntfPtr<IDevice> {
        ++made;
        return {};
    };
    // Without the older-device state no question is asked. Asked() collects questions across both
    // calls, so a size of 1 after the second call proves the first asked nothing.
    EndUpdate(r, false);
    EXPECT_TRUE(Dialogs.Asked().isEmpty());
    Dialogs.Script({TDialogAnswer::No});
    EndUpdate(r, true);
    EXPECT_EQ(Dialogs.Asked().size(), 1);
    // The answer "No" never reaches the factory and leaves the preset names alone.
    EXPECT_EQ(made, 0);
    EXPECT_EQ(r.Bank()->getPresets(1)->Name(), "Mine");
}

TEST_F(TramorDefaults, ADownloadThatCannotBeMadeIsReportedAsAFailure) {
    TTramorRig<TTramor8> r;
    r.Bank()->getPresets(1)->SetName(QStringLiteral("Mine"));
    CreateDeviceFromType = [](TOTDeviceType) -> IntfPtr<IDevice> { return {}; };
    Dialogs.Script({TDialogAnswer::Yes});
    const auto [result, text] = EndUpdate(r, true);
    // An empty device from the factory makes the handler return nonzero with a "could not" text,
    // and the presets stay untouched.
    EXPECT_NE(result, 0);
    EXPECT_TRUE(text.contains(QStringLiteral("could not"))) << text.toStdString();
    EXPECT_EQ(r.Bank()->getPresets(1)->Name(), "Mine");
}

// ---------------------------------------------------------------------------------------------
// Connection

TEST(Tramor, ASimulatedDeviceIsConnectedWrittenToAndReportsBack) {
    korvel::test::TFakeClock clock;
    TShortTimings timings;
    for (int type : {int(TTramor::DevType), int(TTramor8::DevType)}) {
        SCOPED_TRACE(type);
        TTramorSimDevice sim(type);
        // A pause scale of 0 sets the bank's preset pauses to zero, so the exchange does not wait
        // on them.
        timings.Change([](TDeviceTiming& t) { t.PresetPauseScalePercent = 0; });
        IntfPtr<TCustomTramor> model;
        if (type == TTramor::DevType)
            model = TIaAObject::Create<TTramor>();
        else
            model = TIaAObject::Create<TTramor8>();
        auto link = TIaAObject::Create<TSimLinkIntf>(model->Device(), sim.Port());
        model->Device()->AddHwIntf(link.get());
        // The pause between packets runs on the clock too: the link sends without it.
        link->GetOSCServer()->SetOSCTxDelay(0);
        ASSERT_TRUE(model->Device()->Connect());
        // This waits until the simulated device counts one listener, the model's registration
        // after Connect.
        EXPECT_TRUE(PumpUntil([&] { return sim.Listeners == 1; }, 10000));
        // The steps after the listener wait on the model's clock.
        clock.Advance(200);
        clock.Advance(600);
        clock.Advance(100);
        // A block change reaches the device; output 8's dynamics with index 7.
        model->Presets()->SetLiveMode(true);
        model->Preset()->Limiter(1)->SetGain(3.0f);
        // Block(address) holds what the simulated device received at that address. Output 8's
        // dynamics must arrive under "/out8", never under "/out1".
        EXPECT_TRUE(PumpUntil([&] { return !sim.Block("/out8/dynamic").isEmpty(); }, 10000));
        EXPECT_TRUE(sim.Block("/out1/dynamic").isEmpty());
        // A report of the device is applied and not sent back.
        sim.Send(SimOscMessage("/out5/gain/mute", "T"));
        EXPECT_TRUE(PumpUntil(
            [&] { return model->Preset()->OutputGains()->getChannels(4)->Mute(); }, 10000));
        // 50 ms of pumping gives an echo time to arrive before its absence is asserted.
        PumpFor(50);
        EXPECT_TRUE(sim.Block("/out5/gain").isEmpty()) << "echoed";
        model->Device()->Disconnect();
        // After Disconnect, the simulated device must see exactly one removal. The model is then
        // released before its link.
        EXPECT_TRUE(PumpUntil([&] { return sim.Removals == 1; }, 10000));
        model.reset();
        link.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Registration and XML

TEST(Tramor, TheRegistryMakesBothModelsByTypeAndByStoredClass) {
    // InitializeDevices registers the model constructors, and both the type lookup and the class
    // lookup of the XML loader depend on them.
    InitializeDevices();
    for (TOTDeviceType type : {TTramor::DevType, TTramor8::DevType}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(HasModelConstructor(type));
        IntfPtr<IDevice> dev = CreateDeviceFromType(type);
        ASSERT_TRUE(dev);
        EXPECT_EQ(dev->GetDevType(), type);
        EXPECT_TRUE(dev.As<ITramor>());
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->SetNodeName(QStringLiteral("Model"));
        IntfPtr<IIaAObject> object = dev.As<IIaAObject>();
        SaveObjectToXML(node.get(), object.get());
        // Empty parameters leave CreateObjectFromXML to pick the class from the stored node. The
        // result is a new object of the same type, not the saved one.
        IntfPtr<IInterface> loaded = CreateObjectFromXML(node.get(), {});
        ASSERT_TRUE(loaded);
        IntfPtr<IDevice> loadedDevice;
        ASSERT_TRUE(Supports<IDevice>(loaded.get(), loadedDevice));
        EXPECT_EQ(loadedDevice->GetDevType(), type);
        EXPECT_FALSE(SameIntfObject(loadedDevice, dev));
    }
}

TEST(Tramor, ASavedModelLoadsItsPresetsAndChannelNamesBack) {
    TTramorRig<TTramor> a;
    a.Bank()->getPresets(5)->SetName(QStringLiteral("Chapel"));
    a.Bank()->SetLiveAndEditPreset(false, 5);
    // Output 3's crossover gets a Linkwitz-Riley low pass of order 4 at 2000 Hz in preset 5, and
    // the preset is stored so that the save carries it.
    a.Preset()->XOver(2)->setVias(0, 0, [] {
        TVia v;
        v.LowPass.SetTipo(XLRL);
        v.LowPass.FN = 4;
        v.LowPass.FFc = 2000;
        return v;
    }());
    a.Bank()->PresetCurrent()->StorePresetInfo();
    a.Model->Channels()->getOutputs(6)->SetChName(QStringLiteral("Sub"));
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Model"));
    SaveObjectToXML(node.get(), a.Model.get());

    TTramorRig<TTramor> b;
    TVersion version = ProgramVersion();
    // The load into the second rig is tagged with the running program's version, so the current
    // layout is read.
    LoadObjectFromXML(node.get(), b.Model.get(), TXMLParams{&version});
    EXPECT_EQ(b.Bank()->getPresets(5)->Name(), "Chapel");
    EXPECT_EQ(b.Model->Channels()->getOutputs(6)->ChName(), "Sub");
    b.Bank()->SetLiveAndEditPreset(false, 5);
    EXPECT_EQ(b.Preset()->XOver(2)->getVias(0, 0).LowPass.FTipo, XLRL);
    EXPECT_EQ(b.Preset()->XOver(2)->getVias(0, 0).LowPass.FN, 4);
}

namespace {

// A model saved before 2.0.0.1: presets as "Child<i>" with their blocks, channel names under
// "Child10". Preset i's output gains are written in their older form with output 1 at -i dB
// (output 2 muted in preset 3), and its name is "Old i"; presets in AMissing have no node.
IntfPtr<IXMLNode> OlderLayout(const std::vector<int>& AMissing = {}) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Model"));
    node->AddAttribute(QStringLiteral("InstCounter"))->SetAsInt(0);
    IntfPtr<IXMLNode> childs = node->AddChild(QStringLiteral("Childs"));
    childs->AddAttribute(QStringLiteral("Count"))->SetAsInt(0);
    // Missing indices get no node at all, so those presets keep what the loader leaves them.
    for (int i = 0; i < 8; ++i) {
        if (std::find(AMissing.begin(), AMissing.end(), i) != AMissing.end()) continue;
        IntfPtr<IXMLNode> preset = childs->AddChild(QStringLiteral("Child%1").arg(i));
        preset->AddAttribute(QStringLiteral("Name"))->SetAsStr(QStringLiteral("Old %1").arg(i));
        IntfPtr<IXMLNode> gains =
            preset->AddChild(QStringLiteral("Childs"))->AddChild(QStringLiteral("GainOutput"));
        gains->AddAttribute(QStringLiteral("Mode"))->SetAsInt(0);
        gains->AddAttribute(QStringLiteral("NWays"))->SetAsInt(8);
        for (int k = 0; k < 8; ++k) {
            IntfPtr<IXMLNode> g = gains->AddChild(QStringLiteral("gain%1").arg(k));
            // Output 1's linear gain is 10^(−i/20); for i = 6 that is about 0.501187, which reads
            // back as −6 dB. Nine decimals keep the round trip within the 0.01 dB tolerance below.
            const double lin = k == 0 ? std::pow(10.0, -i / 20.0) : 1.0;
            g->AddAttribute(QStringLiteral("GainLin"))->SetAsStr(QString::number(lin, 'f', 9));
            // Only output 2 (k = 1) of preset 3 is muted, so a mute landing on any other output or
            // preset shows up.
            g->AddAttribute(QStringLiteral("Muted"))->SetAsBool(k == 1 && i == 3);
            g->AddAttribute(QStringLiteral("Inverted"))->SetAsBool(false);
        }
    }
    IntfPtr<IXMLNode> names =
        childs->AddChild(QStringLiteral("Child10"))->AddChild(QStringLiteral("ChNames"));
    // This writes 16 names, where names 0–7 belong to the inputs and 8–15 to the outputs, as the
    // checks below expect.
    for (int n = 0; n < 16; ++n)
        names->AddAttribute(QStringLiteral("ChName%1").arg(n))
            ->SetAsStr(QStringLiteral("Ch %1").arg(n));
    return node;
}

} // namespace

TEST(Tramor, AnOlderLayoutFillsTheEightPresetsAndSixteenNames) {
    IntfPtr<IXMLNode> node = OlderLayout();
    TTramorRig<TTramor8> r;
    r.Bank()->SetLiveMode(true);
    TVersion version{1, 9, 0, 0};
    LoadObjectFromXML(node.get(), r.Model.get(), TXMLParams{&version});
    EXPECT_FALSE(r.Bank()->LiveMode());
    EXPECT_EQ(r.Bank()->EditPreset(), 0);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.Bank()->getPresets(i)->Name(), QStringLiteral("Old %1").arg(i));
        r.Bank()->SetLiveAndEditPreset(false, i);
        // Each preset must come back with output 1 at −i dB; for example preset 6 gives −6 dB.
        EXPECT_NEAR(r.Preset()->OutputGains()->getChannels(0)->ValueDB(), -i, 0.01);
        EXPECT_EQ(r.Preset()->OutputGains()->getChannels(1)->Mute(), i == 3);
    }
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(r.Model->Channels()->getInputs(n)->ChName(), QStringLiteral("Ch %1").arg(n));
        EXPECT_EQ(r.Model->Channels()->getOutputs(n)->ChName(), QStringLiteral("Ch %1").arg(n + 8));
    }
}

// Presets 2 and 7 have no node and keep their default 1-based names, "Preset 3" and "Preset 8",
// while the others load.
TEST(Tramor, AnOlderLayoutWithMissingPresetsLoadsWhatIsThere) {
    IntfPtr<IXMLNode> node = OlderLayout({2, 7});
    TTramorRig<TTramor> r;
    TVersion version{1, 9, 0, 0};
    LoadObjectFromXML(node.get(), r.Model.get(), TXMLParams{&version});
    EXPECT_EQ(r.Bank()->getPresets(1)->Name(), "Old 1");
    EXPECT_EQ(r.Bank()->getPresets(2)->Name(), "Preset 3");
    EXPECT_EQ(r.Bank()->getPresets(7)->Name(), "Preset 8");
    EXPECT_EQ(r.Bank()->EditPreset(), 0);
}

// A datagram of editing-preset reports (a device's, or a peer's flood): the last one counts and
// loads its preset once, the device is asked for the preset's contents once, and nothing waits
// while the datagram is dispatched, not even a send right behind another. A last report naming
// the preset edited already loads no other preset and still asks for the contents once.
TEST(Tramor, ADatagramOfEditingPresetReportsLoadsTheLastOnceWithoutWaiting) {
    TTramorRig<TTramor8> r;
    // The bank's pauses as the program has them.
    r.Timings.Change([](TDeviceTiming& t) { t.PresetPauseScalePercent = 100; });
    // A round's fetch, which the link leaves unanswered, is given up on the clock before the next
    // round; the link sends without its pause, which would run on the clock too.
    korvel::test::TFakeClock clock(ClockMs());
    r.Link->Server()->SetOSCTxDelay(0);
    const TDeviceTiming& timing = Timing<TDeviceTiming>();
    IntfPtr<IOSCDevice> device;
    ASSERT_TRUE(Supports<IOSCDevice>(r.Model->Device(), device));
    test::TMsgRecorder loads(r.Bank()->MsgServer().get(), {msgPresetLiveEditChanged});
    // The 300 reports alternate, with even i giving preset 2 and odd i giving preset 1, so the one
    // before the last always names preset 1 (i = 299). Only the appended report at ALast should
    // take effect.
    auto reports = [](int ALast) {
        std::vector<QByteArray> m;
        for (int i = 0; i < 300; ++i)
            m.push_back(SimOscMessage("/presets/setStatus", "i", SimOscInt(i % 2 ? 1 : 2)));
        m.push_back(SimOscMessage("/presets/setStatus", "i", SimOscInt(ALast)));
        return Datagram(m);
    };
    struct TCase {
        const char* What;
        int Last;    // the last report, 1-based
        int Loads;   // presets loaded
        int Fetches; // "/presets/get" sent
    } const cases[] = {
        {"ending on preset 2", 2, 1, 1},
        {"ending on preset 2 again", 2, 0, 1},
        {"ending on preset 1", 1, 1, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        loads.Types.clear();
        const std::size_t mark = r.Mark();
        // A plain send just before: the device's send timer still runs during the dispatch.
        IntfPtr<IOSCMethod> ask = CreateOSCMethod();
        ask->FromFootprint(OSCFootprint_PresetsExecGet);
        device->SendMethods({ask});
        bool waited = false;
        QObject context; // the call below goes with this round
        // The zero-time timer fires only if the event loop runs. It is bound to `context`, which
        // ends with the round, so it cannot touch a later round's `waited`.
        QTimer::singleShot(0, &context, [&] { waited = true; });
        r.Link->Receive(reports(c.Last));
        EXPECT_FALSE(waited) << "an event was processed while the datagram was dispatched";
        QCoreApplication::processEvents();
        // The edit preset is 0-based, so a last report of 2 leaves index 1.
        EXPECT_EQ(r.Bank()->EditPreset(), c.Last - 1);
        EXPECT_EQ(loads.Count(msgPresetLiveEditChanged), c.Loads);
        const std::vector<TSentMsg> sent = r.Sent(mark);
        EXPECT_EQ(CountOf(sent, "/presets/get"), c.Fetches);
        EXPECT_EQ(CountOf(sent, "/presets/setStatus"), 0);
        // The clock moves past the bank's pause (250 ms scaled by the percentage, 100 × 250 / 100
        // = 250 ms here) plus ResendMs. The unanswered fetch is then given up before the next
        // round.
        clock.Advance(timing.PresetPauseScalePercent * 250 / 100 + timing.ResendMs);
    }
    // After all rounds the link may still transmit, so no round left sending blocked.
    EXPECT_TRUE(r.Link->Server()->IsTxAllowed());
}

// A report of each kind of block the device reports (each through a handler of its own), and
// whether it landed on the live preset's blocks.
struct TReport {
    const char* Name;
    QByteArray Bytes;
    // This checks whether the report's value is now on the live preset's blocks.
    std::function<bool(TTramorPreset*)> Landed;
};
struct TBlockReports {
    TReport Band, Way, Gain, Crosspoint, Dynamics;
    // The pointers let a case name its surviving reports in Kept and compare them by identity.
    std::vector<const TReport*> All() const { return {&Band, &Way, &Gain, &Crosspoint, &Dynamics}; }
};
// The band, way and gain target output 3 (index 2), the crosspoint targets output 1 with input 2
// (0, 1), and the dynamics target output 8 through limiter 1. Each value differs from the rig's
// defaults, so landing is visible.
TBlockReports BlockReports() {
    return {
        {"band",
         SimOscMessage("/out3/eq/2", "ifff",
                       SimOscInt(FPeak) + FloatArg(1000) + FloatArg(3) + FloatArg(1)),
         [](TTramorPreset* p) { return p->Equalizer(2)->getSOS(0, 1)->TipoFiltro() == FPeak; }},
        {"way",
         SimOscMessage("/out3/xover", "iiiiff",
                       SimOscInt(XButtH) + SimOscInt(XButtL) + SimOscInt(2) + SimOscInt(2) +
                           FloatArg(100) + FloatArg(2000)),
         [](TTramorPreset* p) { return p->XOver(2)->getVias(0, 0).LowPass.FTipo == XButtL; }},
        {"gain", SimOscMessage("/out3/gain", "fFF", FloatArg(-7.0f)),
         [](TTramorPreset* p) {
             return std::abs(p->OutputGains()->getChannels(2)->ValueDB() + 7.0f) < 0.01f;
         }},
        {"crosspoint", SimOscMessage("/out1/matrix/in2", "fFF", FloatArg(-3.0f)),
         [](TTramorPreset* p) {
             const auto x = p->Mixer()->getOutputChannels(0, 1);
             return !x->Mute() && std::abs(x->ValueDB() + 3.0f) < 0.01f;
         }},
        {"dynamics",
         SimOscMessage("/out8/dynamic", "ffffffffffffFFFF",
                       FloatArg(1) + FloatArg(100) + FloatArg(6) + FloatArg(1) + FloatArg(-60) +
                           FloatArg(2) + FloatArg(-20) + FloatArg(-6) + FloatArg(8) +
                           FloatArg(100) + FloatArg(100) + FloatArg(20)),
         [](TTramorPreset* p) { return std::abs(p->Limiter(1)->Gain() - 6.0f) < 0.01f; }},
    };
}

// Block reports and an editing-preset report in one datagram: what comes later in the datagram
// wins, and the device is asked for the preset's contents once. A preset loaded after block
// reports leaves the blocks as the preset has them and the preset unmodified (no question about
// changes that do not exist); a block report after the preset's report lands on the loaded
// preset and marks it modified, whatever its block, as does one before a report of the preset
// edited already (which loads nothing).
TEST(Tramor, InADatagramOfBlockAndPresetReportsTheLaterOneWins) {
    const TBlockReports reports = BlockReports();
    const TReport& band = reports.Band;
    const TReport& way = reports.Way;
    const TReport& gain = reports.Gain;
    const TReport& crosspoint = reports.Crosspoint;
    const TReport& dynamics = reports.Dynamics;
    const std::vector<const TReport*> blocks = reports.All();
    const QByteArray preset2 = SimOscMessage("/presets/setStatus", "i", SimOscInt(2));
    const QByteArray preset1 = SimOscMessage("/presets/setStatus", "i", SimOscInt(1));
    struct TCase {
        const char* What;
        std::vector<QByteArray> Messages;
        int Edit;
        bool Modified;
        std::vector<const TReport*> Kept;
    } const cases[] = {
        {"band, then preset 2", {band.Bytes, preset2}, 1, false, {}},
        {"way, then preset 2", {way.Bytes, preset2}, 1, false, {}},
        {"band and way, then preset 2", {band.Bytes, way.Bytes, preset2}, 1, false, {}},
        {"preset 2, then band", {preset2, band.Bytes}, 1, true, {&band}},
        {"preset 2, then way", {preset2, way.Bytes}, 1, true, {&way}},
        {"band, preset 2, way", {band.Bytes, preset2, way.Bytes}, 1, true, {&way}},
        {"band, then preset 1 edited already", {band.Bytes, preset1}, 0, true, {&band}},
        {"preset 1 edited already, then band", {preset1, band.Bytes}, 0, true, {&band}},
        {"preset 2, then gain", {preset2, gain.Bytes}, 1, true, {&gain}},
        {"preset 2, then crosspoint", {preset2, crosspoint.Bytes}, 1, true, {&crosspoint}},
        {"preset 2, then dynamics", {preset2, dynamics.Bytes}, 1, true, {&dynamics}},
        {"gain, crosspoint and dynamics, then preset 2",
         {gain.Bytes, crosspoint.Bytes, dynamics.Bytes, preset2},
         1,
         false,
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTramorRig<TTramor8> r;
        // This is the live preset's instance. Its modified flag is cleared so that only the
        // datagram can set it.
        IntfPtr<IInstance> inst =
            IntfPtr<IInterface>(r.Bank()->PresetCurrent()->PresetInstance()).As<IInstance>();
        ASSERT_TRUE(inst);
        inst->SetModified(false);
        const std::size_t mark = r.Mark();
        r.Report(Datagram(c.Messages));
        // The rig starts on edit preset 0. A report of preset 1 therefore names the preset being
        // edited and loads nothing, while preset 2 gives index 1.
        EXPECT_EQ(r.Bank()->EditPreset(), c.Edit);
        EXPECT_EQ(inst->Modified(), c.Modified);
        // Each of the five reports must have landed exactly when its case keeps it. In "band,
        // preset 2, way" the load of preset 2 overwrites the band, and the way, which comes after
        // it, lands.
        for (const TReport* b : blocks)
            EXPECT_EQ(b->Landed(r.Preset()),
                      std::find(c.Kept.begin(), c.Kept.end(), b) != c.Kept.end())
                << b->Name;
        const std::vector<TSentMsg> sent = r.Sent(mark);
        // Whatever the order inside the datagram, it makes exactly one fetch, and the bank never
        // sends a setStatus back.
        EXPECT_EQ(CountOf(sent, "/presets/get"), 1);
        EXPECT_EQ(CountOf(sent, "/presets/setStatus"), 0);
    }
}

// The device reported preset 2, left the fetch of its contents unanswered through the fetch's
// wait, and has reported preset 3 since: a report of any of its blocks that comes now is the late
// answer to the fetch of preset 2 and is left out; once that answer's time is over, the next one
// is the answer to the fetch of preset 3 and lands.
TEST(Tramor, ALateAnswerToTheFetchOfAnotherPresetIsLeftOutWhateverItsBlock) {
    const TBlockReports reports = BlockReports();
    for (const TReport* report : reports.All()) {
        SCOPED_TRACE(report->Name);
        TTramorRig<TTramor8> r;
        korvel::test::TFakeClock clock(ClockMs());
        r.Link->Server()->SetOSCTxDelay(0);
        const TDeviceTiming& timing = Timing<TDeviceTiming>();
        // The answer window is 250 ms scaled by the pause percentage; at 100% it is 250 ms.
        const int answerMs = 250 * timing.PresetPauseScalePercent / 100;
        const std::size_t mark = r.Mark();
        // Preset 2 is reported and fetched. The clock then passes that fetch's window plus
        // ResendMs, and preset 3's report makes a second fetch and sets edit index 2.
        r.Report(SimOscMessage("/presets/setStatus", "i", SimOscInt(2)));
        clock.Advance(answerMs + timing.ResendMs);
        r.Report(SimOscMessage("/presets/setStatus", "i", SimOscInt(3)));
        ASSERT_EQ(r.Bank()->EditPreset(), 2);
        ASSERT_EQ(CountOf(r.Sent(mark), "/presets/get"), 2);
        // This report arrives inside the window of preset 3's fetch, so it counts as preset 2's
        // late answer and is dropped.
        r.Report(report->Bytes);
        EXPECT_FALSE(report->Landed(r.Preset())) << "the late answer for preset 2";
        // Once another window has passed, the same report is taken as preset 3's answer and lands.
        clock.Advance(answerMs);
        r.Report(report->Bytes);
        EXPECT_TRUE(report->Landed(r.Preset())) << "the answer for preset 3";
    }
}
