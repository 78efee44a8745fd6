// The OSC server core over an in-memory transport: send blocks, the global switch, the last
// named methods, bundles, unpacking of received packets and dispatch to receivers.
#include "osc/OSC.Server.h"
#include "osc/OSC.ServerList.h"
#include "osc/OSC.Utils.h"
#include "tests/osc/OSCTestSupport.h"

#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogLines.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <stdexcept>

using namespace korvel;
using korvel::test::Hex;

namespace {

// A transport of the test's own: what goes out is recorded and, when a peer is set, handed
// to the peer as if it had arrived.
class TMemoryServer : public TOSCServer {
public:
    explicit TMemoryServer(TGetServerList AGetter) : TOSCServer(std::move(AGetter)) {}
    bool TransmitBytes(const QByteArray& ABytes) override {
        Sent.append(ABytes);
        if (Log) Log->append(ABytes);
        if (Peer) Peer->ReceiveOSCBytes(ABytes);
        return Succeed;
    }
    QList<QByteArray> Sent;
    QList<QByteArray>* Log = nullptr; // outlives the server
    IOSCServer* Peer = nullptr;
    bool Succeed = true;
};

TOSCMethodFootprint FP(std::initializer_list<const char*> f) {
    QString v[9];
    int i = 0;
    for (const char* s : f)
        v[i++] = QString::fromUtf8(s);
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

IntfPtr<IOSCMethod> Method(std::initializer_list<const char*> footprint) {
    auto m = CreateOSCMethod();
    m->FromFootprint(FP(footprint));
    return m;
}

QByteArray Message(const char* address, const char* tagsAndData = "2c000000") {
    return OSCStringBytes(QString(address)) + Hex(tagsAndData);
}

QByteArray Bundle(std::initializer_list<QByteArray> elements, std::uint64_t tag = 1) {
    QByteArray b(OSC_BUNDLE_HEADER, 8);
    b += OSCInt64Bytes(tag);
    for (const auto& e : elements)
        b += OSCInt32Bytes(static_cast<std::int32_t>(e.size())) + e;
    return b;
}

struct OSCServerTest : ::testing::Test {
    void SetUp() override {
        List = TIaAObject::Create<TOSCServerList>();
        Server = TIaAObject::Create<TMemoryServer>(Getter());
        Server->SetOnOSCReceiveError([this](IOSCServer*, const QString& e) { Errors << e; });
    }
    TGetServerList Getter() {
        IOSCServerList* list = List.get();
        return [list] { return list; };
    }
    // A receiver whose every template records "tag address" when called.
    IntfPtr<IOSCMethodReceiverDefault> Recorder(const QString& tag,
                                                std::initializer_list<const char*> address,
                                                const char* types = "") {
        auto rx = CreateOSCMethodReceiver();
        for (const char* a : address)
            rx->AddOSCMethod(FP({a, types}), [this, tag](IOSCServer* s, IOSCMethod* m) {
                EXPECT_EQ(s, static_cast<IOSCServer*>(Server.get()));
                Calls << tag + " " + m->OSCMethodAddress();
            });
        return rx;
    }

    IntfPtr<IOSCServerList> List;
    IntfPtr<TMemoryServer> Server;
    QStringList Calls;
    QStringList Errors;
};

} // namespace

TEST_F(OSCServerTest, PlainServerTransmitsThroughItsEventOnly) {
    auto plain = CreateOSCServer(Getter());
    auto m = Method({"/a"});
    EXPECT_FALSE(plain->SendOSCMethod(m.get())); // no event: not sent
    QByteArray seen;
    plain->SetOSCOnSendBytes([&](IOSCServer*, const QByteArray& b, bool& ok) {
        seen = b;
        ok = true;
    });
    EXPECT_TRUE(plain->SendOSCMethod(m.get()));
    EXPECT_EQ(seen, Message("/a"));
    EXPECT_EQ(plain->OSCServerName(), "");
}

TEST_F(OSCServerTest, ServersRegisterWithTheirListForTheirLifetime) {
    EXPECT_EQ(List->OSCServerCount(), 1);
    {
        auto second = CreateOSCServer(Getter());
        EXPECT_EQ(List->OSCServerCount(), 2);
        EXPECT_EQ(List->getOSCServer(1), second.get());
    }
    EXPECT_EQ(List->OSCServerCount(), 1);
    EXPECT_EQ(List->getOSCServer(0), static_cast<IOSCServer*>(Server.get()));
    EXPECT_EQ(List->getOSCServer(5), nullptr);
}

TEST_F(OSCServerTest, SendBlocksNestAndTheGlobalSwitchStopsEverything) {
    auto m = Method({"/a", "", "Named"});
    m->SetLocalFeedback(true);
    auto rx = Recorder("local", {"/a"});
    Server->AddReceiver(rx.get());

    Server->AllowTx(false);
    Server->AllowTx(false);
    Server->AllowTx(true);
    EXPECT_FALSE(Server->IsTxAllowed());
    EXPECT_FALSE(Server->SendOSCMethod(m.get()));
    EXPECT_FALSE(Server->SendOSCBundle({m.get()}, 1));
    Server->AllowTx(true);
    EXPECT_TRUE(Server->IsTxAllowed());
    // An extra release is no credit: the next block still blocks.
    Server->AllowTx(true);
    EXPECT_TRUE(Server->IsTxAllowed());
    Server->AllowTx(false);
    EXPECT_FALSE(Server->SendOSCMethod(m.get()));
    Server->AllowTx(true);

    List->SetOSCAllowTx(false);
    EXPECT_FALSE(Server->SendOSCMethod(m.get()));
    List->SetOSCAllowTx(true);

    Server->Succeed = false; // a transport failure
    EXPECT_FALSE(Server->SendOSCMethod(m.get()));

    // Refused sends neither fed back locally nor were recorded.
    EXPECT_TRUE(Calls.isEmpty());
    EXPECT_EQ(List->OSCLastMethodsSentCount(), 0);
    EXPECT_EQ(Server->Sent.size(), 1); // only the failed transmission reached the transport

    Server->Succeed = true;
    EXPECT_TRUE(Server->SendOSCMethod(m.get()));
    EXPECT_EQ(Calls, QStringList({"local /a"}));
    EXPECT_EQ(List->OSCLastMethodsSentCount(), 1);
    Server->RemoveReceiver(rx.get());
}

// The hold a received change is applied under: nested holds keep sending closed until the
// outermost ends, an exception through the held work still reopens it, and a hold without a
// server is harmless.
TEST_F(OSCServerTest, ATransmitHoldReopensSendingOnEveryPath) {
    auto m = Method({"/a", "", "Named"});
    {
        const TTxHold outer(Server.get());
        {
            const TTxHold inner(Server.get());
            EXPECT_FALSE(Server->IsTxAllowed());
        }
        EXPECT_FALSE(Server->IsTxAllowed()) << "the inner hold ended the outer one";
        EXPECT_FALSE(Server->SendOSCMethod(m.get()));
    }
    EXPECT_TRUE(Server->IsTxAllowed());
    EXPECT_THROW(
        {
            const TTxHold hold(Server.get());
            throw std::runtime_error("applying failed");
        },
        std::runtime_error);
    EXPECT_TRUE(Server->IsTxAllowed());
    { const TTxHold none(nullptr); }
    EXPECT_TRUE(Server->SendOSCMethod(m.get()));
    EXPECT_EQ(Server->Sent.size(), 1);
}

TEST_F(OSCServerTest, ListKeepsTheSixLastNamedMethodsNewestFirst) {
    QStringList reported;
    List->SetOSCOnMethodSent([&](IOSCServer*, IOSCMethod* m) { reported << m->OSCMethodName(); });
    std::vector<IntfPtr<IOSCMethod>> methods;
    for (int i = 1; i <= 7; ++i) {
        const QByteArray name = QByteArray::number(i);
        methods.push_back(Method({"/n", "", name.constData()}));
        ASSERT_TRUE(Server->SendOSCMethod(methods.back().get()));
    }
    auto unnamed = Method({"/u"});
    ASSERT_TRUE(Server->SendOSCMethod(unnamed.get()));
    EXPECT_EQ(reported, QStringList({"1", "2", "3", "4", "5", "6", "7"}));
    ASSERT_EQ(List->OSCLastMethodsSentCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(List->getOSCLastMethodsSent(i)->OSCMethodName(), QString::number(7 - i));
    EXPECT_FALSE(List->getOSCLastMethodsSent(6));
}

TEST_F(OSCServerTest, BundleBytesAndSendSteps) {
    auto ch = Method({"/dmx/ch/*", "f", "Channel"});
    ch->setNameParametersValueTx(0, "17");
    ch->getParameters(0)->SetAsFloat(255.0f);
    ch->SetLocalFeedback(true);
    auto master = Method({"/dmx/master", "f"});
    master->getParameters(0)->SetAsFloat(0.5f);
    QStringList before;
    Server->SetOnOSCBeforeSend([&](IOSCServer*, IOSCMethod* m) {
        before << m->OSCMethodAddress();
        if (m == master.get()) m->getParameters(0)->SetAsFloat(1.0f); // seen on the wire
    });
    auto rx = Recorder("fb", {"/dmx/ch/*", "/dmx/master"}, "f");
    Server->AddReceiver(rx.get());

    ASSERT_TRUE(Server->SendOSCBundle({ch.get(), master.get()}, 1));
    ASSERT_EQ(Server->Sent.size(), 1);
    EXPECT_EQ(Server->Sent[0], Hex("2362756e646c6500 0000000000000001"
                                   "00000014 2f646d78 2f63682f 31370000 2c660000 437f0000"
                                   "00000014 2f646d78 2f6d6173 74657200 2c660000 3f800000"));
    EXPECT_EQ(before, QStringList({"/dmx/ch/17", "/dmx/master"}));
    EXPECT_EQ(Calls, QStringList({"fb /dmx/ch/17"})); // only the method with local feedback
    EXPECT_EQ(List->OSCLastMethodsSentCount(), 1);    // only the named one
    Server->RemoveReceiver(rx.get());

    // One 20-byte message makes a 40-byte bundle.
    auto one = Method({"/dmx/ch/1", "f"});
    ASSERT_TRUE(Server->SendOSCBundle({one.get()}, 1));
    EXPECT_EQ(Server->Sent.last().size(), 40);
}

TEST_F(OSCServerTest, EncodingErrorsLeaveTheServerUnsent) {
    auto bad = Method({"/p"});
    bad->OSCCreateParameter()->SetAsPointer(1);
    EXPECT_THROW(Server->SendOSCMethod(bad.get()), Exception);
    auto good = Method({"/g"});
    EXPECT_THROW(Server->SendOSCBundle({good.get(), bad.get()}, 1), Exception);
    EXPECT_TRUE(Server->Sent.isEmpty());
}

TEST_F(OSCServerTest, ReceivedPacketsAreUnpackedAndDispatchedInOrder) {
    // Neither template is compatible with the other, but both match /dmx/abcd.
    auto first = Recorder("A", {"/dmx/ab*", "/dmx/*cd"});
    auto second = Recorder("B", {"/x"});
    auto global = Recorder("G", {"*"});
    Server->AddReceiver(first.get());
    Server->AddReceiver(second.get());
    Server->AddReceiver(first.get()); // once only
    List->AddReceiver(global.get());

    ASSERT_EQ(first->OSCMethodCount(), 2);
    Server->ReceiveOSCBytes(Message("/dmx/abcd"));
    EXPECT_EQ(Calls, QStringList({"A /dmx/abcd", "A /dmx/abcd", "G /dmx/abcd"}));

    Calls.clear();
    Server->ReceiveOSCBytes(Bundle({Message("/x"), Bundle({Message("/y")}), Message("/x")}));
    EXPECT_EQ(Calls, QStringList({"B /x", "G /x", "G /y", "B /x", "G /x"}));

    Calls.clear();
    Server->ReceiveOSCBytes(Bundle({})); // header and time tag only: 16 bytes, ignored
    EXPECT_TRUE(Calls.isEmpty());
    EXPECT_TRUE(Errors.isEmpty());

    Server->RemoveReceiver(first.get());
    Server->RemoveReceiver(second.get());
    List->RemoveReceiver(global.get());
}

TEST_F(OSCServerTest, HostilePacketsAreDroppedAndTheServerKeepsServing) {
    auto rx = Recorder("R", {"*"});
    Server->AddReceiver(rx.get());
    const QByteArray good = Message("/ok");
    QByteArray badSize = Bundle({good});
    badSize.replace(16, 4, OSCInt32Bytes(std::int32_t(1000)));
    QByteArray negative = Bundle({good});
    negative.replace(16, 4, OSCInt32Bytes(std::int32_t(-4)));
    QByteArray deep = good;
    for (int i = 0; i < OSC_MAX_BUNDLE_DEPTH + 1; ++i)
        deep = Bundle({deep});
    QByteArray allowed = good;
    for (int i = 0; i < OSC_MAX_BUNDLE_DEPTH; ++i)
        allowed = Bundle({allowed});

    struct Case {
        const char* what;
        QByteArray packet;
        int handled; // messages dispatched
    } cases[] = {
        {"empty", {}, 0},
        {"element larger than the bundle", badSize, 0},
        {"negative element size", negative, 0},
        {"empty element ends the bundle", Bundle({good, QByteArray(), good}), 1},
        {"size word cut short", Bundle({good}) + Hex("0000"), 1},
        {"bad message then good message", Bundle({Hex("2f610000 2c780000"), good}), 1},
        {"good message then oversized element", Bundle({good}) + Hex("00001000 00"), 1},
        {"nested one level too deep", deep, 0},
        {"nested to the limit", allowed, 1},
        {"lying type tags", Hex("2f610000 2c696969 00000001"), 0},
    };
    for (const auto& c : cases) {
        Calls.clear();
        Errors.clear();
        Server->ReceiveOSCBytes(c.packet);
        EXPECT_EQ(Calls.size(), c.handled) << c.what;
        if (c.handled == 0 || QByteArray(c.what).contains("then") ||
            QByteArray(c.what).contains("cut") || QByteArray(c.what).contains("ends")) {
            EXPECT_FALSE(Errors.isEmpty()) << c.what;
        }
    }
    // Many broken elements in one packet give one report.
    QByteArray broken(OSC_BUNDLE_HEADER, 8);
    broken += OSCInt64Bytes(std::uint64_t(1));
    for (int i = 0; i < 1000; ++i)
        broken += Hex("00000004 2f616263");
    Calls.clear();
    Errors.clear();
    Server->ReceiveOSCBytes(broken);
    EXPECT_TRUE(Calls.isEmpty());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("999 more")) << Errors[0].toStdString();

    Calls.clear();
    Server->ReceiveOSCBytes(good);
    EXPECT_EQ(Calls, QStringList({"R /ok"}));
    Server->RemoveReceiver(rx.get());
}

// What receivers refuse of a received packet is told at the packet's end, once a kind with
// the number of the others; beyond a few kinds the rest share one line. A packet received
// inside another's dispatch has its own lines; a refusal outside any packet is told at once.
TEST_F(OSCServerTest, RefusalsOfAPacketAreToldOnceAKindWithTheirCount) {
    auto rx = CreateOSCMethodReceiver();
    rx->AddOSCMethod(FP({"/kind/*"}), [](IOSCServer*, IOSCMethod* m) {
        static const char* const kinds[] = {"a", "b", "c", "d", "e"};
        const int k = m->OSCMethodAddress().back().digitValue();
        OSCLogRefused(kinds[k], QStringLiteral("refused %1").arg(m->OSCMethodAddress()));
    });
    QByteArray inner = Bundle({Message("/kind/1"), Message("/kind/1")});
    rx->AddOSCMethod(FP({"/nested"}), [&](IOSCServer* s, IOSCMethod*) {
        s->ReceiveOSCBytes(inner);
        EXPECT_EQ(test::TLogLines::Lines(),
                  QStringList({"refused /kind/1 (and 1 more in the same packet)"}));
    });
    Server->AddReceiver(rx.get());

    QByteArray many(OSC_BUNDLE_HEADER, 8);
    many += OSCInt64Bytes(std::uint64_t(1));
    for (int i = 0; i < 1000; ++i)
        many += OSCInt32Bytes(std::int32_t(12)) + Message("/kind/0");
    {
        const test::TLogLines log;
        Server->ReceiveOSCBytes(many);
        EXPECT_EQ(test::TLogLines::Lines(),
                  QStringList({"refused /kind/0 (and 999 more in the same packet)"}));
    }
    {
        const test::TLogLines log;
        Server->ReceiveOSCBytes(
            Bundle({Message("/kind/1"), Message("/kind/0"), Message("/kind/1"), Message("/kind/2"),
                    Message("/kind/3"), Message("/kind/4"), Message("/kind/3")}));
        EXPECT_EQ(test::TLogLines::Lines(),
                  QStringList({"refused /kind/1 (and 1 more in the same packet)", "refused /kind/0",
                               "refused /kind/2",
                               "OSC: 3 more received message(s) refused in the same packet"}));
    }
    {
        const test::TLogLines log;
        Server->ReceiveOSCBytes(
            Bundle({Message("/kind/0"), Message("/nested"), Message("/kind/0")}));
        EXPECT_EQ(test::TLogLines::Lines(),
                  QStringList({"refused /kind/1 (and 1 more in the same packet)",
                               "refused /kind/0 (and 1 more in the same packet)"}));
    }
    {
        const test::TLogLines log;
        Server->DispatchOSCMethod(Method({"/kind/2"}).get()); // no packet
        EXPECT_EQ(test::TLogLines::Lines(), QStringList({"refused /kind/2"}));
    }
    Server->RemoveReceiver(rx.get());
}

TEST_F(OSCServerTest, CallbackExceptionsAreSwallowedAndTheLoopGoesOn) {
    auto rx = CreateOSCMethodReceiver();
    rx->AddOSCMethod(FP({"/ab*"}), [](IOSCServer*, IOSCMethod*) { throw Exception("boom"); });
    rx->AddOSCMethod(FP({"/*cd"}), [&](IOSCServer*, IOSCMethod*) { Calls << "same receiver"; });
    auto next = Recorder("next", {"/abcd"});
    Server->AddReceiver(rx.get());
    Server->AddReceiver(next.get());
    Server->ReceiveOSCBytes(Message("/abcd"));
    EXPECT_EQ(Calls, QStringList({"same receiver", "next /abcd"}));
    Server->RemoveReceiver(rx.get());
    Server->RemoveReceiver(next.get());
}

TEST_F(OSCServerTest, ReceiversThatGoDuringDispatchAreNotTouchedAgain) {
    // The first receiver removes and frees itself and removes the second: neither may be
    // called afterwards (the sanitizers catch a use after free).
    auto second = Recorder("second", {"/a"});
    IntfPtr<IOSCMethodReceiverDefault> first = CreateOSCMethodReceiver();
    IOSCMethodReceiverDefault* firstRaw = first.get();
    auto selfRemoving = [&](IOSCServer* s, IOSCMethod*) {
        Calls << "first";
        s->RemoveReceiver(firstRaw);
        s->RemoveReceiver(second.get());
        first.reset(); // the receiver is freed inside its own callback
    };
    first->AddOSCMethod(FP({"/a"}), selfRemoving);
    first->AddOSCMethod(FP({"*"}), selfRemoving);
    Server->AddReceiver(firstRaw);
    Server->AddReceiver(second.get());
    Server->ReceiveOSCBytes(Message("/a"));
    EXPECT_EQ(Calls, QStringList({"first"}));
}

TEST_F(OSCServerTest, LocalFeedbackOnlyAfterASuccessfulTransmission) {
    auto rx = Recorder("fb", {"/a"});
    Server->AddReceiver(rx.get());
    auto m = Method({"/a"});
    m->SetLocalFeedback(true);
    Server->Succeed = false;
    EXPECT_FALSE(Server->SendOSCMethod(m.get()));
    EXPECT_FALSE(Server->SendOSCBundle({m.get()}, 1));
    EXPECT_TRUE(Calls.isEmpty());
    Server->Succeed = true;
    EXPECT_TRUE(Server->SendOSCBundle({m.get()}, 1));
    EXPECT_EQ(Calls, QStringList({"fb /a"}));
    Server->RemoveReceiver(rx.get());
}

TEST_F(OSCServerTest, TwoEndpointsTalkThroughTheTransportSeam) {
    auto peer = TIaAObject::Create<TMemoryServer>(Getter());
    Server->Peer = peer.get();
    auto rx = CreateOSCMethodReceiver();
    float got = -1;
    QString channel;
    const auto fp = FP({"/dmx/ch/*", "f", "", "", "", "", "", "Channel"});
    rx->AddOSCMethod(fp, [&](IOSCServer* s, IOSCMethod* m) {
        EXPECT_EQ(s, static_cast<IOSCServer*>(peer.get()));
        got = m->getParameters(0)->AsFloat();
        channel = m->getNameParametersRx(fp, 0);
    });
    peer->AddReceiver(rx.get());
    auto ch = Method({"/dmx/ch/*", "f"});
    ch->setNameParametersValueTx(0, "-1");
    ch->getParameters(0)->SetAsFloat(128.0f);
    ASSERT_TRUE(Server->SendOSCBundle({ch.get()}, 1));
    EXPECT_EQ(got, 128.0f);
    EXPECT_EQ(channel, "-1");
    peer->RemoveReceiver(rx.get());
}

TEST_F(OSCServerTest, TransmitDelayPacesPacketsWithoutBlocking) {
    Server->SetOSCTxDelay(5);
    QList<QByteArray> expected;
    for (int i = 0; i < 4; ++i) {
        auto m = Method({"/n", "i"});
        m->getParameters(0)->SetAsInt(i);
        expected << m->AsOSCBytes();
        ASSERT_TRUE(Server->SendOSCMethod(m.get()));
    }
    // The first goes at once; the others wait their turn on a timer.
    EXPECT_EQ(Server->Sent.size(), 1);
    EXPECT_EQ(Server->PendingTxCount(), 3);
    ASSERT_EQ(WaitProcessingMessages([&] { return Server->PendingTxCount() == 0; }, 5000),
              TWaitResult::Done);
    EXPECT_EQ(Server->Sent, expected);

    // What still waits when the server goes is transmitted, not lost.
    QList<QByteArray> log;
    {
        auto other = TIaAObject::Create<TMemoryServer>(Getter());
        other->Log = &log;
        other->SetOSCTxDelay(60000);
        auto m = Method({"/last"});
        EXPECT_TRUE(other->SendOSCMethod(m.get()));
        EXPECT_TRUE(other->SendOSCMethod(m.get()));
        EXPECT_EQ(other->PendingTxCount(), 1);
        EXPECT_EQ(log.size(), 1);
    }
    EXPECT_EQ(log.size(), 2);
}

// Under a transmit delay a send may only be queued. Local feedback and the list of sent
// methods follow what really goes out, and a queued packet that fails is reported, not
// passed off as sent.
TEST_F(OSCServerTest, PacedSendsRecordOnlyWhatGoesOut) {
    QStringList sendErrors;
    Server->SetOnOSCSendError([&](IOSCServer* s, const QString& e) {
        EXPECT_EQ(s, static_cast<IOSCServer*>(Server.get()));
        sendErrors << e;
    });
    auto rx = Recorder("fb", {"/ok", "/lost", "/bundled"});
    Server->AddReceiver(rx.get());
    auto ok = Method({"/ok", "", "Ok"});
    auto lost = Method({"/lost", "", "Lost"});
    auto bundled = Method({"/bundled", "", "Bundled"});
    for (auto* m : {ok.get(), lost.get(), bundled.get()})
        m->SetLocalFeedback(true);
    // The clock stands still while the sends are made, so that they queue however slow the
    // machine is; it moves on for the queue to drain.
    korvel::test::TFakeClock clock;
    Server->SetOSCTxDelay(5);

    // The first goes at once and fails: the caller hears it at once.
    Server->Succeed = false;
    EXPECT_FALSE(Server->SendOSCMethod(lost.get()));
    // These wait their turn: accepted, nothing recorded yet.
    EXPECT_TRUE(Server->SendOSCMethod(lost.get()));
    EXPECT_TRUE(Server->SendOSCBundle({lost.get(), bundled.get()}, 1));
    EXPECT_EQ(Server->PendingTxCount(), 2);
    EXPECT_TRUE(Calls.isEmpty());
    EXPECT_EQ(List->OSCLastMethodsSentCount(), 0);
    clock.Advance(10); // both queued packets go, one pause apart; the last pause has not run out
    ASSERT_EQ(WaitProcessingMessages([&] { return Server->PendingTxCount() == 0; }, 5000),
              TWaitResult::Done);
    EXPECT_EQ(Server->Sent.size(), 3);             // every packet was tried, in its turn
    EXPECT_TRUE(Calls.isEmpty());                  // none went out: no feedback ...
    EXPECT_EQ(List->OSCLastMethodsSentCount(), 0); // ... and no record
    ASSERT_EQ(sendErrors.size(), 2);               // one report per failed queued packet
    EXPECT_TRUE(sendErrors[0].contains("/lost")) << qPrintable(sendErrors[0]);
    EXPECT_TRUE(sendErrors[1].contains("/lost and 1 more")) << qPrintable(sendErrors[1]);

    // The transport recovers: a queued packet is recorded when it goes out, in order.
    Server->Succeed = true;
    EXPECT_TRUE(Server->SendOSCMethod(ok.get()));
    EXPECT_TRUE(Server->SendOSCBundle({ok.get(), bundled.get()}, 1));
    EXPECT_EQ(Server->PendingTxCount(), 2);
    EXPECT_TRUE(Calls.isEmpty());
    clock.Advance(100);
    ASSERT_EQ(WaitProcessingMessages([&] { return Server->PendingTxCount() == 0; }, 5000),
              TWaitResult::Done);
    EXPECT_EQ(Calls, QStringList({"fb /ok", "fb /ok", "fb /bundled"}));
    ASSERT_EQ(List->OSCLastMethodsSentCount(), 3);
    EXPECT_EQ(List->getOSCLastMethodsSent(0)->OSCMethodName(), "Bundled");
    EXPECT_EQ(sendErrors.size(), 2);

    // Failing while queued packets are flushed at teardown goes to the log, not to the event
    // (whoever set it may be gone), and nothing is recorded.
    {
        auto other = TIaAObject::Create<TMemoryServer>(Getter());
        other->SetOnOSCSendError([&](IOSCServer*, const QString& e) { sendErrors << e; });
        other->SetOSCTxDelay(60000);
        EXPECT_TRUE(other->SendOSCMethod(ok.get()));
        other->Succeed = false;
        EXPECT_TRUE(other->SendOSCMethod(lost.get()));
        EXPECT_EQ(other->PendingTxCount(), 1);
    }
    EXPECT_EQ(sendErrors.size(), 2);
    EXPECT_EQ(List->getOSCLastMethodsSent(0)->OSCMethodName(), "Ok");
    Server->RemoveReceiver(rx.get());
}

TEST(OSCServerList, GlobalListIsTheDefault) {
    InitializeOSCServerList();
    IOSCServerList* list = GetOSCServerList();
    ASSERT_NE(list, nullptr);
    const int before = list->OSCServerCount();
    {
        auto s = CreateOSCServer(nullptr);
        EXPECT_EQ(list->OSCServerCount(), before + 1);
        list->RemoveServer(0);
        list->AddServer(s.get());
        list->AddServer(s.get());
        EXPECT_EQ(list->OSCServerCount(), before + 1);
    }
    EXPECT_EQ(list->OSCServerCount(), before);
    FinalizeOSCServerList();
    EXPECT_EQ(GetOSCServerList(), nullptr);
    {
        // A server made after finalisation has no list and still works.
        auto s = CreateOSCServer(nullptr);
        s->SetOSCOnSendBytes([](IOSCServer*, const QByteArray&, bool& ok) { ok = true; });
        auto m = CreateOSCMethod();
        m->SetOSCMethodAddressUnresolved("/a");
        EXPECT_TRUE(s->SendOSCMethod(m.get()));
    }
    InitializeOSCServerList();
    EXPECT_NE(GetOSCServerList(), nullptr);
}

// Received methods are used again once no one holds them: what a handler keeps stays as it
// was, and what it changed on a method it let go never shows in the next message.
TEST_F(OSCServerTest, ReceivedMethodsKeptByHandlersStayAndLetGoOnesComeBackAsNew) {
    auto sent = Method({"/mix/*", "ifsb", "", "", "", "", "", "Strip", ""});
    auto send = [&](const char* strip, int i, const char* s, const char* blob) {
        sent->setNameParametersValueTx(0, strip);
        sent->Parameter(0)->SetAsInt(i);
        sent->Parameter(1)->SetAsFloat(0.5f * i);
        sent->Parameter(2)->SetAsAnsiString(s);
        sent->Parameter(3)->SetAsBlob(blob);
        Server->ReceiveOSCBytes(Bundle({sent->AsOSCBytes(), Message("/short", "2c540000")}));
    };
    IntfPtr<IOSCMethod> kept;
    IntfPtr<IOSCParameter> keptArgument;
    QStringList seen;
    auto rx = CreateOSCMethodReceiver();
    rx->SetOnCallBack([&](IOSCServer*, IOSCMethod* m) {
        // A fresh method every time: no names, settings or leftovers of the one before.
        EXPECT_EQ(m->OSCNameParametersCountTx(), 0);
        EXPECT_EQ(m->Solver(), nullptr);
        EXPECT_FALSE(m->LocalFeedback());
        EXPECT_FALSE(m->PadBlobs());
        EXPECT_TRUE(m->OSCMethodName().isEmpty());
        QString text = m->OSCMethodAddress();
        for (int i = 0; i < m->OSCParameterCount(); ++i) {
            EXPECT_TRUE(m->Parameter(i)->Name().isEmpty());
            EXPECT_EQ(m->Parameter(i)->Visibility(), opvMandatory);
            text += QLatin1Char(' ') + m->Parameter(i)->ToString();
        }
        seen << text;
        // Dirty what is let go.
        m->SetSolver(&seen);
        m->SetLocalFeedback(true);
        m->SetPadBlobs(true);
        for (int i = 0; i < m->OSCParameterCount(); ++i) {
            m->Parameter(i)->SetName("dirty");
            m->Parameter(i)->SetVisibility(opvOptionalHidden);
        }
        if (m->OSCMethodAddress() == "/mix/1") kept = m;
        if (m->OSCMethodAddress() == "/mix/2") keptArgument = m->getParameters(2);
    });
    rx->AddOSCMethod(FP({"/mix/*", "ifsb"}), {});
    rx->AddOSCMethod(FP({"/short", "T"}), {});
    Server->AddReceiver(rx.get());
    send("1", 1, "one", "\x01");
    send("2", 2, "two", "\x02\x02");
    send("3", 3, "three", "\x03\x03\x03");
    Server->RemoveReceiver(rx.get());

    ASSERT_EQ(seen.size(), 6);
    EXPECT_EQ(seen[0], "/mix/1 1 " + QLocale().toString(0.5, 'f', 2) + " \"one\" \"$01\"");
    EXPECT_EQ(seen[1], "/short True");
    EXPECT_EQ(seen[2], "/mix/2 2 " + QLocale().toString(1.0, 'f', 2) + " \"two\" \"$02$02\"");
    EXPECT_EQ(seen[3], "/short True");
    EXPECT_EQ(seen[4], "/mix/3 3 " + QLocale().toString(1.5, 'f', 2) + " \"three\" \"$03$03$03\"");
    EXPECT_EQ(seen[5], "/short True");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->OSCMethodAddress(), "/mix/1");
    ASSERT_EQ(kept->OSCParameterCount(), 4);
    EXPECT_EQ(kept->Parameter(0)->AsInt(), 1);
    EXPECT_EQ(kept->Parameter(2)->AsAnsiString(), "one");
    EXPECT_EQ(kept->Parameter(3)->Name(), "dirty"); // the keeper's own change stays
    ASSERT_TRUE(keptArgument);
    EXPECT_EQ(keptArgument->AsAnsiString(), "two");
    EXPECT_TRUE(Errors.isEmpty());
}
