// The wall controllers' form under the offscreen platform, acting as an operator on controls
// found by their names, with the model on a simulated controller and a device server that
// knows a Tramor MX (with named outputs), a QXR-2, a Pel-5 and a Ravel4-A-QX: which devices
// each model lists (live as they come and go), the processor target's output names, the state
// rows built and freed with the outputs, what Save sends for each kind of target, the numbers
// that fall back, the refused hardware address, a refresh followed by a Save keeping the
// device's state table, and the device's password nowhere to be seen.
#include "OrbinTestSupport.h"

#include "blocks/VQ.Channels.h"
#include "devcomm/OT.Server.h"
#include "devices/ModelRegistration.h"
#include "devices/Orbin1Form.h"
#include "devices/Pel5.h"
#include "devices/QXReceiver.h"
#include "tests/devcomm/QuillexSimDevice.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SecretWatch.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// The eight output names, in channel order, that the Tramor's output channels are given. When the
// Tramor is the selected target, the form's "OutputCB1" to "OutputCB8" show these names instead of
// "Output n".
const char* const TramorOutputs[] = {"Main L", "Main R", "Sub",   "Fill",
                                     "Delay",  "Mon 1",  "Mon 2", "Lobby"};

// A processor with named output channels, as the device server lists it.
class TTestTramor : public TOSCDeviceFormBlock {
public:
    // Built with no owner and an empty form class, so it is made only through TIaAObject::Create,
    // and its device is taken from there.
    TTestTramor() : TOSCDeviceFormBlock(nullptr, TFormClass{}) {}
    void GetDevInfo(TDevInfo& AInfo) const override {
        // Uses the model record when there is one, otherwise the default device info, so the
        // server always has info to list.
        if (!ModelRecord(12, AInfo)) DefaultDevInfo(AInfo);
    }

protected:
    void AfterConstructionSafe() override {
        // The base class finishes its own construction before the channels are added. The channel
        // set below relies on FInstance being ready.
        TOSCDeviceFormBlock::AfterConstructionSafe();
        // Makes a set of 8 inputs and 8 outputs, then creates each output channel in turn and
        // gives it the name at the same index in TramorOutputs.
        IHasChannels* set = CreateHasChannels(FInstance, 8, 8).get();
        IntfPtr<IChannel> ch;
        for (int o = 0; o < 8; ++o) {
            set->CreateChannel(nullptr, o, ch, false, ctOutput);
            ch->SetChName(QString::fromLatin1(TramorOutputs[o]));
        }
    }
};

IntfPtr<IDevice> Discovered(IntfPtr<IDevice> ADevice, const char* AName, const char* ASerial) {
    // Feeds the device the same two fields a network answer would carry. The form's list text
    // takes its name and serial number from these.
    ADevice->RefreshFromNetwork({{QStringLiteral("hard_addr"), QString::fromLatin1(ASerial)},
                                 {QStringLiteral("name"), QString::fromLatin1(AName)}});
    return ADevice;
}

// Shorthand for a simulated OSC message, used when the simulated controller reports a value to the
// form.
QByteArray Msg(const QByteArray& AAddress, const QByteArray& ATags, const QByteArray& AArgs = {}) {
    return SimOscMessage(AAddress, ATags, AArgs);
}

