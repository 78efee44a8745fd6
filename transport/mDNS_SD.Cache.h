// What multicast DNS responses have said, kept across datagrams. A responder may send a
// host's address, a service's SRV record and its TXT record in separate datagrams (one A
// record for a host that offers many services, a large answer split in two), so a service is
// put together from the records kept here rather than from one datagram alone.
//
// A records are kept by host name, SRV and TXT records by service name; names compare
// without regard to ASCII case. Each record lives for its TTL; a record with TTL 0 (a
// goodbye) goes at once. Within one datagram the first record of a name and type counts, as
// a single response is read. The number of names kept for each type is bounded, so a flood
// of foreign records cannot make it grow without end: when full, the record closest to its
// expiry makes room.
#pragma once

#include "transport/mDNS_SD.Packet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

class TMDNSRecordCache {
public:
    static constexpr std::size_t MAX_NAMES = 1024; // for each record type

    // What one datagram brought (pointers into the datagram's packet).
    struct TAbsorbed {
        std::vector<const TDNS_RecordSRV*> Services; // SRV records with a TTL, in order
        std::vector<const TDNS_RecordSRV*> Goodbyes; // SRV records with TTL 0
        std::vector<std::string> Hosts;              // names of the A records with a TTL
        std::vector<std::string> Texts;              // names of the TXT records with a TTL
    };

    // Keeps the datagram's A, SRV and TXT records (nowMs on the discovery clock), forgets
    // those it says goodbye to and those expired by now.
    TAbsorbed Absorb(const TDNS_Packet& packet, std::int64_t nowMs);
    // Forgets the records whose TTL has run out by nowMs.
    void Expire(std::int64_t nowMs);

    // The kept record of that name still alive at nowMs, or null.
    const TDNS_RecordSRV* Service(const std::string& name, std::int64_t nowMs) const;
    const TDNS_RecordTXT* Text(const std::string& name, std::int64_t nowMs) const;
    const TDNS_RecordA* Address(const std::string& host, std::int64_t nowMs) const;

    std::size_t Count() const { return FA.size() + FSRV.size() + FTXT.size(); }

    // The form in which names are compared (ASCII upper case made lower).
    static std::string Key(const std::string& name);

private:
    struct TEntry {
        std::unique_ptr<TDNS_Record> Record;
        std::int64_t Expires = 0;
    };
    using TMap = std::map<std::string, TEntry>;
    static const TDNS_Record* Find(const TMap& map, const std::string& name, std::int64_t nowMs);
    static void Keep(TMap& map, const TDNS_Record& record, std::int64_t nowMs);
    TMap* MapOf(std::uint16_t tipo);

    TMap FA;
    TMap FSRV;
    TMap FTXT;
};

} // namespace korvel
