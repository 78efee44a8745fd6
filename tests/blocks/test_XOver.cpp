// The crossover block: ways and their defaults, way changes and what they refuse, messages,
// per-way responses, both XML forms and the "/out*/xover" OSC message.
#include "BlockTestSupport.h"

#include "blocks/EQU.FrecuencyGen.h"
#include "blocks/EQU.SOSPool.h"
#include "blocks/XOver.Impl.h"
#include "osc/OSC.ServerList.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

IntfPtr<TXOver> NewXOver(int AWays = 0) {
    IntfPtr<IXOver> x = CreateXOver(DefaultVQCreators(), GetFrequencyGen());
    auto* impl = dynamic_cast<TXOver*>(x.get());
    if (AWays) impl->SetNVias(AWays);
    return IntfPtr<TXOver>(impl);
}

TVia Way(TXOverCorte ALow, TXOverCorte AHigh) {
    TVia v;
    v.LowPass = ALow;
    v.HighPass = AHigh;
    return v;
}

std::vector<float> ResponseOf(IXOver* X, int AWay) {
    std::vector<float> r(500);
    for (int i = 0; i < 500; ++i)
        r[static_cast<std::size_t>(i)] = X->getResponseDB(AWay, i);
    return r;
}

// Collects the crossover's warnings while it lives.
class TLogCatcher {
public:
    TLogCatcher() {
        Lines().clear();
        FOld = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString& m) {
            if (c.category && QByteArray(c.category) == "korvel.xover") Lines().push_back(m);
        });
    }
    ~TLogCatcher() { qInstallMessageHandler(FOld); }
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }

private:
    QtMessageHandler FOld;
};

} // namespace

TEST(XOver, ANewCrossoverHasNoWaysAndNewWaysAreBypassed) {
    auto x = NewXOver();
    EXPECT_EQ(x->GetNVias(), 0);
    EXPECT_EQ(x->Instance()->InstanceTypeName(), "XOver");
    EXPECT_EQ(x->Instance()->InstanceDescription(), "XOver multi channel and multi way.");
    EXPECT_NE(x->ClipboardFormat(), 0u);
    EXPECT_EQ(x->GetFrequencyHandler()->getSampleFrequency(), 48000.0f);
    TMsgLog log(x->MsgServer(), {msgXOverNViasChanged});
    x->SetNVias(2);
    x->SetNVias(2);
    EXPECT_EQ(log.Count(msgXOverNViasChanged), 1);
    EXPECT_TRUE(x->Instance()->Modified());
    for (int ch : {0, 1})
        for (int w : {0, 1}) {
            const TVia v = x->getVias(ch, w);
            EXPECT_EQ(v.LowPass, (TXOverCorte{0, 10000.0f, XBypass}));
            EXPECT_EQ(v.HighPass, (TXOverCorte{0, 100.0f, XBypass}));
        }
    for (int w : {0, 1})
        for (float v : ResponseOf(x.get(), w))
            ASSERT_EQ(v, 0.0f);
    EXPECT_THROW(x->SetNVias(-1), EXOver);
    EXPECT_THROW(x->SetNVias(XOverMaxVias + 1), EXOver);
    EXPECT_THROW(x->getVias(0, 2), EXOver);
    EXPECT_THROW(x->getVias(2, 0), EXOver);
    EXPECT_EQ(x->GetNVias(), 2);
}

