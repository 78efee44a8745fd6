// The node tree and the typed attribute encodings.
#include "foundation/XML.Impl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

using namespace korvel;

namespace {

// CreateXMLNode(nullptr) leaves the name "NodeX", so tests rename the node; by default the root is
// called "Root".
IntfPtr<IXMLNode> NewRoot(const QString& AName = QStringLiteral("Root")) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(AName);
    return node;
}

// Returns the Message of the korvel Exception the action throws, or a fixed marker when it throws
// nothing, so a case table can compare error texts as plain strings. Exceptions of other types are
// not caught and fail the test.
QString ExceptionText(const std::function<void()>& AAction) {
    try {
        AAction();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

TEST(XMLNode, NewNodeIsNamedNodeXAndHasNoParent) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    EXPECT_EQ(node->NodeName(), QStringLiteral("NodeX"));
    EXPECT_FALSE(node->ParentNode());
    EXPECT_EQ(node->ChildCount(), 0);
    EXPECT_EQ(node->AttributeCount(), 0);
}

TEST(XMLNode, NameRulesGiveTheSystemsMessages) {
    auto root = NewRoot();
    auto a = root->AddChild(QStringLiteral("Alpha"));
    root->AddChild(QStringLiteral("Beta"));
    struct Case {
        QString Name;
        QString Message;
    } cases[] = {
        {QStringLiteral("Has Space"), QStringLiteral("NodeNames cannot have spaces")},
        {QString(), QStringLiteral("NodeNames cannot be blank")},
        {QStringLiteral("BETA"), QStringLiteral("Name already in use")},
    };
    for (const auto& c : cases) {
        // A rename clash gives "Name already in use" with no name after it, unlike AddChild and
        // AddAttribute, which add ": " and the name.
        EXPECT_EQ(ExceptionText([&] { a->SetNodeName(c.Name); }), c.Message)
            << c.Name.toStdString();
        EXPECT_EQ(a->NodeName(), QStringLiteral("Alpha"));
    }
    // Changing only the case of its own name is not a clash with itself.
    a->SetNodeName(QStringLiteral("ALPHA"));
    EXPECT_EQ(a->NodeName(), QStringLiteral("ALPHA"));
}

// AddAttribute gives the same message for a space as node names do. The counts of 1 at the end
// show that nothing was added by any of the three refused calls.
TEST(XMLNode, AddChildAndAddAttributeRefuseNamesInUseWithoutRegardToCase) {
    auto root = NewRoot();
    root->AddChild(QStringLiteral("Channels"));
    root->AddAttribute(QStringLiteral("Name"));
    EXPECT_EQ(ExceptionText([&] { root->AddChild(QStringLiteral("channels")); }),
              QStringLiteral("Name already in use: channels"));
    EXPECT_EQ(ExceptionText([&] { root->AddAttribute(QStringLiteral("NAME")); }),
              QStringLiteral("Name already in use: NAME"));
    EXPECT_EQ(ExceptionText([&] { root->AddAttribute(QStringLiteral("a b")); }),
              QStringLiteral("NodeNames cannot have spaces"));
    EXPECT_EQ(root->ChildCount(), 1);
    EXPECT_EQ(root->AttributeCount(), 1);
}

TEST(XMLNode, LookupsByNameAndCase) {
    auto root = NewRoot();
    auto channels = root->AddChild(QStringLiteral("Channels"));
    auto attribute = root->AddAttribute(QStringLiteral("Version"));
    // Child and Attribute looked up by name ignore case, but ChildIndex by name compares exactly:
    // "channels" finds the node here yet gives -1 on the next line.
    EXPECT_EQ(root->Child(QStringLiteral("channels")).get(), channels.get());
    EXPECT_EQ(root->ChildIndex(QStringLiteral("channels")), -1);
    EXPECT_EQ(root->ChildIndex(QStringLiteral("Channels")), 0);
    EXPECT_EQ(root->ChildIndex(channels.get()), 0);
    EXPECT_EQ(root->Attribute(QStringLiteral("VERSION")).get(), attribute.get());
    EXPECT_FALSE(root->Child(QStringLiteral("Missing")));
    // Indexes out of range, such as 5 with one child or -1, give a null pointer instead of
    // throwing.
    EXPECT_FALSE(root->Child(5));
    EXPECT_FALSE(root->Attribute(-1));
    // Deleting by name compares exactly.
    root->DeleteAttribute(QStringLiteral("version"));
    EXPECT_EQ(root->AttributeCount(), 1);
    root->DeleteAttribute(QStringLiteral("Version"));
    EXPECT_EQ(root->AttributeCount(), 0);
    root->DeleteChild(QStringLiteral("channels"));
    EXPECT_EQ(root->ChildCount(), 1);
    root->DeleteChild(QStringLiteral("Channels"));
    EXPECT_EQ(root->ChildCount(), 0);
    // The deleted child is still held by the test's pointer, and its parent link is now cleared.
    EXPECT_FALSE(channels->ParentNode());
}

TEST(XMLNode, SiblingsAndEnds) {
    auto root = NewRoot();
    EXPECT_FALSE(root->FirstChild());
    EXPECT_FALSE(root->LastChild());
    auto a = root->AddChild(QStringLiteral("A"));
    auto b = root->AddChild(QStringLiteral("B"));
    auto c = root->AddChild(QStringLiteral("C"));
    EXPECT_EQ(root->FirstChild().get(), a.get());
    EXPECT_EQ(root->LastChild().get(), c.get());
    EXPECT_EQ(a->NextSibling().get(), b.get());
    EXPECT_EQ(c->PrevSibling().get(), b.get());
    EXPECT_FALSE(a->PrevSibling());
    EXPECT_FALSE(c->NextSibling());
    // A root has no siblings, so NextSibling on it gives null.
    EXPECT_FALSE(root->NextSibling());
}

TEST(XMLNode, ReparentingMovesTheChildAndKeepsItAlive) {
    auto first = NewRoot(QStringLiteral("First"));
    auto second = NewRoot(QStringLiteral("Second"));
    // Only a raw pointer is kept, so the parent is the only owner. The move to second must keep
    // the node alive while it passes between the two parents.
    IXMLNode* child = first->AddChild(QStringLiteral("Child")).get(); // held by its parent only
    child->SetParentNode(second.get());
    EXPECT_EQ(first->ChildCount(), 0);
    ASSERT_EQ(second->ChildCount(), 1);
    EXPECT_EQ(second->Child(0).get(), child);
    EXPECT_EQ(child->ParentNode().get(), second.get());
    // AddChild (node) takes the child over from its parent, once.
    first->AddChild(child);
    // The second call finds the node already a child of first and adds nothing, so the count stays
    // at 1.
    first->AddChild(child);
    EXPECT_EQ(first->ChildCount(), 1);
    EXPECT_EQ(second->ChildCount(), 0);
    // A node cannot go below itself or its own descendants.
    auto grandchild = CreateXMLNode(child);
    EXPECT_THROW(first->SetParentNode(grandchild.get()), Exception);
    EXPECT_THROW(child->SetParentNode(child), Exception);
    // After both refusals the child is still under first.
    EXPECT_EQ(child->ParentNode().get(), first.get());
}

TEST(XMLNode, ChildOutlivesItsParentWithoutParentLink) {
    IntfPtr<IXMLNode> child;
    {
        auto root = NewRoot();
        child = root->AddChild(QStringLiteral("Kept"));
        root->AddAttribute(QStringLiteral("A"));
    }
    // The root died when the scope closed, and the child held by the test is left with no parent
    // rather than a link to a freed node.
    EXPECT_FALSE(child->ParentNode());
    EXPECT_EQ(child->NodeName(), QStringLiteral("Kept"));
}

// Clear drops attributes and children but keeps the node's name and value, and each dropped child
// loses its parent link.
TEST(XMLNode, ClearDropsAttributesAndChildrenButKeepsNameAndValue) {
    auto root = NewRoot();
    root->SetNodeValue(QStringLiteral("text"));
    auto attribute = root->AddAttribute(QStringLiteral("A"));
    auto child = root->AddChild(QStringLiteral("C"));
    root->Clear();
    EXPECT_EQ(root->ChildCount(), 0);
    EXPECT_EQ(root->AttributeCount(), 0);
    EXPECT_EQ(root->NodeName(), QStringLiteral("Root"));
    EXPECT_EQ(root->NodeValue(), QStringLiteral("text"));
    EXPECT_FALSE(child->ParentNode());
    // A detached attribute can be renamed freely.
    attribute->SetName(QStringLiteral("B"));
    EXPECT_EQ(attribute->Name(), QStringLiteral("B"));
}

TEST(XMLNode, AttributeRenameChecksItsNode) {
    auto root = NewRoot();
    auto a = root->AddAttribute(QStringLiteral("A"));
    root->AddAttribute(QStringLiteral("B"));
    // Attribute names clash regardless of case, so "b" is refused next to "B". Renaming to "a"
    // only changes the case of the attribute's own name, so it is allowed.
    EXPECT_EQ(ExceptionText([&] { a->SetName(QStringLiteral("b")); }),
              QStringLiteral("Name already in use"));
    EXPECT_EQ(ExceptionText([&] { a->SetName(QString()); }),
              QStringLiteral("NodeNames cannot be blank"));
    a->SetName(QStringLiteral("a"));
    EXPECT_EQ(a->Name(), QStringLiteral("a"));
}

// CopyToNode replaces the destination's name, children and attributes. The "Stale" child is gone
// and the "Name" attribute holds the copied value, not a second entry. The copied child's parent
// is the destination.
TEST(XMLNode, CopyToNodeReplacesTheDestination) {
    auto source = NewRoot(QStringLiteral("Device"));
    source->AddAttribute(QStringLiteral("Name"))->SetAsStr(QStringLiteral("A & B"));
    source->AddChild(QStringLiteral("Channels"))->SetNodeValue(QStringLiteral("x"));
    auto dest = NewRoot(QStringLiteral("Old"));
    dest->AddChild(QStringLiteral("Stale"));
    dest->AddAttribute(QStringLiteral("Name"));
    source->CopyToNode(dest.get());
    EXPECT_EQ(dest->NodeName(), QStringLiteral("Device"));
    ASSERT_EQ(dest->ChildCount(), 1);
    EXPECT_EQ(dest->Child(0)->NodeName(), QStringLiteral("Channels"));
    EXPECT_EQ(dest->Child(0)->NodeValue(), QStringLiteral("x"));
    EXPECT_EQ(dest->Attribute(QStringLiteral("Name"))->AsStr(), QStringLiteral("A & B"));
    EXPECT_EQ(dest->Child(0)->ParentNode().get(), dest.get());
    // The source is untouched.
    EXPECT_EQ(source->ChildCount(), 1);
}

// A float is stored as the sixteen upper-case hex digits of the double's bytes, in the order they
// lie in memory, and it reads back exactly. The NaN case checks only that a NaN comes back.
TEST(XMLAttribute, FloatIsSixteenHexDigitsInMemoryOrder) {
    auto a = NewRoot()->AddAttribute(QStringLiteral("F"));
    struct Case {
        double Value;
        const char* Text;
    } cases[] = {
        {1.0, "000000000000F03F"},
        {-2.5, "00000000000004C0"},
        {0.0, "0000000000000000"},
        {0.1, "9A9999999999B93F"},
    };
    for (const auto& c : cases) {
        a->SetAsFloat(c.Value);
        EXPECT_EQ(a->AsStr(), QLatin1String(c.Text));
        EXPECT_EQ(a->AsFloat(), c.Value);
    }
    a->SetAsFloat(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(a->AsFloat()));
    // Bytes without valid hex digits read as zero: here the last one.
    a->SetAsStr(QStringLiteral("000000000000F03"));
    // "000000000000F03" has 15 digits: seven full pairs give 00 00 00 00 00 00 F0, and the lone
    // final "3" is not a full pair, so the eighth byte is 0.
    const unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0};
    double expected;
    std::memcpy(&expected, bytes, sizeof expected);
    EXPECT_EQ(a->AsFloat(), expected);
    a->SetAsStr(QStringLiteral("zz"));
    // With no valid pair at all, every byte is zero and the value reads as 0.0.
    EXPECT_EQ(a->AsFloat(), 0.0);
}

