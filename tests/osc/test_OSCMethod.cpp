// OSC methods: templates with name parameters, footprints, the message codec (hostile input
// included), address matching and the default receiver.
#include "osc/OSC.CopyOptions.h"
#include "osc/OSC.Method.h"
#include "osc/OSC.MethodReceiver.h"
#include "osc/OSC.Utils.h"
#include "tests/osc/OSCTestSupport.h"

#include "foundation/SafeCall.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::Hex;

namespace {

// A footprint from its fields in order; the missing ones are empty.
TOSCMethodFootprint FP(std::initializer_list<const char*> f) {
    // Up to nine fields are filled in the order given. The remaining entries stay
    // default-constructed, so they are empty strings.
    QString v[9];
    int i = 0;
    for (const char* s : f)
        v[i++] = QString::fromUtf8(s);
    // The nine values go into the footprint's fields positionally. The first is the address
    // template, the second the argument type string, and later ones name, description, argument
    // names and so on, as the other tests use them.
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

// Builds a method from a footprint that has only the address template, the argument types and the
// name-parameter names set. Every other field is left empty.
IntfPtr<IOSCMethod> FromTemplate(const QString& address, const QString& types = {},
                                 const QString& nameNames = {}) {
    TOSCMethodFootprint fp;
    fp.Address = address;
    fp.ArgTypes = types;
    fp.ArgNameNames = nameNames;
    auto m = CreateOSCMethod();
    m->FromFootprint(fp);
    return m;
}

// Decodes bytes into a new method with the preserve flag set. A refused message fails the calling
// test with the decoder's error text, but the method is still returned.
IntfPtr<IOSCMethod> Received(const QByteArray& bytes) {
    auto m = CreateOSCMethod();
    QString err;
    EXPECT_TRUE(m->FromOSCBytes(bytes, true, &err)) << err.toStdString();
    return m;
}

} // namespace

// A "*" or "?" in the template is a slot for a name parameter. The resolved address puts each
// parameter's value in its slot, or nothing while the value is unset.
TEST(OSCMethodAddress, NameParametersFillTheTemplate) {
    auto m = FromTemplate("/dmx/ch/*", {}, "Channel");
    EXPECT_EQ(m->OSCMethodAddress(), "/dmx/ch/");
    m->setNameParametersValueTx(0, "12");
    EXPECT_EQ(m->OSCMethodAddress(), "/dmx/ch/12");
    EXPECT_EQ(m->OSCMethodAddressUnresolved(), "/dmx/ch/*");

    // Two wildcards that sit next to each other are two separate name parameters. Their values are
    // joined with nothing in between, so "a" and "b" give "/x/ab".
    auto two = FromTemplate("/x/*?", {}, "A;B");
    EXPECT_EQ(two->OSCNameParametersCountTx(), 2);
    two->setNameParametersValueTx(0, "a");
    two->setNameParametersValueTx(1, "b");
    EXPECT_EQ(two->OSCMethodAddress(), "/x/ab");
    // An index past the last name parameter is ignored and does not throw.
    two->setNameParametersValueTx(5, "ignored");

    // A slot is created even without name-parameter names. A template with one wildcard yields one
    // parameter.
    auto in = FromTemplate("/in*/setName");
    in->setNameParametersValueTx(0, "3");
    EXPECT_EQ(in->OSCMethodAddress(), "/in3/setName");

    // The address is stored as raw text rather than parsed as a template, so the resolved address
    // keeps the "*" literally.
    auto plain = CreateOSCMethod(); // not made from a template: used as it is stored
    plain->SetOSCMethodAddressUnresolved("/a/*");
    EXPECT_EQ(plain->OSCMethodAddress(), "/a/*");
}

// In the type string a leading number repeats the next tag. Here "3f" gives three floats, "x2i"
// two integers and "T" one true value, six arguments in all. The names, units and visibilities
// from the ";" lists are handed out one entry per group, not one per argument.
TEST(OSCMethodFootprint, ArgTypesWithRepeatCountsNamesAndVisibility) {
    const TOSCMethodFootprint fp =
        FP({"/out*/eq/*", "3f x2iT", "EQ", "Equaliser band", "Gain;Index;On", "dB;idx;switch",
            "m;oh;ov", "Out;Band", "Output;EQ band"});
    auto m = CreateOSCMethod();
    m->FromFootprint(fp);
    ASSERT_EQ(m->OSCParameterCount(), 6);
    // The visibility codes map as "m" to mandatory, "oh" to optional hidden and "ov" to optional
    // visible. Every repeat in a group takes its group's code.
    const TOSCParameterType types[] = {opFloat, opFloat, opFloat, opInteger, opInteger, opTrue};
    const char* names[] = {"Gain", "Gain", "Gain", "Index", "Index", "On"};
    const TOSCParameterVisibility vis[] = {opvMandatory,      opvMandatory,
                                           opvMandatory,      opvOptionalHidden,
                                           opvOptionalHidden, opvOptionalVisible};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m->getParameters(i)->ParamType(), types[i]) << i;
        EXPECT_EQ(m->getParameters(i)->Name(), names[i]) << i;
        EXPECT_EQ(m->getParameters(i)->Visibility(), vis[i]) << i;
    }
    // Lookup by name returns the first argument with that name. An unknown name gives a null
    // pointer.
    EXPECT_EQ(m->getParametersS("Index")->ParamType(), opInteger);
    EXPECT_FALSE(m->getParametersS("None"));
    // The name-parameter names and descriptions come from the last two footprint fields, split at
    // ";".
    EXPECT_EQ(m->OSCNameParametersCountTx(), 2);
    EXPECT_EQ(m->getNameParametersNameTx(1), "Band");
    EXPECT_EQ(m->getNameParametersDescriptionTx(0), "Output");
    EXPECT_EQ(m->OSCMethodName(), "EQ");

    // Only the two optional hidden integers go, so six arguments become four.
    m->DeleteHiddenParameters();
    EXPECT_EQ(m->OSCParameterCount(), 4);

    auto two = FromTemplate("/a", "if");
    ASSERT_EQ(two->OSCParameterCount(), 2);
    EXPECT_EQ(two->getParameters(0)->ParamType(), opInteger);
    EXPECT_EQ(two->getParameters(1)->ParamType(), opFloat);

    auto m2 = CreateOSCMethod();
    // Values are given to the name parameters in slot order, "2" to the first wildcard and "5" to
    // the second. The surplus "extra" has no slot and is dropped.
    m2->FromFootprint(fp, {"2", "5", "extra"});
    EXPECT_EQ(m2->OSCMethodAddress(), "/out2/eq/5");

    // A repeat count this large throws instead of creating that many arguments.
    const TOSCMethodFootprint huge = FP({"/h", "99999999f"});
    EXPECT_THROW(CreateOSCMethod()->FromFootprint(huge), Exception);
}