// Orders above 8 are stored as 8, a zero order or frequency keeps what was stored, an
// unchanged way does nothing, and a bypass cut ignores its order.
TEST(XOver, SetViasLimitsOrdersAndKeepsStoredValuesForZeros) {
    auto x = NewXOver(1);
    TMsgLog log(x->MsgServer(), {msgXOverViaChanged, msgFreqResponseChanged});
    int msgCh = -1, msgWay = -1;
    log.OnMessage = [&](const TGUID& t, TMsgParams p) {
        if (t != msgXOverViaChanged) return;
        EXPECT_EQ(*static_cast<IXOver* const*>(p[0]), static_cast<IXOver*>(x.get()));
        msgCh = *static_cast<const int*>(p[1]);
        msgWay = *static_cast<const int*>(p[2]);
    };
    x->setVias(0, 0, Way({12, 2000, XButtL}, {3, 80, XLRH}));
    EXPECT_EQ(x->getVias(0, 0).LowPass, (TXOverCorte{8, 2000, XButtL}));
    EXPECT_EQ(log.Count(msgXOverViaChanged), 1);
    EXPECT_EQ(log.Count(msgFreqResponseChanged), 1);
    EXPECT_EQ(msgCh, 0);
    EXPECT_EQ(msgWay, 0);

    x->setVias(0, 0, Way({0, 0, XBesselL}, {0, 0, XLRH}));
    EXPECT_EQ(x->getVias(0, 0).LowPass, (TXOverCorte{8, 2000, XBesselL}));
    EXPECT_EQ(x->getVias(0, 0).HighPass, (TXOverCorte{3, 80, XLRH}));
    EXPECT_EQ(log.Count(msgXOverViaChanged), 2);

    x->setVias(0, 0, x->getVias(0, 0));
    EXPECT_EQ(log.Count(msgXOverViaChanged), 2);

    // A way of channel 1 is stored there and announced with its channel.
    x->setVias(1, 0, Way({2, 500, XButtL}, {0, 100, XBypass}));
    EXPECT_EQ(msgCh, 1);
    EXPECT_EQ(x->getVias(1, 0).LowPass.FN, 2);
    EXPECT_EQ(x->getVias(0, 0).LowPass.FTipo, XBesselL);
}

// A negative order, a type that names no family or a frequency that is none would make a
// negative section count or nonsense: the way stays as it was, a line is logged, nothing is
// announced.
TEST(XOver, SetViasRefusesNegativeOrdersAndUnknownTypes) {
    auto x = NewXOver(1);
    x->setVias(0, 0, Way({4, 1000, XLRL}, {2, 100, XButtH}));
    const TVia before = x->getVias(0, 0);
    const std::vector<float> response = ResponseOf(x.get(), 0);
    TMsgLog log(x->MsgServer(), {msgXOverViaChanged, msgXOverMaxFilters});
    TLogCatcher lines;
    const TVia bad[] = {
        Way({-2, 1000, XLRL}, {2, 100, XButtH}),
        Way({4, 1000, XLRL}, {std::numeric_limits<std::int32_t>::min(), 100, XButtH}),
        Way({4, 1000, static_cast<TTipoXover>(9)}, {2, 100, XButtH}),
        Way({4, 1000, XLRL}, {2, 100, XOverInvalidType}),
        Way({4, -5, XLRL}, {2, 100, XButtH}),
        Way({4, 1000, XLRL}, {2, std::numeric_limits<float>::quiet_NaN(), XButtH}),
    };
    for (const TVia& v : bad)
        x->setVias(0, 0, v);
    EXPECT_EQ(x->getVias(0, 0), before);
    EXPECT_EQ(ResponseOf(x.get(), 0), response);
    EXPECT_TRUE(log.Types.empty());
    EXPECT_EQ(TLogCatcher::Lines().size(), std::size(bad));
    EXPECT_TRUE(TLogCatcher::Lines().value(0).contains("order -2 is negative"));
}

// Each way's response is its own: changing way 1 leaves way 0's curve alone, and a way's
// response is the sum of its designed sections.
TEST(XOver, EachWayHasItsOwnResponse) {
    auto x = NewXOver(2);
    x->setVias(0, 0, Way({4, 500, XLRL}, {0, 100, XBypass}));
    const std::vector<float> way0 = ResponseOf(x.get(), 0);
    x->setVias(0, 1, Way({0, 10000, XBypass}, {4, 500, XLRH}));
    EXPECT_EQ(ResponseOf(x.get(), 0), way0);
    const std::vector<float> way1 = ResponseOf(x.get(), 1);
    IntfPtr<IFrequencyHandler> grid = x->GetFrequencyHandler();
    // Linkwitz-Riley: both ways are 6 dB down at the cut, low-pass flat low, high-pass flat high.
    int at500 = 0;
    while (grid->getResponseFrec(at500) < 500)
        ++at500;
    EXPECT_NEAR(way0[static_cast<std::size_t>(at500)], -6.0, 0.2);
    EXPECT_NEAR(way1[static_cast<std::size_t>(at500)], -6.0, 0.2);
    EXPECT_NEAR(way0[0], 0.0, 0.01);
    EXPECT_NEAR(way1[499 - 60], 0.0, 0.01);

    // getViaSOS hands out the designed sections; their sum is the way's response.
    ISOSArray sections;
    x->getViaSOS(1, sections);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0]->TipoFiltro(), FHighPass);
    std::vector<float> db(500), ph(500);
    for (auto& s : sections)
        s->AggregateResponse({grid->getResponseHwArray(), 500}, db.data(), ph.data(), false);
    EXPECT_EQ(db, way1);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(x->getResponsePhase(1, i), ph[static_cast<std::size_t>(i)]);
}

