// The two-input, six-output processor model on its own: the live preset's blocks, their order,
// names, formats and settings, the parity routing, the section pools shared by each output's
// equaliser and crossover, the channels, the lock bits, the level answer's decoding, the
// registration and the XML round trip.
#include "devices/Fasmer26N.h"

#include "devcomm/OT.Server.h"
#include "devices/ModelFootprints.h"
#include "devices/ModelRegistration.h"
#include "foundation/FMXClipboard.h"
#include "foundation/XML.Persist.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;
using korvel::simtest::PumpUntil;

namespace {

IntfPtr<TFasmer26N> NewModel() {
    return TIaAObject::Create<TFasmer26N>(DefaultFasmer26NCreators());
}

IntfPtr<IInstance> InstanceOf(IInterface* ABlock) {
    return FindPart<IInstance>(ABlock);
}

// Returns 0 when the object lacks IXMLEdit. A block without a format therefore compares equal only
// to a registration that also failed, which the nonzero check on Preset_26N below guards against.
TClipboardFormat FormatOf(IInterface* AObject) {
    IntfPtr<IXMLEdit> edit;
    if (!Supports<IXMLEdit>(AObject, edit)) return 0;
    return edit->ClipboardFormat();
}

// Registers the name and returns its id, or 0 when there is no clipboard. The comparisons in these
// tests hold only if registering a known name again yields the same id.
TClipboardFormat Registered(const char* AName) {
    TClipboard* c = Clipboard();
    return c ? c->RegisterFormat(QString::fromLatin1(AName)) : 0;
}

// Checks the 25 blocks of the live preset, in order and by name, then the instance tree, the pin
// counts and the two hardware interfaces.
TEST(Fasmer26NModel, TheLivePresetHoldsItsBlocksInOrderUnderTheirNames) {
    IntfPtr<TFasmer26N> model = NewModel();
    TFasmer26NPreset* p = model->Preset();
    ASSERT_TRUE(p);
    IPresetInstance* root = p->Instance();
    const QStringList expected = {
        "Input Gains",  "Outputs",      "Mixer",        "Input EQ 1",   "Input EQ 2",
        "Output EQ 1",  "Output EQ 2",  "Output EQ 3",  "Output EQ 4",  "Output EQ 5",
        "Output EQ 6",  "XOver 1",      "XOver 2",      "XOver 3",      "XOver 4",
        "XOver 5",      "XOver 6",      "Comp / Lim 1", "Comp / Lim 2", "Comp / Lim 3",
        "Comp / Lim 4", "Comp / Lim 5", "Comp / Lim 6", "Delays In",    "Delays Out"};
    QStringList names;
    for (int i = 0; i < root->ChildsCount(); ++i) {
        IntfPtr<IInstance> child = root->getChilds(i);
        names << child->Name();
        // No child may take its name from loaded data. On failure the block's name is printed.
        EXPECT_FALSE(child->AllowLoadName()) << child->Name().toStdString();
    }
    EXPECT_EQ(names, expected);
    // The preset instance hangs under the model's, and is not stored with it.
    EXPECT_EQ(root->Parent(), model->Instance());
    EXPECT_FALSE(root->IsStored());
    EXPECT_EQ(model->Instance()->InstanceTypeName(), QStringLiteral("Fasmer26N"));
    EXPECT_EQ(model->Instance()->InstanceDescription(),
              QStringLiteral("Processor 2 inputs - 6 outputs"));
    EXPECT_EQ(model->Block()->NInputs(), 2);
    EXPECT_EQ(model->Block()->NOutputs(), 6);
    // Interface 0 is the Ethernet one and interface 1 the USB one.
    EXPECT_EQ(model->Device()->HW_IntfCount(), 2);
    EXPECT_TRUE(model->Device()->getHwIntf(0).As<IOT_Media_Intf_Ethernet>());
    EXPECT_TRUE(model->Device()->getHwIntf(1).As<IOT_Media_Intf_USB>());
    // The discovery strings go to the first interface.
    model->Device()->RefreshFromNetwork(
        {{QStringLiteral("hard_addr"), QStringLiteral("00-1E-C0-11-22-33")}});
    // The hard_addr string lands on interface 0 only. The USB interface keeps an empty address.
    EXPECT_EQ(model->Device()->getHwIntf(0)->HardwareAddress(),
              QStringLiteral("00-1E-C0-11-22-33"));
    EXPECT_TRUE(model->Device()->getHwIntf(1)->HardwareAddress().isEmpty());
}

TEST(Fasmer26NModel, BlocksHaveTheirSettingsAndClipboardFormats) {
    IntfPtr<TFasmer26N> model = NewModel();
    TFasmer26NPreset* p = model->Preset();
    // The bank holds 14 presets, the same count the registration test reads through IPreseteable.
    EXPECT_EQ(model->Presets()->PresetsCount(), 14);
    EXPECT_EQ(p->InputGains()->NChannels(), 2);
    EXPECT_FALSE(p->InputGains()->HasMaster());
    EXPECT_EQ(p->OutputGains()->NChannels(), 6);
    EXPECT_TRUE(p->OutputGains()->HasMaster());
    EXPECT_EQ(p->InputDelays()->GetChannels(), 2);
    EXPECT_EQ(p->InputDelays()->DelayMin(), 0);
    EXPECT_EQ(p->InputDelays()->DelayMax(), 8191);
    EXPECT_EQ(p->OutputDelays()->GetChannels(), 6);
    // Output delays run from 1 to 700 samples, while input delays run from 0 to 8191.
    EXPECT_EQ(p->OutputDelays()->DelayMin(), 1);
    EXPECT_EQ(p->OutputDelays()->DelayMax(), 700);
    // Limits hold: beyond them a delay is clipped.
    p->OutputDelays()->setDelaysSamples(0, 5000);
    EXPECT_EQ(p->OutputDelays()->getDelaysSamples(0), 700);
    p->OutputDelays()->setDelaysSamples(0, 0);
    EXPECT_EQ(p->OutputDelays()->getDelaysSamples(0), 1);
    // Each input equaliser has 8 bands without gains and its own clipboard format.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(p->getEqualizerIn(i)->NBands(), 8);
        EXPECT_FALSE(p->getEqualizerIn(i)->HasGains());
        EXPECT_EQ(FormatOf(p->getEqualizerIn(i).get()), Registered("CF_EqualizerIn_26N"));
    }
    // Each output has a 13-band equaliser, a one-way crossover with 13 filters and a dynamics
    // block that allows linear mode. Each has its own format.
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(p->getEqualizer(j)->NBands(), 13);
        EXPECT_FALSE(p->getEqualizer(j)->HasGains());
        EXPECT_EQ(p->getXOver(j)->NVias(), 1);
        EXPECT_EQ(p->getXOver(j)->NFiltrosVia(), 13);
        EXPECT_TRUE(p->getDynamic(j)->Lineal_Allow());
        EXPECT_EQ(FormatOf(p->getEqualizer(j).get()), Registered("CF_EqualizerOut_26N"));
        EXPECT_EQ(FormatOf(p->getXOver(j).get()), Registered("CF_XOver_26N"));
        EXPECT_EQ(FormatOf(p->getDynamic(j).get()), Registered("CF_DYNAMICS_26N"));
    }
    EXPECT_EQ(p->ClipboardFormat(), Registered("Preset_26N"));
    // Without this check, a failed registration would make both sides 0, and every format equality
    // above would pass while proving nothing.
    EXPECT_NE(Registered("Preset_26N"), 0u);
    // Out-of-range indexes give nothing.
    EXPECT_FALSE(p->getEqualizer(6));
    EXPECT_FALSE(p->getEqualizerIn(2));
    EXPECT_FALSE(p->getXOver(-1));
    EXPECT_FALSE(p->getDynamic(6));
}

