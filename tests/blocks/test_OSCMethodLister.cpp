// The OSC method lister driven as an operator: adding from the editor, the can-add veto,
// replace, delete and move with their selection rules, save and the modified flag, copy and
// paste, and hostile clipboard content.
#include "OSCMethodListerSupport.h"

#include "osc/OSC.MethodPaste.h"

#include "foundation/XML.Intf.h"

#include "ui/Fmx.HintManager.h"

#include <QPushButton>

using namespace korvel;
using namespace korvel::osclistertest;

namespace {

class OSCMethodListerForm : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeClipboard();
        Clipboard()->Clear();
        Lister = CreateOSCMethodListerForm();
        Form = Lister->Form();
        ASSERT_NE(Form, nullptr);
        Form->show();
        WaitForEditor(Form);
        Lister->OSCMethodsEditor()->SetOSCMethods(kVocabulary.data(), int(kVocabulary.size()));
    }
    void TearDown() override { Clipboard()->Clear(); }

    // Three methods A (channel 1), B (channel 2), C (channel 3), not modified.
    void ListOfThree() {
        Lister->SetMethods({Method(kGain, {"1"}), Method(kGain, {"2"}), Method(kGain, {"3"})});
        ASSERT_FALSE(Lister->IsModified());
    }
    // The channel of every listed method, in order ("A" for channel 1 ...).
    QString Order() {
        QString r;
        for (const IntfPtr<IOSCMethod>& m : Lister->Methods())
            r += QChar('A' + m->getNameParametersvalueTx(0).toInt() - 1);
        return r;
    }
    int SelectedRow() { return Find<QListWidget>(Form, "OSCMethodsList")->currentRow(); }
    IntfPtr<IOSCMethod> Edited() { return Lister->OSCMethodsEditor()->OSCMethod(); }

    IntfPtr<IOSCMethodListerForm> Lister;
    QWidget* Form = nullptr;
};

QByteArray StoredMethod(IOSCMethod* AMethod) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName("OSCMethod");
    AMethod->SaveToXML(node.get());
    // The text form, as another program would most likely write it.
    QStringList lines;
    node->SaveToStrings(lines);
    return lines.join('\n').toUtf8();
}

} // namespace

TEST_F(OSCMethodListerForm, ControlsAndHints) {
    EXPECT_EQ(Form->windowTitle(), "OSC Methods List");
    const struct {
        const char* Button;
        const char* Hint;
    } buttons[] = {{"UpButton", "Move Up"},
                   {"DownButton", "Move Down"},
                   {"CopyButton", "Copy"},
                   {"PasteButton", "Paste"},
                   {"ReplaceWithLastButton", "Replace"},
                   {"AddCustomButton", "Add From Editor"},
                   {"DeleteButton", "Delete"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.Button);
        auto* button = Find<QToolButton>(Form, b.Button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->size(), QSize(35, 35));
        auto* hint = button->findChild<THintItem*>(QString(b.Button) + "_Hint");
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->HintText(), b.Hint);
        EXPECT_EQ(hint->Control(), button);
    }
    EXPECT_EQ(Find<QPushButton>(Form, "SaveButton")->text(), "Save");
    // The editor lives in the lister's editor area.
    auto* area = Find<QWidget>(Form, "MethodsEditorLayout");
    EXPECT_TRUE(area->isAncestorOf(Find<QTableWidget>(Form, "ParametersSG")));
    EXPECT_EQ(Lister->OSCMethodsEditor()->Form()->parentWidget(), area);
}

