// The older-protocol client against a fake medium: what goes on the wire, and what the
// client reports, for a silent device, an acknowledging device and received packets.
#include "devcomm/older/OTClient.h"
#include "FirmwareTestFiles.h"
#include "foundation/ProgressManager.h"
#include "foundation/WaitLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

using namespace korvel;
using korvel::test::WaitFor;

namespace {

// The silence watchdog (IdleMs) is out of the way: the client's threads run on the real
// clock, and on a loaded machine a test may well spend a second between two of its steps. A
// ping queued meanwhile would stand before what the test sends (and a silent device would
// lose the connection): only the tests of the watchdog shorten it.
constexpr TOTClientTiming kFast{/*ResendMs*/ 60, /*MaxRetransmissions*/ 10, /*IdleMs*/ 60000,
                                /*TxPauseMs*/ 1, /*HandOverMs*/ 1};
// For tests in which no packet is ever sent again: the waits of the client, bounded by the
// resends, last as long as the threads take, however slowly they are scheduled.
constexpr TOTClientTiming kNoResend{/*ResendMs*/ 60000, /*MaxRetransmissions*/ 10,
                                    /*IdleMs*/ 60000, /*TxPauseMs*/ 1, /*HandOverMs*/ 1};

// True when ACall ran the event loop before it returned (a wait of its own): a zero-time
// timer started before it fires only inside such a loop.
bool RunsTheEventLoop(const std::function<void()>& ACall) {
    bool ran = false;
    QObject context;
    QTimer::singleShot(0, &context, [&ran] { ran = true; });
    ACall();
    return ran;
}

struct TSent {
    std::uint16_t orden;
    std::uint32_t numPacket;
    QByteArray bytes;
};

// A client whose medium records every datagram; with AutoAck it also plays a device that
// acknowledges every numbered packet at once.
class TFakeClient : public TOTClient {
public:
    explicit TFakeClient(bool AAutoAck, const TOTClientTiming& ATiming = kFast)
        : TOTClient(ATiming), FAutoAck(AAutoAck) {
        fVProt = 9;
        fVBoot = 14;
        fVDisp = 1;
    }
    std::vector<TSent> Sent() {
        std::lock_guard<std::mutex> l(FMutex);
        return FSent;
    }
    std::vector<TSent> SentOf(std::uint16_t AOrden) {
        std::vector<TSent> r;
        for (auto& s : Sent())
            if (s.orden == AOrden) r.push_back(s);
        return r;
    }
    void SetVersions(std::uint16_t p, std::uint16_t b, std::uint8_t d) {
        fVProt = p;
        fVBoot = b;
        fVDisp = d;
    }
    int Latest = 1;
    std::vector<TSent>* Mirror = nullptr; // also records here (outlives the client)
    std::vector<int> Disconnects;
    std::vector<TOTDeviceEvent> Notifies;
    int AfterConnects = 0;
    std::vector<std::uint32_t> Received;     // numPacket of delivered packets
    std::vector<std::uint16_t> Acknowledged; // orden of acknowledged own packets

    static QByteArray Header(std::uint16_t orden, std::uint32_t num, const QByteArray& extra = {}) {
        pkt_postCabecera h;
        return BuildOstrelPacket(h, 9, orden, num, extra, enBigEndian);
    }

protected:
    void SendData(const QByteArray& AData) override {
        auto p = CreatePacket(AData);
        ASSERT_TRUE(p);
        auto* h = static_cast<pkt_postCabecera*>(p.get());
        {
            std::lock_guard<std::mutex> l(FMutex);
            FSent.push_back({h->orden, h->numPacket, AData});
            if (Mirror) Mirror->push_back({h->orden, h->numPacket, AData});
        }
        if (FAutoAck && h->orden != ordAck) RecibeDatos(Header(ordAck, h->numPacket + 1));
    }
    bool CanReachDevice() override { return true; }
    int getLatestVersion() override { return Latest; }
    void DoAfterConnect() override {
        ++AfterConnects;
        TOTClient::DoAfterConnect();
    }
    void DoDisconnected(int k) override { Disconnects.push_back(k); }
    void DoDeviceNotify(TOTDeviceEvent e) override { Notifies.push_back(e); }
    void DoPacketReceived(const pkt_cabecera& p, const QByteArray& e) override {
        Received.push_back(static_cast<const pkt_postCabecera&>(p).numPacket);
        TOTClient::DoPacketReceived(p, e); // last: the handler may free this client
    }
    void DoPacketSent(const pkt_cabecera& p, const QByteArray&) override {
        Acknowledged.push_back(p.orden);
    }

private:
    bool FAutoAck;
    std::mutex FMutex;
    std::vector<TSent> FSent;
};

TEST(OTClient, SilentDeviceGetsTenSendsThenTheConnectionIsLost) {
    // The resends alone lose the connection.
    auto c = TIaAObject::Create<TFakeClient>(false);
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return !c->Disconnects.empty(); }, 10000));
    EXPECT_EQ(c->Disconnects, std::vector<int>{1});
    EXPECT_FALSE(c->IsConnected());
    const auto sent = c->Sent();
    ASSERT_EQ(sent.size(), 10u);
    for (const auto& s : sent) {
        EXPECT_EQ(s.orden, ordConnect);
        EXPECT_EQ(s.numPacket, 0u);
    }
    EXPECT_EQ(c->AfterConnects, 0);
    // Nothing more goes out once the connection is lost.
    WaitProcessingMessages([] { return false; }, 3 * kFast.ResendMs);
    EXPECT_EQ(c->Sent().size(), 10u);
}