// The model on a simulated controller, the device server with its devices, and the form.
template <class TModel> class TFormRig : public TOrbinLink<TModel> {
public:
    TFormRig() {
        // The server and the device unit are set up before any device is created by type or added
        // to the server.
        InitializeOTServer();
        InitializeDevices();
        // The Tramor is the test processor defined above. The other three come from the device
        // registry by type number and are named and given serials the same way.
        Tramor = Discovered(IntfPtr<IDevice>(TIaAObject::Create<TTestTramor>()->Device()),
                            "Stage rack", "00-1E-C0-00-00-12");
        QXR = Discovered(CreateDeviceFromType(32), "Bar speakers", "00-1E-C0-00-00-32");
        Pel = Discovered(CreateDeviceFromType(18), "Dimmer room", "00-1E-C0-00-00-18");
        Ravel = Discovered(CreateDeviceFromType(51), "Ravel amp", "00-1E-C0-00-00-51");
        // All four devices are reported to the server before the form exists. The form must
        // therefore find them on its own when its model is set, not only through later notices.
        for (IDevice* d : {Tramor.get(), QXR.get(), Pel.get(), Ravel.get()})
            GetOTServer()->AddDevice(d);
        Form = std::make_unique<TFormOrbin1>();
        // Binds the form to the model on the simulated controller before it is shown. From then
        // on, clicks and Save act on that model.
        Form->SetInstOwner(this->Model->Instance());
        Form->show();
    }
    ~TFormRig() {
        // The form is destroyed first, then each device is withdrawn from the server and released,
        // and last the device and server units are finalized: the constructor's steps in reverse.
        Form.reset();
        for (IDevice* d : {Tramor.get(), QXR.get(), Pel.get(), Ravel.get()})
            GetOTServer()->RemoveDevice(d);
        Tramor.reset();
        QXR.reset();
        Pel.reset();
        Ravel.reset();
        FinalizeDevices();
        FinalizeOTServer();
    }
    template <class T = QWidget> T* Find(const QString& AName) const {
        // Looks a widget up by object name under the form, so every control a test touches is
        // found by its name, as the operator would see it.
        return korvel::test::Find<T>(Form.get(), AName);
    }
    template <class T = QWidget> T* Find(const char* AName) const {
        return Find<T>(QString::fromLatin1(AName));
    }
    // Visibility is taken relative to the form, so a layout hidden by a model or target choice
    // reads false even though the form window itself is shown.
    bool Shown(const char* AName) const { return Find(AName)->isVisibleTo(Form.get()); }
    // Clicks a button where the operator would: on its indicator (a check or radio button
    // takes clicks on its indicator and text only, however wide its layout makes it).
    void Click(const char* AName) { korvel::test::Click(Find<QAbstractButton>(AName)); }
    void Type(const char* AName, const QString& AText) {
        korvel::test::Type(Find<QLineEdit>(AName), AText);
    }
    QStringList Listed() const {
        // Collects the texts of the device list's rows in row order, for comparing with whole
        // expected lists.
        QStringList r;
        auto* lb = Find<QListWidget>("DevicesFoundLB");
        for (int i = 0; i < lb->count(); ++i)
            r << lb->item(i)->text();
        return r;
    }
    // Clicks the list's line that begins with AName.
    void ClickDevice(const char* AName) {
        auto* lb = Find<QListWidget>("DevicesFoundLB");
        for (int i = 0; i < lb->count(); ++i)
            if (lb->item(i)->text().startsWith(QLatin1String(AName))) {
                // Clicks the centre of the row's rectangle on the list's viewport, as a mouse
                // would. The form therefore sees the selection change through the list itself.
                QTest::mouseClick(lb->viewport(), Qt::LeftButton, {},
                                  lb->visualItemRect(lb->item(i)).center());
                return;
            }
        // No row starts with the name: the test records a failure but goes on, so the following
        // checks still run.
        ADD_FAILURE() << "not listed: " << AName;
    }
    QCheckBox* InputBox(int AState, int AOutput, int AInput) const {
        // State, output and input indices are zero-based and joined with no separator. For
        // example, state 1, output 2, input 4 gives "InputsCheckBox124". Only single-digit indices
        // keep such names apart.
        return Form->findChild<QCheckBox*>(
            QStringLiteral("InputsCheckBox%1%2%3").arg(AState).arg(AOutput).arg(AInput));
    }
    // Presses Save and returns the configuration that went out (empty when none did).
    std::vector<IntfPtr<IOSCMethod>> Save() {
        // The mark is taken before the click, so only configurations sent because of this Save are
        // collected.
        const std::size_t mark = this->Mark();
        Click("UpdateChangesButton");
        const auto configs = this->WaitConfigurations(mark);
        // One Save sends at most one configuration. A refused Save sends none, and the empty
        // vector returned then is what the refusal tests look for.
        EXPECT_LE(configs.size(), 1u);
        return configs.empty() ? std::vector<IntfPtr<IOSCMethod>>() : configs[0];
    }

    IntfPtr<IDevice> Tramor, QXR, Pel, Ravel;
    std::unique_ptr<TFormOrbin1> Form;
    korvel::test::TRecordingDialogs Dialogs;

private:
};

std::int32_t IntOf(const std::vector<IntfPtr<IOSCMethod>>& AConfig, const char* AAddress,
                   int AIndex = 0) {
    // Takes the first method with that address. A missing address is a test failure and reads as
    // 0, so later comparisons fail visibly rather than crash.
    for (const auto& m : AConfig)
        if (m->OSCMethodAddress() == QLatin1String(AAddress)) return m->Parameter(AIndex)->AsInt();
    ADD_FAILURE() << "missing " << AAddress;
    return 0;
}

QString TextOf(const std::vector<IntfPtr<IOSCMethod>>& AConfig, const char* AAddress) {
    for (const auto& m : AConfig)
        if (m->OSCMethodAddress() == QLatin1String(AAddress)) return m->Parameter(0)->AsString();
    ADD_FAILURE() << "missing " << AAddress;
    return {};
}

float FloatOf(const std::vector<IntfPtr<IOSCMethod>>& AConfig, const char* AAddress) {
    for (const auto& m : AConfig)
        if (m->OSCMethodAddress() == QLatin1String(AAddress)) return m->Parameter(0)->AsFloat();
    ADD_FAILURE() << "missing " << AAddress;
    return 0.0f;
}

std::array<std::int32_t, 8> StateOf(const std::vector<IntfPtr<IOSCMethod>>& AConfig, int AState) {
    std::array<std::int32_t, 8> r{};
    // Builds the address of one state from its one-based number. For example, state 5 gives
    // "/state5/set", whose eight integer parameters are that state's entries for outputs 1 to 8.
    const QByteArray a = "/state" + QByteArray::number(AState) + "/set";
    for (int o = 0; o < 8; ++o)
        r[static_cast<std::size_t>(o)] = IntOf(AConfig, a.constData(), o);
    return r;
}

