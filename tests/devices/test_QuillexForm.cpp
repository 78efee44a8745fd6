// The Quillex form under the offscreen platform, acting as an operator on controls found by
// their names, with the models connected to simulated devices on loopback: which parts each
// model shows, what the edits, strips, switches and the command editor send, refused input
// refilled with the model's value, and the device's password nowhere to be seen.
#include "QuillexTestSupport.h"

#include "blocks/CommandsExecutorForm.h"
#include "devices/QXReceiverForm.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SecretWatch.h"
#include "tests/support/Operator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// Pairs the base link's model with a receiver form bound to that model's instance, so each test
// drives the form while the simulated device answers on the other side.
template <class TModel> class TFormLink : public TQuillexLink<TModel> {
public:
    explicit TFormLink(TQXSimKind AKind) : TQuillexLink<TModel>(AKind) {
        Form = std::make_unique<TFormQXReceiver>();
        Form->SetInstOwner(this->Model->Instance());
    }
    // The form is reset in the destructor body, so it is gone before the base link and the model
    // whose instance it was handed are torn down.
    ~TFormLink() { Form.reset(); }
    // Looks up a child of the form by object name; T defaults to QWidget for checks that need only
    // visibility or the enabled state.
    template <class T = QWidget> T* Find(const char* AName) const {
        return korvel::test::Find<T>(Form.get(), AName);
    }
    // isVisibleTo asks whether the control would be visible once the form is shown, so the answer
    // holds even though the form is never put on screen.
    bool Shown(const char* AName) const { return Find(AName)->isVisibleTo(Form.get()); }
    // Types AText into the edit and presses Enter.
    void Type(const char* AName, const QString& AText) {
        korvel::test::TypeEnter(Find<QLineEdit>(AName), AText);
    }
    // Types AText and leaves the edit.
    void TypeAndLeave(const char* AName, const QString& AText) {
        auto* e = Find<QLineEdit>(AName);
        korvel::test::Type(e, AText);
        korvel::test::Leave(e);
    }
    std::unique_ptr<TFormQXReceiver> Form;
};

// Shorthand for the simulator's OSC encoder, so expected messages are built the same way as the
// packets they are compared with.
QByteArray Msg(const QByteArray& AAddress, const QByteArray& ATags, const QByteArray& AArgs = {}) {
    return SimOscMessage(AAddress, ATags, AArgs);
}

