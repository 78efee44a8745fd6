// The device helper forms on the offscreen platform, with a model whose device talks to the
// simulated OSC device on loopback: the presets editor (list, live mode, the unsaved-changes
// question and its three answers, names, start-up preset, copy and paste of a preset), the
// connection editor (network settings and their checks, copy and paste of a whole device
// under the device type's clipboard format) and the connection status panel (state, address,
// lost synchronisation and resynchronisation).
#include "HelperFormsSupport.h"

#include "blocks/Globals.Intf.h"
#include "blocks/VQ.DevicesHelperForm.h"
#include "blocks/VQ.Form.ConnectionEdit.h"
#include "blocks/VQ.Form.ConnectionInfo.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "tests/devcomm/OSCSimDevice.h"
#include "tests/support/MsgRecorder.h"
#include "tests/support/QtPrinters.h"
#include "ui/HeaderPanel.h"
#include "tests/support/Operator.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QUdpSocket>

#include <memory>
#include <set>

using namespace korvel;
using namespace korvel::helpertest;
using namespace korvel::simtest;

namespace {

// Compared word for word with the text the operator stub records, so any change to the form's
// wording must be copied here.
const QString UnsavedQuestion =
    QStringLiteral("There are unsaved changes in the current preset. Do you want to save them?");
const QString PasteQuestion = QStringLiteral(
    "This will replace all the device settings with the project device's ones. Are you sure?");

// The level a preset of the model holds; -1 when it holds nothing.
int StoredLevel(THelperModel* AModel, int APreset) {
    // Either a preset without info or info without a "Level" attribute gives -1.
    IntfPtr<IXMLNode> info = AModel->Bank->getPresets(APreset)->PresetInfo();
    IntfPtr<IXMLAttribute> level = info ? info->Attribute(QStringLiteral("Level")) : nullptr;
    return level ? level->AsInt() : -1;
}

// Stores ALevel into the model's current preset, as saving an edit does.
void StoreLevel(THelperModel* AModel, int ALevel) {
    AModel->Level = ALevel;
    // Setting the modified flag and then clearing it walks the instance through an edit and its
    // save; StoredLevel then reads the result from the current preset.
    AModel->Instance()->SetModified(true);
    AModel->Instance()->SetModified(false);
}

// Saves a picture of the form when KORVEL_FORM_SHOTS names a folder (a visual check aid).
void Shoot(QWidget* AForm, const char* AName) {
    // Pictures are saved only when the variable is set and not empty, as <folder>/<AName>.png;
    // otherwise nothing is written.
    const QByteArray dir = qgetenv("KORVEL_FORM_SHOTS");
    if (!dir.isEmpty())
        AForm->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') +
                           QString::fromLatin1(AName) + QStringLiteral(".png"));
}

// Each test gets short timings, a simulated OSC device, and an operator stub that records message
// texts and plays scripted answers. The fixture owns the models, links and forms the test makes.
class HelperForms : public ::testing::Test {
protected:
    void SetUp() override {
        // Preset pauses are cut to 20 percent so the waits below stay short.
        Timings.Change([](TDeviceTiming& t) { t.PresetPauseScalePercent = 20; });
        // Every stored preset and the current one start with "/sim/level" 0. That is the value a
        // fetch returns and the value a paste must change.
        Sim.EnablePresets(THelperModel::PresetCount);
        // The device answers a fetch of its contents with its level, as a device answers with
        // its blocks.
        for (auto& stored : Sim.Presets.Stored)
            stored[QByteArray("/sim/level")] = 0;
        Sim.Presets.Current[QByteArray("/sim/level")] = 0;
        // The clipboard starts empty, so the paste buttons start disabled.
        Clipboard()->Clear();
    }
    void TearDown() override {
        // Forms are destroyed first, so no form outlives the model it shows.
        Forms.clear();
        Links.clear();
        Models.clear();
    }

    // One model at a time talks to the simulated device: the others have no interface.
    THelperModel* Make(TOTDeviceType AType = 4, bool ALinked = true) {
        // The default type is 4. Only a linked model gets a simulated Ethernet interface to the
        // device's port, which is why at most one model per test should be linked.
        IntfPtr<THelperModel> model = NewHelperModel(AType);
        if (ALinked) {
            auto link = TIaAObject::Create<TSimEthernetIntf>(model->Device(), Sim.Port());
            model->Device()->AddHwIntf(link.get());
            Links.push_back(link);
        }
        Models.push_back(model);
        return model.get();
    }
    // Connected, with the device's preset names read.
    static void Connect(THelperModel* AModel) {
        // ASSERT inside a helper ends only the helper, not the calling test. Connection is judged
        // done when preset 4's name reads "Dev 4", the name the simulated device reports.
        ASSERT_TRUE(AModel->Device()->Connect());
        ASSERT_TRUE(PumpUntil(
            [&] { return AModel->Bank->getPresets(3)->Name() == QStringLiteral("Dev 4"); }, 10000));
        // The other answers to the questions of the connection.
        PumpFor(100);
    }
    // The form is owned by Forms. A null model gives a form with no instance owner, which is how
    // FormsWithoutAnInstanceOrABank opens its forms.
    template <class F> F* Open(THelperModel* AModel) {
        auto* form = new F();
        Forms.emplace_back(form);
        form->SetInstOwner(AModel ? AModel->Instance() : nullptr);
        form->show();
        form->AdoptDirectChildren();
        return form;
    }
    template <class W = QWidget> static W* Find(QWidget* AForm, const char* AName) {
        return korvel::test::Find<W>(AForm, AName);
    }
    static void Click(QWidget* AForm, const char* AName) {
        korvel::test::Click(Find<QAbstractButton>(AForm, AName));
    }
    static void Type(QLineEdit* AEdit, const QString& AText) { korvel::test::Type(AEdit, AText); }
    // What the simulated device heard at AAddress, each as the address and its arguments.
    QStringList Heard(const QString& AAddress) const {
        QStringList r;
        auto add = [&](const std::vector<IntfPtr<IOSCMethod>>& AList) {
            for (const auto& m : AList) {
                if (m->OSCMethodAddress() != AAddress) continue;
                QStringList args;
                for (int i = 0; i < m->OSCParameterCount(); ++i) {
                    IOSCParameter* p = m->Parameter(i);
                    args << (p->ParamType() == opTrue     ? QStringLiteral("T")
                             : p->ParamType() == opFalse  ? QStringLiteral("F")
                             : p->ParamType() == opString ? p->AsString()
                                                          : p->Value());
                }
                r << (args.isEmpty() ? AAddress : AAddress + QLatin1Char(' ') + args.join(' '));
            }
        };
        add(Sim.Plain);
        add(Sim.Reliable);
        return r;
    }

