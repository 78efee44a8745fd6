// Command lists: the byte codec (the golden block and the reader's mended edges in one
// table), the executor, and the editor form driven as an operator would.
#include "blocks/CommandsExecutorForm.h"
#include "transport/IPInfo.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace korvel;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the tables below
// only group the fields for reading.
QByteArray Hex(const char* AHex) {
    return QByteArray::fromHex(AHex);
}

// A malformed address fails the test through EXPECT_TRUE but still yields a command, with address
// 0, so the calling test goes on running.
TWelkan8Cmd Cmd(const char* AIP, std::uint16_t APort, const QByteArray& AData) {
    const std::optional<std::uint32_t> ip = IPv4FromText(QString::fromLatin1(AIP));
    EXPECT_TRUE(ip.has_value());
    TWelkan8Cmd c;
    c.Init(0, ip.value_or(0), APort);
    c.SetData(AData);
    return c;
}

} // namespace

// The bytes read big-endian: address c0a8010a, port 1388 (5000), two zero bytes, header size
// 00000010 (16), data size 00000003, then the data "abc".
TEST(CommandsCodec, GoldenBlockEncodes) {
    const TWelkan8Cmds list{Cmd("192.168.1.10", 5000, "abc")};
    EXPECT_EQ(TCommandsExecutor::cmdsToBytes(list).toHex(' '),
              QByteArray("c0 a8 01 0a 13 88 00 00 00 00 00 10 00 00 00 03 61 62 63"));
    EXPECT_EQ(list[0].ToString(), "192.168.1.10:5000:abc");
}

// Every decoding case, the block's own ones and the mended ones (a header shorter than 16,
// sizes of 2^31 and more, a header size above 16 normalised).
TEST(CommandsCodec, DecodingTable) {
    // Text is what ToString gives; DataSize is both the header field and the length Data must have
    // after decoding.
    struct TRecord {
        const char* Text; // ToString
        std::uint32_t DataSize;
    };
    struct TCase {
        const char* Why;
        const char* Hex;
        std::vector<TRecord> Expected;
    };
    // Traced examples: "header size 20" has 0x14 in the size field, so the four ff bytes after the
    // 16-byte header are skipped and "hi" is the data. "Data up to the first zero" keeps all 3
    // bytes in Data while ToString stops at the zero. Announced sizes larger than what is carried,
    // or of 2^31 and more, leave a record with empty data and size 0.
    const TCase cases[] = {
        {"golden block", "c0a8010a1388000000000010000000036162 63", {{"192.168.1.10:5000:abc", 3}}},
        {"15 bytes", "c0a8010a1388000000000010000000", {}},
        {"10 data bytes announced, 4 carried",
         "0a0000010001000000000010 0000000a 01020304",
         {{"10.0.0.1:1:", 0}}},
        {"header size 20 skips 4 bytes",
         "0a000001 0002 0000 00000014 00000002 ffffffff 6869",
         {{"10.0.0.1:2:hi", 2}}},
        {"version 7 comes out 0", "0a000001 0003 0007 00000010 00000001 41", {{"10.0.0.1:3:A", 1}}},
        {"data up to the first zero",
         "0a000001 0004 0000 00000010 00000003 41 00 42",
         {{"10.0.0.1:4:A", 3}}},
        {"two records and trailing bytes",
         "01020304 0005 0000 00000010 00000001 58 05060708 0006 0000 00000010 00000000 aabbcc",
         {{"1.2.3.4:5:X", 1}, {"5.6.7.8:6:", 0}}},
        {"header size 0 and data size 0 ends the list",
         "01020304 0005 0000 00000010 00000001 58 00000000 0000 0000 00000000 00000000",
         {{"1.2.3.4:5:X", 1}}},
        {"header size 15 ends the list", "01020304 0005 0000 0000000f 00000001 58 0000", {}},
        {"data size 2^31", "01020304 0005 0000 00000010 80000000 58", {{"1.2.3.4:5:", 0}}},
        {"data size 2^32-1", "01020304 0005 0000 00000010 ffffffff 58", {{"1.2.3.4:5:", 0}}},
        {"header size 2^31", "01020304 0005 0000 80000000 00000000 58", {{"1.2.3.4:5:", 0}}},
        {"header size 2^32-1", "01020304 0005 0000 ffffffff 00000001 58", {{"1.2.3.4:5:", 0}}},
    };
    // Every decoded record is checked as normalised: Version 0, HeaderSize 16, and a DataSize
    // equal to the length of Data actually carried.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        QByteArray bytes = Hex(c.Hex);
        const TWelkan8Cmds list = TCommandsExecutor::cmdsFromBytes(bytes);
        ASSERT_EQ(list.size(), c.Expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].ToString(), c.Expected[i].Text);
            EXPECT_EQ(list[i].Header.DataSize, c.Expected[i].DataSize);
            EXPECT_EQ(list[i].Data.size(), static_cast<qsizetype>(c.Expected[i].DataSize));
            EXPECT_EQ(list[i].Header.Version, 0);
            EXPECT_EQ(list[i].Header.HeaderSize, 16u);
        }
    }
}

