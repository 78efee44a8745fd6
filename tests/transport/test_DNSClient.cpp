// The own multicast DNS client and the registry, driven through a fake socket and a fake
// clock: queries, answers, goodbyes, expiry, delivery on the GUI thread, hostile datagrams.
#include "foundation/WaitLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogLines.h"
#include "transport/System.mDNSSD.h"
#include "transport/mDNS_SD.Custom.h"
#include "transport/mDNS_SD.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

using namespace korvel;

namespace {

constexpr std::uint32_t kLocal1 = 0x0A000001; // 10.0.0.1
constexpr std::uint32_t kLocal2 = 0x7F000001; // 127.0.0.1
constexpr std::uint32_t kDevice = 0x0A000007; // 10.0.0.7

struct TFakeSocket;
TFakeSocket* GLastSocket = nullptr;
int GLiveSockets = 0;
int GSocketsMade = 0;

struct TFakeSocket : IMDNSSocket {
    // Which socket this is, counted from the start: unlike its address, never that of a later
    // socket.
    const int Serial = ++GSocketsMade;
    std::vector<std::pair<std::string, std::uint32_t>> Sent;
    std::vector<std::uint32_t> Joined;
    TOnDatagram OnDatagram;
    TFakeSocket() {
        GLastSocket = this;
        ++GLiveSockets;
    }
    ~TFakeSocket() override {
        --GLiveSockets;
        if (GLastSocket == this) GLastSocket = nullptr;
    }
    bool Open(const std::vector<std::uint32_t>& a, TOnDatagram cb, QString&) override {
        Joined = a;
        OnDatagram = std::move(cb);
        return true;
    }
    bool SendMulticast(const std::string& d, std::uint32_t local, QString&) override {
        Sent.emplace_back(d, local);
        return true;
    }
    void Receive(const std::string& d, std::uint32_t from, std::uint32_t intf = 0) {
        OnDatagram(d, from, intf);
    }
};

TDNSService Device(const QString& name, std::uint16_t port = 8000, const QString& ip = "10.0.0.7") {
    TDNSService s;
    s.FInstance = name;
    s.FServiceType = "_osc._udp";
    s.FDomain = "local";
    s.FPort = port;
    s.FIP = ip;
    s.FStrings = {{"hard_addr", "00:11:22:33:44:55"}, {"devtype", "5"}, {"ip0", ip}, {"ip1", ""}};
    return s;
}

std::string Answer(const TDNSService& s) {
    return BuildServiceAnnouncement(s, 1).EncodeToBytes();
}

// The records of the given types of a service's announcement alone, with that TTL, as one
// response (a responder that spreads them over datagrams).
std::string Records(const TDNSService& s, const std::vector<std::uint16_t>& types,
                    std::uint32_t ttl = 120) {
    TDNS_Packet all = BuildServiceAnnouncement(s, 1);
    TDNS_Packet p;
    p.FFlags = 0x8400;
    for (auto& r : all.FRecordsList)
        if (std::find(types.begin(), types.end(), r->FTipo) != types.end()) {
            r->FTTL = ttl;
            p.FRecordsList.push_back(std::move(r));
        }
    p.FANCount = static_cast<std::uint16_t>(p.RecordsCount());
    return p.EncodeToBytes();
}

struct TEvent {
    TServiceAction Action;
    TDNSService* Service;
    QString Instance;
    QString TxtDevtype;
};

class DNSClient : public ::testing::Test {
protected:
    void SetUp() override {
        FSavedSocket = CreateMDNSSocket;
        FSavedAddrs = GetLocalIPv4Addresses;
        CreateMDNSSocket = [] { return std::unique_ptr<IMDNSSocket>(new TFakeSocket); };
        GetLocalIPv4Addresses = [] { return std::vector<std::uint32_t>{kLocal1, kLocal2}; };
        Start(TDNSServices::DNSSD_MULTICAST_ANSWERS);
    }
    void TearDown() override {
        TDNSServices::FreeClass();
        CreateMDNSSocket = FSavedSocket;
        GetLocalIPv4Addresses = FSavedAddrs;
        EXPECT_EQ(GLiveSockets, 0);
    }
    void Start(int flags) {
        TDNSServices::CreateClass(flags);
        TDNSServices::AddNotifyServiceChange(this, [this](TServiceAction a, TDNSService* s) {
            FEvents.push_back({a, s, s->FInstance, s->getStringValue("devtype")});
            if (FThrowOn && *FThrowOn == a) throw std::runtime_error("subscriber failed");
        });
        TDNSServices::FindService("_osc._udp", "local");
    }
    TDNSSDClient* Client() { return TDNSServices::Instance()->ServicesBrowser(); }
    TDNSSDClientIndy* Indy() { return dynamic_cast<TDNSSDClientIndy*>(Client()->BackEnd()); }
    void Receive(const std::string& bytes, std::uint32_t from = kDevice, std::uint32_t intf = 0) {
        GLastSocket->Receive(bytes, from, intf);
        Client()->DeliverQueued();
    }

    korvel::test::TFakeClock FClock{1000000};
    std::vector<TEvent> FEvents;
    std::optional<TServiceAction> FThrowOn;

private:
    decltype(CreateMDNSSocket) FSavedSocket;
    decltype(GetLocalIPv4Addresses) FSavedAddrs;
};

} // namespace

