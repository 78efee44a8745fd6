// A simulated device of the maker on the far end of a veth pair (a network namespace of the
// test's own, tests/transport/DNSTestNet.h): a thread inside that namespace that
// - answers multicast DNS queries for "_osc._udp.local" with the services it publishes (an
//   announcement each: PTR, SRV, TXT and A records), and
// - answers OSC on its UDP port: "/osc/info" with its identification text, "/osc/ping" with
//   "/osc/pong", and notes every address it hears ("/osc/fport" included).
// Silence() makes it stop answering both, as a device that was switched off.
//
// Header-only, so that test folders other than this one can use it. The OSC side is encoded
// by hand (SimUSBChips.h), apart from the code under test.
#pragma once

#include "tests/devcomm/SimUSBChips.h"
#include "tests/transport/DNSTestNet.h"
#include "transport/mDNS_SD.Custom.h"
#include "transport/mDNS_SD.Packet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::devtest {

class TSimNetDevice {
public:
    TSimNetDevice() = default;
    TSimNetDevice(const TSimNetDevice&) = delete;
    TSimNetDevice& operator=(const TSimNetDevice&) = delete;
    ~TSimNetDevice() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FDns >= 0) close(FDns);
        if (FOsc >= 0) close(FOsc);
    }

    // Enters the far namespace on its own thread and opens the mDNS port (on the group, on the
    // far address) and the OSC port (on the far address).
    bool Start(const dnstest::TFarNamespace& ANs, std::uint16_t AOSCPort,
               const QByteArray& AIdentification, QString& AWhy) {
        FIdentification = AIdentification;
        const std::string farIP = ANs.FarIP.toStdString();
        const std::string nsPath = ("/run/netns/" + ANs.Name).toStdString();
        // Start's own variable: the thread sets it once, as the last thing it does with it, and
        // Start may return as soon as it is set.
        std::atomic<int> state{0};
        FThread = std::thread([this, &state, farIP, nsPath, AOSCPort] {
            const int nsfd = open(nsPath.c_str(), O_RDONLY);
            if (nsfd < 0 || setns(nsfd, CLONE_NEWNET) != 0) {
                if (nsfd >= 0) close(nsfd);
                state = -1;
                return;
            }
            close(nsfd);
            const bool opened = OpenSockets(farIP, AOSCPort);
            state = opened ? 1 : -2;
            if (opened) Loop();
        });
        while (state == 0)
            std::this_thread::yield();
        if (state == -1) AWhy = QStringLiteral("the simulated device cannot enter its namespace");
        if (state == -2) AWhy = QStringLiteral("the simulated device cannot open its ports");
        return state == 1;
    }

    // The services answered from now on (each becomes one announcement).
    void Publish(const std::vector<TDNSService>& AServices) {
        std::vector<std::string> answers;
        for (const auto& s : AServices)
            answers.push_back(BuildServiceAnnouncement(s, 0).EncodeToBytes());
        std::lock_guard l(FLock);
        FAnswers = std::move(answers);
    }
    // The same, all in one announcement (one datagram, as a responder answering for many
    // devices sends them).
    void PublishTogether(const std::vector<TDNSService>& AServices) {
        TDNS_Packet all;
        all.FFlags = 0x8400;
        for (const auto& s : AServices) {
            TDNS_Packet one = BuildServiceAnnouncement(s, 0);
            for (auto& r : one.FRecordsList)
                all.FRecordsList.push_back(std::move(r));
        }
        all.FANCount = static_cast<std::uint16_t>(all.FRecordsList.size());
        std::lock_guard l(FLock);
        FAnswers = {all.EncodeToBytes()};
    }
    // Once it returns, nothing more is answered: MDNSAnswers() counts every answer it sent.
    void Silence() {
        std::lock_guard l(FLock);
        FSilent = true;
    }

    int MDNSQueries() const { return FQueries; }
    // The announcements it has sent (each answer to a query sends one a service published).
    int MDNSAnswers() const {
        std::lock_guard l(FLock);
        return FAnswered;
    }
    int HeardCount(const QByteArray& AAddress) const {
        std::lock_guard l(FLock);
        int n = 0;
        for (const auto& a : FHeard)
            n += a == AAddress;
        return n;
    }
    // The local port the controller announced with "/osc/fport" (0 before).
    int AnnouncedPort() const { return FAnnouncedPort; }

