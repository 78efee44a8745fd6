// The OSC device against an in-memory wire: what it sends, when, and what it does with the
// device's answers.
#include "OSCDeviceTestSupport.h"
#include "OSCSimDevice.h"

#include "devcomm/DeviceGoodbye.h"
#include "foundation/Clock.h"
#include "foundation/WaitLoop.h"

#include "osc/OSC.Server.h"
#include "tests/support/FakeClock.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"
#include "osc/OSC.Utils.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstring>

using namespace korvel;
using namespace korvel::devtest;
using namespace korvel::simtest;

namespace {

bool IsBundle(const QByteArray& ABytes) {
    return ABytes.startsWith(QByteArray("#bundle", 8));
}

IntfPtr<IOSCMethod> Method(const QString& AAddress, std::initializer_list<int> AArgs = {}) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved(AAddress);
    for (int v : AArgs)
        m->OSCCreateParameter(opInteger)->SetAsInt(v);
    return m;
}

// Collects every log line while it lives.
class TLogCapture {
public:
    TLogCapture() {
        Current() = this;
        FPrevious =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& AText) {
                if (Current()) Current()->Lines << AText;
            });
    }
    ~TLogCapture() {
        qInstallMessageHandler(FPrevious);
        Current() = nullptr;
    }
    QStringList Lines;

private:
    static TLogCapture*& Current() {
        static TLogCapture* c = nullptr;
        return c;
    }
    QtMessageHandler FPrevious;
};

class OSCDeviceWire : public ::testing::Test {
protected:
    void SetUp() override {
        Receiver = CreateOSCMethodReceiver();
        Server = CreateMsgServer();
        Dev = CreateOSCDevice(nullptr, TestInfo(7, QStringLiteral("1.2.3")), Server, {}, Receiver);
        Osc = Dev.As<IOSCDevice>();
        Obj = dynamic_cast<TOSCDevice*>(Dev->GetDeviceObject());
        Link = TIaAObject::Create<TMemoryIntf>(Dev.get());
        Dev->AddHwIntf(Link.get());
        // The device answers every "/osc/flow" that asks for it, a moment later.
        Link->OnSent = [this](const QByteArray& ABytes) {
            auto ms = DecodePacket(ABytes);
            if (ms.empty() || ms[0]->OSCMethodAddress() != QLatin1String("/osc/flow")) return;
            const int current = ms[0]->Parameter(0)->AsInt();
            const bool renegotiate = ms[0]->Parameter(2)->AsBool();
            if (renegotiate)
                DeviceExpects = current + 1;
            else if (current == DeviceExpects)
                ++DeviceExpects;
            if (!Answering || !ms[0]->Parameter(3)->AsBool()) return;
            const int expects = DeviceExpects;
            QTimer::singleShot(0, FContext.get(), [this, expects] {
                if (Link) Link->Receive(SimFlowMessage(0, expects));
            });
        };
    }
    void TearDown() override {
        Answering = true;
        Dev.reset();
        Osc.reset();
        Link.reset();
    }
    // Answers still pending when the test ends go with it.
    std::unique_ptr<QObject> FContext = std::make_unique<QObject>();
    // Lets the server's paced sends go out, however long a loaded machine takes.
    void Settle() {
        auto* server = dynamic_cast<TOSCServer*>(Link->Server());
        EXPECT_TRUE(PumpUntil([&] { return server->PendingTxCount() == 0; }, 20000))
            << "the paced sends did not go out";
    }
    // The addresses of each packet sent, bundles as "a+b+c", packets joined by " | ".
    QString Packets(std::size_t AFrom = 0) const {
        return PacketList(AFrom).join(QStringLiteral(" | "));
    }
    QStringList PacketList(std::size_t AFrom = 0) const {
        QStringList r;
        for (std::size_t i = AFrom; i < Link->Sent.size(); ++i) {
            QStringList parts;
            for (auto& m : DecodePacket(Link->Sent[i]))
                parts << m->OSCMethodAddress();
            r << parts.join(QLatin1Char('+'));
        }
        return r;
    }
    // Numbered bundles sent, as their packet numbers.
    std::vector<int> Numbers(std::size_t AFrom = 0) const {
        std::vector<int> r;
        for (std::size_t i = AFrom; i < Link->Sent.size(); ++i) {
            if (!IsBundle(Link->Sent[i])) continue;
            auto ms = DecodePacket(Link->Sent[i]);
            if (!ms.empty() && ms[0]->OSCMethodAddress() == QLatin1String("/osc/flow"))
                r.push_back(ms[0]->Parameter(0)->AsInt());
        }
        return r;
    }
    bool ConnectNow() {
        bool ok = false;
        PumpUntil(
            [&] {
                ok = Dev->Connect();
                return true;
            },
            0);
        return ok;
    }

