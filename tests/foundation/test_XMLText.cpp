// The text form: the stored bytes, escaping, the line parser and its refusals, encodings,
// streams and files.
#include "foundation/XML.Impl.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace korvel;

namespace {

// The same helper as in the node tests: a parentless node renamed from the default "NodeX".
IntfPtr<IXMLNode> NewRoot(const QString& AName = QStringLiteral("Root")) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(AName);
    return node;
}

// Builds the stored form by hand: the FF FE mark, then each UTF-16 code unit with its low byte
// first. It is used both for the expected bytes and as input to the parser.
QByteArray Utf16LE(const QString& AText) {
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : AText) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Saves to an in-memory buffer and decodes it with TXMLNode::DecodeText, so a test can inspect or
// parse the text form again.
QString SavedText(IXMLNode* ANode) {
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    ANode->SaveToStream(stream);
    return TXMLNode::DecodeText(bytes);
}

IntfPtr<IXMLNode> Parse(const QByteArray& ABytes) {
    // QBuffer needs a non-const byte array, so the bytes are copied. The load goes into a new
    // parentless node, and parse errors come out as exceptions.
    QByteArray bytes = ABytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->LoadFromStream(stream);
    return node;
}

IntfPtr<IXMLNode> ParseText(const QString& AText) {
    return Parse(Utf16LE(AText));
}

// Returns "<parsed>" when the text is accepted, so accepted and refused texts fit in one case
// table.
QString ParseError(const QString& AText) {
    try {
        ParseText(AText);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<parsed>");
}

// Everything read from a text: names, values, attributes in order, children; or the error.
void Dump(IXMLNode* ANode, QString& AOut, int ADepth) {
    // Each node gives one line: one space of indent for each level, then name|value|, then every
    // attribute as name=value; in stored order. Children follow depth first. The root "R" with a
    // child "A" whose attribute X holds "open/>" gives "R||\n A||X=open/>;\n".
    AOut += QString(ADepth, QLatin1Char(' ')) + ANode->NodeName() + QLatin1Char('|') +
            ANode->NodeValue() + QLatin1Char('|');
    for (int i = 0; i < ANode->AttributeCount(); ++i) {
        IntfPtr<IXMLAttribute> a = ANode->Attribute(i);
        AOut += a->Name() + QLatin1Char('=') + a->AsStr() + QLatin1Char(';');
    }
    AOut += QLatin1Char('\n');
    for (int i = 0; i < ANode->ChildCount(); ++i)
        Dump(ANode->Child(i).get(), AOut, ADepth + 1);
}

QString ReadBack(const QByteArray& ABytes) {
    try {
        // Goes straight through TXMLNode::LoadFromBytes, which picks the text width from the bytes
        // themselves. A failure comes back as "error: " plus its message, so two byte forms can be
        // compared as whole results, refusals included.
        auto node = TIaAObject::Create<TXMLNode>();
        node->LoadFromBytes(ABytes);
        QString out;
        Dump(node.get(), out, 0);
        return out;
    } catch (const Exception& e) {
        return QStringLiteral("error: ") + e.Message();
    }
}

// In the stored form each line, the declaration included, ends in CR LF. A node with no value and
// no children is written as a self-closing tag, and & in an attribute value becomes &amp;.
TEST(XMLText, StoredBytesAreUtf16LittleEndianWithMarkAndCrLf) {
    auto root = NewRoot(QStringLiteral("Device"));
    root->AddAttribute(QStringLiteral("Name"))->SetAsStr(QStringLiteral("A & B"));
    root->AddChild(QStringLiteral("Channels"));
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    root->SaveToStream(stream);
    const QString expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                                            "<Device Name=\"A &amp; B\">\r\n"
                                            "<Channels/>\r\n"
                                            "</Device>\r\n");
    EXPECT_EQ(bytes, Utf16LE(expected));
    // The first six bytes are the mark, then '<' and '?', each followed by a zero byte, which
    // shows the low byte of each unit comes first.
    EXPECT_EQ(bytes.left(6), QByteArray("\xFF\xFE<\0?\0", 6));
}

