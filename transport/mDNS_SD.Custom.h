// The own multicast DNS client: asks the mDNS group for a service type on every local IPv4
// address, turns each SRV answer (with its A and TXT records) into a found service, asks
// again every 3000 ms and reports services unheard for 15000 ms as removed.
#pragma once

#include "transport/mDNS_SD.Packet.h"
#include "transport/mDNS_SD.Socket.h"
#include "transport/mDNS_SD.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace korvel {

class TDNSSDClientIndy : public QObject, public TDNSSDBackEnd {
    Q_OBJECT
public:
    static constexpr int REQUERY_INTERVAL_MS = 3000;
    static constexpr std::int64_t EXPIRY_MS = 15000;

    TDNSSDClientIndy(TDNSSDClient* client, bool useMCastResponses);
    ~TDNSSDClientIndy() override;

    void FindService(const QString& serviceType, const QString& domain) override;
    void RefreshService(TDNSService*, bool) override {}
    void RegisterService(const TDNSService& service) override;

    // A received datagram (from the socket; tests call it directly).
    void HandleDatagram(const std::string& data, std::uint32_t sender);
    // The timer step: expiry, then a query for every searched type.
    void OnTimeOutTimer();

    bool UseMCastResponses() const { return FUseMCastResponses; }
    const std::vector<std::uint32_t>& LocalAddresses() const { return FLocalAddresses; }
    // What went wrong when the socket was opened (empty when it opened).
    const QString& OpenError() const { return FOpenError; }
    // Datagrams dropped as undecodable since creation.
    int MalformedCount() const { return FMalformed; }

private:
    void SendToAll(const std::string& bytes);

    TDNSSDClient* FClient; // weak: the front end owns this client
    bool FDestroying = false;
    bool FUseMCastResponses;
    QTimer* FTimeOutTimer = nullptr;
    std::vector<std::uint32_t> FLocalAddresses;
    std::unique_ptr<IMDNSSocket> FSocket;
    QString FOpenError;
    int FMalformed = 0;
};

// The announcement of a service: a PTR answer (shared: no cache-flush bit) with SRV, TXT and A
// additional records (unique: cache-flush bit); names and TXT strings in UTF-8.
TDNS_Packet BuildServiceAnnouncement(const TDNSService& service, std::uint16_t id);
// The services an mDNS response describes (none for a query or a malformed datagram). Names and
// TXT strings are read as UTF-8, each one as Latin-1 when it is not valid UTF-8.
std::vector<std::unique_ptr<TDNSService>> ServicesFromResponse(const TDNS_Packet& packet);

} // namespace korvel