    TShortTimings Timings;
    IntfPtr<IOSCMethodReceiverDefault> Receiver;
    IntfPtr<IMsgServer> Server;
    IntfPtr<IDevice> Dev;
    IntfPtr<IOSCDevice> Osc;
    TOSCDevice* Obj = nullptr;
    IntfPtr<TMemoryIntf> Link;
    bool Answering = true;
    int DeviceExpects = 0;
};

} // namespace

TEST_F(OSCDeviceWire, IsCreatedThroughItsRoutineWithTheInterfaces) {
    ASSERT_TRUE(Osc);
    ASSERT_NE(Obj, nullptr);
    EXPECT_EQ(Osc->GetOSCServer().get(), Link->Server());
    EXPECT_FALSE(Osc->IsSendingReliableData());
    EXPECT_FALSE(Dev->IsConnected());
    // The device's own templates are in the model's receiver.
    EXPECT_EQ(Receiver->OSCMethodCount(), 3);
}

TEST_F(OSCDeviceWire, RenegotiationFailsAfterSixUnansweredAttempts) {
    Answering = false;
    EXPECT_FALSE(Osc->Renegotiate());
    EXPECT_EQ(Packets(), QStringList(6, QStringLiteral("/osc/flow")).join(QStringLiteral(" | ")));
    for (const auto& p : Link->Sent) {
        auto ms = DecodePacket(p);
        ASSERT_EQ(ms.size(), 1u);
        EXPECT_EQ(ms[0]->Parameter(0)->AsInt(), 0);
        EXPECT_EQ(ms[0]->Parameter(1)->AsInt(), 0);
        EXPECT_TRUE(ms[0]->Parameter(2)->AsBool());
        EXPECT_TRUE(ms[0]->Parameter(3)->AsBool());
    }
    EXPECT_EQ(Obj->TxPacket(), 1);
    // So a connection fails and the device stays disconnected.
    Link->Sent.clear();
    EXPECT_FALSE(Dev->Connect());
    EXPECT_FALSE(Dev->IsConnected());
    EXPECT_EQ(DeviceStateText(Dev.get()), QStringLiteral("Disconnected"));
}

TEST_F(OSCDeviceWire, ConnectRenegotiatesThenAsksPasswordAndOptions) {
    TMsgRecorder rec(Server.get(), {msgDevConnection});
    ASSERT_TRUE(Dev->Connect());
    Settle();
    EXPECT_EQ(Packets(), QStringLiteral("/osc/flow | /osc/passGet | /osc/getOptions"));
    EXPECT_EQ(rec.Count(msgDevConnection), 1);
    EXPECT_EQ(DeviceStateText(Dev.get()), QStringLiteral("Connected"));
    // The first reliable bundle after a renegotiation carries number 1.
    Osc->SendReliableMethods({Method("/x")}, {});
    Settle();
    EXPECT_EQ(Numbers(), std::vector<int>{1});
}

TEST_F(OSCDeviceWire, AnAcknowledgementRemovesEveryBundleBelowItsNumberAndSendsTheNext) {
    // No resend falls due while the test looks, however slowly it runs.
    Timings.Change([](TDeviceTiming& t) { t.ResendMs = 60000; });
    ASSERT_TRUE(Dev->Connect());
    Settle();
    Answering = false;
    const std::size_t from = Link->Sent.size();
    std::vector<QString> acknowledged;
    for (int i = 1; i <= 3; ++i)
        Osc->SendReliableMethods(
            {Method(QStringLiteral("/m%1").arg(i))},
            [&](const TOSCMethodArray& ms) { acknowledged.push_back(ms[0]->OSCMethodAddress()); });
    Settle();
    // One bundle in flight.
    EXPECT_EQ(Numbers(from), std::vector<int>{1});
    EXPECT_EQ(Packets(from), QStringLiteral("/osc/flow+/m1"));
    Link->Receive(SimFlowMessage(0, 3));
    EXPECT_EQ(acknowledged, (std::vector<QString>{"/m1", "/m2"}));
    // Bundle 3 goes at once (the server's pause after a send aside), not a tick later.
    const std::size_t numbered = Numbers(from).size();
    EXPECT_EQ(numbered + static_cast<std::size_t>(
                             dynamic_cast<TOSCServer*>(Link->Server())->PendingTxCount()),
              2u);
    Settle();
    EXPECT_EQ(Numbers(from), (std::vector<int>{1, 3}));
    EXPECT_TRUE(Osc->IsSendingReliableData());
    Link->Receive(SimFlowMessage(0, 4));
    EXPECT_EQ(acknowledged.size(), 3u);
    EXPECT_FALSE(Osc->IsSendingReliableData());
}

