/*
 * Turns multicast DNS records into TDNSService values and back, and runs a client that browses for
 * services over its own multicast socket. The constructor opens the socket on the local IPv4
 * addresses and starts a repeating timer. Each tick expires silent services and the record cache,
 * then sends a PTR query for each searched type. Each received response is absorbed into a
 * TMDNSRecordCache. A service is reported found only once its SRV record, an address of its host
 * and its TXT record are all cached. Until then its key waits in FIncomplete, while A and TXT
 * queries, rate-limited through FAsked, ask for what is missing.
 */
#include "transport/mDNS_SD.Custom.h"

#include "foundation/Clock.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "transport/System.mDNSSD.Utils.h"

#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>

namespace korvel {

namespace {

bool SameName(const std::string& a, const std::string& b) {
    // Names of different length never match, and bytes outside A to Z must be equal exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Names and TXT strings are UTF-8 on the wire. Bytes that are not valid UTF-8 (an old
// responder writing a single-byte code page) are read as Latin-1, so nothing is lost.
QString Text(const std::string& s) {
    // A stateless decoder reports an error for any invalid sequence within this one call. The
    // whole string then falls back to Latin-1, which maps each byte to one character, so a lone
    // 0xE9 byte becomes 'é'.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(s.data(), qsizetype(s.size())));
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}
std::string Bytes(const QString& s) {
    // Always writes UTF-8, the form Text reads first.
    return s.toUtf8().toStdString();
}

} // namespace

// Builds a service from one SRV record plus optional A and TXT records. A null address leaves FIP
// as constructed, and a null TXT record leaves FStrings empty. The host name is the SRV target,
// and the instance, type and domain come from ServiceNamesFromSRV.
std::unique_ptr<TDNSService> ServiceFromRecords(const TDNS_RecordSRV& srv, const TDNS_RecordA* a,
                                                const TDNS_RecordTXT* txt) {
    auto s = std::make_unique<TDNSService>();
    const TServiceNames names = ServiceNamesFromSRV(Text(srv.FName), Text(srv.FTarget));
    s->FPort = srv.FPort;
    s->FHostName = Text(srv.FTarget);
    s->FDomain = names.Domain;
    s->FInstance = names.Instance;
    s->FServiceType = names.ServiceType;
    if (a) s->FIP = Text(a->FAddr);
    if (txt)
        for (int i = 0; i < txt->PropCount(); ++i)
            s->FStrings.push_back({Text(txt->getPropName(i)), Text(txt->getPropValue(i))});
    return s;
}

std::vector<std::unique_ptr<TDNSService>> ServicesFromResponse(const TDNS_Packet& packet) {
    std::vector<std::unique_ptr<TDNSService>> out;
    // Looks only within this packet. For each SRV record with a TTL it takes the first A record
    // named as its target and the first TXT record named as the service, comparing without case;
    // either may be missing.
    if (packet.QuestionsCount() > 0) return out; // a query, possibly another host's
    for (const TDNS_Record* r = packet.TypeRecord(DNS_TYPE_SRV, nullptr); r;
         r = packet.TypeRecord(DNS_TYPE_SRV, r)) {
        const auto& srv = static_cast<const TDNS_RecordSRV&>(*r);
        if (srv.FTTL == 0) continue; // goodbye
        const TDNS_RecordA* address = nullptr;
        for (const TDNS_Record* a = packet.TypeRecord(DNS_TYPE_A, nullptr); a && !address;
             a = packet.TypeRecord(DNS_TYPE_A, a))
            if (SameName(a->FName, srv.FTarget)) address = static_cast<const TDNS_RecordA*>(a);
        const TDNS_RecordTXT* text = nullptr;
        for (const TDNS_Record* t = packet.TypeRecord(DNS_TYPE_TXT, nullptr); t && !text;
             t = packet.TypeRecord(DNS_TYPE_TXT, t))
            if (SameName(t->FName, srv.FName)) text = static_cast<const TDNS_RecordTXT*>(t);
        out.push_back(ServiceFromRecords(srv, address, text));
    }
    return out;
}

TDNS_Packet BuildServiceAnnouncement(const TDNSService& s, std::uint16_t id) {
    TDNS_Packet p;
    p.FID = id;
    // Flags 0x8400 set the response and authoritative-answer bits. The PTR record is the single
    // answer, and SRV, TXT and A follow as the three additional records, matching the counts.
    p.FFlags = 0x8400;
    p.FANCount = 1;
    p.FARCount = 3;
    // The type name is the service type joined to the domain, and the full instance name puts the
    // instance in front of it.
    const std::string type = Bytes(s.FServiceType + QLatin1Char('.') + s.FDomain);
    const std::string full = Bytes(s.FInstance) + '.' + type;
    const std::string host = Bytes(s.FInstance + QLatin1Char('.') + s.FDomain);
    // The PTR record is shared (every instance of the type has one under the same name): it
    // never carries the cache-flush bit, or one announcement would make the other responders
    // drop the other instances of the type. SRV, TXT and A are unique to this instance and
    // keep it.
    auto ptr = std::make_unique<TDNS_RecordPTR>();
    ptr->FClase = DNS_CLASS_IN;
    ptr->FName = type;
    ptr->FDomainName = full;
    auto srv = std::make_unique<TDNS_RecordSRV>();
    srv->FName = full;
    srv->FPort = s.FPort; // the service's own port
    srv->FTarget = host;
    auto txt = std::make_unique<TDNS_RecordTXT>();
    txt->FName = full;
    for (const auto& pair : s.FStrings)
        txt->AddProp(Bytes(pair.Field), Bytes(pair.Value));
    auto a = std::make_unique<TDNS_RecordA>();
    a->FName = host;
    a->FAddr = Bytes(s.FIP);
    p.FRecordsList.push_back(std::move(ptr));
    p.FRecordsList.push_back(std::move(srv));
    p.FRecordsList.push_back(std::move(txt));
    p.FRecordsList.push_back(std::move(a));
    return p;
}

TDNSSDClientIndy::TDNSSDClientIndy(TDNSSDClient* client, bool useMCastResponses)
    : FClient(client), FUseMCastResponses(useMCastResponses) {
    FLocalAddresses = GetLocalIPv4Addresses();
    FTimeOutTimer = CreateTimer(TTimer::tkRepeating, "TDNSSDClientIndy.OnTimeOutTimer",
                                [this] { OnTimeOutTimer(); });
    // The timer runs even when the socket fails to open, so expiry still happens; SendToAll then
    // sends nothing.
    FTimeOutTimer->Start(REQUERY_INTERVAL_MS);
    FSocket = CreateMDNSSocket();
    if (FSocket && !FSocket->Open(
                       FLocalAddresses,
                       [this](const std::string& data, std::uint32_t sender, std::uint32_t intf) {
                           HandleDatagram(data, sender, intf);
                       },
                       FOpenError)) {
        qWarning("mDNS client: %s", qPrintable(FOpenError));
        // A socket that failed to open is dropped, and its error stays in FOpenError.
        FSocket.reset();
    }
}

TDNSSDClientIndy::~TDNSSDClientIndy() {
    // FDestroying is set first so that HandleDatagram ignores any datagram delivered during
    // teardown. The timer stops before the socket goes.
    FDestroying = true;
    FTimeOutTimer->Stop();
    FSocket.reset();
}

void TDNSSDClientIndy::SendToAll(const std::string& bytes) {
    if (!FSocket) return;
    // Sends once per local address. A failure on one address is logged, and the remaining
    // addresses are still tried.
    for (auto a : FLocalAddresses) {
        QString err;
        if (!FSocket->SendMulticast(bytes, a, err))
            qWarning("mDNS client: send through %s: %s", qPrintable(IPv4ToText(a)),
                     qPrintable(err));
    }
}

void TDNSSDClientIndy::FindService(const QString& serviceType, const QString& domain) {
    const std::string name = Bytes(serviceType + QLatin1Char('.') + domain);
    // A random 16-bit id, from 0 to 65535, for each query.
    const auto id = static_cast<std::uint16_t>(QRandomGenerator::global()->bounded(65536));
    SendToAll(BuildDNSQuery({name}, DNS_TYPE_PTR, QuestionClass(), id));
}

void TDNSSDClientIndy::RegisterService(const TDNSService& service) {
    const auto id = static_cast<std::uint16_t>(QRandomGenerator::global()->bounded(65535));
    const std::string bytes = BuildServiceAnnouncement(service, id).EncodeToBytes();
    // An empty encoding is taken as a TXT record too large to encode, and nothing is sent.
    if (bytes.empty()) {
        qWarning("mDNS client: the announcement of \"%s\" is not sent: its TXT record passes "
                 "65,535 bytes",
                 qPrintable(service.FInstance.left(64)));
        return;
    }
    SendToAll(bytes);
}

void TDNSSDClientIndy::HandleDatagram(const std::string& data, std::uint32_t sender,
                                      std::uint32_t intf) {
    if (FDestroying) return;
    if (std::find(FLocalAddresses.begin(), FLocalAddresses.end(), sender) != FLocalAddresses.end())
        return; // our own
    TDNS_Packet p;
    if (p.DecodeFromBytes(data) != TDNSDecodeResult::Ok) {
        // Undecodable datagrams are only counted.
        ++FMalformed;
        return;
    }
    if (p.QuestionsCount() > 0) return; // a query, possibly another host's
    const std::int64_t now = ClockMs();
    std::vector<std::string> browsed;
    // The browsed types are read from the registry on every datagram, so the cache's eviction
    // marks follow the current searches.
    for (const QString& type : FClient->Registry()->SearchingSnapshot())
        browsed.push_back(Bytes(type));
    const TMDNSRecordCache::TAbsorbed got = FCache.Absorb(p, now, browsed, intf);
    for (const TDNS_RecordSRV* bye : got.Goodbyes) {
        FIncomplete.erase(TMDNSRecordCache::Key(bye->FName));
        // The deletion is queued with a service built from the SRV record alone, with no address
        // and no TXT strings.
        FClient->QueueServiceDeleted(ServiceFromRecords(*bye, nullptr, nullptr));
    }
    // The services this datagram names, then those waiting for an address or TXT it brings.
    std::vector<std::string> names;
    std::set<std::string> taken;
    auto take = [&](const std::string& name) {
        // Each name is kept once, by key, in the order it was first met.
        if (taken.insert(TMDNSRecordCache::Key(name)).second) names.push_back(name);
    };
    for (const TDNS_RecordSRV* srv : got.Services)
        take(srv->FName);
    // A waiting service is retried when this datagram brought its TXT record (matched by service
    // name) or an address of its SRV target.
    if (!FIncomplete.empty() && (!got.Hosts.empty() || !got.Texts.empty())) {
        std::set<std::string> brought;
        for (const auto& n : got.Hosts)
            brought.insert(TMDNSRecordCache::Key(n));
        for (const auto& n : got.Texts)
            brought.insert(TMDNSRecordCache::Key(n));
        for (const std::string& name : FIncomplete) {
            const TDNS_RecordSRV* srv = FCache.Service(name, now);
            // FIncomplete holds keys, so they compare with the keys in brought directly; the
            // target is folded first.
            if (srv && (brought.count(name) || brought.count(TMDNSRecordCache::Key(srv->FTarget))))
                take(name);
        }
    }
    std::vector<std::string> askA, askTXT;
    for (const std::string& name : names)
        CompleteService(name, now, askA, askTXT);
    // All missing addresses go in one A query and all missing TXT records in one TXT query, sent
    // after every name has been tried.
    Ask(askA, DNS_TYPE_A, now);
    Ask(askTXT, DNS_TYPE_TXT, now);
}

void TDNSSDClientIndy::CompleteService(const std::string& name, std::int64_t now,
                                       std::vector<std::string>& askA,
                                       std::vector<std::string>& askTXT) {
    const std::string key = TMDNSRecordCache::Key(name);
    const TDNS_RecordSRV* srv = FCache.Service(name, now);
    // A name whose SRV record is no longer cached is left as it is.
    if (!srv) return;
    // The addresses the host still repeats (a host that moved without the cache-flush bit
    // stops repeating its old one).
    const std::vector<const TDNS_RecordA*> addresses = FCache.CurrentAddresses(srv->FTarget, now);
    const TDNS_RecordA* a = addresses.empty() ? nullptr : addresses.front();
    const TDNS_RecordTXT* txt = FCache.Text(name, now);
    auto service = ServiceFromRecords(*srv, a, txt);
    TDNSServices* registry = FClient->Registry();
    if (!registry->IsSearching(service->FServiceType)) {
        // A service whose type is no longer searched stops waiting and is never reported.
        FIncomplete.erase(key); // not ours to complete
        return;
    }
    // A host with several addresses: the service keeps the one it has while the host still
    // repeats it, whatever order the answers list them in.
    if (addresses.size() > 1)
        if (const TDNSService* listed =
                registry->Find(service->FInstance, service->FDomain, service->FServiceType))
            for (const TDNS_RecordA* other : addresses)
                if (Text(other->FAddr) == listed->FIP) service->FIP = listed->FIP;
    // Its user may choose among all of them (a device's link takes the device's own first
    // address when the host has it, whichever network it was heard on first).
    for (const TDNS_RecordA* each : addresses)
        service->FAddresses.push_back(Text(each->FAddr));
    // The addresses are sorted as text, so their order does not depend on which answer arrived
    // first.
    std::sort(service->FAddresses.begin(), service->FAddresses.end());
    // Reported only when both an address and a TXT record are alive; DoServiceFound takes
    // ownership.
    if (a && txt) {
        FIncomplete.erase(key);
        FClient->DoServiceFound(std::move(service));
        return;
    }
    // Otherwise the service waits, and only the missing pieces are asked for: the host's A record
    // and the service's TXT record.
    FIncomplete.insert(key);
    if (!a) askA.push_back(srv->FTarget);
    if (!txt) askTXT.push_back(srv->FName);
}

void TDNSSDClientIndy::Ask(const std::vector<std::string>& names, std::uint16_t tipo,
                           std::int64_t now) {
    // Entries at least ASK_AGAIN_MS old are pruned first, so a name can be asked again after that
    // long.
    for (auto it = FAsked.begin(); it != FAsked.end();)
        it = now - it->second >= ASK_AGAIN_MS ? FAsked.erase(it) : std::next(it);
    std::vector<std::string> ask;
    // Each type and name pair is asked at most once per ASK_AGAIN_MS, and at most MAX_QUESTIONS
    // names go in one query. A name past that limit is not recorded, so a later call can still ask
    // it.
    for (const auto& n : names)
        if (ask.size() < MAX_QUESTIONS &&
            FAsked.emplace(std::make_pair(tipo, TMDNSRecordCache::Key(n)), now).second)
            ask.push_back(n);
    if (ask.empty()) return;
    const auto id = static_cast<std::uint16_t>(QRandomGenerator::global()->bounded(65536));
    SendToAll(BuildDNSQuery(ask, tipo, QuestionClass(), id));
}

void TDNSSDClientIndy::OnTimeOutTimer() {
    // The timer is stopped for the length of the tick, and the scope guard restarts it when the
    // function leaves.
    FTimeOutTimer->Stop();
    const TScopeExit restart("TDNSSDClientIndy.OnTimeOutTimer",
                             [timer = FTimeOutTimer.get()] { timer->Start(); });
    TDNSServices* registry = FClient->Registry();
    const std::int64_t now = ClockMs();
    std::vector<TDNSService*> expired;
    const auto& list = registry->Services();
    // Expired services are collected before any is deleted, so the registry's list is not being
    // walked while DoServiceDeleted acts. The walk runs backwards, so the last in the list is
    // deleted first.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (now - (*it)->FLastReply > EXPIRY_MS) expired.push_back(it->get());
    for (auto* s : expired)
        FClient->DoServiceDeleted(s);
    FCache.Expire(now);
    // After the cache expires, waiting names whose SRV record expired with it are dropped.
    for (auto it = FIncomplete.begin(); it != FIncomplete.end();)
        it = FCache.Service(*it, now) ? std::next(it) : FIncomplete.erase(it);
    // Every tick sends a fresh PTR query for each searched type in the "local" domain.
    for (const auto& type : registry->SearchingSnapshot())
        FindService(type, QStringLiteral("local"));
}

} // namespace korvel