TEST(OTClient, AcknowledgedPacketsLeaveTheQueueInOrder) {
    // Every packet is acknowledged at once: no resend is due while the test runs, however
    // slowly the threads are scheduled.
    TOTClientTiming timing = kFast;
    timing.ResendMs = 60000;
    auto c = TIaAObject::Create<TFakeClient>(true, timing);
    ASSERT_TRUE(c->Connect());
    for (std::uint32_t i = 0; i < 5; ++i)
        c->enviaPeticionLectura(0x1FF, 1, 0x100 * i, 16);
    ASSERT_TRUE(WaitFor([&] { return c->Acknowledged.size() == 6; }));
    EXPECT_EQ(c->AfterConnects, 1);
    EXPECT_EQ(c->Acknowledged.front(), ordConnect);
    const auto reads = c->SentOf(ordPeticionLectura);
    ASSERT_EQ(reads.size(), 5u); // each once: every one was acknowledged at once
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(reads[i].numPacket, i + 1);
        auto p = CreatePacket(reads[i].bytes);
        auto* r = dynamic_cast<pkt_peticionLectura*>(p.get());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->memoria, 0xFF); // sent as its low byte
        EXPECT_EQ(r->dir, 0x100 * i);
    }
    EXPECT_EQ(c->TxQueueCount(), 0);
    EXPECT_TRUE(c->BufferList().GetBuffer(QStringLiteral("BURST")));
    EXPECT_TRUE(c->BufferList().GetBuffer(QStringLiteral("CONT")));
}

TEST(OTClient, ReceivedPacketsAreDeliveredOnceAndInOrder) {
    auto c = TIaAObject::Create<TFakeClient>(true);
    ASSERT_TRUE(c->Connect());
    // 0, duplicate 0, 2 (ahead of its turn), 1, 2, each once the ACK of the one before has
    // gone (ACKs asked for meanwhile would go as one: the newest number stands for them all).
    for (std::uint32_t n : {0u, 0u, 2u, 1u, 2u}) {
        const std::size_t acks = c->SentOf(ordAck).size();
        c->RecibeDatos(TFakeClient::Header(ordRespuestaPaginas, n, QByteArray(4, '\0')));
        ASSERT_TRUE(WaitFor([&] { return c->SentOf(ordAck).size() == acks + 1; })) << n;
    }
    ASSERT_TRUE(WaitFor([&] { return c->Received.size() == 3; }));
    EXPECT_EQ(c->Received, (std::vector<std::uint32_t>{0, 1, 2}));
    std::vector<std::uint32_t> acks;
    for (const auto& a : c->SentOf(ordAck))
        acks.push_back(a.numPacket);
    EXPECT_EQ(acks, (std::vector<std::uint32_t>{1, 1, 1, 2, 3}));

    // Garbage and packets in the other byte order or shorter than a header are ignored.
    c->RecibeDatos(QByteArray("\x45\x42\x00", 3));
    pkt_postCabecera h;
    c->RecibeDatos(BuildOstrelPacket(h, 9, ordPing, 3, {}, enLittleEndian));
    WaitProcessingMessages([] { return false; }, 100);
    EXPECT_EQ(c->Received.size(), 3u);
    EXPECT_EQ(c->SentOf(ordAck).size(), 5u);
}

TEST(OTClient, ResetIsSentOnceAndDropsTheDevice) {
    auto c = TIaAObject::Create<TFakeClient>(false, kNoResend);
    ASSERT_TRUE(c->Connect());
    c->RecibeDatos(TFakeClient::Header(ordAck, 1)); // the device took the connect
    ASSERT_TRUE(WaitFor([&] { return c->AfterConnects == 1; }));
    c->ResetDevice();
    EXPECT_EQ(c->Disconnects, std::vector<int>{1});
    EXPECT_EQ(c->Notifies, std::vector<TOTDeviceEvent>{deRemovedDevice});
    WaitProcessingMessages([] { return false; }, 4 * kFast.ResendMs);
    EXPECT_EQ(c->SentOf(ordReset).size(), 1u);
    EXPECT_EQ(c->TxQueueCount(), 0);
}

TEST(OTClient, DisconnectIsSentOnceEvenUnanswered) {
    auto c = TIaAObject::Create<TFakeClient>(false);
    ASSERT_TRUE(c->Connect());
    c->RecibeDatos(TFakeClient::Header(ordAck, 1));
    ASSERT_TRUE(WaitFor([&] { return c->AfterConnects == 1; }));
    c->Disconnect();
    EXPECT_EQ(c->Disconnects, std::vector<int>{0});
    WaitProcessingMessages([] { return false; }, 4 * kFast.ResendMs);
    EXPECT_EQ(c->SentOf(ordDisconnect).size(), 1u);
}

