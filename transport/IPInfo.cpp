/*
 * Converts dotted IPv4 text to and from 32-bit numbers and answers subnet questions about adapters
 * with them; every check parses through IPv4FromText, so malformed text never matches anything.
 * The adapter list is built from getifaddrs, with default gateways taken from /proc/net/route
 * text. GetIPInfo builds that snapshot once, under a lock, through the rebindable CreateIPInfo and
 * keeps it until FinalizeIPInfo drops it; the next GetIPInfo then builds a new one.
 */
#include "transport/IPInfo.h"

#include "foundation/SafeCall.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <netpacket/packet.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>

namespace korvel {

namespace {
constexpr std::uint32_t kLinkLocalNet = 0xA9FE0000u; // 169.254.0.0/16
constexpr std::uint32_t kLinkLocalMask = 0xFFFF0000u;

bool IsLinkLocal(std::uint32_t AAddress) {
    return (AAddress & kLinkLocalMask) == kLinkLocalNet;
}
} // namespace

std::optional<std::uint32_t> IPv4FromText(const QString& AText) {
    const QList<QStringView> parts = QStringView(AText).split(u'.');
    if (parts.size() != 4) return std::nullopt;
    std::uint32_t value = 0;
    for (QStringView p : parts) {
        // "010" would be read as octal by some stacks: refused rather than guessed.
        if (p.isEmpty() || p.size() > 3 || (p.size() > 1 && p[0] == u'0')) return std::nullopt;
        std::uint32_t octet = 0;
        for (QChar c : p) {
            if (c < u'0' || c > u'9') return std::nullopt;
            octet = octet * 10 + static_cast<std::uint32_t>(c.unicode() - u'0');
        }
        // "256" passes the digit checks and is refused here.
        if (octet > 255) return std::nullopt;
        // Each octet is shifted in from the right, so the first ends in the top byte.
        value = (value << 8) | octet;
    }
    return value;
}

QString IPv4ToText(std::uint32_t AAddress) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(AAddress >> 24)
        .arg((AAddress >> 16) & 0xFF)
        .arg((AAddress >> 8) & 0xFF)
        .arg(AAddress & 0xFF);
}

// ---- TInfoIPAddress ------------------------------------------------------------------------

QString TInfoIPAddress::Subnet() const {
    const auto a = IPv4FromText(FAddress);
    const auto m = IPv4FromText(FNetmask);
    if (!a || !m) return QStringLiteral("0.0.0.0");
    return IPv4ToText(*a & *m);
}

QString TInfoIPAddress::asString() const {
    if (FAddress.isEmpty() && FNetmask.isEmpty()) return {};
    return FAddress + u'/' + FNetmask;
}

// ---- TAdapter ------------------------------------------------------------------------------

const TInfoIPAddress* TAdapter::GetIPAddress(int AIndex) const {
    if (AIndex < 0 || AIndex >= MaxIPAddresses()) return nullptr;
    return &FIPAddressList[static_cast<std::size_t>(AIndex)];
}

const TInfoIPAddress* TAdapter::GetGateway(int AIndex) const {
    if (AIndex < 0 || AIndex >= MaxGateways()) return nullptr;
    return &FGatewayList[static_cast<std::size_t>(AIndex)];
}

std::uint8_t TAdapter::getHWAddressBytes(int AIndex) const {
    // 0 is also returned for a missing or non-hex pair, so 0 does not tell a zero byte from a bad
    // index.
    if (AIndex < 0 || AIndex > 5) return 0;
    const QStringList pairs = FHWAddress.split(u':');
    if (AIndex >= pairs.size()) return 0;
    bool ok = false;
    const uint v = pairs[AIndex].toUInt(&ok, 16);
    return ok && v <= 0xFF ? static_cast<std::uint8_t>(v) : 0;
}

bool TAdapter::Active() const {
    return !FIPAddressList.empty() && FIPAddressList.front().FAddress != u"0.0.0.0";
}

