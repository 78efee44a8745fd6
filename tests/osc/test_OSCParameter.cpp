// Typed OSC arguments: wire form, conversions, editable text, range text.
#include "osc/OSC.Method.h"
#include "osc/OSC.Utils.h"
#include "tests/osc/OSCTestSupport.h"

#include "foundation/SafeCall.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;
using korvel::test::Hex;

namespace {

// Every parameter in this file comes from one static method that lives for the whole test run.
// Parameters created by any test stay in its list.
IntfPtr<IOSCParameter> NewParam(TOSCParameterType t = opInvalid) {
    static IntfPtr<IOSCMethod> owner = CreateOSCMethod();
    return owner->OSCCreateParameter(t);
}

// Fixture that makes number text locale-independent. It sets United States English before each
// test and restores the saved locale after.
struct EnglishLocale : ::testing::Test {
    void SetUp() override {
        FSaved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(FSaved); }
    QLocale FSaved;
};

} // namespace

// A string is followed by a NUL and padded with zeros to a multiple of four bytes. "abcd" needs
// eight bytes because its NUL starts a new group of four. OSCDataSize reports the same size.
TEST(OSCParameterWire, StringsAreNulTerminatedAndPaddedToFour) {
    struct Case {
        const char* text;
        const char* hex;
    } cases[] = {
        {"abcd", "61626364 00000000"},
        {"abc", "616263 00"},
        {"", "00000000"},
        {"abcde", "6162636465 000000"},
    };
    for (const auto& c : cases) {
        auto p = NewParam();
        p->SetAsAnsiString(c.text);
        EXPECT_EQ(p->AsOSCBytes(false), Hex(c.hex)) << c.text;
        EXPECT_EQ(p->OSCDataSize(), Hex(c.hex).size()) << c.text;
    }
}

// With PadBlobs, a blob whose size is already a multiple of four gets four extra zero bytes. A
// five-byte blob is padded to eight either way. An empty blob is just its size field.
TEST(OSCParameterWire, BlobPaddingWithAndWithoutPadBlobs) {
    auto p = NewParam();
    p->SetAsBlob(Hex("01020304"));
    EXPECT_EQ(p->AsOSCBytes(false), Hex("00000004 01020304"));
    EXPECT_EQ(p->AsOSCBytes(true), Hex("00000004 01020304 00000000"));
    // OSCDataSize counts the size field and the data padded to four, without the PadBlobs extra.
    EXPECT_EQ(p->OSCDataSize(), 8); // ignores PadBlobs
    p->SetAsBlob(Hex("0102030405"));
    EXPECT_EQ(p->AsOSCBytes(false), Hex("00000005 0102030405 000000"));
    EXPECT_EQ(p->AsOSCBytes(true), Hex("00000005 0102030405 000000"));
    p->SetAsBlob({});
    EXPECT_EQ(p->AsOSCBytes(false), Hex("00000000"));
}

// Integers, unsigned values and floats are written as four big-endian bytes. True, false,
// infinitum and invalid carry no data.
TEST(OSCParameterWire, NumbersAreBigEndianAndTypesWithoutDataWriteNothing) {
    auto p = NewParam();
    p->SetAsInt(-2);
    EXPECT_EQ(p->AsOSCBytes(false), Hex("fffffffe"));
    p->SetAsUInt(0x80000001u);
    EXPECT_EQ(p->AsOSCBytes(false), Hex("80000001"));
    p->SetAsFloat(1.5f);
    EXPECT_EQ(p->AsOSCBytes(false), Hex("3fc00000"));
    for (auto t : {opTrue, opFalse, opInfinitum, opInvalid}) {
        p->SetParamType(t);
        EXPECT_TRUE(p->AsOSCBytes(false).isEmpty());
        EXPECT_EQ(p->OSCDataSize(), 0);
    }
    EXPECT_EQ(OSCInt64Bytes(std::uint64_t(1)), Hex("0000000000000001"));
}

// Encoding a pointer throws. The catch block below checks the exact message.
TEST(OSCParameterWire, PointerHasNoWireForm) {
    auto p = NewParam();
    p->SetAsPointer(1234);
    EXPECT_THROW(p->AsOSCBytes(false), Exception);
    try {
        p->AsOSCBytes(false);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unknown data type!");
    }
}

TEST(OSCParameterWire, StringWithEmbeddedNulGoesUpToTheNul) {
    // The wire form ends at the first NUL; writing the rest would shift every later argument.
    auto p = NewParam();
    // The array holds seven bytes with a NUL after "ab", so the wire form is just "ab" plus NUL
    // padding, four bytes.
    p->SetAsAnsiString(QByteArray("ab\0cdef", 7));
    EXPECT_EQ(p->AsOSCBytes(false), Hex("6162 0000"));
    EXPECT_EQ(p->OSCDataSize(), 4);
}