TEST(OTClient, DisconnectAndResetAskedForInsideAnotherWaitStillGoOnTheWire) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "disconnect");
        auto c = TIaAObject::Create<TFakeClient>(false);
        ASSERT_TRUE(c->Connect());
        c->RecibeDatos(TFakeClient::Header(ordAck, 1));
        ASSERT_TRUE(WaitFor([&] { return c->AfterConnects == 1; }));
        // Another operation waits (for an answer that comes later); a timer inside that wait
        // asks for the disconnect or the reset, which waits in turn.
        bool answered = false;
        bool asked = false;
        QObject timers; // the timers below die with this pass
        QTimer::singleShot(5, &timers, [&] {
            if (reset)
                c->ResetDevice();
            else
                c->Disconnect();
            asked = true;
        });
        QTimer::singleShot(40, &timers, [&] { answered = true; });
        EXPECT_EQ(WaitProcessingMessages([&] { return answered; }, 3000), TWaitResult::Done);
        EXPECT_TRUE(asked);
        EXPECT_EQ(c->SentOf(reset ? ordReset : ordDisconnect).size(), 1u);
        EXPECT_EQ(c->Disconnects, std::vector<int>{reset ? 1 : 0});
        EXPECT_FALSE(c->IsConnected());
        EXPECT_EQ(c->TxQueueCount(), 0);
    }
}

TEST(OTClient, DevicesAreLetGoTogetherWithinOneBoundedWait) {
    // One device acknowledges its goodbye, one hears nothing; neither holds the quit longer
    // than the one bound, and both goodbyes are on the wire. The devices' time stands still
    // (the silent one is neither asked again nor given up, however slow the machine): what
    // is checked is that nothing but the quit's own bounded wait runs the event loop.
    korvel::test::TFakeClock clock;
    auto answering = TIaAObject::Create<TFakeClient>(true);
    auto silent = TIaAObject::Create<TFakeClient>(false);
    ASSERT_TRUE(answering->Connect());
    ASSERT_TRUE(silent->Connect());
    silent->RecibeDatos(TFakeClient::Header(ordAck, 1));
    ASSERT_TRUE(
        WaitFor([&] { return answering->AfterConnects == 1 && silent->AfterConnects == 1; }));
    silent->enviaLecturaPaginas(0); // never acknowledged: stays in flight
    std::vector<IDeviceGoodbye*> both{answering.get(), silent.get()};
    EXPECT_FALSE(RunsTheEventLoop([&] {
        for (auto* d : both)
            d->SendGoodbye();
    }));
    // The quit's one bound: the silent device is not done within it.
    EXPECT_EQ(WaitProcessingMessages(
                  [&] { return answering->GoodbyeDone() && silent->GoodbyeDone(); }, 300),
              TWaitResult::TimedOut);
    // (The answering one is, once its transmit thread has run: on a loaded machine that may
    // take longer than the bound.)
    ASSERT_TRUE(WaitFor([&] { return answering->GoodbyeDone(); }));
    EXPECT_FALSE(silent->GoodbyeDone());
    EXPECT_FALSE(RunsTheEventLoop([&] {
        for (auto* d : both)
            d->LetGo();
    }));
    EXPECT_EQ(answering->SentOf(ordDisconnect).size(), 1u);
    EXPECT_EQ(answering->Disconnects, std::vector<int>{0});
    EXPECT_EQ(silent->Disconnects, std::vector<int>{0});
    EXPECT_FALSE(silent->IsConnected());
    // The destruction of a client still connected sends its goodbye once and waits for nothing
    // (a disconnection that waited would take its repetitions and a second more).
    std::vector<TSent> wire;
    auto late = TIaAObject::Create<TFakeClient>(false);
    late->Mirror = &wire;
    ASSERT_TRUE(late->Connect());
    ASSERT_TRUE(WaitFor([&] { return !late->Sent().empty(); })); // the connect is out
    EXPECT_FALSE(RunsTheEventLoop([&] { late.reset(); }));
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire.back().orden, ordDisconnect);
}

TEST(OTClient, CommandsReachOnlyUpToDateFirmwareUnlessForced) {
    struct Case {
        std::uint16_t prot, boot;
        std::uint8_t disp;
        int latest, grade;
    };
    const Case cases[] = {
        {8, 14, 1, 1, 3}, {10, 14, 1, 1, 4}, {9, 15, 1, 1, 2}, {9, 14, 3, 2, 2},
        {9, 13, 1, 1, 1}, {9, 14, 1, 2, 1},  {9, 14, 2, 2, 0},
    };
    auto c = TIaAObject::Create<TFakeClient>(true);
    for (const auto& k : cases) {
        c->SetVersions(k.prot, k.boot, k.disp);
        c->Latest = k.latest;
        EXPECT_EQ(c->NotUpdated(), k.grade) << k.prot << " " << k.boot << " " << int(k.disp);
    }
    c->SetVersions(9, 13, 1); // needs an update
    c->Latest = 1;
    ASSERT_TRUE(c->Connect());
    c->enviaLecturaPaginas(0x10);
    pkt_enviaPagina forced;
    forced.dirInicial = 0x20;
    forced.options = OSTREL_OPT_FORCE;
    c->enviaPkt(forced, ordEnviaPagina);
    ASSERT_TRUE(WaitFor([&] { return c->Acknowledged.size() == 2; }));
    const auto pages = c->SentOf(ordEnviaPagina);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bytes.mid(12, 8), QByteArray::fromHex("0000000000000020"));
}

