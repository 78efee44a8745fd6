// The DNS message codec: golden bytes, decoding of answers, and hostile input.
#include "transport/mDNS_SD.Custom.h"
#include "transport/mDNS_SD.Packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvel;

namespace {

std::string Hex(const char* hex) {
    std::string out;
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<char>(nib(p[0]) * 16 + nib(p[1])));
        p += 2;
    }
    return out;
}

// Wire form of a dotted name without compression.
std::string Wire(const std::string& name) {
    std::string out;
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        out.push_back(static_cast<char>(dot - start));
        out += name.substr(start, dot - start);
        start = dot + 1;
    }
    out.push_back('\0');
    return out;
}

std::string U16(unsigned v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string U32(unsigned v) {
    return U16(v >> 16) + U16(v & 0xFFFF);
}
std::string Header(unsigned qd, unsigned an, unsigned ns = 0, unsigned ar = 0) {
    return U16(0) + U16(0x8400) + U16(qd) + U16(an) + U16(ns) + U16(ar);
}
std::string Rec(const std::string& wireName, unsigned type, const std::string& rdata,
                unsigned ttl = 120) {
    return wireName + U16(type) + U16(0x8001) + U32(ttl) + U16(unsigned(rdata.size())) + rdata;
}

// A name whose wire form (length bytes and the final zero included) is that many bytes,
// labels of 63 bytes first.
std::string NameOfWireSize(std::size_t size) {
    std::string out;
    std::size_t left = size - 1;
    char c = 'a';
    while (left > 0) {
        const std::size_t label = std::min<std::size_t>(63, left - 1);
        out.push_back(static_cast<char>(label));
        out += std::string(label, c++);
        left -= label + 1;
    }
    out.push_back('\0');
    return out;
}

} // namespace

TEST(DNSPacket, QueryForOscUdpIs33Bytes) {
    const std::string q = BuildDNSQuery({"_osc._udp.local"}, DNS_TYPE_PTR, DNS_CLASS_IN, 0x1234);
    EXPECT_EQ(q, Hex("1234 0000 0001 0000 0000 0000"
                     "045f6f7363 045f756470 056c6f63616c 00 000c 0001"));
    EXPECT_EQ(q.size(), 33u);
    const std::string qu = BuildDNSQuery({"_osc._udp.local"}, DNS_TYPE_PTR, DNS_CLASS_IN_FLUSH, 7);
    EXPECT_EQ(qu.substr(29), Hex("000c 8001"));
}

TEST(DNSPacket, DecodesCompressedServiceAnswer) {
    // PTR _osc._udp.local -> node7._osc._udp.local, then SRV, TXT and A with pointers.
    std::string m = Header(0, 1, 0, 3);
    const std::size_t typeAt = m.size();
    m += Rec(Wire("_osc._udp.local"), DNS_TYPE_PTR,
             std::string("\x05node7", 6) + U16(0xC000 | typeAt));
    // The PTR's RDATA begins at: header(12) + name(17) + 10 = 39.
    const unsigned full = 12 + 17 + 10;
    m += Rec(U16(0xC000 | full), DNS_TYPE_SRV,
             U16(0) + U16(0) + U16(8000) + std::string("\x05node7", 6) +
                 U16(0xC000 | (typeAt + 10)));
    m += Rec(U16(0xC000 | full), DNS_TYPE_TXT,
             std::string("\x09ver=1.2=3\x04"
                         "flag\x00\x0bhard_addr=A",
                         1 + 9 + 1 + 4 + 1 + 1 + 11));
    m +=
        Rec(std::string("\x05node7", 6) + U16(0xC000 | (typeAt + 10)), DNS_TYPE_A, Hex("0a000107"));

    TDNS_Packet p;
    ASSERT_EQ(p.DecodeFromBytes(m), TDNSDecodeResult::Ok);
    ASSERT_EQ(p.RecordsCount(), 4);
    auto* ptr = dynamic_cast<TDNS_RecordPTR*>(p.getRecord(0));
    ASSERT_TRUE(ptr);
    EXPECT_EQ(ptr->FName, "_osc._udp.local");
    EXPECT_EQ(ptr->FDomainName, "node7._osc._udp.local");
    auto* srv = dynamic_cast<TDNS_RecordSRV*>(p.TypeRecord(DNS_TYPE_SRV, nullptr));
    ASSERT_TRUE(srv);
    EXPECT_EQ(srv->FName, "node7._osc._udp.local");
    EXPECT_EQ(srv->FPort, 8000);
    EXPECT_EQ(srv->FTarget, "node7.local");
    EXPECT_EQ(srv->FClase, DNS_CLASS_IN_FLUSH);
    EXPECT_EQ(srv->FTTL, 120u);
    auto* txt = dynamic_cast<TDNS_RecordTXT*>(p.TypeRecord(DNS_TYPE_TXT, nullptr));
    ASSERT_TRUE(txt);
    ASSERT_EQ(txt->PropCount(), 3); // the empty string adds nothing
    EXPECT_EQ(txt->getPropName(0), "ver");
    EXPECT_EQ(txt->getPropValue(0), "1.2=3");
    EXPECT_EQ(txt->getPropName(1), "flag");
    EXPECT_EQ(txt->getPropValue(1), "");
    EXPECT_EQ(txt->getPropName(2), "hard_addr");
    auto* a = dynamic_cast<TDNS_RecordA*>(p.TypeRecord(DNS_TYPE_A, nullptr));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->FName, "node7.local");
    EXPECT_EQ(a->FAddr, "10.0.1.7");
    EXPECT_EQ(p.TypeRecord(DNS_TYPE_A, a), nullptr);
}

