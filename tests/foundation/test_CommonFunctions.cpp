/*
 * These tests check the byte-order helpers and the hex text conversions, then TOtBuffer and
 * TOtBufferMananger. TOtBuffer is a queue of byte arrays read and removed by index.
 * TOtBufferMananger holds one such queue per case-sensitive name and hands back the existing queue
 * when a name is created twice.
 */
#include "foundation/CommonFunctions.h"
#include "foundation/OtBuffer.h"

#include <gtest/gtest.h>

#include <array>

using namespace korvel;

namespace {

TEST(CommonFunctions, ByteSwaps) {
    EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
    EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(ByteSwap32(ByteSwap32(0xDEADBEEFu)), 0xDEADBEEFu);
}

// a2 and b2 start at 1, so the round trip passes only if DoubleWordToLongWord overwrites both
// words.
TEST(CommonFunctions, WordPairRoundTrip) {
    std::array<std::uint8_t, 8> buf{};
    for (const auto& [a, b] : {std::pair{0u, 0xFFFFFFFFu}, std::pair{0x01020304u, 0x0A0B0C0Du}}) {
        LongWordToDoubleWord(buf, a, b);
        std::uint32_t a2 = 1, b2 = 1;
        DoubleWordToLongWord(buf, a2, b2);
        EXPECT_EQ(a2, a);
        EXPECT_EQ(b2, b);
    }
    LongWordToDoubleWord(buf, 0x01020304u, 0x0A0B0C0Du);
    // B first, each word in the machine's byte order (little-endian here).
    EXPECT_EQ(buf, (std::array<std::uint8_t, 8>{0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x02, 0x01}));
}

TEST(CommonFunctions, HexText) {
    const std::uint8_t bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(BinToStr(bytes), QStringLiteral("0AFF"));
    EXPECT_EQ(BinToStr({}), QString());

    struct TCase {
        const char16_t* Text;
        std::size_t Size;
        std::vector<std::uint8_t> Bytes;
    };
    // StrToBin reads pairs of hex digits in either case and returns the number of bytes it wrote.
    // It stops at the first non-hex pair or when the output is full. A lone trailing digit is
    // ignored ("0aFf1" gives 2 bytes), "01zz02" stops after 01, and an output of size 2 keeps only
    // 01 02.
    const TCase cases[] = {
        {u"0AFF", 4, {0x0A, 0xFF}},
        {u"0aFf1", 4, {0x0A, 0xFF}},
        {u"01zz02", 4, {0x01}},
        {u"0102030405", 2, {1, 2}},
        {u"\u0660\u0661", 4, {}}, // other scripts' digits are not hex
        {u"", 4, {}},
    };
    for (const auto& c : cases) {
        // The output is filled with 0xEE and then cut to the returned count, so only the bytes
        // StrToBin reports are compared.
        std::vector<std::uint8_t> out(c.Size, 0xEE);
        const int n = StrToBin(out, QStringView(c.Text));
        out.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(out, c.Bytes) << QString::fromUtf16(c.Text).toStdString();
    }
    // Round trip.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> back(256);
    EXPECT_EQ(StrToBin(back, BinToStr(all)), 256);
    EXPECT_EQ(back, all);
}

// getBuffer copies an entry without removing it. A bad index makes getBuffer and Delete return
// false and leave the output empty. Delete(0) removes the head, so the next entry moves up to
// index 0.
TEST(OtBuffer, QueueInOrderAndIndexesOutsideGiveEmpty) {
    TOtBuffer q(QStringLiteral("rx"));
    EXPECT_TRUE(q.Empty());
    q.Add("one");
    q.Add("two");
    q.Add("three");
    EXPECT_EQ(q.Count(), 3);
    QByteArray data = "stale";
    EXPECT_TRUE(q.getBuffer(1, data));
    EXPECT_EQ(data, "two");
    EXPECT_EQ(q.Count(), 3);
    for (int bad : {-1, 3, 1000}) {
        data = "stale";
        EXPECT_FALSE(q.getBuffer(bad, data));
        EXPECT_TRUE(data.isEmpty());
        data = "stale";
        EXPECT_FALSE(q.Delete(bad, data));
        EXPECT_TRUE(data.isEmpty());
    }
    EXPECT_TRUE(q.Delete(0, data));
    EXPECT_EQ(data, "one");
    EXPECT_TRUE(q.Delete(0, data));
    EXPECT_EQ(data, "two");
    EXPECT_EQ(q.Count(), 1);
    q.Clear();
    EXPECT_TRUE(q.Empty());
}

// Deleting a name that is not held does nothing. Deleting a queue that still holds data removes
// it, while the "a" queue stays.
TEST(OtBuffer, ManagerKeepsOneQueueAName) {
    TOtBufferMananger m;
    TOtBuffer* a = m.CreateBuffer(QStringLiteral("A"));
    EXPECT_EQ(m.CreateBuffer(QStringLiteral("A")), a);
    EXPECT_EQ(m.Count(), 1);
    TOtBuffer* lower = m.CreateBuffer(QStringLiteral("a")); // names are case-sensitive
    EXPECT_NE(lower, a);
    EXPECT_EQ(m.GetBuffer(QStringLiteral("A")), a);
    EXPECT_EQ(m.GetBuffer(QStringLiteral("B")), nullptr);
    a->Add("x");
    m.DeleteBuffer(QStringLiteral("A"));
    m.DeleteBuffer(QStringLiteral("none"));
    EXPECT_EQ(m.GetBuffer(QStringLiteral("A")), nullptr);
    EXPECT_EQ(m.GetBuffer(QStringLiteral("a")), lower);
    EXPECT_EQ(m.Count(), 1);
}

} // namespace