TEST(Fasmer26NModel, InputOneFeedsTheOddOutputsAndInputTwoTheEvenOnes) {
    IntfPtr<TFasmer26N> model = NewModel();
    IMixer* mixer = model->Preset()->Mixer().get();
    ASSERT_EQ(mixer->NInputs(), 2);
    ASSERT_EQ(mixer->NOutputs(), 6);
    EXPECT_FALSE(mixer->HasMaster());
    // A row is an output (0-based) and a column is an input. True means the crosspoint is unmuted,
    // so outputs 1, 3 and 5 take input 1, and outputs 2, 4 and 6 take input 2.
    const bool feeds[6][2] = {{true, false}, {false, true}, {true, false},
                              {false, true}, {true, false}, {false, true}};
    for (int o = 0; o < 6; ++o)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(!mixer->getOutputChannels(o, i)->Mute(), feeds[o][i])
                << "output " << o + 1 << " input " << i + 1;
}

TEST(Fasmer26NModel, EachOutputsEqualiserAndCrossoverShareOneThirteenSectionPool) {
    IntfPtr<TFasmer26N> model = NewModel();
    TFasmer26NPreset* p = model->Preset();
    // Gives a null pool for a block without ISOSContainer. The input equalisers rely on this to
    // show they hold no pool.
    auto poolOf = [](IInterface* ABlock) {
        IntfPtr<ISOSContainer> c;
        return Supports<ISOSContainer>(ABlock, c) ? c->SOSPool() : IntfPtr<ISOSPool>();
    };
    for (int j = 0; j < 6; ++j) {
        IntfPtr<ISOSPool> pool = poolOf(p->getEqualizer(j).get());
        ASSERT_TRUE(pool) << j;
        // The pool the equaliser reports must be the preset's own Pool(j), and the crossover's
        // must be the same one.
        EXPECT_EQ(pool.get(), p->Pool(j));
        EXPECT_EQ(poolOf(p->getXOver(j).get()).get(), pool.get());
        EXPECT_EQ(pool->NSOS(), 13);
        // Each output's pool is compared with every earlier output's pool, so all six are
        // distinct.
        for (int k = 0; k < j; ++k)
            EXPECT_NE(p->Pool(k), pool.get());
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(poolOf(p->getEqualizerIn(i).get()));
    // Output 2's crossover takes two sections: its equaliser has eleven left, output 3's all.
    TVia via = p->getXOver(1)->getVias(0, 0);
    via.LowPass.SetTipo(XLRL);
    // A fourth-order low-pass costs two second-order sections. Output 2's pool drops from 13 to 11
    // free, and output 3's separate pool stays at 13.
    via.LowPass.SetN(4);
    via.LowPass.FFc = 2000.0f;
    p->getXOver(1)->setVias(0, 0, via);
    EXPECT_EQ(p->Pool(1)->GetFreeSOS(), 11);
    EXPECT_EQ(p->Pool(2)->GetFreeSOS(), 13);
    // Asking for a peak on all 13 bands takes the 11 sections still free, which leaves the pool
    // empty.
    for (int b = 0; b < 13; ++b)
        p->getEqualizer(1)->getSOS(0, b)->SetTipoFiltro(FPeak);
    EXPECT_EQ(p->Pool(1)->GetFreeSOS(), 0);
    // The two bands the pool could not give stay bypassed.
    int bypassed = 0;
    for (int b = 0; b < 13; ++b)
        bypassed += p->getEqualizer(1)->getSOS(0, b)->TipoFiltro() == FBypass;
    EXPECT_EQ(bypassed, 2);
}

TEST(Fasmer26NModel, ChannelsCarryTheirBlocksInOrder) {
    IntfPtr<TFasmer26N> model = NewModel();
    TFasmer26NPreset* p = model->Preset();
    IHasChannels* channels = model->Channels();
    ASSERT_TRUE(channels);
    ASSERT_EQ(channels->NInputs(), 2);
    ASSERT_EQ(channels->NOutputs(), 6);
    auto names = [](IChannel* ACh) {
        QStringList r;
        for (int i = 0; i < ACh->ChannelBlocksCount(); ++i)
            r << ACh->getChannelBlocks(i)->Name();
        return r;
    };
    for (int i = 0; i < 2; ++i) {
        IntfPtr<IChannel> ch = channels->getInputs(i);
        // An input channel lists its own equaliser, then the shared Input Gains and Delays In
        // blocks.
        EXPECT_EQ(names(ch.get()), QStringList({QStringLiteral("Input EQ %1").arg(i + 1),
                                                "Input Gains", "Delays In"}));
        // The channel's gain is the very object held by the gain block for that channel, not a
        // copy.
        EXPECT_EQ(ch->ChGain().get(), p->InputGains()->getChannels(i).get());
        EXPECT_TRUE(ch->ChHasHWMute());
        EXPECT_EQ(FormatOf(ch.get()), Registered("Input_26N"));
    }
    for (int j = 0; j < 6; ++j) {
        IntfPtr<IChannel> ch = channels->getOutputs(j);
        const QString n = QString::number(j + 1);
        // An output channel lists its equaliser, crossover and dynamics, then the shared Mixer,
        // Outputs and Delays Out blocks.
        EXPECT_EQ(names(ch.get()), QStringList({"Output EQ " + n, "XOver " + n, "Comp / Lim " + n,
                                                "Mixer", "Outputs", "Delays Out"}));
        EXPECT_EQ(ch->ChGain().get(), p->OutputGains()->getChannels(j).get());
        EXPECT_EQ(FormatOf(ch.get()), Registered("Output_26N"));
    }
    // The extra channel exists but carries no gain.
    ASSERT_TRUE(channels->OthersChannel());
    EXPECT_FALSE(channels->OthersChannel()->ChGain());
    // The model, its live preset and the bank's live preset answer for the same channels.
    EXPECT_EQ(IntfPtr<IHasChannels>(model.As<IHasChannels>()).get(), channels);
    IntfPtr<IHasChannels> fromPreset;
    ASSERT_TRUE(
        Supports<IHasChannels>(model->Presets()->PresetLive()->PresetInstance(), fromPreset));
    EXPECT_EQ(fromPreset.get(), channels);
    IntfPtr<IFasmer26NPreset> live;
    // The IFasmer26NPreset reached through the bank and the one reached through the model are the
    // same object. They share the preset's mixer.
    ASSERT_TRUE(Supports<IFasmer26NPreset>(model->Presets()->PresetLive()->PresetInstance(), live));
    EXPECT_EQ(live->Mixer().get(), p->Mixer().get());
    EXPECT_EQ(IntfPtr<IFasmer26NPreset>(model.As<IFasmer26NPreset>()).get(), live.get());
}

// Names flow both ways. A channel name reaches the model's pin and the mixer's pin, and a mixer
// pin name reaches the channel.
TEST(Fasmer26NModel, AChannelNameReachesTheModelsPinAndTheMixers) {
    IntfPtr<TFasmer26N> model = NewModel();
    model->Channels()->getOutputs(3)->SetChName(QStringLiteral("Sub L"));
    model->Channels()->getInputs(1)->SetChName(QStringLiteral("Band"));
    EXPECT_EQ(model->Block()->getOutputs(3)->PinName(), QStringLiteral("Sub L"));
    EXPECT_EQ(model->Block()->getInputs(1)->PinName(), QStringLiteral("Band"));
    // The mixer's pins are reached through its IInstBlock part.
    IntfPtr<IInstBlock> mixer = FindPart<IInstBlock>(model->Preset()->Mixer().get());
    ASSERT_TRUE(mixer);
    EXPECT_EQ(mixer->getOutputs(3)->PinName(), QStringLiteral("Sub L"));
    // A mixer pin renamed renames its channel.
    mixer->getInputs(0)->SetPinName(QStringLiteral("Lead"));
    EXPECT_EQ(model->Channels()->getInputs(0)->ChName(), QStringLiteral("Lead"));
}

TEST(Fasmer26NModel, LockBitsLockTheirBlocksAfterTheStoreBitIsMirrored) {
    IntfPtr<TFasmer26N> model = NewModel();
    TFasmer26NPreset* p = model->Preset();
    // A lock bit, and the blocks that setting that bit alone must lock.
    struct TCase {
        int Bit;
        std::vector<IInterface*> Blocks;
    };
    std::vector<IInterface*> xovers, outEQs, inEQs, dynamics;
    for (int j = 0; j < 6; ++j) {
        xovers.push_back(p->getXOver(j).get());
        outEQs.push_back(p->getEqualizer(j).get());
        dynamics.push_back(p->getDynamic(j).get());
    }
    for (int i = 0; i < 2; ++i)
        inEQs.push_back(p->getEqualizerIn(i).get());
    // Bits 16 to 24 map in turn to the mixer, crossovers, output and input equalisers, dynamics,
    // output and input gains, and output and input delays.
    const TCase cases[] = {
        {16, {p->Mixer().get()}},
        {17, xovers},
        {18, outEQs},
        {19, inEQs},
        {20, dynamics},
        {21, {p->OutputGains().get()}},
        {22, {p->InputGains().get()}},
        {23, {p->OutputDelays().get()}},
        {24, {p->InputDelays().get()}},
    };
    // Counts the locked blocks of the whole preset. Matching the case's block count proves nothing
    // else is locked; for example, bit 17 locks exactly the six crossovers.
    auto lockedCount = [&] {
        int n = 0;
        for (const IntfPtr<IInstance>& b : p->BlockInstances())
            n += b->IsLocked();
        return n;
    };
    for (const TCase& c : cases) {
        // Each case sets only its own bit, so the blocks locked by the previous case must unlock
        // again.
        model->Device()->SetPasswordFlags(1u << c.Bit);
        EXPECT_EQ(model->Device()->GetPasswordFlags(), 1u << c.Bit);
        for (IInterface* b : c.Blocks)
            EXPECT_TRUE(InstanceOf(b)->IsLocked()) << "bit " << c.Bit;
        EXPECT_EQ(lockedCount(), static_cast<int>(c.Blocks.size())) << "bit " << c.Bit;
    }
    // Bit 25 set and bit 6 clear: the flags are written back with bit 6 first, then applied.
    model->Device()->SetPasswordFlags((1u << 25) | (1u << 16));
    // The write-back completes asynchronously, so the test pumps events for up to 10000 ms.
    EXPECT_TRUE(PumpUntil(
        [&] {
            return model->Device()->GetPasswordFlags() == ((1u << 25) | (1u << 16) | (1u << 6));
        },
        10000));
    EXPECT_TRUE(model->Presets()->IsStoreLocked());
    EXPECT_TRUE(InstanceOf(p->Mixer().get())->IsLocked());
    // Bit 6 without bit 25 is cleared.
    model->Device()->SetPasswordFlags(1u << 6);
    EXPECT_TRUE(PumpUntil([&] { return model->Device()->GetPasswordFlags() == 0u; }, 10000));
    EXPECT_FALSE(model->Presets()->IsStoreLocked());
    EXPECT_EQ(lockedCount(), 0);
}

TEST(Fasmer26NLevels, OnlyEightFloatsAndAnIntegerAreReadAndTheyAreBounded) {
    const double nan = std::nan("");
    // Types holds one OSC type tag per parameter, and Values holds the matching number. Read says
    // whether decoding must succeed; Level0 and Mutes are the expected first level and mute bits.
    struct TCase {
        const char* Name;
        QByteArray Types;
        std::vector<double> Values;
        bool Read;
        float Level0;
        std::uint32_t Mutes;
    };
    // Only the exact tags ffffffffi decode. NaN becomes -infinity and ±1e30 becomes ±200. Mutes
    // keep the low 8 bits: 0x7FFFFF01 gives 1, and -1 gives 0xFF.
    const TCase cases[] = {
        {"good", "ffffffffi", {-12, -3, 0, 0, 0, 0, 0, 0, 5}, true, -12.0f, 5},
        {"eight floats only", "ffffffff", {1, 1, 1, 1, 1, 1, 1, 1}, false, 0, 0},
        {"empty", "", {}, false, 0, 0},
        {"one more", "ffffffffii", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false, 0, 0},
        {"integer level", "ifffffffi", {1, 1, 1, 1, 1, 1, 1, 1, 1}, false, 0, 0},
        {"float mutes", "fffffffff", {1, 1, 1, 1, 1, 1, 1, 1, 1}, false, 0, 0},
        {"string", "ffffsfffi", {1, 1, 1, 1, 1, 1, 1, 1, 1}, false, 0, 0},
        {"not a number", "ffffffffi", {nan, 0, 0, 0, 0, 0, 0, 0, 0}, true, -INFINITY, 0},
        {"huge", "ffffffffi", {1e30, 0, 0, 0, 0, 0, 0, 0, 0}, true, 200.0f, 0},
        {"deep", "ffffffffi", {-1e30, 0, 0, 0, 0, 0, 0, 0, 0}, true, -200.0f, 0},
        {"bits above 7", "ffffffffi", {0, 0, 0, 0, 0, 0, 0, 0, 0x7FFFFF01}, true, 0.0f, 1},
        {"negative bits", "ffffffffi", {0, 0, 0, 0, 0, 0, 0, 0, -1}, true, 0.0f, 0xFF},
    };
    for (const TCase& c : cases) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        m->SetOSCMethodAddressUnresolved(QStringLiteral("/OT2x6/setLevels"));
        // Builds one parameter per tag. A string parameter ignores its number and carries "x".
        for (int i = 0; i < c.Types.size(); ++i) {
            const double x = c.Values[static_cast<std::size_t>(i)];
            if (c.Types[i] == 'f')
                m->OSCCreateParameter(opFloat)->SetAsFloat(static_cast<float>(x));
            if (c.Types[i] == 'i')
                m->OSCCreateParameter(opInteger)->SetAsInt(static_cast<std::int32_t>(x));
            if (c.Types[i] == 's')
                m->OSCCreateParameter(opString)->SetAsString(QStringLiteral("x"));
        }
        const auto r = ReadFasmer26NLevels(m.get());
        ASSERT_EQ(r.has_value(), c.Read) << c.Name;
        if (!r) continue;
        EXPECT_EQ(r->Levels[0], c.Level0) << c.Name;
        EXPECT_EQ(r->Mutes, c.Mutes) << c.Name;
    }
    // A null method decodes to nothing rather than failing.
    EXPECT_FALSE(ReadFasmer26NLevels(nullptr));
}