TEST(DNSPacket, NameMadeOnlyOfAPointerIsThePointedName) {
    std::string m = Header(1, 1) + Wire("dev.local") + U16(DNS_TYPE_A) + U16(1);
    m += Rec(U16(0xC00C), DNS_TYPE_A, Hex("c0a80105"));
    TDNS_Packet p;
    ASSERT_EQ(p.DecodeFromBytes(m), TDNSDecodeResult::Ok);
    EXPECT_EQ(p.getRecord(0)->FName, "dev.local");
    EXPECT_EQ(p.getQuestion(0).FName, "dev.local");
}

TEST(DNSPacket, UnknownTypeKeepsItsDataAndIsSkippedByLength) {
    std::string m = Header(0, 2) + Rec(Wire("x.local"), 28, std::string(16, '\x01')) +
                    Rec(Wire("x.local"), DNS_TYPE_A, Hex("01020304"));
    TDNS_Packet p;
    ASSERT_EQ(p.DecodeFromBytes(m), TDNSDecodeResult::Ok);
    ASSERT_EQ(p.RecordsCount(), 2);
    EXPECT_EQ(p.getRecord(0)->FTipo, 28);
    EXPECT_EQ(p.getRecord(0)->FRData, std::string(16, '\x01'));
    EXPECT_EQ(static_cast<TDNS_RecordA*>(p.getRecord(1))->FAddr, "1.2.3.4");
    // Encoded again, the second name becomes a pointer to the first.
    const std::string again = p.EncodeToBytes();
    EXPECT_EQ(again.size(), m.size() - 7);
    TDNS_Packet q;
    ASSERT_EQ(q.DecodeFromBytes(again), TDNSDecodeResult::Ok);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(q.getRecord(i)->SameAs(*p.getRecord(i)));
}

