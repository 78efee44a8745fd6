// The local adapters: reachability, subnet masks, echo detection, and the snapshot built
// from a getifaddrs list (a hand-made one, and the system's own in the test's namespace).
#include "transport/IPInfo.h"

#include "foundation/SafeCall.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>

#include <deque>

using namespace korvel;

namespace {

// The name doubles as the description. The addresses are kept in the order given, and the first
// one becomes the current address.
TAdapter Adapter(const QString& AName, std::vector<std::pair<QString, QString>> AAddresses) {
    TAdapter a;
    a.FName = a.FDescription = AName;
    for (auto& [addr, mask] : AAddresses)
        a.FIPAddressList.emplace_back(addr, mask);
    if (!a.FIPAddressList.empty()) a.FCurrentIPAddress = a.FIPAddressList.front();
    return a;
}

// A getifaddrs list built by hand.
class TIfList {
public:
    // Adds one up-or-down IPv4 node. Address and mask live in a deque, so pointers taken earlier
    // stay valid when more entries are added.
    void Inet(const char* AName, const char* AAddr, const char* AMask, unsigned AFlags = IFF_UP) {
        sockaddr_in& a = FIn.emplace_back();
        a.sin_family = AF_INET;
        inet_pton(AF_INET, AAddr, &a.sin_addr);
        sockaddr_in& m = FIn.emplace_back();
        m.sin_family = AF_INET;
        inet_pton(AF_INET, AMask, &m.sin_addr);
        Add(AName, AFlags, reinterpret_cast<sockaddr*>(&a), reinterpret_cast<sockaddr*>(&m));
    }
    // Adds an AF_PACKET node carrying the MAC and interface index; such a node has no mask.
    void Packet(const char* AName, std::vector<unsigned char> AMac, int AIndex) {
        sockaddr_ll& l = FLl.emplace_back();
        l.sll_family = AF_PACKET;
        l.sll_halen = static_cast<unsigned char>(AMac.size());
        l.sll_hatype = ARPHRD_ETHER;
        l.sll_ifindex = AIndex;
        std::copy(AMac.begin(), AMac.end(), l.sll_addr);
        Add(AName, IFF_UP, reinterpret_cast<sockaddr*>(&l), nullptr);
    }
    // Links the nodes in order at the time of the call, so it must come after the last addition.
    // An empty list gives null.
    const ifaddrs* Head() {
        for (std::size_t i = 0; i + 1 < FNodes.size(); ++i)
            FNodes[i].ifa_next = &FNodes[i + 1];
        return FNodes.empty() ? nullptr : &FNodes.front();
    }

private:
    void Add(const char* AName, unsigned AFlags, sockaddr* AAddr, sockaddr* AMask) {
        ifaddrs& n = FNodes.emplace_back();
        // Zeroing the node leaves ifa_next null and the unused fields empty; the last node
        // therefore ends the list.
        n = ifaddrs{};
        n.ifa_name = const_cast<char*>(AName);
        n.ifa_flags = AFlags;
        n.ifa_addr = AAddr;
        n.ifa_netmask = AMask;
    }
    // Deques keep references stable on emplace_back, which the raw sockaddr and name pointers
    // depend on.
    std::deque<ifaddrs> FNodes;
    std::deque<sockaddr_in> FIn;
    std::deque<sockaddr_ll> FLl;
};

} // namespace

TEST(IPInfo, ReachabilityThroughOneAdapter) {
    const TIPInfo info({Adapter("eth0", {{"192.168.1.5", "255.255.255.0"}})});
    struct {
        const char* Address;
        bool Reachable;
    } cases[] = {
        {"192.168.1.200", true},  {"192.168.2.1", false},
        {"169.254.10.10", true},  {"192.168.1.5", true},
        {"10.0.0.1", false},      {"192.168.1", false},
        {"192.168.1.300", false}, {"", false},
        {" 192.168.1.7", false},  {"192.168.1.+7", false},
    };
    // 169.254.x.x is reachable even though it lies outside the adapter's subnet. Malformed text,
    // including a leading space or a sign, is never reachable.
    for (const auto& c : cases)
        EXPECT_EQ(info.CanReachIP(c.Address), c.Reachable) << c.Address;
    EXPECT_EQ(info.AdapterBelongingIP("192.168.1.9"), info.GetAdapter(0));
    EXPECT_EQ(info.AdapterBelongingIP("169.254.10.10"), nullptr); // reachable, but no adapter's
}