// The pool check is free + have - need: with one entry free and a stored way of 2 sections, a
// way that needs 4 is refused (the stored way and its response stay, msgXOverMaxFilters is
// sent) and one that needs 3 is taken.
TEST(XOverPool, AWayIsTakenWhileFreePlusHaveCoversNeed) {
    auto x = NewXOver(2);
    IntfPtr<TSOSPool> pool = TIaAObject::Create<TSOSPool>(3);
    x->SetSOSPool(pool.get());
    const TVia two = Way({2, 1000, XButtL}, {2, 100, XButtH});
    x->setVias(0, 0, two);
    ASSERT_EQ(pool->GetFreeSOS(), 1);
    const std::vector<float> response = ResponseOf(x.get(), 0);
    auto log = std::make_unique<TMsgLog>(
        x->MsgServer(), std::initializer_list<TGUID>{msgXOverViaChanged, msgXOverMaxFilters});
    struct TCase {
        TVia Asked;
        bool Taken;
        int FreeAfter;
    };
    const TCase cases[] = {
        {Way({4, 1000, XButtL}, {4, 100, XButtH}), false, 1}, // needs 4
        {Way({8, 1000, XLRL}, {0, 100, XBypass}), false, 1},  // needs 4
        {Way({4, 1000, XButtL}, {2, 100, XButtH}), true, 0},  // needs 3
        {Way({2, 1000, XButtL}, {0, 100, XBypass}), true, 2}, // gives two back
    };
    for (const TCase& c : cases) {
        const TVia before = x->getVias(0, 0);
        const int changes = log->Count(msgXOverViaChanged);
        const int refusals = log->Count(msgXOverMaxFilters);
        x->setVias(0, 0, c.Asked);
        EXPECT_EQ(x->getVias(0, 0), c.Taken ? c.Asked : before);
        EXPECT_EQ(log->Count(msgXOverViaChanged), changes + (c.Taken ? 1 : 0));
        EXPECT_EQ(log->Count(msgXOverMaxFilters), refusals + (c.Taken ? 0 : 1));
        EXPECT_EQ(pool->GetFreeSOS(), c.FreeAfter);
        if (!c.Taken && before == two) EXPECT_EQ(ResponseOf(x.get(), 0), response);
    }
    // The ways of one block share entries by position.
    x->setVias(0, 1, Way({2, 5000, XButtL}, {0, 100, XBypass}));
    EXPECT_EQ(pool->GetFreeSOS(), 2);
    // A custom cut reserves its sections too.
    x->setVias(0, 1, Way({6, 5000, XCustomL}, {0, 100, XBypass}));
    EXPECT_EQ(pool->GetFreeSOS(), 0);

    // The block gives its entries back when it changes pool and when it goes.
    IntfPtr<TSOSPool> other = TIaAObject::Create<TSOSPool>(8);
    x->SetSOSPool(other.get());
    EXPECT_EQ(pool->GetFreeSOS(), 3);
    x->setVias(0, 0, Way({8, 1000, XBesselL}, {0, 100, XBypass}));
    EXPECT_EQ(other->GetFreeSOS(), 4);
    log.reset();
    x = nullptr;
    EXPECT_EQ(other->GetFreeSOS(), 8);
}