TEST(OTClient, TimeStampTravelsAsTheDoubleBitsInTwoHalves) {
    auto c = TIaAObject::Create<TFakeClient>(true);
    ASSERT_TRUE(c->Connect());
    c->SetTimeStamp(46000.5); // 0x40E6761000000000
    ASSERT_TRUE(WaitFor([&] { return c->SentOf(ordCambiaConfig).size() == 1; }));
    EXPECT_EQ(c->SentOf(ordCambiaConfig)[0].bytes.mid(16),
              QByteArray::fromHex("00000000 0004 0000 00000000 40E67610").append(20, '\0'));

    struct Case {
        std::uint16_t vProt;
        std::uint32_t hw, lw;
        double expected;
    };
    for (const Case& k : {Case{9, 0x40E67610, 0, 46000.5}, Case{6, 0x40E67610, 0, 0},
                          Case{9, 0x7FF80000, 0, 0}, Case{9, 0x7FF00000, 0, 0}}) {
        pkt_respuestaDiscover r;
        r.vProt = k.vProt;
        r.timeStampHW = k.hw;
        r.timeStampLW = k.lw;
        r.vHardware = 7;
        c->UpdateFromDiscover(r);
        EXPECT_EQ(c->TimeStamp(), k.expected) << k.vProt << " " << std::hex << k.hw;
        EXPECT_EQ(c->VHardware(), 7);
    }
}

TEST(OTClient, IdleConnectionSendsAPing) {
    TOTClientTiming timing = kFast;
    timing.IdleMs = 400;
    auto c = TIaAObject::Create<TFakeClient>(true, timing);
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return !c->SentOf(ordPing).empty(); }, 10000));
    EXPECT_TRUE(c->IsConnected());
}

QByteArray Firmware(std::uint32_t total, std::initializer_list<std::pair<std::uint32_t, int>> recs,
                    int cut = 0) {
    QByteArray f;
    for (int i = 0; i < 4; ++i)
        f.append(static_cast<char>((total >> (8 * i)) & 0xFF));
    int fill = 1;
    for (auto [dir, len] : recs) {
        for (int i = 3; i >= 0; --i)
            f.append(static_cast<char>((dir >> (8 * i)) & 0xFF));
        f.append(static_cast<char>(len));
        const int padded = (len + 15) / 16 * 16;
        for (int i = 0; i < padded; ++i)
            f.append(static_cast<char>(i < len ? fill++ : 0));
    }
    // A record cut short runs into the trailer that follows.
    f.chop(cut);
    return devtest::SealFirmwareFile(f, 0x85);
}

TEST(OTClient, FirmwareRecordsArePaddedAndBoundedByHeaderAndTrailer) {
    {
        auto c = TIaAObject::Create<TFakeClient>(true);
        ASSERT_TRUE(c->Connect());
        std::vector<std::pair<int, int>> progress;
        c->SetOnUpdating([&](TOTClient*, int s, int t) { progress.push_back({s, t}); });
        EXPECT_EQ(c->enviaUpdateData(Firmware(21, {{0x1000, 5}, {0x2000, 16}}), 0x0207, 9), 0);
        const auto ups = c->SentOf(ordUpdate);
        ASSERT_EQ(ups.size(), 3u);
        auto first = CreatePacket(ups[0].bytes);
        auto* u0 = dynamic_cast<pkt_update*>(first.get());
        ASSERT_TRUE(u0);
        EXPECT_EQ(u0->status, 1u);
        EXPECT_EQ(u0->numBytes, 21u);
        EXPECT_EQ(u0->newVersion, 0x0207u);
        auto second = CreatePacket(ups[1].bytes);
        auto* u1 = dynamic_cast<pkt_update*>(second.get());
        ASSERT_TRUE(u1);
        EXPECT_EQ(u1->status, 2u);
        EXPECT_EQ(u1->dir, 0x1000u);
        EXPECT_EQ(u1->numBytes, 5u);
        EXPECT_EQ(u1->AdditionalData, QByteArray::fromHex("0102030405000000000000000000000000"
                                                          "")
                                          .left(16));
        EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{5, 21}, {21, 21}}));
        EXPECT_EQ(c->SentOf(ordReset).size(), 1u);
        EXPECT_FALSE(c->IsConnected());
        EXPECT_FALSE(c->Updating());
    }
    struct Bad {
        const char* what;
        QByteArray file;
        std::uint16_t vprot;
    };
    const Bad bad[] = {
        {"protocol version 3", Firmware(5, {{0x1000, 5}}), 3},
        {"protocol version 65535", Firmware(5, {{0x1000, 5}}), 65535},
        {"no total", QByteArray("\x05\x00", 2), 9},
        {"no trailer", Firmware(5, {{0x1000, 5}}).chopped(8), 9},
        {"record data cut short", Firmware(5, {{0x1000, 5}}, 1), 9},
        {"record header cut short", Firmware(5, {{0x1000, 5}}, 14), 9},
        // The trailer's bytes would follow as a record.
        {"total larger than the records", Firmware(40, {{0x1000, 5}}), 9},
        {"second record reaches into the trailer", Firmware(21, {{0x1000, 5}, {0x2000, 16}}, 4), 9},
    };
    for (const auto& b : bad) {
        auto c = TIaAObject::Create<TFakeClient>(true);
        ASSERT_TRUE(c->Connect());
        ASSERT_TRUE(WaitFor([&] { return c->AfterConnects == 1; }));
        EXPECT_EQ(c->enviaUpdateData(b.file, 1, b.vprot), 1) << b.what;
        // The whole file is checked first: nothing of a bad one goes to the device.
        EXPECT_TRUE(c->SentOf(ordUpdate).empty()) << b.what;
        EXPECT_TRUE(c->SentOf(ordReset).empty()) << b.what;
        EXPECT_TRUE(c->IsConnected()) << b.what;
    }
}

