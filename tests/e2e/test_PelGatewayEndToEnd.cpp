// The Pel gateways end to end: a simulated Pel-Serial or Pel-GPIO on the far end of a veth
// pair announce themselves over multicast DNS (python3-zeroconf) with their device types; the
// device server finds them, creates the gateway models by type number, connecting mirrors each
// device into its model and form, and what the operator edits in the form reaches the device.
// The devices' wire side is liblo's. Needs root (namespaces, veth) and python3-zeroconf; skips
// with the reason otherwise.
#include "SimNetFixture.h"

#include "blocks/CommandsExecutorForm.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Server.h"
#include "devices/ModelRegistration.h"
#include "devices/PelSerial.h"
#include "devices/PelSerialForm.h"
#include "dmx/DMXOutput.h"
#include "foundation/WaitLoop.h"
#include "tests/devcomm/SimPelGateway.h"
#include "tests/transport/DNSTestNet.h"
#include "transport/IPInfo.h"
#include "transport/System.mDNSSD.h"
#include "tests/support/Operator.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::e2e;
using simtest::TSimGatewayKind;
using simtest::TSimPelGateway;

namespace {

constexpr quint16 SERIAL_PORT = 8010;
constexpr quint16 GPIO_PORT = 8011;
constexpr std::int32_t Secret = 480913;

// Collects the text of every message, of any type, while CaptureLog is installed; nothing shown
// clears it, so lines from an earlier test in the same process are checked too.
QStringList gLog;
// Keeps no previous handler to forward to, so messages are swallowed while it is installed.
void CaptureLog(QtMsgType, const QMessageLogContext&, const QString& AText) {
    gLog << AText;
}

// A gateway in the far namespace: the OSC node's socket and reliability answers, the gateway's
// vocabulary read and answered with liblo.
struct TFarGateway {
    // Each packet the node receives is handed to the simulated gateway, whose answers go back to
    // the console port the node has learned; the lambdas capture this, so a TFarGateway must stay
    // where it was built.
    explicit TFarGateway(TSimGatewayKind AKind) : Gw(AKind) {
        Gw.Password = Secret;
        Node.OnPacket = [this](const QByteArray& AData) {
            Gw.Received(AData,
                        [this](const QByteArray& b) { Node.SendToConsole(b, Node.ConsolePort()); });
        };
    }
    TSimOSCNode Node;
    TSimPelGateway Gw;
    TZeroconfAnnouncer Mdns;
};

class PelGatewayEndToEnd : public TSimNetFixture {
protected:
    // The capture is installed only when the namespace was set up, and TearDown restores on the
    // same FStarted condition, so the handlers stay paired.
    void SetUp() override {
        TSimNetFixture::SetUp();
        if (IsSkipped() || !FStarted) return;
        FSavedHandler = qInstallMessageHandler(CaptureLog);
    }
    void TearDown() override {
        if (FStarted) qInstallMessageHandler(FSavedHandler);
        TSimNetFixture::TearDown();
    }
    // The OSC node is started before the announcement, so the announced port already has a
    // listener when the server finds it; on failure AWhy holds the reason from whichever step
    // failed.
    bool Start(TFarGateway& AGateway, quint16 APort, const char* AMac, int AType, const char* AName,
               QString& AWhy) {
        if (!AGateway.Node.Start(FNs.Name, FNs.FarIP, APort, AWhy)) return false;
        const std::vector<std::pair<QString, QString>> txt = {
            {QStringLiteral("hard_addr"), QString::fromLatin1(AMac)},
            {QStringLiteral("devtype"), QString::number(AType)},
            {QStringLiteral("name"), QString::fromLatin1(AName)},
            {QStringLiteral("dev_ver"), QStringLiteral("1.0.0")},
            {QStringLiteral("app_ver"), QStringLiteral("1.0.7")},
            {QStringLiteral("ip0"), FNs.FarIP + QStringLiteral("|255.255.255.0|1")}};
        return AGateway.Mdns.Start(FNs.Name, FNs.FarIP, APort, QString::fromLatin1(AName), txt,
                                   AWhy);
    }