// A float template with the name parameter set encodes the resolved address, not the "*" template,
// followed by the tag string and the big-endian float.
TEST(OSCMethodCodec, EncodesAddressTagsAndArguments) {
    auto m = FromTemplate("/dmx/ch/*", "f", "Channel");
    m->setNameParametersValueTx(0, "17");
    m->getParameters(0)->SetAsFloat(255.0f);
    EXPECT_EQ(m->AsOSCBytes(), Hex("2f646d78 2f63682f 31370000 2c660000 437f0000"));

    auto all = CreateOSCMethod();
    all->SetOSCMethodAddressUnresolved("/all");
    all->OSCCreateParameter()->SetAsInt(1);
    all->OSCCreateParameter()->SetAsString("hi");
    all->OSCCreateParameter()->SetAsBlob("\x01");
    all->OSCCreateParameter()->SetAsBool(true);
    all->OSCCreateParameter()->SetAsBool(false);
    all->OSCCreateParameter()->SetAsInfinitum();
    all->OSCCreateParameter()->SetAsUInt(2);
    // This argument is created with the invalid type and no value set. The expected bytes show no
    // data for it.
    all->OSCCreateParameter(opInvalid);
    EXPECT_EQ(all->AsOSCBytes(), Hex("2f616c6c 00000000 2c697362 54464969 7a000000"
                                     "00000001 68690000 00000001 01000000 00000002"));

    // A pointer argument has no wire form, so encoding throws.
    auto pointer = CreateOSCMethod();
    pointer->SetOSCMethodAddressUnresolved("/p");
    pointer->OSCCreateParameter()->SetAsPointer(5);
    QByteArray dest("keep");
    // AppendOSCBytes throws before changing the destination. The "keep" text already in it
    // survives intact.
    EXPECT_THROW(pointer->AppendOSCBytes(dest), Exception);
    EXPECT_EQ(dest, "keep"); // nothing half-written
}

