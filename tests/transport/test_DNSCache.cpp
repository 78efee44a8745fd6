// The record cache of the own mDNS client, fed decoded datagrams: every address of a host
// kept in the order first heard, the cache-flush bit, goodbyes, TTLs with the top bit set,
// and the bound that never costs a browsed service its records.
#include "transport/mDNS_SD.Cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvel;

namespace {

const std::vector<std::string> kBrowsed{"_osc._udp"};

struct TRec {
    std::uint16_t Tipo;
    std::string Name;
    std::string Data; // address of an A record, target of an SRV record
    std::uint32_t TTL = 120;
    bool Flush = true;
};

TRec A(const std::string& addr, std::uint32_t ttl = 120, bool flush = true) {
    return {DNS_TYPE_A, "dev.local", addr, ttl, flush};
}

// A response holding the records, as the cache gets it: encoded and decoded again.
TDNS_Packet Response(const std::vector<TRec>& recs) {
    TDNS_Packet p;
    p.FFlags = 0x8400;
    for (const TRec& r : recs) {
        std::unique_ptr<TDNS_Record> rec;
        if (r.Tipo == DNS_TYPE_A) {
            auto a = std::make_unique<TDNS_RecordA>();
            a->FAddr = r.Data;
            rec = std::move(a);
        } else if (r.Tipo == DNS_TYPE_SRV) {
            auto s = std::make_unique<TDNS_RecordSRV>();
            s->FPort = 8000;
            s->FTarget = r.Data;
            rec = std::move(s);
        } else {
            auto t = std::make_unique<TDNS_RecordTXT>();
            t->AddProp("devtype", "5");
            rec = std::move(t);
        }
        rec->FName = r.Name;
        rec->FTTL = r.TTL;
        rec->FClase = r.Flush ? DNS_CLASS_IN_FLUSH : DNS_CLASS_IN;
        p.FRecordsList.push_back(std::move(rec));
    }
    p.FANCount = static_cast<std::uint16_t>(p.RecordsCount());
    TDNS_Packet decoded;
    EXPECT_EQ(decoded.DecodeFromBytes(p.EncodeToBytes()), TDNSDecodeResult::Ok);
    return decoded;
}

std::vector<std::string> AddressesOf(const TMDNSRecordCache& cache, const std::string& host,
                                     std::int64_t now) {
    std::vector<std::string> out;
    for (const TDNS_RecordA* a : cache.Addresses(host, now))
        out.push_back(a->FAddr);
    return out;
}

} // namespace

// A host's addresses as datagrams bring them over time: each datagram's records, heard At ms
// after the start on network interface Intf; the addresses expected LookAt ms after the start.
struct TAddressStep {
    std::int64_t At;
    std::vector<TRec> Records;
    std::uint32_t Intf = 0;
};
struct TAddressCase {
    const char* Name;
    std::vector<TAddressStep> Steps;
    std::int64_t LookAt;
    std::vector<std::string> Expected;
};
constexpr std::int64_t kAddressStart = 5000000;

void AbsorbSteps(TMDNSRecordCache& ACache, const TAddressCase& ACase) {
    for (const TAddressStep& s : ACase.Steps)
        (void)ACache.Absorb(Response(s.Records), kAddressStart + s.At, kBrowsed, s.Intf);
}