TEST(XMLText, ValuesAndChildrenLayout) {
    auto root = NewRoot(QStringLiteral("Show"));
    root->SetNodeValue(QStringLiteral("line one\nline two"));
    auto scene = root->AddChild(QStringLiteral("Scene"));
    scene->AddAttribute(QStringLiteral("Fade"))->SetAsFloat(1.0);
    scene->AddAttribute(QStringLiteral("On"))->SetAsBool(true);
    QStringList lines;
    // SaveToStrings gives one entry per line with no line breaks. The value is split at its line
    // break, and its lines sit between the opening and closing tags before the children.
    root->SaveToStrings(lines);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("<Show>"), QStringLiteral("line one"),
                                  QStringLiteral("line two"),
                                  QStringLiteral("<Scene Fade=\"000000000000F03F\" On=\"-1\"/>"),
                                  QStringLiteral("</Show>")}));
    auto back = CreateXMLNode(nullptr);
    back->LoadFromStrings(lines);
    // Lines read back are joined with CR LF, so the "\n" that was saved returns as "\r\n". The
    // lookup of "fade" ignores case.
    EXPECT_EQ(back->NodeValue(), QStringLiteral("line one\r\nline two"));
    EXPECT_EQ(back->Child(0)->Attribute(QStringLiteral("fade"))->AsFloat(), 1.0);
}

TEST(XMLText, EscapingRoundTrips) {
    // All five special characters are escaped. Unescaping decodes one level only: "&amp;lt;" gives
    // "&lt;", not "<". Unknown entities and a lone trailing & stay as they are.
    EXPECT_EQ(XMLEscape(QStringLiteral("a&b\"c'd<e>f")),
              QStringLiteral("a&amp;b&quot;c&apos;d&lt;e&gt;f"));
    struct Case {
        const char* Text;
        const char* Plain;
    } cases[] = {{"&amp;lt;", "&lt;"},       {"&lt;&gt;", "<>"}, {"&amp;amp;", "&amp;"},
                 {"&unknown;", "&unknown;"}, {"a&", "a&"},       {"&quot;&apos;", "\"'"}};
    for (const auto& c : cases)
        EXPECT_EQ(XMLUnescape(QLatin1String(c.Text)), QLatin1String(c.Plain)) << c.Text;

    // Includes characters outside Latin-1, in an attribute and in a value. The child's value looks
    // like a tag but must come back as text.
    const QString special = QStringLiteral("& \" ' < > &amp; \u00FC\u20AC");
    auto root = NewRoot();
    root->AddAttribute(QStringLiteral("V"))->SetAsStr(special);
    root->SetNodeValue(special);
    root->AddChild(QStringLiteral("C"))->SetNodeValue(QStringLiteral("<not a tag>"));
    auto back = ParseText(SavedText(root.get()));
    EXPECT_EQ(back->Attribute(QStringLiteral("V"))->AsStr(), special);
    EXPECT_EQ(back->NodeValue(), special);
    EXPECT_EQ(back->Child(0)->NodeValue(), QStringLiteral("<not a tag>"));
}

TEST(XMLText, AttributeValueWithLineBreaksIsJoinedAgain) {
    auto root = NewRoot();
    root->AddAttribute(QStringLiteral("Text"))->SetAsStr(QStringLiteral("first\r\nsecond"));
    root->AddAttribute(QStringLiteral("After"))->SetAsInt(5);
    root->AddChild(QStringLiteral("C"));
    const QString text = SavedText(root.get());
    // The value's CR LF is written raw inside the quotes, so the tag runs over two lines. The
    // reader has to join lines until the closing quote, or the After attribute and the child would
    // be lost.
    EXPECT_TRUE(text.contains(QStringLiteral("<Root Text=\"first\r\nsecond\" After=\"5\">\r\n")));
    auto back = ParseText(text);
    EXPECT_EQ(back->Attribute(QStringLiteral("Text"))->AsStr(), QStringLiteral("first\r\nsecond"));
    EXPECT_EQ(back->Attribute(QStringLiteral("After"))->AsInt(), 5);
    EXPECT_EQ(back->ChildCount(), 1);
}