TEST_F(DNSClient, QueriesThroughEveryLocalAddressWithTheAnswerModeAsked) {
    ASSERT_TRUE(Indy());
    EXPECT_EQ(GLastSocket->Joined, (std::vector<std::uint32_t>{kLocal1, kLocal2}));
    ASSERT_EQ(GLastSocket->Sent.size(), 2u);
    EXPECT_EQ(GLastSocket->Sent[0].second, kLocal1);
    EXPECT_EQ(GLastSocket->Sent[1].second, kLocal2);
    TDNS_Packet q;
    ASSERT_EQ(q.DecodeFromBytes(GLastSocket->Sent[0].first), TDNSDecodeResult::Ok);
    ASSERT_EQ(q.QuestionsCount(), 1);
    EXPECT_EQ(q.getQuestion(0).FName, "_osc._udp.local");
    EXPECT_EQ(q.getQuestion(0).FTipo, DNS_TYPE_PTR);
    EXPECT_EQ(q.getQuestion(0).FClase, DNS_CLASS_IN); // multicast answers wanted

    // Without flag 2 (and without the library) the client asks for unicast answers.
    TDNSServices::CreateClass(0);
    ASSERT_TRUE(GLastSocket);
    ASSERT_FALSE(GLastSocket->Sent.empty());
    ASSERT_EQ(q.DecodeFromBytes(GLastSocket->Sent.back().first), TDNSDecodeResult::Ok);
    EXPECT_EQ(q.getQuestion(0).FClase, DNS_CLASS_IN_FLUSH);
}

TEST_F(DNSClient, AnswersBecomeAddedThenRedetectedThenChanged) {
    TDNSService d = Device("node7");
    Receive(Answer(d));
    ASSERT_EQ(FEvents.size(), 1u);
    EXPECT_EQ(FEvents[0].Action, saAdded);
    TDNSService* listed = FEvents[0].Service;
    EXPECT_EQ(listed->FInstance, "node7");
    EXPECT_EQ(listed->FHostName, "node7.local");
    EXPECT_EQ(listed->FIP, "10.0.0.7");
    EXPECT_EQ(listed->FPort, 8000);
    EXPECT_EQ(listed->getStringValue("hard_addr"), "00:11:22:33:44:55");
    EXPECT_EQ(listed->FLastReply, FClock.NowMs());

    FClock.Advance(3000);
    Receive(Answer(d));
    ASSERT_EQ(FEvents.size(), 2u);
    EXPECT_EQ(FEvents[1].Action, saRedetected);
    EXPECT_EQ(FEvents[1].Service, listed);
    EXPECT_EQ(listed->FLastReply, FClock.NowMs());

    d.FStrings[1].Value = "6";
    Receive(Answer(d));
    ASSERT_EQ(FEvents.size(), 3u);
    EXPECT_EQ(FEvents[2].Action, saChanged);
    EXPECT_EQ(FEvents[2].Service, listed); // the registry's own object, updated
    EXPECT_EQ(listed->getStringValue("devtype"), "6");
    EXPECT_EQ(TDNSServices::getServicesCount(""), 1);
}

TEST_F(DNSClient, GoodbyeOwnAndForeignTypeAnswersGiveNothing) {
    TDNS_Packet bye = BuildServiceAnnouncement(Device("gone"), 1);
    bye.FRecordsList[1]->FTTL = 0; // the SRV record
    Receive(bye.EncodeToBytes());
    Receive(Answer(Device("mine")), kLocal1); // sent by this computer
    TDNSService http = Device("web");
    http.FServiceType = "_http._tcp";
    Receive(Answer(http));
    // A query holding answers is still a query.
    TDNS_Packet q = BuildServiceAnnouncement(Device("asker"), 1);
    q.FQuestionsList.push_back({"_osc._udp.local", DNS_TYPE_PTR, 1});
    Receive(q.EncodeToBytes());
    EXPECT_TRUE(FEvents.empty());
    EXPECT_EQ(TDNSServices::getServicesCount(""), 0);
}

TEST_F(DNSClient, TwoServicesInOneAnswerEachTakeTheirOwnAddress) {
    TDNS_Packet p = BuildServiceAnnouncement(Device("alpha", 8001, "10.0.0.11"), 1);
    TDNS_Packet b = BuildServiceAnnouncement(Device("beta", 8002, "10.0.0.12"), 1);
    // Records of beta first, with alpha's A record listed before beta's.
    std::vector<std::unique_ptr<TDNS_Record>> all;
    all.push_back(std::move(b.FRecordsList[1]));
    all.push_back(std::move(p.FRecordsList[1]));
    all.push_back(std::move(p.FRecordsList[3]));
    all.push_back(std::move(b.FRecordsList[3]));
    all.push_back(std::move(b.FRecordsList[2]));
    p.FRecordsList = std::move(all);
    p.FANCount = 5;
    p.FARCount = 0;
    Receive(p.EncodeToBytes());
    ASSERT_EQ(FEvents.size(), 1u);
    EXPECT_EQ(FEvents[0].Instance, "beta");
    EXPECT_EQ(FEvents[0].Service->FIP, "10.0.0.12");
    EXPECT_EQ(FEvents[0].Service->FPort, 8002);
    EXPECT_EQ(FEvents[0].TxtDevtype, "5");
    // Alpha's TXT record was not sent: alpha waits for it, and is listed once it comes.
    Receive(Records(Device("alpha", 8001, "10.0.0.11"), {DNS_TYPE_TXT}));
    ASSERT_EQ(FEvents.size(), 2u);
    EXPECT_EQ(FEvents[1].Action, saAdded);
    EXPECT_EQ(FEvents[1].Instance, "alpha");
    EXPECT_EQ(FEvents[1].Service->FIP, "10.0.0.11");
    EXPECT_EQ(FEvents[1].Service->FPort, 8001);
    EXPECT_EQ(FEvents[1].TxtDevtype, "5");
}