// Every encodable type is checked here. Decoding gives back the same address, argument values and
// types, and re-encoding gives identical bytes.
TEST(OSCMethodCodec, DecodesIntoAFreshMethodAndRoundTrips) {
    auto sent = CreateOSCMethod();
    sent->SetOSCMethodAddressUnresolved("/mix/levels");
    sent->OSCCreateParameter()->SetAsInt(-5);
    sent->OSCCreateParameter()->SetAsFloat(0.25f);
    sent->OSCCreateParameter()->SetAsString("abcd");
    sent->OSCCreateParameter()->SetAsBlob(Hex("0001020304"));
    sent->OSCCreateParameter()->SetAsBool(true);
    sent->OSCCreateParameter()->SetAsInfinitum();
    auto r = Received(sent->AsOSCBytes());
    EXPECT_EQ(r->OSCMethodAddress(), "/mix/levels");
    ASSERT_EQ(r->OSCParameterCount(), 6);
    EXPECT_EQ(r->getParameters(0)->AsInt(), -5);
    EXPECT_EQ(r->getParameters(1)->AsFloat(), 0.25f);
    EXPECT_EQ(r->getParameters(2)->AsAnsiString(), "abcd");
    EXPECT_EQ(r->getParameters(3)->AsBlob(), Hex("0001020304"));
    EXPECT_EQ(r->getParameters(4)->ParamType(), opTrue);
    EXPECT_EQ(r->getParameters(5)->ParamType(), opInfinitum);
    EXPECT_EQ(r->AsOSCBytes(), sent->AsOSCBytes());
}

// Decoding into a method that already has arguments reuses them in order. Arguments past the
// message's count are removed.
TEST(OSCMethodCodec, DecodingReusesArgumentsAndDropsTheSurplus) {
    auto m = FromTemplate("/a", "fff");
    auto p0 = m->getParameters(0);
    // A template with three floats receives a message with two integers. The types change to match
    // the message, and the count drops from three to two.
    ASSERT_TRUE(m->FromOSCBytes(Hex("2f610000 2c696900 00000001 00000002"), true));
    EXPECT_EQ(m->OSCParameterCount(), 2);
    // The first argument is the same object as before decoding, not a new one.
    EXPECT_EQ(m->getParameters(0).get(), p0.get());
    EXPECT_EQ(m->getParameters(1)->AsInt(), 2);
}

