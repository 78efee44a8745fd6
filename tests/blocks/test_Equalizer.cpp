// Equaliser blocks and the section pool: the band spread, the running sums against a fresh
// recomputation, the pool's refusals and releases, the rate change, the XML form and the
// class registration.
#include "EQTestSupport.h"

#include "blocks/EQU.OSC.h"
#include "blocks/EQU.Parametric.h"
#include "tests/support/MsgRecorder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRandomGenerator>

#include <limits>

using namespace korvel;
using namespace korvel::eqtest;

namespace {

// Collects the frequency of every band of one channel, in band order, so a test can check a whole
// spread with one vector comparison.
std::vector<float> Frequencies(IEqualizer* AEQ, int AChannel = 0) {
    std::vector<float> f;
    for (int i = 0; i < AEQ->NBands(); ++i)
        f.push_back(AEQ->getSOS(AChannel, i)->frec());
    return f;
}

// Downcasts the interface returned by CreateSOSPool so the tests can reach the TSOSPool members,
// such as Held and TSOSIndexed, that they use.
IntfPtr<TSOSPool> NewPool(int ACapacity) {
    IntfPtr<ISOSPool> p = CreateSOSPool(ACapacity);
    return IntfPtr<TSOSPool>(dynamic_cast<TSOSPool*>(p.get()));
}

} // namespace

// The pool has a capacity of three. Its keys are a container and an index. Taking ca 4, cb 4 and
// ca 1 uses all three entries. Taking ca 4 a second time adds nothing, because that key is already
// held.
TEST(SOSPool, TakesUpToCapacityKeyedByContainerAndIndex) {
    IntfPtr<TSOSPool> pool = NewPool(3);
    IntfPtr<IEqualizer> a = NewEQ(), b = NewEQ();
    ISOSContainer* ca = Impl(a.get());
    ISOSContainer* cb = Impl(b.get());
    EXPECT_TRUE(pool->AquireSOS(ca, 4));
    EXPECT_TRUE(pool->AquireSOS(ca, 4)) << "an index held already costs nothing";
    EXPECT_TRUE(pool->AquireSOS(cb, 4)) << "another container's index 4 is another entry";
    EXPECT_TRUE(pool->AquireSOS(ca, 1));
    EXPECT_EQ(pool->GetUsedSOS(), 3);
    EXPECT_EQ(pool->GetFreeSOS(), 0);
    // The pool is full, so a new key is refused, even for a container that already holds other
    // entries.
    EXPECT_FALSE(pool->AquireSOS(cb, 0));
    // ca 1 is already held, so taking it again succeeds at full capacity.
    EXPECT_TRUE(pool->AquireSOS(ca, 1));
    // Releasing a key that is not held, or a null container, changes nothing; the used count stays
    // at three.
    pool->ReleaseSOS(cb, 7); // not held: nothing
    pool->ReleaseSOS(nullptr, 4);
    EXPECT_EQ(pool->GetUsedSOS(), 3);
    // Index 9 is a new key for ca, so it is refused like any other new key.
    EXPECT_TRUE(pool->AquireSOS(ca, 9) == false);
    pool->ReleaseSOS(ca, 4);
    // Releasing ca 4 frees one entry and leaves ca with only its index 1.
    EXPECT_EQ(pool->Held(ca), (TSOSPool::TSOSIndexed{1})) << "later entries move down, in order";
    EXPECT_TRUE(pool->AquireSOS(cb, 0));
    // Held lists a container's indices in the order they were taken: 4 first, then 0.
    EXPECT_EQ(pool->Held(cb), (TSOSPool::TSOSIndexed{4, 0}));
    // A negative capacity gives no free entries, not a negative count.
    EXPECT_EQ(NewPool(-2)->GetFreeSOS(), 0);
}