TEST(IPInfo, LinkLocalAndZeroMaskAdapters) {
    // An adapter with a link-local address reaches every address.
    const TIPInfo linkLocal({Adapter("eth0", {{"169.254.3.4", "255.255.0.0"}})});
    for (const char* a : {"8.8.8.8", "192.168.77.1", "10.1.1.1"})
        EXPECT_TRUE(linkLocal.CanReachIP(a)) << a;
    const TIPInfo zeroMask({Adapter("eth0", {{"192.168.1.5", "0.0.0.0"}})});
    // With a zero mask, not even the adapter's own address belongs to it.
    EXPECT_FALSE(zeroMask.GetAdapter(0)->BelongsHere("192.168.1.5"));
    EXPECT_FALSE(zeroMask.CanReachIP("192.168.1.6"));
}

TEST(IPInfo, SubnetMaskTable) {
    struct {
        const char* Text;
        bool Valid;
    } cases[] = {
        {"255.255.254.0", true},    {"0.0.0.0", true},
        {"255.255.255.255", true},  {"255.255.255.0", true},
        {"128.0.0.0", true},        {"255.255.255.1", false},
        {"255.255.255", false},     {"255.0.255.0", false},
        {"255.255.255.256", false}, {"255.255.255.0.0", false},
        {"255.255.-1.0", false},    {"255.255.255.0 ", false},
        {"0x.255.255.0", false},    {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TIPInfo::IsValidSubnetMask(c.Text), c.Valid) << c.Text;
}

TEST(IPInfo, AddressesSubnetsAndText) {
    const TInfoIPAddress a("192.168.1.77", "255.255.255.192");
    EXPECT_EQ(a.AddressAsLongWord(), 0xC0A8014Du);
    EXPECT_EQ(a.NetmaskAsLongWord(), 0xFFFFFFC0u);
    EXPECT_EQ(a.Subnet(), "192.168.1.64");
    EXPECT_EQ(a.asString(), "192.168.1.77/255.255.255.192");
    // An unparsable address counts as zero, so its subnet is 0.0.0.0.
    EXPECT_EQ(TInfoIPAddress("bad", "255.0.0.0").Subnet(), "0.0.0.0");
    EXPECT_EQ(TInfoIPAddress().asString(), "");
    EXPECT_TRUE(TIPInfo::IPBelongsToSubnet("10.1.2.3", "10.1.0.0", "255.255.0.0"));
    EXPECT_FALSE(TIPInfo::IPBelongsToSubnet("10.2.2.3", "10.1.0.0", "255.255.0.0"));
    EXPECT_FALSE(TIPInfo::IPBelongsToSubnet("10.1.2.x", "10.1.0.0", "255.255.0.0"));
    EXPECT_TRUE(TIPInfo::IsLinkLocalIP("169.254.0.1"));
    EXPECT_FALSE(TIPInfo::IsLinkLocalIP("169.253.0.1"));
    const std::uint8_t mac[] = {0x00, 0x1a, 0x2B, 0xff, 0x01, 0x80};
    // Bytes are written as two uppercase hex digits joined by colons.
    EXPECT_EQ(TIPInfo::MACToStr(mac, 6), "00:1A:2B:FF:01:80");
}

TEST(IPInfo, SharedSubnetsAndEcho) {
    const TIPInfo two(
        {Adapter("a", {{"10.0.0.1", "255.0.0.0"}}), Adapter("b", {{"10.1.2.3", "255.255.0.0"}})});
    EXPECT_TRUE(two.CheckBoundingProblems());
    const TIPInfo apart({Adapter("a", {{"10.0.0.1", "255.255.0.0"}}),
                         Adapter("b", {{"10.1.2.3", "255.255.0.0"}}),
                         Adapter("c", {{"0.0.0.0", "0.0.0.0"}})});
    // 10.0/16 and 10.1/16 do not overlap, and the all-zero adapter is not counted.
    EXPECT_FALSE(apart.CheckBoundingProblems());
    EXPECT_TRUE(apart.IsOurEcho("10.1.2.3"));
    EXPECT_FALSE(apart.IsOurEcho("10.1.2.4"));
    EXPECT_FALSE(apart.GetAdapter(2)->Active());
    EXPECT_EQ(apart.GetAdapterDesc("b"), apart.GetAdapter(1));
    // The description lookup is case-sensitive.
    EXPECT_EQ(apart.GetAdapterDesc("B"), nullptr);
    EXPECT_EQ(apart.GetAdapter(3), nullptr);
}

TEST(IPInfo, AdaptersFromAnIfaddrsList) {
    TIfList l;
    l.Packet("eth0", {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30}, 7);
    l.Inet("eth0", "192.168.10.2", "255.255.255.0");
    l.Inet("eth0", "10.9.8.7", "255.255.0.0");
    l.Inet("down0", "172.16.0.1", "255.255.0.0", 0); // not up: no address
    l.Packet("wlan0", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, 9);
    const auto adapters = AdaptersFromIfAddrs(l.Head(), {{"eth0", "192.168.10.1"}});
    ASSERT_EQ(adapters.size(), 3u);
    const TAdapter& eth = adapters[0];
    EXPECT_EQ(eth.FName, "eth0");
    EXPECT_EQ(eth.FHWAddress, "02:00:5E:10:20:30");
    // The index is zero-based, so index 2 is the third MAC byte, 0x5E. Index 6 is past the
    // six-byte MAC and gives 0.
    EXPECT_EQ(eth.getHWAddressBytes(2), 0x5E);
    EXPECT_EQ(eth.getHWAddressBytes(6), 0);
    EXPECT_EQ(eth.FAIndex, 7);
    ASSERT_EQ(eth.MaxIPAddresses(), 2);
    EXPECT_EQ(eth.GetIPAddress(0)->asString(), "192.168.10.2/255.255.255.0");
    EXPECT_EQ(eth.GetIPAddress(1)->asString(), "10.9.8.7/255.255.0.0");
    EXPECT_EQ(eth.FCurrentIPAddress.FAddress, "192.168.10.2");
    ASSERT_EQ(eth.MaxGateways(), 1);
    EXPECT_EQ(eth.GetGateway(0)->FAddress, "192.168.10.1");
    EXPECT_TRUE(eth.Active());
    EXPECT_EQ(adapters[1].FName, "down0");
    EXPECT_FALSE(adapters[1].Active());
    EXPECT_FALSE(adapters[2].Active());
    EXPECT_EQ(adapters[2].GetIPAddress(0)->FAddress, "0.0.0.0");

    const TIPInfo info(adapters);
    EXPECT_TRUE(info.CanReachIP("192.168.10.99"));
    EXPECT_FALSE(info.CanReachIP("10.9.1.1")); // only the first address of an adapter counts
    EXPECT_FALSE(info.CanReachIP("172.16.0.2"));
}

TEST(IPInfo, DefaultGatewaysFromTheRouteTable) {
    // Hex fields hold the address bytes in reverse: 0101A8C0 reads as C0.A8.01.01, giving
    // 192.168.1.1. The second row has a non-zero destination and the last row is unparsable, so
    // only one gateway is kept.
    const QByteArray table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "bad\t00000000\tZZZZ\t0003\n";
    const auto g = GatewaysFromRouteTable(table);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].first, "eth0");
    EXPECT_EQ(g[0].second, "192.168.1.1");
}