// A list read with a longer header and applied back keeps every record in place.
TEST(CommandsCodec, ReadThenWrittenBackKeepsEveryRecord) {
    // The first record has header size 0x18 (24), so the eight zero bytes before "hi" are skipped,
    // and it has version 3. On writing back, header size becomes 16 and version 0, while address,
    // port and data stay the same.
    const QByteArray in = Hex("0a000001 0002 0003 00000018 00000002 0000000000000000 6869"
                              "0a000002 0007 0000 00000010 00000001 21");
    const TWelkan8Cmds list = TCommandsExecutor::cmdsFromBytes(in);
    ASSERT_EQ(list.size(), 2u);
    const QByteArray out = TCommandsExecutor::cmdsToBytes(list);
    EXPECT_EQ(out.toHex(), Hex("0a000001 0002 0000 00000010 00000002 6869"
                               "0a000002 0007 0000 00000010 00000001 21")
                               .toHex());
    // Decoding the written bytes must give a list equal to the one read, so the normalised form
    // reads back unchanged.
    EXPECT_EQ(TCommandsExecutor::cmdsFromBytes(out), list);
}

// An executor of 3 lists accepts indices 0 to 2. Reading outside that range gives an empty list,
// while writing outside it throws ECommandsExecutor and does not fire the change callback.
TEST(CommandsExecutor, ListsAreCopiedInAndOut) {
    TCommandsExecutor ex(3);
    std::vector<int> changed;
    ex.SetOnCommandChange([&](int i) { changed.push_back(i); });
    TWelkan8Cmds list{Cmd("1.2.3.4", 80, "go")};
    ex.setCommands(1, list);
    EXPECT_EQ(changed, std::vector<int>{1});
    list[0].SetData("changed");
    EXPECT_EQ(ex.Commands(1)[0].DataAsString(), "go");
    TWelkan8Cmds read = ex.Commands(1);
    read[0].SetData("x");
    EXPECT_EQ(ex.Commands(1)[0].DataAsString(), "go") << "reading hands out a copy";
    EXPECT_TRUE(ex.Commands(-1).empty());
    EXPECT_TRUE(ex.Commands(3).empty());
    EXPECT_THROW(ex.setCommands(3, list), ECommandsExecutor);
    EXPECT_THROW(ex.setCommands(-1, list), ECommandsExecutor);
    EXPECT_EQ(changed.size(), 1u);
}

// The form is shown before each test. Dialogs collects what the form tells the operator, and
// Told() is used to count those messages.
class CommandsForm : public ::testing::Test {
protected:
    void SetUp() override { Form.show(); }