// A fresh block has no bands, a rate of 48000, mono mode and no pool. Its response grid is flat on
// both channels, and it is one block with one input and one output.
TEST(Equalizer, NewBlockIsEmptyMonoAt48kWithoutPool) {
    IntfPtr<IEqualizer> eq = NewEQ();
    EXPECT_EQ(eq->NBands(), 0);
    EXPECT_EQ(eq->GetFSample(), 48000.0f);
    EXPECT_EQ(eq->StereoMode(), smMono);
    EXPECT_FALSE(Impl(eq.get())->SOSPool()) << "reached through ISOSContainer";
    EXPECT_FALSE(eq->Bypass());
    EXPECT_FALSE(eq->HasGains());
    EXPECT_EQ(eq->GetGainDB(0), 0.0f);
    IntfPtr<IFrequencyHandler> grid = eq->GetFrequencyHandler();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->SampleFrequency(), 48000.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < grid->ResponsePointCount(); ++i) {
            ASSERT_EQ(eq->getResponseDB(c, i), 0.0f);
            ASSERT_EQ(eq->getResponsePhase(c, i), 0.0f);
        }
    // HasGains reports false, yet both channel gain objects already exist and the gain in dB reads
    // 0.
    ASSERT_TRUE(eq->getGain(0) && eq->getGain(1));
    EXPECT_FALSE(eq->getGain(0)->CanInvert());
    IntfPtr<IInstance> inst = FindPart<IInstance>(eq);
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->InstanceTypeName(), "EQ Parametric");
    EXPECT_EQ(inst->InstanceDescription(), "Parametric Equalizer with N bands mono / stereo");
    IntfPtr<IInstBlock> block = FindPart<IInstBlock>(eq);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->NInputs(), 1);
    EXPECT_EQ(block->NOutputs(), 1);
    ASSERT_TRUE(FindPart<IInstForm>(eq));
    IntfPtr<IXMLEdit> edit = FindPart<IXMLEdit>(eq);
    ASSERT_TRUE(edit);
    EXPECT_NE(edit->ClipboardFormat(), 0u);
    const TClipboardFormat own = edit->ClipboardFormat();
    // Registering another format name returns a different, nonzero id. From then on
    // ClipboardFormat reports that id instead of the block's own.
    const TClipboardFormat model = edit->RegisterClipboardFormat("CF_EqualizerOutTramor");
    EXPECT_NE(model, own);
    EXPECT_EQ(edit->ClipboardFormat(), model) << "a device model's own format name";
}

// ISOSContainer is a base of the block, reached through its interface.
TEST(Equalizer, InitialSpreadOfBypassBands) {
    struct TCase {
        int N;
        std::vector<float> F;
    };
    // The expected frequencies rise by a near-constant ratio. For eight bands it is about 2.29, so
    // 46 × 2.29 ≈ 105. For five bands it is about 3.77, so 75 × 3.77 ≈ 283. Both spreads end at
    // 15000.
    const TCase cases[] = {
        {8, {46, 105, 239, 548, 1253, 2866, 6557, 15000}},
        {5, {75, 283, 1062, 3991, 15000}},
    };
    for (const TCase& c : cases) {
        IntfPtr<IEqualizer> eq = NewEQ();
        eq->SetNBands(c.N);
        // The comparison is exact, so the spread must give these whole values, not merely close
        // ones.
        EXPECT_EQ(Frequencies(eq.get()), c.F) << c.N << " bands";
        for (int i = 0; i < c.N; ++i) {
            EXPECT_EQ(eq->getSOS(0, i)->TipoFiltro(), FBypass);
            // EXPECT_FLOAT_EQ allows for 0.707 not being exact in float.
            EXPECT_FLOAT_EQ(eq->getSOS(0, i)->Q(), 0.707f);
        }
    }
    // A band that is not a bypass keeps its frequency when the count changes.
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(5);
    SetBand(eq.get(), 1, FPeak, 700, 3, 1);
    // The bypass bands are spread again for eight bands, so band 0 gets the eight-band value 46
    // and band 7 gets 15000. The peak at 700 Hz on band 1 stays where it is.
    eq->SetNBands(8);
    EXPECT_EQ(eq->getSOS(0, 1)->frec(), 700.0f);
    EXPECT_EQ(eq->getSOS(0, 0)->frec(), 46.0f);
    EXPECT_EQ(eq->getSOS(0, 7)->frec(), 15000.0f);
}

TEST(Equalizer, BandEditSendsSectionAndResponseMessagesAndKeepsSumsCurrent) {
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(4);
    IntfPtr<IInstance> inst = FindPart<IInstance>(eq);
    // Clearing the flag first means that Modified() after the edit can only have been set by the
    // edit.
    inst->SetModified(false);
    test::TMsgRecorder rec(ServerOf(eq.get()), {msgEqualizerSOSChanged, msgFreqResponseChanged,
                                                msgEqualizerMaxFilters});
    std::vector<int> seen;
    rec.OnMessage = [&](const TGUID& AType, TMsgParams P) {
        // Every recorded message carries the equalizer first, passed as a pointer to an IEqualizer
        // pointer.
        EXPECT_EQ(*static_cast<IEqualizer**>(P[0]), eq.get());
        if (AType == msgEqualizerSOSChanged) {
            ASSERT_EQ(P.size(), 4u);
            // The section message has four parameters: the block, the edited section, then two
            // ints. For this edit of channel 0, band 2, the two ints are 0 and 2.
            EXPECT_EQ(*static_cast<ISOS**>(P[1]), eq->getSOS(0, 2).get());
            seen.push_back(*static_cast<int*>(P[2]));
            seen.push_back(*static_cast<int*>(P[3]));
        } else if (AType == msgFreqResponseChanged) {
            // Adding 100 keeps the response message's channel apart from the section message's
            // ints in the one vector. The expected {0, 2, 100} also fixes the order: the section
            // message comes first, then the response message for channel 0.
            seen.push_back(100 + *static_cast<int*>(P[1]));
        }
    };
    SetBand(eq.get(), 2, FPeak, 1000, 6, 1);
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 100}));
    EXPECT_TRUE(inst->Modified());
    ExpectSumsCurrent(eq.get());
    // 6 dB at the grid point nearest 1 kHz.
    IntfPtr<IFrequencyHandler> grid = eq->GetFrequencyHandler();
    // The grid need not contain exactly 1000 Hz, so the test searches for the point closest to it
    // and allows 0.1 dB around the 6 dB gain.
    int nearest = 0;
    for (int i = 0; i < grid->ResponsePointCount(); ++i)
        if (std::abs(grid->getResponseFrec(i) - 1000) <
            std::abs(grid->getResponseFrec(nearest) - 1000))
            nearest = i;
    EXPECT_NEAR(eq->getResponseDB(0, nearest), 6.0, 0.1);
    // Without a pool there is nothing to run out of, so no refusal message is sent.
    EXPECT_EQ(rec.Count(msgEqualizerMaxFilters), 0);
}

