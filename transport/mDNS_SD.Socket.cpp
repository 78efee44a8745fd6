#include "transport/mDNS_SD.Socket.h"

#include "foundation/SafeCall.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel {

QString IPv4ToText(std::uint32_t a) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(a >> 24)
        .arg((a >> 16) & 0xFF)
        .arg((a >> 8) & 0xFF)
        .arg(a & 0xFF);
}

namespace {

std::vector<std::uint32_t> SystemLocalIPv4Addresses() {
    std::vector<std::uint32_t> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        sockaddr_in sin;
        std::memcpy(&sin, i->ifa_addr, sizeof sin);
        const std::uint32_t a = ntohl(sin.sin_addr.s_addr);
        bool seen = false;
        for (auto x : out)
            seen = seen || x == a;
        if (!seen) out.push_back(a);
    }
    freeifaddrs(list);
    return out;
}

QString ErrnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

// One UDP socket bound to 0.0.0.0:5353 with address reuse (so that a running mDNS daemon
// and this client share the port), a member of the group on each local interface; each
// send picks its outgoing interface.
class TMDNSSocket final : public IMDNSSocket {
public:
    ~TMDNSSocket() override {
        delete FNotifier;
        if (FFd >= 0) ::close(FFd);
    }

    bool Open(const std::vector<std::uint32_t>& localAddrs, TOnDatagram onDatagram,
              QString& error) override {
        FOnDatagram = std::move(onDatagram);
        FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (FFd < 0) {
            error = ErrnoText("socket");
            return false;
        }
        const int one = 1;
        ::setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(MDNS_PORT);
        sin.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(FFd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
            error = ErrnoText("bind 0.0.0.0:5353");
            return false;
        }
        const unsigned char ttl = 1, loop = 0;
        ::setsockopt(FFd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        ::setsockopt(FFd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        int joined = 0;
        for (auto a : localAddrs) {
            ip_mreq m{};
            m.imr_multiaddr.s_addr = htonl(MDNS_GROUP_ADDR);
            m.imr_interface.s_addr = htonl(a);
            if (::setsockopt(FFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0) ++joined;
        }
        if (joined == 0 && !localAddrs.empty()) {
            error = ErrnoText("join 224.0.0.251");
            return false;
        }
        FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read);
        QObject::connect(FNotifier, &QSocketNotifier::activated, FNotifier,
                         [this] { GuardedCall("TMDNSSocket.Read", [this] { ReadAll(); }); });
        return true;
    }

    bool SendMulticast(const std::string& data, std::uint32_t localAddr, QString& error) override {
        if (FFd < 0) {
            error = QStringLiteral("socket not open");
            return false;
        }
        in_addr ifAddr{};
        ifAddr.s_addr = htonl(localAddr);
        if (::setsockopt(FFd, IPPROTO_IP, IP_MULTICAST_IF, &ifAddr, sizeof ifAddr) != 0) {
            error = ErrnoText("IP_MULTICAST_IF");
            return false;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(MDNS_PORT);
        to.sin_addr.s_addr = htonl(MDNS_GROUP_ADDR);
        const ssize_t n =
            ::sendto(FFd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (n != static_cast<ssize_t>(data.size())) {
            error = ErrnoText("sendto");
            return false;
        }
        return true;
    }

private:
    void ReadAll() {
        char buf[9000];
        for (int i = 0; i < 64; ++i) {
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n =
                ::recvfrom(FFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n < 0) return;
            if (FOnDatagram)
                FOnDatagram(std::string(buf, static_cast<std::size_t>(n)),
                            ntohl(from.sin_addr.s_addr));
        }
    }

    int FFd = -1;
    QSocketNotifier* FNotifier = nullptr;
    TOnDatagram FOnDatagram;
};

} // namespace

std::function<std::vector<std::uint32_t>()> GetLocalIPv4Addresses = SystemLocalIPv4Addresses;
std::function<std::unique_ptr<IMDNSSocket>()> CreateMDNSSocket = [] {
    return std::unique_ptr<IMDNSSocket>(new TMDNSSocket);
};

} // namespace korvel