    // Controls are found by object name under the form, so these helpers depend on the names the
    // form gives its widgets.
    template <class T> T* Find(const char* AName) { return korvel::test::Find<T>(&Form, AName); }
    void Type(const char* AName, const QString& AText) {
        korvel::test::Type(Find<QLineEdit>(AName), AText);
    }
    void Click(const char* AName) { korvel::test::Click(Find<QPushButton>(AName)); }
    // Fills the three edits in this order without pressing any button; the tests click Add or
    // Replace themselves.
    void Enter(const QString& AIP, const QString& APort, const QString& ACommand) {
        Type("IPEdit", AIP);
        Type("PortEdit", APort);
        Type("CommandEdit", ACommand);
    }
    // Item texts are read top to bottom, in the same "ip:port:data" form that ToString gives.
    QStringList Lines() {
        QStringList r;
        QListWidget* l = Find<QListWidget>("CommandsList");
        for (int i = 0; i < l->count(); ++i)
            r << l->item(i)->text();
        return r;
    }

    TFormCommandsExecutor Form;
    korvel::test::TRecordingDialogs Dialogs;
};

TEST_F(CommandsForm, ControlsAndCaption) {
    EXPECT_EQ(Form.windowTitle(), "Form1");
    EXPECT_EQ(Find<QPushButton>("AddButton")->text(), "Add");
    EXPECT_EQ(Find<QPushButton>("ReplaceButton")->text(), "Replace");
    EXPECT_EQ(Find<QPushButton>("DeleteButton")->text(), "Delete");
    EXPECT_EQ(Find<QPushButton>("ApplyButton")->text(), "Apply");
}

// With index 5 and three lists the form shows and stores list 2.
TEST_F(CommandsForm, EffectiveIndexIsTheLastListAtMost) {
    // Index 5 with three lists resolves to 2, and both the list shown and the list stored are list
    // 2.
    TCommandsExecutor ex(3);
    ex.setCommands(2, {Cmd("10.0.0.2", 9, "two")});
    Form.SetCommandsExecutor(&ex);
    Form.SetCommandsIndex(5);
    EXPECT_EQ(Form.EffectiveIndex(), 2);
    EXPECT_EQ(Lines(), QStringList{"10.0.0.2:9:two"});
    std::vector<int> changed;
    // The callback is set after the form is attached, so only the change caused by Apply is
    // recorded.
    ex.SetOnCommandChange([&](int i) { changed.push_back(i); });
    Enter("10.0.0.3", "10", "three");
    Click("AddButton");
    Click("ApplyButton");
    EXPECT_EQ(changed, std::vector<int>{2});
    ASSERT_EQ(ex.Commands(2).size(), 2u);
    EXPECT_EQ(ex.Commands(2)[1].ToString(), "10.0.0.3:10:three");
}