// With preserve set, the stored template stays as it was and each wildcard's text in the received
// address becomes that slot's name-parameter value.
TEST(OSCMethodCodec, PreserveFlagKeepsTheTemplateAndReadsNameParameters) {
    auto m = FromTemplate("/dmx/ch/*", "f", "Channel");
    ASSERT_TRUE(m->FromOSCBytes(Hex("2f646d78 2f63682f 31370000 2c660000 437f0000"), true));
    EXPECT_EQ(m->OSCMethodAddressUnresolved(), "/dmx/ch/*");
    EXPECT_EQ(m->getNameParametersvalueTx(0), "17");
    EXPECT_EQ(m->OSCMethodAddress(), "/dmx/ch/17");
    // With preserve cleared, the received address replaces the template outright.
    ASSERT_TRUE(m->FromOSCBytes(Hex("2f646d78 2f63682f 33000000 2c660000 437f0000"), false));
    EXPECT_EQ(m->OSCMethodAddressUnresolved(), "/dmx/ch/3");

    auto two = FromTemplate("/out*/eq/*", {}, "Out;Band");
    ASSERT_TRUE(two->FromOSCBytes(OSCStringBytes(QString("/out12/eq/4")) + Hex("2c000000"), true));
    EXPECT_EQ(two->getNameParametersvalueTx(0), "12");
    EXPECT_EQ(two->getNameParametersvalueTx(1), "4");

    // A received address without the template's text gives empty values, nothing outside.
    ASSERT_TRUE(two->FromOSCBytes(OSCStringBytes(QString("/zz")) + Hex("2c000000"), true));
    EXPECT_EQ(two->getNameParametersvalueTx(0), "");
    EXPECT_EQ(two->getNameParametersvalueTx(1), "");

    // This overload applies the footprint as the template before decoding. The name parameter and
    // the float argument are then read in the same call.
    const TOSCMethodFootprint fp = FP({"/in*/gain", "f", "", "", "", "", "", "Input"});
    auto viaFootprint = CreateOSCMethod();
    ASSERT_TRUE(viaFootprint->FromOSCBytes(
        OSCStringBytes(QString("/in7/gain")) + Hex("2c660000 3f800000"), fp));
    EXPECT_EQ(viaFootprint->getNameParametersvalueTx(0), "7");
    EXPECT_EQ(viaFootprint->getParameters(0)->AsFloat(), 1.0f);
}

// getNameParametersRx reads the wildcard values straight from the stored address against a given
// footprint. The method's own template is not used.
TEST(OSCMethodCodec, NameParameterOfAReceivedAddress) {
    const TOSCMethodFootprint fp = FP({"/out*/eq/*/gain"});
    auto m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved("/out3/eq/12/gain");
    EXPECT_EQ(m->getNameParametersRx(fp, 0), "3");
    EXPECT_EQ(m->getNameParametersRx(fp, 1), "12");
    // An index with no wildcard in the template gives an empty string.
    EXPECT_EQ(m->getNameParametersRx(fp, 2), "");
    const TOSCMethodFootprint tail = FP({"/dmx/ch/*"});
    m->SetOSCMethodAddressUnresolved("/dmx/ch/42/x");
    // A trailing "*" takes text only up to the next "/". The remaining "/x" is not part of the
    // value.
    EXPECT_EQ(m->getNameParametersRx(tail, 0), "42"); // cut at the first "/"
    m->SetOSCMethodAddressUnresolved("/d");
    EXPECT_EQ(m->getNameParametersRx(tail, 0), ""); // shorter than the template
}

// Hostile input: every case is dropped with an error and the method is left as it was.
TEST(OSCMethodCodec, MalformedMessagesAreRefusedWithoutTouchingTheMethod) {
    // Each case gives the message bytes and a piece of the error text that must be reported.
    struct Case {
        const char* what;
        const char* hex;
        const char* error; // a part of the error text
    } cases[] = {
        {"empty", "", "NUL"},
        {"address without NUL", "2f616263", "NUL"},
        {"address without padding", "2f6100", "padding"},
        {"tags without NUL", "2f610000 2c696969", "NUL"},
        {"tags without comma", "2f610000 69000000 00000001", "comma"},
        {"empty tag string", "2f610000 00000000", "comma"},
        {"int cut short", "2f610000 2c690000 0000", "past"},
        {"tags claim more ints", "2f610000 2c696900 00000001", "past"},
        {"string without NUL", "2f610000 2c730000 41424344", "NUL"},
        {"blob longer than packet", "2f610000 2c620000 00000010 01020304", "past"},
        {"blob size overflow", "2f610000 2c620000 ffffffff 01020304", "past"},
        {"blob size near 2^31", "2f610000 2c620000 7ffffffe 01020304", "past"},
        {"blob without padding", "2f610000 2c620000 00000002 0102", "padding"},
        {"unknown tag", "2f610000 2c786900 00000001", "Detected invalid OSC parameter: x"},
        {"pointer tag", "2f610000 2c700000", "Detected invalid OSC parameter: p"},
        {"unknown tag before data", "2f610000 2c686900 00000000 00000001 00000002",
         "Detected invalid OSC parameter: h"},
    };
    for (const auto& c : cases) {
        // Each case starts from a new method holding one integer 77 at "/keep". The checks that
        // follow prove a refused decode changes neither the address, the count nor the value.
        auto m = FromTemplate("/keep", "i");
        m->getParameters(0)->SetAsInt(77);
        QString err;
        EXPECT_FALSE(m->FromOSCBytes(Hex(c.hex), false, &err)) << c.what;
        EXPECT_TRUE(err.contains(c.error)) << c.what << ": " << err.toStdString();
        EXPECT_EQ(m->OSCMethodAddressUnresolved(), "/keep") << c.what;
        ASSERT_EQ(m->OSCParameterCount(), 1) << c.what;
        EXPECT_EQ(m->getParameters(0)->AsInt(), 77) << c.what;
    }
}

