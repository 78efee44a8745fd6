// The gateway form under the offscreen platform, reached through the model's form holder and
// driven by objectName as an operator would, against the simulated gateway over loopback.
#include "PelGatewayRig.h"

#include "blocks/CommandsExecutorForm.h"
#include "devices/PelSerialForm.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// Builds on the gateway rig for TModel and adds an operator's actions on the model's form. Every
// helper looks a child up by objectName under Form, so each one needs Form to be non-null, which
// the tests assert first.
template <class TModel> class TFormRig : public TGatewayRig<TModel> {
public:
    TFormRig() {
        // The cast gives null when the holder's widget is some other form; Form then stays null
        // and nothing is shown.
        Form = dynamic_cast<TFormPelSerial*>(this->Model->Form()->Form());
        if (Form) Form->show();
    }
    template <class W = QWidget> W* Find(const char* AName) const {
        return korvel::test::Find<W>(Form, AName);
    }
    // Picks an entry by its visible text, as an operator would. findText gives -1 for an unknown
    // text, and the fatal assertion then returns from this helper only: the failure is recorded
    // and the calling test goes on.
    void Choose(const char* AList, const QString& AItem) {
        auto* box = Find<QComboBox>(AList);
        const int i = box->findText(AItem);
        ASSERT_GE(i, 0) << qPrintable(AItem);
        // Setting the index through the box emits its change signals, which is how the form learns
        // of the choice.
        box->setCurrentIndex(i);
    }
    void Click(const char* AName) { korvel::test::Click(Find(AName)); }
    void Type(const char* AEdit, const QString& AText) {
        korvel::test::Type(Find<QLineEdit>(AEdit), AText);
    }

    TFormPelSerial* Form = nullptr;
    // Collects the messages the form reports; Told() gives them in order and Clear() empties the
    // list between cases.
    korvel::test::TRecordingDialogs Dialogs;

private:
};

// Reads a lamp's fill colour. The unchecked cast needs a widget that really is a TValueCircle,
// such as a GPIOnValueCircle child.
QColor Lamp(QWidget* ACircle) {
    return static_cast<TValueCircle*>(ACircle)->Fill();
}

TEST(PelGatewayForm, ShowsTheGPIOsOfItsModelAndTheParametersOnlyForTheSerialGateway) {
    {
        // The GPIO model gets its own block, so its rig is destroyed before the serial gateway's
        // rig is made.
        TFormRig<TOT_PelGPIO> rig;
        ASSERT_TRUE(rig.Form);
        EXPECT_TRUE(rig.Find("PelSerialParametersGN")->isHidden());
        for (int g = 1; g <= 10; ++g)
            EXPECT_FALSE(rig.Find(qPrintable(QStringLiteral("GPIO%1_GB").arg(g)))->isHidden()) << g;
        auto* banks = rig.Find<QComboBox>("CmdBankCB");
        // 21 banks: GPIO 1 to 10 at indexes 0 to 9, Memory Bank 1 at index 10 and On Start last at
        // index 20.
        ASSERT_EQ(banks->count(), 21);
        EXPECT_EQ(banks->itemText(9), QStringLiteral("GPIO 10"));
        EXPECT_EQ(banks->itemText(10), QStringLiteral("Memory Bank 1"));
        EXPECT_EQ(banks->itemText(20), QStringLiteral("On Start"));
    }
    TFormRig<TOT_PelSerial> rig;
    ASSERT_TRUE(rig.Form);
    EXPECT_FALSE(rig.Find("PelSerialParametersGN")->isHidden());
    for (int g = 1; g <= 10; ++g)
        EXPECT_EQ(rig.Find(qPrintable(QStringLiteral("GPIO%1_GB").arg(g)))->isHidden(), g > 4) << g;
    // The set numbers in the tests below fit 15 entries as 4 GPIOs, 10 memory banks and On Start:
    // 4 + 10 + 1.
    EXPECT_EQ(rig.Find<QComboBox>("CmdBankCB")->count(), 15);
    EXPECT_EQ(rig.Find<QComboBox>("UART1ModeCB")->count(), 1);
    EXPECT_EQ(rig.Find<QComboBox>("UART2ModeCB")->itemText(3), QStringLiteral("DMX IN"));
    EXPECT_EQ(rig.Find<QComboBox>("UART2RxModeCB")->itemText(2),
              QStringLiteral("Commands Processor"));
    EXPECT_EQ(rig.Find<QComboBox>("EventCB")->currentText(), QStringLiteral("On Activate"));
}

