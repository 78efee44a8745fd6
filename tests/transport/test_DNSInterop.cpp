// The own multicast DNS client against real peers on a veth pair, the far end in a network
// namespace of the test's own: Avahi's daemon publishing a static service, and a small
// responder of the test's (a thread in that namespace) for changed and lost services and
// hostile datagrams. Needs root (namespaces, veth); skips with the reason otherwise.
#include "foundation/WaitLoop.h"
#include "transport/System.mDNSSD.h"
#include "transport/mDNS_SD.Custom.h"
#include "transport/mDNS_SD.h"

#include "tests/support/FakeClock.h"
#include "tests/transport/DNSTestNet.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace korvel;
using namespace korvel::dnstest;

namespace {

// A responder of our own, running on a thread inside the far namespace: it answers every
// query for "_osc._udp.local" with the current answer, and sends what it is told to.
class TResponder {
public:
    bool Start(const TFarNamespace& ns, QString& why) {
        // Start's own variable: the thread sets it once, as the last thing it does with it, and
        // Start may return as soon as it is set.
        std::atomic<int> state{0};
        FThread = std::thread([this, &state, name = ns.Name, farIP = ns.FarIP] {
            const int nsfd = open(("/run/netns/" + name).toLatin1().constData(), O_RDONLY);
            if (nsfd < 0 || setns(nsfd, CLONE_NEWNET) != 0) {
                if (nsfd >= 0) close(nsfd);
                state = -1;
                return;
            }
            close(nsfd);
            FFd = socket(AF_INET, SOCK_DGRAM, 0);
            const int one = 1;
            setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in sin{};
            sin.sin_family = AF_INET;
            sin.sin_port = htons(5353);
            ip_mreq m{};
            m.imr_multiaddr.s_addr = inet_addr("224.0.0.251");
            m.imr_interface.s_addr = inet_addr(farIP.toLatin1().constData());
            if (bind(FFd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
                setsockopt(FFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0 ||
                setsockopt(FFd, IPPROTO_IP, IP_MULTICAST_IF, &m.imr_interface,
                           sizeof m.imr_interface) != 0) {
                state = -1;
                return;
            }
            state = 1;
            Loop();
        });
        while (state == 0)
            std::this_thread::yield();
        if (state < 0) {
            why = "responder cannot enter the far namespace";
            return false;
        }
        return true;
    }
    ~TResponder() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FFd >= 0) close(FFd);
    }
    void SetAnswer(std::string bytes) {
        std::lock_guard l(FLock);
        FAnswer = std::move(bytes);
    }
    void SendNow(std::string bytes) {
        std::lock_guard l(FLock);
        FOutbox.push_back(std::move(bytes));
    }
    int QueriesSeen() const { return FQueries; }

private:
    void Send(const std::string& b) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(5353);
        to.sin_addr.s_addr = inet_addr("224.0.0.251");
        sendto(FFd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void Loop() {
        while (!FStop) {
            {
                std::lock_guard l(FLock);
                for (const auto& b : FOutbox)
                    Send(b);
                FOutbox.clear();
            }
            pollfd p{FFd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[2048];
            const ssize_t n = recv(FFd, buf, sizeof buf, 0);
            if (n <= 0) continue;
            TDNS_Packet q;
            if (q.DecodeFromBytes(std::string_view(buf, std::size_t(n))) != TDNSDecodeResult::Ok ||
                q.QuestionsCount() == 0 || q.getQuestion(0).FName != "_osc._udp.local")
                continue;
            ++FQueries;
            std::lock_guard l(FLock);
            if (!FAnswer.empty()) Send(FAnswer);
        }
    }

    std::thread FThread;
    int FFd = -1;
    std::atomic<bool> FStop{false};
    std::atomic<int> FQueries{0};
    std::mutex FLock;
    std::string FAnswer;
    std::vector<std::string> FOutbox;
};

struct TSeen {
    TServiceAction Action;
    QString Instance, Host, IP, Devtype;
    int Port;
};

class DNSInterop : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!FNs.Create(why)) GTEST_SKIP() << qPrintable(why);
    }
    void TearDown() override { TDNSServices::FreeClass(); }
    void StartBrowsing() {
        TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
        TDNSServices::AddNotifyServiceChange(this, [this](TServiceAction a, TDNSService* s) {
            FSeen.push_back(
                {a, s->FInstance, s->FHostName, s->FIP, s->getStringValue("devtype"), s->FPort});
        });
        TDNSServices::FindService("_osc._udp", "local");
    }
    bool WaitFor(TServiceAction a, int ms) {
        auto has = [&] {
            for (const auto& s : FSeen)
                if (s.Action == a) return true;
            return false;
        };
        return WaitProcessingMessages(has, ms) == TWaitResult::Done;
    }
    const TSeen* Last(TServiceAction a) const {
        for (auto it = FSeen.rbegin(); it != FSeen.rend(); ++it)
            if (it->Action == a) return &*it;
        return nullptr;
    }