private:
    bool OpenSockets(const std::string& AFarIP, std::uint16_t AOSCPort) {
        const in_addr_t far = inet_addr(AFarIP.c_str());
        FDns = socket(AF_INET, SOCK_DGRAM, 0);
        FOsc = socket(AF_INET, SOCK_DGRAM, 0);
        if (FDns < 0 || FOsc < 0) return false;
        const int one = 1;
        setsockopt(FDns, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(5353);
        ip_mreq m{};
        m.imr_multiaddr.s_addr = inet_addr("224.0.0.251");
        m.imr_interface.s_addr = far;
        if (bind(FDns, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
            setsockopt(FDns, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0 ||
            setsockopt(FDns, IPPROTO_IP, IP_MULTICAST_IF, &m.imr_interface,
                       sizeof m.imr_interface) != 0)
            return false;
        sockaddr_in osc{};
        osc.sin_family = AF_INET;
        osc.sin_port = htons(AOSCPort);
        osc.sin_addr.s_addr = far;
        return bind(FOsc, reinterpret_cast<sockaddr*>(&osc), sizeof osc) == 0;
    }

    void SendDns(const std::string& AData) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(5353);
        to.sin_addr.s_addr = inet_addr("224.0.0.251");
        sendto(FDns, AData.data(), AData.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    void OnDns() {
        char buf[4096];
        const ssize_t n = recv(FDns, buf, sizeof buf, 0);
        if (n <= 0) return;
        TDNS_Packet q;
        if (q.DecodeFromBytes(std::string_view(buf, std::size_t(n))) != TDNSDecodeResult::Ok ||
            q.QuestionsCount() == 0 || q.getQuestion(0).FName != "_osc._udp.local")
            return;
        ++FQueries;
        std::lock_guard l(FLock);
        if (FSilent) return;
        for (const auto& a : FAnswers)
            SendDns(a);
        FAnswered += int(FAnswers.size());
    }

    void OnOsc() {
        char buf[4096];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(FOsc, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) return;
        const QByteArray packet(buf, int(n));
        const auto [address, tags] = OscHead(packet);
        if (address.isEmpty()) return;
        {
            std::lock_guard l(FLock);
            FHeard.push_back(address);
        }
        if (address == "/osc/fport" && tags == "i" && packet.size() >= 20) {
            const auto* p = reinterpret_cast<const unsigned char*>(packet.constData()) + 16;
            FAnnouncedPort = (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        }
        if (FSilent) return;
        QByteArray reply;
        if (address == "/osc/info" && tags.isEmpty())
            reply = OscMessage("/osc/info", {FIdentification});
        else if (address == "/osc/ping")
            reply = OscMessage("/osc/pong", {});
        if (!reply.isEmpty())
            sendto(FOsc, reply.constData(), std::size_t(reply.size()), 0,
                   reinterpret_cast<sockaddr*>(&from), len);
    }

    void Loop() {
        while (!FStop) {
            pollfd p[2] = {{FDns, POLLIN, 0}, {FOsc, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) continue;
            if (p[0].revents & POLLIN) OnDns();
            if (p[1].revents & POLLIN) OnOsc();
        }
    }

    std::thread FThread;
    int FDns = -1;
    int FOsc = -1;
    QByteArray FIdentification;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FSilent{false};
    std::atomic<int> FQueries{0};
    std::atomic<int> FAnnouncedPort{0};
    mutable std::mutex FLock;
    std::vector<std::string> FAnswers;
    int FAnswered = 0;
    std::vector<QByteArray> FHeard;
};

} // namespace korvel::devtest