    TShortTimings Timings;
    TOSCSimDevice Sim;
    TOperator Operator;
    std::vector<IntfPtr<THelperModel>> Models;
    std::vector<IntfPtr<TSimEthernetIntf>> Links;
    std::vector<std::unique_ptr<QWidget>> Forms;
};

// ---------------------------------------------------------------------------- formats

TEST(DeviceClipboardFormats, OneNamedFormatForEachTypeWhoseLowSevenBitsAre1To51) {
    // Entry n of the table must be the format registered under the "…Device<n>" name for n =
    // 1..count, and all 51 must differ.
    const auto& table = DeviceClipboardFormats();
    std::set<TClipboardFormat> distinct;
    for (int n = 1; n <= DeviceClipboardFormatCount; ++n) {
        EXPECT_EQ(table[static_cast<std::size_t>(n - 1)],
                  Clipboard()->RegisterFormat(QStringLiteral("TolvanDevice%1").arg(n)))
            << n;
        distinct.insert(table[static_cast<std::size_t>(n - 1)]);
    }
    EXPECT_EQ(distinct.size(), 51u);
    struct TCase {
        int Type;
        int Entry; // 0: no format
    };
    // Only the low seven bits of the type count: 132 = 128 + 4 maps to entry 4, and 179 maps to
    // 51. Types whose low bits are 0 or above 51, such as 128, 52, 127, 180 and 255, have no
    // format.
    const TCase cases[] = {{1, 1}, {4, 4},   {132, 4}, {51, 51}, {179, 51}, {129, 1},
                           {0, 0}, {128, 0}, {52, 0},  {127, 0}, {180, 0},  {255, 0}};
    for (const TCase& c : cases) {
        // 1234 is only a marker that the output is written; where no format exists it must come
        // back as 0.
        TClipboardFormat format = 1234;
        EXPECT_EQ(DeviceClipboardFormat(static_cast<TOTDeviceType>(c.Type), format), c.Entry != 0)
            << c.Type;
        EXPECT_EQ(format, c.Entry ? table[static_cast<std::size_t>(c.Entry - 1)] : 0u) << c.Type;
    }
}

// ---------------------------------------------------------------------------- presets editor