TEST(XMLText, DeclarationIsOptional) {
    const QString body = QStringLiteral("<A X=\"1\">\r\n<B/>\r\n</A>\r\n");
    // The declaration may be left out, and "XML" in upper case is still taken as one.
    for (const QString& text : {body, QStringLiteral("<?XML version=\"1.0\"?>\r\n") + body}) {
        auto node = ParseText(text);
        EXPECT_EQ(node->NodeName(), QStringLiteral("A"));
        EXPECT_EQ(node->Attribute(QStringLiteral("X"))->AsInt(), 1);
        EXPECT_EQ(node->ChildCount(), 1);
    }
}

// In the text form the default name "NodeX" gets no special treatment: the node and the sibling
// after it both read back.
TEST(XMLText, ChildNamedNodeXFollowedByAnotherChildReadsBack) {
    auto root = NewRoot();
    CreateXMLNode(root.get()); // keeps the default name "NodeX"
    root->AddChild(QStringLiteral("Next"));
    auto back = ParseText(SavedText(root.get()));
    ASSERT_EQ(back->ChildCount(), 2);
    EXPECT_EQ(back->Child(0)->NodeName(), QStringLiteral("NodeX"));
    EXPECT_EQ(back->Child(1)->NodeName(), QStringLiteral("Next"));
}

// In code AddChild refuses a name already in use, but siblings read from a file may share a name.
TEST(XMLText, SiblingsMayShareANameInAFile) {
    auto node =
        ParseText(QStringLiteral("<List>\r\n<Item N=\"1\"/>\r\n<Item N=\"2\"/>\r\n</List>"));
    ASSERT_EQ(node->ChildCount(), 2);
    EXPECT_EQ(node->Child(1)->Attribute(QStringLiteral("N"))->AsInt(), 2);
}

