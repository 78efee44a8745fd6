// The codec against an independent one (python3-zeroconf): each decodes what the other
// encodes.
#include "transport/mDNS_SD.Custom.h"
#include "transport/mDNS_SD.Packet.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// The script has two modes. With "parse" it reads a DNS message from the file in argv[2] and
// prints its id, flags, questions and answer records as one JSON object. Otherwise it writes an
// announcement: a PTR in the answers, then SRV (33), TXT (16) and A (1) records as additional
// answers. Class 0x8001 is IN with the mDNS cache-flush bit set. Each TXT string is preceded by
// its byte length: 0x1b is 27, the length of "hard_addr=00:11:22:33:44:55", and "ip1=" has an
// empty value.
const char* kScript = R"PY(
import sys, json
from zeroconf import DNSIncoming, DNSOutgoing, DNSService, DNSText, DNSAddress, DNSPointer
if sys.argv[1] == 'parse':
    m = DNSIncoming(open(sys.argv[2], 'rb').read())
    recs = []
    for r in (m.answers() if callable(m.answers) else m.answers):
        d = {'name': r.name, 'type': r.type, 'unique': r.unique, 'ttl': r.ttl}
        if isinstance(r, DNSPointer): d['alias'] = r.alias
        if isinstance(r, DNSService): d.update(port=r.port, server=r.server)
        if isinstance(r, DNSText): d['text'] = r.text.hex()
        if isinstance(r, DNSAddress): d['address'] = '.'.join(str(b) for b in r.address)
        recs.append(d)
    print(json.dumps({'valid': m.valid, 'id': m.id, 'flags': m.flags,
                      'questions': [[q.name, q.type, q.unique] for q in m.questions],
                      'records': recs}))
else:
    out = DNSOutgoing(0x8400)
    full = (sys.argv[3] if len(sys.argv) > 3 else 'Stage Left') + '._osc._udp.local.'
    out.add_answer_at_time(DNSPointer('_osc._udp.local.', 12, 1, 4500, full), 0)
    out.add_additional_answer(DNSService(full, 33, 0x8001, 120, 0, 0, 8123, 'kdnsdev.local.'))
    text = b'\x1bhard_addr=00:11:22:33:44:55\x0adevtype=17\x0cip0=10.1.2.3\x04ip1='
    if len(sys.argv) > 3: text += bytes([len('room=Saal Süd'.encode())]) + 'room=Saal Süd'.encode()
    out.add_additional_answer(DNSText(full, 16, 0x8001, 4500, text))
    out.add_additional_answer(DNSAddress('kdnsdev.local.', 1, 0x8001, 120, bytes([10, 1, 2, 3])))
    open(sys.argv[2], 'wb').write(out.packets()[0])
)PY";

// The fixture writes the script into a temporary directory and skips the test when
// python3-zeroconf cannot be imported, so a machine without it reports skipped tests instead of
// failures.
class DNSZeroconf : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        QFile f(FDir.filePath("zc.py"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kScript);
        f.close();
        QString out;
        // GTEST_SKIP inside SetUp stops the test body from running; the collected output says why
        // the import failed.
        if (!Python({"-c", "import zeroconf"}, out))
            GTEST_SKIP() << "python3-zeroconf is not installed: " << qPrintable(out);
    }
    // Runs /usr/bin/python3 and waits up to 20 seconds. The call succeeds only on a normal exit
    // with code 0. Standard output is followed by standard error in out, so a failure message
    // carries the traceback.
    bool Python(const QStringList& args, QString& out) {
        QProcess p;
        p.start("/usr/bin/python3", args);
        const bool ok =
            p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return ok;
    }
    // The services of the announcement zeroconf builds (with the instance name given, if any).
    void ZeroconfAnnounces(const QStringList& AInstance,
                           std::vector<std::unique_ptr<TDNSService>>& AServices) {
        const QString file = FDir.filePath("zc.bin");
        QString out;
        // AInstance is empty or holds one name, which becomes argv[3] and switches the script to
        // that instance name and an extra TXT entry.
        ASSERT_TRUE(Python(QStringList{FDir.filePath("zc.py"), "build", file} + AInstance, out))
            << qPrintable(out);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        TDNS_Packet p;
        // Fatal assertions here return only from this helper, which is why the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(p.DecodeFromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
                  TDNSDecodeResult::Ok);
        // Collects the PTR, SRV, TXT and A records of the decoded response into one service object
        // per announced instance.
        AServices = ServicesFromResponse(p);
    }
    // The directory and every file written into it are removed when the fixture is destroyed.
    QTemporaryDir FDir;
};

} // namespace

TEST_F(DNSZeroconf, DecodesWhatZeroconfEncodes) {
    std::vector<std::unique_ptr<TDNSService>> services;
    ASSERT_NO_FATAL_FAILURE(ZeroconfAnnounces({}, services));
    ASSERT_EQ(services.size(), 1u);
    const TDNSService& s = *services[0];
    // The instance is the PTR target with "._osc._udp.local." taken off, and the host name loses
    // its trailing dot.
    EXPECT_EQ(s.FInstance, "Stage Left");
    EXPECT_EQ(s.FServiceType, "_osc._udp");
    EXPECT_EQ(s.FDomain, "local");
    EXPECT_EQ(s.FHostName, "kdnsdev.local");
    EXPECT_EQ(s.FPort, 8123);
    EXPECT_EQ(s.FIP, "10.1.2.3");
    EXPECT_EQ(s.getStringValue("hard_addr"), "00:11:22:33:44:55");
    EXPECT_EQ(s.getStringValue("devtype"), "17");
    EXPECT_EQ(s.getStringValue("ip0"), "10.1.2.3");
    // Four strings, because "ip1=" with its empty value still counts as an entry.
    EXPECT_EQ(s.StringsCount(), 4);
}