TEST_F(HelperForms, ThePresetsEditorShowsTheBankAndFollowsTheDevice) {
    Sim.PasswordFlags = 0x40;
    THelperModel* model = Make();
    auto* form = Open<TFormDevicesHelper>(model);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Presets Edit"));
    EXPECT_EQ(form->size(), QSize(695, 394));
    auto* cb = Find<QComboBox>(form, "PresetsCB");
    auto* label = Find<QLabel>(form, "LastExecutedPresetLabel");
    ASSERT_TRUE(cb && label);
    EXPECT_EQ(Find<THeaderPanel>(form, "PresetsPanel")->Text(), QStringLiteral("PRESETS"));
    EXPECT_TRUE(Find(form, "PresetsPanel")->isVisible());
    EXPECT_TRUE(Find(form, "PresetsPanel")->isEnabled());
    // Before connecting, the list shows the four default names with the first selected. Live mode
    // is off and paste is off.
    EXPECT_EQ(cb->count(), 4);
    EXPECT_EQ(cb->itemText(0), QStringLiteral("Preset 1"));
    EXPECT_EQ(cb->currentIndex(), 0);
    EXPECT_EQ(label->text(), QStringLiteral("Preset 1 (1)"));
    EXPECT_FALSE(Find(form, "LiveLayout")->isEnabled());
    EXPECT_TRUE(Find(form, "StorePresetButton")->isEnabled());
    EXPECT_FALSE(Find(form, "PasteButton")->isEnabled());
    EXPECT_FALSE(Find<QTimer>(form, "ChangePresetTimer")->isActive());
    for (const char* hidden : {"ChangePresetNamePanel", "PrefsPanel"})
        EXPECT_FALSE(Find(form, hidden)->isVisible()) << hidden;

    Connect(model);
    EXPECT_EQ(cb->itemText(3), QStringLiteral("Dev 4"));
    EXPECT_TRUE(Find(form, "LiveLayout")->isEnabled());
    // The device's password flags lock storing.
    EXPECT_TRUE(PumpUntil([&] { return !Find(form, "StorePresetButton")->isEnabled(); }, 10000));
    Shoot(form, "PresetsEdit");

    // In edit mode the executing preset is not followed.
    Sim.Report(SimOscMessage("/presets/edit/exec", "i", SimOscInt(3)));
    ASSERT_TRUE(PumpUntil([&] { return model->Bank->PresetExecuting() == 2; }, 10000));
    EXPECT_EQ(cb->currentIndex(), 0);

    // Each read of the live preset asks the device for it.
    auto gets = [&] { return Heard(QStringLiteral("/presets/get")).size(); };
    // Each read of the live preset shows up as one more "/presets/get" the device heard.
    auto readsBack = [&](qsizetype ABefore) {
        return PumpUntil([&] { return gets() > ABefore; }, 2000);
    };
    qsizetype before = gets();
    Click(form, "LiveModeButton");
    EXPECT_TRUE(model->Bank->LiveMode());
    EXPECT_TRUE(Find<QAbstractButton>(form, "LiveModeButton")->isChecked());
    EXPECT_FALSE(Find(form, "ExecuteButton")->isEnabled());
    EXPECT_TRUE(readsBack(before));
    // In live mode the list follows the device: exec 2 selects index 1. The label shows the name
    // and the device's number.
    Sim.Report(SimOscMessage("/presets/edit/exec", "i", SimOscInt(2)));
    ASSERT_TRUE(PumpUntil([&] { return cb->currentIndex() == 1; }, 10000));
    EXPECT_EQ(label->text(), QStringLiteral("Dev 2 (2)"));
    // Lets reads already under way arrive before the count, so only the next click's read is
    // measured.
    PumpFor(30);
    before = gets();
    Click(form, "RefreshLiveButton");
    EXPECT_TRUE(readsBack(before));
    Click(form, "PushButton");
    EXPECT_TRUE(
        PumpUntil([&] { return Heard(QStringLiteral("/presets/live/push")).size() == 1; }, 10000));
    PumpFor(30);
    before = gets();
    Click(form, "PopButton");
    EXPECT_TRUE(
        PumpUntil([&] { return Heard(QStringLiteral("/presets/live/pop")).size() == 1; }, 10000));
    EXPECT_TRUE(readsBack(before));

    // Out of live mode the selected preset is the one edited.
    Click(form, "LiveModeButton");
    EXPECT_FALSE(model->Bank->LiveMode());
    EXPECT_EQ(model->Bank->EditPreset(), 1);
    EXPECT_TRUE(Find(form, "ExecuteButton")->isEnabled());
    // Execute runs the selected preset on the device and goes live.
    QTest::keyClick(cb, Qt::Key_Down);
    ASSERT_TRUE(PumpUntil([&] { return model->Bank->EditPreset() == 2; }, 10000));
    Click(form, "ExecuteButton");
    EXPECT_TRUE(model->Bank->LiveMode());
    EXPECT_TRUE(PumpUntil(
        [&] {
            return Heard(QStringLiteral("/presets/edit/exec")).contains("/presets/edit/exec 3");
        },
        10000));
    EXPECT_TRUE(Operator.Texts.isEmpty()) << Operator.Texts.join('|').toStdString();
}