TEST(OTClient, OperatorCancelsTheUpdateThroughItsProgressTicket) {
    auto c = TIaAObject::Create<TFakeClient>(true, kNoResend);
    ASSERT_TRUE(c->Connect());
    korvel::test::TRecordingDialogs dialogs;
    dialogs.Script({TDialogAnswer::Yes});
    auto pm = GetProgressManager();
    auto* manager = dynamic_cast<TProgressManager*>(pm.get());
    ASSERT_TRUE(manager);
    c->SetOnUpdating([&](TOTClient*, int, int) {
        EXPECT_EQ(manager->TicketCount(), 1);
        EXPECT_TRUE(manager->RequestInterrupt());
    });
    EXPECT_EQ(c->enviaUpdateData(Firmware(21, {{0x1000, 5}, {0x2000, 16}}), 1, 9), 1);
    EXPECT_EQ(dialogs.Asked(),
              QStringList{QStringLiteral("Are you sure you want to cancel the update?")});
    EXPECT_EQ(c->SentOf(ordUpdate).size(), 2u); // the start and the first record only
    EXPECT_EQ(c->SentOf(ordReset).size(), 1u);
    EXPECT_EQ(manager->TicketCount(), 0);
}

TEST(OTClient, ARefusedDisconnectDoesNotHoldUpTeardown) {
    auto c = TIaAObject::Create<TFakeClient>(true);
    ASSERT_TRUE(c->Connect());
    int asked = 0;
    c->SetOnBeforeDisconnect([&](TOTClient*, bool& allow) {
        ++asked;
        allow = false;
    });
    c->Disconnect();
    EXPECT_TRUE(c->IsConnected());
    c.reset(); // returns: the threads stop, nothing waits for the refused disconnect
    EXPECT_EQ(asked, 2);
}

TEST(OTClient, AHandlerMayReleaseTheLastReference) {
    auto c = TIaAObject::Create<TFakeClient>(true);
    ASSERT_TRUE(c->Connect());
    bool released = false;
    c->SetOnPacketReceived([&](TOTClient*, const pkt_cabecera&, const QByteArray&) {
        c.reset(); // from inside the hand-over timer
        released = true;
    });
    c->RecibeDatos(TFakeClient::Header(ordRespuestaPaginas, 0, QByteArray(4, '\0')));
    ASSERT_TRUE(WaitFor([&] { return released; }));
    // The same from the acknowledgement of the connect, which fires two events.
    c = TIaAObject::Create<TFakeClient>(true);
    int after = 0;
    c->SetOnAfterConnect([&](TOTClient*) {
        ++after;
        c.reset();
    });
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return after == 1; }));
    WaitProcessingMessages([] { return false; }, 30);
}

// A client whose network side runs only when the test says so: no threads, and a hand-over
// timer too slow to tick during the test. A packet is given up at its first repetition.
class TSteppedClient : public TOTClient {
public:
    TSteppedClient()
        : TOTClient({/*ResendMs*/ 0, /*MaxRetransmissions*/ 1, /*IdleMs*/ 400,
                     /*TxPauseMs*/ 1, /*HandOverMs*/ 3600 * 1000}) {
        fVProt = 9;
    }
    using TOTClient::HandOverTick;
    using TOTClient::TransmitPass;
    std::vector<int> Disconnects;

protected:
    void StartThreads() override {}
    void SendData(const QByteArray&) override {}
    bool CanReachDevice() override { return true; }
    void DoDisconnected(int k) override { Disconnects.push_back(k); }
};