// A responder may spread a service's records over datagrams: what came earlier completes what
// comes later, a known address is never blanked, and only a changed value is a change.
TEST_F(DNSClient, RecordsOverSeveralDatagramsKeepTheServiceWhole) {
    const TDNSService a = Device("a");
    Receive(Records(a, {DNS_TYPE_SRV, DNS_TYPE_TXT, DNS_TYPE_A}));
    Receive(Records(a, {DNS_TYPE_SRV, DNS_TYPE_TXT})); // no A record
    ASSERT_EQ(FEvents.size(), 2u);
    EXPECT_EQ(FEvents[0].Action, saAdded);
    EXPECT_EQ(FEvents[1].Action, saRedetected);
    TDNSService* listed = FEvents[0].Service;
    EXPECT_EQ(listed->FIP, "10.0.0.7");

    FClock.Advance(3000); // a while later the host moves: its new address replaces the old
    const TDNSService moved = Device("a", 8000, "10.0.0.9");
    Receive(Records(moved, {DNS_TYPE_SRV, DNS_TYPE_TXT, DNS_TYPE_A}));
    Receive(Records(moved, {DNS_TYPE_SRV, DNS_TYPE_TXT}));
    ASSERT_EQ(FEvents.size(), 4u);
    EXPECT_EQ(FEvents[2].Action, saChanged);
    EXPECT_EQ(FEvents[3].Action, saRedetected);
    EXPECT_EQ(listed->FIP, "10.0.0.9");
    EXPECT_EQ(listed->getStringValue("ip0"), "10.0.0.9");

    // The host withdraws its address: the service is not handed on without one, and the
    // listed address stays.
    Receive(Records(moved, {DNS_TYPE_A}, 0));
    Receive(Records(moved, {DNS_TYPE_SRV, DNS_TYPE_TXT}));
    EXPECT_EQ(FEvents.size(), 4u);
    EXPECT_EQ(listed->FIP, "10.0.0.9");
    // Nor does an answer without address from any back end blank it in the registry.
    auto bare = std::make_unique<TDNSService>(*listed);
    bare->FIP.clear();
    Client()->DoServiceFound(std::move(bare));
    Client()->DeliverQueued();
    ASSERT_EQ(FEvents.size(), 5u);
    EXPECT_EQ(FEvents[4].Action, saRedetected);
    EXPECT_EQ(listed->FIP, "10.0.0.9");

    // A goodbye of the SRV record removes the service, once.
    Receive(Records(moved, {DNS_TYPE_SRV}, 0));
    Receive(Records(moved, {DNS_TYPE_SRV}, 0));
    ASSERT_EQ(FEvents.size(), 6u);
    EXPECT_EQ(FEvents[5].Action, saRemoved);
    EXPECT_EQ(FEvents[5].Instance, "a");
    EXPECT_EQ(TDNSServices::getServicesCount(""), 0);
}

// A host's address kept from an earlier datagram completes services announced later, for
// as long as its TTL lasts.
TEST_F(DNSClient, AHostsAddressAloneCompletesLaterServicesWhileItLives) {
    const TDNSService a = Device("a");
    Receive(Records(a, {DNS_TYPE_A}));
    EXPECT_TRUE(FEvents.empty());
    FClock.Advance(119000); // the A record lives 120 s
    GLastSocket->Sent.clear();
    Receive(Records(a, {DNS_TYPE_SRV, DNS_TYPE_TXT}));
    ASSERT_EQ(FEvents.size(), 1u);
    EXPECT_EQ(FEvents[0].Action, saAdded);
    EXPECT_EQ(FEvents[0].Service->FIP, "10.0.0.7");
    EXPECT_EQ(FEvents[0].TxtDevtype, "5");
    EXPECT_TRUE(GLastSocket->Sent.empty()); // nothing was missing

    const TDNSService b = Device("b", 8001, "10.0.0.8");
    Receive(Records(b, {DNS_TYPE_A}));
    FClock.Advance(120000); // (a, unheard meanwhile, goes)
    Receive(Records(b, {DNS_TYPE_SRV, DNS_TYPE_TXT}));
    for (const TEvent& e : FEvents) // b's address has expired
        EXPECT_FALSE(e.Action == saAdded && e.Instance == QLatin1String("b"));
}