TEST(XOverXML, TheFormRoundTripsAndLoadsAllOrNothing) {
    auto x = NewXOver(2);
    x->SetNFiltrosVia(4);
    x->setVias(0, 0, Way({3, 2500.5f, XBesselL}, {2, 90, XButtH}));
    x->setVias(0, 1, Way({8, 12000, XLRL}, {0, 100, XBypass}));
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Object"));
    x->SaveToXML(node.get());
    EXPECT_EQ(node->Attribute(QStringLiteral("NVias"))->AsInt(), 2);
    EXPECT_EQ(node->Attribute(QStringLiteral("NFiltrosVia"))->AsInt(), 4);
    IntfPtr<IXMLNode> lpf = node->Child(QStringLiteral("Vias"))
                                ->Child(QStringLiteral("Via0"))
                                ->Child(QStringLiteral("LPF"));
    ASSERT_TRUE(lpf);
    EXPECT_EQ(lpf->Attribute(QStringLiteral("Type"))->AsInt(), XBesselL);
    EXPECT_EQ(lpf->Attribute(QStringLiteral("Order"))->AsInt(), 3);
    EXPECT_EQ(lpf->Attribute(QStringLiteral("Frec"))->AsFloat(), 2500.5);

    auto y = NewXOver();
    y->LoadFromXML(node.get(), {});
    EXPECT_EQ(y->GetNVias(), 2);
    EXPECT_EQ(y->NFiltrosVia(), 4);
    for (int w : {0, 1}) {
        EXPECT_EQ(y->getVias(0, w), x->getVias(0, w));
        EXPECT_EQ(ResponseOf(y.get(), w), ResponseOf(x.get(), w));
    }

    // A count far above any model, a negative one, or a way node missing: refused whole.
    for (const char* count : {"65", "100000000", "-1", "3"}) {
        node->Attribute(QStringLiteral("NVias"))->SetAsStr(QString::fromLatin1(count));
        EXPECT_THROW(y->LoadFromXML(node.get(), {}), EXOver) << count;
        EXPECT_EQ(y->GetNVias(), 2);
        EXPECT_EQ(y->getVias(0, 0), x->getVias(0, 0));
    }
}

// Documents before 2.0.0.1: "NumWays", "NumFiltersPerWay", Channels/channel0/way<i>, and the
// frequency as decimal text (point or comma).
TEST(XOverXML, TheOlderFormIsRead) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Object"));
    node->AddAttribute(QStringLiteral("NumWays"))->SetAsInt(2);
    node->AddAttribute(QStringLiteral("NumFiltersPerWay"))->SetAsInt(3);
    IntfPtr<IXMLNode> ch0 =
        node->AddChild(QStringLiteral("Channels"))->AddChild(QStringLiteral("channel0"));
    auto cut = [](IXMLNode* AWay, const char* AName, int AType, int AOrder, const char* AFrec) {
        IntfPtr<IXMLNode> c = AWay->AddChild(QString::fromLatin1(AName));
        c->AddAttribute(QStringLiteral("Type"))->SetAsInt(AType);
        c->AddAttribute(QStringLiteral("Order"))->SetAsInt(AOrder);
        c->AddAttribute(QStringLiteral("Frec"))->SetAsStr(QString::fromLatin1(AFrec));
    };
    IntfPtr<IXMLNode> w0 = ch0->AddChild(QStringLiteral("way0"));
    cut(w0.get(), "LPF", XLRL, 4, "1200.5");
    cut(w0.get(), "HPF", XBypass, 0, "100");
    IntfPtr<IXMLNode> w1 = ch0->AddChild(QStringLiteral("way1"));
    cut(w1.get(), "LPF", XBypass, 0, "10000");
    cut(w1.get(), "HPF", XBesselH, 5, "1200,25");

    auto x = NewXOver();
    const TVersion older{2, 0, 0, 0};
    x->LoadFromXML(node.get(), {const_cast<TVersion*>(&older)});
    EXPECT_EQ(x->GetNVias(), 2);
    EXPECT_EQ(x->NFiltrosVia(), 3);
    EXPECT_EQ(x->getVias(0, 0).LowPass, (TXOverCorte{4, 1200.5f, XLRL}));
    EXPECT_EQ(x->getVias(0, 1).HighPass, (TXOverCorte{5, 1200.25f, XBesselH}));
    EXPECT_NE(ResponseOf(x.get(), 1), std::vector<float>(500, 0.0f));

    // The same document read as the current form lacks "NVias".
    auto y = NewXOver();
    EXPECT_THROW(y->LoadFromXML(node.get(), {}), EXOver);
}

namespace {

struct TOSCFixture {
    IntfPtr<IOSCServerList> List = TIaAObject::Create<TOSCServerList>();
    IntfPtr<IOSCServer> Server;
    IntfPtr<IOSCMethodReceiverDefault> Receiver = CreateOSCMethodReceiver();
    std::vector<IntfPtr<TXOver>> XOvers;

