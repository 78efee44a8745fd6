/*
 * Checks the Ostrel packet layer in both directions. CreatePacket turns a raw datagram into a
 * typed packet object, reading the byte order from how the mark word appears in the header.
 * BuildOstrelPacket does the reverse: it fills in the header for a given class and appends any
 * extra bytes. The tests pin the fixed wire size of every class, round-trip a discover reply in
 * both orders, list malformed datagrams that must yield no packet, and check the text from
 * GetDescription and OstrelCommandName. The last test covers the dotted-address and MAC text
 * helpers that render those fields.
 */
#include "devcomm/older/funcionesRed.h"
#include "devcomm/older/protocoloOstrel.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace korvel;

namespace {

// Turns readable hex into wire bytes, removing spaces first so fields can be grouped for the eye;
// for example "4542 0009" gives four bytes.
QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A discover reply as a device sends it big-endian: 10.88.0.2/24, MAC 00-1A-2B-0C-DE-F0,
// boot loader 14, hardware 3, application 7, type 0x0123, no preset, flags 0x80000001,
// group "Stage", name "Pel-2 Left", time stamp halves 0x11223344 / 0x40E5A000.
const char* kReplyBig = "4542 0009 0003 0010 00000005 00000000"
                        "0A580002 FFFFFF00 01 00 001A2B0CDEF0 000E 03 07 0123 FF 02 80000001"
                        "5374616765000000000000000000000000000000" // "Stage"
                        "50656C2D32204C656674000000000000"         // "Pel-2 Left"
                        "00000000000000000000000000000000"
                        "00000000000000000000000000000000"
                        "11223344 40E5A000";
// Holds the same reply with every multi-byte number byte-swapped, while single bytes, the MAC and
// the text fields stay as they are, so both strings must decode to identical values.
const char* kReplyLittle = "4245 0900 0300 1000 05000000 00000000"
                           "0200580A 00FFFFFF 01 00 001A2B0CDEF0 0E00 03 07 2301 FF 02 01000080"
                           "5374616765000000000000000000000000000000"
                           "50656C2D32204C656674000000000000"
                           "00000000000000000000000000000000"
                           "00000000000000000000000000000000"
                           "44332211 00A0E540";

TEST(OstrelPackets, DiscoverReplyInBothByteOrders) {
    for (const char* hex : {kReplyBig, kReplyLittle}) {
        const QByteArray wire = Hex(hex);
        // 120 is the fixed size of the discover reply class, so neither reply has trailing bytes,
        // which the empty AdditionalData check below relies on.
        ASSERT_EQ(wire.size(), 120);
        auto pkt = CreatePacket(wire);
        ASSERT_TRUE(pkt) << hex;
        // CreatePacket returns a base pointer, and the command word picks the concrete class, so a
        // failed cast means the wrong class was built.
        auto* r = dynamic_cast<pkt_respuestaDiscover*>(pkt.get());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->prot, OSTREL_PROT_MARK);
        EXPECT_EQ(r->vProt, 9);
        EXPECT_EQ(r->numPacket, 5u);
        // dispIP holds the address with its first part in the top byte, as the address-text test
        // shows with 0x0A580002.
        EXPECT_EQ(IPAddrToStr(r->dispIP), QStringLiteral("10.88.0.2"));
        EXPECT_EQ(r->SubnetMask, 0xFFFFFF00u);
        EXPECT_EQ(r->primeraVez, 1);
        EXPECT_EQ(MACToStr(r->dispMAC.data(), 6, QStringLiteral("-")),
                  QStringLiteral("00-1A-2B-0C-DE-F0"));
        EXPECT_EQ(r->vBootloader, 14);
        EXPECT_EQ(r->vHardware, 3);
        EXPECT_EQ(r->vDisp, 7);
        EXPECT_EQ(r->dispType, 0x0123);
        // The FF byte on the wire is the "no preset" value described above the replies.
        EXPECT_EQ(r->numConfig, 255);
        EXPECT_EQ(r->memInv, 2);
        EXPECT_EQ(r->flagsPassword, 0x80000001u);
        EXPECT_EQ(r->grupo, QStringLiteral("Stage"));
        EXPECT_EQ(r->info, QStringLiteral("Pel-2 Left"));
        EXPECT_EQ(r->timeStampLW, 0x11223344u);
        EXPECT_EQ(r->timeStampHW, 0x40E5A000u);
        EXPECT_TRUE(r->AdditionalData.isEmpty());
        // And it packs back to the very same bytes in its own order.
        EXPECT_EQ(r->SaveToBytes(r->Endian()), wire);
    }
    // Big-endian: the type number's most significant byte first at 36.
    const QByteArray big = Hex(kReplyBig);
    // Offset 36 is 16 header bytes, plus 8 address and mask bytes, 2 single bytes, 6 MAC bytes,
    // the 2-byte boot loader and the two version bytes: 16+8+2+6+2+2 = 36.
    EXPECT_EQ(static_cast<std::uint8_t>(big[36]), 0x01);
    EXPECT_EQ(static_cast<std::uint8_t>(big[37]), 0x23);
}