TEST(PelGatewayForm, ConnectingFillsTheFormAndItsRefreshSendsNothing) {
    TFormRig<TOT_PelSerial> rig;
    // GPIO 2 gets mode 1 and value 1, which the form must show as Output with a lit lamp, while
    // GPIO 1 stays at 0 and unlit.
    rig.Gw.GPIOMode = {0, 1, 0, 0};
    rig.Gw.GPIOValue = {0, 1, 0, 0};
    // The string gives day 13, month 6, year 2018 and 10:15:42; the form takes the date, the hours
    // and the minutes from it.
    rig.Gw.Date = QStringLiteral("4;13/6/2018;10:15:42");
    // Phy[1] = 3 picks index 3 of UART 2's mode list, DMX IN. RxMode[0] = 2 picks index 2 of UART
    // 1's receive list, Commands Processor. Index 0 of each array is UART 1.
    rig.Gw.Phy[1] = 3;
    rig.Gw.RxMode[0] = 2;
    rig.Gw.Baud[0] = 115200;
    rig.Gw.Universe = 5;
    rig.Gw.Subnet = 1;
    // BankText[0] is what CommandMemoryEdit shows once Memory Bank 1 is chosen.
    rig.Gw.BankText[0] = QStringLiteral("house lights");
    ASSERT_TRUE(rig.ConnectAndMirror());
    EXPECT_EQ(rig.Find<QComboBox>("GPIO2ModeCB")->currentText(), QStringLiteral("Output"));
    EXPECT_EQ(Lamp(rig.Find("GPIO2ValueCircle")), QColor::fromRgba(TFormPelSerial::OnColor));
    EXPECT_EQ(Lamp(rig.Find("GPIO1ValueCircle")), QColor::fromRgba(TFormPelSerial::OffColor));
    EXPECT_EQ(rig.Find<QDateEdit>("DateEdit")->date(), QDate(2018, 6, 13));
    EXPECT_EQ(rig.Find<QSpinBox>("HoursEdit")->value(), 10);
    EXPECT_EQ(rig.Find<QSpinBox>("MinutesEdit")->value(), 15);
    EXPECT_EQ(rig.Find<QComboBox>("UART2ModeCB")->currentText(), QStringLiteral("DMX IN"));
    EXPECT_EQ(rig.Find<QComboBox>("UART1RxModeCB")->currentText(),
              QStringLiteral("Commands Processor"));
    EXPECT_EQ(rig.Find<QLineEdit>("Baudrate1Edit")->text(), QStringLiteral("115200"));
    EXPECT_EQ(rig.Find<QLineEdit>("DMXUniverse")->text(), QStringLiteral("5"));
    EXPECT_EQ(rig.Find<QLineEdit>("DMXSubnet")->text(), QStringLiteral("1"));
    rig.Choose("CmdBankCB", QStringLiteral("Memory Bank 1"));
    EXPECT_EQ(rig.Find<QLineEdit>("CommandMemoryEdit")->text(), QStringLiteral("house lights"));
    // Filling the widgets from the model and choosing a bank both happen without a single message
    // reaching the gateway.
    EXPECT_EQ(rig.HeardAfter(0), QStringList());

    // The device's password shows in no widget.
    const QString secret = QString::number(TGatewayRig<TOT_PelSerial>::SecretPassword);
    // Walks every line edit, label and list item under the form, looking for the number's text.
    for (auto* e : rig.Form->findChildren<QLineEdit*>())
        EXPECT_FALSE(e->text().contains(secret)) << qPrintable(e->objectName());
    for (auto* l : rig.Form->findChildren<QLabel*>())
        EXPECT_FALSE(l->text().contains(secret));
    for (auto* l : rig.Form->findChildren<QListWidget*>())
        for (int i = 0; i < l->count(); ++i)
            EXPECT_FALSE(l->item(i)->text().contains(secret));
}

