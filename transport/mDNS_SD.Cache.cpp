/*
 * Keeps the A, SRV and TXT records that multicast DNS responses bring, across datagrams, under
 * case-folded names. Absorb first drops expired records, then takes a datagram's SRV and TXT
 * records and only then its A records, so that when the host table is full the hosts named by
 * browsed services' SRV records can be told apart. Each of the three tables pairs a map from name
 * to entry with an ordered set that ranks names for eviction. Every kept record gets a rising
 * number from FSeq, which both orders the names and shields those of the current datagram. Lookups
 * check expiry themselves, so they stay right between Expire calls.
 */
#include "transport/mDNS_SD.Cache.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace korvel {

// Only ASCII A to Z are lowered, by adding 32; every other byte, UTF-8 included, passes unchanged,
// so "Lamp.Local." becomes "lamp.local.".
std::string TMDNSRecordCache::Key(const std::string& name) {
    std::string k = name;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return k;
}

// Drops one trailing dot and the last label (the domain), then needs the rest to end in a type
// that has a dot and something before it. For "lamp._osc._udp.local." the rest is
// "lamp._osc._udp"; with type "_osc._udp" (9 chars) the rest has 14, ends with it, and index 4 is
// '.', so the result is true. A bare "_osc._udp.local" fails because the rest is no longer than
// the type, and a name with no dot is never of a type.
bool TMDNSRecordCache::OfTypeKey(const std::string& key, const std::vector<std::string>& typeKeys) {
    std::string_view k(key);
    if (!k.empty() && k.back() == '.') k.remove_suffix(1);
    const auto dot = k.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view rest = k.substr(0, dot); // without the domain
    for (const std::string& t : typeKeys)
        if (!t.empty() && rest.size() > t.size() && rest.ends_with(t) &&
            rest[rest.size() - t.size() - 1] == '.')
            return true;
    return false;
}

// Folds both the name and the types to key form before the test; internal callers that already
// hold keys call OfTypeKey directly.
bool TMDNSRecordCache::OfType(const std::string& name, const std::vector<std::string>& types) {
    std::vector<std::string> keys;
    for (const std::string& t : types)
        keys.push_back(Key(t));
    return OfTypeKey(Key(name), keys);
}

template <class T> void TMDNSRecordCache::TNames<T>::Erase(iterator it) {
    // The Order key is built from the entry's fields before the map erase destroys them.
    Order.erase(TKey{it->second.Browsed, it->second.Seq, it->first});
    Entries.erase(it);
}

template <class T>
void TMDNSRecordCache::TNames<T>::Place(iterator it, bool browsed, std::uint64_t seq) {
    T& e = it->second;
    // Seq 0 marks an entry just emplaced and not yet in Order; FSeq is pre-incremented from 0, so
    // a placed entry never has Seq 0.
    if (e.Seq != 0) Order.erase(TKey{e.Browsed, e.Seq, it->first});
    e.Browsed = browsed;
    e.Seq = seq;
    Order.insert(TKey{browsed, seq, it->first});
}

template <class T>
typename TMDNSRecordCache::TNames<T>::iterator
TMDNSRecordCache::TNames<T>::Victim(bool browsed, std::uint64_t since) {
    // The foreign name heard least recently; a browsed one only for another browsed one.
    auto o = Order.begin();
    // Order sorts false before true and then by Seq, so its first element is the least recent
    // foreign name if there is one. When even that one was heard in this datagram (Seq at or past
    // since), so was every other foreign name.
    if (o != Order.end() && !std::get<0>(*o) && std::get<1>(*o) < since)
        return Entries.find(std::get<2>(*o));
    if (!browsed) return Entries.end();
    // The least recent browsed name, which is offered only to a browsed newcomer.
    o = Order.lower_bound(TKey{true, 0, std::string()});
    if (o != Order.end() && std::get<1>(*o) < since) return Entries.find(std::get<2>(*o));
    return Entries.end();
}