    TOSCFixture() {
        IOSCServerList* list = List.get();
        Server = CreateOSCServer([list] { return list; });
        for (int i = 0; i < 3; ++i)
            XOvers.push_back(NewXOver(1));
        Receiver->AddOSCMethod(XOverFootprintRx, [this](IOSCServer* S, IOSCMethod* M) {
            OSCToXOver(S, M, 3, [this](int c) -> IXOver* {
                return c >= 0 && c < 3 ? XOvers[static_cast<std::size_t>(c)].get() : nullptr;
            });
        });
        Server->AddReceiver(Receiver.get());
    }
    ~TOSCFixture() { Server->RemoveReceiver(Receiver.get()); }

    void Receive(const QString& AChannels, int HType, int LType, int HOrder, int LOrder,
                 float HFrec, float LFrec) {
        Server->ReceiveOSCBytes(Bytes(AChannels, HType, LType, HOrder, LOrder, HFrec, LFrec));
    }
    static QByteArray Bytes(const QString& AChannels, int HType, int LType, int HOrder, int LOrder,
                            float HFrec, float LFrec) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        m->FromFootprint(XOverFootprintRx, {AChannels});
        m->Parameter(0)->SetAsInt(HType);
        m->Parameter(1)->SetAsInt(LType);
        m->Parameter(2)->SetAsInt(HOrder);
        m->Parameter(3)->SetAsInt(LOrder);
        m->Parameter(4)->SetAsFloat(HFrec);
        m->Parameter(5)->SetAsFloat(LFrec);
        return m->AsOSCBytes();
    }
};

// One datagram: a bundle of the given messages.
QByteArray Bundle(const std::vector<QByteArray>& AMessages) {
    auto be32 = [](std::uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    QByteArray out = QByteArray("#bundle", 8) + be32(0) + be32(1);
    for (const QByteArray& m : AMessages)
        out += be32(static_cast<std::uint32_t>(m.size())) + m;
    return out;
}

} // namespace

TEST(XOverOSC, WayZeroIsSentAsTiiiiff) {
    auto x = NewXOver(2);
    x->setVias(0, 0, Way({4, 2500.5f, XLRL}, {3, 95, XBesselH}));
    IntfPtr<IOSCMethod> m;
    XOverToOSC(x.get(), 2, m);
    EXPECT_EQ(m->OSCMethodAddress(), "/out3/xover");
    ASSERT_EQ(m->OSCParameterCount(), 7);
    EXPECT_EQ(m->Parameter(0)->ParamType(), opTrue);
    EXPECT_EQ(m->Parameter(1)->AsInt(), XBesselH);
    EXPECT_EQ(m->Parameter(2)->AsInt(), XLRL);
    EXPECT_EQ(m->Parameter(3)->AsInt(), 3);
    EXPECT_EQ(m->Parameter(4)->AsInt(), 4);
    EXPECT_EQ(m->Parameter(5)->AsFloat(), 95.0f);
    EXPECT_EQ(m->Parameter(6)->AsFloat(), 2500.5f);
    EXPECT_TRUE(m->IsCompatible(XOverFootprintTx));
}

// A received message sets way 0 of each channel it names, with the server's transmission held
// while the blocks change; a bypass type zeroes the order; bad orders and types change nothing.
TEST(XOverOSC, ReceivedMessagesSetWayZeroWithTransmissionHeld) {
    TOSCFixture f;
    bool txAllowedInside = true;
    TMsgLog log(f.XOvers[1]->MsgServer(), {msgXOverViaChanged});
    log.OnMessage = [&](const TGUID&, TMsgParams) { txAllowedInside = f.Server->IsTxAllowed(); };
    f.Receive(QStringLiteral("2"), XButtH, XLRL, 2, 4, 120.0f, 3000.0f);
    EXPECT_EQ(log.Count(msgXOverViaChanged), 1);
    EXPECT_FALSE(txAllowedInside);
    EXPECT_TRUE(f.Server->IsTxAllowed());
    EXPECT_EQ(f.XOvers[1]->getVias(0, 0), Way({4, 3000, XLRL}, {2, 120, XButtH}));
    EXPECT_EQ(f.XOvers[0]->getVias(0, 0).LowPass.FTipo, XBypass);

    f.Receive(QStringLiteral("*"), XBypass, XBesselL, 5, 20, 0.0f, 800.0f);
    for (auto& x : f.XOvers) {
        EXPECT_EQ(x->getVias(0, 0).HighPass.FN, 0);
        EXPECT_EQ(x->getVias(0, 0).LowPass, (TXOverCorte{8, 800, XBesselL}));
    }

    // Negative or huge orders and types outside 0 to 8 change nothing.
    TLogCatcher lines;
    const TVia kept = f.XOvers[2]->getVias(0, 0);
    f.Receive(QStringLiteral("3"), XButtH, XLRL, -4, 2, 100.0f, 1000.0f);
    f.Receive(QStringLiteral("3"), 9, XLRL, 2, 2, 100.0f, 1000.0f);
    f.Receive(QStringLiteral("3"), XButtH, -1, 2, 2, 100.0f, 1000.0f);
    f.Receive(QStringLiteral("3"), XButtH, 264, 2, 2, 100.0f, 1000.0f);
    EXPECT_EQ(f.XOvers[2]->getVias(0, 0), kept);
    EXPECT_EQ(TLogCatcher::Lines().size(), 4);
    f.Receive(QStringLiteral("3"), XButtH, XLRL, 2147483647, 2, 100.0f, 1000.0f);
    EXPECT_EQ(f.XOvers[2]->getVias(0, 0).HighPass.FN, 8);
    EXPECT_TRUE(f.Server->IsTxAllowed());
}