TEST(PelGatewayForm, TheListsSelectTheCommandSetTheEditorStores) {
    TFormRig<TOT_PelSerial> rig;
    ASSERT_TRUE(rig.ConnectAndMirror());
    // GPIO 2 with its second event gives set 3: two sets per GPIO, (2 - 1) * 2 + 1.
    rig.Choose("CmdBankCB", QStringLiteral("GPIO 2"));
    rig.Choose("EventCB", QStringLiteral("On Deactivate"));
    EXPECT_EQ(rig.Form->SelectedCommandSet(), 3);
    EXPECT_FALSE(rig.Find("CmdEventsLayout")->isHidden());
    EXPECT_TRUE(rig.Find("CmdMemoryCommandsLayout")->isHidden());
    rig.Type("IPEdit", QStringLiteral("192.168.1.10"));
    rig.Type("PortEdit", QStringLiteral("5000"));
    rig.Type("CommandEdit", QStringLiteral("abc"));
    // Drops what was heard so far, so HeardAfter sees only what Add and Apply send.
    rig.Forget();
    rig.Click("AddButton");
    rig.Click("ApplyButton");
    // The simulated gateway reports a blob argument by its byte count, so the expectation carries
    // the size of the encoded one-command list.
    const QString blob =
        QStringLiteral(" blob:%1").arg(TCommandsExecutor::cmdsToBytes(OneCommand("abc")).size());
    EXPECT_EQ(rig.HeardAfter(), QStringList{QStringLiteral("/gpio2/2/data") + blob});
    // The same list lands in the executor's set 3 and, as bytes, in the simulated gateway's set 3.
    EXPECT_EQ(rig->Commander()->Commands(3), OneCommand("abc"));
    EXPECT_EQ(rig.Gw.Sets[3], TCommandsExecutor::cmdsToBytes(OneCommand("abc")));

    rig.Choose("CmdBankCB", QStringLiteral("Memory Bank 1"));
    // Memory Bank 1 follows the eight GPIO sets 0 to 7, so it is set 8. A memory bank shows the
    // memory text in place of the events.
    EXPECT_EQ(rig.Form->SelectedCommandSet(), 8);
    EXPECT_TRUE(rig.Find("CmdEventsLayout")->isHidden());
    EXPECT_FALSE(rig.Find("CmdMemoryCommandsLayout")->isHidden());
    EXPECT_EQ(rig.Find<QListWidget>("CommandsList")->count(), 0);
    rig.Type("CommandMemoryEdit", QStringLiteral("scene 4"));
    // The edits still hold the command typed for GPIO 2, so Add puts the same command here and the
    // data blob keeps the same size. Apply sends the data first, then the memory text.
    rig.Click("AddButton");
    rig.Forget();
    rig.Click("ApplyButton");
    EXPECT_EQ(rig.HeardAfter(2), QStringList({QStringLiteral("/memory1/data") + blob,
                                              QStringLiteral("/memory1/cmd scene 4")}));
    EXPECT_EQ(rig.Find<QLineEdit>("CommandMemoryEdit")->text(), QStringLiteral("scene 4"));

    rig.Choose("CmdBankCB", QStringLiteral("On Start"));
    // On Start is set 18, after memory banks 1 to 10 at sets 8 to 17.
    EXPECT_EQ(rig.Form->SelectedCommandSet(), 18);
    EXPECT_TRUE(rig.Find("CmdMemoryCommandsLayout")->isHidden());
    rig.Click("executeButton");
    // The exec message reaches the simulator asynchronously, so events are pumped until it arrives
    // or the bound runs out.
    simtest::PumpUntil([&] { return !rig.Gw.Execs.isEmpty(); }, 2000);
    EXPECT_EQ(rig.Gw.Execs, QStringList{QStringLiteral("/onStart/exec")});
}

TEST(PelGatewayForm, OnlyAnOutputsLampToggles) {
    TFormRig<TOT_PelSerial> rig;
    ASSERT_TRUE(rig.ConnectAndMirror());
    rig.Forget();
    // GPIO 1 is not an output yet, so its lamp ignores the click: nothing is sent, the lamp stays
    // off and the model's value stays false.
    rig.Click("GPIO1ValueCircle");
    EXPECT_EQ(rig.HeardAfter(0), QStringList());
    EXPECT_EQ(Lamp(rig.Find("GPIO1ValueCircle")), QColor::fromRgba(TFormPelSerial::OffColor));
    EXPECT_FALSE(rig->GPIOValue(0));

    // Making the GPIO an output sends its mode first. After that each click flips the lamp and
    // sends the new value, 1 and then 0.
    rig.Choose("GPIO1ModeCB", QStringLiteral("Output"));
    EXPECT_EQ(rig.HeardAfter(), QStringList{QStringLiteral("/gpio1/mode 1")});
    rig.Forget();
    rig.Click("GPIO1ValueCircle");
    EXPECT_EQ(Lamp(rig.Find("GPIO1ValueCircle")), QColor::fromRgba(TFormPelSerial::OnColor));
    EXPECT_EQ(rig.HeardAfter(), QStringList{QStringLiteral("/gpio1/value 1")});
    rig.Forget();
    rig.Click("GPIO1ValueCircle");
    EXPECT_EQ(Lamp(rig.Find("GPIO1ValueCircle")), QColor::fromRgba(TFormPelSerial::OffColor));
    EXPECT_EQ(rig.HeardAfter(), QStringList{QStringLiteral("/gpio1/value 0")});
}