// ClassSize is the fixed wire size of each class, header included; for example pkt_reset's 17 is
// the 16-byte header plus its one option byte.
TEST(OstrelPackets, FixedSizeOfEveryClass) {
    struct Case {
        int size;
        int expected;
    };
    const Case cases[] = {
        {pkt_cabecera::ClassSize(), 8},
        {pkt_postCabecera::ClassSize(), 16},
        {pkt_ack::ClassSize(), 16},
        {pkt_cambiarInfoRed::ClassSize(), 24},
        {pkt_peticionDiscover::ClassSize(), 20},
        {pkt_respuestaDiscover::ClassSize(), 120},
        {pkt_cambiaInfo::ClassSize(), 88},
        {pkt_peticionInfo::ClassSize(), 20},
        {pkt_respuestaInfo::ClassSize(), 28},
        {pkt_cambiaConfig::ClassSize(), 52},
        {pkt_reset::ClassSize(), 17},
        {pkt_cambiarPassword::ClassSize(), 24},
        {pkt_replyPassword::ClassSize(), 24},
        {pkt_update::ClassSize(), 32},
        {pkt_peticionLectura::ClassSize(), 28},
        {pkt_respuestaLectura::ClassSize(), 28},
        {pkt_escrituraDatos::ClassSize(), 28},
        {pkt_enviaPagina::ClassSize(), 20},
        {pkt_respuestaPaginas::ClassSize(), 20},
        {pkt_connect::ClassSize(), 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.size, c.expected);
}

TEST(OstrelPackets, DiscoverRequestAndHeaderWriter) {
    pkt_peticionDiscover d;
    // Command 2 with no extra data writes 0x10 as the length word at version 9, and the four zero
    // bytes after the 16-byte header make up the 20-byte class.
    EXPECT_EQ(BuildOstrelPacket(d, 9, ordPeticionDiscover, 0, {}, enBigEndian),
              Hex("4542 0009 0002 0010 00000000 00000000 00000000"));
    EXPECT_EQ(BuildOstrelPacket(d, 9, ordPeticionDiscover, 0, {}, enLittleEndian),
              Hex("4245 0900 0200 1000 00000000 00000000 00000000"));

    // The length word: 16 above version 8, else fixed size + extra - 16.
    pkt_update u;
    u.numBytes = 5;
    u.dir = 0x00080000;
    u.status = 2;
    u.newVersion = 8;
    const QByteArray data(32, '\x5A');
    // At version 8 the length word is the fixed size plus extra minus 16: 32 + 32 - 16 = 48 =
    // 0x30. The packet number 0x01020304 fills bytes 8 to 11.
    QByteArray v8 = BuildOstrelPacket(u, 8, ordUpdate, 0x01020304, data, enBigEndian);
    EXPECT_EQ(u.cabeceraSize, 48);
    EXPECT_EQ(v8.left(32),
              Hex("4542 0008 000E 0030 01020304 00000000 00000005 00080000 00000002 00000008"));
    EXPECT_EQ(v8.mid(32), data);
    // At version 9 the same packet writes 16 despite its 32 extra bytes, and the builder also
    // stores that value in cabeceraSize.
    BuildOstrelPacket(u, 9, ordUpdate, 1, data, enBigEndian);
    EXPECT_EQ(u.cabeceraSize, 16);

    // options is always 0 on the wire, whatever the caller flagged.
    pkt_reset r;
    // The flag is set only to show that the builder writes 00 into the 17th byte anyway.
    r.options = OSTREL_OPT_FORCE;
    EXPECT_EQ(BuildOstrelPacket(r, 9, ordReset, 7, {}, enBigEndian),
              Hex("4542 0009 000B 0010 00000007 00000000 00"));
}

TEST(OstrelPackets, ReadReplyKeepsItsDataAsAdditionalBytes) {
    // After the 16-byte header come memoria (4 bytes), tipoLectura and numDatos (2 bytes each) and
    // dir (4 bytes), which fills the 28-byte class, so DEADBEEF is left over as AdditionalData.
    const QByteArray wire = Hex("4245 0900 1100 1000 03000000 00000000"
                                "02000000 0100 0400 00100000 DEADBEEF");
    auto pkt = CreatePacket(wire);
    ASSERT_TRUE(pkt);
    auto* r = dynamic_cast<pkt_respuestaLectura*>(pkt.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->memoria, 2);
    EXPECT_EQ(r->tipoLectura, 1);
    EXPECT_EQ(r->numDatos, 4);
    EXPECT_EQ(r->dir, 0x1000u);
    EXPECT_EQ(r->AdditionalData, Hex("DEADBEEF"));
}

TEST(OstrelPackets, HostileDatagramsGiveNoPacket) {
    struct Case {
        const char* what;
        const char* hex;
    };
    const Case cases[] = {
        {"empty", ""},
        {"one byte", "45"},
        {"wrong mark", "4543 0009 0006 0010 00000000 00000000"},
        {"mark in neither order", "0000 0009 0006 0010 00000000 00000000"},
        {"header cut short", "4542 0009 0006 0010 00000000 000000"},
        {"only the first 8 bytes", "4542 0009 0019 0010"},
        {"unknown command 5", "4542 0009 0005 0010 00000000 00000000"},
        {"unknown command 0xFFFF", "4542 0009 FFFF 0010 00000000 00000000"},
        {"reply discover without payload", "4542 0009 0003 0010 00000000 00000000"},
        {"reply discover one byte short",
         "4542 0009 0003 0010 00000000 00000000 0A580002 FFFFFF00 0100001A2B0CDEF0"},
        {"reset without its byte", "4542 0009 000B 0010 00000000 00000000"},
        {"read reply whose length word lies", "4542 0009 0011 FFFF 00000000 00000000 00000002"},
    };
    // Each case must give null rather than a partial packet: too short for the header, a mark in
    // neither order, a command with no class, or a body shorter than the class's fixed size,
    // whatever the length word claims.
    for (const auto& c : cases)
        EXPECT_FALSE(CreatePacket(Hex(c.hex))) << c.what;

    // The length word is not trusted either way: the class's fixed size decides.
    auto ping = CreatePacket(Hex("4542 0009 0006 FFFF 00000009 00000000 AABB"));
    // The datagram is 18 bytes and Ping's class covers only the 16 header bytes, so AABB becomes
    // AdditionalData despite the 0xFFFF length word.
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->orden, ordPing);
    EXPECT_EQ(ping->AdditionalData, Hex("AABB"));
}

