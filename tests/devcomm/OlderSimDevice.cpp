/*
 * Simulates an older device for the tests: the test thread and a worker thread each take a network
 * namespace of their own, with a veth pair between them. In its namespace the worker runs a relay
 * on port 1000 that drops, duplicates, delays and reorders datagrams, and a device on loopback
 * port 1001 behind it. Start builds the namespaces and sockets through a three-step promise
 * hand-shake, Run is the worker's poll loop, and Stop joins the worker and returns the test thread
 * to its first namespace. The test reads results from FDelivered under FMutex, and
 * SendFromStranger hands datagrams to the loop under StrangerMutex.
 */
#include "OlderSimDevice.h"

#include "SimCapture.h"

#include "devcomm/older/protocoloOstrel.h"
#include "osc/OSC.UDP.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <random>
#include <utility>

using namespace korvel;

namespace older_sim {

namespace {

// Monotonic milliseconds, used for the relay's hold deadlines and the device's resend interval.
std::int64_t Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

sockaddr_in Addr(const char* ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Non-blocking, so a recvfrom after poll never stalls the loop; port 0 binds an ephemeral port.
// Returns -1, with the socket closed, when creating or binding it fails.
int UdpSocket(const char* ip, std::uint16_t port, bool broadcast) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (broadcast) ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a = Addr(ip, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Output is discarded; true only when the command exits with status 0.
bool Sh(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// Packs the 32-bit address above the 16-bit port, so each address:port pair gets its own key.
std::uint64_t Key(const sockaddr_in& a) {
    return (static_cast<std::uint64_t>(a.sin_addr.s_addr) << 16) | a.sin_port;
}

} // namespace

struct TSimOlderDevice::TImpl {
    TImpl(std::uint16_t ADevType, TRelayConfig ARelay)
        : DevType(ADevType), Relay(ARelay), Rng(ARelay.Seed) {}
    std::uint16_t DevType;
    TRelayConfig Relay;
    std::mt19937 Rng;
    int HostNs = -1; // the test's namespace, to return to
    int RelayFd = -1, DeviceFd = -1, StrangerFd = -1;
    // One upstream socket per client of the relay (NAT-like), and back.
    std::map<std::uint64_t, int> Upstream;
    std::map<int, sockaddr_in> ClientOf;
    struct TPending {
        std::int64_t At;
        int Fd;
        sockaddr_in To;
        QByteArray Data;
        int Dir;           // 0 to the device, 1 to the program
        std::uint64_t Seq; // order in which the relay took it, per direction
    };
    // Datagrams the relay holds until their At time; Run sends and erases them once due.
    std::vector<TPending> Pending;
    // NextSeq numbers datagrams as the relay takes them; MaxSentSeq is the highest number sent so
    // far; SentAny keeps the first send in a direction from counting as a reorder.
    std::uint64_t NextSeq[2] = {0, 0};
    std::uint64_t MaxSentSeq[2] = {0, 0};
    bool SentAny[2] = {false, false};
    std::mutex StrangerMutex;
    std::vector<std::pair<QByteArray, std::uint16_t>> StrangerSends;

    // Device state.
    std::uint32_t Expected = 0;  // next number the device takes
    std::uint32_t OwnNumber = 0; // next number of its own packets
    std::uint32_t OwnAcked = 0;  // the program's ACK mark
    // The device's numbered replies not yet acknowledged, oldest first; only the head is ever
    // resent.
    std::vector<QByteArray> OwnQueue;
    std::int64_t OwnSentAt = 0;
    sockaddr_in Peer{}; // where the device's replies go (the relay's upstream socket)
    bool HasPeer = false;
};

TSimOlderDevice::TSimOlderDevice(std::uint16_t ADevType, TRelayConfig ARelay)
    : FImpl(new TImpl(ADevType, ARelay)) {}

// Stop must come first: the worker thread still uses FImpl until it is joined.
TSimOlderDevice::~TSimOlderDevice() {
    Stop();
    delete FImpl;
}

bool TSimOlderDevice::Start(QString& AWhy) {
    if (::geteuid() != 0) {
        AWhy = QStringLiteral("network namespaces need root");
        return false;
    }
    // Opened before unshare so that Stop can setns back into the test's namespace.
    FImpl->HostNs = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    // A socket stays in the network namespace it was opened in: the OSC links' idle ports kept
    // from an earlier test are let go here, and those kept in ours when we go back (Stop).
    ReleaseIdleOSCLinkPorts();
    // The test thread gets a namespace of its own: port 1000 and the addresses are then ours.
    if (FImpl->HostNs < 0 || ::unshare(CLONE_NEWNET) != 0) {
        AWhy = QStringLiteral("cannot create a network namespace: %1").arg(strerror(errno));
        return false;
    }
    // The loopback device of a new namespace starts down.
    Sh("ip link set lo up");
    std::promise<long> tidPromise;
    std::promise<bool> linkReady;
    std::promise<bool> deviceReady;
    auto tidFuture = tidPromise.get_future();
    auto linkFuture = linkReady.get_future();
    auto deviceFuture = deviceReady.get_future();
    // The thread's ends of the hand-shake are its own: Start may return as soon as the device
    // is ready, while the thread still runs.
    FThread =
        std::thread([this, tidPromise = std::move(tidPromise), linkFuture = std::move(linkFuture),
                     deviceReady = std::move(deviceReady)]() mutable {
            // The worker begins in the test thread's new namespace and moves into one of its own,
            // so the two ends of the veth pair sit in different namespaces.
            if (::unshare(CLONE_NEWNET) != 0) {
                tidPromise.set_value(-1);
                return;
            }
            // The kernel thread id, used below in "ip link set olderB netns <tid>" to move the
            // veth end into this thread's namespace.
            tidPromise.set_value(static_cast<long>(::syscall(SYS_gettid)));
            // Waits until the test thread has built the veth pair; on false it returns without
            // setting deviceReady.
            if (!linkFuture.get()) return;
            bool ok = Sh("ip link set lo up") &&
                      Sh(std::string("ip addr add ") + kDeviceIP + "/24 dev olderB") &&
                      Sh("ip addr add 10.77.0.3/24 dev olderB") && Sh("ip link set olderB up");
            if (ok) {
                // The relay listens on every address with SO_BROADCAST, while the device listens
                // only on loopback, so the program can reach the device only through the relay.
                FImpl->RelayFd = UdpSocket("0.0.0.0", 1000, true);
                FImpl->DeviceFd = UdpSocket("127.0.0.1", 1001, false);
                FImpl->StrangerFd = UdpSocket("10.77.0.3", 0, false);
                ok = FImpl->RelayFd >= 0 && FImpl->DeviceFd >= 0 && FImpl->StrangerFd >= 0;
            }
            deviceReady.set_value(ok);
            if (ok) this->Run();
        });
    const long tid = tidFuture.get();
    bool ok = tid > 0 && Sh("ip link add olderA type veth peer name olderB") &&
              Sh("ip link set olderB netns " + std::to_string(tid)) &&
              Sh(std::string("ip addr add ") + kHostIP + "/24 dev olderA") &&
              Sh("ip link set olderA up");
    // Only when the worker reported a tid; with -1 it has already returned and is not waiting.
    if (tid > 0) linkReady.set_value(ok);
    // Short-circuit: deviceFuture is waited for only when the link was built.
    ok = ok && deviceFuture.get();
    if (!ok) {
        AWhy = QStringLiteral("cannot build the veth pair between two network namespaces");
        // Stop joins the worker, which by now has returned or will return, and restores the
        // namespace.
        Stop();
        return false;
    }
    return true;
}

void TSimOlderDevice::Stop() {
    // Stop is idempotent: descriptors are reset to -1 and a joined thread is no longer joinable,
    // so the destructor's second call does nothing.
    FStop = true;
    if (FThread.joinable()) FThread.join();
    for (int* fd : {&FImpl->RelayFd, &FImpl->DeviceFd, &FImpl->StrangerFd})
        if (*fd >= 0) ::close(std::exchange(*fd, -1));
    for (auto& [k, fd] : FImpl->Upstream)
        ::close(fd);
    FImpl->Upstream.clear();
    if (FImpl->HostNs >= 0) {
        // Deleting one end of a veth pair removes both.
        Sh("ip link del olderA");
        ::setns(FImpl->HostNs, CLONE_NEWNET);
        ReleaseIdleOSCLinkPorts();
        ::close(std::exchange(FImpl->HostNs, -1));
    }
}

// Returns a copy under FMutex, because Run appends from the worker thread.
std::vector<TReceived> TSimOlderDevice::Delivered() {
    std::lock_guard<std::mutex> l(FMutex);
    return FDelivered;
}

void TSimOlderDevice::SendFromStranger(const QByteArray& AData, std::uint16_t APort) {
    std::lock_guard<std::mutex> l(FImpl->StrangerMutex);
    // Queued only; Run sends it on its next pass, within about one 5 ms poll.
    FImpl->StrangerSends.push_back({AData, APort});
}

void TSimOlderDevice::Run() {
    TImpl& s = *FImpl;
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<int> delay(0, std::max(0, s.Relay.MaxDelayMs));

    // The relay: each copy of a datagram is held for a random time; some are dropped, some
    // held back long enough for later ones to overtake them.
    auto relay = [&](int fd, const sockaddr_in& to, const QByteArray& d) {
        // Datagrams leaving through RelayFd go to the program (1); those leaving through an
        // upstream socket go to the device (0).
        const int dir = fd == s.RelayFd ? 1 : 0;
        // The number is taken before the loss check, so a dropped datagram still uses one.
        const std::uint64_t seq = s.NextSeq[dir]++;
        if (chance(s.Rng) < s.Relay.Loss) {
            ++FDrops;
            return;
        }
        int copies = 1;
        if (chance(s.Rng) < s.Relay.Duplicate) {
            ++FDups;
            copies = 2;
        }
        for (int i = 0; i < copies; ++i) {
            int hold = delay(s.Rng);
            // The extra hold exceeds any ordinary delay: with MaxDelayMs 20 a plain copy leaves
            // within 0..20 ms and a held-back one within 25..45 ms, so anything queued at the same
            // time overtakes it.
            if (chance(s.Rng) < s.Relay.Reorder) hold += std::max(1, s.Relay.MaxDelayMs) + 5;
            // Both copies of a duplicate share one seq, so the second is not counted as a reorder.
            s.Pending.push_back({Now() + hold, fd, to, d, dir, seq});
        }
    };
    auto deviceSend = [&](const QByteArray& d) {
        // Every datagram the device produces is captured, even when there is no peer to send it
        // to.
        korvel::simtest::CaptureSimTraffic("older_sim.bin", d);
        if (s.HasPeer)
            ::sendto(s.DeviceFd, d.constData(), d.size(), 0,
                     reinterpret_cast<const sockaddr*>(&s.Peer), sizeof s.Peer);
    };
    auto deviceReceive = [&](const QByteArray& d) {
        auto pkt = CreatePacket(d);
        if (!pkt) return;
        TEndianNessType order = pkt->Endian();
        auto* h = dynamic_cast<pkt_postCabecera*>(pkt.get());
        if (!h) return;
        // The discover answer uses the request's byte order; every other reply is big-endian.
        if (h->orden == ordPeticionDiscover) {
            ++FDiscovers;
            pkt_respuestaDiscover r;
            r.dispIP = kDeviceIPValue;
            r.SubnetMask = 0xFFFFFF00;
            r.dispMAC = {0x02, 0x00, 0x00, 0xAB, 0xCD, 0xEF};
            r.vBootloader = 14;
            r.vHardware = 255;
            r.vDisp = 1;
            r.dispType = s.DevType;
            r.numConfig = 255;
            r.info = QStringLiteral("Sim device");
            r.grupo = QStringLiteral("Bench");
            deviceSend(BuildOstrelPacket(r, 9, ordRespuestaDiscover, 0, {}, order));
            return;
        }
        if (h->orden == ordAck) {
            // Only moves forward, so a late, lower ACK never makes acknowledged replies due again.
            if (h->numPacket > s.OwnAcked) s.OwnAcked = h->numPacket;
            return;
        }
        if (h->orden == ordConnect) { // a new session starts the numbering again
            // When Expected is 1, connect 0 has just been delivered, and a resent copy of it must
            // not reset the session again.
            if (h->numPacket == 0 && s.Expected != 1) {
                s.Expected = 0;
                s.OwnNumber = s.OwnAcked = 0;
                s.OwnQueue.clear();
            }
        }
        // Only the next expected number is delivered. Duplicates and packets that come too early
        // are dropped, but the ACK below still goes out: with Expected 5, packet 7 or a repeated 4
        // is answered with ACK 5.
        if (h->numPacket == s.Expected) {
            ++s.Expected;
            {
                std::lock_guard<std::mutex> l(FMutex);
                FDelivered.push_back({h->orden, h->numPacket, d});
            }
            if (auto* rd = dynamic_cast<pkt_peticionLectura*>(h)) {
                pkt_respuestaLectura reply;
                reply.memoria = rd->memoria;
                reply.tipoLectura = rd->tipoLectura;
                reply.numDatos = rd->numDatos;
                reply.dir = rd->dir;
                QByteArray data;
                for (int i = 0; i < rd->numDatos; ++i)
                    data.append(static_cast<char>((rd->dir + i) & 0xFF));
                s.OwnQueue.push_back(BuildOstrelPacket(reply, 9, ordRespuestaLectura, s.OwnNumber++,
                                                       data, enBigEndian));
            }
        }
        pkt_ack ack;
        // The ACK carries the next number the device wants, so it acknowledges everything below
        // it.
        deviceSend(BuildOstrelPacket(ack, 9, ordAck, s.Expected, {}, enBigEndian));
    };

    char buf[2048];
    while (!FStop) {
        // Rebuilt each pass so that upstream sockets created by the previous pass are polled; the
        // 5 ms timeout keeps timers, resends and stranger sends running when no traffic comes.
        std::vector<pollfd> fds{{s.RelayFd, POLLIN, 0}, {s.DeviceFd, POLLIN, 0}};
        for (auto& [k, fd] : s.Upstream)
            fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 5);
        for (const pollfd& p : fds) {
            if (!(p.revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n =
                ::recvfrom(p.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n < 0) continue;
            const QByteArray d(buf, static_cast<qsizetype>(n));
            if (p.fd == s.RelayFd) { // from the program: on to the device
                auto it = s.Upstream.find(Key(from));
                if (it == s.Upstream.end()) {
                    const int up = UdpSocket("127.0.0.1", 0, false);
                    if (up < 0) continue;
                    it = s.Upstream.emplace(Key(from), up).first;
                    s.ClientOf[up] = from;
                }
                relay(it->second, Addr("127.0.0.1", 1001), d);
            } else if (p.fd == s.DeviceFd) {
                // Datagrams reach the device only through an upstream socket, so replies go back
                // through the upstream socket that relayed last.
                s.Peer = from;
                s.HasPeer = true;
                deviceReceive(d);
            } else { // from the device: back to its client
                relay(s.RelayFd, s.ClientOf[p.fd], d);
            }
        }
        // The device's own packets: the head is resent until acknowledged.
        while (!s.OwnQueue.empty()) {
            auto h = CreatePacket(s.OwnQueue.front());
            // OwnAcked is the next number the program wants, so ACK 3 retires the replies numbered
            // 0 to 2.
            if (static_cast<pkt_postCabecera*>(h.get())->numPacket < s.OwnAcked)
                s.OwnQueue.erase(s.OwnQueue.begin());
            else
                break;
        }
        // Resends the head at most every 100 ms until the program acknowledges it.
        if (!s.OwnQueue.empty() && Now() - s.OwnSentAt >= 100) {
            s.OwnSentAt = Now();
            deviceSend(s.OwnQueue.front());
        }
        {
            std::lock_guard<std::mutex> l(s.StrangerMutex);
            for (auto& [data, port] : s.StrangerSends) {
                sockaddr_in to = Addr(kHostIP, port);
                ::sendto(s.StrangerFd, data.constData(), data.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            s.StrangerSends.clear();
        }
        const std::int64_t now = Now();
        for (std::size_t i = 0; i < s.Pending.size();) {
            if (s.Pending[i].At <= now) {
                const auto& q = s.Pending[i];
                // A datagram leaving with a lower seq than one already sent in its direction has
                // been overtaken.
                if (s.SentAny[q.Dir] && q.Seq < s.MaxSentSeq[q.Dir])
                    ++FReorders;
                else
                    s.MaxSentSeq[q.Dir] = q.Seq;
                s.SentAny[q.Dir] = true;
                ::sendto(q.Fd, q.Data.constData(), q.Data.size(), 0,
                         reinterpret_cast<const sockaddr*>(&q.To), sizeof q.To);
                // i is not advanced, because the erase shifts the next entry into place.
                s.Pending.erase(s.Pending.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
}

} // namespace older_sim