TEST(XMLText, MalformedTextIsRefusedWithAClearError) {
    // One more opening tag than XMLMaxDepth, none of them closed. The expected message is the
    // depth one, not the missing closing tag, so depth is checked as the tags are read.
    const QString tooDeep = QStringLiteral("<A>\r\n").repeated(XMLMaxDepth + 1);
    struct Case {
        QString Text;
        QString Message;
    } cases[] = {
        {QString(), QStringLiteral("The XML text is empty")},
        {QStringLiteral("<?xml version=\"1.0\"?>"), QStringLiteral("The XML text is empty")},
        {QStringLiteral("plain text"), QStringLiteral("Invalid tags")},
        {QStringLiteral("<A"), QStringLiteral("Invalid tags")},
        {QStringLiteral("<A X=\"1\r\n2"), QStringLiteral("Invalid tags")},
        {QStringLiteral("<>"), QStringLiteral("Invalid tags")},
        {QStringLiteral("<A>\r\nvalue\r\n\r\n</A>"), QStringLiteral("<parsed>")},
        {QStringLiteral("<A>\r\n<B>\r\n</A>"),
         QStringLiteral("Missing closing tag </A>: the XML text ends early")},
        // Cut off: the end of the document is lost, which is an error, not a shorter document.
        {QStringLiteral("<A>\r\n<B/>"),
         QStringLiteral("Missing closing tag </A>: the XML text ends early")},
        {QStringLiteral("<A>"),
         QStringLiteral("Missing closing tag </A>: the XML text ends early")},
        {QStringLiteral("<A X=\"1\" x=\"2\"/>"), QStringLiteral("Name already in use: x")},
        {QStringLiteral("<A ab=\"1\" AC=\"2\" Ab=\"3\"/>"),
         QStringLiteral("Name already in use: Ab")},
        // The Kelvin sign folds to k, before or after it.
        {QStringLiteral("<A Kb=\"1\" \u212Ab=\"2\"/>"),
         QStringLiteral("Name already in use: \u212Ab")},
        {QStringLiteral("<A \u212Ab=\"1\" kB=\"2\"/>"), QStringLiteral("Name already in use: kB")},
        {tooDeep, QStringLiteral("XML nesting too deep")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseError(c.Text), c.Message) << c.Text.left(60).toStdString();
}

TEST(XMLText, NestingUpToTheLimitReads) {
    const int depth = XMLMaxDepth;
    QString text;
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("<N%1>\r\n").arg(i);
    for (int i = depth; i-- > 0;)
        text += QStringLiteral("</N%1>\r\n").arg(i);
    auto node = ParseText(text);
    // The root counts as level 1 and each first child adds one, so a text nested exactly
    // XMLMaxDepth deep gives levels equal to the limit.
    int levels = 1;
    for (IntfPtr<IXMLNode> n = node; n->ChildCount() > 0; n = n->Child(0))
        ++levels;
    EXPECT_EQ(levels, depth);
    // The writer refuses what the reader would refuse.
    IntfPtr<IXMLNode> leaf = node;
    while (leaf->ChildCount() > 0)
        leaf = leaf->Child(0);
    // One child below the deepest leaf makes the tree one level deeper than the reader accepts,
    // and saving it throws.
    leaf->AddChild(QStringLiteral("TooDeep"));
    EXPECT_THROW(SavedText(node.get()), Exception);
}

TEST(XMLText, FailedLoadLeavesTheNodeAsItWas) {
    auto node = NewRoot(QStringLiteral("Kept"));
    node->AddAttribute(QStringLiteral("A"))->SetAsStr(QStringLiteral("1"));
    node->AddChild(QStringLiteral("Child"));
    for (const QString& bad :
         {QStringLiteral("<New B=\"2\">\r\n<C/>"), QStringLiteral("<New A=\"2\"/>")}) {
        QByteArray bytes = Utf16LE(bad);
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        EXPECT_THROW(node->LoadFromStream(stream), Exception);
        EXPECT_EQ(node->NodeName(), QStringLiteral("Kept"));
        EXPECT_EQ(node->AttributeCount(), 1);
        EXPECT_EQ(node->ChildCount(), 1);
    }
}

TEST(XMLText, LoadAddsToTheNodeWithoutClearingIt) {
    auto node = NewRoot(QStringLiteral("Old"));
    node->AddChild(QStringLiteral("Existing"));
    // The load replaces the name but keeps the existing child, adds the read child after it at
    // index 1, and sets that child's parent.
    QStringList lines{QStringLiteral("<New X=\"1\">"), QStringLiteral("<C/>"),
                      QStringLiteral("</New>")};
    node->LoadFromStrings(lines);
    EXPECT_EQ(node->NodeName(), QStringLiteral("New"));
    ASSERT_EQ(node->ChildCount(), 2);
    EXPECT_EQ(node->Child(1)->ParentNode().get(), node.get());
}

// Read nodes share the text they were read from; every node must stay whole after the bytes,
// the root and the other nodes have gone, and whatever is changed on it afterwards.
TEST(XMLText, EightBitTextReadsAsItsUtf16Form) {
    // ASCII without a mark is read where it is, 8 bits a character; what is read, and what is
    // refused, is the same as from the stored UTF-16 form.
    const QString longValue = QStringLiteral("0123456789ABCDEF").repeated(3);
    // Forty attributes N0 to N39. Adding " n39" below repeats the last name in another case, so
    // the clash is found only after many attributes.
    QString manyAttributes = QStringLiteral("<Many");
    for (int i = 0; i < 40; ++i)
        manyAttributes += QStringLiteral(" N%1=\"%1\"").arg(i);
    // Accepted and refused texts alike. Each is read in both widths through ReadBack, so the error
    // messages must also match.
    const QString texts[] = {
        QStringLiteral(
            "<?xml version=\"1.0\"?>\r\n<Device Version=\"2\" Model=\"P\">\r\n"
            "  <Channel1 Gain=\"-0.50\" Mute=\"True\"/>\r\n"
            "  <Channel10 Gain=\"1\"/>\r\n  <ChannelNames A=\"x\"/>\r\n"
            "  <ChannelNamesLong A=\"y\"/>\r\n"
            "  <Notes>\r\nSet by the &lt;operator&gt;\r\n\r\n  </Notes>\r\n</Device>\r\n"),
        // Values longer than the first characters looked at, an entity after them, a value
        // over several lines, a tag at the very end of the text.
        QStringLiteral("<A Long=\"") + longValue + QStringLiteral("&amp;") + longValue +
            QStringLiteral("\" Quote=\"&quot;\" Multi=\"one\r\ntwo &lt; three\">\r\n<B/>\r\n</A>"),
        QStringLiteral("<AVeryLongNameOfAnElementIndeed AVeryLongNameOfAnAttribute=\"1\"/>"),
        manyAttributes + QStringLiteral("/>"),
        manyAttributes + QStringLiteral(" n39=\"x\"/>"),
        QStringLiteral("<A X=\"1\" x=\"2\"/>"),
        QStringLiteral("<A X=\"1\r\n2"),
        QStringLiteral("<A X=\"unclosed/>"),
        QStringLiteral("<A>\r\n<B>\r\n</A>"),
        QStringLiteral("<A =\"1\" \"B\"=2 C/>"),
        QStringLiteral("<A>\n\t<B\tX=\"1\"/>\r</A>"),
        QStringLiteral("<?XML?>\r\n<A/>"),
    };
    // A value without its closing quote ends with its line, in either form.
    const QString unclosed = QStringLiteral("<R>\r\n<A X=\"open/>\r\n<B Y=\"1\"/>\r\n</R>");
    // The quote of X never closes, so X takes the rest of its line, "open/>", and the next line
    // still reads as B.
    const QString unclosedRead = QStringLiteral("R||\n A||X=open/>;\n B||Y=1;\n");
    EXPECT_EQ(ReadBack(unclosed.toLatin1()), unclosedRead);
    EXPECT_EQ(ReadBack(Utf16LE(unclosed)), unclosedRead);
    for (const QString& text : texts) {
        // toLatin1 gives one byte per character with no mark, the 8-bit form.
        const QByteArray eightBit = text.toLatin1();
        const QString expected = ReadBack(Utf16LE(text));
        EXPECT_EQ(ReadBack(eightBit), expected) << eightBit.left(60).toStdString();
        // Bytes the caller keeps the memory of are copied first.
        QByteArray buffer = eightBit;
        // fromRawData shares buffer's memory without copying. Filling buffer with 'X' after the
        // load shows the nodes do not read from the caller's memory, since the dump must still
        // match.
        const QByteArray raw = QByteArray::fromRawData(buffer.constData(), buffer.size());
        auto node = TIaAObject::Create<TXMLNode>();
        try {
            node->LoadFromBytes(raw);
        } catch (const Exception&) {
            // A refused text leaves nothing to check further; its message was already compared
            // above.
            continue;
        }
        buffer.fill('X');
        QString out;
        Dump(node.get(), out, 0);
        EXPECT_EQ(out, expected) << eightBit.left(60).toStdString();
    }
}

TEST(XMLText, BlanksAtTheEndsOfALineAreNotPartOfIt) {
    // Hand-edited files keep spaces and tabs at line ends and indent their tags; what is read
    // is the same in both text widths.
    struct Case {
        const char* What;
        QString Text;
        QString Read;
    } cases[] = {
        {"after a tag", QStringLiteral("<A X=\"1\">  \r\n<B Y=\"2\"/> \t\r\n</A>   "),
         QStringLiteral("A||X=1;\n B||Y=2;\n")},
        {"before and after", QStringLiteral("  \t<A>\t\r\n  <B/>  \r\n \t</A>\t \r\n"),
         QStringLiteral("A||\n B||\n")},
        {"after the declaration", QStringLiteral("<?xml version=\"1.0\"?>  \r\n<A/> "),
         QStringLiteral("A||\n")},
    };
    for (const auto& c : cases) {
        // Each case is read once as UTF-16 with the mark and once as 8-bit bytes, and both must
        // give the same dump.
        EXPECT_EQ(ReadBack(Utf16LE(c.Text)), c.Read) << c.What << ", UTF-16";
        EXPECT_EQ(ReadBack(c.Text.toLatin1()), c.Read) << c.What << ", 8-bit";
    }
}

TEST(XMLText, ReadNodesStayWholeAfterTheirDocumentGoes) {
    const QString text =
        QStringLiteral("<Show Version=\"2\">\r\n"
                       "<Scene Index=\"1\" Name=\"A &amp; B\" Multi=\"x\r\ny\">\r\n"
                       "<Channel Ch=\"0\" Value=\"7\"/>\r\n"
                       "</Scene>\r\n"
                       "</Show>\r\n");
    // Switches readScene between the two byte forms in the loop below.
    bool eightBit = false; // the same text as 8-bit bytes, read where they are
    // The root and the bytes are gone once the lambda returns, and the bytes are overwritten even
    // before that, so only the returned child keeps the read data.
    const auto readScene = [&] {
        QByteArray bytes = eightBit ? text.toLatin1() : Utf16LE(text);
        auto root = TIaAObject::Create<TXMLNode>();
        root->LoadFromBytes(bytes);
        IntfPtr<IXMLNode> scene = root->Child(0);
        bytes.fill('X'); // the caller reuses its buffer: the nodes keep what they read
        return scene;
    };
    const QString sceneText =
        QStringLiteral("<Scene Index=\"1\" Name=\"A &amp; B\" Multi=\"x\r\ny\">\r\n"
                       "<Channel Ch=\"0\" Value=\"7\"/>\r\n"
                       "</Scene>\r\n");
    // Joins the saved lines with CR LF and ends with one, which is the layout of the stored text
    // without its mark and declaration.
    const auto saved = [](IXMLNode* ANode) {
        QStringList lines;
        ANode->SaveToStrings(lines);
        return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    };

    for (const bool form : {false, true}) {
        eightBit = form;
        SCOPED_TRACE(form ? "8-bit" : "UTF-16");
        { // Read as it was.
            IntfPtr<IXMLNode> scene = readScene();
            EXPECT_EQ(scene->Attribute(QStringLiteral("Name"))->AsStr(), QStringLiteral("A & B"));
            EXPECT_EQ(scene->Attribute(QStringLiteral("Multi"))->AsStr(), QStringLiteral("x\r\ny"));
            EXPECT_EQ(scene->Child(0)->Attribute(1)->AsInt(), 7);
            // Saving must give the escaped "&amp;" and the value over two lines exactly as they
            // were read.
            EXPECT_EQ(saved(scene.get()), sceneText);
        }
        { // Added, deleted and renamed attributes; the list is the node's own from then on.
            IntfPtr<IXMLNode> scene = readScene();
            scene->AddAttribute(QStringLiteral("Live"))->SetAsBool(true);
            scene->DeleteAttribute(QStringLiteral("Index"));
            EXPECT_THROW(scene->Attribute(QStringLiteral("Name"))->SetName(QStringLiteral("live")),
                         Exception);
            // Renaming the node's "Name" attribute to "live" clashes with the new Live attribute
            // regardless of case. Multi's rename is allowed.
            scene->Attribute(QStringLiteral("Multi"))->SetName(QStringLiteral("Text"));
            IntfPtr<IXMLAttribute> name = scene->Attribute(QStringLiteral("Name"));
            EXPECT_THROW(scene->AddAttribute(QStringLiteral("NAME")), Exception);
            // In the saved tag the deleted Index is gone, the renamed attribute keeps its place,
            // and the added Live comes last.
            const QString tag = QStringLiteral(
                "<Scene Name=\"A &amp; B\" Text=\"x\r\ny\" Live=\"-1\">\r\n<Channel ");
            EXPECT_EQ(saved(scene.get()).left(tag.size()), tag);
            scene->Clear(); // an attribute asked for before keeps its name and value
            EXPECT_EQ(name->Name(), QStringLiteral("Name"));
            EXPECT_EQ(name->AsStr(), QStringLiteral("A & B"));
            EXPECT_EQ(scene->AttributeCount(), 0);
        }
        { // A second text loaded into the node adds to the attributes of the first.
            IntfPtr<IXMLNode> scene = readScene();
            scene->LoadFromStrings({QStringLiteral("<Other Extra=\"&lt;9&gt;\"/>")});
            // The three read attributes plus Extra make 4. Index stays first with "1", and Extra's
            // value is unescaped to "<9>".
            ASSERT_EQ(scene->AttributeCount(), 4);
            EXPECT_EQ(scene->Attribute(0)->AsStr(), QStringLiteral("1"));
            EXPECT_EQ(scene->Attribute(3)->AsStr(), QStringLiteral("<9>"));
            // "index" clashes with the read "Index" regardless of case, and the failed load leaves
            // the count at 4.
            EXPECT_THROW(scene->LoadFromStrings({QStringLiteral("<Again index=\"2\"/>")}),
                         Exception);
            EXPECT_EQ(scene->AttributeCount(), 4);
        }
        { // Moved into a tree built in code; copied to another node.
            IntfPtr<IXMLNode> scene = readScene();
            auto tree = NewRoot(QStringLiteral("Tree"));
            // The Channel child moves into a tree built in code. Dropping scene then leaves that
            // child as the only part of the read document still held.
            tree->AddChild(scene->Child(0).get());
            scene = nullptr;
            EXPECT_EQ(tree->Child(0)->Attribute(QStringLiteral("Ch"))->AsInt(), 0);
            IntfPtr<IXMLNode> copy = CreateXMLNode(nullptr);
            tree->CopyToNode(copy.get());
            tree = nullptr;
            // Both the tree and the scene are gone, and the copy must still save whole.
            EXPECT_EQ(saved(copy.get()),
                      QStringLiteral("<Tree>\r\n<Channel Ch=\"0\" Value=\"7\"/>\r\n</Tree>\r\n"));
        }
    }
}

// Children of one read document held and dropped on other threads while the document goes on
// this one: whichever thread lets a child go last frees it, after everything the others did
// with it (a sanitizer for threads sees any free that is not ordered after the other thread's
// use).
TEST(XMLText, ChildrenDroppedOnOtherThreadsWhileTheDocumentGoes) {
    // 64 children shared among 4 threads, in 20 rounds, each with a new document.
    constexpr int Children = 64;
    constexpr int Threads = 4;
    QString text = QStringLiteral("<Show>\r\n");
    for (int i = 0; i < Children; ++i)
        text += QStringLiteral("<Scene Index=\"%1\" Name=\"S%1\"/>\r\n").arg(i);
    text += QStringLiteral("</Show>\r\n");
    const QByteArray bytes = Utf16LE(text);
    for (int round = 0; round < 20; ++round) {
        auto root = TIaAObject::Create<TXMLNode>();
        root->LoadFromBytes(bytes);
        ASSERT_EQ(root->ChildCount(), Children);
        // Each thread holds every Threads-th child.
        std::vector<std::vector<IntfPtr<IXMLNode>>> held(Threads);
        for (int i = 0; i < Children; ++i)
            held[static_cast<std::size_t>(i % Threads)].push_back(root->Child(i));
        std::atomic<int> started{0};
        // Each thread counts mismatches in its own slot, and the slots are read only after the
        // joins.
        std::vector<int> wrong(Threads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&, t] {
                ++started;
                auto& mine = held[static_cast<std::size_t>(t)];
                for (std::size_t k = 0; k < mine.size(); ++k) {
                    // For thread 1, k = 2 gives child 9, whose name must be "S9".
                    const int index = t + static_cast<int>(k) * Threads;
                    if (mine[k]->Attribute(QStringLiteral("Name"))->AsStr() !=
                        QStringLiteral("S%1").arg(index))
                        ++wrong[static_cast<std::size_t>(t)];
                    // Letting go of the child here may be the last release, which then frees it on
                    // this thread.
                    mine[k] = nullptr;
                }
            });
        // Wait until every thread has started, so dropping the root overlaps their work with the
        // children.
        while (started < Threads)
            std::this_thread::yield();
        // The document goes on this thread while the others still hold and use its children.
        root = nullptr;
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(wrong, std::vector<int>(Threads, 0));
    }
}

