// The OSC method editor driven as an operator: the command list from the footprints, the grid's
// rows, values typed into cells, and what is (and is not) written back into the method.
#include "OSCMethodListerSupport.h"

#include <QHeaderView>
#include <QLocale>

using namespace korvel;
using namespace korvel::osclistertest;

namespace {

class OSCMethodEditorForm : public ::testing::Test {
protected:
    void SetUp() override {
        Editor = CreateOSCMethodEditorForm();
        Form = Editor->Form();
        ASSERT_NE(Form, nullptr);
        Form->show();
        WaitForEditor(Form);
        Editor->SetOnOSCMethodChanged([this](QObject*) { ++Changed; });
    }
    void Offer() { Editor->SetOSCMethods(kVocabulary.data(), int(kVocabulary.size())); }

    IntfPtr<IOSCMethodEditorForm> Editor;
    QWidget* Form = nullptr;
    int Changed = 0;
};

} // namespace

TEST_F(OSCMethodEditorForm, CommandAreaFollowsTheFootprints) {
    auto* area = Find<QWidget>(Form, "CommandListLayout");
    auto* grid = Find<QTableWidget>(Form, "ParametersSG");
    auto* none = Find<QLabel>(Form, "NoParamsLabel");
    EXPECT_TRUE(area->isHidden()) << "no footprints yet";
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_FALSE(none->isHidden());
    EXPECT_EQ(none->text(), "No parameters");
    // Every read-only column's caption is shown whole.
    for (int column = 0; column < 3; ++column) {
        const QString caption = grid->horizontalHeaderItem(column)->text();
        EXPECT_GE(grid->horizontalHeader()->sectionSize(column),
                  grid->horizontalHeader()->fontMetrics().horizontalAdvance(caption))
            << caption.toStdString();
    }

    Offer();
    EXPECT_FALSE(area->isHidden());
    auto* cb = Find<QComboBox>(Form, "MethodsCB");
    QStringList names;
    for (int i = 0; i < cb->count(); ++i)
        names << cb->itemText(i);
    EXPECT_EQ(names, QStringList({"Channel Gain", "Channel Mute", "Level", "Ping"}));
    EXPECT_EQ(Editor->OSCMethodsCount(), 4);
    EXPECT_EQ(Editor->OSCMethodsList(), kVocabulary.data());

    // Offering the commands again empties the grid and selects the shown method's command.
    Editor->SetOSCMethod(Method(kMute, {"1"}).get());
    EXPECT_EQ(grid->rowCount(), 2);
    Offer();
    EXPECT_EQ(cb->currentText(), "Channel Mute");
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_TRUE(Find<QLabel>(Form, "MethodInfoLabel")->text().isEmpty());
    EXPECT_EQ(Editor->OSCMethod()->OSCMethodAddressUnresolved(), "/ch/*/mute");

    Editor->SetOSCMethods(nullptr, 0);
    EXPECT_TRUE(area->isHidden());
    EXPECT_EQ(cb->count(), 0);
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_FALSE(none->isHidden());
}

// Choosing a command rebuilds the method from its footprint and lists one row per name
// parameter and per visible argument.
TEST_F(OSCMethodEditorForm, ChoosingACommandFillsTheGrid) {
    struct TRow {
        const char* Name;
        const char* Type;
    };
    struct TCase {
        const char* Command;
        const char* Address;
        std::vector<TRow> Rows;
    };
    const QString range = "Range (number, [first-last], [first-last, another])";
    const TCase cases[] = {
        {"Channel Gain", "/ch/*/gain", {{"Channel", nullptr}, {"Gain", "Float (float number)"}}},
        {"Channel Mute", "/ch/*/mute", {{"Channel", nullptr}, {"Mute", "Integer (number)"}}},
        {"Level", "/level", {{"Level", "Float (float number)"}, {"Count", "Integer (number)"}}},
        {"Ping", "/ping", {}},
    };
    Offer();
    auto* grid = Find<QTableWidget>(Form, "ParametersSG");
    // In the combo box's order: each command is one key press from the one before.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command);
        const int before = Changed;
        ChooseCommand(Form, c.Command);
        EXPECT_EQ(Changed, before + 1);
        EXPECT_EQ(Editor->OSCMethod()->OSCMethodName(), c.Command);
        EXPECT_EQ(Editor->OSCMethod()->OSCMethodAddressUnresolved(), c.Address);
        EXPECT_EQ(Find<QLabel>(Form, "MethodInfoLabel")->text(),
                  Editor->OSCMethod()->OSCMethodDescription());
        ASSERT_EQ(grid->rowCount(), int(c.Rows.size()));
        for (int r = 0; r < grid->rowCount(); ++r) {
            EXPECT_EQ(Cell(Form, r, 0), c.Rows[r].Name);
            EXPECT_EQ(Cell(Form, r, 2), c.Rows[r].Type ? QString(c.Rows[r].Type) : range);
            for (int col = 0; col < 3; ++col)
                EXPECT_FALSE(grid->item(r, col)->flags() & Qt::ItemIsEditable);
            EXPECT_TRUE(grid->item(r, 3)->flags() & Qt::ItemIsEditable);
        }
        EXPECT_EQ(Find<QLabel>(Form, "NoParamsLabel")->isHidden(), !c.Rows.empty());
    }
}