    TFarNamespace FNs;
    std::vector<TSeen> FSeen;
    // Runs with the real clock, for the real peer; a test jumps it ahead.
    korvel::test::TFakeClock FClock{korvel::test::TFakeClock::Running};
};

TDNSService Device(const QString& name, const QString& ip, const QString& devtype) {
    TDNSService s;
    s.FInstance = name;
    s.FServiceType = "_osc._udp";
    s.FDomain = "local";
    s.FPort = 8000;
    s.FIP = ip;
    s.FStrings = {
        {"hard_addr", "00:0A:0B:0C:0D:0E"}, {"devtype", devtype}, {"ip0", ip}, {"ip1", ""}};
    return s;
}

} // namespace

TEST_F(DNSInterop, FindsTheStaticServiceOfAvahiDaemon) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess avahi;
    QString why;
    if (!StartAvahi(avahi, FNs, dir.path(), QString(), why)) GTEST_SKIP() << qPrintable(why);

    StartBrowsing();
    const bool found = WaitFor(saAdded, 20000);
    avahi.terminate();
    avahi.waitForFinished(5000);
    ASSERT_TRUE(found) << "avahi-daemon said:\n" << avahi.readAll().constData();
    const TDNSService* s = TDNSServices::getService("Stage Left", "local", "_osc._udp");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FPort, 8123);
    EXPECT_EQ(s->FHostName, "kdnsdev.local");
    EXPECT_EQ(s->FIP, FNs.FarIP);
    EXPECT_EQ(s->getStringValue("hard_addr"), "00:11:22:33:44:55");
    EXPECT_EQ(s->getStringValue("devtype"), "17");
    EXPECT_EQ(s->getStringValue("ip0"), FNs.FarIP);
    EXPECT_EQ(s->getStringValue("ip1"), "169.254.7.7");
}

TEST_F(DNSInterop, OwnResponderChangedAndLostServiceAndHostileDatagrams) {
    TResponder responder;
    QString why;
    if (!responder.Start(FNs, why)) GTEST_SKIP() << qPrintable(why);
    StartBrowsing();
    TDNSSDClientIndy* indy =
        dynamic_cast<TDNSSDClientIndy*>(TDNSServices::Instance()->ServicesBrowser()->BackEnd());
    ASSERT_TRUE(indy);
    ASSERT_TRUE(indy->OpenError().isEmpty()) << qPrintable(indy->OpenError());

    // Hostile datagrams first: a pointer loop, a lying count, a label over 63 bytes.
    responder.SendNow(std::string("\0\0\x84\0\0\0\0\1\0\0\0\0\xC0\x0C\0\1\0\1", 18));
    responder.SendNow(std::string("\0\0\x84\0\0\x10\0\x10\0\0\0\0\1a\0", 15));
    responder.SendNow(std::string("\0\0\x84\0\0\1\0\0\0\0\0\0\x50", 13) + std::string(80, 'a'));
    ASSERT_EQ(WaitProcessingMessages([&] { return indy->MalformedCount() >= 3; }, 5000),
              TWaitResult::Done);

    // The responder answers the client's query.
    const TDNSService dev = Device("pel7", FNs.FarIP, "5");
    responder.SetAnswer(BuildServiceAnnouncement(dev, 1).EncodeToBytes());
    ASSERT_TRUE(WaitFor(saAdded, 10000));
    EXPECT_GE(responder.QueriesSeen(), 1);
    const TSeen* added = Last(saAdded);
    EXPECT_EQ(added->Instance, "pel7");
    EXPECT_EQ(added->IP, FNs.FarIP);
    EXPECT_EQ(added->Port, 8000);
    EXPECT_EQ(added->Devtype, "5");

    // A changed TXT pair.
    const TDNSService changed = Device("pel7", FNs.FarIP, "6");
    responder.SetAnswer(BuildServiceAnnouncement(changed, 2).EncodeToBytes());
    responder.SendNow(BuildServiceAnnouncement(changed, 2).EncodeToBytes());
    ASSERT_TRUE(WaitFor(saChanged, 10000));
    EXPECT_EQ(Last(saChanged)->Devtype, "6");
    EXPECT_EQ(TDNSServices::getServicesCount("_osc._udp"), 1);

    // The device falls silent; once it has been unheard for more than 15 s it is lost.
    responder.SetAnswer(std::string());
    FClock.Advance(15001);
    indy->OnTimeOutTimer();
    ASSERT_TRUE(WaitFor(saRemoved, 10000));
    EXPECT_EQ(Last(saRemoved)->Instance, "pel7");
    EXPECT_EQ(TDNSServices::getServicesCount(""), 0);
}