// ---------------------------------------------------------------------------------------------

TEST(Orbin1Form, EveryControlIsThereWithItsStartingValues) {
    TFormOrbin1 form;
    // Checks the form's starting title and size before any model is bound to it.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Orbin - 1"));
    EXPECT_EQ(form.size(), QSize(1076, 537));
    QStringList names = {"LinkGB",
                         "Orbin1DevicesRG",
                         "DevicesNoneRB",
                         "DevicesFoundRB",
                         "DevicesFoundLB",
                         "DevicesOtherRB",
                         "MACAddressEdit",
                         "QuillexLayout",
                         "DevicesQXZoneRB",
                         "DevicesQXZoneEdit",
                         "Orbin1Layout",
                         "StateLayout",
                         "SendOnlyChangesCB",
                         "MaxValueEdit",
                         "MinValueEdit",
                         "Lisk5NLayout",
                         "GrandMasterRB",
                         "SubmasterRB",
                         "SubmasterLayout",
                         "SubmasterEdit",
                         "SceneOffsetEdit",
                         "UpdateChangesButton"};
    // Adds the eight output check boxes and the eight state expanders, "OutputCB1" to "OutputCB8"
    // and "StateExpander1" to "StateExpander8", to the names that must exist.
    for (int n = 1; n <= 8; ++n)
        names << QStringLiteral("OutputCB%1").arg(n) << QStringLiteral("StateExpander%1").arg(n);
    for (const QString& n : names)
        EXPECT_TRUE(form.findChild<QObject*>(n)) << n.toStdString();
    struct TText {
        const char* Name;
        const char* Text;
    };
    const TText texts[] = {{"DevicesNoneRB", "None"},
                           {"DevicesFoundRB", "Devices Found"},
                           {"DevicesQXZoneRB", "Quillex Zone"},
                           {"OutputCB1", "Output 1"},
                           {"OutputCB8", "Output 8"},
                           {"SendOnlyChangesCB", "Send only the changes on states"},
                           {"GrandMasterRB", "Grand Master (show control)"},
                           {"SubmasterRB", "Submaster (scene control)"},
                           {"UpdateChangesButton", "Save"}};
    for (const auto& t : texts)
        EXPECT_EQ(form.findChild<QAbstractButton*>(t.Name)->text(), QString::fromLatin1(t.Text))
            << t.Name;
    // Only part of the "Use other" label is fixed, so only its address placeholder is checked.
    EXPECT_TRUE(form.findChild<QAbstractButton*>("DevicesOtherRB")->text().contains("XX-XX"));
    const TText edits[] = {{"DevicesQXZoneEdit", "[0]"},
                           {"MaxValueEdit", "10"},
                           {"MinValueEdit", "-40"},
                           {"SubmasterEdit", "1"},
                           {"SceneOffsetEdit", "0"}};
    for (const auto& e : edits)
        EXPECT_EQ(form.findChild<QLineEdit*>(e.Name)->text(), QString::fromLatin1(e.Text))
            << e.Name;
    EXPECT_TRUE(form.findChild<QRadioButton*>("DevicesNoneRB")->isChecked());
    EXPECT_TRUE(form.findChild<QRadioButton*>("GrandMasterRB")->isChecked());
    // The submaster fields start disabled because the grand master is the starting choice.
    EXPECT_FALSE(form.findChild<QWidget*>("SubmasterLayout")->isEnabled());
    for (int n = 1; n <= 8; ++n) {
        // Of the outputs, only output 1 starts checked, which is why each state holds exactly one
        // row of input boxes at the start.
        EXPECT_EQ(form.findChild<QCheckBox*>(QStringLiteral("OutputCB%1").arg(n))->isChecked(),
                  n == 1);
        auto* e = form.findChild<TStateExpander*>(QStringLiteral("StateExpander%1").arg(n));
        EXPECT_FALSE(e->IsExpanded());
        EXPECT_EQ(e->findChild<QToolButton*>("ExpandButton")->text(),
                  QStringLiteral("State %1").arg(n));
        // One row: output 1.
        for (int o = 0; o < 8; ++o)
            EXPECT_EQ(static_cast<bool>(form.InputBox(n - 1, o, 0)), o == 0);
    }
    // The labels are found by their edit's name with "Label" appended.
    EXPECT_TRUE(form.findChild<QLabel*>("MaxValueEditLabel")->text() == "Max Value");
    EXPECT_TRUE(form.findChild<QLabel*>("SceneOffsetEditLabel")->text() == "Scene Offset");
}

