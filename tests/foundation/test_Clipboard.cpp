// The clipboard with registered formats, on the application's clipboard (offscreen platform),
// and XML documents copied through it.
#include "foundation/FMXClipboard.Qt.h"
#include "foundation/XML.Impl.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// Each test starts from an empty clipboard with two registered formats, FOne and FTwo. TearDown
// clears the change handler, because a handler set by a test captures that test's locals and would
// otherwise be called by later clipboard changes. It also checks that no test left an Open without
// its Close.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeClipboard();
        FClipboard = Clipboard();
        ASSERT_NE(FClipboard, nullptr);
        FClipboard->Clear();
        FOne = FClipboard->RegisterFormat(QStringLiteral("Test_One"));
        FTwo = FClipboard->RegisterFormat(QStringLiteral("Test_Two"));
    }
    void TearDown() override {
        FClipboard->SetOnChange({});
        EXPECT_FALSE(FClipboard->IsOpen());
    }

    TClipboard* FClipboard = nullptr;
    TClipboardFormat FOne = 0;
    TClipboardFormat FTwo = 0;
};

// Saving writes the nine bytes "persisted" and loading does nothing, so the test can check that
// Assign from an IStreamPersist stores exactly what SaveToStream wrote.
class TBytesSource : public IStreamPersist {
public:
    void SaveToStream(QIODevice& AStream) override { AStream.write("persisted"); }
    void LoadFromStream(QIODevice&) override {}
};

// Registering the same name again, in any letter case, gives back the same number. Registered
// numbers start at 0xC000, clear of the fixed text, bitmap and picture numbers, and an empty name
// throws.
TEST_F(ClipboardTest, RegisteredNamesKeepTheirNumbers) {
    EXPECT_EQ(FClipboard->RegisterFormat(QStringLiteral("Test_One")), FOne);
    EXPECT_EQ(FClipboard->RegisterFormat(QStringLiteral("TEST_ONE")), FOne);
    EXPECT_NE(FOne, FTwo);
    EXPECT_GE(FOne, 0xC000u);
    EXPECT_EQ(ClipboardTextFormat, 1u);
    EXPECT_EQ(ClipboardBitmapFormat, 2u);
    EXPECT_EQ(ClipboardPictureFormat, 6u);
    EXPECT_THROW(FClipboard->RegisterFormat(QString()), EClipboardException);
}

// Between Open and Close each Assign adds a format beside the earlier ones instead of replacing
// the clipboard contents. Close hands the whole set over to Qt's clipboard.
TEST_F(ClipboardTest, WritesInsideOneBracketStandSideBySide) {
    FClipboard->Open();
    FClipboard->Assign(FOne, QByteArray("one"));
    FClipboard->Assign(FTwo, QByteArray("two"));
    FClipboard->SetAsText(QStringLiteral("plain"));
    // Reads inside the bracket already see what was written.
    EXPECT_EQ(FClipboard->ToBytes(FOne), QByteArray("one"));
    FClipboard->Close();
    EXPECT_EQ(FClipboard->ToBytes(FOne), QByteArray("one"));
    EXPECT_EQ(FClipboard->ToBytes(FTwo), QByteArray("two"));
    EXPECT_EQ(FClipboard->AsText(), QStringLiteral("plain"));
    // Other programs see private types and plain text.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(TQtClipboard::MimeType(FOne)), QByteArray("one"));
    EXPECT_EQ(data->text(), QStringLiteral("plain"));
}

// Each case first stores FOne on its own and then writes another way. Only the absence of FOne is
// checked, which shows that a single write outside a bracket empties the clipboard before storing.
TEST_F(ClipboardTest, WritesOutsideABracketReplaceEverything) {
    const QByteArray buffer("buffered");
    struct Case {
        const char* What;
        std::function<void()> Write;
    } cases[] = {
        {"bytes", [&] { FClipboard->Assign(FTwo, QByteArray("two")); }},
        // The buffer form empties like the others: no stale formats stay beside new data.
        {"buffer", [&] { FClipboard->Assign(FTwo, buffer.constData(), buffer.size()); }},
        {"text", [&] { FClipboard->SetAsText(QStringLiteral("t")); }},
        {"bitmap", [&] { FClipboard->Assign(QImage(2, 2, QImage::Format_RGB32)); }},
    };
    for (const auto& c : cases) {
        FClipboard->Assign(FOne, QByteArray("one"));
        ASSERT_TRUE(FClipboard->HasFormat(FOne));
        c.Write();
        EXPECT_FALSE(FClipboard->HasFormat(FOne)) << c.What;
    }
    // The last case wrote a bitmap, so the FTwo bytes from the earlier cases are gone.
    EXPECT_EQ(FClipboard->ToBytes(FTwo), QByteArray());
    FClipboard->Assign(FTwo, buffer.constData(), buffer.size());
    EXPECT_EQ(FClipboard->ToBytes(FTwo), buffer);
}

