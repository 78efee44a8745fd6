// The Pel-Serial and Pel-GPIO gateway models against the simulated gateway over loopback OSC:
// connecting mirrors the device, each setter sends exactly its message and only on change,
// reports are applied without going back, hostile reports change nothing, the date text both
// ways, the registry's constructors and the Pel-Serial's Art-Net destination.
#include "PelGatewayRig.h"

#include "devcomm/OT.Server.h"
#include "devices/ModelRegistration.h"
#include "devices/PelSerialForm.h"
#include "dmx/DMXOutput.h"
#include "osc/OSC.ServerList.h"
#include "tests/support/MsgRecorder.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;
using simtest::TSimPelGateway;

namespace {

// Texts of every message type, collected while a LogCapture exists.
QStringList gLog;
// Unlike Capture in the models test, this keeps all message types, so the password check also sees
// debug and info lines.
void CaptureLog(QtMsgType, const QMessageLogContext&, const QString& AText) {
    gLog << AText;
}

// Scoped handler: construction installs CaptureLog and clears gLog, and destruction restores the
// previous handler. Creating one per case starts that case with an empty log.
class LogCapture {
public:
    LogCapture() : FSaved(qInstallMessageHandler(CaptureLog)) { gLog.clear(); }
    ~LogCapture() { qInstallMessageHandler(FSaved); }

private:
    QtMessageHandler FSaved;
};

// Byte form, as cmdsToBytes writes it, of the one-command list built from AText. It is used both
// to preload the simulated gateway's sets and to size the expected blob messages.
QByteArray Blob(const QByteArray& AText) {
    return TCommandsExecutor::cmdsToBytes(OneCommand(AText));
}

// --- Connecting ----------------------------------------------------------------------------

TEST(PelGateway, ConnectingMirrorsThePelSerial) {
    // Every field of the simulated gateway is filled before connecting, so mirroring has to read
    // each one from the device.
    TGatewayRig<TOT_PelSerial> rig;
    // As the checks below show, 1 mirrors as gmOutput and 0 as gmInput.
    rig.Gw.GPIOMode = {1, 0, 1, 0};
    rig.Gw.GPIOValue = {0, 1, 1, 0};
    rig.Gw.Sets[3] = Blob("off2");
    rig.Gw.Sets[8] = Blob("bank1");
    rig.Gw.Sets[18] = Blob("start");
    rig.Gw.BankText[0] = QStringLiteral("lights up");
    // Device date text: a weekday, then day/month/year, then hour:minute:second, here 13 June 2018
    // at 10:15:42.
    rig.Gw.Date = QStringLiteral("4;13/6/2018;10:15:42");
    // Only UART 2's phy is set, so UART 1 mirrors as 0.
    rig.Gw.Phy[1] = 2;
    rig.Gw.RxMode[0] = 1;
    rig.Gw.RxMode[1] = 2;
    rig.Gw.Baud[0] = 115200;
    rig.Gw.Baud[1] = 250000;
    rig.Gw.Universe = 7;
    rig.Gw.Subnet = 3;
    // Fails the test if the connection or the first full read does not finish.
    ASSERT_TRUE(rig.ConnectAndMirror());

    EXPECT_EQ(rig->GPIOMode(0), gmOutput);
    EXPECT_EQ(rig->GPIOMode(1), gmInput);
    EXPECT_EQ(rig->GPIOMode(2), gmOutput);
    EXPECT_FALSE(rig->GPIOValue(0));
    EXPECT_TRUE(rig->GPIOValue(1));
    EXPECT_TRUE(rig->GPIOValue(2));
    EXPECT_EQ(rig->Commander()->Commands(3), OneCommand("off2"));
    EXPECT_EQ(rig->Commander()->Commands(8), OneCommand("bank1"));
    EXPECT_EQ(rig->Commander()->Commands(18), OneCommand("start"));
    // Set 0 was not preloaded, so it mirrors as an empty command list.
    EXPECT_TRUE(rig->Commander()->Commands(0).empty());
    EXPECT_EQ(rig->MemoryBankText(0), QStringLiteral("lights up"));
    EXPECT_EQ(PelDateTimeFrom(rig->DateTime()), QDateTime(QDate(2018, 6, 13), QTime(10, 15, 42)));
    EXPECT_EQ(rig->UartPhyMode(0), 0);
    EXPECT_EQ(rig->UartPhyMode(1), 2);
    EXPECT_EQ(rig->UartRxMode(0), 1);
    EXPECT_EQ(rig->UartRxMode(1), 2);
    EXPECT_EQ(rig->UartBaudRate(0), 115200u);
    EXPECT_EQ(rig->UartBaudRate(1), 250000u);
    EXPECT_EQ(rig->DMXUniverse(), 7u);
    EXPECT_EQ(rig->DMXSubnet(), 3u);
    // Nothing of what the device reported went back to it.
    EXPECT_EQ(rig.Gw.Heard, QStringList());
    // Connecting leaves exactly one listener on the gateway.
    EXPECT_EQ(rig.Gw.Listeners, 1);
}

TEST(PelGateway, ConnectingMirrorsThePelGPIO) {
    TGatewayRig<TOT_PelGPIO> rig;
    // Index 9 is the tenth GPIO, which only the Pel-GPIO has.
    rig.Gw.GPIOMode[9] = 1;
    rig.Gw.GPIOValue[9] = 1;
    rig.Gw.Sets[19] = Blob("gpio10 off");
    rig.Gw.Sets[20] = Blob("bank1");
    rig.Gw.Sets[30] = Blob("start");
    rig.Gw.BankText[9] = QStringLiteral("bank ten");
    ASSERT_TRUE(rig.ConnectAndMirror());
    // 31 sets: two per GPIO (0 to 19), ten banks (20 to 29) and the start-up set (30), as the
    // addresses in the setter test bear out.
    EXPECT_EQ(rig->GPIOCount(), 10);
    EXPECT_EQ(rig->CommandSetCount(), 31);
    EXPECT_EQ(rig->GPIOMode(9), gmOutput);
    EXPECT_TRUE(rig->GPIOValue(9));
    EXPECT_EQ(rig->Commander()->Commands(19), OneCommand("gpio10 off"));
    EXPECT_EQ(rig->Commander()->Commands(20), OneCommand("bank1"));
    EXPECT_EQ(rig->Commander()->Commands(30), OneCommand("start"));
    EXPECT_EQ(rig->MemoryBankText(9), QStringLiteral("bank ten"));
    EXPECT_EQ(rig.Gw.Heard, QStringList());
    // The Pel-GPIO is no serial gateway and no DMX output.
    EXPECT_FALSE(QueryWeak<IPelSerial>(static_cast<IDevice*>(rig->Device())));
    EXPECT_FALSE(QueryWeak<IDMXInterface>(static_cast<IDevice*>(rig->Device())));
}

// --- Setters -------------------------------------------------------------------------------

template <class TModel> struct TSendCase {
    // Label shown by SCOPED_TRACE.
    const char* What;
    // Action run on the model.
    std::function<void(TModel*)> Do;
    QStringList Heard; // empty: nothing goes
};

// All cases run in order on one connected rig, so each sees the state earlier cases left. This is
// what lets an "again" case check that repeating a value sends nothing.
template <class TModel> void RunSendCases(const std::vector<TSendCase<TModel>>& ACases) {
    TGatewayRig<TModel> rig;
    // UART 1 mirrors 9600 at connect, so a later SetUartBaudRate(0, 9600) is no change.
    rig.Gw.Baud[0] = 9600;
    ASSERT_TRUE(rig.ConnectAndMirror());
    for (const auto& c : ACases) {
        SCOPED_TRACE(c.What);
        // Forget drops what the gateway heard so far, so each case is judged only on its own
        // messages.
        rig.Forget();
        // Started after Forget and before the action, so it counts only this case's change
        // notices.
        test::TMsgRecorder changes(rig->Instance()->MsgServer().get(), {msgDeviceBlockChanged});
        c.Do(rig.Model.get());
        // Passes the expected message count, raised to 1 when none is expected, and compares the
        // whole list heard.
        EXPECT_EQ(rig.HeardAfter(std::max<int>(1, static_cast<int>(c.Heard.size()))), c.Heard);
        // Each message sent comes with its change notice.
        EXPECT_EQ(changes.Count(msgDeviceBlockChanged), c.Heard.size());
    }
}

TEST(PelGateway, EachPelSerialSetterSendsExactlyItsMessageAndOnlyOnChange) {
    // Size of one serialised command; the blob messages report this number.
    const int blob = static_cast<int>(Blob("x").size());
    const QString b = QStringLiteral(" blob:%1").arg(blob);
    // Builds an action that stores the one-command list "x" in set AIndex.
    auto set = [](int AIndex) {
        return [AIndex](TOT_PelSerial* m) { m->Commander()->setCommands(AIndex, OneCommand("x")); };
    };
    // Pel-Serial set numbering, as the cases trace it. GPIO g (1-based) owns sets 2(g-1) for
    // activation (/1) and 2(g-1)+1 for deactivation (/2), so set 3 is /gpio2/2. Sets 8 to 17 are
    // banks 1 to 10, and set 18 is the start-up set. Model indexes for GPIOs, banks and UARTs are
    // 0-based and addresses 1-based. An out-of-range index sends nothing.
    RunSendCases<TOT_PelSerial>({
        {"set 3 is GPIO 2 deactivation", set(3), {"/gpio2/2/data" + b}},
        {"set 6 is GPIO 4 activation", set(6), {"/gpio4/1/data" + b}},
        {"set 8 is memory bank 1", set(8), {"/memory1/data" + b}},
        {"set 17 is memory bank 10", set(17), {"/memory10/data" + b}},
        {"set 18 is the start-up set", set(18), {"/onStart/data" + b}},
        {"GPIO mode", [](TOT_PelSerial* m) { m->SetGPIOMode(2, gmOutput); }, {"/gpio3/mode 1"}},
        {"the same GPIO mode again", [](TOT_PelSerial* m) { m->SetGPIOMode(2, gmOutput); }, {}},
        {"GPIO value on", [](TOT_PelSerial* m) { m->SetGPIOValue(0, true); }, {"/gpio1/value 1"}},
        {"GPIO value on again", [](TOT_PelSerial* m) { m->SetGPIOValue(0, true); }, {}},
        {"GPIO value off", [](TOT_PelSerial* m) { m->SetGPIOValue(0, false); }, {"/gpio1/value 0"}},
        {"GPIO 5 does not exist", [](TOT_PelSerial* m) { m->SetGPIOValue(4, true); }, {}},
        {"bank text",
         [](TOT_PelSerial* m) { m->SetMemoryBankText(9, QStringLiteral("go")); },
         {"/memory10/cmd go"}},
        {"bank 11 does not exist",
         [](TOT_PelSerial* m) { m->SetMemoryBankText(10, QStringLiteral("go")); },
         {}},
        {"UART 2 phy", [](TOT_PelSerial* m) { m->SetUartPhyMode(1, 1); }, {"/serial2/phy 1"}},
        {"UART 1 rx mode", [](TOT_PelSerial* m) { m->SetUartRxMode(0, 2); }, {"/serial1/rxmode 2"}},
        {"UART 1 baud rate unchanged", [](TOT_PelSerial* m) { m->SetUartBaudRate(0, 9600); }, {}},
        {"UART 2 baud rate",
         [](TOT_PelSerial* m) { m->SetUartBaudRate(1, 38400); },
         {"/serial2/baudrate 38400"}},
        {"UART 3 does not exist", [](TOT_PelSerial* m) { m->SetUartBaudRate(2, 1); }, {}},
        {"universe", [](TOT_PelSerial* m) { m->SetDMXUniverse(12); }, {"/artnet/uni 12"}},
        {"subnet", [](TOT_PelSerial* m) { m->SetDMXSubnet(4); }, {"/artnet/subnet 4"}},
        {"date",
         [](TOT_PelSerial* m) {
             // 5 June 2018 goes out with weekday 3 and without zero padding.
             m->SetDateTime(PelDateTimeValue(QDateTime(QDate(2018, 6, 5), QTime(9, 7, 0))));
         },
         {"/config/date 3;5/6/2018;9:7:0"}},
    });
}

// On the Pel-GPIO, ten GPIOs take twenty sets (0 to 19), so the banks start at 20 and the start-up
// set is 30.
TEST(PelGateway, PelGPIOBanksAndStartUpSetFollowItsTenGPIOs) {
    auto set = [](int AIndex) {
        return [AIndex](TOT_PelGPIO* m) { m->Commander()->setCommands(AIndex, OneCommand("x")); };
    };
    // Same blob-size suffix as the Pel-Serial cases.
    const QString b = QStringLiteral(" blob:%1").arg(Blob("x").size());
    RunSendCases<TOT_PelGPIO>({
        {"set 19 is GPIO 10 deactivation", set(19), {"/gpio10/2/data" + b}},
        {"set 20 is memory bank 1", set(20), {"/memory1/data" + b}},
        {"set 30 is the start-up set", set(30), {"/onStart/data" + b}},
        {"GPIO 10 mode", [](TOT_PelGPIO* m) { m->SetGPIOMode(9, gmOutput); }, {"/gpio10/mode 1"}},
    });
}

TEST(PelGateway, RunningACommandSetAsksTheDeviceToExecuteIt) {
    TGatewayRig<TOT_PelSerial> rig;
    ASSERT_TRUE(rig.ConnectAndMirror());
    // The Pel-Serial has sets 0 to 18, so -1 and 19 are out of range and only 3, 8 and 18 reach
    // the device.
    for (int set : {3, 8, 18, -1, 19})
        rig->RunCommandSet(set);
    // Waits up to 2000 ms for the three valid execs, then 40 ms more, so an exec sent for an
    // invalid index would also show in the list.
    simtest::PumpUntil([&] { return rig.Gw.Execs.size() >= 3; }, 2000);
    simtest::PumpFor(40);
    EXPECT_EQ(rig.Gw.Execs,
              QStringList({QStringLiteral("/gpio2/2/exec"), QStringLiteral("/memory1/exec"),
                           QStringLiteral("/onStart/exec")}));
    // Set 7 is GPIO 4 deactivation. Set 19 has no address on the Pel-Serial and gives an empty
    // string.
    EXPECT_EQ(rig->CommandSetAddress(7, "exec"), QStringLiteral("/gpio4/2/exec"));
    EXPECT_EQ(rig->CommandSetAddress(19, "data"), QString());
}

// --- Reports -------------------------------------------------------------------------------

TEST(PelGateway, AReportIsAppliedAnnouncedAndSentBackToNoOne) {
    TGatewayRig<TOT_PelSerial> rig;
    ASSERT_TRUE(rig.ConnectAndMirror());
    // Clears what connecting exchanged, so the checks below see only what followed the reports.
    rig.Forget();
    test::TMsgRecorder changes(rig->Instance()->MsgServer().get(), {msgDeviceBlockChanged});
    // A device report is applied to the model and raises one change notice.
    rig.Report(TSimPelGateway::IntMessage("/gpio2/value", 1));
    EXPECT_TRUE(rig->GPIOValue(1));
    EXPECT_FALSE(rig->GPIOValue(0));
    EXPECT_EQ(changes.Count(msgDeviceBlockChanged), 1);
    // Bank 3 is set 10, since banks begin at set 8.
    rig.Report(TSimPelGateway::BlobMessage("/memory3/data", Blob("from device")));
    EXPECT_EQ(rig->Commander()->Commands(10), OneCommand("from device"));
    // The two-digit year 17 is read as 2017, and the weekday field is not checked against the
    // date.
    rig.Report(TSimPelGateway::StringMessage("/config/date", "5;31/12/17;23:59:58"));
    EXPECT_EQ(PelDateTimeFrom(rig->DateTime()), QDateTime(QDate(2017, 12, 31), QTime(23, 59, 58)));
    // A count of 0 expects an empty list: none of the reports was echoed back.
    EXPECT_EQ(rig.HeardAfter(0), QStringList());
    // Sending is open again afterwards: the next change of the operator's goes.
    rig->SetGPIOValue(1, false);
    // An operator change right after the reports is sent normally.
    EXPECT_EQ(rig.HeardAfter(), QStringList{QStringLiteral("/gpio2/value 0")});
}

TEST(PelGateway, HostileReportsChangeNothingAndTheModelKeepsServing) {
    TGatewayRig<TOT_PelSerial> rig;
    rig.Gw.Date = QStringLiteral("4;13/6/2018;10:15:42");
    ASSERT_TRUE(rig.ConnectAndMirror());
    // Kept so the check below shows that none of the bad date texts replaced it.
    const double date = rig->DateTime();
    // A list whose only record claims more data than the blob holds.
    QByteArray lying = Blob("abc");
    lying[15] = char(0x7F);
    // A record whose header size points past the end.
    QByteArray pastEnd = Blob("abc");
    pastEnd[8] = char(0xFF);
    // Log output from the bad reports goes into gLog from here on.
    LogCapture log;
    // Each report is wrong in one way: a GPIO, bank or UART number outside its 1-based range or
    // not a number, a value out of range, a date with a missing, impossible or overflowing field,
    // a date sent as an int, or a message cut short.
    const QByteArray reports[] = {
        TSimPelGateway::IntMessage("/gpio0/mode", 1),
        TSimPelGateway::IntMessage("/gpio5/mode", 1),
        TSimPelGateway::IntMessage("/gpiox/value", 1),
        TSimPelGateway::IntMessage("/gpio-1/value", 1),
        TSimPelGateway::IntMessage("/gpio99999999999/value", 1),
        TSimPelGateway::IntMessage("/gpio1/mode", 7),
        TSimPelGateway::BlobMessage("/gpio2/3/data", Blob("x")),
        TSimPelGateway::BlobMessage("/gpio5/1/data", Blob("x")),
        TSimPelGateway::BlobMessage("/memory0/data", Blob("x")),
        TSimPelGateway::BlobMessage("/memory11/data", Blob("x")),
        TSimPelGateway::StringMessage("/memory11/cmd", "x"),
        TSimPelGateway::IntMessage("/serial0/phy", 1),
        TSimPelGateway::IntMessage("/serial3/baudrate", 1),
        TSimPelGateway::IntMessage("/serial1/phy", 300),
        TSimPelGateway::StringMessage("/config/date", "5;31/12/17;23:59"),
        TSimPelGateway::StringMessage("/config/date", "5;31/13/17;23:59:58"),
        TSimPelGateway::StringMessage("/config/date", "5;-31/12/17;23:59:58"),
        TSimPelGateway::StringMessage("/config/date", "5;31/12/99999999999;23:59:58"),
        TSimPelGateway::IntMessage("/config/date", 5),
        QByteArray("/gpio1/mode\0,i\0\0\0\0", 16), // cut short
    };
    // Sent straight through Sim, one after another; only the model state afterwards is checked.
    for (const QByteArray& r : reports)
        rig.Sim.Report(r);
    // The two damaged blobs go to sets 0 and 1, GPIO 1's activation and deactivation sets.
    rig.Report(TSimPelGateway::BlobMessage("/gpio1/1/data", lying));
    rig.Report(TSimPelGateway::BlobMessage("/gpio1/2/data", pastEnd));
    // All four GPIOs still read as input and off.
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(rig->GPIOMode(g), gmInput) << g;
        EXPECT_FALSE(rig->GPIOValue(g)) << g;
    }
    // Sets 2 and up stay empty; only sets 0 and 1 received blobs.
    for (int s = 2; s < rig->CommandSetCount(); ++s)
        EXPECT_TRUE(rig->Commander()->Commands(s).empty()) << s;
    // The records that lie are kept within the blob: one command without data each.
    ASSERT_EQ(rig->Commander()->Commands(0).size(), 1u);
    EXPECT_TRUE(rig->Commander()->Commands(0)[0].Data.isEmpty());
    // The past-end record may be dropped or kept as one command, so only an upper bound is
    // checked.
    EXPECT_LE(rig->Commander()->Commands(1).size(), 1u);
    EXPECT_EQ(rig->UartPhyMode(0), 0);
    EXPECT_EQ(rig->UartBaudRate(1), 9600u);
    EXPECT_EQ(rig->DateTime(), date);
    // Nothing was sent back for any report.
    EXPECT_EQ(rig.HeardAfter(0), QStringList());
    // Still serving.
    rig.Report(TSimPelGateway::IntMessage("/gpio4/mode", 1));
    // GPIO 4 is index 3, and a valid report still applies after the bad ones.
    EXPECT_EQ(rig->GPIOMode(3), gmOutput);
    rig->SetDMXSubnet(9);
    // Sending still works after the bad reports.
    EXPECT_EQ(rig.HeardAfter(), QStringList{QStringLiteral("/artnet/subnet 9")});
}