namespace {
// The same wire on the one fake clock, with the device layer's own times: the test moves time
// on, and the device's resends and time-out ticks fall due exactly when they should.
class OSCDeviceOnTheClock : public OSCDeviceWire {
protected:
    OSCDeviceOnTheClock() {
        Timings.Change([](TDeviceTiming& t) { t = TDeviceTiming{}; });
    }
    korvel::test::TFakeClock Clock{1000};
};
} // namespace

TEST_F(OSCDeviceOnTheClock, AnUnansweredBundleIsSentFiveTimesASecondApartThenTheDeviceIsLost) {
    // No pause between packets: each bundle reaches the wire when the device sends it.
    Link->Server()->SetOSCTxDelay(0);
    ASSERT_TRUE(Dev->Connect());
    Answering = false;
    TMsgRecorder rec(Server.get(), {msgDevConnection});
    std::vector<std::int64_t> times;
    const auto base = Link->OnSent;
    Link->OnSent = [&](const QByteArray& b) {
        if (IsBundle(b)) times.push_back(ClockMs());
        base(b);
    };
    const std::int64_t t0 = ClockMs();
    Osc->SendReliableMethods({Method("/lonely")}, {});
    const TDeviceTiming& timing = Timing<TDeviceTiming>();
    // Sent at once, then each time the head has waited ResendMs (looked at every tick).
    Clock.Advance(timing.MaxTrials * timing.ResendMs - 1);
    std::vector<std::int64_t> expected;
    for (int i = 0; i < timing.MaxTrials; ++i)
        expected.push_back(t0 + i * timing.ResendMs);
    EXPECT_EQ(times, expected);
    EXPECT_EQ(expected.back() - t0, 4000);
    EXPECT_TRUE(Dev->IsConnected());
    EXPECT_FALSE(Dev->IsNotResponding());
    // A second after the fifth, the device is lost.
    Clock.Advance(1);
    EXPECT_TRUE(Dev->IsNotResponding());
    EXPECT_FALSE(Dev->IsConnected());
    EXPECT_FALSE(Osc->IsSendingReliableData());
    EXPECT_EQ(rec.Count(msgDevConnection), 1);
    EXPECT_EQ(DeviceStateText(Dev.get()), QStringLiteral("Not Responding"));
    // No goodbye goes to a device that is lost, and nothing more is sent.
    EXPECT_EQ(Packets(Link->Sent.size() - 1), QStringLiteral("/osc/flow+/lonely"));
    const std::size_t sent = Link->Sent.size();
    Clock.Advance(10 * timing.ResendMs);
    EXPECT_EQ(Link->Sent.size(), sent);
    EXPECT_EQ(times.size(), 5u);
}

TEST_F(OSCDeviceWire, NothingIsSentWhileLoading) {
    ASSERT_TRUE(Dev->Connect());
    Settle();
    const std::size_t from = Link->Sent.size();
    auto load = Dev.As<IIaALoad>();
    ASSERT_TRUE(load);
    load->BeginLoading();
    Osc->SendMethods({Method("/plain")});
    Osc->SendReliableMethods({Method("/reliable")}, {});
    Dev->SetOptions(9);
    EXPECT_EQ(Link->Sent.size(), from);
    EXPECT_FALSE(Osc->IsSendingReliableData());
    load->EndLoading();
    Osc->SendMethods({Method("/plain")});
    Settle();
    EXPECT_EQ(Packets(from), QStringLiteral("/plain"));
}