namespace {

std::int64_t ExpiryOf(const TDNS_Record& record, std::int64_t nowMs) {
    // The TTL in seconds becomes an absolute expiry in ms, converted to 64 bits before the
    // multiply.
    return nowMs + std::int64_t(record.FTTL) * 1000;
}

const std::string& AddrOf(const std::unique_ptr<TDNS_Record>& record) {
    // Only called on FA entries, which hold clones of A records.
    return static_cast<const TDNS_RecordA&>(*record).FAddr;
}

} // namespace

TMDNSRecordCache::TAbsorbed TMDNSRecordCache::Absorb(const TDNS_Packet& packet, std::int64_t nowMs,
                                                     const std::vector<std::string>& browsedTypes,
                                                     std::uint32_t intf) {
    // Expiring first means a full table counts only live records when Keep and KeepAddress look
    // for room.
    Expire(nowMs);
    // Every record kept from this datagram gets a Seq of at least this value, so Victim never
    // evicts it to make room for a later record of the same datagram.
    FDatagramStart = FSeq + 1;
    std::vector<std::string> types;
    for (const std::string& t : browsedTypes)
        types.push_back(Key(t));
    // When the browsed types change, every SRV and TXT entry is re-marked with its old Seq, so it
    // keeps its recency; host marks are redone lazily by MarkBrowsedHosts.
    if (types != FTypes) { // marks made for other types
        FTypes = std::move(types);
        for (TMap* map : {&FSRV, &FTXT})
            for (auto it = map->Entries.begin(); it != map->Entries.end(); ++it)
                map->Place(it, OfTypeKey(it->first, FTypes), it->second.Seq);
    }
    TAbsorbed got;
    // SRV and TXT records first, so the hosts the browsed services name are known before
    // addresses are kept.
    std::set<std::pair<std::uint16_t, std::string>> seen; // the first of a name counts
    for (const auto& r : packet.FRecordsList) {
        if (r->FTipo != DNS_TYPE_SRV && r->FTipo != DNS_TYPE_TXT) continue;
        // A second SRV or TXT record of the same name in one datagram is skipped, even if its
        // content differs.
        if (!seen.insert({r->FTipo, Key(r->FName)}).second) continue;
        TMap& map = r->FTipo == DNS_TYPE_SRV ? FSRV : FTXT;
        const bool goodbye = r->FTTL == 0;
        if (goodbye) {
            // A goodbye for a name that is not kept changes nothing in the cache, but an SRV
            // goodbye is still reported.
            if (auto it = map.Entries.find(Key(r->FName)); it != map.Entries.end()) map.Erase(it);
        } else {
            Keep(map, *r, nowMs);
        }
        // A service is listed even when Keep found no room for it; Service then returns null for
        // that name.
        if (r->FTipo == DNS_TYPE_SRV)
            (goodbye ? got.Goodbyes : got.Services)
                .push_back(static_cast<const TDNS_RecordSRV*>(r.get()));
        else if (!goodbye)
            got.Texts.push_back(r->FName);
    }
    // Every address of a host counts; a cache-flush record keeps those the datagram repeats.
    std::map<std::string, std::set<std::string>> repeated;
    // For each host, the addresses with a TTL that this datagram carries; these are spared from
    // that host's flush.
    for (const auto& r : packet.FRecordsList)
        if (r->FTipo == DNS_TYPE_A && r->FTTL != 0)
            repeated[Key(r->FName)].insert(static_cast<const TDNS_RecordA&>(*r).FAddr);
    std::set<std::string> flushed;
    std::set<std::pair<std::string, std::string>> seenA;
    bool hostsMarked = false;         // once the cache is full of hosts
    std::set<std::string> namedHosts; // by browsed services' SRV records, once marked
    for (const auto& r : packet.FRecordsList) {
        if (r->FTipo != DNS_TYPE_A) continue;
        const auto& a = static_cast<const TDNS_RecordA&>(*r);
        const std::string key = Key(a.FName);
        if (!seenA.insert({key, a.FAddr}).second) continue;
        const bool goodbye = a.FTTL == 0;
        // The top bit of the class is the cache-flush bit. Only the first flushing record of a
        // host in the datagram triggers the flush.
        const bool flush = !goodbye && (a.FClase & 0x8000) && flushed.insert(key).second;
        if (goodbye || flush) {
            // A goodbye takes its own address; a flush those heard on the same interface
            // more than a second ago and not repeated here.
            if (auto it = FA.Entries.find(key); it != FA.Entries.end()) {
                const std::set<std::string>& again = repeated[key];
                std::erase_if(it->second.Addresses, [&](const TEntry& e) {
                    return goodbye ? AddrOf(e.Record) == a.FAddr
                                   : e.Intf == intf && e.Heard < nowMs - FLUSH_GRACE_MS &&
                                         !again.count(AddrOf(e.Record));
                });
                // A host left with no address leaves the table and its Order entry.
                if (it->second.Addresses.empty()) FA.Erase(it);
            }
        }
        if (goodbye) continue;
        // KeepAddress may find no room, yet the name is still listed in Hosts.
        KeepAddress(a, nowMs, intf, hostsMarked, namedHosts);
        got.Hosts.push_back(a.FName);
    }
    return got;
}