TEST_F(CommandsForm, AddSelectReplaceDeleteAndApply) {
    TCommandsExecutor ex(2);
    Form.SetCommandsExecutor(&ex);
    Form.SetCommandsIndex(1);
    std::vector<std::string> events;
    Form.OnBeforeApplyClicked = [&](QObject*) { events.push_back("before"); };
    Form.OnApplyClicked = [&](QObject*) { events.push_back("apply"); };
    Form.OnAfterApplyClicked = [&](QObject*) { events.push_back("after"); };

    Enter("192.168.1.10", "5000", "abc");
    Click("AddButton");
    // "café" entered as UTF-8 must be stored as the single Latin-1 byte e9.
    Enter("10.1.1.1", "7000", QString::fromUtf8("caf\xc3\xa9"));
    Click("AddButton");
    // An empty port adds nothing and shows no message; the empty Told() at the end of the test
    // confirms this.
    Enter("10.1.1.1", "", "x"); // a field empty: nothing happens
    Click("AddButton");
    EXPECT_EQ(Lines(), (QStringList{"192.168.1.10:5000:abc",
                                    QString::fromUtf8("10.1.1.1:7000:caf\xc3\xa9")}));
    EXPECT_EQ(Form.Cmds()[1].Data, QByteArray("caf\xe9")) << "Latin-1 bytes";

    QListWidget* list = Find<QListWidget>("CommandsList");
    // Selecting a row copies its address, port and data back into the three edits, ready for
    // Replace.
    list->setCurrentRow(0);
    EXPECT_EQ(Find<QLineEdit>("IPEdit")->text(), "192.168.1.10");
    EXPECT_EQ(Find<QLineEdit>("PortEdit")->text(), "5000");
    EXPECT_EQ(Find<QLineEdit>("CommandEdit")->text(), "abc");
    Type("CommandEdit", "abd");
    Click("ReplaceButton");
    EXPECT_EQ(Lines()[0], "192.168.1.10:5000:abd");
    // Add, Replace and Delete only change the form's own copy; the executor sees it only on Apply.
    EXPECT_TRUE(ex.Commands(1).empty()) << "nothing reaches the executor before Apply";

    list->setCurrentRow(1);
    Click("DeleteButton");
    EXPECT_EQ(Lines(), QStringList{"192.168.1.10:5000:abd"});
    Click("ApplyButton");
    // Apply fires its three handlers in this order: before, apply, after.
    EXPECT_EQ(events, (std::vector<std::string>{"before", "apply", "after"}));
    ASSERT_EQ(ex.Commands(1).size(), 1u);
    EXPECT_EQ(ex.Commands(1)[0].ToString(), "192.168.1.10:5000:abd");
    EXPECT_TRUE(Dialogs.Told().isEmpty());
}

// Input the editor refuses, each with a message and the list unchanged.
TEST_F(CommandsForm, RefusesBadInput) {
    // Refused ports are 65536 and above, non-digits and negatives. Refused addresses are those
    // with three parts, an octet of 300, and a host name.
    TCommandsExecutor ex(1);
    Form.SetCommandsExecutor(&ex);
    struct TCase {
        const char* IP;
        const char* Port;
    };
    for (const TCase& c :
         {TCase{"192.168.1.10", "70000"}, TCase{"192.168.1.10", "65536"},
          TCase{"192.168.1.10", "12a"}, TCase{"192.168.1.10", "-1"}, TCase{"192.168.1", "5000"},
          TCase{"300.1.1.1", "5000"}, TCase{"host.example", "5000"}}) {
        Dialogs.Clear();
        Enter(c.IP, c.Port, "abc");
        Click("AddButton");
        EXPECT_EQ(Dialogs.Told().size(), 1) << c.IP << " " << c.Port;
        EXPECT_TRUE(Lines().isEmpty()) << c.IP << " " << c.Port;
    }
    Dialogs.Clear();
    // The euro sign has no Latin-1 byte, so the command text is refused even though port 65535 is
    // accepted, as the next add shows.
    Enter("1.2.3.4", "65535", QString::fromUtf8("\xe2\x82\xac"));
    Click("AddButton");
    EXPECT_EQ(Dialogs.Told().size(), 1) << "a character outside Latin-1";
    Enter("1.2.3.4", "65535", "ok");
    Click("AddButton");
    EXPECT_EQ(Lines(), QStringList{"1.2.3.4:65535:ok"});
}

// With no lists at all, Apply shows one message and skips OnApplyClicked, but OnAfterApplyClicked
// still fires.
TEST_F(CommandsForm, ApplyWithoutListsIsRefused) {
    TCommandsExecutor ex(0);
    Form.SetCommandsExecutor(&ex);
    std::vector<std::string> events;
    Form.OnApplyClicked = [&](QObject*) { events.push_back("apply"); };
    Form.OnAfterApplyClicked = [&](QObject*) { events.push_back("after"); };
    Enter("1.2.3.4", "1", "x");
    Click("AddButton");
    Click("ApplyButton");
    EXPECT_EQ(Dialogs.Told().size(), 1);
    EXPECT_EQ(events, std::vector<std::string>{"after"});
}