    // Handler that was in place before CaptureLog; nullptr until SetUp installs the capture.
    QtMessageHandler FSavedHandler = nullptr;
};

using korvel::test::Find;

// The password went nowhere it could be read.
void NoSecretIn(QWidget* AForm) {
    const QString secret = QString::number(Secret);
    for (const QString& line : gLog)
        EXPECT_FALSE(line.contains(secret)) << qPrintable(line);
    for (auto* e : AForm->findChildren<QLineEdit*>())
        EXPECT_FALSE(e->text().contains(secret));
}

// (Each gateway in a test of its own: the console tells its devices apart by address, and the
// far namespace has one.)
TEST_F(PelGatewayEndToEnd, ThePelSerialIsFoundMirroredAndEditedThroughItsForm) {
    QString why;
    TFarGateway serial(TSimGatewayKind::PelSerial);
    // Gateway state read back through the reports: GPIO index 0 as output, UART index 1 at 250000
    // with Phy 2, which the form shows one-based as Baudrate2Edit and UART2ModeCB "DMX OUT", and
    // the date field's hour 10 feeds HoursEdit.
    serial.Gw.GPIOMode = {1, 0, 0, 0};
    serial.Gw.Date = QStringLiteral("4;13/6/2018;10:15:42");
    serial.Gw.Baud[1] = 250000;
    serial.Gw.Phy[1] = 2;
    serial.Gw.Universe = 4;
    serial.Gw.Subnet = 2;
    serial.Gw.BankText[0] = QStringLiteral("house");
    ASSERT_TRUE(Start(serial, SERIAL_PORT, "02:50:00:00:00:37", 37, "Stage Serial", why))
        << qPrintable(why);
    IntfPtr<IDevice> dev = Discover(QStringLiteral("02:50:00:00:00:37"));
    ASSERT_TRUE(dev) << "the Pel-Serial was not found";
    EXPECT_EQ(dev->NameType(), QStringLiteral("Pel-Serial"));
    auto* model = QueryWeak<IPelSerial>(dev.get());
    auto* base = QueryWeak<IPelGPIOBase>(dev.get());
    ASSERT_TRUE(model && base);

    // A DMX output sending Art-Net to its address in 10.0.0.0/8.
    TDMXOutput* out = GetDMXOutput();
    // Only the Pel-Serial is known in this namespace, so it is the single interface listed.
    ASSERT_EQ(out->DMXInterfaceCount(), 1);
    EXPECT_TRUE(SameIntfObject(out->getNamedInterface(0), dev.get()));
    EXPECT_EQ(out->getNamedInterface(0)->Name(), QStringLiteral("Stage Serial"));
    auto* artnet = QueryWeak<IDMXArtNetInterfaceDelegate>(dev.get());
    ASSERT_TRUE(artnet);
    EXPECT_EQ(artnet->getDestIP(), FNs.FarIP);

    // The form, through the model's form holder, open before connecting.
    QWidget* form = QueryWeak<IInstForm>(dev.get())->Form();
    ASSERT_TRUE(form);
    form->show();
    ASSERT_TRUE(dev->Connect());
    // Waits on the last of several reports together, including the form's hours, because they
    // arrive in separate packets.
    ASSERT_TRUE(Until([&] {
        return model->DMXSubnet() == 2 && base->GPIOMode(0) == gmOutput &&
               model->UartBaudRate(1) == 250000u &&
               base->MemoryBankText(0) == QStringLiteral("house") &&
               Find<QSpinBox>(form, "HoursEdit")->value() == 10;
    })) << "the gateway's reports did not reach the model";
    // The extra 100 ms lets any echo of the mirrored values reach the gateway before Heard is
    // checked to be empty.
    WaitProcessingMessages([] { return false; }, 100); // for what must not come back
    EXPECT_EQ(base->GPIOMode(0), gmOutput);
    EXPECT_EQ(model->UartBaudRate(1), 250000u);
    EXPECT_EQ(base->MemoryBankText(0), QStringLiteral("house"));
    EXPECT_EQ(Find<QComboBox>(form, "GPIO1ModeCB")->currentText(), QStringLiteral("Output"));
    EXPECT_EQ(Find<QLineEdit>(form, "Baudrate2Edit")->text(), QStringLiteral("250000"));
    EXPECT_EQ(Find<QComboBox>(form, "UART2ModeCB")->currentText(), QStringLiteral("DMX OUT"));
    EXPECT_EQ(Find<QSpinBox>(form, "HoursEdit")->value(), 10);
    // Mirroring sent nothing back.
    EXPECT_EQ(serial.Gw.Heard, QStringList());

    // Hours 10 to 11 and minutes 15 to 20: the date sent back keeps the weekday, day and seconds,
    // giving "4;13/6/2018;11:20:42" as checked below.
    Find<QSpinBox>(form, "HoursEdit")->setValue(11);
    Find<QSpinBox>(form, "MinutesEdit")->setValue(20);
    auto* universe = Find<QLineEdit>(form, "DMXUniverse");
    universe->clear();
    QTest::keyClicks(universe, QStringLiteral("9"));
    QTest::mouseClick(Find<QPushButton>(form, "SaveButton"), Qt::LeftButton);
    // The universe is awaited, then another 100 ms, so the date is checked to have been sent first
    // and nothing else after it.
    ASSERT_TRUE(Until([&] { return serial.Gw.Universe == 9; }))
        << qPrintable(serial.Gw.Heard.join(QLatin1Char(',')));
    WaitProcessingMessages([] { return false; }, 100);
    EXPECT_EQ(serial.Gw.Date, QStringLiteral("4;13/6/2018;11:20:42"));
    EXPECT_EQ(serial.Gw.Heard, QStringList({QStringLiteral("/config/date 4;13/6/2018;11:20:42"),
                                            QStringLiteral("/artnet/uni 9")}));
    NoSecretIn(form);
    dev->Disconnect();
}

TEST_F(PelGatewayEndToEnd, ThePelGPIOIsFoundMirroredAndEditedThroughItsForm) {
    QString why;
    TFarGateway gpio(TSimGatewayKind::PelGPIO);
    // GPIO index 9 is the form's tenth, GPIO10ModeCB and GPIO10ValueCircle, set as output and
    // high.
    gpio.Gw.GPIOMode[9] = 1;
    gpio.Gw.GPIOValue[9] = 1;
    ASSERT_TRUE(Start(gpio, GPIO_PORT, "02:50:00:00:00:36", 36, "Stage GPIO", why))
        << qPrintable(why);
    IntfPtr<IDevice> dev = Discover(QStringLiteral("02:50:00:00:00:36"));
    ASSERT_TRUE(dev) << "the Pel-GPIO was not found";
    EXPECT_EQ(dev->NameType(), QStringLiteral("Pel-GPIO"));
    auto* model = QueryWeak<IPelGPIOBase>(dev.get());
    ASSERT_TRUE(model);
    EXPECT_FALSE(QueryWeak<IPelSerial>(dev.get()));
    // The Pel-GPIO model offers no DMX interface, so the output lists none.
    EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);