// Some leniency in decoding is intentional.
TEST(OSCMethodCodec, LenientWhereSendersDiffer) {
    // No type tag string at all: a message without arguments.
    auto bare = Received(Hex("2f6f7363 2f696e66 6f000000"));
    EXPECT_EQ(bare->OSCMethodAddress(), "/osc/info");
    EXPECT_EQ(bare->OSCParameterCount(), 0);
    // The four zero bytes that PadBlobs adds after an aligned blob are not skipped: a blob
    // at the end leaves them unread.
    auto m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved("/b");
    m->SetPadBlobs(true);
    m->OSCCreateParameter()->SetAsBlob("abcd");
    // The message is decoded with the padding still in place. The blob still decodes to its four
    // bytes.
    auto r = Received(m->AsOSCBytes());
    EXPECT_EQ(r->getParameters(0)->AsBlob(), "abcd");
}

// MatchOSCAddressPart compares a single address part. "*" matches any run of characters, including
// none, and "?" matches exactly one character. Both work on either side, so a wildcard in the
// second string matches too. Matching is case-sensitive.
TEST(OSCMethodMatch, PartsTable) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"*", "anything", true}, {"*", "", true},         {"*cd", "xxcd", true},
        {"*cd", "cd", true},     {"*cd", "d", false},     {"*cd", "xxce", false},
        {"ab*", "abc", true},    {"ab*", "xbc", false},   {"ab*cd", "abXY", true},
        {"a?c", "abc", true},    {"a??c", "abcc", false}, {"a??c", "a??c", true},
        {"*?", "x", true},       {"*?", "", false},       {"abc", "abd", false},
        {"abc", "abc", true},    {"ABC", "abc", false},   {"x", "*", true},
        {"abc", "a?c", true},
    };
    // Per the table, a leading "*" checks the text after it ("*cd" rejects "xxce"). A "*" after a
    // literal prefix accepts the rest unchecked ("ab*cd" accepts "abXY").
    for (const auto& c : cases)
        EXPECT_EQ(MatchOSCAddressPart(c.a, c.b), c.match) << c.a << " vs " << c.b;
}

// Whole addresses are compared part by part, so the number of parts must agree. A lone "*" on
// either side matches any address, and two empty addresses match.
TEST(OSCMethodMatch, AddressesTable) {
    struct Case {
        const char* received;
        const char* tmpl;
        bool match;
    } cases[] = {
        {"/dmx/ch/7", "/dmx/ch/*", true},
        {"/dmx/ch/", "/dmx/ch/*", true},
        {"/dmx/ch/7/x", "/dmx/ch/*", false},
        {"/a/b", "*", true},
        {"*", "/a/b/c", true},
        {"", "", true},
        {"/out3/eq/1", "/out*/eq/*", true},
        {"/in3/eq/1", "/out*/eq/*", false},
        {"/osc/info", "/osc/info", true},
        {"/osc/info", "/osc/infos", false},
    };
    // The received address comes first and the template second. Each is passed as a
    // std::string_view.
    for (const auto& c : cases)
        EXPECT_EQ(MatchOSCAddress(std::string_view(c.received), std::string_view(c.tmpl)), c.match)
            << c.received << " vs " << c.tmpl;
}