TEST(OTClient, ALossOfAnEarlierConnectionLeavesTheNewOneAlone) {
    auto c = TIaAObject::Create<TSteppedClient>();
    ASSERT_TRUE(c->Connect());
    c->TransmitPass(); // "Connect" goes out
    c->TransmitPass(); // unanswered: the connection is lost, reported at the next tick
    // Before that tick the connection ends and a new one begins.
    c->LetGo();
    ASSERT_TRUE(c->Connect());
    c->HandOverTick();
    EXPECT_TRUE(c->IsConnected());
    EXPECT_EQ(c->Disconnects, std::vector<int>{0});

    // A loss of the connection that is current still ends it.
    c->TransmitPass();
    c->TransmitPass();
    c->HandOverTick();
    EXPECT_FALSE(c->IsConnected());
    EXPECT_EQ(c->Disconnects, (std::vector<int>{0, 1}));
}

// ---- a device that keeps sending ----------------------------------------------------------

// A client whose network side the test runs pass by pass on a standing clock (a transmit pass
// every 5 ms, as the transmit thread paces them), with a medium that records the wire.
class TPassClient : public TOTClient {
public:
    explicit TPassClient(int AResendMs)
        : TOTClient({AResendMs, /*MaxRetransmissions*/ 10, /*IdleMs*/ 3600 * 1000,
                     /*TxPauseMs*/ 5, /*HandOverMs*/ 3600 * 1000}) {
        fVProt = 9;
        fVBoot = 14;
        fVDisp = 1;
    }
    using TOTClient::HandleDatagram;
    using TOTClient::HandOverTick;
    using TOTClient::TransmitPass;
    std::vector<TSent> Wire;
    std::vector<std::uint32_t> Received; // numPacket of delivered packets
    std::vector<int> Disconnects;

protected:
    void StartThreads() override {}
    void SendData(const QByteArray& AData) override {
        auto p = CreatePacket(AData);
        ASSERT_TRUE(p);
        const auto* h = static_cast<const pkt_postCabecera*>(p.get());
        Wire.push_back({h->orden, h->numPacket, AData});
    }
    bool CanReachDevice() override { return true; }
    void DoDisconnected(int k) override { Disconnects.push_back(k); }
    void DoPacketReceived(const pkt_cabecera& p, const QByteArray&) override {
        Received.push_back(static_cast<const pkt_postCabecera&>(p).numPacket);
    }
};

constexpr std::uint32_t kPassMs = 5;

// A packet of the device's own ("Reply pages").
QByteArray DevicePacket(std::uint32_t ANumber) {
    return TFakeClient::Header(ordRespuestaPaginas, ANumber, QByteArray(4, '\0'));
}

// What the device streams: the number of its I-th packet.
struct TDeviceStream {
    const char* name;
    std::uint32_t (*number)(int i);
};
const TDeviceStream kStreams[] = {
    {"duplicates", [](int) { return 0u; }},
    {"in order", [](int i) { return static_cast<std::uint32_t>(i); }},
    {"ahead of their turn", [](int i) { return 5u + static_cast<std::uint32_t>(i); }},
};

// The connect on the wire and acknowledged: the connection is up.
void ConnectPassClient(TPassClient& c) {
    ASSERT_TRUE(c.Connect());
    c.TransmitPass();
    ASSERT_EQ(c.Wire.size(), 1u);
    c.HandleDatagram(TFakeClient::Header(ordAck, 1));
    c.Wire.clear();
}