// SetAsInt writes plain decimal. Reading accepts a sign, leading blanks, and "$" or "0x" for hex.
// Anything that will not parse, or that has trailing characters like "12x", reads as 0, and so
// does a value outside int: 2147483648, one past INT_MAX, gives 0 and is not clamped.
TEST(XMLAttribute, IntegerText) {
    auto a = NewRoot()->AddAttribute(QStringLiteral("I"));
    a->SetAsInt(-42);
    EXPECT_EQ(a->AsStr(), QStringLiteral("-42"));
    struct Case {
        const char* Text;
        int Value;
    } cases[] = {{"17", 17},
                 {"-17", -17},
                 {"+5", 5},
                 {"  9", 9},
                 {"$FF", 255},
                 {"0x10", 16},
                 {"abc", 0},
                 {"", 0},
                 {"12x", 0},
                 {"2147483647", INT_MAX},
                 {"-2147483648", INT_MIN},
                 {"2147483648", 0},
                 {"99999999999999999999", 0}};
    for (const auto& c : cases) {
        a->SetAsStr(QLatin1String(c.Text));
        EXPECT_EQ(a->AsInt(), c.Value) << c.Text;
    }
}

TEST(XMLAttribute, BooleanText) {
    auto a = NewRoot()->AddAttribute(QStringLiteral("B"));
    a->SetAsBool(true);
    EXPECT_EQ(a->AsStr(), QStringLiteral("-1"));
    a->SetAsBool(false);
    EXPECT_EQ(a->AsStr(), QStringLiteral("0"));
    struct Case {
        const char* Text;
        bool Value;
    } cases[] = {{"-1", true},   {"0", false},     {"1", true},    {"2.5", true}, {"TRUE", true},
                 {"true", true}, {"False", false}, {"yes", false}, {"", false},   {"0.0", false}};
    for (const auto& c : cases) {
        a->SetAsStr(QLatin1String(c.Text));
        EXPECT_EQ(a->AsBool(), c.Value) << c.Text;
    }
}