// IsCompatible needs the address to match the template and the argument types to agree pairwise.
// The counts must agree as well.
TEST(OSCMethodMatch, CompatibilityNeedsAddressAndArgumentTypes) {
    auto tmpl = FromTemplate("/dmx/ch/*", "f", "Channel");
    auto withInt = Received(OSCStringBytes(QString("/dmx/ch/4")) + Hex("2c690000 00000001"));
    auto withString = Received(OSCStringBytes(QString("/dmx/ch/4")) + Hex("2c730000 41000000"));
    auto noArgs = Received(OSCStringBytes(QString("/dmx/ch/4")) + Hex("2c000000"));
    auto wrongAddr = Received(OSCStringBytes(QString("/dmx/xx/4")) + Hex("2c660000 00000000"));
    // A float template accepts an integer argument, since scalar types are compatible with each
    // other. A string argument or no argument at all is refused.
    EXPECT_TRUE(tmpl->IsCompatible(withInt.get()));
    EXPECT_FALSE(tmpl->IsCompatible(withString.get()));
    EXPECT_FALSE(tmpl->IsCompatible(noArgs.get()));
    EXPECT_FALSE(tmpl->IsCompatible(wrongAddr.get()));
    // The footprint overload checks a decoded message against a template without first building a
    // method from it.
    EXPECT_TRUE(withInt->IsCompatible(FP({"/dmx/ch/*", "f"})));
}

// Float text depends on the default locale. The test sets United States English so two decimals
// with a point come out, and restores the previous locale at the end.
TEST(OSCMethodText, ToStringAndAsciiString) {
    QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const TOSCMethodFootprint fade = FP({"/dmx/set/fade", "f", "Fade", "", "Time"});
    auto m = CreateOSCMethod();
    m->FromFootprint(fade);
    m->getParameters(0)->SetAsFloat(1.5f);
    // The ASCII form puts an extra "/" in front of the address, then ";" after the address, after
    // the tag string and after each value.
    EXPECT_EQ(m->AsASCIIString("0x"), "//dmx/set/fade;f;1.50;");
    EXPECT_EQ(m->ToString(), "Fade: Time=1.50");

    const TOSCMethodFootprint ch =
        FP({"/dmx/ch/*", "fT", "Channel", "", "Value;Hidden", "", "m;oh", "Ch"});
    auto c = CreateOSCMethod();
    c->FromFootprint(ch, {"3"});
    c->getParameters(0)->SetAsFloat(2.0f);
    // ToString writes the method name, then each name parameter as name=value, then each visible
    // argument. The optional hidden "T" argument is left out here and in the ASCII form below.
    EXPECT_EQ(c->ToString(), "Channel: Ch=3 Value=2.00");
    EXPECT_EQ(c->AsASCIIString({}), "//dmx/ch/3;f;2.00;");

    auto info = CreateOSCMethod();
    info->FromFootprint(OSCFootprint_Info);
    // With no arguments, the tag field and the value list are both empty, which gives two ";" in a
    // row.
    EXPECT_EQ(info->AsASCIIString({}), "//osc/info;;");
    EXPECT_EQ(info->ToString(), "");
    QLocale::setDefault(saved);
}

// FromMethod copies the address template, argument values and names, the name parameters and their
// values, and the method's name and description. LocalFeedback, PadBlobs and the solver stay at
// the destination's own values.
TEST(OSCMethodCopy, FromMethodCopiesTheStoredFormOnly) {
    const TOSCMethodFootprint fp = FP({"/g*/v", "fs", "Gain", "Desc", "A;B", "", "", "N", "ND"});
    auto src = CreateOSCMethod();
    src->FromFootprint(fp, {"4"});
    src->getParameters(0)->SetAsFloat(3.0f);
    src->getParameters(1)->SetAsString("x");
    src->SetLocalFeedback(true);
    src->SetPadBlobs(true);
    int solver = 0;
    src->SetSolver(&solver);
    auto dst = CreateOSCMethod();
    dst->FromMethod(src.get());
    EXPECT_EQ(dst->AsOSCBytes(), src->AsOSCBytes());
    EXPECT_EQ(dst->OSCMethodName(), "Gain");
    EXPECT_EQ(dst->OSCMethodDescription(), "Desc");
    EXPECT_EQ(dst->getNameParametersvalueTx(0), "4");
    EXPECT_EQ(dst->getParameters(1)->Name(), "B");
    // The source set all three to non-default values, so these false and null results show they
    // were not copied.
    EXPECT_FALSE(dst->LocalFeedback());
    EXPECT_FALSE(dst->PadBlobs());
    EXPECT_EQ(dst->Solver(), nullptr);
    // Changing the source afterwards leaves the destination at 3.0, so the arguments are separate
    // objects.
    src->getParameters(0)->SetAsFloat(9.0f); // a copy, not shared
    EXPECT_EQ(dst->getParameters(0)->AsFloat(), 3.0f);
}