TEST(OstrelPackets, HeaderOnlyCommandsAndDescriptions) {
    struct Case {
        const char* hex;
        const char* name;
        const char* numberLine;
    };
    // Header-only commands describe themselves in three lines, and ACK labels its number as the
    // waited packet, so 0x0C gives "Waited Packet: 12".
    const Case cases[] = {
        {"4542 0009 0006 0010 00000004 00000000", "Ping", "Num Packet: 4"},
        {"4542 0009 0017 0010 00000000 00000000", "Connect", "Num Packet: 0"},
        {"4542 0009 0018 0010 00000009 00000000", "Disconnect", "Num Packet: 9"},
        {"4542 0009 0019 0010 0000000C 00000000", "ACK", "Waited Packet: 12"},
    };
    for (const auto& c : cases) {
        auto pkt = CreatePacket(Hex(c.hex));
        ASSERT_TRUE(pkt) << c.name;
        QStringList lines;
        pkt->GetDescription(lines);
        EXPECT_EQ(lines,
                  (QStringList{QStringLiteral("Command: ") + QLatin1String(c.name),
                               QStringLiteral("Prot Version: 9"), QLatin1String(c.numberLine)}));
    }
    EXPECT_EQ(OstrelCommandName(1), QStringLiteral("Set IP & SubnetMask"));
    EXPECT_EQ(OstrelCommandName(21), QStringLiteral("Tell pages"));
    // Codes without a name fall back to "Unknown" plus four zero-padded uppercase hex digits, so 5
    // gives 0005 and 0xABC gives 0ABC.
    EXPECT_EQ(OstrelCommandName(5), QStringLiteral("Unknown 0005"));
    EXPECT_EQ(OstrelCommandName(0xABC), QStringLiteral("Unknown 0ABC"));
}

TEST(FuncionesRed, AddressTexts) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t value;
    };
    // Valid text needs exactly four decimal parts, each from 0 to 255, with the first part going
    // into the top byte.
    const Case cases[] = {
        {"10.88.0.2", true, 0x0A580002},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"0.0.0.0", true, 0},
        {"192.168.1.256", false, 0},
        {"192.168.1", false, 0},
        {"1.2.3.4.5", false, 0},
        {"a.b.c.d", false, 0},
        {"1..2.3", false, 0},
        {"-1.2.3.4", false, 0},
        {"99999999999.1.1.1", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // Seeded with a nonzero value so the success cases show that the parser really wrote the
        // result; v is not checked on failure.
        std::uint32_t v = 0xDEAD;
        EXPECT_EQ(StrToIPAddr(QLatin1String(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            // Formatting the parsed value must give back the exact input text.
            EXPECT_EQ(IPAddrToStr(v), QLatin1String(c.text));
        }
    }
    const std::uint8_t mac[6] = {0x00, 0x0a, 0xFF, 0x10, 0x09, 0xbc};
    EXPECT_EQ(MACToStr(mac, 6, QStringLiteral("-")), QStringLiteral("00-0A-FF-10-09-BC"));
    // The count argument limits how many bytes are printed, digits come out uppercase, and the
    // separator appears only between bytes.
    EXPECT_EQ(MACToStr(mac, 2, QStringLiteral(":")), QStringLiteral("00:0A"));
}

} // namespace