TEST(QuillexForm, EveryControlIsThereAndEachModelShowsItsParts) {
    TFormLink<TQXR_2> receiver(TQXSimKind::Receiver);
    const char* names[] = {"QuillexSystemGB",
                           "ZoneEdit",
                           "StandAloneRB",
                           "SetSourceRB",
                           "SourceRadioGroup",
                           "SourceEdit",
                           "ReceiversLayout",
                           "RouteCB",
                           "ChannelEdit",
                           "ModeInvertCh2CB",
                           "ControllerOffsetEdit",
                           "Button1",
                           "Button2",
                           "VolGroupBox",
                           "SendersLayout",
                           "FormatCB",
                           "DisableIGMPCB",
                           "MicPagingLayout",
                           "AuxModeCB",
                           "StartingDingDongCB",
                           "EndingDingDongCB",
                           "KeepZoneCB",
                           "PTTAsToggleCB",
                           "PriorityEdit",
                           "ZonesGB",
                           "ZonesCB",
                           "ZonesEdit",
                           "EventCB",
                           "ZonesCommandsEditor",
                           "Ch 1",
                           "Ch 2",
                           "MASTER"};
    // Each name is only looked up; the loop asserts nothing else about the controls.
    for (const char* n : names)
        receiver.Find(n);
    EXPECT_EQ(receiver.Form->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(receiver.Find<QPushButton>("Button1")->text(), QStringLiteral("Generate Tone"));
    EXPECT_EQ(receiver.Find<QGroupBox>("ZonesGB")->title(), QStringLiteral("Zones && Presets"));
    EXPECT_EQ(receiver.Find<QCheckBox>("DisableIGMPCB")->text(),
              QStringLiteral("Disable IGMP Query when on source 0"));
    EXPECT_EQ(receiver.Find<QComboBox>("ZonesCB")->count(), 13);
    EXPECT_EQ(receiver.Find<QComboBox>("ZonesCB")->itemText(12), QStringLiteral("Alarm"));

    // One row per model, saying which of the four model-specific parts should be visible; the
    // system group and the priority edit are expected on every model.
    struct TCase {
        const char* Model;
        bool Receivers, Senders, Paging, Zones;
    };
    TFormLink<TQXS_2> sender(TQXSimKind::Sender);
    TFormLink<TQX_Welkan8> paging(TQXSimKind::Paging);
    // A generic lambda, so the same checks run on links of three different model types; the model
    // name streamed into each check tells which row failed.
    auto check = [](auto& l, const TCase& c) {
        EXPECT_EQ(l.Shown("ReceiversLayout"), c.Receivers) << c.Model;
        EXPECT_EQ(l.Shown("SendersLayout"), c.Senders) << c.Model;
        EXPECT_EQ(l.Shown("MicPagingLayout"), c.Paging) << c.Model;
        EXPECT_EQ(l.Shown("ZonesGB"), c.Zones) << c.Model;
        EXPECT_TRUE(l.Shown("QuillexSystemGB")) << c.Model;
        EXPECT_TRUE(l.Shown("PriorityEdit")) << c.Model;
    };
    check(receiver, {"QXR-2", true, false, false, false});
    check(sender, {"QXS-2", false, true, false, false});
    // Only the paging sender shows the mic-paging layout and the zones group, and it shows the
    // senders layout as the QXS-2 does.
    check(paging, {"QX-Welkan8", false, true, true, true});
}

TEST(QuillexForm, AReceiverIsEditedThroughItsControls) {
    TFormLink<TQXR_2> l(TQXSimKind::Receiver);
    ASSERT_TRUE(l.Connect());
    // The offset reaching 4 marks the device's initial state as read into the form; the other
    // controls are checked only after that.
    ASSERT_TRUE(
        PumpUntil([&] { return l.Find<QLineEdit>("ControllerOffsetEdit")->text() == "4"; }, 10000));
    EXPECT_EQ(l.Find<QLineEdit>("ZoneEdit")->text(), QStringLiteral("3"));
    EXPECT_EQ(l.Find<QLineEdit>("ChannelEdit")->text(), QStringLiteral("1"));
    EXPECT_EQ(l.Find<QComboBox>("RouteCB")->currentText(), QStringLiteral("Single"));
    EXPECT_TRUE(l.Find<QCheckBox>("ModeInvertCh2CB")->isChecked());
    EXPECT_TRUE(l.Find<QRadioButton>("SetSourceRB")->isChecked());
    EXPECT_TRUE(l.Find("SourceEdit")->isEnabled());

    // The MASTER strip to -6 dB: the level and the mute in one bundle.
    std::size_t packets = l.Sim.Osc.Packets.size();
    // The strip's own value edit is found inside the MASTER widget, and Enter on it commits the
    // level.
    QWidget* master = l.Find("MASTER");
    auto* value = master->findChild<QLineEdit*>(QStringLiteral("ValueEdit"));
    ASSERT_TRUE(value);
    value->setText(QStringLiteral("-6"));
    QTest::keyClick(value, Qt::Key_Return);
    // Waits for the first packet beyond the count taken before the edit, which is the one the
    // strip caused.
    ASSERT_TRUE(PumpUntil([&] { return l.Sim.Osc.Packets.size() > packets; }, 10000));
    // The master gain's value in dB, as the gain gives it back.
    const QByteArray level = Msg("/qx/0/vol/-1", "f", SimOscFloat(l.Model->Volumen(-1)->ValueDB()));
    // The F tag is OSC false and carries no argument bytes, so the unmute is only an address and a
    // tag string.
    const QByteArray mute = Msg("/qx/0/vol/-1/mute", "F");
    // mid(16) drops the OSC bundle header (the 8-byte "#bundle" string and the 8-byte time tag),
    // leaving each element as a 32-bit size followed by its message: level first, then mute.
    EXPECT_EQ(l.Sim.Osc.Packets[packets].mid(16),
              SimOscInt(static_cast<std::int32_t>(level.size())) + level +
                  SimOscInt(static_cast<std::int32_t>(mute.size())) + mute);
    EXPECT_NEAR(l.Model->Volumen(-1)->ValueDB(), -6.0f, 1e-4);

    // Channel "2" sends 1; "0" and a negative send nothing and show the channel again.
    std::size_t mark = l.Mark();
    l.Type("ChannelEdit", QStringLiteral("2"));
    // The edit counts channels from 1 while the device counts from 0, so typing 2 sends 1 and the
    // model then holds 1.
    EXPECT_TRUE(l.HeardNow(Msg("/qx/0/channel", "i", SimOscInt(1)), mark));
    EXPECT_EQ(l.Model->Channel(), 1u);
    mark = l.Mark();
    // Zero, negatives, letters, a value past the 32-bit unsigned range, a fraction and an empty
    // edit are all refused; each time the edit goes back to 2, the last accepted channel.
    for (const char* refused : {"0", "-3", "abc", "4294967297", "1.5", ""}) {
        l.Type("ChannelEdit", QString::fromLatin1(refused));
        EXPECT_EQ(l.Find<QLineEdit>("ChannelEdit")->text(), QStringLiteral("2")) << refused;
    }
    // Letters in the controller offset (on leaving the edit) show the model's offset again.
    l.TypeAndLeave("ControllerOffsetEdit", QStringLiteral("twelve"));
    EXPECT_EQ(l.Find<QLineEdit>("ControllerOffsetEdit")->text(), QStringLiteral("4"));
    // Each of these edits refuses -1; the text left afterwards is the model's value again, not the
    // typed one.
    for (const char* name : {"ZoneEdit", "SourceEdit", "PriorityEdit", "ControllerOffsetEdit"}) {
        l.Type(name, QStringLiteral("-1"));
        EXPECT_NE(l.Find<QLineEdit>(name)->text(), QStringLiteral("-1")) << name;
    }
    PumpFor(30);
    // No Quillex message since the mark means none of the refused inputs reached the device, and
    // the zone and offset keep 3 and 4.
    EXPECT_EQ(l.QuillexSince(mark), 0);
    EXPECT_EQ(l.Model->Zone(), 3u);
    EXPECT_EQ(l.Model->ControllerOffset(), 4u);

    mark = l.Mark();
    l.Type("ControllerOffsetEdit", QStringLiteral("12"));
    l.Type("ZoneEdit", QStringLiteral("6"));
    // Route index 2 goes out as mode 2.
    l.Find<QComboBox>("RouteCB")->setCurrentIndex(2);
    // The invert box started checked, so this click clears it and sends F.
    l.Find<QCheckBox>("ModeInvertCh2CB")->click();
    // Choosing stand-alone sends T on the standalone address and, as checked below, disables the
    // source edit.
    l.Find<QRadioButton>("StandAloneRB")->click();
    // Button2 makes the simulated device play sound 2, recorded in its Sounds list.
    QTest::mouseClick(l.Find<QPushButton>("Button2"), Qt::LeftButton);
    for (const QByteArray& m :
         {Msg("/qx/0/source/offset/value", "i", SimOscInt(12)),
          Msg("/qx/0/zone", "i", SimOscInt(6)), Msg("/qx/0/mode", "i", SimOscInt(2)),
          Msg("/qx/0/mode/invert", "F"), Msg("/qx/0/source/standalone", "T")})
        EXPECT_TRUE(l.HeardNow(m, mark)) << m.constData();
    ASSERT_TRUE(PumpUntil([&] { return l.Sim.State.Sounds.size() == 1; }, 10000));
    EXPECT_EQ(l.Sim.State.Sounds[0], 2);
    EXPECT_FALSE(l.Find("SourceEdit")->isEnabled());

    // A report from the device shows on the form.
    l.Sim.Send(Msg("/qx/0/zone", "i", SimOscInt(8)));
    // The zone report from the simulator replaces the 6 typed earlier with 8.
    EXPECT_TRUE(PumpUntil([&] { return l.Find<QLineEdit>("ZoneEdit")->text() == "8"; }, 10000));
}

TEST(QuillexForm, ThePagingSenderEditsSwitchesZoneNamesAndCommandSets) {
    TFormLink<TQX_Welkan8> l(TQXSimKind::Paging);
    ASSERT_TRUE(l.Connect());
    ASSERT_TRUE(
        PumpUntil([&] { return l.Find<QLineEdit>("ZonesEdit")->text() == "Hall 1"; }, 10000));
    EXPECT_TRUE(l.Find<QCheckBox>("AuxModeCB")->isChecked());
    EXPECT_FALSE(l.Find<QCheckBox>("PTTAsToggleCB")->isChecked());
    EXPECT_EQ(l.Find<QComboBox>("FormatCB")->currentText(), QStringLiteral("PCM"));

    std::size_t mark = l.Mark();
    // Each control is changed once; HeardNow looks for every expected message on its own after the
    // mark, so their order is not checked.
    l.Find<QCheckBox>("PTTAsToggleCB")->click();
    // The keep-zone message is expected as F, so this click unchecks a box that started checked.
    l.Find<QCheckBox>("KeepZoneCB")->click();
    l.Find<QComboBox>("FormatCB")->setCurrentIndex(2);
    l.Find<QCheckBox>("DisableIGMPCB")->click();
    l.Type("PriorityEdit", QStringLiteral("5"));
    // Zone selector index 2 is the third zone: its name Hall 3 is shown, and a new name for it
    // goes out on zoneConfig/3.
    l.Find<QComboBox>("ZonesCB")->setCurrentIndex(2);
    EXPECT_EQ(l.Find<QLineEdit>("ZonesEdit")->text(), QStringLiteral("Hall 3"));
    l.Type("ZonesEdit", QStringLiteral("Foyer"));
    for (const QByteArray& m :
         {Msg("/welkan8/pttAsTogle", "T"), Msg("/welkan8/keepSelection", "F"),
          Msg("/qx/0/format", "i", SimOscInt(2)), Msg("/qx/0/igmp/querier", "F"),
          Msg("/priority/-1/set", "is", SimOscInt(5) + SimOscString("")),
          Msg("/qx/0/zoneConfig/3", "s", SimOscString("Foyer"))})
        EXPECT_TRUE(l.HeardNow(m, mark)) << m.constData();

    // "Preset 2" with "On Deactivate" edits set 19.
    l.Find<QComboBox>("ZonesCB")->setCurrentIndex(9);
    // A preset has no name, so selecting one empties the zones edit.
    EXPECT_EQ(l.Find<QLineEdit>("ZonesEdit")->text(), QString());
    l.Find<QComboBox>("EventCB")->setCurrentIndex(1);
    // The form and its command editor both report set 19 as the one being edited.
    EXPECT_EQ(l.Form->SelectedCommandSet(), 19);
    TFormCommandsExecutor* editor = l.Form->CmdsForm();
    EXPECT_EQ(editor->EffectiveIndex(), 19);
    editor->IPEdit->setText(QStringLiteral("192.168.1.40"));
    editor->PortEdit->setText(QStringLiteral("5000"));
    editor->CommandEdit->setText(QStringLiteral("stage off"));
    mark = l.Mark();
    // Add puts the typed command in the editor's list, then Apply stores the list in set 19 and
    // sends it.
    QTest::mouseClick(editor->AddButton, Qt::LeftButton);
    QTest::mouseClick(editor->ApplyButton, Qt::LeftButton);
    // The stored set reads back as one command whose text form joins address, port and command
    // with colons.
    const TWelkan8Cmds set19 = l.Model->Commander()->Commands(19);
    ASSERT_EQ(set19.size(), 1u);
    EXPECT_EQ(set19[0].ToString(), QStringLiteral("192.168.1.40:5000:stage off"));
    // The whole set goes out as one blob whose bytes are what cmdsToBytes gives for the stored
    // set.
    EXPECT_TRUE(l.HeardNow(
        Msg("/qx/0/presetCommand/2/2", "b", SimOscBlob(TCommandsExecutor::cmdsToBytes(set19))),
        mark));
    // A zone name typed for a preset changes nothing.
    mark = l.Mark();
    // With a preset selected the zones edit names nothing, so typing in it sends no message.
    l.Type("ZonesEdit", QStringLiteral("ignored"));
    PumpFor(30);
    EXPECT_EQ(l.QuillexSince(mark), 0);
}

TEST(QuillexForm, TheDevicePasswordIsNowhereToBeSeen) {
    // The watch is declared outside the inner block, so it outlives the link and its form, which
    // both end with that block.
    testsupport::TSecretWatch watch;
    {
        TFormLink<TQX_Welkan8> l(TQXSimKind::Paging);
        // The simulated device's numeric password, as text, is the secret being watched for.
        const QString password = QString::number(l.Sim.State.Password);
        ASSERT_TRUE(l.Connect());
        // The device told its password (the device layer asks on connection).
        ASSERT_TRUE(PumpUntil(
            [&] {
                // Waits until every recorded message was parsed (no null entry) and one of them is
                // the password query.
                return std::count(l.Sim.Osc.Plain.begin(), l.Sim.Osc.Plain.end(), nullptr) == 0 &&
                       std::any_of(l.Sim.Osc.Plain.begin(), l.Sim.Osc.Plain.end(), [](auto& m) {
                           return m->OSCMethodAddress() == QLatin1String("/osc/passGet");
                       });
            },
            10000));
        PumpFor(50);
        // More traffic and edits after the password exchange, so the form has been used before the
        // check.
        l.Model->SetZone(7);
        l.Type("ZonesEdit", QStringLiteral("Lobby"));
        PumpFor(50);
        // Hands the watch the password text and the form after all of the above activity.
        watch.Expect(password, l.Form.get());
    }
}

} // namespace