TEST(DNSCache, EveryAddressOfAHostIsKeptWhileItLives) {
    const TAddressCase cases[] = {
        {"two addresses in one answer",
         {{0, {A("10.0.0.7"), A("10.0.1.7")}}},
         0,
         {"10.0.0.7", "10.0.1.7"}},
        {"answers listing them the other way keep the order first heard",
         {{0, {A("10.0.0.7"), A("10.0.1.7")}},
          {1500, {A("10.0.1.7"), A("10.0.0.7")}},
          {4500, {A("10.0.1.7"), A("10.0.0.7")}}},
         4500,
         {"10.0.0.7", "10.0.1.7"}},
        {"the same address twice in one datagram is one",
         {{0, {A("10.0.0.7"), A("10.0.0.7")}}},
         0,
         {"10.0.0.7"}},
        {"addresses in datagrams within a second are one answer",
         {{0, {A("10.0.0.7")}}, {900, {A("10.0.1.7")}}},
         900,
         {"10.0.0.7", "10.0.1.7"}},
        {"an address heard exactly a second before is still the same answer",
         {{0, {A("10.0.0.7")}}, {1000, {A("10.0.1.7")}}},
         1000,
         {"10.0.0.7", "10.0.1.7"}},
        {"one heard more than a second before is replaced",
         {{0, {A("10.0.0.7")}}, {1001, {A("10.0.1.7")}}},
         1001,
         {"10.0.1.7"}},
        {"a cache-flush address later replaces the others: the host moved",
         {{0, {A("10.0.0.7"), A("10.0.1.7")}}, {2000, {A("10.0.0.9")}}},
         2000,
         {"10.0.0.9"}},
        {"an address heard again within the second is not flushed",
         {{0, {A("10.0.0.7"), A("10.0.1.7")}}, {1500, {A("10.0.0.7")}}, {2000, {A("10.0.0.9")}}},
         2000,
         {"10.0.0.7", "10.0.0.9"}},
        {"without the cache-flush bit addresses add up",
         {{0, {A("10.0.0.7", 120, false)}}, {5000, {A("10.0.1.7", 120, false)}}},
         5000,
         {"10.0.0.7", "10.0.1.7"}},
        {"a goodbye takes its own address only",
         {{0, {A("10.0.0.7"), A("10.0.1.7")}}, {100, {A("10.0.0.7", 0)}}},
         100,
         {"10.0.1.7"}},
        {"a TTL with the top bit set is a goodbye",
         {{0, {A("10.0.0.7"), A("10.0.1.7")}}, {100, {A("10.0.0.7", 0x80000000u)}}},
         100,
         {"10.0.1.7"}},
        {"a TTL of all ones is a goodbye too",
         {{0, {A("10.0.0.7"), A("10.0.1.7")}}, {100, {A("10.0.1.7", 0xFFFFFFFFu)}}},
         100,
         {"10.0.0.7"}},
        {"a record with the top bit set is never kept", {{0, {A("10.0.0.7", 0x80000001u)}}}, 0, {}},
        {"the longest TTL without the top bit lives",
         {{0, {A("10.0.0.7", 0x7FFFFFFFu)}}},
         std::int64_t{0x7FFFFFFF} * 1000 - 1,
         {"10.0.0.7"}},
        {"each address ends with its own TTL",
         {{0, {A("10.0.0.7", 10), A("10.0.1.7", 120)}}},
         10000,
         {"10.0.1.7"}},
        {"an expired address heard again goes to the end",
         {{0, {A("10.0.0.7", 10), A("10.0.1.7", 120, false)}}, {20000, {A("10.0.0.7", 10, false)}}},
         20000,
         {"10.0.1.7", "10.0.0.7"}},
    };
    for (const TAddressCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMDNSRecordCache cache;
        AbsorbSteps(cache, c);
        EXPECT_EQ(AddressesOf(cache, "DEV.local", kAddressStart + c.LookAt), c.Expected);
        const TDNS_RecordA* first = cache.Address("dev.local", kAddressStart + c.LookAt);
        EXPECT_EQ(first ? first->FAddr : std::string(),
                  c.Expected.empty() ? std::string() : c.Expected.front());
    }
}

TEST(DNSCache, ATopBitTTLOfAServiceIsAGoodbye) {
    TMDNSRecordCache cache;
    const TRec srv{DNS_TYPE_SRV, "dev._osc._udp.local", "dev.local"};
    auto got = cache.Absorb(Response({srv}), 1000, kBrowsed);
    EXPECT_EQ(got.Services.size(), 1u);
    ASSERT_TRUE(cache.Service("dev._osc._udp.local", 1000));
    TRec bye = srv;
    bye.TTL = 0x80000078u; // 120 with the top bit
    got = cache.Absorb(Response({bye}), 2000, kBrowsed);
    EXPECT_TRUE(got.Services.empty());
    EXPECT_EQ(got.Goodbyes.size(), 1u);
    EXPECT_FALSE(cache.Service("dev._osc._udp.local", 2000));
}

