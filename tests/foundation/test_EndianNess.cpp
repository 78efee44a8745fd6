/*
 * Tests the wire packing of TEndianNess subclasses. Each class lists its fields in
 * KORVEL_EN_FIELDS, and that list fixes the wire order. SaveToBytes and SaveToStream write the
 * fields in that order in the chosen byte order, and LoadFromStream reads them back and records
 * the order in Endian(). As the expected bytes show, a scalar is padded to a multiple of its size,
 * at most 4, counted from the start of the stream. Fixed-length text is zero-padded or cut, and
 * open text ends with a zero. Short data raises EReadError, and the fields read before the failure
 * keep their new values.
 */
#include "foundation/EndianNess.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace korvel;

namespace {

// Each int is narrowed to one char, so byte values such as 0xAA and 0xFE can be written as plain
// numbers.
QByteArray Bytes(std::initializer_list<int> b) {
    QByteArray r;
    for (int v : b)
        r.append(static_cast<char>(v));
    return r;
}

// Joins the parts in the given order, so an expected wire image can be built field by field.
QByteArray Concat(std::initializer_list<QByteArray> parts) {
    QByteArray r;
    for (const auto& p : parts)
        r += p;
    return r;
}

// Word, Byte, Cardinal, 20-byte text, Word.
class TSample : public TEndianNess {
public:
    std::uint16_t A = 0;
    std::uint8_t B = 0;
    std::uint32_t C = 0;
    QString D;
    std::uint16_t E = 0;
    int Untouched = 0;
    // Wire offsets: A 0-1, B 2, one pad byte, C 4-7, D 8-27, E 28-29, 30 bytes in all. Untouched
    // is excluded, so it takes no bytes and no load writes it.
    KORVEL_EN_FIELDS(TSample, TEndianNess, EN_FIELD(A), EN_FIELD(B), EN_FIELD(C), EN_MAXLEN(D, 20),
                     EN_FIELD(E), EN_EXCLUDED(Untouched))
};

// Fills the text up to the 20 bytes of a fixed field, for texts of up to 20 characters; "Stage"
// gains 15 zero bytes.
QByteArray Text20(const char* t) {
    QByteArray r(t);
    r.append(20 - r.size(), '\0');
    return r;
}

TEST(EndianNess, SampleLaysOutWithAlignmentInBothOrders) {
    TSample s;
    s.A = 0x0102;
    s.B = 0x03;
    s.C = 0x04050607;
    s.D = QStringLiteral("Stage");
    s.E = 0x0809;
    // A's high byte comes first, then B. One zero pads C to offset 4, then come C's four bytes,
    // the 20 text bytes and E.
    const QByteArray big = Concat({Bytes({0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x06, 0x07}),
                                   Text20("Stage"), Bytes({0x08, 0x09})});
    // In little-endian order only the scalars reverse; the pad byte and the text stay where they
    // are.
    const QByteArray little = Concat({Bytes({0x02, 0x01, 0x03, 0x00, 0x07, 0x06, 0x05, 0x04}),
                                      Text20("Stage"), Bytes({0x09, 0x08})});
    EXPECT_EQ(s.SaveToBytes(enBigEndian), big);
    EXPECT_EQ(s.Endian(), enBigEndian);
    EXPECT_EQ(s.SaveToBytes(enLittleEndian), little);
    EXPECT_EQ(s.Endian(), enLittleEndian);
    // The static ClassSize and the per-object WireSize agree on the 30 bytes traced above.
    EXPECT_EQ(TSample::ClassSize(), 30);
    EXPECT_EQ(s.WireSize(), 30);

    // Each image loads into a fresh object, which shows that the byte order given to the load
    // decides how the scalars are read back.
    for (auto [bytes, order] : {std::pair{big, enBigEndian}, std::pair{little, enLittleEndian}}) {
        TSample r;
        r.LoadFromStream(bytes, order);
        EXPECT_EQ(r.A, 0x0102);
        EXPECT_EQ(r.B, 0x03);
        EXPECT_EQ(r.C, 0x04050607u);
        EXPECT_EQ(r.D, QStringLiteral("Stage"));
        EXPECT_EQ(r.E, 0x0809);
        EXPECT_EQ(r.Endian(), order);
    }
}

// One class per alignment case: a scalar after a leading byte, a value after a word.
template <class T> class TAfterByte : public TEndianNess {
public:
    // Lead and Tail are non-zero, so the zero pad bytes between them and Value stand out in the
    // expected images.
    std::uint8_t Lead = 0xAA;
    T Value{};
    std::uint8_t Tail = 0xBB;
    KORVEL_EN_FIELDS(TAfterByte, TEndianNess, EN_FIELD(Lead), EN_FIELD(Value), EN_FIELD(Tail))
};

// A plain struct with no packing list of its own; it is written as one 4-byte scalar.
struct TRecord {
    std::uint16_t W;
    std::uint8_t B1;
    std::uint8_t B2;
};
// Makes sure the compiler adds no padding, so the record's size of 4 drives both its alignment and
// the reversed block.
static_assert(sizeof(TRecord) == 4);

TEST(EndianNess, AlignmentOfEachScalarSize) {
    {
        TAfterByte<std::uint16_t> p; // word after a byte at offset 0 lands at 2
        p.Value = 0x1122;
        EXPECT_EQ(p.SaveToBytes(enBigEndian), Bytes({0xAA, 0x00, 0x11, 0x22, 0xBB}));
    }
    {
        TAfterByte<std::uint8_t> p; // a byte after anything is never padded
        p.Value = 0x11;
        EXPECT_EQ(p.SaveToBytes(enBigEndian), Bytes({0xAA, 0x11, 0xBB}));
    }
    {
        // Lead takes offset 0, three pad bytes follow, and Value starts at 4, not at 8, so the
        // packet has 13 bytes.
        TAfterByte<std::uint64_t> p; // an 8-byte value aligns to 4, not 8
        p.Value = 0x0102030405060708ull;
        EXPECT_EQ(p.SaveToBytes(enBigEndian), Bytes({0xAA, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0xBB}));
        EXPECT_EQ(p.SaveToBytes(enLittleEndian),
                  Bytes({0xAA, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0xBB}));
        TAfterByte<std::uint64_t> r;
        r.LoadFromStream(p.SaveToBytes(enBigEndian), enBigEndian);
        EXPECT_EQ(r.Value, 0x0102030405060708ull);
    }
    {
        TAfterByte<double> p; // doubles too: 4-aligned, one 8-byte block reversed
        p.Value = 1.0;        // 3FF0000000000000
        EXPECT_EQ(p.SaveToBytes(enBigEndian),
                  Bytes({0xAA, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xBB}));
    }
    {
        // A record is one scalar: aligned by its size and reversed as one block.
        TAfterByte<TRecord> p;
        // The little-endian image matches this struct's memory layout on a little-endian host: W
        // as 22 11, then 33 and 44. The big-endian image reverses all four bytes as one block.
        p.Value = {0x1122, 0x33, 0x44};
        EXPECT_EQ(p.SaveToBytes(enLittleEndian),
                  Bytes({0xAA, 0, 0, 0, 0x22, 0x11, 0x33, 0x44, 0xBB}));
        EXPECT_EQ(p.SaveToBytes(enBigEndian), Bytes({0xAA, 0, 0, 0, 0x44, 0x33, 0x11, 0x22, 0xBB}));
        TAfterByte<TRecord> r;
        r.LoadFromStream(p.SaveToBytes(enBigEndian), enBigEndian);
        EXPECT_EQ(r.Value.W, 0x1122);
        EXPECT_EQ(r.Value.B1, 0x33);
        EXPECT_EQ(r.Value.B2, 0x44);
    }
}

TEST(EndianNess, CardinalAfterWordAndSignedValues) {
    class TWordCard : public TEndianNess {
    public:
        std::uint8_t B = 1;
        std::uint16_t W = 0xFFFE;
        std::int32_t I = -2;
        KORVEL_EN_FIELDS(TWordCard, TEndianNess, EN_FIELD(B), EN_FIELD(W), EN_FIELD(I))
    };
    TWordCard p;
    EXPECT_EQ(p.SaveToBytes(enBigEndian), Bytes({1, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE}));
    TWordCard r;
    // The fields are zeroed first so the checks prove the load wrote them; the load reads a
    // little-endian image.
    r.W = 0;
    r.I = 0;
    r.LoadFromStream(p.SaveToBytes(enLittleEndian), enLittleEndian);
    EXPECT_EQ(r.W, 0xFFFE);
    EXPECT_EQ(r.I, -2);
}

class TStrings : public TEndianNess {
public:
    QString Fixed;
    QString Open;
    std::string Raw;
    // Fixed always takes 20 bytes and Raw 4. Open has no length and ends at its first zero byte.
    KORVEL_EN_FIELDS(TStrings, TEndianNess, EN_MAXLEN(Fixed, 20), EN_FIELD(Open), EN_MAXLEN(Raw, 4))
};

TEST(EndianNess, StringsFixedTerminatedAndLatin1) {
    TStrings s;
    // The text is cut to its first 20 characters with no terminator, because the fixed field has
    // no room left.
    s.Fixed = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"); // 25 characters into 20 bytes
    s.Open = QString();
    s.Raw = "ab";
    const QByteArray wire =
        Concat({QByteArray("ABCDEFGHIJKLMNOPQRST"), Bytes({0}), Bytes({'a', 'b', 0, 0})});
    EXPECT_EQ(s.SaveToBytes(enBigEndian), wire);
    EXPECT_EQ(s.SaveToBytes(enLittleEndian), wire); // text is the same in both orders
    TStrings r;
    r.LoadFromStream(wire, enBigEndian);
    EXPECT_EQ(r.Fixed, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(r.Open, QString());
    EXPECT_EQ(r.Raw, "ab");

    // Latin-1 characters pass as one byte each, others become "?".
    s.Fixed = QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC");
    s.Open = QStringLiteral("x");
    QByteArray latin = s.SaveToBytes(enBigEndian);
    EXPECT_EQ(latin.left(7), QByteArray("Caf\xE9 ?\0", 7));
    // Open starts right after the 20 bytes of Fixed, so offset 20 holds 'x' and its terminating
    // zero.
    EXPECT_EQ(latin.mid(20, 2), QByteArray("x\0", 2));
    r.LoadFromStream(latin, enBigEndian);
    EXPECT_EQ(r.Fixed, QString::fromUtf8("Caf\xC3\xA9 ?"));
}

TEST(EndianNess, ShortOrUnterminatedDataRaisesReadErrorAndKeepsEarlierFields) {
    TStrings r;
    // Fixed read, then Open has no terminator before the end.
    QByteArray data = Concat({QByteArray("Hello"), QByteArray(15, '\0'), QByteArray("abc")});
    EXPECT_THROW(r.LoadFromStream(data, enBigEndian), EReadError);
    EXPECT_EQ(r.Fixed, QStringLiteral("Hello"));

    TSample s;
    s.A = 7;
    // A reads 0x0009 and B reads 5, over A's earlier 7. The pad byte before C is then missing, so
    // the load fails.
    EXPECT_THROW(s.LoadFromStream(Bytes({0x00, 0x09, 0x05}), enBigEndian), EReadError);
    EXPECT_EQ(s.A, 9);
    EXPECT_EQ(s.B, 5);
    // Even the padding must be there.
    TAfterByte<std::uint32_t> p;
    // Value needs three pad bytes after Lead, but the data ends after one. An empty buffer given
    // as a null pointer with length 0 also fails.
    EXPECT_THROW(p.LoadFromStream(Bytes({1, 0}), enBigEndian), EReadError);
    EXPECT_THROW(p.LoadFromStream(nullptr, 0, enBigEndian), EReadError);
}

TEST(EndianNess, ExcludedFieldSurvivesLoadAndAddsNothing) {
    TSample s;
    s.Untouched = 1234;
    // A default object's image carries no trace of Untouched, so loading it over s leaves 1234 in
    // place.
    QByteArray wire = TSample().SaveToBytes(enLittleEndian);
    EXPECT_EQ(wire.size(), 30);
    s.LoadFromStream(wire, enLittleEndian);
    EXPECT_EQ(s.Untouched, 1234);
    // Size<T>() gives the same class size as ClassSize.
    EXPECT_EQ(TEndianNess::Size<TSample>(), 30);
}

// A nested object: packed inline in the same stream, aligned from the outer packet's start.
class TInner : public TEndianNess {
public:
    std::uint8_t X = 0;
    std::uint32_t Y = 0;
    KORVEL_EN_FIELDS(TInner, TEndianNess, EN_FIELD(X), EN_FIELD(Y))
};

class TOuter : public TEndianNess {
public:
    std::uint8_t Head = 0;
    // Inner is created by Create; Words is written with exactly as many elements as it holds when
    // saved or loaded.
    std::unique_ptr<TInner> Inner;
    std::vector<std::uint16_t> Words;
    std::array<std::uint8_t, 3> Mac{};
    KORVEL_EN_FIELDS(TOuter, TEndianNess, EN_FIELD(Head), EN_FIELD(Inner), EN_MAXLEN(Words, 2),
                     EN_FIELD(Mac))
};

// A derived class: its fields follow its base's.
class TOuterEx : public TOuter {
public:
    std::uint16_t Extra = 0;
    KORVEL_EN_FIELDS(TOuterEx, TOuter, EN_FIELD(Extra))
};

TEST(EndianNess, NestedObjectsArraysAndDerivedFields) {
    // Create makes the nested object and sizes Words to the two elements named in EN_MAXLEN, as
    // the asserts check.
    auto p = TEndianNess::Create<TOuterEx>();
    ASSERT_TRUE(p->Inner);
    ASSERT_EQ(p->Words.size(), 2u);
    p->Head = 0x01;
    p->Inner->X = 0x02;
    p->Inner->Y = 0x03040506;
    p->Words = {0x0708, 0x090A};
    p->Mac = {0x0B, 0x0C, 0x0D};
    p->Extra = 0x0E0F;
    // Head 0, X 1, pad 2-3, Y 4-7, words 8-11, mac 12-14, pad 15, Extra 16-17.
    const QByteArray big = Bytes({1, 2, 0, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 14, 15});
    EXPECT_EQ(p->SaveToBytes(enBigEndian), big);
    EXPECT_EQ(p->Inner->Endian(), enBigEndian);
    // The class size includes the nested object, both words, the array and the padding: 18 bytes.
    EXPECT_EQ(TOuterEx::ClassSize(), big.size());

    // Creates the object and loads it from the raw buffer in one call.
    auto r = TEndianNess::Create<TOuterEx>(reinterpret_cast<const std::uint8_t*>(big.constData()),
                                           big.size(), enBigEndian);
    EXPECT_EQ(r->Inner->Y, 0x03040506u);
    EXPECT_EQ(r->Words, (std::vector<std::uint16_t>{0x0708, 0x090A}));
    EXPECT_EQ(r->Mac, (std::array<std::uint8_t, 3>{11, 12, 13}));
    EXPECT_EQ(r->Extra, 0x0E0F);

    // Two packets one after the other in one stream.
    const QByteArray two = big + big;
    // The stream keeps its position between reads, so each Create consumes one packet; after the
    // first, it stands at 18.
    TENReadStream stream(reinterpret_cast<const std::uint8_t*>(two.constData()), two.size());
    auto first = TEndianNess::Create<TOuterEx>(stream, enBigEndian);
    EXPECT_EQ(stream.Position(), static_cast<std::size_t>(big.size()));
    EXPECT_EQ(first->Extra, 0x0E0F);

    // The caller decides how many vector elements are read.
    r->Words.resize(1);
    r->LoadFromStream(Bytes({1, 2, 0, 0, 3, 4, 5, 6, 0x44, 0x33, 1, 2, 3, 0, 9, 9}),
                      enLittleEndian);
    EXPECT_EQ(r->Words, (std::vector<std::uint16_t>{0x3344}));
    EXPECT_EQ(r->Extra, 0x0909);
}

TEST(EndianNess, MissingNestedObjectIsRefused) {
    // Inner is null here. Saving raises an EEndianNess that names the field, and loading raises
    // one with a different message.
    TOuter plain; // not made through Create: no nested object
    try {
        plain.SaveToBytes(enBigEndian);
        FAIL() << "saved without its nested object";
    } catch (const EEndianNess& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error on Field: Inner"));
    }
    try {
        plain.LoadFromStream(QByteArray(32, '\0'), enBigEndian);
        FAIL() << "loaded without its nested object";
    } catch (const EEndianNess& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Nested objects MUST be TNewEndianNess"));
    }
}

TEST(EndianNess, StreamAlignmentCountsFromTheStreamStart) {
    // The stream already holds one byte, so Lead lands at offset 1 and Value at 2 without padding.
    QByteArray stream("\x77", 1);
    TAfterByte<std::uint16_t> p;
    p.Value = 0x1234;
    p.SaveToStream(stream, enBigEndian);
    // Lead at 1, Value aligned to 2 (no padding), Tail at 4.
    EXPECT_EQ(stream, Bytes({0x77, 0xAA, 0x12, 0x34, 0xBB}));
}

TEST(EndianNess, EndianChangeReversesInPlaceAndApart) {
    std::uint8_t a[5] = {1, 2, 3, 4, 5};
    std::uint8_t b[5] = {};
    // endianChange copies the given count of bytes from the first buffer into the second in
    // reverse order. When both are the same buffer, it reverses them in place, and with a count of
    // 4 the fifth byte is left as it was.
    endianChange(a, b, 5);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 5), (std::vector<std::uint8_t>{5, 4, 3, 2, 1}));
    endianChange(a, a, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(a, a + 5), (std::vector<std::uint8_t>{4, 3, 2, 1, 5}));
}

} // namespace
