// Stored form of OSC arguments and methods: XML nodes, files, and the clipboard.
#include "osc/OSC.CopyOptions.h"
#include "osc/OSC.Method.h"

#include "foundation/FMXClipboard.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// Creates a node with no parent under the given name. The file tests load into nodes named
// differently from the saved one.
IntfPtr<IXMLNode> NewNode(const char* AName = "Root") {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QString::fromLatin1(AName));
    return node;
}

// Every stored field of an argument, for comparing two of them.
struct Stored {
    // Compared with the defaulted ==, two arguments match only when type, visibility, raw value
    // bytes, name and description are all equal.
    int Type, Visibility;
    QByteArray Data;
    QString Name, Desc;
    bool operator==(const Stored&) const = default;
};
Stored StoredOf(IOSCParameter* p) {
    return {p->ParamType(), p->Visibility(), p->StoredData(), p->Name(), p->Description()};
}

// One argument of each type with a value that shows its bytes.
IntfPtr<IOSCMethod> MethodWithEveryType() {
    auto m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved(QStringLiteral("/all/types"));
    // Argument i gets type number i. The clipboard test relies on this when it looks arguments up
    // by opPointer and opInvalid.
    for (int t = 0; t < OSC_PARAMETER_TYPE_COUNT; ++t) {
        auto p = m->OSCCreateParameter(static_cast<TOSCParameterType>(t));
        switch (t) {
        case opInteger:
            p->SetAsInt(-123456);
            break;
        case opFloat:
            p->SetAsFloat(-2.75f);
            break;
        case opBlob:
            // The length 5 is passed so the leading zero byte is kept. The quote and dollar bytes
            // are in the value as well.
            p->SetAsBlob(QByteArray("\x00\xff\x10\"$", 5));
            break;
        case opString:
            // Holds non-ASCII letters plus <, &, > and quotes, all of which XML has to escape.
            p->SetAsString(QString::fromUtf8("Grüße <&> \"x\""));
            break;
        case opPointer:
            p->SetAsPointer(0xdeadbeef);
            break;
        case opUInteger:
            // An unsigned value with the high bit set, so it differs from what a signed integer
            // would store.
            p->SetAsUInt(0xfffffff0u);
            break;
        // The remaining types keep the value they were created with.
        default:
            break;
        }
        // The visibility cycles through 0, 1 and 2; a stored visibility of 3 is refused by the
        // loader, as a later test shows.
        p->SetVisibility(static_cast<TOSCParameterVisibility>(t % 3));
        p->SetName(QStringLiteral("Arg%1 <&>").arg(t));
        p->SetDescription(QStringLiteral("Help \"%1\"").arg(t));
    }
    return m;
}

// Compares the unresolved and resolved address, the name and description, every argument's stored
// fields, and the transmit name parameters. The counts are ASSERTed first so the loops never index
// past the shorter method.
void ExpectSameMethod(IOSCMethod* a, IOSCMethod* b) {
    EXPECT_EQ(a->OSCMethodAddressUnresolved(), b->OSCMethodAddressUnresolved());
    EXPECT_EQ(a->OSCMethodAddress(), b->OSCMethodAddress());
    EXPECT_EQ(a->OSCMethodName(), b->OSCMethodName());
    EXPECT_EQ(a->OSCMethodDescription(), b->OSCMethodDescription());
    ASSERT_EQ(a->OSCParameterCount(), b->OSCParameterCount());
    for (int i = 0; i < a->OSCParameterCount(); ++i)
        EXPECT_EQ(StoredOf(a->Parameter(i)), StoredOf(b->Parameter(i))) << "argument " << i;
    ASSERT_EQ(a->OSCNameParametersCountTx(), b->OSCNameParametersCountTx());
    for (int i = 0; i < a->OSCNameParametersCountTx(); ++i) {
        EXPECT_EQ(a->getNameParametersNameTx(i), b->getNameParametersNameTx(i));
        EXPECT_EQ(a->getNameParametersvalueTx(i), b->getNameParametersvalueTx(i));
        EXPECT_EQ(a->getNameParametersDescriptionTx(i), b->getNameParametersDescriptionTx(i));
    }
}