TEST(PelGatewayForm, ASaveWithOneBadFieldSendsNothing) {
    struct TCase {
        const char* Edit;
        const char* Text;
        const char* Named;
    };
    // Each case spoils one field: letters after the digits, a negative baud rate, an empty
    // universe, and 4294967296, one past the largest 32-bit unsigned value. Named is the label the
    // single warning must start with.
    const TCase cases[] = {{"Baudrate1Edit", "9600x", "UART 1 Baudrate"},
                           {"Baudrate2Edit", "-1", "UART 2 Baudrate"},
                           {"DMXUniverse", "", "Universe"},
                           {"DMXSubnet", "4294967296", "Subnet"}};
    TFormRig<TOT_PelSerial> rig;
    rig.Gw.Date = QStringLiteral("4;13/6/2018;10:15:42");
    ASSERT_TRUE(rig.ConnectAndMirror());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Edit);
        // Both records are reset for each case, so the counts below see only this save.
        rig.Dialogs.Clear();
        rig.Forget();
        // Fields before and after the bad one are changed too.
        rig.Find<QSpinBox>("HoursEdit")->setValue(11);
        rig.Type("Baudrate1Edit", QStringLiteral("19200"));
        rig.Type("DMXSubnet", QStringLiteral("6"));
        // The bad text goes in last, so in the Baudrate1Edit case it replaces the good 19200.
        rig.Type(c.Edit, QString::fromLatin1(c.Text));
        rig.Click("SaveButton");
        EXPECT_EQ(rig.HeardAfter(0), QStringList());
        ASSERT_EQ(rig.Dialogs.Told().size(), 1);
        EXPECT_TRUE(rig.Dialogs.Told()[0].startsWith(QString::fromLatin1(c.Named)))
            << qPrintable(rig.Dialogs.Told()[0]);
        // The closing refresh shows the model's values again.
        EXPECT_EQ(rig.Find<QLineEdit>("Baudrate1Edit")->text(), QStringLiteral("9600"));
        EXPECT_EQ(rig.Find<QSpinBox>("HoursEdit")->value(), 10);
        // The model itself still holds 9600, so none of the good fields typed around the bad one
        // were taken either.
        EXPECT_EQ(rig->UartBaudRate(0), 9600u);
    }
}

TEST(PelGatewayForm, AGoodSaveSendsWhatChangedAndKeepsTheDevicesSeconds) {
    TFormRig<TOT_PelSerial> rig;
    rig.Gw.Date = QStringLiteral("4;13/6/2018;10:15:42");
    ASSERT_TRUE(rig.ConnectAndMirror());
    rig.Forget();
    rig.Find<QSpinBox>("HoursEdit")->setValue(11);
    rig.Find<QSpinBox>("MinutesEdit")->setValue(20);
    rig.Choose("UART2ModeCB", QStringLiteral("RS-485"));
    rig.Type("Baudrate2Edit", QStringLiteral("57600"));
    rig.Choose("UART1RxModeCB", QStringLiteral("Passthrough"));
    rig.Type("DMXUniverse", QStringLiteral("3"));
    rig.Click("SaveButton");
    // Only the changed fields go, in this order: the date, UART 2's mode and baud rate, UART 1's
    // receive mode, then the universe. The date keeps the device's 42 seconds and its day part,
    // with the new 11:20. RS-485 and Passthrough both go as 1.
    EXPECT_EQ(
        rig.HeardAfter(5),
        QStringList({QStringLiteral("/config/date 4;13/6/2018;11:20:42"),
                     QStringLiteral("/serial2/phy 1"), QStringLiteral("/serial2/baudrate 57600"),
                     QStringLiteral("/serial1/rxmode 1"), QStringLiteral("/artnet/uni 3")}));
    // The model takes the saved time too, so the next save compares against 11:20:42 and finds no
    // change.
    EXPECT_EQ(PelDateTimeFrom(rig->DateTime()).time(), QTime(11, 20, 42));
    EXPECT_TRUE(rig.Dialogs.Told().isEmpty());
    // Saved again unchanged: nothing goes.
    rig.Forget();
    rig.Click("SaveButton");
    EXPECT_EQ(rig.HeardAfter(0), QStringList());
}

} // namespace
