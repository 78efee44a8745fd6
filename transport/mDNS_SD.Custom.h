// The own multicast DNS client: asks the mDNS group for a service type on every local IPv4
// address, turns each SRV answer (with its A and TXT records) into a found service, asks
// again every 3000 ms and reports services unheard for 15000 ms as removed.
//
// The records answers bring are kept for their TTL (TMDNSRecordCache), so a service whose
// address or TXT came in another datagram is still found whole. A service is handed on only
// when complete (SRV, the host's address and TXT); until then the client asks for what is
// missing (the host's A record, the service's TXT record), at most once a second for each
// name. A goodbye (TTL 0) of a service's SRV record reports the service removed. A host may
// have several addresses, listed in any order, and may answer on two networks with a different
// address on each: its service keeps the address it has while the host still repeats it, and
// otherwise takes the first heard of those the host repeats; every address the host repeats
// is listed with the service as well.
#pragma once

#include "foundation/Clock.h"
#include "transport/mDNS_SD.Cache.h"
#include "transport/mDNS_SD.Packet.h"
#include "transport/mDNS_SD.Socket.h"
#include "transport/mDNS_SD.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class TDNSSDClientIndy : public QObject, public TDNSSDBackEnd {
    Q_OBJECT
public:
    static constexpr int REQUERY_INTERVAL_MS = 3000;
    static constexpr std::int64_t EXPIRY_MS = 15000;
    // Least time between two questions for the same missing record.
    static constexpr std::int64_t ASK_AGAIN_MS = 1000;
    // Most questions in one such query (the rest wait for the next answer that lacks them).
    static constexpr std::size_t MAX_QUESTIONS = 16;

    TDNSSDClientIndy(TDNSSDClient* client, bool useMCastResponses);
    ~TDNSSDClientIndy() override;

    void FindService(const QString& serviceType, const QString& domain) override;
    void RefreshService(TDNSService*, bool) override {}
    void RegisterService(const TDNSService& service) override;

    // A received datagram (from the socket; tests call it directly), with the index of the
    // network interface it came in on.
    void HandleDatagram(const std::string& data, std::uint32_t sender, std::uint32_t intf = 0);
    // The timer step: expiry, then a query for every searched type.
    void OnTimeOutTimer();

    bool UseMCastResponses() const { return FUseMCastResponses; }
    const std::vector<std::uint32_t>& LocalAddresses() const { return FLocalAddresses; }
    // What went wrong when the socket was opened (empty when it opened).
    const QString& OpenError() const { return FOpenError; }
    // Datagrams dropped as undecodable since creation.
    int MalformedCount() const { return FMalformed; }
    const TMDNSRecordCache& Cache() const { return FCache; }

private:
    void SendToAll(const std::string& bytes);
    // Class of the questions asked: plain IN for multicast answers, else the unicast bit.
    std::uint16_t QuestionClass() const {
        return FUseMCastResponses ? DNS_CLASS_IN : DNS_CLASS_IN_FLUSH;
    }
    // Hands on the service of that SRV name when the kept records make it whole; otherwise
    // notes what is missing in the lists of names to ask for.
    void CompleteService(const std::string& name, std::int64_t now, std::vector<std::string>& askA,
                         std::vector<std::string>& askTXT);
    // One query for the records of that type still missing, leaving out names asked for in
    // the last ASK_AGAIN_MS, at most MAX_QUESTIONS of them.
    void Ask(const std::vector<std::string>& names, std::uint16_t tipo, std::int64_t now);

    TDNSSDClient* FClient; // weak: the front end owns this client
    bool FDestroying = false;
    bool FUseMCastResponses;
    std::unique_ptr<TTimer> FTimeOutTimer;
    std::vector<std::uint32_t> FLocalAddresses;
    std::unique_ptr<IMDNSSocket> FSocket;
    QString FOpenError;
    int FMalformed = 0;
    TMDNSRecordCache FCache;
    // Services (SRV names, compare form) whose address or TXT has not come yet.
    std::set<std::string> FIncomplete;
    // When each missing record (type, name in compare form) was last asked for.
    std::map<std::pair<std::uint16_t, std::string>, std::int64_t> FAsked;
};

// The announcement of a service: a PTR answer (shared: no cache-flush bit) with SRV, TXT and A
// additional records (unique: cache-flush bit); names and TXT strings in UTF-8.
TDNS_Packet BuildServiceAnnouncement(const TDNSService& service, std::uint16_t id);
// The service of an SRV record with its address and TXT pairs (either may be null: no
// address, no pairs).
std::unique_ptr<TDNSService> ServiceFromRecords(const TDNS_RecordSRV& srv, const TDNS_RecordA* a,
                                                const TDNS_RecordTXT* txt);
// The services an mDNS response describes (none for a query or a malformed datagram). Names and
// TXT strings are read as UTF-8, each one as Latin-1 when it is not valid UTF-8.
std::vector<std::unique_ptr<TDNSService>> ServicesFromResponse(const TDNS_Packet& packet);

} // namespace korvel