TEST(Equalizer, PoolOfOneRefusesASecondBandAndReleasesOnBypass) {
    IntfPtr<TSOSPool> pool = NewPool(1);
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(8);
    Impl(eq.get())->SetSOSPool(pool.get());
    // The low shelf on band 0 takes the pool's only entry.
    SetBand(eq.get(), 0, FLowShelving, 100, 3, 0.707f);
    ASSERT_EQ(pool->GetUsedSOS(), 1);
    // The response is recorded before the refused edit, to show afterwards that the refused edit
    // left it untouched.
    const TSums before = FreshSums(eq.get(), 0, 8);

    test::TMsgRecorder rec(ServerOf(eq.get()), {msgEqualizerSOSChanged, msgEqualizerMaxFilters,
                                                msgFreqResponseChanged});
    // The pool is full, so the peak on band 3 is refused. The band falls back to bypass and keeps
    // its other values. Only a refusal message is sent: no section message and no response
    // message.
    SetBand(eq.get(), 3, FPeak, 548, 6, 1);
    EXPECT_EQ(eq->getSOS(0, 3)->TipoFiltro(), FBypass) << "refused: back to bypass";
    EXPECT_EQ(eq->getSOS(0, 3)->frec(), 548.0f) << "the other values stay";
    EXPECT_EQ(rec.Count(msgEqualizerMaxFilters), 1);
    EXPECT_EQ(rec.Count(msgEqualizerSOSChanged), 0);
    EXPECT_EQ(rec.Count(msgFreqResponseChanged), 0);
    for (std::size_t i = 0; i < before.DB.size(); ++i)
        ASSERT_NEAR(eq->getResponseDB(0, static_cast<int>(i)), before.DB[i], 1e-4);
    ExpectPoolExact(eq.get(), pool.get());

    // The holder edits its band twice: its own entry was given back before each change.
    rec.Types.clear();
    // The pool of one is held by this very band, yet both edits succeed with two section messages
    // and no refusal.
    SetBand(eq.get(), 0, FLowShelving, 120, 4, 0.707f);
    SetBand(eq.get(), 0, FPeak, 80, -3, 2);
    EXPECT_EQ(eq->getSOS(0, 0)->TipoFiltro(), FPeak);
    EXPECT_EQ(rec.Count(msgEqualizerSOSChanged), 2);
    EXPECT_EQ(rec.Count(msgEqualizerMaxFilters), 0);
    ExpectSumsCurrent(eq.get());
    ExpectPoolExact(eq.get(), pool.get());

    // Back to bypass gives the entry back: another band now gets it.
    eq->getSOS(0, 0)->SetTipoFiltro(FBypass);
    EXPECT_EQ(pool->GetUsedSOS(), 0);
    // The freed entry now goes to band 5 without a refusal.
    SetBand(eq.get(), 5, FHighShelving, 8000, 2, 0.707f);
    EXPECT_EQ(eq->getSOS(0, 5)->TipoFiltro(), FHighShelving);
    ExpectSumsCurrent(eq.get());
    ExpectPoolExact(eq.get(), pool.get());
}

TEST(Equalizer, DualBandsShareOneEntryPerIndex) {
    IntfPtr<TSOSPool> pool = NewPool(2);
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(4);
    eq->SetStereoMode(smDual);
    Impl(eq.get())->SetSOSPool(pool.get());
    // Switching to dual gives channel 1 the same frequency spread as channel 0.
    ASSERT_EQ(eq->getSOS(1, 3)->frec(), eq->getSOS(0, 3)->frec());
    // The last argument of SetBand picks the channel. Band 1 is edited on both channels, yet it
    // takes only one pool entry, keyed by its index.
    SetBand(eq.get(), 1, FPeak, 300, 4, 1, 0);
    SetBand(eq.get(), 1, FPeak, 400, -4, 1, 1);
    EXPECT_EQ(pool->GetUsedSOS(), 1) << "band 1 of both channels is one entry";
    // One channel's band going back to bypass keeps the entry for the other.
    eq->getSOS(1, 1)->SetTipoFiltro(FBypass);
    // The trailing 4 is the band count checked on channel 1. The random test below passes 0 there
    // unless the block is dual.
    ExpectPoolExact(eq.get(), pool.get(), 4);
    // Band 2 takes the second and last entry. Band 3 on channel 1 is then refused and stays a
    // bypass.
    SetBand(eq.get(), 2, FPeak, 900, 4, 1, 1);
    SetBand(eq.get(), 3, FPeak, 3000, 4, 1, 1);
    EXPECT_EQ(eq->getSOS(1, 3)->TipoFiltro(), FBypass) << "pool full";
    ExpectSumsCurrent(eq.get(), 4);
    ExpectPoolExact(eq.get(), pool.get(), 4);
}