// A Close with no matching Open throws with this exact message. Opens nest, so two Opens need two
// Closes before IsOpen turns false, and one Close more throws again.
TEST_F(ClipboardTest, UnbalancedCloseRaises) {
    try {
        FClipboard->Close();
        FAIL() << "no exception";
    } catch (const EClipboardException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unbalanced Clipboard.Close call"));
    }
    FClipboard->Open();
    FClipboard->Open();
    FClipboard->Close();
    EXPECT_TRUE(FClipboard->IsOpen());
    FClipboard->Close();
    EXPECT_THROW(FClipboard->Close(), EClipboardException);
}

// Reading a format that is not present is not an error. ToStream writes and returns 0, ToBytes and
// AsText are empty even for a never-registered number, and AssignTo turns a non-null image into a
// null one.
TEST_F(ClipboardTest, AbsentFormatsReadEmpty) {
    QByteArray out;
    QBuffer stream(&out);
    stream.open(QIODevice::WriteOnly);
    EXPECT_EQ(FClipboard->ToStream(FOne, stream), 0);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(FClipboard->ToBytes(FOne).isEmpty());
    EXPECT_TRUE(FClipboard->AsText().isEmpty());
    EXPECT_TRUE(FClipboard->ToBytes(0x1234).isEmpty());
    QImage image(3, 3, QImage::Format_RGB32);
    FClipboard->AssignTo(image);
    EXPECT_TRUE(image.isNull());
}

// Assign from a stream takes at most the given count from the stream's current position and leaves
// the stream just past what it took. A count beyond the end takes the rest: 100 from position 4
// gives the 6 bytes "456789".
TEST_F(ClipboardTest, StreamsAndSizes) {
    QByteArray source("0123456789");
    QBuffer stream(&source);
    stream.open(QIODevice::ReadOnly);
    FClipboard->Assign(FOne, stream, 4);
    EXPECT_EQ(FClipboard->ToBytes(FOne), QByteArray("0123"));
    EXPECT_EQ(stream.pos(), 4);
    FClipboard->Assign(FOne, stream, 100); // from the position to the end
    EXPECT_EQ(FClipboard->ToBytes(FOne), QByteArray("456789"));
    TBytesSource persisted;
    FClipboard->Assign(FTwo, persisted);
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    EXPECT_EQ(FClipboard->ToStream(FTwo, sink), 9);
    EXPECT_EQ(out, QByteArray("persisted"));
}

// With a list, HasFormat reports the first listed format that is present. When none is present it
// sets found to 0, overwriting the 99 it started with.
TEST_F(ClipboardTest, FirstAvailableFormatOfAList) {
    FClipboard->Assign(FTwo, QByteArray("x"));
    TClipboardFormat found = 99;
    EXPECT_TRUE(FClipboard->HasFormat({FOne, FTwo, ClipboardTextFormat}, found));
    EXPECT_EQ(found, FTwo);
    EXPECT_FALSE(FClipboard->HasFormat({FOne, ClipboardTextFormat}, found));
    EXPECT_EQ(found, 0u);
}

