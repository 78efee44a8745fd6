// The channel text of a received message, one table for every kind of block that applies
// messages from the wire: a malformed range, one far larger than the block and a pattern longer
// than any channel name are logged and skipped (never a dialog, whatever the text, and never a
// log line of more than a few hundred characters, however long the text), a huge
// range costs no more than the block, and the channels reached are those the text names
// within the block, each once, the master only where the block has one.
#include "BlockTestSupport.h"
#include "EQTestSupport.h"
#include "OSCBlockTestSupport.h"

#include "blocks/Delays.Impl.h"
#include "blocks/Dynamics.Intf.h"
#include "blocks/Gains.OSC.h"
#include "blocks/Gains.h"
#include "blocks/XOver.Intf.h"
#include "foundation/SafeCall.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace korvel;
using namespace korvel::blocktest;
using namespace korvel::eqtest;

namespace {

constexpr int NChannels = 4;

// What reached a block: channel numbers (1-based, -1 the master) and whether the handler of
// the footprint ran at all.
struct TReached {
    std::set<int> Channels;
    bool Handled = false;
};

// Sends one message of AFootprint named by ANames through the loop's server, as received
// bytes.
void Deliver(TOSCLoop& ALoop, const TOSCMethodFootprint& AFootprint, const QStringList& ANames,
             const std::function<void(IOSCMethod*)>& AFill) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AFootprint, ANames);
    AFill(m.get());
    ALoop.Receive(m.get());
    EXPECT_TRUE(ALoop.Server->IsTxAllowed()) << "transmission left held";
    EXPECT_TRUE(ALoop.Sent.isEmpty()) << "a received change was sent back";
}

TReached ToDynamics(const QString& AText) {
    TOSCLoop loop;
    TReached r;
    loop.On(OSCFootprint_Dynamic, [&](IOSCServer* s, IOSCMethod* m) {
        r.Handled = true;
        OSCToDynamic(s, m, NChannels, [&](int i) -> ILimiterCompressor* {
            r.Channels.insert(i + 1);
            return nullptr;
        });
    });
    Deliver(loop, OSCFootprint_Dynamic, {AText}, [](IOSCMethod* x) {
        const float args[12] = {30, 400, 6, 2, -60, 4, -8, -30, 1, 1, 1, 1};
        for (int i = 0; i < 12; ++i)
            x->Parameter(i)->SetAsFloat(args[i]);
        for (int i = 12; i < 16; ++i)
            x->Parameter(i)->SetAsBool(false);
    });
    return r;
}

TReached ToCrossover(const QString& AText) {
    TOSCLoop loop;
    TReached r;
    loop.On(XOverFootprintRx, [&](IOSCServer* s, IOSCMethod* m) {
        r.Handled = true;
        OSCToXOver(s, m, NChannels, [&](int i) -> IXOver* {
            r.Channels.insert(i + 1);
            return nullptr;
        });
    });
    Deliver(loop, XOverFootprintRx, {AText}, [](IOSCMethod* x) {
        x->Parameter(0)->SetAsInt(XLRL);
        x->Parameter(1)->SetAsInt(XLRL);
        x->Parameter(2)->SetAsInt(4);
        x->Parameter(3)->SetAsInt(4);
        x->Parameter(4)->SetAsFloat(100.0f);
        x->Parameter(5)->SetAsFloat(1000.0f);
    });
    return r;
}

TReached ToDelays(const QString& AText) {
    TOSCLoop loop;
    TReached r;
    IntfPtr<IDelay> block = CreateDelay(DefaultVQCreators(), 8191, 0);
    block->SetChannels(NChannels);
    loop.On(OSCFootprint_DelayOut, [&](IOSCServer* s, IOSCMethod* m) {
        r.Handled = true;
        OSCToDelayOut(s, block.get(), m);
    });
    Deliver(loop, OSCFootprint_DelayOut, {AText},
            [](IOSCMethod* x) { x->Parameter(0)->SetAsFloat(5.0f); });
    for (int c = 0; c < NChannels; ++c)
        if (block->getDelaysSamples(c) != 0) r.Channels.insert(c + 1);
    return r;
}

TReached ToGains(const QString& AText) {
    TOSCLoop loop;
    TReached r;
    IntfPtr<TGains> gains = TIaAObject::Create<TGains>(DefaultVQCreators());
    gains->SetNChannels(NChannels);
    gains->SetHasMaster(true);
    loop.On(OSCFootprint_GainOutMute, [&](IOSCServer* s, IOSCMethod* m) {
        r.Handled = true;
        OSCToGainMuteOut(s, gains.get(), m);
    });
    Deliver(loop, OSCFootprint_GainOutMute, {AText},
            [](IOSCMethod* x) { x->Parameter(0)->SetAsBool(true); });
    for (int c = 0; c < NChannels; ++c)
        if (gains->getChannels(c)->Mute()) r.Channels.insert(c + 1);
    if (gains->Master()->Mute()) r.Channels.insert(-1);
    return r;
}