TEST(DNSCache, AHostsAddressesAreBounded) {
    TMDNSRecordCache cache;
    std::vector<TRec> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(A("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1),
                         120u + unsigned(i)));
    (void)cache.Absorb(Response(many), 0, kBrowsed);
    const auto kept = AddressesOf(cache, "dev.local", 0);
    ASSERT_EQ(kept.size(), TMDNSRecordCache::MAX_ADDRESSES);
    EXPECT_EQ(kept.back(), "10.0.1.50"); // the last, longest-lived
    EXPECT_EQ(cache.Count(), 1u);
}

// The cache full of long-lived foreign names: a device's records (a browsed type, and the
// address of the host its SRV record names) are never what makes room for them.
TEST(DNSCache, ForeignRecordsNeverPushOutABrowsedServiceOrItsHost) {
    const std::size_t limit = TMDNSRecordCache::MAX_NAMES;
    const struct {
        const char* Name;
        std::uint16_t Tipo;
    } kinds[] = {{"SRV", DNS_TYPE_SRV}, {"TXT", DNS_TYPE_TXT}, {"A", DNS_TYPE_A}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.Name);
        TMDNSRecordCache cache;
        std::int64_t now = 1000000;
        auto foreign = [&](int i) {
            const std::string n = "f" + std::to_string(i);
            if (k.Tipo == DNS_TYPE_A) return TRec{DNS_TYPE_A, n + ".local", "10.1.0.1", 4500};
            return TRec{k.Tipo, n + "._http._tcp.local", n + ".local", 4500};
        };
        for (std::size_t i = 0; i < limit; ++i)
            (void)cache.Absorb(Response({foreign(int(i))}), ++now, kBrowsed);
        // The device's SRV record comes (with its TXT record), its address later.
        const TRec srv{DNS_TYPE_SRV, "dev._osc._udp.local", "dev.local"};
        const TRec txt{DNS_TYPE_TXT, "dev._osc._udp.local", ""};
        (void)cache.Absorb(Response({srv, txt}), ++now, kBrowsed);
        if (k.Tipo == DNS_TYPE_A) (void)cache.Absorb(Response({A("10.0.0.7")}), ++now, kBrowsed);
        for (int i = 0; i < 100; ++i)
            (void)cache.Absorb(Response({foreign(int(limit) + i)}), ++now, kBrowsed);
        EXPECT_TRUE(cache.Service("dev._osc._udp.local", now));
        EXPECT_TRUE(cache.Text("dev._osc._udp.local", now));
        if (k.Tipo == DNS_TYPE_A) EXPECT_TRUE(cache.Address("dev.local", now));
        EXPECT_LE(cache.Count(), 3 * limit);
    }
}

// Full of browsed records, the cache keeps the newest of them and takes no foreign one.
TEST(DNSCache, AFullCacheOfBrowsedRecordsTakesNoForeignOne) {
    const std::size_t limit = TMDNSRecordCache::MAX_NAMES;
    TMDNSRecordCache cache;
    std::int64_t now = 1000000;
    auto device = [](std::size_t i) {
        return TRec{DNS_TYPE_SRV, "d" + std::to_string(i) + "._osc._udp.LOCAL", "h.local"};
    };
    for (std::size_t i = 0; i < limit; ++i)
        (void)cache.Absorb(Response({device(i)}), ++now, kBrowsed);
    (void)cache.Absorb(Response({{DNS_TYPE_SRV, "w._http._tcp.local", "w.local", 4500}}), ++now,
                       kBrowsed);
    EXPECT_FALSE(cache.Service("w._http._tcp.local", now));
    EXPECT_EQ(cache.Count(), limit);
    (void)cache.Absorb(Response({device(limit)}), ++now, kBrowsed);
    EXPECT_EQ(cache.Count(), limit);
    EXPECT_TRUE(cache.Service(device(limit).Name, now));
    EXPECT_FALSE(cache.Service(device(0).Name, now)); // the one heard least recently
    // Browsing nothing, every record may make room.
    (void)cache.Absorb(Response({{DNS_TYPE_SRV, "w._http._tcp.local", "w.local", 4500}}), ++now,
                       {});
    EXPECT_TRUE(cache.Service("w._http._tcp.local", now));
}