TEST(OTClient, OwnPacketsKeepTheirPaceWhileTheDeviceStreams) {
    // 2,000 datagrams a second for 2 s, then none for 2 s; the operator sends a packet every
    // 100 ms throughout, which the device acknowledges before the next pass.
    constexpr int kPerPass = 10, kStreamPasses = 400, kQuietPasses = 400, kOwnEvery = 20;
    for (const TDeviceStream& stream : kStreams) {
        SCOPED_TRACE(stream.name);
        korvel::test::TFakeClock clock;
        auto c = TIaAObject::Create<TPassClient>(/*ResendMs*/ 1000);
        ConnectPassClient(*c);
        std::map<std::uint32_t, int> queuedAt, sentAt; // own packet: pass
        std::vector<std::uint32_t> toAcknowledge;
        int fed = 0, largestQueue = 0, passesWithTwoAcks = 0, streamPassesWithoutAck = 0;
        int quietPassAcks = 0, acksWithAnOldNumber = 0;
        std::uint32_t lastAck = 0;
        for (int pass = 0; pass < kStreamPasses + kQuietPasses; ++pass) {
            for (std::uint32_t n : toAcknowledge)
                c->HandleDatagram(TFakeClient::Header(ordAck, n + 1));
            toAcknowledge.clear();
            const bool streaming = pass < kStreamPasses;
            if (streaming)
                for (int i = 0; i < kPerPass; ++i)
                    c->HandleDatagram(DevicePacket(stream.number(fed++)));
            if (pass % kOwnEvery == 0) {
                queuedAt[c->Counter(TOTClientThreadSafeInfo::TxCounter)] = pass;
                c->enviaLecturaPaginas(static_cast<std::uint32_t>(pass));
            }
            const std::uint32_t expected = c->Counter(TOTClientThreadSafeInfo::RxCounter);
            const std::size_t before = c->Wire.size();
            c->TransmitPass();
            largestQueue = std::max(largestQueue, c->TxQueueCount());
            int acks = 0;
            for (std::size_t i = before; i < c->Wire.size(); ++i) {
                const TSent& s = c->Wire[i];
                if (s.orden == ordAck) {
                    ++acks;
                    lastAck = s.numPacket;
                    acksWithAnOldNumber += s.numPacket != expected;
                } else if (sentAt.emplace(s.numPacket, pass).second) {
                    toAcknowledge.push_back(s.numPacket);
                }
            }
            passesWithTwoAcks += acks > 1;
            streamPassesWithoutAck += streaming && acks == 0;
            quietPassAcks += !streaming ? acks : 0;
            clock.Advance(kPassMs);
            if (pass % 2 == 1) c->HandOverTick(); // every 10 ms
        }
        // Every own packet went out in the pass after it was queued, during the stream as after
        // it, and the queue held no more than the packet in flight and the next one.
        int latest = 0;
        for (const auto& [number, queued] : queuedAt) {
            const auto sent = sentAt.find(number);
            ASSERT_NE(sent, sentAt.end()) << "own packet " << number << " never sent";
            latest = std::max(latest, sent->second - queued);
        }
        EXPECT_LE(latest, 1);
        EXPECT_LE(largestQueue, 2);
        // One ACK a pass while datagrams come, none after: each carries the number the client
        // expects next as it stood when the pass began, the newest standing for all before it.
        EXPECT_EQ(passesWithTwoAcks, 0);
        EXPECT_EQ(streamPassesWithoutAck, 0);
        EXPECT_EQ(quietPassAcks, 0);
        EXPECT_EQ(acksWithAnOldNumber, 0);
        EXPECT_EQ(lastAck, c->Counter(TOTClientThreadSafeInfo::RxCounter));
        // What the device hears: duplicates are acknowledged again with the number after them,
        // packets ahead of their turn with the number still expected, and packets in order with
        // the number after the last one taken; those taken reach the GUI thread once, in order.
        while (static_cast<std::uint32_t>(c->Received.size()) <
               c->Counter(TOTClientThreadSafeInfo::RxCounter))
            c->HandOverTick();
        std::vector<std::uint32_t> taken(c->Counter(TOTClientThreadSafeInfo::RxCounter));
        std::iota(taken.begin(), taken.end(), 0u);
        EXPECT_EQ(c->Received, taken);
        if (std::string(stream.name) == "duplicates") EXPECT_EQ(lastAck, 1u);
        if (std::string(stream.name) == "ahead of their turn") EXPECT_EQ(lastAck, 0u);
        if (std::string(stream.name) == "in order") EXPECT_GT(lastAck, 0u);
        EXPECT_TRUE(c->IsConnected());
        EXPECT_TRUE(c->Disconnects.empty());
    }
}

TEST(OTClient, ADeviceStreamLeavesTheResendsTheirTime) {
    // The device acknowledges nothing of the operator's but keeps sending duplicates: the
    // packet is repeated every ResendMs and the connection is lost at the tenth repetition,
    // as with a silent device.
    constexpr int kResendMs = 100;
    korvel::test::TFakeClock clock;
    auto c = TIaAObject::Create<TPassClient>(kResendMs);
    ConnectPassClient(*c);
    c->enviaLecturaPaginas(0x40);
    std::vector<std::int64_t> sends;
    for (int pass = 0; pass < 400 && c->IsConnected(); ++pass) {
        for (int i = 0; i < 10; ++i)
            c->HandleDatagram(DevicePacket(0));
        const std::size_t before = c->Wire.size();
        c->TransmitPass();
        for (std::size_t i = before; i < c->Wire.size(); ++i)
            if (c->Wire[i].orden == ordEnviaPagina) sends.push_back(ClockMs());
        c->HandOverTick();
        clock.Advance(kPassMs);
    }
    ASSERT_EQ(sends.size(), 10u);
    for (std::size_t i = 1; i < sends.size(); ++i)
        EXPECT_EQ(sends[i] - sends[i - 1], kResendMs) << i;
    EXPECT_EQ(c->Disconnects, std::vector<int>{1});
}

TEST(OTClient, PacketsInOrderFasterThanTheGUITakesThemAreHeldBackNotLost) {
    // The device sends 3,000 packets in order at once, then, as a device does, again from the
    // number each ACK asks for; the GUI thread takes one packet a tick. The client never holds
    // more than its bound for the GUI thread, and every packet reaches it once, in order.
    constexpr std::uint32_t kPackets = 3000;
    korvel::test::TFakeClock clock;
    auto c = TIaAObject::Create<TPassClient>(/*ResendMs*/ 1000);
    ConnectPassClient(*c);
    auto waiting = [&] {
        return static_cast<int>(c->Counter(TOTClientThreadSafeInfo::RxCounter) -
                                static_cast<std::uint32_t>(c->Received.size()));
    };
    for (std::uint32_t n = 0; n < kPackets; ++n)
        c->HandleDatagram(DevicePacket(n));
    int mostWaiting = waiting();
    EXPECT_LT(c->Counter(TOTClientThreadSafeInfo::RxCounter), kPackets); // some were held back
    std::uint32_t asked = 0;
    for (int pass = 0; pass < 20000 && c->Received.size() < kPackets; ++pass) {
        const std::size_t before = c->Wire.size();
        c->TransmitPass();
        for (std::size_t i = before; i < c->Wire.size(); ++i)
            if (c->Wire[i].orden == ordAck) asked = c->Wire[i].numPacket;
        for (std::uint32_t n = asked; n < std::min(asked + 20, kPackets); ++n)
            c->HandleDatagram(DevicePacket(n));
        mostWaiting = std::max(mostWaiting, waiting());
        c->HandOverTick();
        c->HandOverTick();
        clock.Advance(kPassMs);
    }
    EXPECT_LE(mostWaiting, TOTClient::MaxReceivedWaiting);
    std::vector<std::uint32_t> all(kPackets);
    std::iota(all.begin(), all.end(), 0u);
    EXPECT_EQ(c->Received, all);
    EXPECT_TRUE(c->IsConnected());
}