bool TAdapter::BelongsHere(const QString& AAddress) const {
    if (FIPAddressList.empty()) return false;
    const TInfoIPAddress& own = FIPAddressList.front();
    const std::uint32_t mask = own.NetmaskAsLongWord();
    const auto address = IPv4FromText(AAddress);
    // A mask of 0 would make every address match, so it is refused.
    if (mask == 0 || !address) return false;
    if ((*address & mask) == (own.AddressAsLongWord() & mask)) return true;
    // When the subnets differ, an adapter whose own first address is link-local (169.254.x.x)
    // still claims any well-formed address.
    return IsLinkLocal(own.AddressAsLongWord());
}

// ---- TIPInfo -------------------------------------------------------------------------------

const TAdapter* TIPInfo::GetAdapter(int AIndex) const {
    if (AIndex < 0 || AIndex >= MaxAdapters()) return nullptr;
    return &FAdapters[static_cast<std::size_t>(AIndex)];
}

const TAdapter* TIPInfo::GetAdapterDesc(const QString& ADescription) const {
    for (const TAdapter& a : FAdapters)
        if (a.FDescription == ADescription) return &a;
    return nullptr;
}

const TAdapter* TIPInfo::AdapterBelongingIP(const QString& AAddress) const {
    for (const TAdapter& a : FAdapters)
        if (a.BelongsHere(AAddress)) return &a;
    return nullptr;
}

bool TIPInfo::CanReachIP(const QString& AAddress) const {
    // A link-local address counts as reachable even when no adapter claims it.
    return AdapterBelongingIP(AAddress) != nullptr || IsLinkLocalIP(AAddress);
}

bool TIPInfo::CheckBoundingProblems() const {
    for (const TAdapter& a : FAdapters) {
        if (!a.Active()) continue;
        for (const TAdapter& b : FAdapters)
            if (&a != &b && b.Active() && b.BelongsHere(a.FIPAddressList.front().FAddress))
                return true;
    }
    return false;
}

bool TIPInfo::IsOurEcho(const QString& AAddress) const {
    for (const TAdapter& a : FAdapters)
        if (!a.FIPAddressList.empty() && a.FIPAddressList.front().FAddress == AAddress) return true;
    return false;
}

bool TIPInfo::IsLinkLocalIP(const QString& AAddress) {
    const auto a = IPv4FromText(AAddress);
    return a && IsLinkLocal(*a);
}

bool TIPInfo::IPBelongsToSubnet(const QString& AAddress, const QString& ASubnet,
                                const QString& AMask) {
    const auto a = IPv4FromText(AAddress);
    const auto s = IPv4FromText(ASubnet);
    const auto m = IPv4FromText(AMask);
    return a && s && m && *s == (*a & *m);
}

bool TIPInfo::IsValidSubnetMask(const QString& AText) {
    const auto m = IPv4FromText(AText);
    if (!m) return false;
    // Ones from the top, then only zeros: the inverted mask plus one is a power of two.
    const std::uint64_t inverted = ~*m & 0xFFFFFFFFu;
    return ((inverted + 1) & inverted) == 0;
}

QString TIPInfo::MACToStr(const std::uint8_t* ABytes, int ALength) {
    QStringList parts;
    for (int i = 0; i < ALength; ++i)
        parts << QStringLiteral("%1").arg(ABytes[i], 2, 16, QChar(u'0')).toUpper();
    return parts.join(u':');
}

// ---- the system's list ---------------------------------------------------------------------