// What is missing of a service is asked for, as the client's own queries are asked; once it
// comes the service is listed whole.
TEST_F(DNSClient, AServiceWithARecordMissingAsksForIt) {
    const struct {
        const char* Instance;
        std::vector<std::uint16_t> Sent;
        std::uint16_t Missing;
        std::string Asked;
    } cases[] = {
        {"host", {DNS_TYPE_SRV, DNS_TYPE_TXT}, DNS_TYPE_A, "host.local"},
        {"text", {DNS_TYPE_SRV, DNS_TYPE_A}, DNS_TYPE_TXT, "text._osc._udp.local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Instance);
        FEvents.clear();
        const TDNSService d = Device(c.Instance);
        GLastSocket->Sent.clear();
        Receive(Records(d, c.Sent));
        EXPECT_TRUE(FEvents.empty());
        ASSERT_EQ(GLastSocket->Sent.size(), 2u); // through each local address
        EXPECT_EQ(GLastSocket->Sent[1].second, kLocal2);
        TDNS_Packet q;
        ASSERT_EQ(q.DecodeFromBytes(GLastSocket->Sent[0].first), TDNSDecodeResult::Ok);
        ASSERT_EQ(q.QuestionsCount(), 1);
        EXPECT_EQ(q.getQuestion(0).FName, c.Asked);
        EXPECT_EQ(q.getQuestion(0).FTipo, c.Missing);
        EXPECT_EQ(q.getQuestion(0).FClase, DNS_CLASS_IN); // multicast answers wanted

        // The next answers within a second ask no more; later ones ask again.
        Receive(Records(d, c.Sent));
        EXPECT_EQ(GLastSocket->Sent.size(), 2u);
        FClock.Advance(TDNSSDClientIndy::ASK_AGAIN_MS);
        Receive(Records(d, c.Sent));
        EXPECT_EQ(GLastSocket->Sent.size(), 4u);

        Receive(Records(d, {c.Missing}));
        ASSERT_EQ(FEvents.size(), 1u);
        EXPECT_EQ(FEvents[0].Action, saAdded);
        EXPECT_EQ(FEvents[0].Service->FIP, "10.0.0.7");
        EXPECT_EQ(FEvents[0].TxtDevtype, "5");
    }
}

TEST_F(DNSClient, AFloodOfRecordsKeepsTheCacheBounded) {
    TDNSService d = Device("x");
    const std::size_t limit = TMDNSRecordCache::MAX_NAMES;
    for (std::size_t i = 0; i < limit + 50; ++i) {
        d.FInstance = QString("flood%1").arg(i);
        FClock.Advance(1);
        Receive(Records(d, {DNS_TYPE_A, DNS_TYPE_TXT}));
    }
    EXPECT_EQ(Indy()->Cache().Count(), 2 * limit);
    // What came last is kept; the oldest made room.
    const std::string last = QString("flood%1.local").arg(limit + 49).toStdString();
    EXPECT_TRUE(Indy()->Cache().Address(last, FClock.NowMs()));
    EXPECT_FALSE(Indy()->Cache().Address("flood0.local", FClock.NowMs()));

    // Services of many unknown hosts in one datagram: one query, of a bounded size.
    TDNS_Packet many;
    many.FFlags = 0x8400;
    for (int i = 0; i < 40; ++i) {
        d.FInstance = QString("far%1").arg(i);
        TDNS_Packet one = BuildServiceAnnouncement(d, 1);
        many.FRecordsList.push_back(std::move(one.FRecordsList[1])); // SRV
        many.FRecordsList.push_back(std::move(one.FRecordsList[2])); // TXT
    }
    many.FANCount = static_cast<std::uint16_t>(many.RecordsCount());
    GLastSocket->Sent.clear();
    Receive(many.EncodeToBytes());
    ASSERT_EQ(GLastSocket->Sent.size(), 2u); // through each local address
    TDNS_Packet q;
    ASSERT_EQ(q.DecodeFromBytes(GLastSocket->Sent[0].first), TDNSDecodeResult::Ok);
    EXPECT_EQ(q.QuestionsCount(), int(TDNSSDClientIndy::MAX_QUESTIONS));
    EXPECT_EQ(q.getQuestion(0).FName, "far0.local");
    EXPECT_EQ(q.getQuestion(0).FTipo, DNS_TYPE_A);
}

TEST_F(DNSClient, UnheardServicesGoAfter15SecondsAndEveryTickQueriesAgain) {
    // The client's tick runs every 3000 ms from its start, which is now.
    Receive(Answer(Device("a")));
    FClock.Advance(5000);
    Receive(Answer(Device("b")));
    const std::size_t sentBefore = GLastSocket->Sent.size();
    // Ticks at 6000, 9000, 12000 and 15000 ms: at the last, a is exactly 15000 ms unheard,
    // not more.
    FClock.Advance(10000);
    EXPECT_EQ(GLastSocket->Sent.size(), sentBefore + 4 * 2); // each tick, one per address
    EXPECT_EQ(TDNSServices::getServicesCount("_osc._udp"), 2);
    FClock.Advance(2999);
    EXPECT_EQ(FEvents.size(), 2u) << "nothing goes between ticks";
    FClock.Advance(1); // the tick at 18000 ms
    ASSERT_EQ(FEvents.size(), 3u);
    EXPECT_EQ(FEvents[2].Action, saRemoved);
    EXPECT_EQ(FEvents[2].Instance, "a");
    EXPECT_EQ(TDNSServices::getServicesCount(""), 1);
    EXPECT_EQ(TDNSServices::getServices(0, "")->FInstance, "b");
    FClock.Advance(3000); // b: 16000 ms unheard
    EXPECT_EQ(TDNSServices::getServicesCount(""), 0);
}

TEST_F(DNSClient, RegistryLookups) {
    Receive(Answer(Device("a")));
    TDNSService other = Device("w");
    other.FServiceType = "_http._tcp";
    TDNSServices::FindService("_http._tcp", "local");
    TDNSServices::FindService("_http._tcp", "local");
    EXPECT_EQ(TDNSServices::SearchingServicesCount(), 2);
    Receive(Answer(other));
    EXPECT_EQ(TDNSServices::getServicesCount(""), 2);
    EXPECT_EQ(TDNSServices::getServicesCount("_osc._udp"), 1);
    EXPECT_EQ(TDNSServices::getServices(0, "_http._tcp")->FInstance, "w");
    EXPECT_EQ(TDNSServices::getServices(1, "_http._tcp"), nullptr);
    EXPECT_EQ(TDNSServices::getService("a", "local", "_osc._udp"), FEvents[0].Service);
    EXPECT_EQ(TDNSServices::getService("a", "local", "_http._tcp"), nullptr);
    TDNSServices::StopSearch("_http._tcp", "local");
    EXPECT_FALSE(TDNSServices::getSearchingForService("_http._tcp"));
    EXPECT_TRUE(TDNSServices::getSearchingForService("_osc._udp"));
}

TEST_F(DNSClient, SubscriberThatFailsOnAddedMakesTheServiceGo) {
    bool secondCalled = false;
    TDNSServices::AddNotifyServiceChange(
        &secondCalled, [&](TServiceAction, TDNSService*) { secondCalled = true; });
    FThrowOn = saAdded;
    Receive(Answer(Device("a")));
    ASSERT_EQ(FEvents.size(), 2u);
    EXPECT_EQ(FEvents[0].Action, saAdded);
    EXPECT_EQ(FEvents[1].Action, saRemoved);
    EXPECT_TRUE(secondCalled); // the removal reaches every subscriber
    EXPECT_EQ(TDNSServices::getServicesCount(""), 0);
    // The client goes on.
    FThrowOn.reset();
    Receive(Answer(Device("a")));
    EXPECT_EQ(FEvents.back().Action, saAdded);
    EXPECT_EQ(TDNSServices::getServicesCount(""), 1);
}

TEST_F(DNSClient, MalformedDatagramsAreDroppedAndTheClientGoesOn) {
    const std::string good = Answer(Device("a"));
    const std::string bad[] = {
        std::string(),
        good.substr(0, 40),
        std::string("\0\0\x84\0\0\0\0\1\0\0\0\0\xC0\x0C", 14),
        good.substr(0, 12) + std::string(300, '\x3f'),
    };
    for (const auto& b : bad)
        Receive(b);
    EXPECT_EQ(Indy()->MalformedCount(), 4);
    EXPECT_TRUE(FEvents.empty());
    Receive(good);
    ASSERT_EQ(FEvents.size(), 1u);
}

TEST_F(DNSClient, FoundOnAnotherThreadIsDeliveredOnTheGuiThread) {
    std::vector<Qt::HANDLE> threads;
    TDNSServices::AddNotifyServiceChange(&threads, [&](TServiceAction, TDNSService*) {
        threads.push_back(QThread::currentThreadId());
    });
    std::thread worker([&] {
        auto s = std::make_unique<TDNSService>(Device("t"));
        Client()->DoServiceFound(std::move(s));
        auto key = std::make_unique<TDNSService>(Device("t"));
        Client()->QueueServiceDeleted(std::move(key));
    });
    worker.join();
    EXPECT_TRUE(threads.empty()); // nothing before the delivery timer
    EXPECT_EQ(WaitProcessingMessages([&] { return threads.size() >= 2; }, 2000), TWaitResult::Done);
    for (auto t : threads)
        EXPECT_EQ(t, QThread::currentThreadId());
    ASSERT_EQ(FEvents.size(), 2u);
    EXPECT_EQ(FEvents[0].Action, saAdded);
    EXPECT_EQ(FEvents[1].Action, saRemoved);
    EXPECT_EQ(TDNSServices::getServicesCount(""), 0);
}

TEST_F(DNSClient, SubscriberMayUnsubscribeWhileCalled) {
    int calls = 0;
    TDNSServices::AddNotifyServiceChange(&calls, [&](TServiceAction, TDNSService*) {
        ++calls;
        TDNSServices::RemoveNotifyServiceChange(&calls);
    });
    TDNSServices::AddNotifyServiceChange(&calls,
                                         [&](TServiceAction, TDNSService*) { calls += 100; });
    Receive(Answer(Device("a")));
    Receive(Answer(Device("a")));
    EXPECT_EQ(calls, 1); // subscribed once, called once
    EXPECT_EQ(FEvents.size(), 2u);
}

TEST_F(DNSClient, ASecondRegistryLeavesNothingOfTheFirstRunning) {
    Receive(Answer(Device("a")));
    ASSERT_TRUE(GLastSocket);
    const int first = GLastSocket->Serial;
    TDNSServices* before = TDNSServices::Instance();
    TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS); // same flags: kept
    EXPECT_EQ(TDNSServices::Instance(), before);
    ASSERT_TRUE(GLastSocket);
    EXPECT_EQ(GLastSocket->Serial, first);

    TDNSServices::CreateClass(0);
    EXPECT_EQ(GLiveSockets, 1); // the first registry's socket is closed
    ASSERT_TRUE(GLastSocket);
    EXPECT_NE(GLastSocket->Serial, first);
    ASSERT_EQ(FEvents.size(), 2u);
    EXPECT_EQ(FEvents[1].Action, saRemoved);
    // Subscribers and searched types moved over; the new client answers them.
    EXPECT_TRUE(TDNSServices::getSearchingForService("_osc._udp"));
    EXPECT_FALSE(GLastSocket->Sent.empty());
    Receive(Answer(Device("a")));
    EXPECT_EQ(FEvents.back().Action, saAdded);
}

