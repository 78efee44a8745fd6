#include "transport/mDNS_SD.Cache.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace korvel {

std::string TMDNSRecordCache::Key(const std::string& name) {
    std::string k = name;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return k;
}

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

bool TMDNSRecordCache::OfType(const std::string& name, const std::vector<std::string>& types) {
    std::vector<std::string> keys;
    for (const std::string& t : types)
        keys.push_back(Key(t));
    return OfTypeKey(Key(name), keys);
}

std::int64_t TMDNSRecordCache::THost::LastEnd() const {
    std::int64_t end = 0;
    for (const TEntry& e : Addresses)
        end = std::max(end, e.Expires);
    return end;
}

namespace {

std::int64_t ExpiryOf(const TDNS_Record& record, std::int64_t nowMs) {
    return nowMs + std::int64_t(record.FTTL) * 1000;
}

const std::string& AddrOf(const std::unique_ptr<TDNS_Record>& record) {
    return static_cast<const TDNS_RecordA&>(*record).FAddr;
}

} // namespace

TMDNSRecordCache::TAbsorbed TMDNSRecordCache::Absorb(const TDNS_Packet& packet, std::int64_t nowMs,
                                                     const std::vector<std::string>& browsedTypes) {
    Expire(nowMs);
    std::vector<std::string> types;
    for (const std::string& t : browsedTypes)
        types.push_back(Key(t));
    if (types != FTypes) { // marks made for other types
        FTypes = std::move(types);
        for (TMap* map : {&FSRV, &FTXT})
            for (auto& [key, e] : *map)
                e.Browsed = OfTypeKey(key, FTypes);
    }
    TAbsorbed got;
    // SRV and TXT records first, so the hosts the browsed services name are known before
    // addresses are kept.
    std::set<std::pair<std::uint16_t, std::string>> seen; // the first of a name counts
    for (const auto& r : packet.FRecordsList) {
        if (r->FTipo != DNS_TYPE_SRV && r->FTipo != DNS_TYPE_TXT) continue;
        if (!seen.insert({r->FTipo, Key(r->FName)}).second) continue;
        TMap& map = r->FTipo == DNS_TYPE_SRV ? FSRV : FTXT;
        const bool goodbye = r->FTTL == 0;
        if (goodbye)
            map.erase(Key(r->FName));
        else
            Keep(map, *r, nowMs);
        if (r->FTipo == DNS_TYPE_SRV)
            (goodbye ? got.Goodbyes : got.Services)
                .push_back(static_cast<const TDNS_RecordSRV*>(r.get()));
        else if (!goodbye)
            got.Texts.push_back(r->FName);
    }
    // Every address of a host counts; a cache-flush record keeps those the datagram repeats.
    std::map<std::string, std::set<std::string>> repeated;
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
        const bool flush = !goodbye && (a.FClase & 0x8000) && flushed.insert(key).second;
        if (goodbye || flush) {
            // A goodbye takes its own address; a flush those neither heard within the last
            // second nor repeated here.
            if (auto it = FA.find(key); it != FA.end()) {
                const std::set<std::string>& again = repeated[key];
                std::erase_if(it->second.Addresses, [&](const TEntry& e) {
                    return goodbye
                               ? AddrOf(e.Record) == a.FAddr
                               : e.Heard < nowMs - FLUSH_GRACE_MS && !again.count(AddrOf(e.Record));
                });
                if (it->second.Addresses.empty()) FA.erase(it);
            }
        }
        if (goodbye) continue;
        KeepAddress(a, nowMs, hostsMarked, namedHosts);
        got.Hosts.push_back(a.FName);
    }
    return got;
}