// Raw bytes under the text format are cut after the first zero byte and read as Latin-1. So 0xE9
// becomes é, "tail" is lost, and ToBytes returns the 5 bytes up to and including the zero. A
// string list goes through the same format and comes back line by line.
TEST_F(ClipboardTest, TextFormatBytesAreZeroTerminatedLatin1) {
    FClipboard->Assign(ClipboardTextFormat, QByteArray("caf\xE9\0tail", 9));
    EXPECT_EQ(FClipboard->AsText(), QStringLiteral("caf\u00E9"));
    EXPECT_EQ(FClipboard->ToBytes(ClipboardTextFormat), QByteArray("caf\xE9\0", 5));
    QStringList lines;
    FClipboard->Assign(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    FClipboard->AssignTo(lines);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// An RGB888 image comes back at its size and with its colour. Assigning a null image removes the
// bitmap format altogether.
TEST_F(ClipboardTest, BitmapsAreStoredAs32BitPictures) {
    QImage image(4, 3, QImage::Format_RGB888);
    image.fill(QColor(10, 20, 30));
    FClipboard->Assign(image);
    EXPECT_TRUE(FClipboard->HasFormat(ClipboardBitmapFormat));
    QImage back;
    FClipboard->AssignTo(back);
    ASSERT_EQ(back.size(), QSize(4, 3));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(10, 20, 30));
    FClipboard->Assign(QImage()); // nothing: clears
    EXPECT_FALSE(FClipboard->HasFormat(ClipboardBitmapFormat));
}

// Writing under a number that was never registered throws, and the clipboard is not left open
// afterwards.
TEST_F(ClipboardTest, UnregisteredNumberRaisesAndClosesTheBracket) {
    EXPECT_THROW(FClipboard->Assign(0x7777, QByteArray("x")), EClipboardException);
    EXPECT_FALSE(FClipboard->IsOpen());
}

// The handler is told once for a whole bracket, however many writes it held. It is also told of a
// change made directly on Qt's clipboard, outside TClipboard.
TEST_F(ClipboardTest, ChangeNoticeFires) {
    int changes = 0;
    FClipboard->SetOnChange([&](TClipboard* Sender) {
        EXPECT_EQ(Sender, FClipboard);
        ++changes;
    });
    FClipboard->Open();
    FClipboard->Assign(FOne, QByteArray("a"));
    FClipboard->Assign(FTwo, QByteArray("b"));
    EXPECT_EQ(changes, 0); // handed over when the bracket closes
    FClipboard->Close();
    EXPECT_EQ(changes, 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    EXPECT_EQ(changes, 2);
}

// The XML node under FOne and the plain text written in the same bracket both survive the Close.
// The stored document begins with the bytes FF FE.
TEST_F(ClipboardTest, XMLDocumentBesidePlainText) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Method"));
    node->AddAttribute(QStringLiteral("Address"))->SetAsStr(QStringLiteral("/osc/info"));
    FClipboard->Open();
    node->SaveToClipboard(FOne);
    FClipboard->SetAsText(QStringLiteral("/osc/info"));
    FClipboard->Close();
    EXPECT_EQ(FClipboard->AsText(), QStringLiteral("/osc/info"));
    EXPECT_TRUE(FClipboard->ToBytes(FOne).startsWith("\xFF\xFE"));

    IntfPtr<IXMLNode> pasted = CreateXMLNode(nullptr);
    pasted->LoadFromClipboard(FOne);
    EXPECT_EQ(pasted->NodeName(), QStringLiteral("Method"));
    EXPECT_EQ(pasted->Attribute(QStringLiteral("Address"))->AsStr(), QStringLiteral("/osc/info"));

    // Without the format nothing changes.
    IntfPtr<IXMLNode> untouched = CreateXMLNode(nullptr);
    // A load from a format that is absent leaves the node with its default name "NodeX".
    untouched->LoadFromClipboard(FTwo);
    EXPECT_EQ(untouched->NodeName(), QStringLiteral("NodeX"));

    // Data under the format that is not a document is an error, not a crash.
    FClipboard->Assign(FTwo, QByteArray("\xFF\xFE<\0", 4));
    EXPECT_THROW(untouched->LoadFromClipboard(FTwo), Exception);
    EXPECT_EQ(untouched->NodeName(), QStringLiteral("NodeX"));
}

// After FinalizeClipboard, Clipboard() returns null, saving a node throws, and loading does
// nothing. InitializeClipboard then provides a clipboard again, and the fixture pointer is
// refreshed from it.
TEST_F(ClipboardTest, FinalizedClipboardIsGoneUntilInitialisedAgain) {
    FinalizeClipboard();
    EXPECT_EQ(Clipboard(), nullptr);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    EXPECT_THROW(node->SaveToClipboard(FOne), EClipboardException);
    node->LoadFromClipboard(FOne); // nothing to read: nothing happens
    InitializeClipboard();
    FClipboard = Clipboard();
    ASSERT_NE(FClipboard, nullptr);
    // Numbers of registered names stay for the life of the program.
    EXPECT_EQ(FClipboard->RegisterFormat(QStringLiteral("Test_One")), FOne);
}

} // namespace