// Preset 1's level is changed to 7 and the selection moves to preset 3. Yes stores 7 into preset 1
// and loads preset 3's level 3; No drops the 7 and loads 3; Escape stays on preset 1 with 7.
TEST_F(HelperForms, UnsavedChangesAreAskedAboutOnceAfterTheSelectionWithThreeOutcomes) {
    struct TCase {
        const char* Name;
        TOperator::TAnswer Answer;
        int EditPreset; // after the selection of preset 3
        int Stored0;    // the level preset 1 holds then
        int Level;      // the level the model shows then
    };
    const TCase cases[] = {
        {"Yes stores and goes on", TOperator::Yes, 2, 7, 3},
        {"No drops and goes on", TOperator::No, 2, 1, 3},
        {"closing keeps the preset", TOperator::Escape, 0, 1, 7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THelperModel* model = Make();
        // Presets 1 and 3 hold levels 1 and 3; preset 1 is edited and its level changed to 7.
        StoreLevel(model, 1);
        model->Bank->SetEditPreset(2);
        StoreLevel(model, 3);
        model->Bank->SetEditPreset(0);
        ASSERT_EQ(model->Level, 1);
        auto* form = Open<TFormDevicesHelper>(model);
        auto* cb = Find<QComboBox>(form, "PresetsCB");
        auto* timer = Find<QTimer>(form, "ChangePresetTimer");
        ASSERT_TRUE(cb && timer);
        // The question waits for the 1 ms timer, not the key press itself. Two key presses in a
        // row therefore lead to a single question.
        EXPECT_EQ(timer->interval(), 1);
        model->Level = 7;
        model->Instance()->SetModified(true);

        Operator.Answer({c.Answer});
        QTest::keyClick(cb, Qt::Key_Down);
        QTest::keyClick(cb, Qt::Key_Down);
        // Asked out of the selection, on the timer.
        EXPECT_TRUE(Operator.Texts.isEmpty());
        EXPECT_TRUE(timer->isActive());
        ASSERT_TRUE(
            PumpUntil([&] { return Operator.Texts.size() == 1 && !timer->isActive(); }, 10000));
        // Gives a second question time to appear, so exactly one can be checked.
        PumpFor(50);
        EXPECT_EQ(Operator.Take(), QStringList{UnsavedQuestion});
        EXPECT_EQ(model->Bank->EditPreset(), c.EditPreset);
        EXPECT_EQ(cb->currentIndex(), c.EditPreset);
        EXPECT_EQ(StoredLevel(model, 0), c.Stored0);
        EXPECT_EQ(model->Level, c.Level);
        EXPECT_FALSE(timer->isActive());
    }
    // Without unsaved changes nothing is asked.
    THelperModel* model = Make();
    auto* form = Open<TFormDevicesHelper>(model);
    QTest::keyClick(Find<QComboBox>(form, "PresetsCB"), Qt::Key_Down);
    ASSERT_TRUE(PumpUntil([&] { return model->Bank->EditPreset() == 1; }, 10000));
    EXPECT_TRUE(Operator.Texts.isEmpty());
}

TEST_F(HelperForms, StorePresetStoresTheCurrentStateAndStampsTheBank) {
    THelperModel* model = Make();
    Connect(model);
    auto* form = Open<TFormDevicesHelper>(model);
    auto* cb = Find<QComboBox>(form, "PresetsCB");
    // Edit mode: the edited preset takes the instance's unsaved state.
    model->Level = 4;
    model->Instance()->SetModified(true);
    Click(form, "StorePresetButton");
    EXPECT_EQ(StoredLevel(model, 0), 4);
    EXPECT_FALSE(model->Instance()->Modified());
    EXPECT_NE(model->Bank->TimeTagVirtual(), 0.0);
    EXPECT_EQ(model->Device()->TimeStamp(), model->Bank->TimeTagVirtual());
    EXPECT_TRUE(
        PumpUntil([&] { return Heard(QStringLiteral("/presets/edit/store")).size() == 1; }, 10000));

    // Live mode: the live state goes into the preset selected in the list.
    Click(form, "LiveModeButton");
    ASSERT_TRUE(model->Bank->LiveMode());
    model->Level = 8;
    model->Instance()->SetModified(true);
    // In live mode the live state goes to the selected index 3, sent as device preset 4. Preset 1
    // keeps its 4.
    cb->setCurrentIndex(3);
    Click(form, "StorePresetButton");
    EXPECT_EQ(StoredLevel(model, 3), 8);
    EXPECT_EQ(StoredLevel(model, 0), 4);
    EXPECT_TRUE(PumpUntil(
        [&] {
            return Heard(QStringLiteral("/presets/live/store")).contains("/presets/live/store 4");
        },
        10000));
    EXPECT_TRUE(Operator.Texts.isEmpty());
}

TEST_F(HelperForms, TheStartPresetPreferences) {
    THelperModel* model = Make();
    Connect(model);
    auto* form = Open<TFormDevicesHelper>(model);
    auto* edit = Find<QLineEdit>(form, "ChangePresetToExecuteFixedEdit");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("1"));
    EXPECT_EQ(Find<QLabel>(form, "PrefsTitleLabel")->text(),
              QStringLiteral("Preset to execute on start:"));
    struct TOpen {
        int OnStart;
        const char* Checked;
        const char* Text;
    };
    // OnStart 3 opens on the fixed radio with "4", the device numbering. For -1 and -2 the edit
    // keeps the "4" typed before, and 0 shows "1".
    const TOpen opens[] = {{3, "FixedPresetRadio", "4"},
                           {-1, "LastExecutedRadio", "4"},
                           {-2, "LastLiveRadio", "4"},
                           {0, "FixedPresetRadio", "1"}};
    for (const TOpen& o : opens) {
        model->Bank->SetOnStartPreset(o.OnStart);
        Click(form, "PrefsButton");
        EXPECT_TRUE(Find(form, "PrefsPanel")->isVisible());
        EXPECT_TRUE(Find<QRadioButton>(form, o.Checked)->isChecked()) << o.OnStart;
        EXPECT_EQ(edit->text(), QString::fromLatin1(o.Text)) << o.OnStart;
        if (o.OnStart == 3) Shoot(form, "PresetsEditPreferences");
        Click(form, "PrefsButton");
        EXPECT_FALSE(Find(form, "PrefsPanel")->isVisible());
    }

    struct TApply {
        const char* Radio;
        const char* Text;
        const char* Message; // nullptr: applied
        int OnStart;         // afterwards
        int Wire;            // what the device holds then
    };
    // With four presets only 1..4 are taken: 0 and 5 are out of range, while text and an empty
    // field are invalid. For the last-live and last-executed radios the typed "x" is ignored. A
    // refused value leaves OnStartPreset at 0, which the device holds as 1.
    const TApply applies[] = {
        {"FixedPresetRadio", "0", "Preset out of range. Check the preset selected", 0, 1},
        {"FixedPresetRadio", "5", "Preset out of range. Check the preset selected", 0, 1},
        {"FixedPresetRadio", "two", "Invalid preset. Please check the data.", 0, 1},
        {"FixedPresetRadio", "", "Invalid preset. Please check the data.", 0, 1},
        {"FixedPresetRadio", "4", nullptr, 3, 4},
        {"LastLiveRadio", "x", nullptr, -2, -2},
        {"LastExecutedRadio", "x", nullptr, -1, -1},
    };
    for (const TApply& a : applies) {
        SCOPED_TRACE(std::string(a.Radio) + " " + a.Text);
        Click(form, "PrefsButton");
        Find<QRadioButton>(form, a.Radio)->click();
        Type(edit, QString::fromLatin1(a.Text));
        Click(form, "ChangePresetToExecuteButton");
        EXPECT_EQ(Operator.Take(),
                  a.Message ? QStringList{QString::fromLatin1(a.Message)} : QStringList());
        EXPECT_EQ(model->Bank->OnStartPreset(), a.OnStart);
        // The callout closes only when the value was taken.
        EXPECT_EQ(Find(form, "PrefsPanel")->isVisible(), a.Message != nullptr);
        // A refused value leaves the callout open, so it is closed before the next case.
        if (a.Message) Click(form, "PrefsButton");
        // The device holds the value taken, as it numbers presets.
        EXPECT_TRUE(PumpUntil([&] { return Sim.Presets.OnStart == a.Wire; }, 10000));
    }
}