// An unsigned value is sent with the integer tag. The decoder yields an integer, and AsUInt
// returns the same 32 bits as the original unsigned number.
TEST(OSCParameterWire, UnsignedGoesOutAsIAndComesBackAsInteger) {
    auto m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved("/u");
    m->OSCCreateParameter()->SetAsUInt(4000000000u);
    const QByteArray bytes = m->AsOSCBytes();
    EXPECT_EQ(bytes, Hex("2f750000 2c690000 ee6b2800"));
    auto r = CreateOSCMethod();
    ASSERT_TRUE(r->FromOSCBytes(bytes, true));
    EXPECT_EQ(r->getParameters(0)->ParamType(), opInteger);
    EXPECT_EQ(r->getParameters(0)->AsUInt(), 4000000000u);
}

// Readers convert between types. Floats round half to even (2.5 to 2, 3.5 to 4). NaN and values
// out of range become 0, and a negative float reads as 0 unsigned. Strings, infinitum and blobs
// read as zero and false.
TEST(OSCParameterReaders, ConversionTable) {
    struct Case {
        const char* what;
        std::function<void(IOSCParameter*)> set;
        std::int32_t asInt;
        std::uint32_t asUInt;
        float asFloat;
        bool asBool;
    } cases[] = {
        {"int -3", [](IOSCParameter* p) { p->SetAsInt(-3); }, -3, 0xFFFFFFFDu, -3.0f, true},
        {"uint max", [](IOSCParameter* p) { p->SetAsUInt(0xFFFFFFFFu); }, -1, 0xFFFFFFFFu,
         4294967296.0f, true},
        {"float 2.5", [](IOSCParameter* p) { p->SetAsFloat(2.5f); }, 2, 2u, 2.5f, true},
        {"float 3.5", [](IOSCParameter* p) { p->SetAsFloat(3.5f); }, 4, 4u, 3.5f, true},
        {"float -2.5", [](IOSCParameter* p) { p->SetAsFloat(-2.5f); }, -2, 0u, -2.5f, true},
        {"float nan", [](IOSCParameter* p) { p->SetAsFloat(std::nanf("")); }, 0, 0u, std::nanf(""),
         true},
        {"float 1e20", [](IOSCParameter* p) { p->SetAsFloat(1e20f); }, 0, 0u, 1e20f, true},
        {"float 0", [](IOSCParameter* p) { p->SetAsFloat(0.0f); }, 0, 0u, 0.0f, false},
        {"true", [](IOSCParameter* p) { p->SetAsBool(true); }, 1, 1u, 1.0f, true},
        {"false", [](IOSCParameter* p) { p->SetAsBool(false); }, 0, 0u, 0.0f, false},
        {"string 12", [](IOSCParameter* p) { p->SetAsString("12"); }, 0, 0u, 0.0f, false},
        {"infinitum", [](IOSCParameter* p) { p->SetAsInfinitum(); }, 0, 0u, 0.0f, false},
        {"blob", [](IOSCParameter* p) { p->SetAsBlob("\x01\x02\x03\x04"); }, 0, 0u, 0.0f, false},
    };
    for (const auto& c : cases) {
        auto p = NewParam();
        c.set(p.get());
        EXPECT_EQ(p->AsInt(), c.asInt) << c.what;
        EXPECT_EQ(p->AsUInt(), c.asUInt) << c.what;
        if (std::isnan(c.asFloat))
            EXPECT_TRUE(std::isnan(p->AsFloat())) << c.what;
        else
            EXPECT_EQ(p->AsFloat(), c.asFloat) << c.what;
        EXPECT_EQ(p->AsBool(), c.asBool) << c.what;
    }
}