TEST(DNSCache, ServiceNamesOfATypeAreKnown) {
    const struct {
        const char* Name;
        bool Of;
    } cases[] = {
        {"node7._osc._udp.local", true},
        {"Node 7._OSC._UDP.local.", true},
        {"a.b._osc._udp.local", true},
        {"_osc._udp.local", false},
        {"x._osc._udp", false},
        {"x._http._tcp.local", false},
        {"x.y_osc._udp.local", false},
        {"", false},
        {"x._osc._udp.local.local", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMDNSRecordCache::OfType(c.Name, kBrowsed), c.Of) << c.Name;
    EXPECT_FALSE(TMDNSRecordCache::OfType("node7._osc._udp.local", {}));
}

// A host on two networks answers on each with that network's address alone, each time with the
// cache-flush bit: a flush drops only what was heard on its own interface.
TEST(DNSCache, AFlushDropsOnlyAddressesHeardOnItsOwnInterface) {
    TMDNSRecordCache cache;
    const std::int64_t start = 5000000;
    (void)cache.Absorb(Response({A("10.0.0.7")}), start, kBrowsed, 1);
    (void)cache.Absorb(Response({A("10.0.1.7")}), start + 1500, kBrowsed, 2);
    EXPECT_EQ(AddressesOf(cache, "dev.local", start + 1500),
              (std::vector<std::string>{"10.0.0.7", "10.0.1.7"}));
    (void)cache.Absorb(Response({A("10.0.0.7")}), start + 3000, kBrowsed, 1);
    (void)cache.Absorb(Response({A("10.0.1.7")}), start + 4500, kBrowsed, 2);
    EXPECT_EQ(AddressesOf(cache, "dev.local", start + 4500),
              (std::vector<std::string>{"10.0.0.7", "10.0.1.7"}));
    // The host moves on the first network: its old address there goes, the other stays.
    (void)cache.Absorb(Response({A("10.0.0.9")}), start + 6000, kBrowsed, 1);
    EXPECT_EQ(AddressesOf(cache, "dev.local", start + 6000),
              (std::vector<std::string>{"10.0.1.7", "10.0.0.9"}));
}

// Addresses the host no longer repeats are told apart from those it does, on each interface and
// across them.
TEST(DNSCache, CurrentAddressesAreThoseTheHostStillRepeats) {
    const std::int64_t stale = TMDNSRecordCache::STALE_MS;
    const std::int64_t moved = TMDNSRecordCache::MOVED_MS;
    const TAddressCase cases[] = {
        {"two addresses repeated in every answer",
         {{0, {A("10.0.0.7", 120, false), A("10.0.1.7", 120, false)}},
          {3000, {A("10.0.1.7", 120, false), A("10.0.0.7", 120, false)}},
          {3000 + stale + 1000, {A("10.0.1.7", 120, false), A("10.0.0.7", 120, false)}}},
         3000 + stale + 1000,
         {"10.0.0.7", "10.0.1.7"}},
        {"moved without the cache-flush bit: both while the old one was heard lately",
         {{0, {A("10.0.0.7", 120, false)}}, {stale, {A("10.0.0.9", 120, false)}}},
         stale,
         {"10.0.0.7", "10.0.0.9"}},
        {"moved without the cache-flush bit: the old one no longer repeated",
         {{0, {A("10.0.0.7", 120, false)}},
          {3000, {A("10.0.0.9", 120, false)}},
          {stale + 1, {A("10.0.0.9", 120, false)}}},
         stale + 1,
         {"10.0.0.9"}},
        {"an address unheard on its own network is still current",
         {{0, {A("10.0.0.7", 120, false)}, 1}, {stale + 1000, {A("10.0.1.7", 120, false)}, 2}},
         stale + 1000,
         {"10.0.0.7", "10.0.1.7"}},
        {"moved to another network: the old one no longer repeated once heard only there",
         {{0, {A("10.0.0.7")}, 1},
          {3000, {A("10.0.1.7")}, 2},
          {6000, {A("10.0.1.7")}, 2},
          {moved + 1, {A("10.0.1.7")}, 2}},
         moved + 1,
         {"10.0.1.7"}},
        {"on two networks, one answer lost on one and the next one not yet there: both",
         {{0, {A("10.0.0.7")}, 1},
          {100, {A("10.0.1.7")}, 2},
          {3100, {A("10.0.1.7")}, 2},
          {6100, {A("10.0.1.7")}, 2}},
         6100,
         {"10.0.0.7", "10.0.1.7"}},
        {"an address alone is current until it expires",
         {{0, {A("10.0.0.7", 120, false)}}},
         119999,
         {"10.0.0.7"}},
    };
    for (const TAddressCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMDNSRecordCache cache;
        AbsorbSteps(cache, c);
        std::vector<std::string> current;
        for (const TDNS_RecordA* a : cache.CurrentAddresses("dev.local", kAddressStart + c.LookAt))
            current.push_back(a->FAddr);
        EXPECT_EQ(current, c.Expected);
    }
}

// Full of long-lived browsed records of other hosts, the cache makes room by the record heard
// least recently, whatever its TTL, and never by one of the datagram it is taking in.
TEST(DNSCache, AFullCacheMakesRoomByTheRecordHeardLeastRecently) {
    const std::size_t limit = TMDNSRecordCache::MAX_NAMES;
    auto srv = [](const std::string& name, std::uint32_t ttl) {
        return TRec{DNS_TYPE_SRV, name + "._osc._udp.local", name + ".local", ttl};
    };
    TMDNSRecordCache cache;
    std::int64_t now = 1000000;
    std::vector<TRec> burst;
    for (std::size_t i = 0; i < limit; ++i) {
        burst.push_back(srv("far" + std::to_string(i), 4500));
        if (burst.size() == 32) {
            (void)cache.Absorb(Response(burst), ++now, kBrowsed);
            burst.clear();
        }
    }
    // One host's many services in one datagram, with a short TTL: each pushes out a foreign
    // one, none pushes out another of the same datagram.
    std::vector<TRec> device;
    for (int i = 0; i < 31; ++i)
        device.push_back(srv("dev" + std::to_string(i), 120));
    (void)cache.Absorb(Response(device), ++now, kBrowsed);
    for (int i = 0; i < 31; ++i)
        EXPECT_TRUE(cache.Service("dev" + std::to_string(i) + "._osc._udp.local", now)) << i;
    EXPECT_FALSE(cache.Service("far0._osc._udp.local", now));
    EXPECT_FALSE(cache.Service("far30._osc._udp.local", now));
    EXPECT_TRUE(cache.Service("far31._osc._udp.local", now));
    EXPECT_EQ(cache.Count(), limit);
    // A foreign record heard again is kept before one heard once, long ago.
    (void)cache.Absorb(Response({srv("far31", 4500)}), ++now, kBrowsed);
    (void)cache.Absorb(Response({srv("late", 4500)}), ++now, kBrowsed);
    EXPECT_TRUE(cache.Service("far31._osc._udp.local", now));
    EXPECT_FALSE(cache.Service("far32._osc._udp.local", now));

    // A datagram of more names than there is room for keeps those it brought first.
    TMDNSRecordCache fresh;
    std::vector<TRec> many;
    for (std::size_t i = 0; i < limit + 5; ++i)
        many.push_back(srv("n" + std::to_string(i), 120));
    (void)fresh.Absorb(Response(many), now, kBrowsed);
    EXPECT_EQ(fresh.Count(), limit);
    EXPECT_TRUE(fresh.Service("n0._osc._udp.local", now));
    EXPECT_FALSE(fresh.Service("n" + std::to_string(limit) + "._osc._udp.local", now));
}