TEST(XMLText, EncodingsByMarkAndWithout) {
    const QString name = QStringLiteral("Caf\u00E9");
    const QByteArray ascii = "<A N=\"x\"/>";
    struct Case {
        const char* What;
        QByteArray Bytes;
        QString Value;
    } cases[] = {
        {"UTF-16LE", Utf16LE(QStringLiteral("<A N=\"") + name + QStringLiteral("\"/>")), name},
        {"UTF-16BE", QByteArray("\xFE\xFF\0<\0A\0 \0N\0=\0\"\0\xE9\0\"\0/\0>", 22),
         QStringLiteral("\u00E9")},
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBF<A N=\"Caf\xC3\xA9\"/>"), name},
        {"UTF-8", QByteArray("<A N=\"Caf\xC3\xA9\"/>"), name},
        {"Latin-1", QByteArray("<A N=\"Caf\xE9\"/>"), name},
        {"ASCII", ascii, QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        auto node = Parse(c.Bytes);
        EXPECT_EQ(node->Attribute(QStringLiteral("N"))->AsStr(), c.Value) << c.What;
    }
}

TEST(XMLText, ValueWithEmptyFirstOrLastLinesKeepsThem) {
    // Empty first or last lines and leading spaces in a value come back unchanged, and the child
    // after the value still reads.
    for (const QString& value : {QStringLiteral("x\r\n\r\n"), QStringLiteral("\r\nx"),
                                 QStringLiteral("\r\n"), QStringLiteral("  indented\r\n  ")}) {
        auto root = NewRoot();
        root->SetNodeValue(value);
        root->AddChild(QStringLiteral("After"));
        auto back = ParseText(SavedText(root.get()));
        EXPECT_EQ(back->NodeValue(), value) << value.toStdString();
        EXPECT_EQ(back->ChildCount(), 1);
    }
}