TEST_F(OSCDeviceWire, ABlockedTransmitterAcknowledgesReliableBundlesLocally) {
    ASSERT_TRUE(Dev->Connect());
    Settle();
    const std::size_t from = Link->Sent.size();
    const int before = Obj->TxPacket();
    Dev->AllowTx(false);
    EXPECT_FALSE(Dev->IsTxAllowed());
    int told = 0;
    Osc->SendReliableMethods({Method("/held")}, [&](const TOSCMethodArray&) { ++told; });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(Obj->TxPacket(), before);
    EXPECT_EQ(Link->Sent.size(), from);
    Dev->AllowTx(true);
    EXPECT_TRUE(Dev->IsTxAllowed());
}

TEST_F(OSCDeviceWire, DisconnectedDevicesGetReliableBundlesPlainly) {
    Osc->SendReliableMethods({Method("/a"), Method("/b")}, {});
    Settle();
    EXPECT_EQ(Packets(), QStringLiteral("/a+/b"));
    EXPECT_FALSE(Osc->IsSendingReliableData());
}

TEST_F(OSCDeviceWire, ThePasswordIsSentToTheDeviceButNeverRecordedShownOrLogged) {
    ASSERT_TRUE(Dev->Connect());
    Settle();
    korvel::test::TRecordingDialogs dialogs;
    int announced = 0;
    Link->List->SetOSCOnMethodSent([&](IOSCServer*, IOSCMethod*) { ++announced; });
    TMsgRecorder rec(Server.get(), {msgDevPasswordSet});
    const std::size_t from = Link->Sent.size();
    {
        TLogCapture log;
        Dev->SetPassword(QStringLiteral("48213"), 0x40);
        Dev->SetPassword(QStringLiteral("se cret"), 0x41); // not a number: not sent
        // A model's own vocabulary may name the message: the list still keeps it out.
        auto named = Method("/osc/passSet", {48213, 0x40});
        TOSCMethodFootprint fp{"/osc/passSet", "ii", "Set Password", {}, {}, {}, {}, {}, {}};
        named->FromFootprint(fp);
        named->getParameters(0)->SetAsInt(48213);
        Osc->SendMethods({named});
        Settle();
        for (const QString& l : log.Lines) {
            EXPECT_FALSE(l.contains(QLatin1String("48213"))) << l.toStdString();
            EXPECT_FALSE(l.contains(QLatin1String("se cret"))) << l.toStdString();
        }
    }
    // The device gets it, as it needs it.
    ASSERT_EQ(Packets(from), QStringLiteral("/osc/passSet | /osc/passSet"));
    auto sent = DecodePacket(Link->Sent[from]);
    EXPECT_EQ(sent[0]->Parameter(0)->AsInt(), 48213);
    EXPECT_EQ(sent[0]->Parameter(1)->AsInt(), 0x40);
    // Neither the list of last messages sent nor its event ever sees it.
    for (int i = 0; i < Link->List->OSCLastMethodsSentCount(); ++i)
        EXPECT_NE(Link->List->getOSCLastMethodsSent(i)->OSCMethodAddress(),
                  QStringLiteral("/osc/passSet"));
    EXPECT_EQ(announced, 0);
    for (const QString& s : dialogs.Told())
        EXPECT_FALSE(s.contains(QLatin1String("48213")));
    // The models still hear that a password is being set (they apply its flags).
    EXPECT_EQ(rec.Count(msgDevPasswordSet), 2);
}

TEST_F(OSCDeviceWire, ReportedPasswordFlagsAndOptionsAreStoredWithoutEcho) {
    ASSERT_TRUE(Dev->Connect());
    Settle();
    const std::size_t from = Link->Sent.size();
    TMsgRecorder rec(Server.get(), {msgDevOptions, msgDevPasswordFlags});
    Link->Receive(SimOscMessage("/osc/passSet", "ii", SimOscInt(1234) + SimOscInt(0x41)));
    Link->Receive(SimOscMessage("/osc/setOptions", "i", SimOscInt(5)));
    EXPECT_EQ(Dev->GetPasswordFlags(), 0x41u);
    EXPECT_EQ(Dev->GetOptions(), 5u);
    EXPECT_EQ(rec.Count(msgDevOptions), 1);
    EXPECT_EQ(rec.Count(msgDevPasswordFlags), 1);
    EXPECT_EQ(Link->Sent.size(), from); // nothing echoed
    EXPECT_TRUE(Dev->IsTxAllowed());    // and sending is open again
    // An operator's change goes out, even when the value is the same.
    PumpFor(3);
    Dev->SetOptions(5);
    Settle();
    EXPECT_EQ(Packets(from), QStringLiteral("/osc/setOptions"));
}