// The two wildcards take the name-parameter values in order. With "12" and "L", "*" becomes 12 and
// "?" becomes L, giving "/ch/12/gainL".
const TOSCMethodFootprint kGain{"/ch/*/gain?",   "fsi",         "Gain",
                                "Sets \"gain\"", "Level;Label", "L;Lb",
                                "m;ov;oh",       "Ch;Side",     "Channel;Left or right"};

} // namespace

TEST(OSCParameterXML, EveryTypeRoundTripsThroughANode) {
    auto src = MethodWithEveryType();
    auto owner = CreateOSCMethod();
    for (int i = 0; i < src->OSCParameterCount(); ++i) {
        IOSCParameter* p = src->Parameter(i);
        auto node = NewNode();
        p->SaveToXML(node.get());
        // Exactly five attributes, in the fixed order listed below, with the type stored as an
        // integer in the first one.
        ASSERT_EQ(node->AttributeCount(), 5);
        const char* names[] = {"OSCParam_Type", "OSCParam_Visibility", "OSCParam_Value",
                               "OSCParam_Name", "OSCParam_Desc"};
        for (int a = 0; a < 5; ++a)
            EXPECT_EQ(node->Attribute(a)->Name(), names[a]);
        EXPECT_EQ(node->Attribute(0)->AsInt(), p->ParamType());

        // The argument is loaded into a string argument, so its type has to come from the node.
        auto q = owner->OSCCreateParameter(opString);
        ASSERT_TRUE(q->LoadFromXML(node.get())) << "type " << i;
        EXPECT_EQ(StoredOf(q.get()), StoredOf(p)) << "type " << i;
        if (p->ParamType() != opPointer && p->ParamType() != opInvalid) {
            EXPECT_EQ(q->AsOSCBytes(true), p->AsOSCBytes(true));
        }
    }
}

// Saving again replaces the five attributes rather than adding more, and loading gives the later
// value 2.
TEST(OSCParameterXML, SavingTwiceIntoOneNodeKeepsOneAttributeEach) {
    auto m = CreateOSCMethod();
    auto p = m->OSCCreateParameter(opInteger);
    auto node = NewNode();
    p->SetAsInt(1);
    p->SaveToXML(node.get());
    p->SetAsInt(2);
    p->SaveToXML(node.get());
    EXPECT_EQ(node->AttributeCount(), 5);
    auto q = m->OSCCreateParameter();
    ASSERT_TRUE(q->LoadFromXML(node.get()));
    EXPECT_EQ(q->AsInt(), 2);
}

