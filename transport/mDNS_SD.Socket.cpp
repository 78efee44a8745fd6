/*
 * Supplies the operating-system side of the multicast DNS client: a routine listing the IPv4
 * addresses of interfaces that are up, and a socket class that binds the mDNS port, joins the
 * group on given local addresses and sends through a chosen one. Open must succeed before
 * SendMulticast, which otherwise reports that the socket is not open. Both are reached through the
 * two routine variables at the end, so tests can rebind them.
 */
#include "transport/mDNS_SD.Socket.h"

#include "transport/UdpSocket.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace korvel {

namespace {

// Walks the getifaddrs list and keeps IPv4 entries of interfaces flagged up, converted to host
// order. An address already kept is skipped, so two interfaces sharing one address give one entry.
// When getifaddrs fails, the list comes back empty.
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
    // Reached only after a successful getifaddrs; the early return has nothing to free.
    freeifaddrs(list);
    return out;
}

// One UDP socket of the shared UDP layer, bound to 0.0.0.0:5353 with address reuse (so that
// a running mDNS daemon and this client share the port), a member of the group on each
// local interface; each send picks its outgoing interface.
class TMDNSSocket final : public IMDNSSocket {
public:
    // Each call makes a new underlying socket, which replaces any earlier one.
    bool Open(const std::vector<std::uint32_t>& localAddrs, TOnDatagram onDatagram,
              QString& error) override {
        FSocket = CreateUdpSocket();
        if (!FSocket->Bind(QHostAddress(QHostAddress::AnyIPv4), MDNS_PORT, true)) {
            error = QStringLiteral("bind 0.0.0.0:5353: ") + FSocket->ErrorString();
            return false;
        }
        // A TTL of 1 keeps packets on the local link, and with loopback off the client does not
        // receive its own sends.
        FSocket->SetMulticastTtl(1);
        FSocket->SetMulticastLoopback(false);
        const QHostAddress group(MDNS_GROUP_ADDR);
        int joined = 0;
        QString lastError;
        // Joins are counted per address, so one success is enough; the text of the last failure is
        // kept for the error.
        for (auto a : localAddrs) {
            if (FSocket->JoinMulticastGroup(group, QHostAddress(a)))
                ++joined;
            else
                lastError = FSocket->ErrorString();
        }
        // Open fails only when every join failed; an empty address list opens with no membership.
        if (joined == 0 && !localAddrs.empty()) {
            error = QStringLiteral("join 224.0.0.251: ") + lastError;
            return false;
        }
        // Installed only after the joins succeed, so a failed Open leaves no handler. The payload
        // is copied into a std::string and the sender turned into a host-order number. An empty
        // callback drops datagrams.
        FSocket->OnDatagram = [cb = std::move(onDatagram)](const TUdpDatagram& d) {
            if (cb)
                cb(std::string(d.Data.constData(), static_cast<std::size_t>(d.Data.size())),
                   d.Sender.toIPv4Address(), d.Interface);
        };
        return true;
    }

    bool SendMulticast(const std::string& data, std::uint32_t localAddr, QString& error) override {
        if (!FSocket || !FSocket->IsBound()) {
            error = QStringLiteral("socket not open");
            return false;
        }
        // The outgoing interface is set for each send, so consecutive sends can leave through
        // different interfaces; either failure returns the socket's error text.
        if (!FSocket->SetMulticastInterface(QHostAddress(localAddr)) ||
            !FSocket->SendTo(QByteArray(data.data(), static_cast<qsizetype>(data.size())),
                             QHostAddress(MDNS_GROUP_ADDR), MDNS_PORT)) {
            error = FSocket->ErrorString();
            return false;
        }
        return true;
    }

private:
    // Empty until Open; SendMulticast checks it before use.
    std::unique_ptr<IUdpSocket> FSocket;
};

} // namespace

// Production values; tests assign fakes to these variables before creating a client.
std::function<std::vector<std::uint32_t>()> GetLocalIPv4Addresses = SystemLocalIPv4Addresses;
std::function<std::unique_ptr<IMDNSSocket>()> CreateMDNSSocket = [] {
    return std::unique_ptr<IMDNSSocket>(new TMDNSSocket);
};

} // namespace korvel