TEST_F(OSCDeviceWire, NamesLearnedFromDiscoveryAreNotEchoed) {
    Dev->RefreshFromNetwork({{QStringLiteral("name"), QStringLiteral("Stage left")}});
    EXPECT_EQ(Dev->Name(), QStringLiteral("Stage left"));
    EXPECT_TRUE(Link->Sent.empty());
    Dev->SetName(QStringLiteral("Stage right"));
    PumpFor(3);
    Dev->SetGroup(QStringLiteral("Front"));
    Settle();
    ASSERT_EQ(Packets(), QStringLiteral("/osc/setInfo | /osc/setInfo"));
    auto last = DecodePacket(Link->Sent.back());
    EXPECT_EQ(last[0]->Parameter(0)->AsString(), QStringLiteral("Stage right"));
    EXPECT_EQ(last[0]->Parameter(1)->AsString(), QStringLiteral("Front"));
}

TEST_F(OSCDeviceWire, TheTimeStampGoesAsTheTwoHalvesOfItsDouble) {
    ASSERT_TRUE(Dev->Connect());
    Settle();
    const std::size_t from = Link->Sent.size();
    const double stamp = 46000.625;
    Dev->SetTimeStamp(stamp);
    Settle();
    ASSERT_EQ(Packets(from), QStringLiteral("/osc/setTimeStamp"));
    std::uint64_t bits;
    std::memcpy(&bits, &stamp, 8);
    auto m = DecodePacket(Link->Sent[from]);
    EXPECT_EQ(static_cast<std::uint32_t>(m[0]->Parameter(0)->AsInt()),
              static_cast<std::uint32_t>(bits));
    EXPECT_EQ(static_cast<std::uint32_t>(m[0]->Parameter(1)->AsInt()),
              static_cast<std::uint32_t>(bits >> 32));
}

TEST_F(OSCDeviceWire, DisconnectSaysGoodbyeReliablyAndWaitsForTheAnswer) {
    // The answer may come late on a busy machine: the goodbye is not sent again meanwhile.
    Timings.Change([](TDeviceTiming& t) { t.ResendMs = 60000; });
    ASSERT_TRUE(Dev->Connect());
    Settle();
    const std::size_t from = Link->Sent.size();
    TMsgRecorder rec(Server.get(), {msgDevConnection});
    Dev->Disconnect();
    Settle();
    EXPECT_EQ(Packets(from), QStringLiteral("/osc/flow+/osc/disconnect"));
    EXPECT_FALSE(Osc->IsSendingReliableData());
    EXPECT_FALSE(Dev->IsConnected());
    EXPECT_EQ(rec.Count(msgDevConnection), 1);
}

TEST_F(OSCDeviceWire, RestartDropsTheQueueAndAsksForAGracefulRestart) {
    ASSERT_TRUE(Dev->Connect());
    Settle();
    Answering = false;
    Osc->SendReliableMethods({Method("/pending")}, {});
    Settle();
    const std::size_t from = Link->Sent.size();
    Dev->Restart();
    Settle();
    ASSERT_FALSE(PacketList(from).isEmpty());
    EXPECT_EQ(PacketList(from).front(), QStringLiteral("/osc/restart"));
    EXPECT_EQ(DecodePacket(Link->Sent[from])[0]->Parameter(0)->AsInt(), 1);
    EXPECT_FALSE(Osc->IsSendingReliableData());
    EXPECT_FALSE(Dev->IsConnected());
    EXPECT_TRUE(Dev->IsRebooting());
    // Nothing numbered goes while it reboots.
    Osc->SendReliableMethods({Method("/during")}, {});
    EXPECT_EQ(PacketList(from).size(), 1);
}