// Showing a method selects its command and copies it: neither the caller's object nor the
// editor's copy changes by being shown, even where the cell rounds the value.
TEST_F(OSCMethodEditorForm, ShowingAMethodChangesNothing) {
    Offer();
    IntfPtr<IOSCMethod> shown = Method(kGain, {"2"});
    shown->getParameters(0)->SetAsFloat(0.707f);
    const QByteArray bytes = shown->AsOSCBytes();

    Editor->SetOSCMethod(shown.get());
    EXPECT_EQ(Find<QComboBox>(Form, "MethodsCB")->currentText(), "Channel Gain");
    EXPECT_EQ(Cell(Form, 1, 3), QLocale().toString(0.707, 'f', 2));
    EXPECT_NE(Editor->OSCMethod().get(), shown.get()) << "the editor works on a copy";
    EXPECT_EQ(Editor->OSCMethod()->AsOSCBytes(), bytes);
    EXPECT_EQ(Changed, 0);

    // Editing the name parameter writes that cell only: the gain stays 0.707, and the
    // caller's method is left alone.
    TypeCell(Form, 0, "5");
    EXPECT_EQ(Changed, 1);
    EXPECT_EQ(Editor->OSCMethod()->getNameParametersvalueTx(0), "5");
    EXPECT_EQ(Editor->OSCMethod()->getParameters(0)->AsFloat(), 0.707f);
    EXPECT_EQ(shown->AsOSCBytes(), bytes);
    EXPECT_EQ(shown->getNameParametersvalueTx(0), "2");
}

// Typed values: name parameters are stored as typed, an argument takes the typed value through
// its type, hidden arguments keep theirs, and text the type refuses is reported and changes
// nothing.
TEST_F(OSCMethodEditorForm, TypedValues) {
    struct TCase {
        const char* Why;
        const TOSCMethodFootprint* Footprint;
        int Row;
        const char* Typed;
        bool Accepted;
        // The method's name parameter and arguments after typing.
        const char* NameValue;
        std::vector<const char*> Values;
    };
    const TCase cases[] = {
        {"range kept as typed", &kGain, 0, "[1-3]", true, "[1-3]", {"0.50"}},
        {"list kept as typed", &kGain, 0, "[1-3, 7]", true, "[1-3, 7]", {"0.50"}},
        {"float", &kGain, 1, "0.25", true, "4", {"0.25"}},
        {"float refuses text", &kGain, 1, "loud", false, "4", {"0.50"}},
        {"integer", &kMute, 1, "1", true, "4", {"1"}},
        {"integer refuses a fraction", &kMute, 1, "1.5", false, "4", {"7"}},
        {"integer refuses 2^31", &kMute, 1, "2147483648", false, "4", {"7"}},
        {"visible argument beside a hidden one",
         &kLevel,
         1,
         "12",
         true,
         nullptr,
         {"99", "0.50", "12"}},
        {"a refused float leaves every argument as it was",
         &kLevel,
         0,
         "x",
         false,
         nullptr,
         {"99", "0.50", "7"}},
    };
    Offer();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        IntfPtr<IOSCMethod> m = Method(*c.Footprint, {"4"});
        // Start values: 0.5 for floats, 7 for integers, 99 for the hidden argument.
        for (int i = 0; i < m->OSCParameterCount(); ++i) {
            IOSCParameter* p = m->Parameter(i);
            if (p->Visibility() == opvOptionalHidden)
                p->SetAsInt(99);
            else if (p->ParamType() == opFloat)
                p->SetAsFloat(0.5f);
            else
                p->SetAsInt(7);
        }
        Editor->SetOSCMethod(m.get());
        const QString before = Cell(Form, c.Row, 3);
        const int changed = Changed;
        TReported reported;

        TypeCell(Form, c.Row, c.Typed);

        IntfPtr<IOSCMethod> edited = Editor->OSCMethod();
        if (c.NameValue) {
            EXPECT_EQ(edited->getNameParametersvalueTx(0), c.NameValue);
        }
        if (c.Accepted) {
            EXPECT_TRUE(reported.Messages.isEmpty()) << reported.Messages.join("|").toStdString();
            EXPECT_EQ(Changed, changed + 1);
        } else {
            ASSERT_EQ(reported.Messages.size(), 1);
            EXPECT_TRUE(reported.Messages[0].contains(c.Typed))
                << reported.Messages[0].toStdString();
            EXPECT_EQ(Cell(Form, c.Row, 3), before) << "the cell shows the kept value";
            EXPECT_EQ(Changed, changed);
        }
        ASSERT_EQ(edited->OSCParameterCount(), int(c.Values.size()));
        for (int i = 0; i < edited->OSCParameterCount(); ++i) {
            IOSCParameter* p = edited->Parameter(i);
            const QString v = p->ParamType() == opFloat ? QString::number(p->AsFloat(), 'f', 2)
                                                        : QString::number(p->AsInt());
            EXPECT_EQ(v, c.Values[i]) << "argument " << i;
        }
    }
}