// Levels 0 and 1 go to the inputs and 2 to 7 to the outputs. Mute bits follow the same order: bit
// 0 is input 1 and bit 2 is output 1.
TEST(Fasmer26NLevels, TheAnswerSetsEachChannelsLevelAndHardwareMute) {
    IntfPtr<TFasmer26N> model = NewModel();
    IHasChannels* ch = model->Channels();
    TFasmer26NLevels l;
    l.Levels = {-1, -2, -3, -4, -5, -6, -7, -8};
    l.Mutes = 5; // input 1 and output 1
    model->ApplyLevels(l);
    for (int i = 0; i < 2; ++i) {
        // Input i takes Levels[i], giving -1 and -2.
        EXPECT_EQ(ch->getInputs(i)->ChSignalLevel(), -1.0f - static_cast<float>(i));
        EXPECT_EQ(ch->getInputs(i)->ChHWMute(), i == 0);
    }
    for (int j = 0; j < 6; ++j) {
        // Output j takes Levels[2 + j], giving -3 through -8.
        EXPECT_EQ(ch->getOutputs(j)->ChSignalLevel(), -3.0f - static_cast<float>(j));
        EXPECT_EQ(ch->getOutputs(j)->ChHWMute(), j == 0);
    }
    // 0x82 sets bits 1 and 7, which are input 2 and output 6. The earlier mutes on input 1 and
    // output 1 must clear, since each answer replaces all the bits.
    l.Mutes = 0x82; // input 2 and output 6
    model->ApplyLevels(l);
    EXPECT_FALSE(ch->getInputs(0)->ChHWMute());
    EXPECT_TRUE(ch->getInputs(1)->ChHWMute());
    EXPECT_FALSE(ch->getOutputs(0)->ChHWMute());
    EXPECT_TRUE(ch->getOutputs(5)->ChHWMute());
}