// Arguments created after SetSolver get the method's solver. A typed create sizes the data for
// that type, four bytes for a float.
TEST(OSCMethodParameters, SolverCreationAndRemoval) {
    auto m = CreateOSCMethod();
    int solver = 0;
    m->SetSolver(&solver);
    auto a = m->OSCCreateParameter();
    auto b = m->OSCCreateParameter(opFloat);
    EXPECT_EQ(a->Solver(), &solver);
    EXPECT_EQ(b->ParamType(), opFloat);
    EXPECT_EQ(b->AsBlob().size(), 4);
    // Removing by pointer takes out that object, and the later argument moves up to index 0.
    m->OSCDestroyParameter(a.get());
    EXPECT_EQ(m->OSCParameterCount(), 1);
    EXPECT_EQ(m->getParameters(0).get(), b.get());
    // Removing by an index past the end does nothing. A read past the end returns a null pointer.
    m->OSCDestroyParameter(3); // out of range: nothing
    m->OSCDestroyParameter(0);
    EXPECT_EQ(m->OSCParameterCount(), 0);
    EXPECT_FALSE(m->getParameters(0));
    m->OSCCreateParameter();
    m->OSCParametersClear();
    EXPECT_EQ(m->OSCParameterCount(), 0);
}

// The receiver keeps one method per distinct template. A footprint compatible with one already
// held is not added, and its callback is discarded with it.
TEST(OSCMethodReceiver, AddsOncePerCompatibleTemplateAndCallsTheRightCallback) {
    auto rx = CreateOSCMethodReceiver();
    QStringList calls;
    rx->AddOSCMethod(FP({"/dmx/ch/*", "f"}),
                     [&](IOSCServer*, IOSCMethod* m) { calls << "ch " + m->OSCMethodAddress(); });
    // Same address template, and the integer and float scalar types count as compatible, so this
    // is the duplicate.
    rx->AddOSCMethod(FP({"/dmx/ch/*", "i"}), // compatible with the first
                     [&](IOSCServer*, IOSCMethod*) { calls << "dup"; });
    rx->AddOSCMethod(FP({"/osc/info"}), nullptr);
    // The "i" duplicate was skipped, so the count is two. "/osc/info" was added even though its
    // callback is null.
    EXPECT_EQ(rx->OSCMethodCount(), 2);
    EXPECT_FALSE(rx->getOSCMethod(1)->LocalFeedback());

    auto ch = Received(OSCStringBytes(QString("/dmx/ch/9")) + Hex("2c660000 00000000"));
    // OSCMethodCallBack picks the entry by index. It does not compare the message's address, which
    // is why the channel message can go to entry 1.
    rx->OSCMethodCallBack(nullptr, ch.get(), 0);
    // Entry 1 has no callback of its own and no fallback is set yet, so nothing is recorded.
    rx->OSCMethodCallBack(nullptr, ch.get(), 1); // no own callback, no OnCallBack: nothing
    rx->SetOnCallBack([&](IOSCServer*, IOSCMethod*) { calls << "fallback"; });
    // With OnCallBack set, an entry without its own callback uses it.
    rx->OSCMethodCallBack(nullptr, ch.get(), 1);
    rx->OSCMethodCallBack(nullptr, ch.get(), 7); // out of range: nothing
    EXPECT_EQ(calls, QStringList({"ch /dmx/ch/9", "fallback"}));

    rx->DeleteOSCMethod(FP({"/dmx/ch/5", "i"}));
    EXPECT_EQ(rx->OSCMethodCount(), 1);
    // Deleting by method pointer removes that exact entry.
    rx->DeleteOSCMethod(rx->getOSCMethod(0).get());
    EXPECT_EQ(rx->OSCMethodCount(), 0);
}