TEST_F(DNSZeroconf, ZeroconfDecodesOurQueryAndAnnouncement) {
    TDNSService s;
    s.FInstance = "node7";
    s.FServiceType = "_osc._udp";
    s.FDomain = "local";
    s.FPort = 9001;
    s.FIP = "192.168.1.77";
    s.FStrings = {{"hard_addr", "00:11:22:33:44:55"}, {"devtype", "3"}};
    // 0x2222 becomes the message id, which zeroconf must report back unchanged.
    TDNS_Packet msg = BuildServiceAnnouncement(s, 0x2222);
    const std::string query =
        BuildDNSQuery({"_osc._udp.local"}, DNS_TYPE_PTR, DNS_CLASS_IN, 0x1111);
    // One message with our query's question in front of the announcement's records, so both
    // kinds of name writing are checked at once.
    TDNS_Packet q;
    // The query is decoded only to borrow its question list; the id and flags of the announcement
    // are kept.
    ASSERT_EQ(q.DecodeFromBytes(query), TDNSDecodeResult::Ok);
    msg.FQuestionsList = q.FQuestionsList;
    const std::string bytes = msg.EncodeToBytes();
    QFile f(FDir.filePath("ours.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), qint64(bytes.size()));
    f.close();

    QString out;
    ASSERT_TRUE(Python({FDir.filePath("zc.py"), "parse", f.fileName()}, out)) << qPrintable(out);
    const QJsonObject o = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_TRUE(o["valid"].toBool());
    EXPECT_EQ(o["id"].toInt(), 0x2222);
    // 0x8400 is a response with the authoritative-answer bit, as the announcement sets it.
    EXPECT_EQ(o["flags"].toInt(), 0x8400);
    const QJsonArray qs = o["questions"].toArray();
    ASSERT_EQ(qs.size(), 1);
    EXPECT_EQ(qs[0].toArray()[0].toString(), "_osc._udp.local.");
    // Type 12 is PTR, the type the query asked for.
    EXPECT_EQ(qs[0].toArray()[1].toInt(), 12);
    const QJsonArray r = o["records"].toArray();
    // Records come back in the order PTR, SRV, TXT, A, and the checks below index them by that
    // order.
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].toObject()["alias"].toString(), "node7._osc._udp.local.");
    EXPECT_EQ(r[1].toObject()["name"].toString(), "node7._osc._udp.local.");
    EXPECT_EQ(r[1].toObject()["port"].toInt(), 9001);
    // No host name was set on the service, and the SRV target comes out as the instance name under
    // the domain.
    EXPECT_EQ(r[1].toObject()["server"].toString(), "node7.local.");
    EXPECT_TRUE(r[1].toObject()["unique"].toBool()); // cache-flush bit
    EXPECT_EQ(r[1].toObject()["ttl"].toInt(), 120);
    // The entries keep the order of FStrings. 0x1b (27) prefixes the hard_addr entry and 0x09 (9)
    // prefixes "devtype=3".
    EXPECT_EQ(r[2].toObject()["text"].toString(), QByteArray("\x1bhard_addr=00:11:22:33:44:55\x09"
                                                             "devtype=3")
                                                      .toHex());
    EXPECT_EQ(r[3].toObject()["name"].toString(), "node7.local.");
    EXPECT_EQ(r[3].toObject()["address"].toString(), "192.168.1.77");
}

// Names and TXT text outside ASCII: UTF-8 both ways. What zeroconf announces reads right here,
// and zeroconf reads our names and text back as the same characters.
TEST_F(DNSZeroconf, NonAsciiNamesBothWays) {
    // A non-ASCII letter and a dot in the instance name. The dot must stay inside the one label
    // and must not split the name.
    const QString stage = QStringLiteral("B\u00fchne 1.2");
    std::vector<std::unique_ptr<TDNSService>> services;
    ASSERT_NO_FATAL_FAILURE(ZeroconfAnnounces({stage}, services));
    ASSERT_EQ(services.size(), 1u);
    QString out;
    EXPECT_EQ(services[0]->FInstance, stage);
    // The room entry is appended by the script only because an instance name was passed.
    EXPECT_EQ(services[0]->getStringValue("room"), QStringLiteral("Saal S\u00fcd"));

    TDNSService s;
    s.FInstance = stage;
    s.FServiceType = "_osc._udp";
    s.FDomain = "local";
    s.FPort = 9001;
    s.FIP = "192.168.1.77";
    s.FStrings = {{"room", QStringLiteral("Saal S\u00fcd")}};
    const std::string ours = BuildServiceAnnouncement(s, 0x2222).EncodeToBytes();
    QFile o(FDir.filePath("ours-utf8.bin"));
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write(ours.data(), qint64(ours.size()));
    o.close();
    ASSERT_TRUE(Python({FDir.filePath("zc.py"), "parse", o.fileName()}, out)) << qPrintable(out);
    // Only the records are checked here; the header was already covered by the previous test.
    const QJsonArray r = QJsonDocument::fromJson(out.toUtf8()).object()["records"].toArray();
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].toObject()["alias"].toString(), stage + "._osc._udp.local.");
    EXPECT_FALSE(r[0].toObject()["unique"].toBool()); // the shared PTR: no cache-flush bit
    EXPECT_EQ(r[1].toObject()["server"].toString(), stage + ".local.");
    EXPECT_TRUE(r[1].toObject()["unique"].toBool());
    // The length byte is 0x0e, 14: "room=Saal Süd" has 13 characters, but ü takes two bytes in
    // UTF-8.
    EXPECT_EQ(r[2].toObject()["text"].toString(), QByteArray("\x0eroom=Saal S\xc3\xbc"
                                                             "d")
                                                      .toHex());
}