TEST(DNSPort, SharesThePortWithAResponderAlreadyBound) {
    // A responder that holds 0.0.0.0:5353 with address reuse, as mDNS daemons do.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(5353);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0) << strerror(errno);
    TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
    auto* indy =
        dynamic_cast<TDNSSDClientIndy*>(TDNSServices::Instance()->ServicesBrowser()->BackEnd());
    ASSERT_TRUE(indy);
    EXPECT_TRUE(indy->OpenError().isEmpty()) << qPrintable(indy->OpenError());
    TDNSServices::FreeClass();
    close(fd);
}

// A host with two addresses: avahi lists them one way in its announcement and the other way
// in its answers. The service keeps the address it was found with.
TEST_F(DNSInterop, AvahiHostWithTwoAddressesKeepsItsServicesAddress) {
    const QString second = FNs.FarIP.section('.', 0, 2) + ".3";
    ASSERT_TRUE(dnstest::Run(
        QString("ip netns exec %1 ip addr add %2/24 dev %3").arg(FNs.Name, second, FNs.Far)));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess avahi;
    QString why;
    if (!StartAvahi(avahi, FNs, dir.path(), QString(), why)) GTEST_SKIP() << qPrintable(why);
    StartBrowsing();
    const bool found = WaitFor(saAdded, 20000);
    if (!found) {
        avahi.terminate();
        avahi.waitForFinished(5000);
        FAIL() << "avahi-daemon said:\n" << avahi.readAll().constData();
    }
    const QString first = Last(saAdded)->IP;
    EXPECT_TRUE(first == FNs.FarIP || first == second) << qPrintable(first);
    // Ask again and again (avahi answers the same records at most once a second).
    auto* indy =
        dynamic_cast<TDNSSDClientIndy*>(TDNSServices::Instance()->ServicesBrowser()->BackEnd());
    ASSERT_TRUE(indy);
    for (int i = 0; i < 6; ++i) {
        WaitProcessingMessages([] { return false; }, 1200);
        indy->FindService("_osc._udp", "local");
    }
    WaitProcessingMessages([] { return false; }, 1200);
    avahi.terminate();
    avahi.waitForFinished(5000);
    int redetected = 0;
    for (const TSeen& s : FSeen) {
        EXPECT_NE(s.Action, saChanged) << "address " << qPrintable(s.IP);
        redetected += s.Action == saRedetected;
    }
    EXPECT_GE(redetected, 3) << "avahi-daemon answered too seldom to tell";
    const TDNSService* s = TDNSServices::getService("Stage Left", "local", "_osc._udp");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FIP, first);
    EXPECT_EQ(indy->Cache().Addresses("kdnsdev.local", ClockMs()).size(), 2u);
}
