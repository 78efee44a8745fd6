// What multicast DNS responses have said, kept across datagrams. A responder may send a
// host's address, a service's SRV record and its TXT record in separate datagrams (one A
// record for a host that offers many services, a large answer split in two), so a service is
// put together from the records kept here rather than from one datagram alone.
//
// SRV and TXT records are kept by service name, one of each; A records by host name, every
// address a host has (a host on two networks, or with two addresses on one, answers with
// both, in any order). Names compare without regard to ASCII case. Each record lives for its
// TTL; a record with TTL 0 (a goodbye) goes at once, and so does one whose TTL has the top
// bit set (the decoder reads such a TTL as 0). An address record with the cache-flush bit
// replaces the host's addresses heard on the same interface more than a second before it,
// except those the same datagram repeats; addresses heard within that second are the rest of the
// same answer. Within one datagram the first SRV or TXT record of a name counts, as a single
// response is read.
//
// Each address is kept with the interface it was heard on: a host on two networks may answer
// on each with that network's address alone, each time with the cache-flush bit, and a flush
// applies to what was heard on its own interface (RFC 6762, section 10.2). A host that moves
// without the cache-flush bit keeps its old address until that record expires, and so does a
// host that moves to another of our networks (the flush on its new network leaves what was
// heard on the old one); the addresses it still repeats are told apart (CurrentAddresses), so
// that its services follow the new one once the old one is no longer repeated. A host that
// answers on two networks repeats the addresses of both.
//
// The number of names kept for each type is bounded, and so is the number of addresses of a
// host, so a flood of foreign records cannot make it grow without end: when full, the name
// heard least recently makes room, never one the datagram being absorbed brought. Records of
// the service types being browsed, and the addresses of the hosts their SRV records name,
// make room only for each other: a device's fresh SRV record is not lost to a crowd of foreign
// ones before its address arrives, and a crowd of long-lived browsed ones from other hosts
// gives way to the newest answers. A record that finds no room is not kept.
#pragma once

#include "transport/mDNS_SD.Packet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace korvel {

class TMDNSRecordCache {
public:
    static constexpr std::size_t MAX_NAMES = 1024;   // for each record type
    static constexpr std::size_t MAX_ADDRESSES = 16; // for each host
    // How long before a cache-flush record earlier addresses count as the same answer.
    static constexpr std::int64_t FLUSH_GRACE_MS = 1000;
    // An address not heard for this long while the host's other addresses on the same
    // interface were is no longer repeated (more than a re-query round of the client).
    static constexpr std::int64_t STALE_MS = 5000;
    // An address not heard for this long while the host was heard on another interface is no
    // longer repeated either: the host left that network (two re-query rounds of the client and
    // a second, so one answer lost on a network does not count).
    static constexpr std::int64_t MOVED_MS = 7000;

    // What one datagram brought (pointers into the datagram's packet).
    struct TAbsorbed {
        std::vector<const TDNS_RecordSRV*> Services; // SRV records with a TTL, in order
        std::vector<const TDNS_RecordSRV*> Goodbyes; // SRV records with TTL 0
        std::vector<std::string> Hosts;              // names of the A records with a TTL
        std::vector<std::string> Texts;              // names of the TXT records with a TTL
    };

    // Keeps the datagram's A, SRV and TXT records (nowMs on the discovery clock), forgets
    // those it says goodbye to and those expired by now. browsedTypes are the service types
    // being browsed ("_osc._udp"), whose records are kept before any other; intf tells where
    // the datagram was heard (the network interface's index).
    TAbsorbed Absorb(const TDNS_Packet& packet, std::int64_t nowMs,
                     const std::vector<std::string>& browsedTypes = {}, std::uint32_t intf = 0);
    // Forgets the records whose TTL has run out by nowMs.
    void Expire(std::int64_t nowMs);

    // The kept record of that name still alive at nowMs, or null.
    const TDNS_RecordSRV* Service(const std::string& name, std::int64_t nowMs) const;
    const TDNS_RecordTXT* Text(const std::string& name, std::int64_t nowMs) const;
    // The host's first address still alive (in the order first heard), or null.
    const TDNS_RecordA* Address(const std::string& host, std::int64_t nowMs) const;
    // Every address of the host still alive, in the order first heard.
    std::vector<const TDNS_RecordA*> Addresses(const std::string& host, std::int64_t nowMs) const;
    // The host's addresses it still repeats, in the order first heard: alive, heard no more
    // than STALE_MS before the last address heard on the same interface, and no more than
    // MOVED_MS before the last one heard on any.
    std::vector<const TDNS_RecordA*> CurrentAddresses(const std::string& host,
                                                      std::int64_t nowMs) const;

    // The names kept: hosts, services and TXT records.
    std::size_t Count() const {
        return FA.Entries.size() + FSRV.Entries.size() + FTXT.Entries.size();
    }

    // The form in which names are compared (ASCII upper case made lower).
    static std::string Key(const std::string& name);
    // Whether a service instance name (instance.type.domain) is of one of the types.
    static bool OfType(const std::string& name, const std::vector<std::string>& types);

private:
    struct TEntry {
        std::unique_ptr<TDNS_Record> Record;
        std::int64_t Expires = 0;
        std::int64_t Heard = 0; // when last heard
        std::uint64_t Seq = 0;  // the cache's count of records kept, when last heard
        std::uint32_t Intf = 0; // where last heard (addresses)
        bool Browsed = false;   // of a browsed type (SRV, TXT)
    };
    struct THost {
        std::vector<TEntry> Addresses; // in the order first heard
        bool Browsed = false;          // named by the SRV record of a browsed service
        std::uint64_t Seq = 0;         // when an address of it was last heard
    };
    // Names with what is kept of them, and the same names in the order they make room:
    // foreign before browsed, each least recently heard first.
    template <class T> struct TNames {
        using TKey = std::tuple<bool, std::uint64_t, std::string>; // browsed, heard, name
        std::map<std::string, T> Entries;
        std::set<TKey> Order;
        using iterator = typename std::map<std::string, T>::iterator;
        void Erase(iterator it);
        // Sets when the name was heard and whether it is browsed, keeping the order.
        void Place(iterator it, bool browsed, std::uint64_t seq);
        // The name that makes room for a newcomer (browsed or not), never one heard since
        // `since`; Entries.end() when there is none.
        iterator Victim(bool browsed, std::uint64_t since);
    };
    using TMap = TNames<TEntry>;
    static bool OfTypeKey(const std::string& key, const std::vector<std::string>& typeKeys);
    static const TDNS_Record* Find(const TMap& map, const std::string& name, std::int64_t nowMs);
    void Keep(TMap& map, const TDNS_Record& record, std::int64_t nowMs);
    void KeepAddress(const TDNS_RecordA& record, std::int64_t nowMs, std::uint32_t intf,
                     bool& hostsMarked, std::set<std::string>& named);
    // Marks the hosts that SRV records of browsed types name, and lists them.
    void MarkBrowsedHosts(std::set<std::string>& named);

    TNames<THost> FA;
    TMap FSRV;
    TMap FTXT;
    std::vector<std::string> FTypes; // the browsed types (compare form) the marks are for
    std::uint64_t FSeq = 0;          // records kept so far
    std::uint64_t FDatagramStart = 0; // FSeq when the datagram being absorbed began
};

} // namespace korvel