TEST(OSCParameterXML, AStoredValueThatDoesNotFitIsRefused) {
    struct Case {
        const char* What;
        const char* Type;
        const char* Visibility;
        const char* Value; // hex pairs; nullptr leaves the attribute out
    } cases[] = {
        {"integer of 3 bytes", "1", "0", "010203"},
        {"float of 5 bytes", "2", "0", "0102030405"},
        {"unsigned of no bytes", "9", "0", ""},
        {"pointer of 8 bytes", "8", "0", "0102030405060708"},
        {"integer without value", "1", "0", nullptr},
        {"integer with broken hex", "1", "0", "01zz0304"},
        {"unknown type", "10", "0", ""},
        {"negative type", "-1", "0", ""},
        {"type not a number", "x", "0", ""},
        {"unknown visibility", "7", "3", ""},
        {"no type", nullptr, "0", ""},
        {"no visibility", "7", nullptr, ""},
    };
    auto m = CreateOSCMethod();
    auto p = m->OSCCreateParameter(opFloat);
    p->SetAsFloat(1.5f);
    p->SetName(QStringLiteral("Keep"));
    // Each refused load must leave every stored field as it was, including the name, even though
    // every node carries the name "Other".
    const Stored before = StoredOf(p.get());
    for (const Case& c : cases) {
        auto node = NewNode();
        // An attribute is added only when its field is non-null, which is how the "no type", "no
        // visibility" and "without value" cases leave it out.
        if (c.Type) node->AddAttribute(QStringLiteral("OSCParam_Type"))->SetAsStr(c.Type);
        if (c.Visibility)
            node->AddAttribute(QStringLiteral("OSCParam_Visibility"))->SetAsStr(c.Visibility);
        if (c.Value) node->AddAttribute(QStringLiteral("OSCParam_Value"))->SetAsStr(c.Value);
        node->AddAttribute(QStringLiteral("OSCParam_Name"))->SetAsStr(QStringLiteral("Other"));
        EXPECT_FALSE(p->LoadFromXML(node.get())) << c.What;
        EXPECT_EQ(StoredOf(p.get()), before) << c.What;
    }
    // The fitting form of the same node is taken.
    auto node = NewNode();
    node->AddAttribute(QStringLiteral("OSCParam_Type"))->SetAsStr(QStringLiteral("1"));
    node->AddAttribute(QStringLiteral("OSCParam_Visibility"))->SetAsStr(QStringLiteral("2"));
    // The four bytes 07 00 00 00 read back as 7, so the stored integer comes least significant
    // byte first. The node has no name attribute, so the load clears the name "Keep".
    node->AddAttribute(QStringLiteral("OSCParam_Value"))->SetAsBytes(QByteArray("\x07\0\0\0", 4));
    EXPECT_TRUE(p->LoadFromXML(node.get()));
    EXPECT_EQ(p->AsInt(), 7);
    EXPECT_EQ(p->Visibility(), opvOptionalVisible);
    EXPECT_EQ(p->Name(), "");
}

TEST(OSCMethodXML, NameParametersAndArgumentsRoundTripThroughANodeAndAFile) {
    auto src = CreateOSCMethod();
    src->FromFootprint(kGain, {QStringLiteral("12"), QStringLiteral("L")});
    src->getParameters(0)->SetAsFloat(0.25f);
    src->getParameters(1)->SetAsString(QStringLiteral("Vox <1> & \"2\""));
    src->getParameters(2)->SetAsInt(-4);
    ASSERT_EQ(src->OSCMethodAddress(), "/ch/12/gainL");

    auto node = NewNode("OSCMethod");
    src->SaveToXML(node.get());
    // The stored address is the pattern, not the resolved "/ch/12/gainL". The values that resolve
    // it are stored separately as name parameters.
    EXPECT_EQ(node->Attribute(QStringLiteral("OSCMethodAddress"))->AsStr(), "/ch/*/gain?");
    auto params = node->Child(QStringLiteral("OSCMethodParameters"));
    ASSERT_TRUE(params);
    EXPECT_EQ(params->Attribute(QStringLiteral("Count"))->AsInt(), 3);
    // Children are numbered from 0: three arguments give OSCMethodParameter0 to
    // OSCMethodParameter2, and OSCMethodNameParam1 holds the second value, "L".
    EXPECT_TRUE(params->Child(QStringLiteral("OSCMethodParameter2")));
    auto names = node->Child(QStringLiteral("OSCMethodNameParams"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->Attribute(QStringLiteral("Count"))->AsInt(), 2);
    EXPECT_EQ(names->Child(QStringLiteral("OSCMethodNameParam1"))
                  ->Attribute(QStringLiteral("OSCMethodNameParam_Value"))
                  ->AsStr(),
              "L");

    int solver = 0;
    auto viaNode = CreateOSCMethod();
    // The solver set on the method before loading carries over to the arguments the load creates.
    // Argument 1 reports the same pointer.
    viaNode->SetSolver(&solver);
    ASSERT_TRUE(viaNode->LoadFromXML(node.get()));
    ExpectSameMethod(viaNode.get(), src.get());
    EXPECT_EQ(viaNode->AsOSCBytes(), src->AsOSCBytes());
    EXPECT_EQ(viaNode->getParameters(1)->Solver(), &solver);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("method.xml"));
    // The file round trip must give the same method and the same wire bytes as loading straight
    // from the node.
    node->SaveToFile(file);
    auto loaded = NewNode("Other");
    loaded->LoadFromFile(file);
    auto viaFile = CreateOSCMethod();
    ASSERT_TRUE(viaFile->LoadFromXML(loaded.get()));
    ExpectSameMethod(viaFile.get(), src.get());
    EXPECT_EQ(viaFile->AsOSCBytes(), src->AsOSCBytes());
}