TEST(Equalizer, RateChangeRebuildsTheSumsWithOneMessage) {
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(8);
    SetBand(eq.get(), 2, FPeak, 250, 6, 1.5f);
    SetBand(eq.get(), 7, FHighShelving, 12000, -4, 0.707f);
    test::TMsgRecorder rec(ServerOf(eq.get()), {msgEqualizerSOSChanged, msgFreqResponseChanged});
    int channel = 0;
    rec.OnMessage = [&](const TGUID& AType, TMsgParams P) {
        if (AType == msgFreqResponseChanged) channel = *static_cast<int*>(P[1]);
    };
    // A rate change sends one response message whose channel is -1, so it is not tied to one
    // channel. It sends no per-section message. The sums are rebuilt, and the grid follows the new
    // rate.
    eq->SetFSample(96000);
    EXPECT_EQ(rec.Count(msgFreqResponseChanged), 1);
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(rec.Count(msgEqualizerSOSChanged), 0);
    EXPECT_EQ(eq->GetFrequencyHandler()->SampleFrequency(), 96000.0f);
    ExpectSumsCurrent(eq.get());
    // The same rate again does nothing; a rate of no meaning is refused.
    eq->SetFSample(96000);
    eq->SetFSample(0);
    eq->SetFSample(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rec.Count(msgFreqResponseChanged), 1);
    EXPECT_EQ(eq->GetFSample(), 96000.0f);
}

TEST(Equalizer, BandsAddedAfterARateChangeTakeTheBlocksRate) {
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(3);
    // Bands 3 to 5 are created after this rate change, and channel 1's bands only when the block
    // turns dual. The check covers all twelve, so every new band must take 44100, not the 48000
    // default.
    eq->SetFSample(44100);
    eq->SetNBands(6);
    eq->SetStereoMode(smDual);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(eq->getSOS(c, i)->FSample(), 44100.0f);
    SetBand(eq.get(), 5, FPeak, 10000, 6, 1);
    ExpectSumsCurrent(eq.get(), 6);
}

TEST(Equalizer, FewerBandsSubtractAndReleaseWhatIsDropped) {
    // With a capacity of three, bands 1, 8 and 9 hold every entry.
    IntfPtr<TSOSPool> pool = NewPool(3);
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(10);
    Impl(eq.get())->SetSOSPool(pool.get());
    SetBand(eq.get(), 1, FPeak, 100, 5, 1);
    SetBand(eq.get(), 8, FPeak, 7000, 5, 1);
    SetBand(eq.get(), 9, FHighShelving, 14000, -6, 0.707f);
    test::TMsgRecorder rec(ServerOf(eq.get()), {msgEqualizerNBandsChanged, msgFreqResponseChanged,
                                                msgEqualizerMaxFilters});
    std::vector<int> channels;
    rec.OnMessage = [&](const TGUID& AType, TMsgParams P) {
        if (AType == msgFreqResponseChanged) channels.push_back(*static_cast<int*>(P[1]));
    };
    // Going down to eight bands drops bands 8 and 9. Their contributions must leave the sums and
    // their two entries must return to the pool. The last response message has channel -1.
    eq->SetNBands(8);
    EXPECT_EQ(rec.Count(msgEqualizerNBandsChanged), 1);
    ASSERT_FALSE(channels.empty());
    EXPECT_EQ(channels.back(), -1) << "the dropped curves are gone";
    ExpectSumsCurrent(eq.get());
    ExpectPoolExact(eq.get(), pool.get());
    // The entries the dropped bands held are free for the others.
    SetBand(eq.get(), 4, FPeak, 1000, 3, 1);
    SetBand(eq.get(), 5, FPeak, 2000, 3, 1);
    EXPECT_EQ(rec.Count(msgEqualizerMaxFilters), 0);
    ExpectPoolExact(eq.get(), pool.get());
}

