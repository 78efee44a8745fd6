#include "transport/mDNS_SD.Custom.h"

#include "foundation/SafeCall.h"
#include "transport/System.mDNSSD.Utils.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

namespace korvel {

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Names and TXT strings are UTF-8 on the wire. Bytes that are not valid UTF-8 (an old
// responder writing a single-byte code page) are read as Latin-1, so nothing is lost.
QString Text(const std::string& s) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(s.data(), qsizetype(s.size())));
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}
std::string Bytes(const QString& s) {
    return s.toUtf8().toStdString();
}

} // namespace

std::vector<std::unique_ptr<TDNSService>> ServicesFromResponse(const TDNS_Packet& packet) {
    std::vector<std::unique_ptr<TDNSService>> out;
    if (packet.QuestionsCount() > 0) return out; // a query, possibly another host's
    for (const TDNS_Record* r = packet.TypeRecord(DNS_TYPE_SRV, nullptr); r;
         r = packet.TypeRecord(DNS_TYPE_SRV, r)) {
        const auto& srv = static_cast<const TDNS_RecordSRV&>(*r);
        if (srv.FTTL == 0) continue; // goodbye
        auto s = std::make_unique<TDNSService>();
        const TServiceNames names = ServiceNamesFromSRV(Text(srv.FName), Text(srv.FTarget));
        s->FPort = srv.FPort;
        s->FHostName = Text(srv.FTarget);
        s->FDomain = names.Domain;
        s->FInstance = names.Instance;
        s->FServiceType = names.ServiceType;
        for (const TDNS_Record* a = packet.TypeRecord(DNS_TYPE_A, nullptr); a;
             a = packet.TypeRecord(DNS_TYPE_A, a))
            if (SameName(a->FName, srv.FTarget)) {
                s->FIP = Text(static_cast<const TDNS_RecordA*>(a)->FAddr);
                break;
            }
        for (const TDNS_Record* t = packet.TypeRecord(DNS_TYPE_TXT, nullptr); t;
             t = packet.TypeRecord(DNS_TYPE_TXT, t))
            if (SameName(t->FName, srv.FName)) {
                const auto& txt = static_cast<const TDNS_RecordTXT&>(*t);
                for (int i = 0; i < txt.PropCount(); ++i)
                    s->FStrings.push_back({Text(txt.getPropName(i)), Text(txt.getPropValue(i))});
                break;
            }
        out.push_back(std::move(s));
    }
    return out;
}

TDNS_Packet BuildServiceAnnouncement(const TDNSService& s, std::uint16_t id) {
    TDNS_Packet p;
    p.FID = id;
    p.FFlags = 0x8400;
    p.FANCount = 1;
    p.FARCount = 3;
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
    FTimeOutTimer = new QTimer(this);
    FTimeOutTimer->setInterval(REQUERY_INTERVAL_MS);
    connect(FTimeOutTimer, &QTimer::timeout, this, [this] {
        GuardedCall("TDNSSDClientIndy.OnTimeOutTimer", [this] { OnTimeOutTimer(); });
    });
    FTimeOutTimer->start();
    FSocket = CreateMDNSSocket();
    if (FSocket &&
        !FSocket->Open(
            FLocalAddresses,
            [this](const std::string& data, std::uint32_t sender) { HandleDatagram(data, sender); },
            FOpenError)) {
        qWarning("mDNS client: %s", qPrintable(FOpenError));
        FSocket.reset();
    }
}

TDNSSDClientIndy::~TDNSSDClientIndy() {
    FDestroying = true;
    FTimeOutTimer->stop();
    FSocket.reset();
}

void TDNSSDClientIndy::SendToAll(const std::string& bytes) {
    if (!FSocket) return;
    for (auto a : FLocalAddresses) {
        QString err;
        if (!FSocket->SendMulticast(bytes, a, err))
            qWarning("mDNS client: send through %s: %s", qPrintable(IPv4ToText(a)),
                     qPrintable(err));
    }
}

void TDNSSDClientIndy::FindService(const QString& serviceType, const QString& domain) {
    const std::string name = Bytes(serviceType + QLatin1Char('.') + domain);
    const auto id = static_cast<std::uint16_t>(QRandomGenerator::global()->bounded(65536));
    SendToAll(BuildDNSQuery({name}, DNS_TYPE_PTR,
                            FUseMCastResponses ? DNS_CLASS_IN : DNS_CLASS_IN_FLUSH, id));
}

void TDNSSDClientIndy::RegisterService(const TDNSService& service) {
    const auto id = static_cast<std::uint16_t>(QRandomGenerator::global()->bounded(65535));
    SendToAll(BuildServiceAnnouncement(service, id).EncodeToBytes());
}

void TDNSSDClientIndy::HandleDatagram(const std::string& data, std::uint32_t sender) {
    if (FDestroying) return;
    if (std::find(FLocalAddresses.begin(), FLocalAddresses.end(), sender) != FLocalAddresses.end())
        return; // our own
    TDNS_Packet p;
    if (p.DecodeFromBytes(data) != TDNSDecodeResult::Ok) {
        ++FMalformed;
        return;
    }
    for (auto& s : ServicesFromResponse(p))
        FClient->DoServiceFound(std::move(s));
}

void TDNSSDClientIndy::OnTimeOutTimer() {
    FTimeOutTimer->stop();
    struct TRestart {
        QTimer* T;
        ~TRestart() { T->start(); }
    } restart{FTimeOutTimer};
    TDNSServices* registry = FClient->Registry();
    const std::int64_t now = DNSSDClockMs();
    std::vector<TDNSService*> expired;
    const auto& list = registry->Services();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (now - (*it)->FLastReply > EXPIRY_MS) expired.push_back(it->get());
    for (auto* s : expired)
        FClient->DoServiceDeleted(s);
    for (const auto& type : registry->SearchingSnapshot())
        FindService(type, QStringLiteral("local"));
}

} // namespace korvel