TEST(XMLText, LineBreaksOfAnyKind) {
    // 8-bit text with no mark, using CR LF, LF or CR alone as the line break.
    for (const char* brk : {"\r\n", "\n", "\r"}) {
        const QByteArray text = QByteArray("<A>") + brk + "v" + brk + "<B/>" + brk + "</A>";
        auto node = Parse(text);
        EXPECT_EQ(node->NodeValue(), QStringLiteral("v"));
        EXPECT_EQ(node->ChildCount(), 1);
    }
}

TEST(XMLText, LargeValuesAndManyAttributes) {
    auto root = NewRoot();
    // One attribute holds 2^20 characters and 2000 more follow. Looking up "a1999" ignores case.
    const QString big(1 << 20, QLatin1Char('x'));
    root->AddAttribute(QStringLiteral("Big"))->SetAsStr(big);
    for (int i = 0; i < 2000; ++i)
        root->AddAttribute(QStringLiteral("A%1").arg(i))->SetAsInt(i);
    auto back = ParseText(SavedText(root.get()));
    EXPECT_EQ(back->Attribute(QStringLiteral("Big"))->AsStr(), big);
    EXPECT_EQ(back->AttributeCount(), 2001);
    EXPECT_EQ(back->Attribute(QStringLiteral("a1999"))->AsInt(), 1999);
    // A repeated name among many is still found.
    QString text = QStringLiteral("<A");
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral(" N%1=\"\"").arg(i);
    text += QStringLiteral(" n5=\"\"/>");
    // A duplicate that differs only in case is still found after 2000 names, and the later one is
    // named.
    EXPECT_EQ(ParseError(text), QStringLiteral("Name already in use: n5"));
}