TEST(DNSPacket, HostileInputIsRejected) {
    const std::string longLabel(63, 'a');
    std::string tooLongName;
    for (int i = 0; i < 4; ++i)
        tooLongName += std::string(1, '\x3f') + longLabel; // 4 * 64 = 256 bytes
    tooLongName.push_back('\0');
    // Inside an unknown record's data, 200 pointers each to the one before it, the first
    // to the record's own name; a second record is named by the last pointer.
    std::string chain;
    for (unsigned i = 0; i < 200; ++i)
        chain += U16(0xC000 | (i == 0 ? 12 : 25 + 2 * (i - 1)));
    chain = Header(0, 2) + Rec(Wire("a"), 99, chain) +
            Rec(U16(0xC000 | (25 + 2 * 199)), 1, Hex("01020304"));
    struct TCase {
        const char* What;
        std::string Bytes;
        TDNSDecodeResult Expected;
    } cases[] = {
        {"header cut short", Hex("0000 8400 0000"), TDNSDecodeResult::Truncated},
        {"question count that lies", Header(3, 0) + Wire("a.local") + U16(1) + U16(1),
         TDNSDecodeResult::Truncated},
        {"record count that lies", Header(0, 2) + Rec(Wire("a.local"), 1, Hex("01020304")),
         TDNSDecodeResult::Truncated},
        {"pointer to itself", Header(1, 0) + U16(0xC00C) + U16(1) + U16(1),
         TDNSDecodeResult::BadPointer},
        {"two pointers in a loop",
         Header(1, 0) +
             std::string("\x01"
                         "a",
                         2) +
             U16(0xC010) + U16(0xC00C) + U16(1) + U16(1),
         TDNSDecodeResult::BadPointer},
        {"chain of 200 pointers", chain, TDNSDecodeResult::BadPointer},
        {"pointer past the end", Header(1, 0) + U16(0xC0FF) + U16(1) + U16(1),
         TDNSDecodeResult::BadPointer},
        {"pointer cut in half", Header(1, 0) + std::string("\xC0", 1), TDNSDecodeResult::Truncated},
        {"label of 64 bytes",
         Header(1, 0) + std::string("\x40", 1) + std::string(64, 'b') + '\0' + U16(1) + U16(1),
         TDNSDecodeResult::BadLabel},
        {"name over 255 bytes", Header(1, 0) + tooLongName + U16(1) + U16(1),
         TDNSDecodeResult::NameTooLong},
        // Long enough that the datagram's copy is on the heap: a read past it is seen.
        {"label running past the end", Header(1, 0) + std::string(1, '\x3f') + std::string(30, 'a'),
         TDNSDecodeResult::Truncated},
        {"name of 256 bytes", Header(1, 0) + NameOfWireSize(256) + U16(1) + U16(1),
         TDNSDecodeResult::NameTooLong},
        {"RDATA longer than the message",
         Header(0, 1) + Wire("a.local") + U16(1) + U16(1) + U32(1) + U16(40) + Hex("01020304"),
         TDNSDecodeResult::Truncated},
        {"A record of 5 bytes", Header(0, 1) + Rec(Wire("a.local"), 1, Hex("0102030405")),
         TDNSDecodeResult::BadRData},
        {"SRV shorter than its numbers", Header(0, 1) + Rec(Wire("s.local"), 33, Hex("0000")),
         TDNSDecodeResult::BadRData},
        // The target name claims to go on past RDATA; the record must not read beyond it.
        {"SRV target running out of its RDATA",
         Header(0, 2) +
             Rec(Wire("s.local"), 33,
                 U16(0) + U16(0) + U16(1) +
                     std::string("\x05"
                                 "ab",
                                 3)) +
             Rec(Wire("x"), 1, Hex("01020304")),
         TDNSDecodeResult::Truncated},
        {"TXT string longer than RDATA",
         Header(0, 2) +
             Rec(Wire("t.local"), 16,
                 std::string("\x08"
                             "ab=c",
                             5)) +
             Rec(Wire("x"), 1, Hex("01020304")),
         TDNSDecodeResult::BadRData},
        {"PTR name running out of its RDATA",
         Header(0, 1) +
             Rec(Wire("p.local"), 12,
                 std::string("\x03"
                             "ab",
                             3)) +
             Wire("x"),
         TDNSDecodeResult::Truncated},
    };
    for (const auto& c : cases) {
        TDNS_Packet p;
        EXPECT_EQ(p.DecodeFromBytes(c.Bytes), c.Expected) << c.What;
    }
}

TEST(DNSPacket, AnnouncementRoundTripsWithCompression) {
    TDNSService s;
    s.FInstance = "node7";
    s.FServiceType = "_osc._udp";
    s.FDomain = "local";
    s.FPort = 9001;
    s.FIP = "192.168.1.77";
    s.FStrings = {{"hard_addr", "00:11:22:33:44:55"}, {"devtype", "42"}, {"ip0", "x"}};
    const TDNS_Packet out = BuildServiceAnnouncement(s, 0x4321);
    const std::string bytes = out.EncodeToBytes();

    TDNS_Packet in;
    ASSERT_EQ(in.DecodeFromBytes(bytes), TDNSDecodeResult::Ok);
    EXPECT_EQ(in.FID, 0x4321);
    EXPECT_EQ(in.FFlags, 0x8400);
    EXPECT_EQ(in.FANCount, 1);
    EXPECT_EQ(in.FARCount, 3);
    ASSERT_EQ(in.RecordsCount(), out.RecordsCount());
    for (int i = 0; i < in.RecordsCount(); ++i)
        EXPECT_TRUE(in.getRecord(i)->SameAs(*out.getRecord(i))) << i;
    // Every later occurrence of "_osc._udp.local" and "node7..." is a pointer: the whole
    // message is far smaller than its names spelled out.
    EXPECT_EQ(bytes.find("_osc", 20), std::string::npos);
    EXPECT_EQ(in.EncodeToBytes(), bytes);

    // The service comes back out with the announced (own) port, not a fixed one.
    auto services = ServicesFromResponse(in);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0]->FPort, 9001);
    EXPECT_EQ(services[0]->FIP, "192.168.1.77");
    EXPECT_EQ(services[0]->FInstance, "node7");
    EXPECT_EQ(services[0]->FServiceType, "_osc._udp");
    EXPECT_EQ(services[0]->FStrings, s.FStrings);
}