// The saved form has an NBands attribute and a SOSs child holding SOS0 to SOS2 in band order. The
// type is stored as the integer value of the filter type.
TEST(Equalizer, SavesNBandsAndOneSectionPerBand) {
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(3);
    SetBand(eq.get(), 1, FNotch, 60, 0, 8);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName("EQ");
    FindPart<IXMLEdit>(eq)->SaveToXML(node.get());
    EXPECT_EQ(node->Attribute("NBands")->AsInt(), 3);
    IntfPtr<IXMLNode> soss = node->Child("SOSs");
    ASSERT_TRUE(soss);
    ASSERT_EQ(soss->ChildCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(soss->Child(i)->NodeName(), QStringLiteral("SOS%1").arg(i));
    EXPECT_EQ(soss->Child("SOS1")->Attribute("Type")->AsInt(), int(FNotch));

    // Into a block of another band count, with a pool: the sums and the pool follow.
    IntfPtr<TSOSPool> pool = NewPool(4);
    IntfPtr<IEqualizer> other = NewEQ();
    other->SetNBands(6);
    Impl(other.get())->SetSOSPool(pool.get());
    SetBand(other.get(), 4, FPeak, 5000, 6, 1);
    SetBand(other.get(), 5, FPeak, 9000, 6, 1);
    TVersion version{2, 1, 0, 0};
    FindPart<IXMLEdit>(other)->LoadFromXML(node.get(), TXMLParams{&version});
    EXPECT_EQ(other->NBands(), 3);
    EXPECT_EQ(other->getSOS(0, 1)->TipoFiltro(), FNotch);
    EXPECT_EQ(other->getSOS(0, 1)->frec(), 60.0f);
    ExpectSumsCurrent(other.get());
    ExpectPoolExact(other.get(), pool.get());
}

// Every one of the twenty designs, saved as text and loaded into a block of the same rate,
// comes back as the same band with the same coefficients; the first-order cuts, whose design
// writes its Q back, included at a quarter of the rate, where that Q has no finite limit.
TEST(Equalizer, EveryTypeSavedAndLoadedIsTheSameBandAtEachRate) {
    TVersion version{2, 1, 0, 0};
    for (float rate : {48000.0f, 96000.0f}) {
        // At 48000 the quarter rate is 12000, so 11000 and 13000 sit just below and above it. Two
        // rates, four frequencies and twenty types give 160 cases.
        for (float f : {1000.0f, 11000.0f, 13000.0f, rate / 4}) {
            for (int type = 0; type < FilterTypeCount; ++type) {
                SCOPED_TRACE(testing::Message()
                             << "rate " << rate << " frequency " << f << " type " << type);
                IntfPtr<IEqualizer> saved = NewEQ();
                saved->SetNBands(2);
                Impl(saved.get())->SetFSample(rate);
                SetBand(saved.get(), 1, static_cast<TFilterType>(type), f, 4.5f, 1.3f);
                IntfPtr<ISOS> band = saved->getSOS(0, 1);
                // The band must have a finite Q even at the quarter rate, where the first-order
                // design writes its own Q back.
                ASSERT_TRUE(std::isfinite(band->Q()));

                IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
                node->SetNodeName("EQ");
                FindPart<IXMLEdit>(saved)->SaveToXML(node.get());
                // The node goes through a text stream, so every value must survive conversion to
                // text and back. seek(0) rewinds so the read starts at what was just written.
                QBuffer text;
                text.open(QIODevice::ReadWrite);
                node->SaveToStream(text);
                text.seek(0);
                IntfPtr<IXMLNode> read = CreateXMLNode(nullptr);
                read->LoadFromStream(text);

                IntfPtr<IEqualizer> loaded = NewEQ();
                loaded->SetNBands(2);
                Impl(loaded.get())->SetFSample(rate);
                FindPart<IXMLEdit>(loaded)->LoadFromXML(read.get(), TXMLParams{&version});
                IntfPtr<ISOS> back = loaded->getSOS(0, 1);
                EXPECT_EQ(back->TipoFiltro(), band->TipoFiltro());
                EXPECT_EQ(back->frec(), band->frec());
                EXPECT_EQ(back->GdB(), band->GdB());
                // Exact equality is checked, not closeness: the loaded band must rebuild identical
                // coefficients from the stored values.
                EXPECT_EQ(back->Q(), band->Q());
                EXPECT_EQ(back->b0(), band->b0());
                EXPECT_EQ(back->b1(), band->b1());
                EXPECT_EQ(back->b2(), band->b2());
                EXPECT_EQ(back->a1(), band->a1());
                EXPECT_EQ(back->a2(), band->a2());
                ExpectSumsCurrent(loaded.get());
                // The test stops at the first failing case, so one fault does not repeat across
                // all 160 cases.
                if (HasFailure()) return;
            }
        }
    }
}

// A document of the previous version kept the Q of a first-order cut at a quarter of the rate as
// it overflowed (+inf): at the block's own rate the band is designed again and loads whole.
TEST(Equalizer, APreviousVersionsInfiniteQOfAFirstOrderCutLoadsWhole) {
    struct TCase {
        float Rate;
        TFilterType Type;
    } cases[] = {{96000.0f, FPasoBajo6dB}, {96000.0f, FPasoAlto6dB}};
    TVersion version{2, 1, 0, 0};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.Rate << " type " << int(c.Type));
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->SetNodeName("EQ");
        node->AddAttribute("NBands")->SetAsInt(1);
        IntfPtr<IXMLNode> band = node->AddChild("SOSs")->AddChild("SOS0");
        band->AddAttribute("Type")->SetAsInt(int(c.Type));
        // At 96000 the frequency is 24000, the quarter rate where the stored Q is +inf.
        band->AddAttribute("F")->SetAsFloat(c.Rate / 4);
        band->AddAttribute("GdB")->SetAsFloat(0);
        band->AddAttribute("Q")->SetAsFloat(std::numeric_limits<double>::infinity());

        IntfPtr<IEqualizer> loaded = NewEQ();
        loaded->SetNBands(1);
        Impl(loaded.get())->SetFSample(c.Rate);
        FindPart<IXMLEdit>(loaded)->LoadFromXML(node.get(), TXMLParams{&version});

        // The reference band is designed with a Q of 0.707. The loaded band can match its Q and
        // coefficients only because the first-order design replaces the Q it is given, so the
        // stored +inf is not used.
        IntfPtr<IEqualizer> designed = NewEQ();
        designed->SetNBands(1);
        Impl(designed.get())->SetFSample(c.Rate);
        SetBand(designed.get(), 0, c.Type, c.Rate / 4, 0, 0.707f);
        IntfPtr<ISOS> back = loaded->getSOS(0, 0), want = designed->getSOS(0, 0);
        EXPECT_EQ(back->TipoFiltro(), c.Type);
        EXPECT_EQ(back->frec(), c.Rate / 4);
        EXPECT_TRUE(std::isfinite(back->Q()));
        EXPECT_EQ(back->Q(), want->Q());
        EXPECT_EQ(back->b0(), want->b0());
        EXPECT_EQ(back->b1(), want->b1());
        EXPECT_EQ(back->a1(), want->a1());
        ExpectSumsCurrent(loaded.get());
    }
}