TEST(XMLText, FilesRoundTripAndAFailedSaveKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("show.xml"));
    auto root = NewRoot(QStringLiteral("Show"));
    root->AddAttribute(QStringLiteral("Name"))->SetAsStr(QStringLiteral("One"));
    root->SaveToFile(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    // The saved file starts with the UTF-16 mark, as in the stream form.
    EXPECT_TRUE(saved.startsWith("\xFF\xFE"));
    auto back = CreateXMLNode(nullptr);
    back->LoadFromFile(path);
    EXPECT_EQ(back->Attribute(QStringLiteral("Name"))->AsStr(), QStringLiteral("One"));

    // A save that fails (here: a tree the reader would refuse) leaves the old file whole.
    IntfPtr<IXMLNode> leaf = root;
    // XMLMaxDepth + 1 nested children under the root exceed the limit, so the save must throw.
    for (int i = 0; i <= XMLMaxDepth; ++i)
        leaf = leaf->AddChild(QStringLiteral("L"));
    EXPECT_THROW(root->SaveToFile(path), Exception);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old bytes are unchanged, and the directory holds only show.xml, so the failed save left
    // no other file behind.
    EXPECT_EQ(file.readAll(), saved);
    file.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("show.xml")});

    // Loading a missing file and saving into a directory that does not exist both throw.
    EXPECT_THROW(back->LoadFromFile(dir.filePath(QStringLiteral("missing.xml"))), Exception);
    EXPECT_THROW(root->Child(0)->SaveToFile(dir.filePath(QStringLiteral("no/such/dir.xml"))),
                 Exception);
}

TEST(XMLText, StreamIsReadFromItsPosition) {
    QByteArray bytes = "junk" + Utf16LE(QStringLiteral("<A/>"));
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    // Seeking past the 4 junk bytes puts the mark at the read position, so the load starts there
    // and still finds the mark.
    stream.seek(4);
    auto node = CreateXMLNode(nullptr);
    node->LoadFromStream(stream);
    EXPECT_EQ(node->NodeName(), QStringLiteral("A"));
}

} // namespace