// The predefined footprints set up address, argument types, method name and argument descriptions
// in one call.
TEST(OSCMethodFootprints, StandardVocabulary) {
    auto fport = CreateOSCMethod();
    fport->FromFootprint(OSCFootprint_FPort);
    fport->getParameters(0)->SetAsInt(8000);
    // The port goes out as a big-endian integer after the tag string.
    EXPECT_EQ(fport->AsOSCBytes(),
              OSCStringBytes(QString("/osc/fport")) + Hex("2c690000 00001f40"));
    EXPECT_EQ(fport->OSCMethodName(), "UDP Port");
    auto add = CreateOSCMethod();
    add->FromFootprint(OSCFootprint_Add);
    EXPECT_EQ(add->getParameters(0)->Description(),
              "Port to listen for the data (or 0 to use \"in\" port)");
    auto reply = CreateOSCMethod();
    reply->FromFootprint(OSCFootprint_InfoReply);
    EXPECT_EQ(reply->getParameters(0)->ParamType(), opString);
}

// A decoded argument kept by another holder is still valid after its method is destroyed.
TEST(OSCMethodParameters, AnArgumentHeldElsewhereOutlivesItsMethodUnchanged) {
    IntfPtr<IOSCParameter> kept;
    {
        // This method exists only inside the block and is destroyed when the block ends, while
        // kept still holds its first argument.
        auto m = Received(OSCStringBytes(QString("/k")) + Hex("2c730000 6b656570 00000000"));
        kept = m->getParameters(0);
    }
    // Messages decoded afterwards never take over an argument somebody still holds.
    for (int i = 0; i < 4; ++i) {
        // Each later decode has to produce a different argument object. The check below then
        // confirms that the kept one still has its type and text.
        auto other = Received(OSCStringBytes(QString("/o")) + Hex("2c730000 6f746800"));
        EXPECT_NE(other->getParameters(0).get(), kept.get());
    }
    EXPECT_EQ(kept->AsAnsiString(), "keep");
    EXPECT_EQ(kept->ParamType(), opString);
}

// FrameOSCText wraps the text between the two frame characters. It doubles an opening character
// inside the text and puts one in front of each closing character.
TEST(OSCMethodCopyText, FramingEscapesTheFrameCharacters) {
    struct Case {
        const char* text;
        const char* framed;
    } cases[] = {
        {"//osc/info;;", "#//osc/info;;\\"},
        {"a#b\\c", "#a##b#\\c\\"},
        {"x0x23y", "#x0x230x23y\\"}, // the byte "#" written in hex gets its escape in hex
        {"0x5c", "#0x230x5c\\"},
        {"0x41", "#0x41\\"},
        {"0x4", "#0x4\\"},
    };
    // A frame character written in hex after the marker gets its escape in hex too. A complete hex
    // code of another character, or one with too few digits, passes through unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(FrameOSCText(c.text, "0x", '#', '\\'), c.framed) << c.text;

    // The defaults are marker "0x", framing off, and "#" and "\\" as frame characters.
    QString marker;
    bool framing = true;
    GetOSCMethodCopyOptions(marker, framing);
    EXPECT_EQ(marker, "0x");
    EXPECT_FALSE(framing);
    QChar a, b;
    GetOSCMethodFrameChars(a, b);
    EXPECT_EQ(a, QChar('#'));
    EXPECT_EQ(b, QChar('\\'));
    SetOSCMethodCopyOptions("$", true);
    GetOSCMethodCopyOptions(marker, framing);
    EXPECT_EQ(marker, "$");
    EXPECT_TRUE(framing);
    // The copy options are process-wide, so the defaults are restored for later tests.
    SetOSCMethodCopyOptions("0x", false);
}