TEST(Orbin1Form, EachModelListsItsEligibleDevicesOnceAndFollowsTheServer) {
    {
        TFormRig<TOrbin1> orbin;
        // An Orbin-1 lists the Tramor and the QXR-2 but neither the Pel-5 nor the Ravel, in the
        // order they were added to the server.
        EXPECT_EQ(orbin.Listed(),
                  QStringList({QStringLiteral("Stage rack (00-1E-C0-00-00-12 - Tramor MX)"),
                               QStringLiteral("Bar speakers (00-1E-C0-00-00-32 - QXR-2)")}));
        EXPECT_TRUE(orbin.Shown("Orbin1Layout"));
        EXPECT_TRUE(orbin.Shown("QuillexLayout"));
        EXPECT_FALSE(orbin.Shown("Lisk5NLayout"));

        // A device found later is listed once, however often the server reports it.
        IntfPtr<IDevice> more = Discovered(CreateDeviceFromType(45), "Hall", "00-1E-C0-00-00-45");
        GetOTServer()->AddDevice(more.get());
        // The server gets the same device twice, and the form also gets one direct "added" notice.
        // The count below shows one row all the same.
        GetOTServer()->AddDevice(more.get());
        orbin.Form->DeviceNotify(GetOTServer(), more.get(), dnAdded);
        EXPECT_EQ(orbin.Listed().count(QStringLiteral("Hall (00-1E-C0-00-00-45 - QXR-2 MK II)")),
                  1);
        EXPECT_EQ(orbin.Listed().size(), 3);
        // Gone (every report of it withdrawn): taken out.
        GetOTServer()->RemoveDevice(more.get());
        // One report is still standing after the first removal, so the row stays. The second
        // removal withdraws the last report and takes the row out.
        EXPECT_EQ(orbin.Listed().size(), 3);
        GetOTServer()->RemoveDevice(more.get());
        EXPECT_EQ(orbin.Listed().size(), 2);
        // The form's own record of listed devices agrees with what the list widget shows.
        EXPECT_EQ(orbin.Form->ListedDevices().size(), 2u);
    }
    // The Lisk-5N model lists only the Pel-5. It shows its own layout in place of the Orbin-1 and
    // Quillex layouts.
    TFormRig<TLisk5N> lisk;
    EXPECT_EQ(lisk.Listed(),
              QStringList({QStringLiteral("Dimmer room (00-1E-C0-00-00-18 - Pel-5)")}));
    EXPECT_TRUE(lisk.Shown("Lisk5NLayout"));
    EXPECT_EQ(lisk.Find<QGroupBox>("Lisk5NGB")->title(), QStringLiteral("Lisk-5N Configuration"));
    EXPECT_FALSE(lisk.Shown("Orbin1Layout"));
    EXPECT_FALSE(lisk.Shown("QuillexLayout"));
}

TEST(Orbin1Form, AProcessorTargetNamesTheOutputsAndShowsTheStates) {
    TFormRig<TOrbin1> r;
    r.Click("DevicesFoundRB");
    r.ClickDevice("Stage rack");
    // Selecting the processor shows the state section and renames the outputs after its channels.
    EXPECT_TRUE(r.Shown("StateLayout"));
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(r.Find<QCheckBox>(QStringLiteral("OutputCB%1").arg(n))->text(),
                  QString::fromLatin1(TramorOutputs[n - 1]));
    // A receiver is no processor: no states.
    r.ClickDevice("Bar speakers");
    EXPECT_FALSE(r.Shown("StateLayout"));
    r.ClickDevice("Stage rack");
    EXPECT_TRUE(r.Shown("StateLayout"));
    // "None" and "Use other" give the outputs their own names back.
    for (const char* choice : {"DevicesNoneRB", "DevicesOtherRB"}) {
        // The Tramor is selected again before each choice, so each radio button is tested as a
        // move away from the processor.
        r.ClickDevice("Stage rack");
        r.Click(choice);
        EXPECT_TRUE(r.Shown("StateLayout")) << choice;
        EXPECT_EQ(r.Find<QCheckBox>("OutputCB3")->text(), QStringLiteral("Output 3")) << choice;
    }
    r.Click("DevicesQXZoneRB");
    EXPECT_FALSE(r.Shown("StateLayout"));
    // Typing an address chooses "Use other".
    r.Type("MACAddressEdit", QStringLiteral("00-1"));
    EXPECT_TRUE(r.Find<QRadioButton>("DevicesOtherRB")->isChecked());
    EXPECT_TRUE(r.Shown("StateLayout"));
    // Typing a zone in the same way switches the choice to the Quillex zone, which hides the
    // states.
    r.Type("DevicesQXZoneEdit", QStringLiteral("[4]"));
    EXPECT_TRUE(r.Find<QRadioButton>("DevicesQXZoneRB")->isChecked());
    EXPECT_FALSE(r.Shown("StateLayout"));

    // Saved with the Tramor selected: its serial number is the target.
    r.Click("DevicesFoundRB");
    r.ClickDevice("Stage rack");
    const auto c = r.Save();
    ASSERT_FALSE(c.empty());
    // With a listed device as the target, the address sent is that device's serial number as given
    // when it was discovered.
    EXPECT_EQ(TextOf(c, "/targetMAC/set"), QStringLiteral("00-1E-C0-00-00-12"));
}

