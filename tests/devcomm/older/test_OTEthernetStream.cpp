// An older device that keeps sending, over loopback UDP through the Ethernet device and the
// socket the older devices share: the console's own packets keep their pace during the stream
// and after it, the console keeps a bounded number of packets and ACKs to send, and the device
// hears ACKs with the number it must.
#include "devcomm/older/OTEthernetDevice.h"
#include "devcomm/older/OTEthernetLink.h"
#include "foundation/WaitLoop.h"
#include "tests/support/WaitFor.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using namespace korvel;
using korvel::test::WaitFor;

namespace {

// The test thread in a network namespace of its own with loopback up, so that port 1000 of
// 127.0.0.1 is the test's whatever else runs beside it; back in its own namespace when it goes.
// Sockets and threads made meanwhile stay in the new one.
class TOwnLoopback {
public:
    TOwnLoopback() = default;
    TOwnLoopback(const TOwnLoopback&) = delete;
    TOwnLoopback& operator=(const TOwnLoopback&) = delete;
    ~TOwnLoopback() {
        if (FEntered) ::setns(FSaved, CLONE_NEWNET);
        if (FSaved >= 0) ::close(FSaved);
    }
    bool Enter(QString& AWhy) {
        if (::geteuid() != 0) {
            AWhy = QStringLiteral("network namespaces need root");
            return false;
        }
        FSaved = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (FSaved < 0 || ::unshare(CLONE_NEWNET) != 0) {
            AWhy = QStringLiteral("cannot create a network namespace: %1").arg(strerror(errno));
            return false;
        }
        FEntered = true;
        if (std::system("ip link set lo up >/dev/null 2>&1") != 0) {
            AWhy = QStringLiteral("cannot bring loopback up");
            return false;
        }
        return true;
    }

private:
    int FSaved = -1;
    bool FEntered = false;
};

// The 16 bytes of the console's ACK asking for ANumber: big-endian header, protocol version 9,
// command 25, header size 16, no options.
QByteArray AckBytes(std::uint32_t ANumber) {
    QByteArray b = QByteArray::fromHex("4542 0009 0019 0010 00000000 00000000");
    for (int i = 0; i < 4; ++i)
        b[8 + i] = static_cast<char>((ANumber >> (24 - 8 * i)) & 0xFF);
    return b;
}

std::uint32_t BigEndian32(const QByteArray& AData, int AAt) {
    const auto* p = reinterpret_cast<const unsigned char*>(AData.constData()) + AAt;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

std::uint16_t BigEndian16(const QByteArray& AData, int AAt) {
    const auto* p = reinterpret_cast<const unsigned char*>(AData.constData()) + AAt;
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The device on 127.0.0.1:1000: it takes the console's numbered packets once each, in order,
// and acknowledges every one; while asked to, it sends its own packets ("Reply pages") at
// about 2,000 a second to where the console's come from: always its first packet
// (duplicates after the first), or one after the other in order without waiting for the
// console (as fast as a device may ever send).
class TLoopbackDevice {
public:
    enum TStream { stNone, stDuplicates, stInOrder };
    struct TTaken {
        std::uint16_t orden;
        std::uint32_t numPacket;
    };

    TLoopbackDevice() = default;
    TLoopbackDevice(const TLoopbackDevice&) = delete;
    TLoopbackDevice& operator=(const TLoopbackDevice&) = delete;
    ~TLoopbackDevice() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FFd >= 0) ::close(FFd);
    }

    bool Start(QString& AWhy) {
        FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(1000);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            AWhy = QStringLiteral("cannot bind 127.0.0.1:1000: %1").arg(strerror(errno));
            return false;
        }
        FThread = std::thread([this] { Run(); });
        return true;
    }
    void SetStream(TStream AStream) { FStream = AStream; }

    std::vector<TTaken> Taken() {
        std::lock_guard l(FMutex);
        return FTaken;
    }
    int TakenOf(std::uint16_t AOrden) {
        std::lock_guard l(FMutex);
        return static_cast<int>(std::count_if(FTaken.begin(), FTaken.end(),
                                              [&](const TTaken& t) { return t.orden == AOrden; }));
    }
    std::vector<std::uint32_t> AcksHeard() {
        std::lock_guard l(FMutex);
        return FAcks;
    }
    // ACKs whose bytes were not exactly those a device expects.
    int MalformedAcks() const { return FMalformed; }
    int StreamSent() const { return FStreamSent; }

private:
    using Clock = std::chrono::steady_clock;

    void SendTo(const QByteArray& AData) {
        ::sendto(FFd, AData.constData(), static_cast<size_t>(AData.size()), 0,
                 reinterpret_cast<const sockaddr*>(&FPeer), sizeof FPeer);
    }