void TMDNSRecordCache::Keep(TMap& map, const TDNS_Record& record, std::int64_t nowMs) {
    const std::string key = Key(record.FName);
    const bool browsed = OfTypeKey(key, FTypes);
    // An existing name is refreshed in place with no room check; only a new name can be refused.
    auto it = map.Entries.find(key);
    if (it == map.Entries.end()) {
        if (map.Entries.size() >= MAX_NAMES) {
            // Full (expired records are gone already).
            const auto victim = map.Victim(browsed, FDatagramStart);
            if (victim == map.Entries.end()) return; // no room
            map.Erase(victim);
        }
        // The new entry has Seq 0 until Place below puts it in Order.
        it = map.Entries.emplace(key, TEntry{}).first;
    }
    TEntry& e = it->second;
    // The cache owns a clone, independent of the packet being absorbed.
    e.Record = record.Clone();
    e.Expires = ExpiryOf(record, nowMs);
    e.Heard = nowMs;
    map.Place(it, browsed, ++FSeq);
}

void TMDNSRecordCache::MarkBrowsedHosts(std::set<std::string>& named) {
    // Collects the SRV targets in key form, matching FA's keys. Only the Browsed flag changes;
    // each host keeps its Seq and so its recency.
    for (const auto& [key, e] : FSRV.Entries)
        if (e.Browsed) named.insert(Key(static_cast<const TDNS_RecordSRV&>(*e.Record).FTarget));
    for (auto it = FA.Entries.begin(); it != FA.Entries.end(); ++it) {
        const bool browsed = named.count(it->first) > 0;
        if (browsed != it->second.Browsed) FA.Place(it, browsed, it->second.Seq);
    }
}

void TMDNSRecordCache::KeepAddress(const TDNS_RecordA& record, std::int64_t nowMs,
                                   std::uint32_t intf, bool& hostsMarked,
                                   std::set<std::string>& named) {
    const std::string key = Key(record.FName);
    auto host = FA.Entries.find(key);
    if (host == FA.Entries.end()) {
        bool browsed = false;
        if (FA.Entries.size() >= MAX_NAMES) {
            // As for the other types, with the hosts that browsed services name as browsed.
            if (!hostsMarked) {
                // Runs at most once per datagram, and only when a new host meets a full table.
                MarkBrowsedHosts(named);
                hostsMarked = true;
            }
            browsed = named.count(key) > 0;
            const auto victim = FA.Victim(browsed, FDatagramStart);
            if (victim == FA.Entries.end()) return; // no room
            FA.Erase(victim);
        }
        host = FA.Entries.emplace(key, THost{}).first;
        host->second.Browsed = browsed;
    }
    std::vector<TEntry>& list = host->second.Addresses;
    // Addresses are compared by exact text, not case-folded.
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const TEntry& e) { return AddrOf(e.Record) == record.FAddr; });
    if (same == list.end()) {
        // When the list is full, a new address pushes out the one that expires soonest, wherever
        // it sits in the list.
        if (list.size() >= MAX_ADDRESSES)
            list.erase(std::min_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
                return a.Expires < b.Expires;
            }));
        same = list.insert(list.end(), TEntry{});
    }
    same->Record = record.Clone(); // an address heard again keeps its place
    same->Expires = ExpiryOf(record, nowMs);
    same->Heard = nowMs;
    same->Intf = intf;
    same->Seq = ++FSeq;
    // The host's Seq becomes the Seq of its newest address, so a host heard often is among the
    // last to be evicted.
    FA.Place(host, host->second.Browsed, same->Seq);
}