TEST_F(DNSClient, RegisterServiceAnnouncesTheServicesOwnPort) {
    GLastSocket->Sent.clear();
    TDNSServices::RegisterService(Device("me", 9123, "10.0.0.1"));
    ASSERT_EQ(GLastSocket->Sent.size(), 2u);
    TDNS_Packet p;
    ASSERT_EQ(p.DecodeFromBytes(GLastSocket->Sent[0].first), TDNSDecodeResult::Ok);
    EXPECT_EQ(p.FFlags, 0x8400);
    auto* srv = static_cast<TDNS_RecordSRV*>(p.TypeRecord(DNS_TYPE_SRV, nullptr));
    ASSERT_TRUE(srv);
    EXPECT_EQ(srv->FPort, 9123);
    EXPECT_EQ(srv->FTarget, "me.local");
    EXPECT_EQ(srv->FClase, DNS_CLASS_IN_FLUSH);
    auto* ptr = static_cast<TDNS_RecordPTR*>(p.getRecord(0));
    EXPECT_EQ(ptr->FDomainName, "me._osc._udp.local");
}

TEST_F(DNSClient, SubscriberMayReplaceOrFreeTheRegistryWhileCalled) {
    bool replaced = false;
    TDNSServices::AddNotifyServiceChange(&replaced, [&](TServiceAction a, TDNSService*) {
        if (a == saAdded && !replaced) {
            replaced = true;
            TDNSServices::CreateClass(0);
        }
    });
    // Subscribed after the one that replaces the registry: it must not see a freed service.
    QStringList later;
    TDNSServices::AddNotifyServiceChange(
        &later, [&](TServiceAction, TDNSService* s) { later << s->FInstance; });
    GLastSocket->Receive(Answer(Device("a")), kDevice);
    GLastSocket->Receive(Answer(Device("b")), kDevice);
    Client()->DeliverQueued(); // the registry is replaced inside the first delivery
    EXPECT_TRUE(replaced);
    EXPECT_EQ(TDNSServices::Instance()->Flags(), 0);
    // The old registry goes once the delivery is over; the new one works.
    WaitProcessingMessages([] { return false; }, 50);
    EXPECT_EQ(GLiveSockets, 1);
    Receive(Answer(Device("c")));
    EXPECT_EQ(FEvents.back().Instance, "c");
    EXPECT_EQ(FEvents.back().Action, saAdded);

    TDNSServices::AddNotifyServiceChange(
        &FEvents, [](TServiceAction, TDNSService*) { TDNSServices::FreeClass(); });
    Receive(Answer(Device("d")));
    EXPECT_EQ(TDNSServices::Instance(), nullptr);
    WaitProcessingMessages([] { return false; }, 50);
    EXPECT_EQ(GLiveSockets, 0);
    // The replaced registry told its removal, then stopped notifying.
    EXPECT_EQ(later, QStringList({"a", "c", "d"}));
}