// What goes out for a first-order cut at a quarter of the rate carries a finite Q, and a peer
// that sends it back sets the same section.
TEST(Equalizer, FirstOrderCutsAtAQuarterOfTheRateKeepAFiniteQ) {
    for (float rate : {48000.0f, 96000.0f}) {
        for (TFilterType type : {FPasoBajo6dB, FPasoAlto6dB}) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " type " << int(type));
            IntfPtr<IEqualizer> eq = NewEQ();
            eq->SetNBands(1);
            Impl(eq.get())->SetFSample(rate);
            SetBand(eq.get(), 0, type, rate / 4, 0, 0.707f);
            IntfPtr<ISOS> band = eq->getSOS(0, 0);
            EXPECT_TRUE(std::isfinite(band->Q()));
            EXPECT_NE(band->b0(), 1.0f) << "designed, not a bypass";
            IntfPtr<IOSCMethod> out;
            // Parameter 4 of the outgoing method carries the Q. It must equal the band's finite Q,
            // not a value rebuilt from the coefficients.
            EQBandToOSCOut(nullptr, band.get(), 0, 0, out);
            const float sentQ = out->Parameter(4)->AsFloat();
            EXPECT_EQ(sentQ, band->Q());

            IntfPtr<IEqualizer> peer = NewEQ();
            peer->SetNBands(1);
            Impl(peer.get())->SetFSample(rate);
            // The peer applies the same values through ApplyBand at the same rate. ApplyBand must
            // succeed and give the same Q and coefficients, so the round trip ends at the same
            // section.
            ASSERT_TRUE(Impl(peer.get())->ApplyBand(0, type, band->frec(), 0, sentQ, "test"));
            EXPECT_EQ(peer->getSOS(0, 0)->Q(), band->Q());
            EXPECT_EQ(peer->getSOS(0, 0)->b0(), band->b0());
            EXPECT_EQ(peer->getSOS(0, 0)->a1(), band->a1());
        }
    }
}