TEST(DNSPacket, WriterCutsOverlongLabelsAndNames) {
    TDNS_Packet p;
    p.FQuestionsList.push_back({std::string(80, 'x') + ".local", DNS_TYPE_A, 1});
    std::string huge;
    for (int i = 0; i < 10; ++i)
        huge += std::string(40, char('a' + i)) + ".";
    p.FQuestionsList.push_back({huge, DNS_TYPE_A, 1});
    TDNS_Packet back;
    ASSERT_EQ(back.DecodeFromBytes(p.EncodeToBytes()), TDNSDecodeResult::Ok);
    EXPECT_EQ(back.getQuestion(0).FName, std::string(63, 'x') + ".local");
    EXPECT_LE(back.getQuestion(1).FName.size(), 253u);
}

namespace {

TDNSService StageService(const QString& instance) {
    TDNSService s;
    s.FInstance = instance;
    s.FServiceType = "_osc._udp";
    s.FDomain = "local";
    s.FPort = 9001;
    s.FIP = "192.168.1.77";
    s.FStrings = {{"devtype", "42"}, {"room", QStringLiteral("Saal S\u00fcd")}};
    return s;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

// The PTR record of a service type is shared by every instance of the type: it must not carry
// the cache-flush bit. The records unique to the instance (SRV, TXT, A) carry it.
TEST(DNSPacket, AnnouncementFlushesOnlyTheUniqueRecords) {
    const std::string bytes = BuildServiceAnnouncement(StageService("node7"), 7).EncodeToBytes();
    TDNS_Packet in;
    ASSERT_EQ(in.DecodeFromBytes(bytes), TDNSDecodeResult::Ok);
    ASSERT_EQ(in.RecordsCount(), 4);
    const struct {
        std::uint16_t Type, Class;
    } expected[] = {{DNS_TYPE_PTR, DNS_CLASS_IN},
                    {DNS_TYPE_SRV, DNS_CLASS_IN_FLUSH},
                    {DNS_TYPE_TXT, DNS_CLASS_IN_FLUSH},
                    {DNS_TYPE_A, DNS_CLASS_IN_FLUSH}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(in.getRecord(i)->FTipo, expected[i].Type) << i;
        EXPECT_EQ(in.getRecord(i)->FClase, expected[i].Class) << i;
    }
    // On the wire: the PTR answer right after the 12-byte header and its 17-byte name.
    EXPECT_EQ(bytes.substr(12, 21), Wire("_osc._udp.local") + Hex("000c 0001"));
}

// Names and TXT strings are UTF-8 on the wire, both ways. A responder that writes Latin-1
// bytes (not valid UTF-8) still reads right; each string is judged on its own.
TEST(DNSPacket, NonAsciiNamesAreUtf8OnTheWire) {
    const QString stage = QStringLiteral("B\u00fchne 1.2");
    const TDNSService s = StageService(stage);
    const TDNS_Packet out = BuildServiceAnnouncement(s, 7);
    const std::string bytes = out.EncodeToBytes();
    EXPECT_NE(bytes.find("\x08"
                         "B\xc3\xbchne 1"),
              std::string::npos);
    EXPECT_NE(bytes.find("room=Saal S\xc3\xbc"
                         "d"),
              std::string::npos);
    EXPECT_EQ(bytes.find("\xfc"), std::string::npos);

    auto check = [&](const std::string& wire, const char* what) {
        TDNS_Packet in;
        ASSERT_EQ(in.DecodeFromBytes(wire), TDNSDecodeResult::Ok) << what;
        auto services = ServicesFromResponse(in);
        ASSERT_EQ(services.size(), 1u) << what;
        EXPECT_EQ(services[0]->FInstance, stage) << what;
        EXPECT_EQ(services[0]->FServiceType, "_osc._udp") << what;
        EXPECT_EQ(services[0]->FHostName, stage + ".local") << what;
        EXPECT_EQ(services[0]->FStrings, s.FStrings) << what;
        EXPECT_EQ(services[0]->FIP, "192.168.1.77") << what;
    };
    check(bytes, "UTF-8");

    // The same announcement from a responder that writes its names in Latin-1, and one that
    // writes a truncated UTF-8 sequence at a string's end (Latin-1 again for that string).
    TDNS_Packet latin;
    latin.FID = out.FID;
    latin.FFlags = out.FFlags;
    latin.FANCount = out.FANCount;
    latin.FARCount = out.FARCount;
    for (int i = 0; i < out.RecordsCount(); ++i) {
        auto r = out.getRecord(i)->Clone();
        ReplaceAll(r->FName, "\xc3\xbc", "\xfc");
        if (auto* ptr = dynamic_cast<TDNS_RecordPTR*>(r.get()))
            ReplaceAll(ptr->FDomainName, "\xc3\xbc", "\xfc");
        if (auto* srv = dynamic_cast<TDNS_RecordSRV*>(r.get()))
            ReplaceAll(srv->FTarget, "\xc3\xbc", "\xfc");
        latin.FRecordsList.push_back(std::move(r));
    }
    check(latin.EncodeToBytes(), "Latin-1 names, UTF-8 text");
    auto* txt = dynamic_cast<TDNS_RecordTXT*>(latin.FRecordsList[2].get());
    ASSERT_NE(txt, nullptr);
    txt->setPropValue(1, "Saal S\xfc"
                         "d");
    check(latin.EncodeToBytes(), "Latin-1 names and text");
    txt->setPropName(0, "devtype\xc3"); // a sequence cut short
    TDNS_Packet cut;
    ASSERT_EQ(cut.DecodeFromBytes(latin.EncodeToBytes()), TDNSDecodeResult::Ok);
    auto services = ServicesFromResponse(cut);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0]->FStrings[0].Field, QStringLiteral("devtype\u00c3"));
}