TEST(Orbin1Form, StateRowsAreBuiltAndFreedWithTheOutputs) {
    TFormRig<TOrbin1> r;
    // State 2 is expanded so that its content has a laid-out height to measure.
    r.Find<TStateExpander>("StateExpander2")->SetIsExpanded(true);
    r.Click("OutputCB3");
    for (int s = 0; s < 8; ++s)
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(r.InputBox(s, 2, i)) << s << " " << i;
            EXPECT_EQ(r.InputBox(s, 2, i), r.Form->InputBox(s, 2, i));
            // Each box's "Tag" property is the input index plus 256 times the zero-based output
            // index. For example, output 3, input 5 gives 4 + 512 = 516.
            EXPECT_EQ(r.InputBox(s, 2, i)->property("Tag").toInt(), i + 256 * 2);
            EXPECT_FALSE(r.InputBox(s, 2, i)->isChecked());
        }
    // Two rows of 25 in State 2, output 1 above output 3.
    auto* content = r.Find<TStateExpander>("StateExpander2")->Content();
    // Output 1's row and the new output 3 row, 25 each, make 50.
    EXPECT_EQ(content->height(), 50);
    QTest::mouseClick(r.InputBox(1, 2, 4), Qt::LeftButton);
    EXPECT_TRUE(r.InputBox(1, 2, 4)->isChecked());
    // Events are processed so the rows are laid out before their positions are compared.
    QCoreApplication::processEvents();
    EXPECT_LT(r.InputBox(1, 0, 0)->mapTo(content, QPoint()).y(),
              r.InputBox(1, 2, 4)->mapTo(content, QPoint()).y());

    // "Output 3" unchecked: the third row goes from every state, and no reference stays.
    r.Click("OutputCB3");
    // Deleted boxes may only be scheduled for deletion. Running the deferred deletes makes
    // findChild show whether any box object is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int s = 0; s < 8; ++s)
        for (int i = 0; i < 8; ++i) {
            EXPECT_FALSE(r.InputBox(s, 2, i)) << s << " " << i;
            EXPECT_FALSE(r.Form->InputBox(s, 2, i)) << s << " " << i;
        }
    // Only output 1's row is left, so the height falls back to one row of 25.
    EXPECT_EQ(content->height(), 25);
    // Checked again: empty boxes.
    r.Click("OutputCB3");
    for (int s = 0; s < 8; ++s)
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(r.InputBox(s, 2, i));
            EXPECT_FALSE(r.InputBox(s, 2, i)->isChecked());
        }
    // What the operator ticked is saved; rows of unused outputs give nothing.
    r.InputBox(4, 2, 6)->click();
    const auto c = r.Save();
    ASSERT_FALSE(c.empty());
    // Outputs 1 and 3 checked give bits 0 and 2, 0b101.
    EXPECT_EQ(IntOf(c, "/targetCh/set"), 0b101);
    // State 5 holds 0x10 on output 1, bit 4 of the starting table where input n reaches output 1
    // in state n. It holds 0x40 on output 3, the ticked input 7 as bit 6.
    EXPECT_EQ(StateOf(c, 5), (std::array<std::int32_t, 8>{0x10, 0, 0x40, 0, 0, 0, 0, 0}));
    // The initial table: in state n, input n reaches output 1.
    EXPECT_EQ(StateOf(c, 3), (std::array<std::int32_t, 8>{4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Orbin1Form, SavingAQuillexZoneSendsTheZoneEveryStateAndTheIdentityTable) {
    TFormRig<TOrbin1> r;
    // State 4 is disabled first, yet the zone save below still sends all eight states enabled, so
    // the zone target ignores the per-state switches.
    r.Find<TStateExpander>("StateExpander4")->findChild<QCheckBox*>("EnabledCheck")->click();
    r.Click("DevicesQXZoneRB");
    r.Type("DevicesQXZoneEdit", QStringLiteral("[12]"));
    const auto c = r.Save();
    // The zone save always sends its full fixed set of 17 methods, and the zone target sends a
    // fixed address.
    ASSERT_EQ(c.size(), 17u);
    EXPECT_EQ(TextOf(c, "/targetMAC/set"), QStringLiteral("01-00-5E-40-00-64"));
    EXPECT_EQ(TextOf(c, "/targetZone/set"), QStringLiteral("[12]"));
    EXPECT_EQ(IntOf(c, "/enabledStates/set"), 0xFF);
    EXPECT_EQ(IntOf(c, "/targetCh/set"), 0xFF);
    for (int s = 1; s <= 8; ++s) {
        std::array<std::int32_t, 8> identity{};
        // The identity table: state s carries only bit s-1, on output s alone. For example, state
        // 3 gives {0, 0, 4, 0, 0, 0, 0, 0}.
        identity[static_cast<std::size_t>(s - 1)] = 1 << (s - 1);
        EXPECT_EQ(StateOf(c, s), identity) << s;
    }
    // The save also leaves the zone in the model, which Refresh below reads back into the form.
    EXPECT_EQ(r.Model->QuillexZone(), QStringLiteral("[12]"));
    // The model reads back as the Quillex target.
    r.Form->Refresh();
    EXPECT_TRUE(r.Find<QRadioButton>("DevicesQXZoneRB")->isChecked());
    EXPECT_FALSE(r.Shown("StateLayout"));
}

TEST(Orbin1Form, NumbersThatAreNoNumbersSaveTheirFallbacks) {
    struct TCase {
        const char* Max;
        const char* Min;
        float SavedMax, SavedMin;
    };
    // Text that is not a finite number, including empty text, "inf" and "nan", saves the starting
    // values 10 and -40. Readable text such as "1e3" saves its value, 1000.
    const TCase cases[] = {{"abc", "xyz", 10.0f, -40.0f},
                           {"", "", 10.0f, -40.0f},
                           {"7.5", "-12.25", 7.5f, -12.25f},
                           {"1e3", "-3", 1000.0f, -3.0f},
                           {"inf", "nan", 10.0f, -40.0f}};
    TFormRig<TOrbin1> r;
    // All cases run on one rig in turn, so each case must overwrite both edits left by the one
    // before it.
    for (const auto& c : cases) {
        r.Type("MaxValueEdit", QString::fromLatin1(c.Max));
        r.Type("MinValueEdit", QString::fromLatin1(c.Min));
        const auto sent = r.Save();
        ASSERT_FALSE(sent.empty()) << c.Max;
        EXPECT_EQ(FloatOf(sent, "/maxValue"), c.SavedMax) << c.Max;
        EXPECT_EQ(FloatOf(sent, "/minValue"), c.SavedMin) << c.Min;
    }
}

TEST(Orbin1Form, TheLiskSubmasterChoosesItsOutputsAndFallsBackToTheGrandMaster) {
    TFormRig<TLisk5N> r;
    struct TCase {
        const char* Radio;
        const char* Submaster;
        const char* Offset;
        std::int32_t SavedSubmaster, SavedOutputs, SavedOffset;
        bool GrandAfter;
    };
    // For a valid submaster, the output mask saved equals the submaster number's bits in these
    // cases (5 gives 0b101, 255 gives 0xFF). An unreadable submaster saves -1 and mask 0 and turns
    // the choice back to the grand master. An unreadable offset saves 0.
    const TCase cases[] = {{"SubmasterRB", "5", "3", 5, 0b101, 3, false},
                           {"SubmasterRB", "abc", "x", -1, 0, 0, true},
                           {"GrandMasterRB", "", "12", -1, 0, 12, true},
                           {"SubmasterRB", "255", "-4", 255, 0xFF, -4, false}};
    for (const auto& c : cases) {
        r.Click(c.Radio);
        // The submaster fields are enabled exactly when the submaster radio button is chosen.
        EXPECT_EQ(r.Find("SubmasterLayout")->isEnabled(), std::string(c.Radio) == "SubmasterRB");
        // The submaster edit is typed into only when it is enabled. The grand master case leaves
        // it as the previous case left it.
        if (std::string(c.Radio) == "SubmasterRB") r.Type("SubmasterEdit", c.Submaster);
        r.Type("SceneOffsetEdit", c.Offset);
        const auto sent = r.Save();
        ASSERT_FALSE(sent.empty()) << c.Submaster;
        EXPECT_EQ(IntOf(sent, "/targetDMXSubmaster/set"), c.SavedSubmaster) << c.Submaster;
        EXPECT_EQ(IntOf(sent, "/targetCh/set"), c.SavedOutputs) << c.Submaster;
        EXPECT_EQ(IntOf(sent, "/targetSceneOffset/set"), c.SavedOffset) << c.Offset;
        EXPECT_EQ(r.Find<QRadioButton>("GrandMasterRB")->isChecked(), c.GrandAfter) << c.Submaster;
    }
    // The grand master puts -1 into the edit.
    r.Click("SubmasterRB");
    r.Click("GrandMasterRB");
    // Choosing the grand master writes -1 into the submaster edit, the same value the grand master
    // saves.
    EXPECT_EQ(r.Find<QLineEdit>("SubmasterEdit")->text(), QStringLiteral("-1"));
    // A Lisk-5N saves the Pel-5 it is linked with.
    r.Click("DevicesFoundRB");
    r.ClickDevice("Dimmer room");
    // For a Lisk-5N, the Pel-5 chosen from the list is sent as the target's address.
    EXPECT_EQ(TextOf(r.Save(), "/targetMAC/set"), QStringLiteral("00-1E-C0-00-00-18"));
}

TEST(Orbin1Form, ATypedAddressIsSentOnlyWhenItIsSixHexadecimalPairs) {
    TFormRig<TOrbin1> r;
    r.Click("DevicesOtherRB");
    // Each is refused: five pairs, colons, no separators, a non-hex digit, pairs of the wrong
    // width, seven pairs, trailing text, and dashes only.
    const char* refused[] = {"",
                             "00-1A-2B-3C-4D",
                             "00:1A:2B:3C:4D:5E",
                             "001A2B3C4D5E",
                             "00-1A-2B-3C-4D-5G",
                             "0-1A-2B-3C-4D-5E0",
                             "00-1A-2B-3C-4D-5E-6F",
                             "00-1A-2B-3C-4D-5E; rm",
                             "--------------"};
    for (const char* text : refused) {
        r.Dialogs.Clear();
        // setText is used here rather than typing, so the radio choice stays on "Use other"
        // whatever the text.
        r.Find<QLineEdit>("MACAddressEdit")->setText(QString::fromLatin1(text));
        EXPECT_TRUE(r.Save().empty()) << text;
        // Each refusal tells the operator once, with the expected format named, and sends nothing.
        ASSERT_EQ(r.Dialogs.Told().size(), 1) << text;
        EXPECT_TRUE(r.Dialogs.Told()[0].contains(QLatin1String("six two-digit hexadecimal")))
            << text;
    }
    // No refused address reaches the model.
    EXPECT_TRUE(r.Model->TargetMAC().isEmpty());
    r.Dialogs.Clear();
    r.Type("MACAddressEdit", QStringLiteral("0a-1B-2c-3D-4e-5F"));
    // Mixed-case hex digits are accepted and sent as typed, with their case kept.
    EXPECT_EQ(TextOf(r.Save(), "/targetMAC/set"), QStringLiteral("0a-1B-2c-3D-4e-5F"));
    EXPECT_TRUE(r.Dialogs.Told().isEmpty());
}

TEST(Orbin1Form, RemovingTheSelectedTargetEmptiesTheSelectionAndRefreshes) {
    TFormRig<TOrbin1> r;
    r.Click("DevicesFoundRB");
    r.ClickDevice("Stage rack");
    // The save makes the Tramor's serial the model's target, and the following steps depend on
    // that.
    ASSERT_FALSE(r.Save().empty());
    ASSERT_EQ(r.Model->TargetMAC(), QStringLiteral("00-1E-C0-00-00-12"));
    auto* lb = r.Find<QListWidget>("DevicesFoundLB");
    ASSERT_EQ(lb->currentRow(), 0);
    GetOTServer()->RemoveDevice(r.Tramor.get());
    EXPECT_EQ(lb->count(), 1);
    // The removal empties the selection as well as removing the row.
    EXPECT_EQ(lb->currentRow(), -1);
    // Refreshed: the target is no longer listed, so it shows as a typed address.
    EXPECT_TRUE(r.Find<QRadioButton>("DevicesOtherRB")->isChecked());
    EXPECT_EQ(r.Find<QLineEdit>("MACAddressEdit")->text(), QStringLiteral("00-1E-C0-00-00-12"));
    EXPECT_EQ(r.Find<QCheckBox>("OutputCB1")->text(), QStringLiteral("Output 1"));
    // Back on the network: the form selects it again.
    GetOTServer()->AddDevice(r.Tramor.get());
    EXPECT_TRUE(r.Find<QRadioButton>("DevicesFoundRB")->isChecked());
    ASSERT_GE(lb->currentRow(), 0);
    EXPECT_TRUE(lb->currentItem()->text().startsWith(QLatin1String("Stage rack")));
    EXPECT_EQ(r.Find<QCheckBox>("OutputCB1")->text(), QStringLiteral("Main L"));
    // Removing a device that is not selected changes no choice.
    GetOTServer()->RemoveDevice(r.QXR.get());
    EXPECT_TRUE(lb->currentItem()->text().startsWith(QLatin1String("Stage rack")));
    // The QXR is put back, so the rig's destructor withdraws a device the server still holds.
    GetOTServer()->AddDevice(r.QXR.get());
}

TEST(Orbin1Form, ConnectingMirrorsTheDeviceAndASaveKeepsItsStateTable) {
    TFormRig<TOrbin1> r;
    ASSERT_TRUE(r.Connect());
    // The device uses outputs 1, 2, 3 and 5: their rows exist and show the device's inputs,
    // although the form showed only output 1 before.
    ASSERT_TRUE(
        PumpUntil([&] { return r.Find<QLineEdit>("DevicesQXZoneEdit")->text() == "[3]"; }, 10000));
    for (int o = 1; o <= 8; ++o)
        EXPECT_EQ(r.Find<QCheckBox>(QStringLiteral("OutputCB%1").arg(o))->isChecked(),
                  o == 1 || o == 2 || o == 3 || o == 5)
            << o;
    for (int s = 1; s <= 8; ++s) {
        // The simulated device's table for state s, one integer per output, with bit i meaning
        // input i reaches that output.
        const auto ints = r.Sim.State.State(s);
        for (int o : {0, 1, 2, 4})
            for (int i = 0; i < 8; ++i) {
                QCheckBox* box = r.InputBox(s - 1, o, i);
                ASSERT_TRUE(box) << s << o << i;
                // Each existing box mirrors one bit of the device's table. For example, an output
                // integer of 5 checks inputs 1 and 3.
                EXPECT_EQ(box->isChecked(), ((ints[static_cast<std::size_t>(o)] >> i) & 1) != 0)
                    << s << o << i;
            }
    }
    // The device's target address is not among the listed devices, so it shows as a typed address.
    EXPECT_TRUE(r.Find<QRadioButton>("DevicesOtherRB")->isChecked());
    EXPECT_EQ(r.Find<QLineEdit>("MACAddressEdit")->text(), QStringLiteral("00-1A-2B-3C-4D-5E"));
    // The levels are not asked of the device: the model's show (general format).
    const std::size_t mark = r.Mark();
    // Setting the minimum in the model sends one configuration. The Refresh after it shows the
    // model's values, and the minimum is shown rounded to "-30.13".
    r.Model->SetMin(-30.126f);
    ASSERT_EQ(r.WaitConfigurations(mark).size(), 1u);
    r.Form->Refresh();
    EXPECT_EQ(r.Find<QLineEdit>("MinValueEdit")->text(), QStringLiteral("-30.13"));
    EXPECT_EQ(r.Find<QLineEdit>("MaxValueEdit")->text(), QStringLiteral("0"));
    EXPECT_EQ(r.Find<QLineEdit>("DevicesQXZoneEdit")->text(), QStringLiteral("[3]"));
    EXPECT_EQ(r.Find<QLineEdit>("SubmasterEdit")->text(), QStringLiteral("7"));
    EXPECT_TRUE(r.Find<QRadioButton>("SubmasterRB")->isChecked());
    EXPECT_EQ(r.Find<QLineEdit>("SceneOffsetEdit")->text(), QStringLiteral("12"));
    EXPECT_TRUE(r.Find<QCheckBox>("SendOnlyChangesCB")->isChecked());
    const bool enabled[] = {true, false, true, false, true, true, false, true};
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(r.Form->Expander(s)->IsChecked(), enabled[s]) << s;

    // Save as it stands: the device's configuration goes back unchanged.
    std::array<std::array<std::int32_t, 8>, 8> before;
    for (int s = 1; s <= 8; ++s)
        before[static_cast<std::size_t>(s - 1)] = r.Sim.State.State(s);
    const auto c = r.Save();
    ASSERT_EQ(c.size(), 17u);
    for (int s = 1; s <= 8; ++s)
        EXPECT_EQ(StateOf(c, s), before[static_cast<std::size_t>(s - 1)]) << s;
    // Outputs 1, 2, 3 and 5 give bits 0, 1, 2 and 4, 0b10111. The enabled states 1, 3, 5, 6 and 8
    // give 1 + 4 + 16 + 32 + 128 = 0b10110101.
    EXPECT_EQ(IntOf(c, "/targetCh/set"), 0b10111);
    EXPECT_EQ(IntOf(c, "/enabledStates/set"), 0b10110101);
    EXPECT_EQ(IntOf(c, "/options/set"), 7);
    EXPECT_EQ(TextOf(c, "/targetMAC/set"), QStringLiteral("00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(FloatOf(c, "/maxValue"), 0.0f);
    // The minimum is saved as the form shows it, -30.13, not the model's -30.126.
    EXPECT_EQ(FloatOf(c, "/minValue"), -30.13f);
    // The device's last state ends up unchanged after the configuration arrives, so the save wrote
    // back what the device had.
    ASSERT_TRUE(PumpUntil([&] { return r.Sim.State.State(8) == before[7]; }, 10000));

    // A report from the device shows on the form.
    r.Sim.Send(Msg("/targetZone/set", "s", SimOscString("[0]")));
    EXPECT_TRUE(
        PumpUntil([&] { return r.Find<QLineEdit>("DevicesQXZoneEdit")->text() == "[0]"; }, 10000));
}

TEST(Orbin1Form, TheDevicePasswordIsNowhereToBeSeen) {
    // The watch lives outside the rig's scope so it spans the whole life of the form.
    testsupport::TSecretWatch watch;
    {
        TFormRig<TOrbin1> r;
        const QString password = QString::number(r.Sim.State.Password);
        ASSERT_TRUE(r.Connect());
        // Waits until the form side has asked the device for its password, so the form has had a
        // chance to receive it.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return std::any_of(r.Sim.Osc.Plain.begin(), r.Sim.Osc.Plain.end(), [](auto& m) {
                    return m->OSCMethodAddress() == QLatin1String("/osc/passGet");
                });
            },
            10000));
        // Gives the password answer time to arrive before the save and the checks.
        PumpFor(50);
        ASSERT_FALSE(r.Save().empty());
        // The watch gets the password and the form. The list rows are also checked for the
        // password here directly.
        watch.Expect(password, r.Form.get());
        for (const QString& item : r.Listed())
            EXPECT_FALSE(item.contains(password));
    }
}

} // namespace