std::vector<TAdapter>
AdaptersFromIfAddrs(const ifaddrs* AList,
                    const std::vector<std::pair<QString, QString>>& AGateways) {
    std::vector<TAdapter> adapters;
    // Finds the adapter by name or appends a new one; the returned reference holds only until the
    // next call, since push_back may move the vector.
    auto adapterOf = [&](const char* name) -> TAdapter& {
        const QString n = QString::fromLocal8Bit(name);
        for (TAdapter& a : adapters)
            if (a.FName == n) return a;
        TAdapter a;
        a.FName = n;
        a.FDescription = n;
        // if_nametoindex gives 0 for an unknown name; a packet entry below can replace the index.
        a.FAIndex = a.FComboIndex = static_cast<int>(if_nametoindex(name));
        adapters.push_back(a);
        return adapters.back();
    };
    for (const ifaddrs* i = AList; i; i = i->ifa_next) {
        if (!i->ifa_name) continue;
        // The adapter is made before the address check, so an interface with no address entries
        // still appears.
        TAdapter& a = adapterOf(i->ifa_name);
        if (!i->ifa_addr) continue;
        if (i->ifa_addr->sa_family == AF_INET) {
            if (!(i->ifa_flags & IFF_UP)) continue; // a disconnected adapter has no address
            const auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            std::uint32_t mask = 0;
            if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
                mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
            // ntohl turns network order into the first-octet-high number IPv4ToText expects.
            a.FIPAddressList.emplace_back(IPv4ToText(ntohl(sin->sin_addr.s_addr)),
                                          IPv4ToText(mask));
        } else if (i->ifa_addr->sa_family == AF_PACKET) {
            const auto* sll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
            // The length is clamped to the size of sll_addr, so MACToStr never reads past it.
            const int len = std::min<int>(sll->sll_halen, sizeof sll->sll_addr);
            a.FHWAddressLength = len;
            a.FHWAddress = TIPInfo::MACToStr(sll->sll_addr, len);
            a.FAType = sll->sll_hatype;
            if (sll->sll_ifindex > 0) a.FAIndex = a.FComboIndex = sll->sll_ifindex;
        }
    }
    for (TAdapter& a : adapters) {
        // This placeholder keeps each list non-empty, so front() is valid below and in TAdapter.
        if (a.FIPAddressList.empty())
            a.FIPAddressList.emplace_back(QStringLiteral("0.0.0.0"), QStringLiteral("0.0.0.0"));
        a.FCurrentIPAddress = a.FIPAddressList.front();
        for (const auto& [iface, gateway] : AGateways)
            if (iface == a.FName) a.FGatewayList.emplace_back(gateway, QStringLiteral("0.0.0.0"));
    }
    return adapters;
}

std::vector<std::pair<QString, QString>> GatewaysFromRouteTable(const QByteArray& AText) {
    // Iface Destination Gateway Flags ... with addresses as 8 hex digits in host order.
    std::vector<std::pair<QString, QString>> r;
    const QList<QByteArray> lines = AText.split('\n');
    // Starts at 1 to skip the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        // Only destination 00000000, the default route, is kept, and only with an eight-digit
        // gateway field.
        if (f.size() < 3 || f[1] != "00000000" || f[2].size() != 8) continue;
        bool ok = false;
        const std::uint32_t raw = f[2].toUInt(&ok, 16);
        // A zero gateway (an on-link route) is skipped.
        if (!ok || raw == 0) continue;
        r.emplace_back(QString::fromLatin1(f[0]), IPv4ToText(ntohl(raw)));
    }
    return r;
}

std::unique_ptr<TIPInfo> CreateSystemIPInfo() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        throw Exception(QStringLiteral("Cannot read the network adapters: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
    QByteArray routes;
    QFile f(QStringLiteral("/proc/net/route"));
    // An unreadable route file leaves the text empty, so adapters get no gateways.
    if (f.open(QIODevice::ReadOnly)) routes = f.readAll();
    std::vector<TAdapter> adapters = AdaptersFromIfAddrs(list, GatewaysFromRouteTable(routes));
    freeifaddrs(list);
    return std::make_unique<TIPInfo>(std::move(adapters));
}

std::function<std::unique_ptr<TIPInfo>()> CreateIPInfo = CreateSystemIPInfo;

namespace {
std::mutex gIPInfoLock;
std::unique_ptr<TIPInfo> gIPInfo;
} // namespace

const TIPInfo* GetIPInfo() {
    std::lock_guard lock(gIPInfoLock);
    // When CreateIPInfo throws, gIPInfo stays empty and the next call tries again; the pointer
    // returned holds until FinalizeIPInfo.
    if (!gIPInfo) gIPInfo = CreateIPInfo();
    return gIPInfo.get();
}

void FinalizeIPInfo() {
    std::lock_guard lock(gIPInfoLock);
    // Pointers handed out by GetIPInfo are left dangling; the next GetIPInfo builds a new
    // snapshot.
    gIPInfo.reset();
}

} // namespace korvel