// A frequency at or below 0, from a file as from the wire, leaves the band's frequency; the
// rest of the band applies.
TEST(Equalizer, AFrequencyAtOrBelowZeroKeepsTheBandsFrequency) {
    // The cases are zero, a small negative value and the most negative float. Each one leaves the
    // frequency at 800, while the gain of -2 in the same band still applies.
    for (float f : {0.0f, -100.0f, -std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(f);
        IntfPtr<IEqualizer> eq = NewEQ();
        eq->SetNBands(2);
        SetBand(eq.get(), 1, FPeak, 800, 4, 1.5f);
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->SetNodeName("EQ");
        FindPart<IXMLEdit>(eq)->SaveToXML(node.get());
        node->Child("SOSs")->Child("SOS1")->Attribute("F")->SetAsFloat(f);
        node->Child("SOSs")->Child("SOS1")->Attribute("GdB")->SetAsFloat(-2);
        TVersion version{2, 1, 0, 0};
        FindPart<IXMLEdit>(eq)->LoadFromXML(node.get(), TXMLParams{&version});
        EXPECT_EQ(eq->getSOS(0, 1)->frec(), 800.0f);
        EXPECT_EQ(eq->getSOS(0, 1)->GdB(), -2.0f);
        ExpectSumsCurrent(eq.get());
    }
}

TEST(Equalizer, LoadLeavesBandsTheFileDoesNotHoldWhole) {
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(4);
    for (int i = 0; i < 4; ++i)
        SetBand(eq.get(), i, FPeak, 100.0f * (i + 1), 1.0f + i, 1);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName("EQ");
    node->AddAttribute("NBands")->SetAsInt(4);
    IntfPtr<IXMLNode> soss = node->AddChild("SOSs");
    // SOS0 missing; SOS1 a type no design has; SOS2 a gain that is no number; SOS3 whole.
    auto band = [&](int i, const QString& type, double f, double g, double q) {
        IntfPtr<IXMLNode> n = soss->AddChild(QStringLiteral("SOS%1").arg(i));
        n->AddAttribute("Type")->SetAsStr(type);
        n->AddAttribute("F")->SetAsFloat(f);
        n->AddAttribute("GdB")->SetAsFloat(g);
        n->AddAttribute("Q")->SetAsFloat(q);
        return n;
    };
    // Type "20" is one past the last of the twenty types. The gain of band 2 is infinite, and band
    // 3 is a whole high shelf at 9000 Hz.
    band(1, "20", 500, 3, 1);
    band(2, "1", 500, std::numeric_limits<double>::infinity(), 1);
    band(3, "5", 9000, -2, 0.707);
    // SOS0 is added last and has only a type. It lacks F, GdB and Q, so bands are looked up by
    // name, not by child order, and a band with missing values keeps its old values.
    IntfPtr<IXMLNode> noQ = soss->AddChild("SOS0");
    noQ->AddAttribute("Type")->SetAsInt(1);
    TVersion version{3, 0, 0, 0};
    Impl(eq.get())->LoadFromXML(node.get(), version);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(eq->getSOS(0, i)->TipoFiltro(), FPeak) << i;
        EXPECT_EQ(eq->getSOS(0, i)->frec(), 100.0f * (i + 1)) << i;
        EXPECT_EQ(eq->getSOS(0, i)->GdB(), 1.0f + i) << i;
    }
    EXPECT_EQ(eq->getSOS(0, 3)->TipoFiltro(), FHighShelving);
    ExpectSumsCurrent(eq.get());

    // A count beyond what a block takes is refused and the bands stay.
    node->Attribute("NBands")->SetAsInt(2000000000);
    Impl(eq.get())->LoadFromXML(node.get(), version);
    EXPECT_EQ(eq->NBands(), 4);
    node->Attribute("NBands")->SetAsInt(-3);
    Impl(eq.get())->LoadFromXML(node.get(), version);
    EXPECT_EQ(eq->NBands(), 4);
}

TEST(Equalizer, RegisteredClassIsCreatedByName) {
    // Registration lets CreateObjectFromXML find the class from the Class attribute that
    // SaveObjectToXML writes.
    InitializeEQParametric();
    IntfPtr<IEqualizer> saved = NewEQ();
    saved->SetNBands(3);
    SetBand(saved.get(), 2, FPeak, 4000, -5, 3);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName("Block");
    SaveObjectToXML(node.get(), Impl(saved.get()));
    EXPECT_EQ(node->Attribute("Class")->AsStr(), "TEQParametric");
    TVersion version{3};
    IntfPtr<IInterface> obj = CreateObjectFromXML(node.get(), TXMLParams{&version});
    ASSERT_TRUE(obj);
    IntfPtr<IEqualizer> eq;
    // Supports fills eq only if the created object is an equalizer, so the band checks below run
    // on the loaded block.
    ASSERT_TRUE(Supports<IEqualizer>(obj.get(), eq));
    EXPECT_EQ(eq->NBands(), 3);
    EXPECT_EQ(eq->getSOS(0, 2)->TipoFiltro(), FPeak);
    EXPECT_EQ(eq->getSOS(0, 2)->frec(), 4000.0f);
    ExpectSumsCurrent(eq.get());
    // A block made by name (a stored show, a paste) has the program's gains.
    EXPECT_TRUE(eq->getGain(0));
}