TEST_F(OSCDeviceOnTheClock, ALostDeviceDropsItsQueueAndIsNotRespondingUntilDiscoveryHearsIt) {
    Link->Server()->SetOSCTxDelay(0);
    ASSERT_TRUE(Dev->Connect());
    Answering = false;
    int told = 0;
    Osc->SendReliableMethods({Method("/dropped")}, [&](const TOSCMethodArray&) { ++told; });
    Osc->SendReliableMethods({Method("/dropped/too")}, {});
    Clock.Advance(Timing<TDeviceTiming>().LossBoundMs());
    ASSERT_TRUE(Dev->IsNotResponding());
    EXPECT_FALSE(Osc->IsSendingReliableData());
    EXPECT_FALSE(Dev->IsConnected());
    EXPECT_EQ(told, 0);

    // While it is away a reliable send goes as one plain bundle, and nothing waits.
    Settle();
    std::size_t from = Link->Sent.size();
    Osc->SendReliableMethods({Method("/a"), Method("/b")}, {});
    Settle();
    EXPECT_EQ(Packets(from), QStringLiteral("/a+/b"));
    EXPECT_FALSE(Osc->IsSendingReliableData());
    EXPECT_TRUE(Dev->IsNotResponding());

    // Discovery hears it again: it responds, but it is not connected by itself and nothing of
    // what was dropped goes to it.
    from = Link->Sent.size();
    Answering = true;
    Dev->RefreshFromNetwork({{QStringLiteral("dev_ver"), QStringLiteral("0.9.51")},
                             {QStringLiteral("app_ver"), QStringLiteral("1.2.3")}});
    PumpFor(50);
    EXPECT_FALSE(Dev->IsNotResponding());
    EXPECT_FALSE(Dev->IsConnected());
    EXPECT_EQ(Packets(from), QString());

    // Connected again: renegotiated, numbered from 1, only what is sent now.
    ASSERT_TRUE(Dev->Connect());
    Osc->SendReliableMethods({Method("/fresh")}, {});
    ASSERT_TRUE(PumpUntil([&] { return !Osc->IsSendingReliableData(); }, 10000));
    Settle();
    EXPECT_EQ(Packets(from),
              QStringLiteral("/osc/flow | /osc/passGet | /osc/getOptions | /osc/flow+/fresh"));
    EXPECT_EQ(Numbers(from), std::vector<int>{1});
    EXPECT_EQ(told, 0);
}

TEST_F(OSCDeviceWire, QuittingSaysGoodbyeAndWaitsOnlyTheOneBound) {
    struct Case {
        const char* What;
        bool Answering;
    };
    // Resends far apart: a silent device's own disconnection (five of them) takes 3 s, far
    // beyond the quit's bound even with a loaded machine's delays on top of it.
    Timings.Change([](TDeviceTiming& t) {
        t.ResendMs = 600;
        t.MaxTrials = 5;
    });
    for (const Case& c : {Case{"answering", true}, Case{"silent", false}}) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(Dev->Connect());
        Settle();
        Answering = c.Answering;
        const std::size_t from = Link->Sent.size();
        QElapsedTimer clock;
        clock.start();
        DisconnectDevicesForQuit({Dev}, 200);
        // The device's own disconnection would wait five resends; the quit waits its bound.
        EXPECT_LT(clock.elapsed(), 200 + 1500);
        EXPECT_FALSE(Dev->IsConnected());
        EXPECT_FALSE(Osc->IsSendingReliableData());
        Settle();
        ASSERT_FALSE(PacketList(from).isEmpty());
        EXPECT_EQ(PacketList(from).front(), QStringLiteral("/osc/flow+/osc/disconnect"));
        // Let go: nothing more goes to it.
        const std::size_t after = Link->Sent.size();
        PumpFor(3 * Timing<TDeviceTiming>().ResendMs);
        EXPECT_EQ(Link->Sent.size(), after);
        Answering = true;
    }
}

TEST_F(OSCDeviceWire, DestroyingAConnectedDeviceSendsItsGoodbyeOnceAndWaitsForNothing) {
    ASSERT_TRUE(Dev->Connect());
    Settle();
    Answering = false;
    const std::size_t from = Link->Sent.size();
    Osc.reset();
    // A disconnection that waited would run a wait (and the event loop with it) until its
    // answer or the device's loss: a probe on the event loop sees it.
    int waitsSeen = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] { waitsSeen += WaitProcessingMessagesDepth(); });
    probe.start();
    Dev.reset();
    probe.stop();
    EXPECT_EQ(waitsSeen, 0);
    Settle();
    EXPECT_EQ(Packets(from), QStringLiteral("/osc/flow+/osc/disconnect"));
}
