// The Art-Net output on a real UDP socket: a listener of the test's own on a loopback address, port
// 6454, receives the exact ArtDmx datagrams, on each change and from the resend timer. Run in a
// private network namespace (scripts/test.sh); only loopback is used.
#include "dmx/DMX.Delegate.ArtNet.h"
#include "dmx/DMXOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace korvel;

namespace {

struct TReceived {
    std::vector<std::uint8_t> Bytes;
    quint16 SourcePort = 0;
};

// A plain POSIX socket, so the check does not rest on the socket layer under test. Each test
// listens on a loopback address of its own, so tests running side by side (each with an
// output of its own on port 6454) never see each other's datagrams.
class TListener {
public:
    explicit TListener(std::uint32_t AHost) {
        FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        // Beside an Art-Net receiver that another test runs on 0.0.0.0:6454.
        const int on = 1;
        ::setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(ARTNET_PORT);
        a.sin_addr.s_addr = htonl(AHost);
        FBound = ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~TListener() { ::close(FFd); }
    bool Bound() const { return FBound; }

    // Every datagram waiting now.
    std::vector<TReceived> Drain() {
        std::vector<TReceived> r;
        for (;;) {
            std::uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(FFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) break;
            r.push_back({std::vector<std::uint8_t>(buf, buf + n), ntohs(from.sin_port)});
        }
        return r;
    }
    // Waits, running the event loop, until a datagram arrives or AMs pass.
    bool WaitReadable(int AMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < AMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) return true;
        }
        return false;
    }

private:
    int FFd = -1;
    bool FBound = false;
};

// The datagram expected for a universe, written out field by field.
std::vector<std::uint8_t> Expected(std::uint8_t subUni, std::uint8_t net,
                                   const std::vector<std::pair<int, std::uint8_t>>& levels) {
    std::vector<std::uint8_t> b = {'A',  'r',  't',  '-',  'N',  'e',    't', 0,    0x00,
                                   0x50, 0x00, 0x0E, 0x00, 0x00, subUni, net, 0x02, 0x00};
    b.resize(530, 0);
    for (auto [ch, v] : levels)
        b[18 + static_cast<std::size_t>(ch)] = v;
    return b;
}

// 127.0.0.x, a different x for each test.
std::uint32_t HostOfThisTest() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    static const std::pair<const char*, std::uint32_t> hosts[] = {
        {"EachChangeArrivesAsOneExactDatagram", 11},
        {"AllFullArrivesAsOneDatagram", 12},
        {"TheResendTimerRepeatsTheUniverse", 13},
        {"NoDestinationSendsNothing", 14},
    };
    for (auto [n, x] : hosts)
        if (name == n) return (127u << 24) | x;
    ADD_FAILURE() << "no loopback address for " << name;
    return INADDR_LOOPBACK;
}

struct ArtNetLoopbackTest : ::testing::Test {
    const std::uint32_t host = HostOfThisTest();
    TListener listener{host};
    IntfPtr<IDMXArtNetInterfaceDelegate> delegate = CreateDMXArtNetDelegate(nullptr);
    IntfPtr<IDMXInterface> intf = CreateDMXInterface(delegate.get());

    void SetUp() override {
        ASSERT_TRUE(listener.Bound()) << "cannot listen on port 6454";
        delegate->setDestIP(QHostAddress(host).toString());
        delegate->setSubnet(0x21);
        delegate->setUniverse(5);
        intf->SetActive(true);
        listener.Drain();
    }
    void TearDown() override {
        intf.reset();
        delegate.reset();
    }
};

} // namespace

TEST_F(ArtNetLoopbackTest, EachChangeArrivesAsOneExactDatagram) {
    intf->setDMXCh(0, 255);
    auto got = listener.Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Bytes, Expected(0x15, 0x02, {{0, 255}}));
    // Sent from a free port, so that port 6454 stays with the receivers on this computer.
    EXPECT_NE(got[0].SourcePort, ARTNET_PORT);

    intf->SetDMXMaster(128);
    intf->setDMXCh(511, 200);
    got = listener.Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Bytes, Expected(0x15, 0x02, {{0, 128}}));
    EXPECT_EQ(got[1].Bytes, Expected(0x15, 0x02, {{0, 128}, {511, 100}}));

    intf->SetBlackOut(true);
    got = listener.Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Bytes, Expected(0x15, 0x02, {}));
}

TEST_F(ArtNetLoopbackTest, AllFullArrivesAsOneDatagram) {
    intf->SetAllFull();
    const auto got = listener.Drain();
    ASSERT_EQ(got.size(), 1u);
    std::vector<std::pair<int, std::uint8_t>> all;
    for (int i = 0; i < 512; ++i)
        all.emplace_back(i, 255);
    EXPECT_EQ(got[0].Bytes, Expected(0x15, 0x02, all));
}

TEST_F(ArtNetLoopbackTest, TheResendTimerRepeatsTheUniverse) {
    intf->setDMXCh(42, 42);
    const auto first = listener.Drain();
    ASSERT_EQ(first.size(), 1u);
    // No change: the next datagram comes from the timer alone.
    ASSERT_TRUE(listener.WaitReadable(5000));
    const auto again = listener.Drain();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].Bytes, first[0].Bytes);
}

TEST_F(ArtNetLoopbackTest, NoDestinationSendsNothing) {
    delegate->setDestIP(ARTNET_NO_DESTINATION);
    intf->setDMXCh(1, 1);
    intf->SetAllFull();
    EXPECT_FALSE(listener.WaitReadable(1800)); // longer than one resend period
}