TEST(OSCMethodXML, AReceivedAddressWithWildcardsIsStoredAndCopiedAsItIsSent) {
    // A received message sends its address as it came, "*" and "?" included; stored and
    // loaded, or copied, it sends the same bytes. A template keeps its own name parameters.
    const QByteArray mute("/out*/gain/mute\0,T\0\0", 20);
    // "/in?/x*y" is 8 bytes, padded with four zeros to 12; ",i" padded to 4 makes 16; the
    // big-endian integer 7 brings the total to 20.
    const QByteArray pattern("/in?/x*y\0\0\0\0,i\0\0\0\0\0\x07", 20);
    for (const QByteArray& bytes : {mute, pattern}) {
        auto received = CreateOSCMethod();
        ASSERT_TRUE(received->FromOSCBytes(bytes, false));
        ASSERT_EQ(received->AsOSCBytes(), bytes);
        auto node = NewNode("OSCMethod");
        received->SaveToXML(node.get());
        auto loaded = CreateOSCMethod();
        ASSERT_TRUE(loaded->LoadFromXML(node.get()));
        EXPECT_EQ(loaded->AsOSCBytes(), bytes);
        EXPECT_EQ(loaded->OSCMethodAddressUnresolved(), received->OSCMethodAddressUnresolved());
        auto copy = CreateOSCMethod();
        // A copy made with FromMethod must send the same bytes as the received message, wildcards
        // included.
        copy->FromMethod(received.get());
        EXPECT_EQ(copy->AsOSCBytes(), bytes);
        // Saved again, the loaded one is stored the same way.
        auto again = NewNode("OSCMethod");
        loaded->SaveToXML(again.get());
        auto twice = CreateOSCMethod();
        ASSERT_TRUE(twice->LoadFromXML(again.get()));
        EXPECT_EQ(twice->AsOSCBytes(), bytes);
    }
    // A template resolves its wildcards, named or not, and is stored as it is.
    const TOSCMethodFootprint unnamed{"/sim/*", "i", "", "", "", "", "", "", ""};
    auto templ = CreateOSCMethod();
    templ->FromFootprint(unnamed);
    auto node = NewNode("OSCMethod");
    templ->SaveToXML(node.get());
    EXPECT_EQ(node->Child(QStringLiteral("OSCMethodNameParams"))
                  ->Attribute(QStringLiteral("Count"))
                  ->AsInt(),
              0);
    auto loaded = CreateOSCMethod();
    ASSERT_TRUE(loaded->LoadFromXML(node.get()));
    EXPECT_EQ(loaded->OSCMethodAddress(), QStringLiteral("/sim/"));
}

TEST(OSCMethodXML, EveryArgumentTypeRoundTripsThroughAFile) {
    auto src = MethodWithEveryType();
    auto node = NewNode("OSCMethod");
    src->SaveToXML(node.get());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("all.xml"));
    node->SaveToFile(file);
    auto loaded = NewNode("X");
    loaded->LoadFromFile(file);
    auto dst = CreateOSCMethod();
    ASSERT_TRUE(dst->LoadFromXML(loaded.get()));
    ExpectSameMethod(dst.get(), src.get());
}