TEST(IPInfo, SharedSnapshotComesFromTheBoundCreator) {
    // CreateIPInfo is the replaceable creator. GetIPInfo keeps a single snapshot from it until
    // FinalizeIPInfo, and the saved creator is restored at the end.
    const auto saved = CreateIPInfo;
    FinalizeIPInfo();
    int made = 0;
    CreateIPInfo = [&] {
        ++made;
        return std::make_unique<TIPInfo>(
            std::vector<TAdapter>{Adapter("x", {{"10.0.0.2", "255.255.255.0"}})});
    };
    EXPECT_TRUE(GetIPInfo()->CanReachIP("10.0.0.77"));
    EXPECT_EQ(GetIPInfo(), GetIPInfo());
    EXPECT_EQ(made, 1);
    FinalizeIPInfo();
    // An exception from the creator passes through GetIPInfo to the caller.
    CreateIPInfo = []() -> std::unique_ptr<TIPInfo> { throw Exception("no adapters"); };
    EXPECT_THROW(GetIPInfo(), Exception);
    CreateIPInfo = saved;
    FinalizeIPInfo();
}

TEST(IPInfo, SystemSnapshotHoldsTheLoopback) {
    // The test runs in its own network namespace with only the loopback up.
    const auto info = CreateSystemIPInfo();
    const TAdapter* lo = nullptr;
    for (int i = 0; i < info->MaxAdapters(); ++i)
        if (info->GetAdapter(i)->FName == "lo") lo = info->GetAdapter(i);
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(lo->GetIPAddress(0)->asString(), "127.0.0.1/255.0.0.0");
    EXPECT_TRUE(info->CanReachIP("127.0.0.9"));
    EXPECT_TRUE(info->IsOurEcho("127.0.0.1"));
}