// What a received message quotes of itself in the log is cut, however long its address.
TEST(XOverOSC, RefusedMessagesQuoteTheirAddressCut) {
    TOSCFixture f;
    const QString digits(65000, QLatin1Char('7'));
    TLogCatcher lines;
    f.Receive(digits, 99, XLRL, 2, 2, 100.0f, 1000.0f); // no such filter family
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(XOverFootprintRx, {digits});
    m->Parameter(0)->SetAsFloat(1.0f); // not "iiiiff"
    f.Server->ReceiveOSCBytes(m->AsOSCBytes());
    ASSERT_EQ(TLogCatcher::Lines().size(), 2);
    const QStringList cut = TLogCatcher::Lines();
    // A received "%2" is quoted as it came, not taken for the type.
    f.Receive(QStringLiteral("%2"), 99, XLRL, 2, 2, 100.0f, 1000.0f);
    ASSERT_EQ(TLogCatcher::Lines().size(), 3);
    EXPECT_TRUE(TLogCatcher::Lines()[2].startsWith(
        QStringLiteral("Crossover message /out%2/xover dropped: type 99 or")))
        << TLogCatcher::Lines()[2].toStdString();
    for (const QString& line : cut) {
        EXPECT_LE(line.size(), 2 * OSCLogTextMax);
        EXPECT_TRUE(line.startsWith(QStringLiteral("Crossover message /out777")))
            << line.left(80).toStdString();
    }
}

// The class creator makes a crossover from a stored node.
TEST(XOverXML, TheClassCreatorMakesACrossover) {
    InitializeXOver();
    auto x = NewXOver(1);
    x->setVias(0, 0, Way({2, 700, XButtL}, {0, 100, XBypass}));
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Object"));
    SaveObjectToXML(node.get(), x.get());
    IntfPtr<IInterface> made = CreateObjectFromXML(node.get(), {});
    IntfPtr<IXOver> y;
    ASSERT_TRUE(Supports<IXOver>(made.get(), y));
    EXPECT_EQ(y->getVias(0, 0), x->getVias(0, 0));
}