TEST(OSCMethodXML, ANodeThatIsNoWholeMethodLeavesTheMethodAsItWas) {
    auto src = CreateOSCMethod();
    src->FromFootprint(kGain, {QStringLiteral("3"), QStringLiteral("R")});
    struct Case {
        const char* What;
        std::function<void(IXMLNode*)> Spoil;
    } cases[] = {
        {"argument value too short",
         [](IXMLNode* n) {
             // Argument 2 is the integer of "fsi". One byte "00" is too short for its value.
             n->Child(QStringLiteral("OSCMethodParameters"))
                 ->Child(QStringLiteral("OSCMethodParameter2"))
                 ->Attribute(QStringLiteral("OSCParam_Value"))
                 ->SetAsStr(QStringLiteral("00"));
         }},
        {"argument count beyond the children",
         [](IXMLNode* n) {
             // A count of 4 with only three children means one argument is missing.
             n->Child(QStringLiteral("OSCMethodParameters"))
                 ->Attribute(QStringLiteral("Count"))
                 ->SetAsInt(4);
         }},
        {"negative name-parameter count",
         [](IXMLNode* n) {
             n->Child(QStringLiteral("OSCMethodNameParams"))
                 ->Attribute(QStringLiteral("Count"))
                 ->SetAsInt(-1);
         }},
        {"name parameter child renamed",
         [](IXMLNode* n) {
             // Renaming the second child leaves the two declared name parameters with only one
             // child found.
             n->Child(QStringLiteral("OSCMethodNameParams"))
                 ->Child(QStringLiteral("OSCMethodNameParam1"))
                 ->SetNodeName(QStringLiteral("Something"));
         }},
        {"no argument list",
         [](IXMLNode* n) { n->DeleteChild(QStringLiteral("OSCMethodParameters")); }},
        {"no address", [](IXMLNode* n) { n->DeleteAttribute(QStringLiteral("OSCMethodAddress")); }},
    };
    for (const Case& c : cases) {
        auto node = NewNode("OSCMethod");
        src->SaveToXML(node.get());
        c.Spoil(node.get());
        auto dst = CreateOSCMethod();
        // Before each load, dst is an fport message holding 9000 with no name parameters. A
        // refused load must leave both its bytes and that count unchanged.
        dst->FromFootprint(OSCFootprint_FPort);
        dst->getParameters(0)->SetAsInt(9000);
        const QByteArray before = dst->AsOSCBytes();
        EXPECT_FALSE(dst->LoadFromXML(node.get())) << c.What;
        EXPECT_EQ(dst->AsOSCBytes(), before) << c.What;
        EXPECT_EQ(dst->OSCNameParametersCountTx(), 0) << c.What;
    }
}

// Float text depends on the locale: US English gives "1.50". The copy options are saved and
// restored because the tests change them.
struct OSCMethodClipboard : ::testing::Test {
    void SetUp() override {
        FLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        GetOSCMethodCopyOptions(FMarker, FFraming);
    }
    void TearDown() override {
        SetOSCMethodCopyOptions(FMarker, FFraming);
        QLocale::setDefault(FLocale);
    }
    QLocale FLocale;
    QString FMarker;
    bool FFraming = false;
};