// The operator composes a method in the editor and adds it; the list keeps its own copy, so
// editing on does not change the listed method until "Replace".
TEST_F(OSCMethodListerForm, AddFromEditorThenReplace) {
    Click(Form, "AddCustomButton");
    EXPECT_TRUE(Lister->Methods().empty()) << "the empty method has no address";
    EXPECT_FALSE(Lister->IsModified());

    ChooseCommand(Form, "Channel Gain");
    TypeCell(Form, 0, "2");
    TypeCell(Form, 1, "0.5");
    Click(Form, "AddCustomButton");
    ASSERT_EQ(Lister->Methods().size(), 1u);
    IntfPtr<IOSCMethod> listed = Lister->Methods()[0];
    EXPECT_NE(listed.get(), Edited().get());
    EXPECT_EQ(listed->OSCMethodAddress(), "/ch/2/gain");
    EXPECT_EQ(listed->getParameters(0)->AsFloat(), 0.5f);
    EXPECT_EQ(Lines(Form), QStringList{listed->ToString()});
    EXPECT_EQ(SelectedRow(), 0);
    EXPECT_TRUE(Lister->IsModified());

    Click(Form, "SaveButton");
    EXPECT_FALSE(Lister->IsModified());
    TypeCell(Form, 1, "0.75");
    EXPECT_EQ(listed->getParameters(0)->AsFloat(), 0.5f) << "the editor holds a copy";
    EXPECT_FALSE(Lister->IsModified());

    Click(Form, "ReplaceWithLastButton");
    EXPECT_EQ(Lister->Methods()[0].get(), listed.get()) << "replaced in place";
    EXPECT_EQ(listed->getParameters(0)->AsFloat(), 0.75f);
    EXPECT_EQ(Lines(Form), QStringList{listed->ToString()});
    EXPECT_TRUE(Lister->IsModified());
}

// Clicking a line shows a copy of that method; Methods hands out the listed objects and
// MethodsCopy new ones.
TEST_F(OSCMethodListerForm, ClickingALineShowsACopy) {
    ListOfThree();
    ClickLine(Form, 1);
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_EQ(Edited()->getNameParametersvalueTx(0), "2");
    EXPECT_NE(Edited().get(), Lister->Methods()[1].get());
    EXPECT_FALSE(Lister->IsModified()) << "showing is no change";

    const auto methods = Lister->Methods();
    const auto copies = Lister->MethodsCopy();
    ASSERT_EQ(copies.size(), methods.size());
    for (std::size_t i = 0; i < methods.size(); ++i) {
        EXPECT_NE(copies[i].get(), methods[i].get());
        EXPECT_EQ(copies[i]->ToString(), methods[i]->ToString());
    }
}