// Unlike AsFloat's hex form, AsFloatDirect reads decimal text, with a point or a comma and with an
// exponent. Text it cannot read throws, and the message quotes that text.
TEST(XMLAttribute, FloatDirectAcceptsPointOrComma) {
    auto a = NewRoot()->AddAttribute(QStringLiteral("D"));
    a->SetAsStr(QStringLiteral("1.5"));
    EXPECT_EQ(a->AsFloatDirect(), 1.5);
    a->SetAsStr(QStringLiteral("-2,25"));
    EXPECT_EQ(a->AsFloatDirect(), -2.25);
    a->SetAsStr(QStringLiteral("1e3"));
    EXPECT_EQ(a->AsFloatDirect(), 1000.0);
    a->SetAsStr(QStringLiteral("abc"));
    EXPECT_EQ(ExceptionText([&] { a->AsFloatDirect(); }),
              QStringLiteral("'abc' is not a valid floating point value"));
}

// Bytes are written as upper-case hex pairs. Reading stops at the first pair that is not two hex
// digits: "0A0" drops the lone final digit, "0aG1ff" stops at "G1" and loses "ff", and "ab cd"
// stops at the space.
TEST(XMLAttribute, BytesAsHexPairs) {
    auto a = NewRoot()->AddAttribute(QStringLiteral("Bytes"));
    a->SetAsBytes(QByteArray::fromHex("00ff10ab"));
    EXPECT_EQ(a->AsStr(), QStringLiteral("00FF10AB"));
    EXPECT_EQ(a->AsBytes(), QByteArray::fromHex("00ff10ab"));
    struct Case {
        const char* Text;
        const char* Hex;
    } cases[] = {{"0A0", "0a"}, {"0aG1ff", "0a"}, {"", ""}, {"x", ""}, {"ab cd", "ab"}};
    for (const auto& c : cases) {
        a->SetAsStr(QLatin1String(c.Text));
        EXPECT_EQ(a->AsBytes(), QByteArray::fromHex(c.Hex)) << c.Text;
    }
}

} // namespace