TEST(PelGateway, ThePasswordAppearsInNoLogAndNoRecordOfSentMessages) {
    // Capture starts before the rig is built, so connecting is in the log too.
    LogCapture log;
    TGatewayRig<TOT_PelSerial> rig;
    ASSERT_TRUE(rig.ConnectAndMirror());
    rig->SetDMXUniverse(2);
    // Waits for the universe message, so sending has happened before the log is read.
    rig.HeardAfter();
    // The rig's password as decimal text, the form searched for in each line.
    const QString secret = QString::number(TGatewayRig<TOT_PelSerial>::SecretPassword);
    for (const QString& line : gLog)
        EXPECT_FALSE(line.contains(secret)) << qPrintable(line);
    IntfPtr<IOSCServer> server = rig.Link->GetOSCServer();
    ASSERT_TRUE(server);
    // GetOSCServerList is a function pointer that may be unset; without a list, only the log is
    // checked.
    if (IOSCServerList* list = GetOSCServerList ? GetOSCServerList() : nullptr) {
        for (int i = 0; i < list->OSCLastMethodsSentCount(); ++i)
            EXPECT_FALSE(list->getOSCLastMethodsSent(i)->ToString().contains(secret));
    }
}

// --- Date text -----------------------------------------------------------------------------

TEST(PelGatewayDate, TextsFromTheDevice) {
    struct TCase {
        const char* Text;
        QDateTime Expected; // invalid: the text changes nothing
    };
    // The parser accepts unpadded numbers, a trailing extra field and two- or three-digit years.
    // It rejects a missing or empty field, non-digits, spaces, an impossible day, month or time,
    // 29 February in a non-leap year, negative numbers, and years of five or more digits.
    const TCase cases[] = {
        {"5;31/12/17;23:59:58", QDateTime(QDate(2017, 12, 31), QTime(23, 59, 58))},
        {"3;5/6/2018;9:7:0", QDateTime(QDate(2018, 6, 5), QTime(9, 7, 0))},
        {"1;1/1/0;0:0:0", QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0))},
        {"5;29/2/2016;12:0:0", QDateTime(QDate(2016, 2, 29), QTime(12, 0, 0))},
        // Before the day zero of the count (30 Dec 1899) the time of day stays as it is.
        {"5;3/2/323;8:9:8", QDateTime(QDate(323, 2, 3), QTime(8, 9, 8))},
        {"6;29/12/1899;6:0:0", QDateTime(QDate(1899, 12, 29), QTime(6, 0, 0))},
        {"6;29/12/1899;23:59:59", QDateTime(QDate(1899, 12, 29), QTime(23, 59, 59))},
        {"5;31/12/17;23:59:58;7", QDateTime(QDate(2017, 12, 31), QTime(23, 59, 58))},
        {"5;31/12/17;23:59", {}},
        {"31/12/17;23:59:58", {}},
        {"", {}},
        {"x;31/12/17;23:59:58", {}},
        {"5;31/12/17;23:59:5a", {}},
        {"5;31/12/17;23:59:58;x", {}},
        {"5;31/12/17;23: 59:58", {}},
        {"5;31/13/17;23:59:58", {}},
        {"5;32/12/17;23:59:58", {}},
        {"5;29/2/2017;12:0:0", {}},
        {"5;31/12/17;25:0:0", {}},
        {"5;31/12/17;23:60:0", {}},
        {"5;31/12/17;23:59:60", {}},
        {"5;-1/12/17;23:59:58", {}},
        {"5;31/12/-17;23:59:58", {}},
        {"5;31/12/4294967313;23:59:58", {}},
        {"5;31/12/99999;23:59:58", {}},
        {"5;;31/12/17;23:59:58", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // 2026 is the current year given to the parser, so "0" becomes 2000 and "17" becomes 2017.
        const std::optional<double> v = ParsePelDateText(QString::fromLatin1(c.Text), 2026);
        // A row with an invalid expected value must parse to no value at all.
        ASSERT_EQ(v.has_value(), c.Expected.isValid());
        if (v) {
            EXPECT_EQ(PelDateTimeFrom(*v), c.Expected);
        }
    }
    // A two-digit year is taken in the current century.
    EXPECT_EQ(PelDateTimeFrom(*ParsePelDateText(QStringLiteral("1;1/1/17;0:0:0"), 2150)).date(),
              QDate(2117, 1, 1));
}