    void Receive() {
        char buf[2048];
        for (;;) {
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n =
                ::recvfrom(FFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n < 0) return;
            const QByteArray d(buf, static_cast<qsizetype>(n));
            if (d.size() < 16 || BigEndian16(d, 0) != 0x4542) continue;
            FPeer = from;
            FHasPeer = true;
            const std::uint16_t orden = BigEndian16(d, 4);
            const std::uint32_t number = BigEndian32(d, 8);
            if (orden == ordAck) {
                if (d != AckBytes(number)) ++FMalformed;
                std::lock_guard l(FMutex);
                FAcks.push_back(number);
                continue;
            }
            if (number == FExpected) {
                ++FExpected;
                std::lock_guard l(FMutex);
                FTaken.push_back({orden, number});
            }
            pkt_ack ack;
            SendTo(BuildOstrelPacket(ack, 9, ordAck, FExpected, {}, enBigEndian));
        }
    }

    void Run() {
        Clock::time_point streamStart{};
        TStream streaming = stNone;
        int streamed = 0; // of the stream under way
        std::uint32_t next = 0;
        while (!FStop) {
            pollfd p{FFd, POLLIN, 0};
            ::poll(&p, 1, 1);
            Receive();
            const TStream stream = FStream;
            if (stream != streaming) {
                streaming = stream;
                streamStart = Clock::now();
                streamed = 0;
            }
            if (streaming == stNone || !FHasPeer) continue;
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - streamStart)
                    .count();
            // At most a few ms' worth at a time: a device that fell behind does not catch up
            // in one burst.
            for (int i = 0; streamed < 2 * ms && i < 10; ++i, ++streamed) {
                pkt_enviaPagina page;
                page.dirInicial = static_cast<std::uint32_t>(streamed);
                SendTo(BuildOstrelPacket(page, 9, ordRespuestaPaginas,
                                         streaming == stDuplicates ? 0 : next++, {}, enBigEndian));
                ++FStreamSent;
            }
        }
    }

    int FFd = -1;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<TStream> FStream{stNone};
    std::atomic<int> FStreamSent{0}, FMalformed{0};
    // Device thread only.
    sockaddr_in FPeer{};
    bool FHasPeer = false;
    std::uint32_t FExpected = 0;
    std::mutex FMutex;
    std::vector<TTaken> FTaken;
    std::vector<std::uint32_t> FAcks;
};

// The product's Ethernet device, counting on its transmit thread the ACKs it puts on the wire
// and, for each of its own packets, how many ACKs had gone before it first went.
class TCountingEthernetDevice : public TOTEthernetDevice {
public:
    using TOTEthernetDevice::TOTEthernetDevice;
    int AcksSent() const { return FAcks; }
    // The ACKs sent before own packet ANumber first went (-1: it has not gone).
    int AcksBefore(std::uint32_t ANumber) {
        std::lock_guard l(FMutex);
        return ANumber < FFirstSent.size() ? FFirstSent[ANumber] : -1;
    }

protected:
    void SendData(const QByteArray& AData) override {
        if (AData.size() >= 12) {
            if (BigEndian16(AData, 4) == ordAck) {
                ++FAcks;
            } else {
                const std::uint32_t n = BigEndian32(AData, 8);
                std::lock_guard l(FMutex);
                if (n >= FFirstSent.size()) FFirstSent.resize(n + 1, -1);
                if (FFirstSent[n] < 0) FFirstSent[n] = FAcks;
            }
        }
        TOTEthernetDevice::SendData(AData);
    }

private:
    std::atomic<int> FAcks{0};
    std::mutex FMutex;
    std::vector<int> FFirstSent;
};