    QWidget* form = QueryWeak<IInstForm>(dev.get())->Form();
    ASSERT_TRUE(form);
    form->show();
    ASSERT_TRUE(dev->Connect());
    ASSERT_TRUE(Until([&] {
        return model->GPIOValue(9) &&
               Find<QComboBox>(form, "GPIO10ModeCB")->currentText() == QStringLiteral("Output");
    })) << "the gateway's reports did not reach the model";
    WaitProcessingMessages([] { return false; }, 100); // for what must not come back
    EXPECT_EQ(Find<QComboBox>(form, "GPIO10ModeCB")->currentText(), QStringLiteral("Output"));
    EXPECT_TRUE(Find<QWidget>(form, "PelSerialParametersGN")->isHidden());
    EXPECT_EQ(gpio.Gw.Heard, QStringList());

    // Clicking the value circle toggles GPIO10 from 1 to 0, which is awaited with the executed
    // command below.
    QTest::mouseClick(Find<QWidget>(form, "GPIO10ValueCircle"), Qt::LeftButton);
    auto* bank = Find<QComboBox>(form, "CmdBankCB");
    bank->setCurrentIndex(bank->findText(QStringLiteral("On Start")));
    QTest::keyClicks(Find<QLineEdit>(form, "IPEdit"), QStringLiteral("10.0.0.9"));
    QTest::keyClicks(Find<QLineEdit>(form, "PortEdit"), QStringLiteral("7000"));
    QTest::keyClicks(Find<QLineEdit>(form, "CommandEdit"), QStringLiteral("go"));
    QTest::mouseClick(Find<QPushButton>(form, "AddButton"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(form, "ApplyButton"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(form, "executeButton"), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return gpio.Gw.GPIOValue[9] == 0 && !gpio.Gw.Execs.isEmpty(); }))
        << qPrintable(gpio.Gw.Heard.join(QLatin1Char(',')));
    // The last command set the gateway stored is decoded; the one added entry reads back as
    // address, port and command joined by colons.
    const TWelkan8Cmds start = TCommandsExecutor::cmdsFromBytes(gpio.Gw.Sets.back());
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].ToString(), QStringLiteral("10.0.0.9:7000:go"));
    EXPECT_EQ(gpio.Gw.Execs, QStringList{QStringLiteral("/onStart/exec")});
    NoSecretIn(form);
    dev->Disconnect();
}

} // namespace