// Delete keeps the row (the previous one for the last line); move keeps the moved line
// selected; either marks the list modified only when something moved or went.
TEST_F(OSCMethodListerForm, DeleteAndMoveSelection) {
    struct TCase {
        const char* Why;
        int Click; // the line clicked first
        const char* Button;
        const char* Order;
        int Selected;
        bool Modified;
    };
    const TCase cases[] = {
        {"delete the middle line", 1, "DeleteButton", "AC", 1, true},
        {"delete the last line", 2, "DeleteButton", "AB", 1, true},
        {"delete the first line", 0, "DeleteButton", "BC", 0, true},
        {"first line up", 0, "UpButton", "ABC", 0, false},
        {"first line down", 0, "DownButton", "BAC", 1, true},
        {"last line down", 2, "DownButton", "ABC", 2, false},
        {"last line up", 2, "UpButton", "ACB", 1, true},
        {"middle line up", 1, "UpButton", "BAC", 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        ListOfThree();
        ClickLine(Form, c.Click);
        Click(Form, c.Button);
        EXPECT_EQ(Order(), c.Order);
        EXPECT_EQ(SelectedRow(), c.Selected);
        EXPECT_EQ(Lister->IsModified(), c.Modified);
        QStringList expected;
        for (const auto& m : Lister->Methods())
            expected << m->ToString();
        EXPECT_EQ(Lines(Form), expected);
        // The selected line is the one the editor shows.
        EXPECT_EQ(Edited()->ToString(), expected[c.Selected]);
    }
}

TEST_F(OSCMethodListerForm, DeletingTheOnlyLineLeavesNoSelection) {
    Lister->SetMethods({Method(kGain, {"1"})});
    ClickLine(Form, 0);
    Click(Form, "DeleteButton");
    EXPECT_TRUE(Lister->Methods().empty());
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_TRUE(Lister->IsModified());
    Click(Form, "DeleteButton"); // nothing left to delete
    Click(Form, "UpButton");
    Click(Form, "ReplaceWithLastButton");
    EXPECT_TRUE(Lister->Methods().empty());
}

// The can-add event sees every method offered, with the lister as sender; a refused method
// leaves the list as it was but counts as a change. Assigning a list clears the flag again.
TEST_F(OSCMethodListerForm, CanAddVeto) {
    std::vector<IOSCMethod*> asked;
    IOSCMethodListerForm* sender = nullptr;
    Lister->SetOnCanAddMethod([&](IOSCMethodListerForm* ASender, bool& AAllowed, IOSCMethod* AM) {
        EXPECT_TRUE(AAllowed);
        sender = ASender;
        asked.push_back(AM);
        AAllowed = AM->getNameParametersvalueTx(0) != "9";
    });
    IntfPtr<IOSCMethod> a = Method(kGain, {"1"}), refused = Method(kGain, {"9"});
    Lister->SetMethods({a, refused});
    EXPECT_EQ(sender, Lister.get());
    EXPECT_EQ(asked, (std::vector<IOSCMethod*>{a.get(), refused.get()}));
    ASSERT_EQ(Lister->Methods().size(), 1u);
    EXPECT_EQ(Lister->Methods()[0].get(), a.get()) << "the list holds the given objects";
    EXPECT_FALSE(Lister->IsModified());

    Lister->AddMethod(refused.get());
    EXPECT_EQ(Lister->Methods().size(), 1u);
    EXPECT_EQ(Lines(Form).size(), 1);
    EXPECT_TRUE(Lister->IsModified());

    ChooseCommand(Form, "Channel Gain");
    TypeCell(Form, 0, "9");
    Click(Form, "AddCustomButton");
    EXPECT_EQ(Lister->Methods().size(), 1u);
    Lister->AddMethod(nullptr);
    EXPECT_EQ(asked.size(), 4u) << "nullptr is not offered";

    int saved = 0;
    Lister->SetOnMethodsSave([&](QObject*) { ++saved; });
    Click(Form, "SaveButton");
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(Lister->IsModified());
}

// Copy puts the selected method on the clipboard; Paste adds it back without its hidden
// arguments.
TEST_F(OSCMethodListerForm, CopyThenPaste) {
    IntfPtr<IOSCMethod> level = Method(kLevel);
    level->getParameters(0)->SetAsInt(42);
    level->getParameters(2)->SetAsInt(5);
    Lister->SetMethods({level});
    ClickLine(Form, 0);
    Click(Form, "CopyButton");
    ASSERT_TRUE(Clipboard()->HasFormat(GetOSCMethodClipboardFormat()));

    TReported reported;
    Click(Form, "PasteButton");
    EXPECT_TRUE(reported.Messages.isEmpty()) << reported.Messages.join("|").toStdString();
    ASSERT_EQ(Lister->Methods().size(), 2u);
    IntfPtr<IOSCMethod> pasted = Lister->Methods()[1];
    EXPECT_NE(pasted.get(), level.get());
    EXPECT_EQ(pasted->OSCParameterCount(), 2) << "the hidden argument is left out";
    EXPECT_EQ(pasted->getParameters(1)->AsInt(), 5);
    EXPECT_EQ(Lines(Form)[1], level->ToString());
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_TRUE(Lister->IsModified());
    EXPECT_EQ(level->OSCParameterCount(), 3) << "the listed method keeps its hidden argument";
}

// Paste without an OSC method on the clipboard does nothing; content under the format that is
// no acceptable method is reported and leaves the list as it was.
TEST_F(OSCMethodListerForm, PasteOfOtherOrHostileContent) {
    ListOfThree();
    IntfPtr<IOSCMethod> good = Method(kGain, {"4"});
    const QByteArray stored = StoredMethod(good.get());
    auto replace = [&](const char* AFrom, const QByteArray& ATo) {
        QByteArray b = stored;
        EXPECT_TRUE(b.contains(AFrom)) << AFrom;
        return b.replace(AFrom, ATo);
    };
    const TOSCMethodFootprint wide{"/x", "300i"};
    const QByteArray many = StoredMethod(Method(wide).get());
    QByteArray huge = stored;
    huge.insert(huge.indexOf("OSCMethodName="), "Pad=\"" + QByteArray(1 << 20, 'a') + "\" ");

    struct TCase {
        const char* Why;
        QByteArray Bytes;
        const char* Message; // empty: nothing is said
    };
    const TCase cases[] = {
        {"an empty clipboard", {}, ""},
        {"not XML", "this is not a method", "not readable"},
        {"unknown argument type", replace("OSCParam_Type=\"2\"", "OSCParam_Type=\"42\""),
         "not a whole OSC method"},
        {"value too short for a float",
         replace("OSCParam_Value=\"00000000\"", "OSCParam_Value=\"0000\""),
         "not a whole OSC method"},
        {"count beyond the children", replace("Count=\"1\"", "Count=\"1000000\""),
         "not a whole OSC method"},
        {"too many arguments", many, "too many parameters"},
        {"a range of too many values",
         replace("OSCMethodNameParam_Value=\"4\"", "OSCMethodNameParam_Value=\"[1-100000]\""),
         "more than"},
        {"a name parameter that is no range",
         replace("OSCMethodNameParam_Value=\"4\"", "OSCMethodNameParam_Value=\"four\""),
         "invalid OSC parameter"},
        {"too large", huge, "too large"},
    };
    const QStringList lines = Lines(Form);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        // Beside plain text, as another program would leave it.
        Clipboard()->Open();
        Clipboard()->Clear();
        if (!c.Bytes.isEmpty()) Clipboard()->Assign(GetOSCMethodClipboardFormat(), c.Bytes);
        Clipboard()->SetAsText("a text");
        Clipboard()->Close();
        TReported reported;
        Click(Form, "PasteButton");
        if (*c.Message) {
            ASSERT_EQ(reported.Messages.size(), 1);
            EXPECT_TRUE(reported.Messages[0].contains(c.Message))
                << reported.Messages[0].toStdString();
        } else {
            EXPECT_TRUE(reported.Messages.isEmpty());
        }
        EXPECT_EQ(Lines(Form), lines);
        EXPECT_EQ(Order(), "ABC");
        EXPECT_FALSE(Lister->IsModified());
    }
    // The good method itself goes in.
    Clipboard()->Assign(GetOSCMethodClipboardFormat(), stored);
    Click(Form, "PasteButton");
    EXPECT_EQ(Order(), "ABCD");
}

// Closing the lister gives the embedded editor's window back to the editor, which may outlive
// the lister.
TEST(OSCMethodListerLife, EditorOutlivesItsLister) {
    IntfPtr<IOSCMethodEditorForm> editor;
    QPointer<QWidget> editorForm;
    {
        IntfPtr<IOSCMethodListerForm> lister = CreateOSCMethodListerForm();
        editor = lister->OSCMethodsEditor();
        editorForm = editor->Form();
    }
    ASSERT_TRUE(editorForm);
    EXPECT_EQ(editorForm->parentWidget(), nullptr);
    editor.reset();
    EXPECT_FALSE(editorForm) << "the editor deletes its window";

    // A window put into an embedder's widget goes with that widget; its controller then
    // leaves it.
    auto* host = new QWidget;
    IntfPtr<IOSCMethodListerForm> lister = CreateOSCMethodListerForm();
    QPointer<QWidget> listerForm = lister->Form();
    listerForm->setParent(host);
    delete host;
    EXPECT_FALSE(listerForm);
    EXPECT_EQ(lister->Form(), nullptr);
    EXPECT_TRUE(lister->Methods().empty());
    lister->AddMethod(Method(kPing).get());
}