void TMDNSRecordCache::Expire(std::int64_t nowMs) {
    for (TMap* map : {&FSRV, &FTXT})
        for (auto it = map->Entries.begin(); it != map->Entries.end();) {
            // The next iterator is taken first because Erase invalidates it.
            const auto next = std::next(it);
            if (it->second.Expires <= nowMs) map->Erase(it);
            it = next;
        }
    for (auto it = FA.Entries.begin(); it != FA.Entries.end();) {
        const auto next = std::next(it);
        // Each address expires on its own; the host goes only when none is left.
        std::erase_if(it->second.Addresses, [&](const TEntry& e) { return e.Expires <= nowMs; });
        if (it->second.Addresses.empty()) FA.Erase(it);
        it = next;
    }
}

const TDNS_Record* TMDNSRecordCache::Find(const TMap& map, const std::string& name,
                                          std::int64_t nowMs) {
    // Expiry is checked here too, so a record past its TTL is hidden even before Expire runs.
    auto it = map.Entries.find(Key(name));
    return it != map.Entries.end() && it->second.Expires > nowMs ? it->second.Record.get()
                                                                 : nullptr;
}

const TDNS_RecordSRV* TMDNSRecordCache::Service(const std::string& name, std::int64_t nowMs) const {
    return static_cast<const TDNS_RecordSRV*>(Find(FSRV, name, nowMs));
}

const TDNS_RecordTXT* TMDNSRecordCache::Text(const std::string& name, std::int64_t nowMs) const {
    return static_cast<const TDNS_RecordTXT*>(Find(FTXT, name, nowMs));
}

std::vector<const TDNS_RecordA*> TMDNSRecordCache::Addresses(const std::string& host,
                                                             std::int64_t nowMs) const {
    std::vector<const TDNS_RecordA*> out;
    if (auto it = FA.Entries.find(Key(host)); it != FA.Entries.end())
        for (const TEntry& e : it->second.Addresses)
            if (e.Expires > nowMs) out.push_back(static_cast<const TDNS_RecordA*>(e.Record.get()));
    return out;
}

std::vector<const TDNS_RecordA*> TMDNSRecordCache::CurrentAddresses(const std::string& host,
                                                                    std::int64_t nowMs) const {
    std::vector<const TDNS_RecordA*> out;
    auto it = FA.Entries.find(Key(host));
    if (it == FA.Entries.end()) return out;
    const std::vector<TEntry>& list = it->second.Addresses;
    std::int64_t lastAny = 0; // the last address heard on any interface
    for (const TEntry& o : list)
        if (o.Expires > nowMs) lastAny = std::max(lastAny, o.Heard);
    for (const TEntry& e : list) {
        if (e.Expires <= nowMs) continue;
        std::int64_t last = e.Heard; // the last address heard the same way
        for (const TEntry& o : list)
            if (o.Intf == e.Intf && o.Expires > nowMs) last = std::max(last, o.Heard);
        if (e.Heard >= last - STALE_MS && e.Heard >= lastAny - MOVED_MS)
            out.push_back(static_cast<const TDNS_RecordA*>(e.Record.get()));
    }
    return out;
}

const TDNS_RecordA* TMDNSRecordCache::Address(const std::string& host, std::int64_t nowMs) const {
    // Takes the first live address in first-heard order; CurrentAddresses' repeat test is not
    // applied.
    const auto all = Addresses(host, nowMs);
    return all.empty() ? nullptr : all.front();
}

} // namespace korvel