// A datagram of many crossover messages: the last values each crossover is sent are its way,
// designed once and announced once, with the transmission held; a crossover it does not change
// hears nothing.
TEST(XOverOSC, ADatagramOfMessagesDesignsAndAnnouncesEachChangedWayOnce) {
    TOSCFixture f;
    f.Receive(QStringLiteral("3"), XButtH, XLRL, 2, 4, 120.0f, 3000.0f);
    std::vector<std::unique_ptr<TMsgLog>> logs;
    std::uint64_t work[3];
    for (int i = 0; i < 3; ++i) {
        logs.push_back(std::make_unique<TMsgLog>(
            f.XOvers[static_cast<std::size_t>(i)]->MsgServer(),
            std::initializer_list<TGUID>{msgXOverViaChanged, msgFreqResponseChanged}));
        work[i] = f.XOvers[static_cast<std::size_t>(i)]->DesignWork();
    }
    bool txAllowedInside = true;
    logs[0]->OnMessage = [&](const TGUID&, TMsgParams) {
        txAllowedInside = txAllowedInside && f.Server->IsTxAllowed();
    };
    std::vector<QByteArray> messages;
    for (int i = 0; i < 200; ++i)
        messages.push_back(i % 2 ? TOSCFixture::Bytes(QStringLiteral("[1-2]"), XButtH, XLRL, 2, 4,
                                                      100.0f + i, 2500.0f + i)
                                 : TOSCFixture::Bytes(QStringLiteral("[1-2]"), XBesselH, XButtL, 4,
                                                      2, 90.0f, 2000.0f));
    // Output 3 is sent what it has already.
    messages.push_back(
        TOSCFixture::Bytes(QStringLiteral("3"), XButtH, XLRL, 2, 4, 120.0f, 3000.0f));
    f.Server->ReceiveOSCBytes(Bundle(messages));

    const TVia last = Way({4, 2699, XLRL}, {2, 299, XButtH});
    auto fresh = NewXOver(1);
    fresh->setVias(0, 0, last);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        IntfPtr<TXOver> x = f.XOvers[static_cast<std::size_t>(i)];
        EXPECT_EQ(x->getVias(0, 0), last);
        EXPECT_EQ(logs[static_cast<std::size_t>(i)]->Count(msgXOverViaChanged), 1);
        EXPECT_EQ(logs[static_cast<std::size_t>(i)]->Count(msgFreqResponseChanged), 1);
        EXPECT_EQ(x->DesignWork() - work[i], 1u) << "the way is designed once";
        EXPECT_EQ(ResponseOf(x.get(), 0), ResponseOf(fresh.get(), 0));
    }
    EXPECT_EQ(logs[2]->Count(msgXOverViaChanged), 0);
    EXPECT_EQ(f.XOvers[2]->DesignWork(), work[2]);
    EXPECT_FALSE(txAllowedInside) << "nothing announced goes back";
    EXPECT_TRUE(f.Server->IsTxAllowed());
}

// A way received in a datagram marks the crossover's instance modified as an edit does; a way
// the section pool cannot give is refused, the stored way stays, and the refusal is announced
// ("maximum filters reached") once, when the datagram is through, marking nothing.
TEST(XOverOSC, AReceivedWayMarksTheInstanceModifiedAndARefusedOneIsAnnounced) {
    TOSCFixture f;
    IntfPtr<TXOver> x = f.XOvers[0];
    IntfPtr<TSOSPool> pool = TIaAObject::Create<TSOSPool>(3);
    x->SetSOSPool(pool.get());
    TMsgLog log(x->MsgServer(), {msgXOverViaChanged, msgXOverMaxFilters});
    struct TCase {
        const char* What;
        std::vector<QByteArray> Messages;
        bool Modified;
        int Refusals;
        int Announced;
        TVia After;
    } const cases[] = {
        {"a way of three sections",
         {TOSCFixture::Bytes(QStringLiteral("1"), XButtH, XButtL, 2, 4, 100.0f, 2000.0f)},
         true,
         0,
         1,
         Way({4, 2000, XButtL}, {2, 100, XButtH})},
        {"a way of three sections, then one of five",
         {TOSCFixture::Bytes(QStringLiteral("1"), XButtH, XButtL, 2, 4, 110.0f, 2100.0f),
          TOSCFixture::Bytes(QStringLiteral("1"), XButtH, XButtL, 4, 6, 120.0f, 2200.0f)},
         true,
         1,
         1,
         Way({4, 2100, XButtL}, {2, 110, XButtH})},
        {"only ways of five sections",
         {TOSCFixture::Bytes(QStringLiteral("1"), XButtH, XButtL, 4, 6, 130.0f, 2300.0f),
          TOSCFixture::Bytes(QStringLiteral("1"), XLRH, XLRL, 4, 6, 140.0f, 2400.0f)},
         false,
         1,
         0,
         Way({4, 2100, XButtL}, {2, 110, XButtH})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        x->Instance()->SetModified(false);
        log.Types.clear();
        f.Server->ReceiveOSCBytes(Bundle(c.Messages));
        EXPECT_EQ(x->Instance()->Modified(), c.Modified);
        EXPECT_EQ(log.Count(msgXOverMaxFilters), c.Refusals);
        EXPECT_EQ(log.Count(msgXOverViaChanged), c.Announced);
        EXPECT_EQ(x->getVias(0, 0), c.After);
    }
    EXPECT_TRUE(f.Server->IsTxAllowed());
}