void TMDNSRecordCache::Keep(TMap& map, const TDNS_Record& record, std::int64_t nowMs) {
    const std::string key = Key(record.FName);
    const bool browsed = OfTypeKey(key, FTypes);
    if (map.size() >= MAX_NAMES && !map.count(key)) {
        // Full (expired records are gone already): the foreign record closest to its end
        // makes room; a browsed one only for another browsed one.
        auto soonest = map.end();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!it->second.Browsed &&
                (soonest == map.end() || it->second.Expires < soonest->second.Expires))
                soonest = it;
        if (soonest == map.end()) {
            if (!browsed) return; // no room for a foreign record
            soonest = std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
                return a.second.Expires < b.second.Expires;
            });
        }
        map.erase(soonest);
    }
    TEntry& e = map[key];
    e.Record = record.Clone();
    e.Expires = ExpiryOf(record, nowMs);
    e.Heard = nowMs;
    e.Browsed = browsed;
}

void TMDNSRecordCache::MarkBrowsedHosts(std::set<std::string>& named) {
    for (const auto& [key, e] : FSRV)
        if (e.Browsed) named.insert(Key(static_cast<const TDNS_RecordSRV&>(*e.Record).FTarget));
    for (auto& [key, host] : FA)
        host.Browsed = named.count(key) > 0;
}

void TMDNSRecordCache::KeepAddress(const TDNS_RecordA& record, std::int64_t nowMs,
                                   bool& hostsMarked, std::set<std::string>& named) {
    const std::string key = Key(record.FName);
    auto host = FA.find(key);
    if (host == FA.end()) {
        bool browsed = false;
        if (FA.size() >= MAX_NAMES) {
            // As for the other types: the host whose last address ends first makes room, one
            // that a browsed service names only for another such host.
            if (!hostsMarked) {
                MarkBrowsedHosts(named);
                hostsMarked = true;
            }
            browsed = named.count(key) > 0;
            auto soonest = FA.end();
            for (auto it = FA.begin(); it != FA.end(); ++it)
                if (!it->second.Browsed &&
                    (soonest == FA.end() || it->second.LastEnd() < soonest->second.LastEnd()))
                    soonest = it;
            if (soonest == FA.end()) {
                if (!browsed) return; // no room for a foreign address
                soonest = std::min_element(FA.begin(), FA.end(), [](const auto& a, const auto& b) {
                    return a.second.LastEnd() < b.second.LastEnd();
                });
            }
            FA.erase(soonest);
        }
        host = FA.emplace(key, THost{}).first;
        host->second.Browsed = browsed;
    }
    std::vector<TEntry>& list = host->second.Addresses;
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const TEntry& e) { return AddrOf(e.Record) == record.FAddr; });
    if (same == list.end()) {
        if (list.size() >= MAX_ADDRESSES)
            list.erase(std::min_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
                return a.Expires < b.Expires;
            }));
        same = list.insert(list.end(), TEntry{});
    }
    same->Record = record.Clone(); // an address heard again keeps its place
    same->Expires = ExpiryOf(record, nowMs);
    same->Heard = nowMs;
}

void TMDNSRecordCache::Expire(std::int64_t nowMs) {
    for (TMap* map : {&FSRV, &FTXT})
        for (auto it = map->begin(); it != map->end();)
            it = it->second.Expires <= nowMs ? map->erase(it) : std::next(it);
    for (auto it = FA.begin(); it != FA.end();) {
        std::erase_if(it->second.Addresses, [&](const TEntry& e) { return e.Expires <= nowMs; });
        it = it->second.Addresses.empty() ? FA.erase(it) : std::next(it);
    }
}

const TDNS_Record* TMDNSRecordCache::Find(const TMap& map, const std::string& name,
                                          std::int64_t nowMs) {
    auto it = map.find(Key(name));
    return it != map.end() && it->second.Expires > nowMs ? it->second.Record.get() : nullptr;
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
    if (auto it = FA.find(Key(host)); it != FA.end())
        for (const TEntry& e : it->second.Addresses)
            if (e.Expires > nowMs) out.push_back(static_cast<const TDNS_RecordA*>(e.Record.get()));
    return out;
}

const TDNS_RecordA* TMDNSRecordCache::Address(const std::string& host, std::int64_t nowMs) const {
    const auto all = Addresses(host, nowMs);
    return all.empty() ? nullptr : all.front();
}

} // namespace korvel