TEST_F(OSCMethodClipboard, CopyPutsXmlAndLatin1TextWithAndWithoutFraming) {
    auto info = CreateOSCMethod();
    info->FromFootprint(OSCFootprint_Info);
    CopyOSCMethodToClipboard(info.get(), QStringLiteral("0x"), false);
    ASSERT_TRUE(Clipboard()->HasFormat(GetOSCMethodClipboardFormat()));
    // The address comes first, then the types and the values, separated by ";". An empty argument
    // list leaves both fields empty.
    EXPECT_EQ(Clipboard()->AsText(), "//osc/info;;");
    // The clipboard's text bytes end with a zero byte, making 13 bytes for 12 characters.
    EXPECT_EQ(Clipboard()->ToBytes(ClipboardTextFormat), QByteArray("//osc/info;;\0", 13));

    // A string with a frame character and one outside Latin-1.
    auto m = CreateOSCMethod();
    m->FromFootprint(kGain, {QStringLiteral("1"), QStringLiteral("#")});
    m->getParameters(0)->SetAsFloat(1.5f);
    m->getParameters(1)->SetAsString(QString::fromUtf8("a#\\é€"));
    m->getParameters(2)->SetVisibility(opvOptionalHidden);
    CopyOSCMethodToClipboard(m.get(), QStringLiteral("0x"), true);
    EXPECT_TRUE(Clipboard()->HasFormat(GetOSCMethodClipboardFormat()));
    // The hidden integer is left out of both types and values. "é" is written as $E9, and "€",
    // outside Latin-1, becomes "?".
    const QString plain = QStringLiteral("//ch/1/gain#;fs;1.50;\"a#\\$E9?\";");
    EXPECT_EQ(m->AsASCIIString({}), plain);
    // Framing adds "#" in front and "\" at the end, doubles each "#" and puts "#" before each "\".
    // So "a#\" becomes "a###\".
    EXPECT_EQ(Clipboard()->AsText(), QStringLiteral("#//ch/1/gain##;fs;1.50;\"a###\\$E9?\";\\"));

    // The stored options are the second form's.
    SetOSCMethodCopyOptions(QStringLiteral("0x"), false);
    // Without explicit options the stored ones are used: "0x" and no framing, giving the plain
    // text.
    CopyOSCMethodToClipboard(m.get());
    EXPECT_EQ(Clipboard()->AsText(), plain);

    auto pasted = CreateOSCMethod();
    // Pasting restores the hidden third argument too, which the text form leaves out.
    ASSERT_TRUE(PasteOSCMethodFromClipboard(pasted.get()));
    ExpectSameMethod(pasted.get(), m.get());
    EXPECT_EQ(pasted->AsOSCBytes(), m->AsOSCBytes());
}

TEST_F(OSCMethodClipboard, PasteRoundTripsAfterAFramedCopy) {
    auto m = MethodWithEveryType();
    // Indexed by type number, as MethodWithEveryType builds them. The pointer argument becomes an
    // integer and the invalid one becomes true.
    m->getParameters(opPointer)->SetParamType(opInteger); // the text form needs wire values
    m->getParameters(opInvalid)->SetParamType(opTrue);
    SetOSCMethodCopyOptions(QStringLiteral("0x"), true);
    CopyOSCMethodToClipboard(m.get());
    EXPECT_TRUE(Clipboard()->AsText().startsWith(QLatin1Char('#')));
    auto pasted = CreateOSCMethod();
    ASSERT_TRUE(PasteOSCMethodFromClipboard(pasted.get()));
    ExpectSameMethod(pasted.get(), m.get());
}

TEST_F(OSCMethodClipboard, PasteWithoutAMethodOnTheClipboardChangesNothing) {
    auto m = CreateOSCMethod();
    m->FromFootprint(OSCFootprint_FPort);
    m->getParameters(0)->SetAsInt(8000);
    const QByteArray before = m->AsOSCBytes();

    // Text alone, without the method's own format, is refused even though it is a valid method
    // text.
    Clipboard()->SetAsText(QStringLiteral("//osc/fport;i;1;"));
    EXPECT_FALSE(PasteOSCMethodFromClipboard(m.get()));
    EXPECT_EQ(m->AsOSCBytes(), before);

    // Something under the format's name that is no method at all.
    Clipboard()->Assign(GetOSCMethodClipboardFormat(), QByteArray("not xml <<<"));
    EXPECT_FALSE(PasteOSCMethodFromClipboard(m.get()));
    EXPECT_EQ(m->AsOSCBytes(), before);

    // With the clipboard empty, paste fails and the method keeps its bytes.
    Clipboard()->Clear();
    EXPECT_FALSE(PasteOSCMethodFromClipboard(m.get()));
    EXPECT_EQ(m->AsOSCBytes(), before);
}