TEST_F(HelperForms, RenamingAPresetAndTheTwoCalloutsExcludeEachOther) {
    THelperModel* model = Make();
    Connect(model);
    auto* form = Open<TFormDevicesHelper>(model);
    auto* cb = Find<QComboBox>(form, "PresetsCB");
    Click(form, "PrefsButton");
    // Opening the name callout closes the preferences callout and unchecks its button.
    Click(form, "ChangePresetNameButton");
    EXPECT_TRUE(Find(form, "ChangePresetNamePanel")->isVisible());
    EXPECT_FALSE(Find(form, "PrefsPanel")->isVisible());
    EXPECT_FALSE(Find<QAbstractButton>(form, "PrefsButton")->isChecked());
    EXPECT_EQ(Find<QLabel>(form, "NewNameLabel")->text(), QStringLiteral("New Name"));
    Type(Find<QLineEdit>(form, "ChangePreset_NewNameEdit"), QStringLiteral("Vocals"));
    Click(form, "ChangePresetNameConfirmButton");
    EXPECT_FALSE(Find(form, "ChangePresetNamePanel")->isVisible());
    EXPECT_EQ(model->Bank->getPresets(0)->Name(), QStringLiteral("Vocals"));
    EXPECT_EQ(cb->itemText(0), QStringLiteral("Vocals"));
    EXPECT_TRUE(PumpUntil([&] { return Sim.Presets.Names[0] == QStringLiteral("Vocals"); }, 10000));
    // A name the device reports reaches the list.
    Sim.Report(SimOscMessage("/presets/edit/setName", "is",
                             SimOscInt(3) + SimOscStringArg(QStringLiteral("Drums"))));
    EXPECT_TRUE(PumpUntil([&] { return cb->itemText(2) == QStringLiteral("Drums"); }, 10000));
}

TEST_F(HelperForms, CopyAndPasteOfAPresetChangeTheCurrentPresetOnly) {
    // The target is type 132, which shares type 4's format through its low seven bits, so the copy
    // can be pasted there. The source has no link.
    THelperModel* source = Make(4, false);
    THelperModel* target = Make(132);
    auto* from = Open<TFormDevicesHelper>(source);
    auto* to = Open<TFormDevicesHelper>(target);
    source->Bank->getPresets(1)->SetName(QStringLiteral("Source 2"));
    StoreLevel(source, 7);
    target->Bank->SetEditPreset(2);
    StoreLevel(target, 2);
    EXPECT_FALSE(Find(to, "PasteButton")->isEnabled());

    Click(from, "CopyButton");
    EXPECT_TRUE(Find(to, "PasteButton")->isEnabled());
    EXPECT_TRUE(Find(from, "PasteButton")->isEnabled());
    Connect(target);
    // Taken after connecting, because the device's answers may change preset 1.
    const int stored0 = StoredLevel(target, 0);
    // The paste writes level 7 into the target's current preset, index 2. Preset 1 keeps its
    // level, names stay as they are, the edit preset stays 2, and the level is sent to the device.
    Click(to, "PasteButton");
    EXPECT_EQ(target->Level, 7);
    EXPECT_EQ(StoredLevel(target, 2), 7);
    EXPECT_EQ(StoredLevel(target, 0), stored0);
    // The bank is no part of a preset: names and the editing preset stay.
    EXPECT_EQ(target->Bank->getPresets(1)->Name(), QStringLiteral("Dev 2"));
    EXPECT_EQ(target->Bank->EditPreset(), 2);
    // The pasted state went to the device.
    EXPECT_TRUE(PumpUntil(
        [&] { return Heard(QStringLiteral("/sim/level")).contains("/sim/level 7"); }, 10000));

    // Text that is not a preset, under the format: refused, nothing changes.
    TClipboardFormat format = target->ClipboardFormat();
    // One document is broken XML and one has a level that is not a number. Each gives one operator
    // message and leaves level and preset unchanged.
    for (const QByteArray& bad : {QByteArray("<Object Level=\"9\"><<"),
                                  QByteArray("<Object Class=\"THelperModel\" Level=\"x\"/>")}) {
        Clipboard()->Assign(format, bad);
        NotifyClipboardListeners();
        Click(to, "PasteButton");
        ASSERT_EQ(Operator.Take().size(), 1) << bad.constData();
        EXPECT_EQ(target->Level, 7);
        EXPECT_EQ(StoredLevel(target, 2), 7);
    }
}

// ---------------------------------------------------------------------------- connection editor

TEST_F(HelperForms, TheConnectionEditorShowsTheNetworkSettings) {
    THelperModel* model = Make();
    auto* form = Open<TFormConnectionEdit>(model);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Connection Edit"));
    EXPECT_EQ(form->size(), QSize(805, 480));
    struct TField {
        const char* Name;
        QString Text;
        bool ReadOnly;
    };
    // The automatic address, mask, MAC and the device's port are read-only. The manual address,
    // mask and local port can be edited; the local port is read from the link's UDP server.
    const TField fields[] = {
        {"IPAutoEdit", QStringLiteral("127.0.0.1"), true},
        {"SNMaskAutoEdit", QStringLiteral("255.0.0.0"), true},
        {"MACEdit", QStringLiteral("00:1A:2B:3C:4D:5E"), true},
        {"FPortEdit", QString::number(Sim.Port()), true},
        {"IPManualEdit", QStringLiteral("10.0.0.5"), false},
        {"SNMaskManualEdit", QStringLiteral("255.255.255.0"), false},
        {"LPortEdit", QString::number(Links[0]->GetOSCServer().As<IOSCServer_UDP>()->LPort()),
         false},
    };
    for (const TField& f : fields) {
        auto* edit = Find<QLineEdit>(form, f.Name);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->text(), f.Text) << f.Name;
        EXPECT_EQ(edit->isReadOnly(), f.ReadOnly) << f.Name;
    }
    EXPECT_TRUE(Find<QCheckBox>(form, "EnableIPAuto")->isChecked());
    EXPECT_EQ(Find<QCheckBox>(form, "EnableIPAuto")->text(), QStringLiteral("Enable Auto IP"));
    EXPECT_EQ(Find<QLabel>(form, "SNMaskManualLabel")->text(), QStringLiteral("SN Mask Manual"));
    EXPECT_TRUE(Find(form, "CopyDevButton")->isEnabled());
    EXPECT_FALSE(Find(form, "PasteDevButton")->isEnabled());
    EXPECT_FALSE(form->UpdatingNetworkInfo());
    Shoot(form, "ConnectionEdit");
    EXPECT_TRUE(Operator.Texts.isEmpty());
}