TEST(PelGatewayDate, TextsToTheDevice) {
    struct TCase {
        QDateTime Value;
        const char* Text;
    };
    // The weekday field runs from 1 for Sunday to 7 for Saturday: 31/12/2017 is a Sunday and gives
    // 1, and 19/12/2026 is a Saturday and gives 7. It holds for dates before 1899 too.
    const TCase cases[] = {
        {QDateTime(QDate(2018, 6, 5), QTime(9, 7, 0)), "3;5/6/2018;9:7:0"},
        {QDateTime(QDate(2017, 12, 31), QTime(23, 59, 58)), "1;31/12/2017;23:59:58"},
        {QDateTime(QDate(2026, 12, 19), QTime(0, 0, 1)), "7;19/12/2026;0:0:1"},
        {QDateTime(QDate(1899, 12, 30), QTime(12, 0, 0)), "7;30/12/1899;12:0:0"},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0, 0)), "6;29/12/1899;6:0:0"},
        {QDateTime(QDate(323, 2, 3), QTime(8, 9, 8)), "7;3/2/323;8:9:8"},
        {QDateTime(QDate(1, 1, 1), QTime(23, 59, 59)), "2;1/1/1;23:59:59"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(PelDateText(PelDateTimeValue(c.Value)), QString::fromLatin1(c.Text));
    }
    // Day zero is 30 December 1899, so 31 December at 06:00 is day 1 plus a quarter, 1.25.
    EXPECT_DOUBLE_EQ(PelDateTimeValue(QDateTime(QDate(1899, 12, 31), QTime(6, 0))), 1.25);
    // Before day zero the fraction takes the day's sign: 29 December at 06:00 is -1 minus 0.25,
    // that is -1.25 rather than -0.75.
    EXPECT_DOUBLE_EQ(PelDateTimeValue(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // NaN and a value far beyond any date both give an invalid QDateTime.
    EXPECT_FALSE(PelDateTimeFrom(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_FALSE(PelDateTimeFrom(1e300).isValid());
}

// --- Registry and DMX output ----------------------------------------------------------------

class PelGatewayRegistry : public ::testing::Test {
protected:
    // Same order as the models fixture, without message capture.
    void SetUp() override {
        InitializeOTServer();
        ClearDeviceRegistry();
        InitializeDMXOutput();
        InitializeDevices();
    }
    void TearDown() override {
        FinalizeDevices();
        FinalizeDMXOutput();
        FinalizeOTServer();
        ClearDeviceRegistry();
    }
};

TEST_F(PelGatewayRegistry, TypesThirtySevenAndThirtySixBuildTheGateways) {
    struct TCase {
        TOTDeviceType Type;
        const char* TypeName;
        const char* Description;
        bool DMXOutput;
    };
    // Type 37 builds the Pel-Serial, which has a DMX entry; type 36 builds the Pel-GPIO, which has
    // none.
    const TCase cases[] = {{37, "Pel-Serial", "Serial to Ethernet gate.", true},
                           {36, "Pel-GPIO", "GPIO module.", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.TypeName);
        IntfPtr<IDevice> dev = CreateDeviceFromType(c.Type);
        ASSERT_TRUE(dev);
        EXPECT_EQ(dev->GetDevType(), c.Type);
        EXPECT_EQ(dev->NameType(), QString::fromLatin1(c.TypeName));
        ASSERT_EQ(dev->HW_IntfCount(), 1);
        EXPECT_TRUE(QueryWeak<IOT_Media_Intf_Ethernet>(dev->getHwIntf(0).get()));
        auto* inst = QueryWeak<IInstance>(dev.get());
        ASSERT_TRUE(inst);
        EXPECT_EQ(inst->InstanceTypeName(), QString::fromLatin1(c.TypeName));
        EXPECT_EQ(inst->InstanceDescription(), QString::fromLatin1(c.Description));
        // Both models offer IPelGPIOBase, and only the Pel-Serial adds IPelSerial.
        EXPECT_TRUE(QueryWeak<IPelGPIOBase>(dev.get()));
        EXPECT_EQ(QueryWeak<IPelSerial>(dev.get()) != nullptr, c.DMXOutput);
        auto* form = QueryWeak<IInstForm>(dev.get());
        ASSERT_TRUE(form);
        EXPECT_EQ(form->FormClass().Type, std::type_index(typeid(TFormPelSerial)));
        EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), c.DMXOutput ? 1 : 0);
        if (c.DMXOutput) {
            IDMXNamedInterface* listed = GetDMXOutput()->getNamedInterface(0);
            EXPECT_TRUE(SameIntfObject(listed, dev.get()));
        }
        // Releasing the device removes any entry, so the next case starts with an empty list.
        dev = {};
        EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);
    }
}