namespace {

// A service's announcement whose host answers with these addresses, in this order.
std::string AnswerWithAddresses(const TDNSService& s, const std::vector<std::string>& addresses) {
    TDNS_Packet p = BuildServiceAnnouncement(s, 1);
    const std::string host = p.FRecordsList.back()->FName;
    p.FRecordsList.pop_back();
    for (const std::string& addr : addresses) {
        auto rec = std::make_unique<TDNS_RecordA>();
        rec->FName = host;
        rec->FAddr = addr;
        p.FRecordsList.push_back(std::move(rec));
    }
    p.FARCount = static_cast<std::uint16_t>(p.RecordsCount() - p.FANCount);
    return p.EncodeToBytes();
}

} // namespace

// A host with two addresses lists them one way in its announcement and the other way in its
// answers: its service keeps the address it has while the host has it, and follows a move.
TEST_F(DNSClient, AHostWithTwoAddressesKeepsItsServicesAddress) {
    const TDNSService d = Device("node7");
    const std::vector<std::string> oneWay{"10.0.0.7", "10.0.1.7"};
    const std::vector<std::string> otherWay{"10.0.1.7", "10.0.0.7"};
    Receive(AnswerWithAddresses(d, oneWay));
    ASSERT_EQ(FEvents.size(), 1u);
    EXPECT_EQ(FEvents[0].Action, saAdded);
    TDNSService* listed = FEvents[0].Service;
    EXPECT_EQ(listed->FIP, "10.0.0.7");
    for (std::int64_t wait : {1000, 2000, 4000, 3000, 3000, 3000}) {
        FClock.Advance(wait);
        Receive(AnswerWithAddresses(d, otherWay));
    }
    ASSERT_EQ(FEvents.size(), 7u);
    for (std::size_t i = 1; i < FEvents.size(); ++i)
        EXPECT_EQ(FEvents[i].Action, saRedetected) << i;
    EXPECT_EQ(listed->FIP, "10.0.0.7");

    // Both addresses gone and back, listed the other way first: still the one it had.
    FClock.Advance(3000);
    Receive(Records(Device("node7", 8000, "10.0.0.7"), {DNS_TYPE_A}, 0));
    Receive(Records(Device("node7", 8000, "10.0.1.7"), {DNS_TYPE_A}, 0));
    EXPECT_TRUE(Indy()->Cache().Addresses("node7.local", FClock.NowMs()).empty());
    Receive(AnswerWithAddresses(d, otherWay));
    ASSERT_EQ(FEvents.size(), 8u);
    EXPECT_EQ(FEvents[7].Action, saRedetected);
    EXPECT_EQ(listed->FIP, "10.0.0.7");

    // The address it has goes: the other one is taken.
    FClock.Advance(3000);
    Receive(AnswerWithAddresses(d, {"10.0.1.7"}));
    ASSERT_EQ(FEvents.size(), 9u);
    EXPECT_EQ(FEvents[8].Action, saChanged);
    EXPECT_EQ(listed->FIP, "10.0.1.7");
}

// Long-lived foreign services fill the cache; a device's SRV record must still be there when
// its address comes.
TEST_F(DNSClient, ADevicesRecordsOutlastACacheFullOfForeignOnes) {
    auto foreign = [](int from, int count) {
        TDNS_Packet p;
        p.FFlags = 0x8400;
        for (int i = from; i < from + count; ++i) {
            TDNSService f = Device(QString("far%1").arg(i));
            f.FServiceType = "_http._tcp";
            TDNS_Packet one = BuildServiceAnnouncement(f, 1);
            for (int r : {1, 2, 3}) { // SRV, TXT, A
                one.FRecordsList[std::size_t(r)]->FTTL = 4500;
                p.FRecordsList.push_back(std::move(one.FRecordsList[std::size_t(r)]));
            }
        }
        p.FANCount = static_cast<std::uint16_t>(p.RecordsCount());
        return p.EncodeToBytes();
    };
    const int limit = int(TMDNSRecordCache::MAX_NAMES);
    for (int i = 0; i < limit; i += 32)
        Receive(foreign(i, 32));
    const TDNSService d = Device("dev");
    Receive(Records(d, {DNS_TYPE_SRV, DNS_TYPE_TXT}));
    EXPECT_TRUE(FEvents.empty()); // waiting for its address
    Receive(foreign(limit, 32));
    Receive(Records(d, {DNS_TYPE_A}));
    ASSERT_EQ(FEvents.size(), 1u);
    EXPECT_EQ(FEvents[0].Action, saAdded);
    EXPECT_EQ(FEvents[0].Instance, "dev");
    EXPECT_EQ(FEvents[0].Service->FIP, "10.0.0.7");
    // The device's address outlasts more foreign hosts too.
    Receive(foreign(limit + 32, 32));
    Receive(Records(d, {DNS_TYPE_SRV, DNS_TYPE_TXT}));
    ASSERT_EQ(FEvents.size(), 2u);
    EXPECT_EQ(FEvents[1].Action, saRedetected);
}