TEST(Fasmer26NLevels, TheMuteMessageCarriesEightZeroLevelsAndTheBits) {
    // 132 is 0x84, bits 2 and 7, meaning output 1 and output 6. The same reader that decodes level
    // answers decodes this message.
    IntfPtr<IOSCMethod> m = Fasmer26NMuteMethod(132);
    EXPECT_EQ(m->OSCMethodAddress(), QStringLiteral("/OT2x6/setLevels"));
    const auto r = ReadFasmer26NLevels(m.get());
    ASSERT_TRUE(r);
    for (float v : r->Levels)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(r->Mutes, 132u);
}

// ---------------------------------------------------------------------------------------------
// Registration and stored models

class Fasmer26NRegistration : public ::testing::Test {
protected:
    // The registry is emptied before initialising so registrations from earlier tests cannot
    // satisfy these ones. The OT server comes up before the devices.
    void SetUp() override {
        ClearDeviceRegistry();
        InitializeOTServer();
        InitializeDevices();
    }
    // Finalises in the reverse order of SetUp, then empties the registry for the next test.
    void TearDown() override {
        FinalizeDevices();
        FinalizeXMLPersist();
        FinalizeOTServer();
        ClearDeviceRegistry();
    }
};

TEST_F(Fasmer26NRegistration, TypeFourMakesTheModelWithItsRecord) {
    ASSERT_TRUE(HasModelConstructor(4));
    IntfPtr<IDevice> dev = CreateDeviceFromType(4);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->GetDevType(), 4);
    EXPECT_EQ(dev->NameType(), QStringLiteral("Fasmer26N"));
    EXPECT_TRUE(dev.As<IFasmer26NPreset>());
    EXPECT_TRUE(dev.As<IHasChannels>());
    ASSERT_TRUE(dev.As<IPreseteable>());
    EXPECT_EQ(dev.As<IPreseteable>()->PresetsCount(), 14);
    const TDevInfo* info = GetModelDevInfo(4);
    ASSERT_TRUE(info);
    // The record for type 4 lists 34 OSC methods and points at the shared footprint table itself.
    EXPECT_EQ(info->OSCMethodsCount, 34);
    EXPECT_EQ(info->OSCMethods, FasmerFootprints());
}