// An overlong label is cut at a character boundary, so the cut name still reads as UTF-8.
TEST(DNSPacket, WriterCutsLabelsBetweenCharacters) {
    TDNS_Packet p;
    p.FQuestionsList.push_back({std::string(62, 'x') + "\xc3\xbc" + ".local", DNS_TYPE_A, 1});
    TDNS_Packet back;
    ASSERT_EQ(back.DecodeFromBytes(p.EncodeToBytes()), TDNSDecodeResult::Ok);
    EXPECT_EQ(back.getQuestion(0).FName, std::string(62, 'x') + ".local");
}

// 255 bytes is the longest name there is (RFC 1035, section 2.3.4): read and written whole.
TEST(DNSPacket, ANameOfExactly255BytesIsTheLongestKept) {
    const std::string wire = NameOfWireSize(255);
    ASSERT_EQ(wire.size(), 255u);
    TDNS_Packet p;
    ASSERT_EQ(p.DecodeFromBytes(Header(1, 0) + wire + U16(1) + U16(1)), TDNSDecodeResult::Ok);
    const std::string name = p.getQuestion(0).FName;
    EXPECT_EQ(name.size(), 253u);
    TDNS_Packet out;
    out.FQuestionsList.push_back({name, DNS_TYPE_A, 1});
    EXPECT_EQ(out.EncodeToBytes(), Header(1, 0).replace(2, 2, U16(0)) + wire + U16(1) + U16(1));
}

// A TXT record's data has a 16-bit length: 65,535 bytes are encoded, one more is refused
// rather than written with a length that does not match it.
TEST(DNSPacket, ATxtRecordPastItsLengthWordIsNotEncoded) {
    auto withData = [](std::size_t size) {
        // Strings of 256 bytes (length byte, "k=" and 253 bytes of value), then the rest.
        TDNS_Packet p;
        p.FFlags = 0x8400;
        auto txt = std::make_unique<TDNS_RecordTXT>();
        txt->FName = "big._osc._udp.local";
        int i = 0;
        for (std::size_t left = size; left > 0; ++i) {
            const std::size_t s = std::min<std::size_t>(256, left);
            txt->AddProp(std::string(1, char('a' + i % 26)), std::string(s - 3, 'v'));
            left -= s;
        }
        p.FRecordsList.push_back(std::move(txt));
        p.FANCount = 1;
        return p;
    };
    const std::string fits = withData(65535).EncodeToBytes();
    ASSERT_FALSE(fits.empty());
    TDNS_Packet back;
    ASSERT_EQ(back.DecodeFromBytes(fits), TDNSDecodeResult::Ok);
    ASSERT_EQ(back.RecordsCount(), 1);
    EXPECT_EQ(back.getRecord(0)->FLen, 65535);
    EXPECT_EQ(static_cast<TDNS_RecordTXT*>(back.getRecord(0))->PropCount(), 256);
    EXPECT_TRUE(withData(65536).EncodeToBytes().empty());
}