namespace {

// A service's announcement with its host's addresses without the cache-flush bit.
std::string AnswerWithoutFlush(const TDNSService& s, const std::vector<std::string>& addresses) {
    TDNS_Packet p;
    EXPECT_EQ(p.DecodeFromBytes(AnswerWithAddresses(s, addresses)), TDNSDecodeResult::Ok);
    for (auto& r : p.FRecordsList)
        if (r->FTipo == DNS_TYPE_A) r->FClase = DNS_CLASS_IN;
    return p.EncodeToBytes();
}

// The instances of the services the events added.
std::set<QString> AddedInstances(const std::vector<TEvent>& events, const QString& prefix) {
    std::set<QString> out;
    for (const TEvent& e : events)
        if (e.Action == saAdded && e.Instance.startsWith(prefix)) out.insert(e.Instance);
    return out;
}

} // namespace

// A device that moves to another address without the cache-flush bit: its service follows
// once the old address is no longer repeated, while a host that repeats both keeps its own.
TEST_F(DNSClient, AServiceFollowsAHostThatMovedWithoutTheCacheFlushBit) {
    const TDNSService d = Device("node7");
    Receive(AnswerWithoutFlush(d, {"10.0.0.7"}));
    ASSERT_EQ(FEvents.size(), 1u);
    TDNSService* listed = FEvents[0].Service;
    EXPECT_EQ(listed->FIP, "10.0.0.7");
    // Answers every re-query round from its new address only.
    for (int round = 1; round <= 2; ++round) {
        FClock.Advance(TDNSSDClientIndy::REQUERY_INTERVAL_MS);
        Receive(AnswerWithoutFlush(d, {"10.0.0.9"}));
    }
    EXPECT_EQ(listed->FIP, "10.0.0.9");
    EXPECT_EQ(FEvents.back().Action, saChanged);

    // A host repeating both addresses in every answer keeps the one its service has.
    const TDNSService two = Device("node8");
    Receive(AnswerWithoutFlush(two, {"10.0.0.8", "10.0.1.8"}));
    TDNSService* second = FEvents.back().Service;
    ASSERT_EQ(FEvents.back().Instance, "node8");
    EXPECT_EQ(second->FIP, "10.0.0.8");
    const std::size_t before = FEvents.size();
    for (int round = 1; round <= 8; ++round) {
        FClock.Advance(TDNSSDClientIndy::REQUERY_INTERVAL_MS);
        Receive(AnswerWithoutFlush(two, round % 2
                                            ? std::vector<std::string>{"10.0.1.8", "10.0.0.8"}
                                            : std::vector<std::string>{"10.0.0.8", "10.0.1.8"}));
    }
    int heard = 0; // node7, silent, goes meanwhile
    for (std::size_t i = before; i < FEvents.size(); ++i)
        if (FEvents[i].Instance == "node8") {
            EXPECT_EQ(FEvents[i].Action, saRedetected) << i;
            ++heard;
        }
    EXPECT_EQ(heard, 8);
    EXPECT_EQ(second->FIP, "10.0.0.8");
}

// A device on two networks answers on each with that network's address only, each time with
// the cache-flush bit: heard on both, its service keeps one address and lists both, also when
// an answer on one network is lost.
TEST_F(DNSClient, ADeviceAnsweringOnTwoNetworksKeepsItsServicesAddress) {
    const TDNSService d = Device("node7");
    constexpr std::uint32_t kNet1 = 2, kNet2 = 3; // interface indexes
    Receive(AnswerWithAddresses(d, {"10.0.0.7"}), kDevice, kNet1);
    ASSERT_EQ(FEvents.size(), 1u);
    TDNSService* listed = FEvents[0].Service;
    EXPECT_EQ(listed->FAddresses, std::vector<QString>{"10.0.0.7"});
    for (int round = 0; round < 6; ++round) {
        FClock.Advance(1500);
        Receive(AnswerWithAddresses(d, {"10.0.1.7"}), 0x0A000107, kNet2);
        FClock.Advance(1500);
        if (round != 3) // lost
            Receive(AnswerWithAddresses(d, {"10.0.0.7"}), kDevice, kNet1);
    }
    ASSERT_EQ(FEvents.size(), 12u);
    EXPECT_EQ(FEvents[1].Action, saChanged); // the second address heard
    for (std::size_t i = 2; i < FEvents.size(); ++i)
        EXPECT_EQ(FEvents[i].Action, saRedetected) << i;
    EXPECT_EQ(listed->FIP, "10.0.0.7");
    EXPECT_EQ(listed->FAddresses, (std::vector<QString>{"10.0.0.7", "10.0.1.7"}));
    // Its address goes from the first network: it takes the one it still has on the other.
    FClock.Advance(1500);
    Receive(AnswerWithAddresses(d, {"10.0.0.9"}), kDevice, kNet1);
    EXPECT_EQ(FEvents.back().Action, saChanged);
    EXPECT_EQ(listed->FIP, "10.0.1.7");
    EXPECT_EQ(listed->FAddresses, (std::vector<QString>{"10.0.0.9", "10.0.1.7"}));
}

// A device re-plugged from one of our networks into the other answers only there, with that
// network's address: its service follows within a few re-query rounds, though the address
// record of the old network lives on.
TEST_F(DNSClient, ADeviceRepluggedIntoAnotherNetworkIsFollowed) {
    const TDNSService d = Device("node7");
    constexpr std::uint32_t kNet1 = 2, kNet2 = 3; // interface indexes
    for (int round = 0; round < 3; ++round) {
        Receive(AnswerWithAddresses(d, {"10.0.0.7"}), kDevice, kNet1);
        FClock.Advance(TDNSSDClientIndy::REQUERY_INTERVAL_MS);
    }
    ASSERT_FALSE(FEvents.empty());
    TDNSService* listed = FEvents[0].Service;
    EXPECT_EQ(listed->FIP, "10.0.0.7");
    int rounds = 0;
    while (listed->FIP != "10.0.1.7" && rounds < 10) {
        Receive(AnswerWithAddresses(d, {"10.0.1.7"}), 0x0A000107, kNet2);
        FClock.Advance(TDNSSDClientIndy::REQUERY_INTERVAL_MS);
        ++rounds;
    }
    EXPECT_EQ(listed->FIP, "10.0.1.7");
    EXPECT_EQ(listed->FAddresses, std::vector<QString>{"10.0.1.7"});
    EXPECT_LE(rounds, 3); // within 9 s of the last answer on the old network
    EXPECT_EQ(FEvents.back().Action, saChanged);
    // The old network's address record still lives.
    EXPECT_EQ(Indy()->Cache().Addresses("node7.local", FClock.NowMs()).size(), 2u);
}