TEST_F(Fasmer26NRegistration, AStoredModelComesBackWithItsPresetsAndChannelNames) {
    IntfPtr<IDevice> dev = CreateDeviceFromType(4);
    IntfPtr<IFasmer26NPreset> live = dev.As<IFasmer26NPreset>();
    IntfPtr<IPreseteable> bank = dev.As<IPreseteable>();
    live->OutputDelays()->setDelaysSamples(2, 321);
    live->getEqualizerIn(1)->getSOS(0, 4)->SetTipoFiltro(FPeak);
    live->getEqualizerIn(1)->getSOS(0, 4)->SetGdB(-4.5f);
    // Captures the live blocks changed above into bank slot 3. The restored model can show them
    // only through this slot, applied further down.
    bank->getPresets(3)->StorePresetInfo();
    bank->getPresets(3)->SetName(QStringLiteral("Church"));
    dev.As<IHasChannels>()->getOutputs(4)->SetChName(QStringLiteral("Fill"));
    auto node = CreateXMLNode(nullptr);
    SaveObjectToXML(node.get(), dev.As<IIaAObject>().get());
    // The saved node names the model's XML class, which is what lets the node be turned back into
    // a model.
    EXPECT_EQ(node->Attribute(QStringLiteral("Class"))->AsStr(), XMLClassOf<TFasmer26N>().Name);

    // Rebuilds a separate object from the node alone; the next check confirms it is not the
    // original.
    IntfPtr<IInterface> restored = CreateObjectFromXML(node.get(), {});
    ASSERT_TRUE(restored);
    EXPECT_FALSE(SameIntfObject(restored, dev));
    IntfPtr<IPreseteable> bank2;
    ASSERT_TRUE(Supports<IPreseteable>(restored.get(), bank2));
    EXPECT_EQ(bank2->getPresets(3)->Name(), QStringLiteral("Church"));
    IntfPtr<IHasChannels> ch2;
    ASSERT_TRUE(Supports<IHasChannels>(restored.get(), ch2));
    EXPECT_EQ(ch2->getOutputs(4)->ChName(), QStringLiteral("Fill"));
    // The stored preset brings the blocks back into the restored model's live preset.
    IntfPtr<IFasmer26NPreset> live2;
    ASSERT_TRUE(Supports<IFasmer26NPreset>(restored.get(), live2));
    // Applying slot 3 copies its stored blocks into the restored live preset. Until then the delay
    // and band checks would see default values.
    bank2->getPresets(3)->ApplyPresetInfo();
    EXPECT_EQ(live2->OutputDelays()->getDelaysSamples(2), 321);
    EXPECT_EQ(live2->getEqualizerIn(1)->getSOS(0, 4)->TipoFiltro(), FPeak);
    EXPECT_FLOAT_EQ(live2->getEqualizerIn(1)->getSOS(0, 4)->GdB(), -4.5f);
}

} // namespace