// A device's stream on the client's own receive path (about 2,000 datagrams a second) until
// the object goes.
class TDeviceStreamer {
public:
    TDeviceStreamer(TOTClient& AClient, const TDeviceStream& AStream)
        : FThread([this, &AClient, AStream] {
              for (int i = 0; !FStop; ++i) {
                  AClient.RecibeDatos(DevicePacket(AStream.number(i)));
                  ++FSent;
                  if (i % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~TDeviceStreamer() {
        FStop = true;
        FThread.join();
    }
    int Sent() const { return FSent; }

private:
    std::atomic<bool> FStop{false};
    std::atomic<int> FSent{0};
    std::thread FThread;
};

TEST(OTClient, ADeviceStreamHoldsUpNeitherUpdateNorDisconnectResetOrQuit) {
    // Each waits until its own packets are acknowledged, while the device keeps asking for ACKs.
    constexpr TOTClientTiming kTiming{/*ResendMs*/ 300, /*MaxRetransmissions*/ 10,
                                      /*IdleMs*/ 60000, /*TxPauseMs*/ 5, /*HandOverMs*/ 10};
    enum TOperation { opUpdate, opDisconnect, opReset, opQuit };
    const std::pair<TOperation, const char*> operations[] = {
        {opUpdate, "update"}, {opDisconnect, "disconnect"}, {opReset, "reset"}, {opQuit, "quit"}};
    for (const TDeviceStream& stream : kStreams) {
        for (const auto& [operation, name] : operations) {
            SCOPED_TRACE(std::string(stream.name) + ", " + name);
            auto c = TIaAObject::Create<TFakeClient>(true, kTiming);
            ASSERT_TRUE(c->Connect());
            ASSERT_TRUE(WaitFor([&] { return c->AfterConnects == 1; }));
            const TDeviceStreamer streamer(*c, stream);
            ASSERT_TRUE(
                WaitFor([&] { return streamer.Sent() > 100 && !c->SentOf(ordAck).empty(); }));
            switch (operation) {
            case opUpdate:
                EXPECT_EQ(c->enviaUpdateData(Firmware(21, {{0x1000, 5}, {0x2000, 16}}), 1, 9), 0);
                EXPECT_EQ(c->SentOf(ordUpdate).size(), 3u);
                EXPECT_EQ(c->SentOf(ordReset).size(), 1u);
                EXPECT_EQ(c->Disconnects, std::vector<int>{1});
                break;
            case opDisconnect:
                c->Disconnect();
                EXPECT_EQ(c->SentOf(ordDisconnect).size(), 1u);
                EXPECT_EQ(c->Disconnects, std::vector<int>{0});
                break;
            case opReset:
                c->ResetDevice();
                EXPECT_EQ(c->SentOf(ordReset).size(), 1u);
                EXPECT_EQ(c->Disconnects, std::vector<int>{1});
                break;
            case opQuit:
                c->SendGoodbye();
                EXPECT_TRUE(WaitFor([&] { return c->GoodbyeDone(); }));
                c->LetGo();
                EXPECT_EQ(c->SentOf(ordDisconnect).size(), 1u);
                break;
            }
            EXPECT_FALSE(c->IsConnected());
        }
    }
}

TEST(OTClient, OnceADeviceStreamEndsTheQuietConnectionIsKeptAlive) {
    // The transmit thread idles again after the stream's last ACK: a ping follows the
    // silence, the device answers it, and the connection stays.
    TOTClientTiming timing = kFast;
    timing.IdleMs = 400;
    for (const TDeviceStream& stream : kStreams) {
        SCOPED_TRACE(stream.name);
        auto c = TIaAObject::Create<TFakeClient>(true, timing);
        ASSERT_TRUE(c->Connect());
        ASSERT_TRUE(WaitFor([&] { return c->AfterConnects == 1; }));
        {
            const TDeviceStreamer streamer(*c, stream);
            ASSERT_TRUE(
                WaitFor([&] { return streamer.Sent() > 200 && !c->SentOf(ordAck).empty(); }));
        }
        const std::size_t pings = c->SentOf(ordPing).size();
        ASSERT_TRUE(WaitFor([&] { return c->SentOf(ordPing).size() > pings; }, 10000));
        EXPECT_TRUE(c->IsConnected());
        EXPECT_TRUE(c->Disconnects.empty());
    }
}

} // namespace