TEST(OTEthernetStream, OwnPacketsKeepTheirPaceWhileTheDeviceStreamsAndAfter) {
    constexpr int kDuringStream = 30, kAfterStream = 10; // one every 100 ms
    for (const auto stream : {TLoopbackDevice::stDuplicates, TLoopbackDevice::stInOrder}) {
        const bool duplicates = stream == TLoopbackDevice::stDuplicates;
        SCOPED_TRACE(duplicates ? "duplicates" : "in order");
        TOwnLoopback ns;
        QString why;
        if (!ns.Enter(why)) GTEST_SKIP() << why.toStdString();
        TLoopbackDevice device;
        ASSERT_TRUE(device.Start(why)) << why.toStdString();

        // The product's times, but for the hand-over, which a test wants quicker.
        auto dev = TIaAObject::Create<TCountingEthernetDevice>(
            QStringLiteral("02-00-00-00-00-01"),
            TOTClientTiming{/*ResendMs*/ 1000, /*MaxRetransmissions*/ 10, /*IdleMs*/ 10000,
                            /*TxPauseMs*/ 5, /*HandOverMs*/ 1});
        // The link was made now, in this namespace (no device of an earlier test holds one).
        ASSERT_EQ(TOTEthernetLink::Acquire().use_count(), 2);
        pkt_respuestaDiscover reply;
        reply.vProt = 9;
        reply.vBootloader = 14;
        reply.vDisp = 1;
        reply.SubnetMask = 0xFF000000;
        dev->UpdateFromDiscover(reply, QStringLiteral("127.0.0.1"));
        ASSERT_EQ(dev->NotUpdated(), 0);
        std::vector<std::uint32_t> received;
        dev->SetOnPacketReceived([&](TOTClient*, const pkt_cabecera& p, const QByteArray&) {
            received.push_back(static_cast<const pkt_postCabecera&>(p).numPacket);
        });
        std::vector<int> disconnects;
        dev->SetOnDisconnected([&](TOTClient*, int k) { disconnects.push_back(k); });
        int afterConnect = 0;
        dev->SetOnAfterConnect([&](TOTClient*) { ++afterConnect; });
        ASSERT_TRUE(dev->Connect());
        ASSERT_TRUE(WaitFor([&] { return afterConnect == 1; }, 30000));

        // The console's queue, looked at all along.
        int largestQueue = 0;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout,
                         [&] { largestQueue = std::max(largestQueue, dev->TxQueueCount()); });
        look.start(2);

        device.SetStream(stream);
        ASSERT_TRUE(
            WaitFor([&] { return device.StreamSent() > 200 && dev->AcksSent() > 0; }, 30000));
        // The operator sends a packet every 100 ms; for those queued behind nothing, the ACKs
        // that went before each (one a pass at most) tell in how many passes it went.
        std::vector<std::pair<std::uint32_t, int>> queuedFree; // number, ACKs sent by then
        auto operatorSends = [&](int ACount) {
            for (int k = 0; k < ACount; ++k) {
                const std::uint32_t number = dev->Counter(TOTClientThreadSafeInfo::TxCounter);
                if (dev->TxQueueCount() == 0) queuedFree.push_back({number, dev->AcksSent()});
                dev->enviaLecturaPaginas(static_cast<std::uint32_t>(k));
                WaitProcessingMessages([] { return false; }, 100);
            }
        };
        operatorSends(kDuringStream);
        // Every one of them reaches the device while it still streams.
        EXPECT_TRUE(
            WaitFor([&] { return device.TakenOf(ordEnviaPagina) == kDuringStream; }, 60000));
        const int streamed = device.StreamSent();
        device.SetStream(TLoopbackDevice::stNone);
        // After the stream, nothing is left to catch up with: the next ones go as they come.
        operatorSends(kAfterStream);
        EXPECT_TRUE(WaitFor(
            [&] { return device.TakenOf(ordEnviaPagina) == kDuringStream + kAfterStream; }, 60000));
        look.stop();

        int mostAcks = 0;
        for (const auto& [number, acksThen] : queuedFree) {
            const int before = dev->AcksBefore(number);
            ASSERT_GE(before, 0) << "own packet " << number << " never sent";
            mostAcks = std::max(mostAcks, before - acksThen);
        }
        EXPECT_GE(queuedFree.size(), std::size_t(kDuringStream + kAfterStream) / 2);
        EXPECT_LE(mostAcks, 10);
        EXPECT_LE(largestQueue, 3);
        EXPECT_TRUE(dev->IsConnected());
        EXPECT_TRUE(disconnects.empty());

        // What the device heard: ACKs as it expects them, with the number the console expects
        // next: 1 after its duplicated first packet; for packets in order, rising, the last the
        // number after the last one the console took, and those reached the GUI thread once
        // each, in order.
        const std::uint32_t taken = dev->Counter(TOTClientThreadSafeInfo::RxCounter);
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto acks = device.AcksHeard();
                return !acks.empty() && acks.back() == taken && received.size() == taken;
            },
            30000));
        const std::vector<std::uint32_t> acks = device.AcksHeard();
        EXPECT_EQ(device.MalformedAcks(), 0);
        if (duplicates) {
            EXPECT_EQ(taken, 1u);
            EXPECT_EQ(std::count(acks.begin(), acks.end(), 1u), std::ptrdiff_t(acks.size()));
        } else {
            EXPECT_GT(taken, 0u);
            EXPECT_TRUE(std::is_sorted(acks.begin(), acks.end()));
        }
        std::vector<std::uint32_t> inOrder(taken);
        std::iota(inOrder.begin(), inOrder.end(), 0u);
        EXPECT_EQ(received, inOrder);
        std::cout << (duplicates ? "duplicates" : "in order") << ": the device streamed "
                  << streamed << " packets, the console took " << taken << ", the device heard "
                  << acks.size() << " ACKs; " << kDuringStream + kAfterStream
                  << " own packets, the queue at most " << largestQueue << ", at most " << mostAcks
                  << " ACKs before one went\n";

        dev.reset();
        WaitProcessingMessages([] { return false; }, 20);
    }
}

} // namespace