// 1,200 services of the browsed type from other hosts with a long TTL, then a host with 31
// services in one answer: every one of its services is found.
TEST_F(DNSClient, ABurstOfForeignServicesOfTheBrowsedTypeLeavesRoomForADevicesHost) {
    auto services = [](const QString& prefix, int from, int count, std::uint32_t ttl,
                       bool ownHosts) {
        TDNS_Packet p;
        p.FFlags = 0x8400;
        for (int i = from; i < from + count; ++i) {
            TDNSService s = Device(QString("%1%2").arg(prefix).arg(i));
            TDNS_Packet one = BuildServiceAnnouncement(s, 1);
            for (std::size_t r : {1u, 2u, 3u}) { // SRV, TXT, A
                auto& rec = one.FRecordsList[r];
                rec->FTTL = ttl;
                if (rec->FTipo == DNS_TYPE_SRV && !ownHosts)
                    static_cast<TDNS_RecordSRV&>(*rec).FTarget = "rack.local";
                if (rec->FTipo == DNS_TYPE_A && !ownHosts) {
                    if (i != from) continue;
                    rec->FName = "rack.local";
                }
                p.FRecordsList.push_back(std::move(rec));
            }
        }
        p.FANCount = static_cast<std::uint16_t>(p.RecordsCount());
        return p.EncodeToBytes();
    };
    for (int i = 0; i < 1200; i += 30) {
        FClock.Advance(60);
        Receive(services("far", i, 30, 4500, true), 0x0A000063);
    }
    FClock.Advance(100);
    Receive(services("amp", 0, 31, 120, false));
    EXPECT_EQ(AddedInstances(FEvents, "amp").size(), 31u);
    // And they stay found at the next answers.
    FClock.Advance(TDNSSDClientIndy::REQUERY_INTERVAL_MS);
    const std::size_t before = FEvents.size();
    Receive(services("amp", 0, 31, 120, false));
    EXPECT_EQ(FEvents.size(), before + 31);
}

// The registry lists a bounded number of services, each found by its names without a walk
// through the list; a refused newcomer is said once, and the services listed keep working.
TEST_F(DNSClient, TheRegistryIsBoundedAndTheListedServicesKeepWorking) {
    const std::size_t limit = TDNSServices::MAX_SERVICES;
    korvel::test::TLogLines log;
    for (std::size_t i = 0; i < limit + 20; ++i) {
        auto s = std::make_unique<TDNSService>(Device(QString("s%1").arg(i)));
        s->FHostName = s->FInstance + ".local"; // as its answer names it
        s->FAddresses = {s->FIP};
        Client()->DoServiceFound(std::move(s));
    }
    Client()->DeliverQueued();
    EXPECT_EQ(TDNSServices::getServicesCount("_osc._udp"), int(limit));
    EXPECT_EQ(FEvents.size(), limit);
    EXPECT_EQ(TDNSServices::getService(QString("s%1").arg(limit), "local", "_osc._udp"), nullptr);
    EXPECT_EQ(log.Lines().filter("left out").size(), 1) << log.Lines().join('\n').toStdString();
    // A listed service answering again, or changed, is heard.
    Receive(Answer(Device("s7")));
    EXPECT_EQ(FEvents.back().Action, saRedetected);
    Receive(Answer(Device("s8", 9000)));
    EXPECT_EQ(FEvents.back().Action, saChanged);
    EXPECT_EQ(TDNSServices::getService("s8", "local", "_osc._udp")->FPort, 9000);
    // Once one goes there is room for a newcomer; refused again, it is said again.
    Client()->DoServiceDeleted(TDNSServices::getService("s3", "local", "_osc._udp"));
    EXPECT_EQ(TDNSServices::getService("s3", "local", "_osc._udp"), nullptr);
    Receive(Answer(Device("late")));
    EXPECT_EQ(FEvents.back().Action, saAdded);
    EXPECT_EQ(FEvents.back().Instance, "late");
    EXPECT_EQ(TDNSServices::getService("late", "local", "_osc._udp"), FEvents.back().Service);
    Receive(Answer(Device("later")));
    EXPECT_EQ(TDNSServices::getServicesCount(""), int(limit));
    EXPECT_EQ(log.Lines().filter("left out").size(), 2);
}

// An announcement whose TXT record would pass 65,535 bytes is not sent at all, and is said.
TEST_F(DNSClient, AnAnnouncementTooLargeForItsTxtRecordIsNotSent) {
    korvel::test::TLogLines log;
    TDNSService big = Device("me", 9123, "10.0.0.1");
    for (int i = 0; i < 300; ++i)
        big.FStrings.push_back({QString("k%1").arg(i), QString(240, QLatin1Char('v'))});
    GLastSocket->Sent.clear();
    TDNSServices::RegisterService(big);
    EXPECT_TRUE(GLastSocket->Sent.empty());
    EXPECT_EQ(log.Lines().filter("not sent").size(), 1);
    TDNSServices::RegisterService(Device("me", 9123, "10.0.0.1"));
    EXPECT_EQ(GLastSocket->Sent.size(), 2u);
}