TEST_F(HelperForms, NetworkSettingsAreCheckedBeforeTheyReachTheDevice) {
    THelperModel* model = Make();
    ASSERT_TRUE(model->Device()->Connect());
    auto* form = Open<TFormConnectionEdit>(model);
    auto* ip = Find<QLineEdit>(form, "IPManualEdit");
    auto* mask = Find<QLineEdit>(form, "SNMaskManualEdit");
    auto* port = Find<QLineEdit>(form, "LPortEdit");
    ASSERT_TRUE(ip && mask && port);
    const QString portBefore = port->text();
    // A free port on loopback for the accepted case.
    QUdpSocket probe;
    // Binding to port 0 lets the system pick a free port. The socket is closed so the link can
    // take that port.
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 freePort = probe.localPort();
    probe.close();

    const QString invalidIP = QStringLiteral("Invalid IP or subnet mask.");
    const QString invalidPort =
        QStringLiteral("Invalid local port. Enter a number from 1 to 65535.");
    struct TCase {
        QString IP, Mask, Port;
        QString Message;
    };
    const TCase refused[] = {
        {"300.1.1.1", "255.255.255.0", portBefore, invalidIP},
        {"10.0.0", "255.255.255.0", portBefore, invalidIP},
        {"10.0.0.9", "255.0.255.0", portBefore, invalidIP},
        {"10.0.0.9", "255.255.255.256", portBefore, invalidIP},
        {"10.0.0.9", "255.255.255.0", "0", invalidPort},
        {"10.0.0.9", "255.255.255.0", "65536", invalidPort},
        {"10.0.0.9", "255.255.255.0", "-5", invalidPort},
        {"10.0.0.9", "255.255.255.0", "port", invalidPort},
    };
    QLineEdit* const edits[] = {ip, mask, port};
    // Return in any of the three edits applies all three, so every edit must refuse with the same
    // message. The link's second address pair and its port must stay as before.
    for (const TCase& c : refused) {
        SCOPED_TRACE((c.IP + " " + c.Mask + " " + c.Port).toStdString());
        for (QLineEdit* e : edits) {
            ip->setText(c.IP);
            mask->setText(c.Mask);
            port->setText(c.Port);
            QTest::keyClick(e, Qt::Key_Return);
            EXPECT_EQ(Operator.Take(), QStringList{c.Message});
        }
        IntfPtr<IOT_Media_Intf_Ethernet> eth = Links[0];
        EXPECT_EQ(eth->getIPPair(1).IP, QStringLiteral("10.0.0.5"));
        EXPECT_EQ(eth->getIPPair(1).SubnetMask, QStringLiteral("255.255.255.0"));
        EXPECT_EQ(QString::number(eth->GetLocalPort()), portBefore);
    }
    PumpFor(30);
    // Nothing refused may reach the device.
    EXPECT_TRUE(Heard(QStringLiteral("/osc/setNetInfo")).isEmpty());

    // Leaving an edit drops what was typed and not applied.
    ip->setText(QStringLiteral("10.1.1.1"));
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    // Losing focus puts back the applied values and drops the typed text.
    QApplication::sendEvent(ip, &leave);
    EXPECT_EQ(ip->text(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(port->text(), portBefore);

    ip->setText(QStringLiteral("192.168.7.20"));
    mask->setText(QStringLiteral("255.255.0.0"));
    port->setText(QString::number(freePort));
    QTest::keyClick(mask, Qt::Key_Return);
    EXPECT_EQ(Operator.Take(), QStringList{QStringLiteral(
                                   "IP / Subnet mask changed! Please, restart your device in order "
                                   "to take effect the changes.")});
    IntfPtr<IOT_Media_Intf_Ethernet> eth = Links[0];
    EXPECT_EQ(eth->getIPPair(1).IP, QStringLiteral("192.168.7.20"));
    EXPECT_EQ(eth->getIPPair(1).SubnetMask, QStringLiteral("255.255.0.0"));
    EXPECT_EQ(eth->GetLocalPort(), freePort);
    EXPECT_TRUE(eth->getIPPair(0).IsEnabled);
    // The device heard both pairs and the new local port.
    EXPECT_TRUE(PumpUntil(
        [&] {
            return Heard(QStringLiteral("/osc/setNetInfo")) ==
                       QStringList{"/osc/setNetInfo 0 2130706433 -16777216 0 T",
                                   "/osc/setNetInfo 1 -1062729964 -65536 0 T"} &&
                   Heard(QStringLiteral("/osc/fport"))
                       .contains(QStringLiteral("/osc/fport %1").arg(freePort));
        },
        10000))
        << Heard(QStringLiteral("/osc/setNetInfo")).join('|').toStdString();

    // Switching the automatic address off applies at once.
    Find<QCheckBox>(form, "EnableIPAuto")->click();
    EXPECT_EQ(Operator.Take().size(), 1);
    EXPECT_FALSE(eth->getIPPair(0).IsEnabled);
}

TEST_F(HelperForms, CopyAndPasteOfAWholeDeviceUnderItsTypesFormat) {
    THelperModel* source = Make(4, false);
    THelperModel* target = Make(132);
    // Type 5 has its own format, so a type 4 copy cannot be pasted there. Type 52 has no format,
    // so it can neither copy nor paste.
    THelperModel* other = Make(5, false);
    THelperModel* unnamed = Make(52, false);
    auto* from = Open<TFormConnectionEdit>(source);
    auto* to = Open<TFormConnectionEdit>(target);
    auto* beside = Open<TFormConnectionEdit>(other);
    auto* none = Open<TFormConnectionEdit>(unnamed);
    // A type without a format can be neither copied nor pasted.
    EXPECT_FALSE(Find(none, "CopyDevButton")->isEnabled());

    StoreLevel(source, 11);
    source->Bank->getPresets(1)->SetName(QStringLiteral("From source"));
    Click(from, "CopyDevButton");
    TClipboardFormat format4 = 0;
    ASSERT_TRUE(DeviceClipboardFormat(4, format4));
    EXPECT_EQ(format4, Clipboard()->RegisterFormat(QStringLiteral("TolvanDevice4")));
    EXPECT_TRUE(Clipboard()->HasFormat(format4));
    EXPECT_TRUE(Find(to, "PasteDevButton")->isEnabled());
    EXPECT_FALSE(Find(beside, "PasteDevButton")->isEnabled());
    EXPECT_FALSE(Find(none, "PasteDevButton")->isEnabled());

    Connect(target);
    // Cancelled: nothing happens.
    Operator.Answer({TOperator::Cancel});
    Click(to, "PasteDevButton");
    EXPECT_EQ(Operator.Take(), QStringList{PasteQuestion});
    EXPECT_EQ(target->Level, 0);
    EXPECT_TRUE(target->Device()->IsConnected());

    Operator.Answer({TOperator::Ok});
    Click(to, "PasteDevButton");
    EXPECT_EQ(Operator.Take(), QStringList{PasteQuestion});
    EXPECT_EQ(target->Level, 11);
    EXPECT_EQ(target->Bank->getPresets(1)->Name(), QStringLiteral("From source"));
    // Sent to the device from the program's side: connected again, its presets downloaded.
    EXPECT_TRUE(target->Device()->IsConnected());
    EXPECT_TRUE(PumpUntil(
        [&] { return Heard(QStringLiteral("/sim/level")).contains("/sim/level 11"); }, 10000));
    EXPECT_TRUE(target->Bank->Synchronized());
}

TEST_F(HelperForms, ABadDevicePasteIsRefusedBeforeTheDeviceIsDisconnected) {
    THelperModel* target = Make(4);
    auto* form = Open<TFormConnectionEdit>(target);
    Connect(target);
    target->Instance()->SetName(QStringLiteral("Stage left"));
    StoreLevel(target, 5);
    TClipboardFormat format = 0;
    ASSERT_TRUE(DeviceClipboardFormat(4, format));
    // A load that fails part way (the level and the hardware's serial number load, the
    // instance refuses its data).
    const QByteArray partWay = "<Device Class=\"THelperModel\" Level=\"9\" Name=\"Other\" "
                               "SerialNumber=\"00:1A:2B:3C:4D:5E\"/>";
    // The cases are broken XML, no Class, plain text, three zero bytes and a load that fails part
    // way. Each case gives the question plus one error text and keeps level, name and connection.
    const QByteArray cases[] = {
        "<Device Class=\"THelperModel\" Level=\"9\"><<",
        "<Device Level=\"9\"/>",
        "plain text",
        QByteArray(3, '\0'),
        partWay,
    };
    ASSERT_EQ(target->Device()->SerialNumber(), QString());
    for (const QByteArray& bad : cases) {
        SCOPED_TRACE(bad.toStdString());
        Clipboard()->Assign(format, bad);
        NotifyClipboardListeners();
        Operator.Answer({TOperator::Ok});
        int disconnections = 0;
        test::TMsgRecorder rec(target->Device()->GetMsgServer().get(), {msgDevConnection});
        // A connection message that arrives while the device is not connected counts as one
        // disconnection.
        rec.OnMessage = [&](const TGUID&, TMsgParams) {
            if (!target->Device()->IsConnected()) ++disconnections;
        };
        Click(form, "PasteDevButton");
        const QStringList texts = Operator.Take();
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts[0], PasteQuestion);
        EXPECT_FALSE(texts[1].isEmpty());
        EXPECT_EQ(target->Level, 5);
        EXPECT_EQ(target->Instance()->Name(), QStringLiteral("Stage left"));
        // Not bound to the clipboard's hardware: the device still has no serial number.
        EXPECT_EQ(target->Device()->SerialNumber(), QString());
        EXPECT_TRUE(target->Device()->IsConnected());
        // Only the load that failed part way had disconnected, and reconnected.
        EXPECT_EQ(disconnections, bad == partWay ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------- connection status

TEST_F(HelperForms, TheConnectionStatusPanel) {
    THelperModel* model = Make();
    auto* form = Open<TFormConnectionInfo>(model);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Connection Info"));
    EXPECT_EQ(form->size(), QSize(423, 210));
    auto* header = Find<THeaderPanel>(form, "HeaderPanel1");
    auto* status = Find<QLabel>(form, "StatusLabel");
    auto* ip = Find<QLabel>(form, "IPLabel");
    ASSERT_TRUE(header && status && ip);
    EXPECT_EQ(header->Text(), QStringLiteral("CONNECTION STATUS"));
    IDevice* dev = model->Device();
    // State text and header colour come from the same device functions, so the panel is checked
    // against them rather than fixed strings.
    EXPECT_EQ(status->text(), DeviceStateText(dev));
    EXPECT_EQ(ip->text(), QStringLiteral("NOT CONNECTED"));
    EXPECT_EQ(header->BackgroundFill(), QColor::fromRgba(DeviceStateColor(dev)));
    EXPECT_FALSE(Find(form, "ResyncLayout")->isVisible()); // no serial number: in step

    Connect(model);
    EXPECT_EQ(status->text(), DeviceStateText(dev));
    EXPECT_EQ(ip->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(header->BackgroundFill(), QColor::fromRgba(DeviceStateColor(dev)));

    // A device whose time stamp is not the presets' has lost synchronisation.
    dev->RefreshFromNetwork({{QStringLiteral("hard_addr"), QStringLiteral("00:1A:2B:3C:4D:5E")}});
    dev->SetTimeStamp(46000.5);
    ASSERT_FALSE(model->Bank->Synchronized());
    EXPECT_TRUE(Find(form, "ResyncLayout")->isVisible());
    EXPECT_FALSE(Find(form, "ResyncCP")->isVisible());
    Shoot(form, "ConnectionInfo");
    Click(form, "ResyncButton");
    EXPECT_TRUE(Find(form, "ResyncCP")->isVisible());
    // Each resync choice is told apart by its Tag property: 0 for the device, 1 for local.
    EXPECT_EQ(Find(form, "Resync_DeviceButton")->property("Tag").toInt(), 0);
    EXPECT_EQ(Find(form, "Resync_LocalButton")->property("Tag").toInt(), 1);
    Shoot(form, "ConnectionInfoResync");
    // Choosing local makes the bank synchronised again and closes the resync controls.
    Click(form, "Resync_LocalButton");
    EXPECT_TRUE(model->Bank->Synchronized());
    EXPECT_FALSE(Find(form, "ResyncLayout")->isVisible());
    EXPECT_FALSE(Find(form, "ResyncCP")->isVisible());
    EXPECT_FALSE(Find<QAbstractButton>(form, "ResyncButton")->isChecked());

    dev->Disconnect();
    EXPECT_EQ(ip->text(), QStringLiteral("NOT CONNECTED"));
    EXPECT_EQ(status->text(), DeviceStateText(dev));
}

// A link to the simulated device that is not the device's Ethernet interface (a USB one).
class TSimUSBIntf : public TSimEthernetIntf {
public:
    // Same simulated link, but it reports a media named "USB", so the device is reached without an
    // Ethernet interface.
    TSimUSBIntf(IDevice* AOwner, quint16 APort)
        : TSimEthernetIntf(AOwner, APort),
          FMedia(TIaAObject::Create<devtest::TNamedMedia>(QStringLiteral("USB"))) {}

protected:
    IntfPtr<IOT_Media> DoMedia() override { return FMedia; }

private:
    IntfPtr<IOT_Media> FMedia;
};

TEST_F(HelperForms, ConnectedThroughAnotherLinkTheStatusShowsNoAddress) {
    THelperModel* model = Make(4, false);
    auto link = TIaAObject::Create<TSimUSBIntf>(model->Device(), Sim.Port());
    model->Device()->AddHwIntf(link.get());
    Links.push_back(link);
    auto* form = Open<TFormConnectionInfo>(model);
    auto* ip = Find<QLabel>(form, "IPLabel");
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->text(), QStringLiteral("NOT CONNECTED"));
    Connect(model);
    ASSERT_TRUE(model->Device()->IsConnected());
    EXPECT_EQ(Find<QLabel>(form, "StatusLabel")->text(), DeviceStateText(model->Device()));
    // Connected through a link that is not Ethernet, the address label is empty rather than "NOT
    // CONNECTED".
    EXPECT_EQ(ip->text(), QString());
}

TEST_F(HelperForms, FormsWithoutAnInstanceOrABank) {
    auto* presets = Open<TFormDevicesHelper>(nullptr);
    auto* edit = Open<TFormConnectionEdit>(nullptr);
    auto* info = Open<TFormConnectionInfo>(nullptr);
    // Without an instance, copy and paste are off and resync is hidden.
    EXPECT_FALSE(Find(edit, "CopyDevButton")->isEnabled());
    EXPECT_FALSE(Find(edit, "PasteDevButton")->isEnabled());
    EXPECT_FALSE(Find(info, "ResyncLayout")->isVisible());
    // A model leaves its forms when it goes.
    THelperModel* model = Make();
    presets->SetInstOwner(model->Instance());
    edit->SetInstOwner(model->Instance());
    info->SetInstOwner(model->Instance());
    // Dropping the model clears InstOwner on all three forms. Clicking their buttons afterwards
    // must raise no operator message.
    Links.clear();
    Models.clear();
    EXPECT_EQ(presets->InstOwner(), nullptr);
    EXPECT_EQ(edit->InstOwner(), nullptr);
    EXPECT_EQ(info->InstOwner(), nullptr);
    Find<QAbstractButton>(presets, "CopyButton")->click();
    Find<QAbstractButton>(info, "ResyncButton")->click();
    Find<QAbstractButton>(info, "Resync_LocalButton")->click();
    EXPECT_TRUE(Operator.Texts.isEmpty());
}

} // namespace
