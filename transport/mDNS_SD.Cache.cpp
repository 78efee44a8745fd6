#include "transport/mDNS_SD.Cache.h"

#include <algorithm>
#include <set>
#include <utility>

namespace korvel {

std::string TMDNSRecordCache::Key(const std::string& name) {
    std::string k = name;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return k;
}

TMDNSRecordCache::TMap* TMDNSRecordCache::MapOf(std::uint16_t tipo) {
    switch (tipo) {
    case DNS_TYPE_A:
        return &FA;
    case DNS_TYPE_SRV:
        return &FSRV;
    case DNS_TYPE_TXT:
        return &FTXT;
    default:
        return nullptr;
    }
}

TMDNSRecordCache::TAbsorbed TMDNSRecordCache::Absorb(const TDNS_Packet& packet,
                                                     std::int64_t nowMs) {
    Expire(nowMs);
    TAbsorbed got;
    std::set<std::pair<std::uint16_t, std::string>> seen; // the first of a name counts
    for (const auto& r : packet.FRecordsList) {
        TMap* map = MapOf(r->FTipo);
        if (!map || !seen.insert({r->FTipo, Key(r->FName)}).second) continue;
        const bool goodbye = r->FTTL == 0;
        if (goodbye)
            map->erase(Key(r->FName));
        else
            Keep(*map, *r, nowMs);
        switch (r->FTipo) {
        case DNS_TYPE_SRV:
            (goodbye ? got.Goodbyes : got.Services)
                .push_back(static_cast<const TDNS_RecordSRV*>(r.get()));
            break;
        case DNS_TYPE_A:
            if (!goodbye) got.Hosts.push_back(r->FName);
            break;
        case DNS_TYPE_TXT:
            if (!goodbye) got.Texts.push_back(r->FName);
            break;
        }
    }
    return got;
}

void TMDNSRecordCache::Keep(TMap& map, const TDNS_Record& record, std::int64_t nowMs) {
    const std::string key = Key(record.FName);
    if (map.size() >= MAX_NAMES && !map.count(key)) {
        // Full (expired records are gone already): the record closest to its end makes room.
        auto soonest = std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
            return a.second.Expires < b.second.Expires;
        });
        map.erase(soonest);
    }
    TEntry& e = map[key];
    e.Record = record.Clone();
    e.Expires = nowMs + std::int64_t(record.FTTL) * 1000;
}

void TMDNSRecordCache::Expire(std::int64_t nowMs) {
    for (TMap* map : {&FA, &FSRV, &FTXT})
        for (auto it = map->begin(); it != map->end();)
            it = it->second.Expires <= nowMs ? map->erase(it) : std::next(it);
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

const TDNS_RecordA* TMDNSRecordCache::Address(const std::string& host, std::int64_t nowMs) const {
    return static_cast<const TDNS_RecordA*>(Find(FA, host, nowMs));
}

} // namespace korvel