auto Band = [](IOSCMethod* x) {
    x->Parameter(0)->SetAsInt(1);
    x->Parameter(1)->SetAsFloat(800.0f);
    x->Parameter(2)->SetAsFloat(3.0f);
    x->Parameter(3)->SetAsFloat(2.0f);
};

// The text names equaliser channels (band 1 of each).
TReached ToEqualizerChannels(const QString& AText) {
    TOSCLoop loop;
    TReached r;
    loop.On(EQFootprint_Out, [&](IOSCServer* s, IOSCMethod* m) {
        r.Handled = true;
        OSCToEQOut(s, m, NChannels, [&](int i) -> IEqualizer* {
            r.Channels.insert(i + 1);
            return nullptr;
        });
    });
    Deliver(loop, EQFootprint_Out, {AText, QStringLiteral("1")}, Band);
    return r;
}

// The text names the bands of channel 1's equaliser, which has as many bands as a block has
// channels.
TReached ToEqualizerBands(const QString& AText) {
    TOSCLoop loop;
    TReached r;
    IntfPtr<IEqualizer> eq = NewEQ();
    eq->SetNBands(NChannels);
    ServerOf(eq.get())->RegisterMsgHandler(
        msgEqualizerSOSChanged,
        [&](IMsgServer*, const TGUID&, void*, TMsgParams P) {
            r.Channels.insert(*static_cast<int*>(P[3]) + 1);
        },
        TMsgOwner(&r), nullptr);
    loop.On(EQFootprint_Out, [&](IOSCServer* s, IOSCMethod* m) {
        r.Handled = true;
        OSCToEQOut(s, m, 1, [&](int i) { return i == 0 ? eq.get() : nullptr; });
    });
    Deliver(loop, EQFootprint_Out, {QStringLiteral("1"), AText}, Band);
    ServerOf(eq.get())->UnregisterMsgOwner(TMsgOwner(&r));
    return r;
}

struct TBlockKind {
    const char* Name;
    std::function<TReached(const QString&)> Receive;
    bool HasMaster;
};

TEST(ReceivedChannels, EveryBlockReadsTheWiresChannelTextAlikeWithoutADialog) {
    const TBlockKind kinds[] = {
        {"dynamics", ToDynamics, false},
        {"crossover", ToCrossover, false},
        {"delays", ToDelays, false},
        {"gains", ToGains, true},
        {"equaliser channels", ToEqualizerChannels, false},
        {"equaliser bands", ToEqualizerBands, false},
    };
    struct TCase {
        QString Text;
        std::set<int> Channels; // -1: the master, reached only where there is one
    };
    const TCase cases[] = {
        {QStringLiteral("2"), {2}},
        {QStringLiteral("*"), {1, 2, 3, 4}},
        {QStringLiteral("[3-1]"), {1, 2, 3}},
        {QStringLiteral("[0,2,9,2,4]"), {2, 4}},
        {QStringLiteral("-1"), {-1}},
        {QStringLiteral("[4,-1,7]"), {4, -1}},
        // Far larger than any block: only the part inside is walked.
        {QStringLiteral("[1-2000000000]"), {1, 2, 3, 4}},
        {QStringLiteral("[-2000000000-2000000000]"), {1, 2, 3, 4, -1}},
        {QStringLiteral("[2000000000-1999999000,3]"), {3}},
        // Address wildcards.
        {QStringLiteral("?"), {1, 2, 3, 4}},
        {QStringLiteral("1?"), {}},
        // Malformed or naming nothing in the block.
        {QStringLiteral("0"), {}},
        {QStringLiteral("9"), {}},
        {QStringLiteral("[1-x]"), {}},
        {QStringLiteral("[1,,2]"), {}},
        {QStringLiteral("[1-2"), {}},
        {QStringLiteral("x"), {}},
        {QStringLiteral("99999999999999999999"), {}},
        {QString(65000, QLatin1Char('7')), {}},
        {QString(5000, QLatin1Char('*')), {}},
        {QStringLiteral("[") + QStringLiteral("1,").repeated(20000) + QStringLiteral("5]"), {1}},
    };
    int reports = 0;
    const TExceptionReporter saved =
        SetExceptionReporter([&](const QString&, const QString&) { ++reports; });
    for (const TBlockKind& kind : kinds) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(kind.Name) + " <- " + c.Text.left(40).toStdString());
            std::set<int> expected = c.Channels;
            if (!kind.HasMaster) expected.erase(-1);
            const test::TLogLines log;
            const TReached got = kind.Receive(c.Text);
            EXPECT_TRUE(got.Handled) << "the message never reached the block";
            EXPECT_EQ(got.Channels, expected);
            // The address and the error each quote at most a few hundred characters of it.
            EXPECT_LE(log.Longest(), 3 * OSCLogTextMax);
        }
    }
    SetExceptionReporter(saved);
    EXPECT_EQ(reports, 0) << "input from the wire was reported as an error to the operator";
}

} // namespace