TEST(Equalizer, GainChangeNamesItsChannel) {
    IntfPtr<IEqualizer> eq = NewEQ();
    // No bands are needed, since the gains exist from creation.
    test::TMsgRecorder rec(ServerOf(eq.get()), {msgEqualizerGainChanged, msgFreqResponseChanged});
    std::vector<int> channels;
    rec.OnMessage = [&](const TGUID& AType, TMsgParams P) {
        if (AType == msgEqualizerGainChanged) {
            // The gain message carries the changed gain object and then its channel.
            EXPECT_EQ(*static_cast<IGain**>(P[1]), eq->getGain(1).get());
            channels.push_back(*static_cast<int*>(P[2]));
        } else {
            channels.push_back(100 + *static_cast<int*>(P[1]));
        }
    };
    eq->getGain(1)->SetValueDB(-6);
    // The expected {1, 101} fixes the order: the gain message for channel 1 comes first, then the
    // response message for channel 1.
    EXPECT_EQ(channels, (std::vector<int>{1, 101}));
}

// Whatever happens to a block, its sums equal a fresh recomputation and its pool entries are
// exactly its bands that are not a bypass.
TEST(Equalizer, SumsAndPoolStayExactThroughAnySequence) {
    // A fixed seed of 26 makes the 300 steps the same on every run, so a failing step can be
    // replayed.
    QRandomGenerator rng(26);
    IntfPtr<TSOSPool> pool = NewPool(5);
    IntfPtr<IEqualizer> eq = NewEQ();
    IntfPtr<IEqualizer> source = NewEQ();
    eq->SetNBands(8);
    Impl(eq.get())->SetSOSPool(pool.get());
    const float rates[] = {48000, 96000, 44100, 32000};
    int refusals = 0;
    test::TMsgRecorder rec(ServerOf(eq.get()), {msgEqualizerMaxFilters});
    for (int step = 0; step < 300; ++step) {
        const int n = eq->NBands();
        // Channel 1 is a target only in dual mode. ch1 is the band count there, or 0 otherwise.
        const int ch1 = eq->StereoMode() == smDual ? n : 0;
        // Draw 0 changes the band count to 1 to 13. Draw 1 changes the rate. Draw 2 loads another
        // block's bands. Draw 3 changes the stereo mode. Draw 4 bypasses a band. Draws 5 to 9,
        // half of all draws, edit a band.
        switch (rng.bounded(10)) {
        case 0:
            eq->SetNBands(static_cast<int>(rng.bounded(1, 14)));
            break;
        case 1:
            eq->SetFSample(rates[rng.bounded(4)]);
            break;
        case 2: {
            // About half the source bands are set. Each set band gets a random type, 20 to 19999
            // Hz, -15 to 14 dB and a Q from 0.5 to 3.5, and the source is then loaded into the
            // pooled block.
            source->SetNBands(static_cast<int>(rng.bounded(1, 12)));
            for (int i = 0; i < source->NBands(); ++i)
                if (rng.bounded(2))
                    SetBand(source.get(), i, static_cast<TFilterType>(rng.bounded(FilterTypeCount)),
                            static_cast<float>(rng.bounded(20, 20000)),
                            static_cast<float>(rng.bounded(-15, 15)), 0.5f + rng.bounded(4));
            IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
            node->SetNodeName("EQ");
            FindPart<IXMLEdit>(source)->SaveToXML(node.get());
            TVersion version{3};
            FindPart<IXMLEdit>(eq)->LoadFromXML(node.get(), TXMLParams{&version});
            break;
        }
        case 3:
            eq->SetStereoMode(static_cast<TStereoMode>(rng.bounded(3)));
            break;
        case 4:
            // Only channel 0 is bypassed here. In dual mode the pool entry must stay held while
            // channel 1's band at that index is still active.
            if (n) eq->getSOS(0, static_cast<int>(rng.bounded(n)))->SetTipoFiltro(FBypass);
            break;
        default: {
            if (!n) break;
            // Band edits use -20 to 11 dB and a Q from 0.3 to 4.3. In dual mode they go to channel
            // 1 about half the time.
            const int c = ch1 && rng.bounded(2) ? 1 : 0;
            SetBand(eq.get(), static_cast<int>(rng.bounded(n)),
                    static_cast<TFilterType>(rng.bounded(FilterTypeCount)),
                    static_cast<float>(rng.bounded(20, 20000)),
                    static_cast<float>(rng.bounded(-20, 12)), 0.3f + rng.bounded(5), c);
        }
        }
        // The channel 1 count is read again, because the step may have changed the mode or the
        // band count.
        const int now1 = eq->StereoMode() == smDual ? eq->NBands() : 0;
        // ASSERT_NO_FATAL_FAILURE stops on a fatal failure inside the helper. The HasFailure check
        // below stops on a nonfatal one and reports the step.
        ASSERT_NO_FATAL_FAILURE(ExpectSumsCurrent(eq.get(), now1)) << "step " << step;
        ExpectPoolExact(eq.get(), pool.get(), now1);
        if (HasFailure()) FAIL() << "step " << step;
    }
    refusals = rec.Count(msgEqualizerMaxFilters);
    // At least one refusal shows that the sequence actually filled the pool of five, so the
    // full-pool paths were exercised.
    EXPECT_GT(refusals, 0) << "the sequence reached a full pool";
}