// Text goes on the wire as Latin-1. Each character outside Latin-1 becomes one "?", and a
// surrogate pair counts as one character.
TEST(OSCParameterReaders, StringsOnlyFromStringsAndLatin1OnTheWire) {
    auto p = NewParam();
    p->SetAsString(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"));
    // é is Latin-1; the euro sign and the note (a surrogate pair) are not.
    EXPECT_EQ(p->AsAnsiString(), QByteArray("caf\xE9 ? ?"));
    EXPECT_EQ(p->AsString(), QString::fromUtf8("caf\xC3\xA9 ? ?"));
    // The string readers return empty for a non-string argument, but AsBlob still returns the four
    // data bytes of the integer.
    p->SetAsInt(5);
    EXPECT_TRUE(p->AsAnsiString().isEmpty());
    EXPECT_TRUE(p->AsString().isEmpty());
    EXPECT_EQ(p->AsBlob().size(), 4); // the raw data whatever the type
}

// Changing the type resizes the stored data. A six-byte blob turned into an integer keeps its
// first four bytes, and turning it into a string empties it.
TEST(OSCParameterTypes, ParamTypeSizesTheDataAndCompatibility) {
    auto p = NewParam();
    p->SetAsBlob("abcdef");
    p->SetParamType(opInteger);
    EXPECT_EQ(p->AsBlob(), QByteArray("abcd"));
    p->SetParamType(opString);
    EXPECT_TRUE(p->AsBlob().isEmpty());

    // Every pair of scalar types is compatible, including a type with itself. A string is
    // compatible only with another string.
    const TOSCParameterType scalars[] = {opInteger, opFloat, opTrue, opFalse, opUInteger};
    for (auto a : scalars)
        for (auto b : scalars) {
            auto x = NewParam(a), y = NewParam(b);
            EXPECT_TRUE(x->IsCompatible(y.get()));
        }
    auto s = NewParam(opString), b = NewParam(opBlob), i = NewParam(opInteger);
    EXPECT_FALSE(s->IsCompatible(i.get()));
    EXPECT_FALSE(s->IsCompatible(b.get()));
    EXPECT_TRUE(s->IsCompatible(NewParam(opString).get()));
}

TEST_F(EnglishLocale, ValueTextOfEveryType) {
    auto p = NewParam();
    p->SetAsInt(-7);
    EXPECT_EQ(p->Value(), "-7");
    p->SetAsUInt(4000000000u);
    EXPECT_EQ(p->Value(), "4000000000");
    p->SetAsFloat(12.5f);
    EXPECT_EQ(p->Value(), "12.50");
    p->SetAsBool(true);
    EXPECT_EQ(p->Value(), "T");
    EXPECT_EQ(p->ToString(), "True");
    p->SetAsBool(false);
    EXPECT_EQ(p->Value(), "F");
    EXPECT_EQ(p->ToString(), "False");
    p->SetAsInfinitum();
    EXPECT_EQ(p->Value(), "I");
    EXPECT_EQ(p->ToString(), QString::fromUtf8("\xE2\x88\x9E"));
    // Blob text is quoted. A "$" is doubled, a quote gets "$" in front, and other unprintable
    // bytes are written as "$" and two hex digits.
    p->SetAsBlob(Hex("24 22 41 00 7f"));
    EXPECT_EQ(p->Value(), "\"$$$\"A$00$7F\"");
    p->SetParamType(opInvalid);
    EXPECT_EQ(p->ToString(), "Invalid");
    // The invalid type has display text but no editable text, so Value throws.
    EXPECT_THROW(p->Value(), Exception);
}

TEST_F(EnglishLocale, ValueWriteParsesByType) {
    auto p = NewParam(opInteger);
    // A lone "-" reads as 0 instead of failing, while trailing junk such as "4x" throws.
    p->SetValue("-");
    EXPECT_EQ(p->AsInt(), 0);
    p->SetValue("42");
    EXPECT_EQ(p->AsInt(), 42);
    EXPECT_THROW(p->SetValue("4x"), Exception);

    p = NewParam(opPointer);
    // Setting text on a pointer argument turns it into an integer.
    p->SetValue("9");
    EXPECT_EQ(p->ParamType(), opInteger);

    p = NewParam(opUInteger);
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1.
    p->SetValue("4294967297"); // low 32 bits kept
    EXPECT_EQ(p->AsUInt(), 1u);
    EXPECT_EQ(p->ParamType(), opUInteger);

    p = NewParam(opFloat);
    p->SetValue("1.25");
    EXPECT_EQ(p->AsFloat(), 1.25f);
    EXPECT_THROW(p->SetValue("abc"), Exception);

    // Only these spellings of true switch the argument to the true type.
    for (const char* yes : {"TRUE", "true", "t", "T", "1"}) {
        p = NewParam(opFalse);
        p->SetValue(yes);
        EXPECT_EQ(p->ParamType(), opTrue) << yes;
    }
    // Any other text, even "yes" or an empty string, gives false.
    for (const char* no : {"yes", "0", ""}) {
        p = NewParam(opTrue);
        p->SetValue(no);
        EXPECT_EQ(p->ParamType(), opFalse) << no;
    }
}

// DecodeOSCQuotedBytes needs the text between quotes, with "$$", "$" plus a quote, or "$" plus two
// hex digits as escapes. On failure the output is emptied.
TEST(OSCParameterQuotedText, DecodesEscapesAndRejectsMalformedText) {
    auto p = NewParam(opString);
    p->SetValue("\"a$22b\"");
    EXPECT_EQ(p->AsAnsiString(), QByteArray("a\"b"));
    EXPECT_EQ(p->Value(), "\"a$\"b\"");
    EXPECT_EQ(p->ParamType(), opString);

    struct Case {
        const char* text;
        bool ok;
        const char* hex;
    } cases[] = {
        {"\"\"", true, ""},      {"\"$$$\"$0a$FF\"", true, "24 22 0a ff"},
        {"a$22b", false, ""},    // no quotes
        {"\"a\"b\"", false, ""}, // unescaped quote inside
        {"\"ab$\"", false, ""},  // "$" then the closing quote: an escaped quote, no end
        {"\"ab$", false, ""},    // lone dollar at the end
        {"\"$g1\"", false, ""},  // not hex
        {"\"$1\"", false, ""},   // one hex digit
        {"\"", false, ""},       // too short
    };
    for (const auto& c : cases) {
        // The output starts as "junk". The expected empty result for each failing case shows the
        // decoder clears it.
        QByteArray out("junk");
        EXPECT_EQ(DecodeOSCQuotedBytes(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, Hex(c.hex)) << c.text;
    }
    // SetValue with malformed quoted text quietly leaves an empty string and keeps the string
    // type.
    p->SetValue("a$22b"); // invalid text empties the value, no error
    EXPECT_TRUE(p->AsAnsiString().isEmpty());
    EXPECT_EQ(p->ParamType(), opString);
}

// Encoding then decoding all 256 byte values must give them back unchanged and in order.
TEST(OSCParameterQuotedText, EveryByteRoundTrips) {
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    QByteArray back;
    ASSERT_TRUE(DecodeOSCQuotedBytes(EncodeOSCQuotedBytes({all.constData(), 256}), back));
    EXPECT_EQ(back, all);
}

// ParseOSCRange reads comma-separated numbers and "a-b" spans, which can descend or use negatives.
// It ignores text outside the brackets, allows leading spaces, and expands "*" to first..last.
TEST(OSCParameterRange, ExpandsRangesAndRejectsBadText) {
    struct Case {
        const char* text;
        int first, last;
        std::vector<int> expected;
    } cases[] = {
        {"[1-3,7]", 0, 0, {1, 2, 3, 7}},
        {"[-2-1]", 0, 0, {-2, -1, 0, 1}},
        {"[1--1]", 0, 0, {1, 0, -1}},
        {"[-5]", 0, 0, {-5}},
        {"[-3--1]", 0, 0, {-3, -2, -1}},
        {"[2, 2]", 0, 0, {2, 2}},
        {"x[4]y", 0, 0, {4}},
        {"5", 0, 0, {5}},
        {"  5", 0, 0, {5}},
        {"*", 1, 4, {1, 2, 3, 4}},
        {"[5-3]", 0, 0, {5, 4, 3}},
    };
    for (const auto& c : cases) {
        std::vector<int> v;
        QString err;
        EXPECT_TRUE(ParseOSCRange(c.text, c.first, c.last, v, err))
            << c.text << " " << err.toStdString();
        EXPECT_EQ(v, c.expected) << c.text;
    }
    // On each failure the result is cleared and the error names the whole input.
    for (const char* bad : {"[1-x]", "abc", "[1-]", "[]", "5 ", "[1-2-3]", "99999999999"}) {
        std::vector<int> v{1};
        QString err;
        EXPECT_FALSE(ParseOSCRange(bad, 0, 0, v, err)) << bad;
        EXPECT_TRUE(v.empty()) << bad;
        EXPECT_EQ(err, QStringLiteral("Detected invalid OSC parameter: %1").arg(bad)) << bad;
    }
}

// The total number of values across all spans is capped. 65536 values pass, and 80000 from two
// spans fail with a "more than" message.
TEST(OSCParameterRange, HugeRangesAreCappedWithAClearError) {
    std::vector<int> v;
    QString err;
    EXPECT_FALSE(ParseOSCRange("[0-2000000000]", 0, 0, v, err));
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(err.contains("more than")) << err.toStdString();
    // A "*" over the full int range exceeds the cap as well.
    EXPECT_FALSE(ParseOSCRange("*", -2147483647 - 1, 2147483647, v, err));
    EXPECT_FALSE(ParseOSCRange("[1-40000,1-40000]", 0, 0, v, err));
    EXPECT_TRUE(ParseOSCRange("[1-65536]", 0, 0, v, err));
    EXPECT_EQ(v.size(), 65536u);
}

// ParseOSCRangeWithin keeps only values in first..last, plus the one extra value given (-1 here).
// It drops repeats and counts the values it left out.
TEST(OSCParameterRange, WithinABlockOnlyItsOwnNumbersAreWalkedEachOnce) {
    struct TCase {
        const char* Text;
        std::vector<int> Values;
        int Skipped;
    } cases[] = {
        {"*", {1, 2, 3, 4}, 0},
        {"3", {3}, 0},
        {"9", {}, 1},
        {"-1", {-1}, 0},
        {"[0,2,9,3]", {2, 3}, 2},
        {"[4,-1,7]", {4, -1}, 1},
        {"[1-2000000000]", {1, 2, 3, 4}, 1999999996},
        {"[-2000000000-2000000000]", {-1, 1, 2, 3, 4}, 2147483647}, // the count saturates
        {"[4-2,2,3,-1,-1]", {4, 3, 2, -1}, 0},
        {"[-5--2]", {}, 4},
    };
    for (const auto& c : cases) {
        std::vector<int> v;
        int skipped = -1;
        QString err;
        EXPECT_TRUE(ParseOSCRangeWithin(c.Text, 1, 4, -1, v, skipped, err)) << c.Text;
        EXPECT_EQ(v, c.Values) << c.Text;
        EXPECT_EQ(skipped, c.Skipped) << c.Text;
    }
    std::vector<int> v{7};
    int skipped = 0;
    QString err;
    EXPECT_FALSE(ParseOSCRangeWithin("[1-x]", 1, 4, -1, v, skipped, err));
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(err, "Detected invalid OSC parameter: [1-x]");
}

// ParseOSCParameter sends a parse error to the exception reporter and returns an empty list. The
// old reporter is put back afterwards.
TEST(OSCParameterRange, RoutineShowsTheMessageToTheOperator) {
    QStringList shown;
    auto old = SetExceptionReporter(
        [&](const QString&, const QString& message) { shown.append(message); });
    EXPECT_TRUE(ParseOSCParameter("[1-x]", 0, 0).empty());
    EXPECT_EQ(ParseOSCParameter("[1-2]", 0, 0), (std::vector<int>{1, 2}));
    SetExceptionReporter(old);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "Detected invalid OSC parameter: [1-x]");
}

// LoadStoredValue refuses data whose length does not suit the type, as well as an unknown type or
// visibility code. A refusal leaves the argument unchanged.
TEST(OSCParameterStored, StoredValueLengthIsCheckedByType) {
    auto p = NewParam();
    EXPECT_FALSE(p->LoadStoredValue(opInteger, opvMandatory, "\x01", "n", "d"));
    EXPECT_FALSE(p->LoadStoredValue(opFloat, opvMandatory, "12345", "n", "d"));
    EXPECT_FALSE(p->LoadStoredValue(42, opvMandatory, {}, "n", "d"));
    EXPECT_FALSE(p->LoadStoredValue(opTrue, 7, {}, "n", "d"));
    EXPECT_EQ(p->ParamType(), opInvalid); // untouched by the refusals
    ASSERT_TRUE(p->LoadStoredValue(opInteger, opvOptionalVisible, QByteArray(4, '\x07'), "Port",
                                   "Foreign Port"));
    EXPECT_EQ(p->AsInt(), 0x07070707);
    EXPECT_EQ(p->Name(), "Port");
    EXPECT_EQ(p->Visibility(), opvOptionalVisible);
    // A string accepts data of any length.
    ASSERT_TRUE(p->LoadStoredValue(opString, opvMandatory, "hello", {}, {}));
    EXPECT_EQ(p->AsAnsiString(), "hello");
}

// A pointer is stored as a plain number, and Value prints it as unsigned decimal. Decoding with
// the pointer tag is refused and reports the error on the reader.
TEST(OSCParameterPointer, APointerIsAPlainNumberAndNeverComesFromTheWire) {
    auto p = NewParam();
    p->SetAsPointer(0xDEADBEEF);
    EXPECT_EQ(p->ParamType(), opPointer);
    EXPECT_EQ(p->AsPointer(), 0xDEADBEEFu);
    EXPECT_EQ(p->Value(), "3735928559");
    const QByteArray data = Hex("00000001");
    // The reader covers four bytes of data here, which would be enough for a value, yet the tag
    // alone is enough to refuse.
    TOSCReader r(data.constData(), 4);
    EXPECT_FALSE(p->FromOSCBytes('p', r));
    EXPECT_EQ(r.Error, "Detected invalid OSC parameter: p");
    EXPECT_EQ(p->AsPointer(), 0xDEADBEEFu); // left as it was
}