TEST_F(PelGatewayRegistry, ThePelSerialSendsArtNetToItsNodeAddressOrLogsThatItHasNone) {
    struct TCase {
        const char* IP0;
        const char* IP1;
        const char* Destination;
        bool Flagged;
    };
    // Same rule as the Art-Net nodes: the first address in a 2 or 10 network wins. Only the third
    // row matches nothing, so only it logs a warning.
    const TCase cases[] = {
        {"192.168.1.20", "10.1.2.3", "10.1.2.3", false},
        {"2.0.0.5", "10.0.0.7", "2.0.0.5", false},
        {"192.168.1.20", "172.16.0.2", "0.0.0.0", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.IP0);
        // A new capture for each case, so the warning count covers only this device.
        LogCapture log;
        IntfPtr<IDevice> dev = CreateDeviceFromType(37);
        dev->RefreshFromNetwork({{QStringLiteral("name"), QStringLiteral("Gate")}});
        IntfPtr<IOT_Media_Intf> eth = dev->getHwIntf(0);
        eth->InitFromNetwork(
            {{QStringLiteral("ip0"), QString::fromLatin1(c.IP0) + QStringLiteral("|255.0.0.0|0")},
             {QStringLiteral("ip1"), QString::fromLatin1(c.IP1) + QStringLiteral("|255.255.0.0")}});
        auto* delegate = QueryWeak<IDMXArtNetInterfaceDelegate>(dev.get());
        ASSERT_TRUE(delegate);
        EXPECT_EQ(delegate->getDestIP(), QString::fromLatin1(c.Destination));
        // The chooser shows the device's name as it is; the log says why nothing is sent.
        IDMXNamedInterface* listed = GetDMXOutput()->getNamedInterface(0);
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->Name(), QStringLiteral("Gate"));
        // Counted by the message text over all captured lines.
        EXPECT_EQ(gLog.filter(QStringLiteral("no Art-Net destination")).size(), c.Flagged ? 1 : 0);
        // Renaming in the chooser renames the device.
        listed->SetName(QStringLiteral("Stage"));
        // A chooser rename reaches the device and shows back in the entry.
        EXPECT_EQ(dev->Name(), QStringLiteral("Stage"));
        EXPECT_EQ(listed->Name(), QStringLiteral("Stage"));
    }
}

} // namespace
