// The Pel gateways end to end: a simulated Pel-Serial and Pel-GPIO on the far end of a veth
// pair announce themselves over multicast DNS (python3-zeroconf) with their device types; the
// device server finds them, creates the gateway models by type number, connecting mirrors each
// device into its model and form, and what the operator edits in the form reaches the device.
// The devices' wire side is liblo's. Needs root (namespaces, veth) and python3-zeroconf; skips
// with the reason otherwise.
#include "SimPelNet.h"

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

bool HaveZeroconf() {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import zeroconf")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList gLog;
void CaptureLog(QtMsgType, const QMessageLogContext&, const QString& AText) {
    gLog << AText;
}

// A gateway in the far namespace: the OSC node's socket and reliability answers, the gateway's
// vocabulary read and answered with liblo.
struct TFarGateway {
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

class PelGatewayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveZeroconf()) GTEST_SKIP() << "python3-zeroconf is not installed";
        QString why;
        if (!FNs.Create(why)) GTEST_SKIP() << qPrintable(why);
        FinalizeIPInfo();
        ClearDeviceRegistry();
        InitializeOTServer();
        InitOTMediaEthernet();
        TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
        InitializeDMXOutput();
        InitializeDevices();
        GetOTServer()->SetActive(true);
        FStarted = true;
        FSavedHandler = qInstallMessageHandler(CaptureLog);
    }
    void TearDown() override {
        if (FStarted) {
            qInstallMessageHandler(FSavedHandler);
            FinalizeDevices();
            FinalizeDMXOutput();
            FinalizeOTMediaEthernet();
            TDNSServices::FreeClass();
            FinalizeOTServer();
            ClearDeviceRegistry();
        }
        FinalizeIPInfo();
    }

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

    IntfPtr<IDevice> Discover(const QString& ASerial) {
        IntfPtr<IDevice> dev;
        WaitProcessingMessages(
            [&] {
                dev = GetOTServer()->getDevicesSN(ASerial);
                if (dev) return true;
                if (FSinceDiscover.elapsed() > 1000 || !FSinceDiscover.isValid()) {
                    GetOTServer()->SendDiscover();
                    FSinceDiscover.start();
                }
                return false;
            },
            20000);
        return dev;
    }

    dnstest::TFarNamespace FNs;
    QElapsedTimer FSinceDiscover;
    bool FStarted = false;
    QtMessageHandler FSavedHandler = nullptr;
};

template <class Pred> bool Until(Pred APred, int AMs = 5000) {
    return WaitProcessingMessages(APred, AMs) == TWaitResult::Done;
}

template <class W> W* Find(QWidget* AForm, const char* AName) {
    W* w = AForm->findChild<W*>(QString::fromLatin1(AName));
    EXPECT_TRUE(w) << AName;
    return w;
}

TEST_F(PelGatewayEndToEnd, BothGatewaysAreFoundMirroredAndEditedThroughTheForm) {
    QString why;
    TFarGateway serial(TSimGatewayKind::PelSerial);
    serial.Gw.GPIOMode = {1, 0, 0, 0};
    serial.Gw.Date = QStringLiteral("4;13/6/2018;10:15:42");
    serial.Gw.Baud[1] = 250000;
    serial.Gw.Phy[1] = 2;
    serial.Gw.Universe = 4;
    serial.Gw.Subnet = 2;
    serial.Gw.BankText[0] = QStringLiteral("house");
    ASSERT_TRUE(Start(serial, SERIAL_PORT, "02:50:00:00:00:37", 37, "Stage Serial", why))
        << qPrintable(why);
    TFarGateway gpio(TSimGatewayKind::PelGPIO);
    gpio.Gw.GPIOMode[9] = 1;
    gpio.Gw.GPIOValue[9] = 1;
    ASSERT_TRUE(Start(gpio, GPIO_PORT, "02:50:00:00:00:36", 36, "Stage GPIO", why))
        << qPrintable(why);

    IntfPtr<IDevice> serialDev = Discover(QStringLiteral("02:50:00:00:00:37"));
    ASSERT_TRUE(serialDev) << "the Pel-Serial was not found";
    IntfPtr<IDevice> gpioDev = Discover(QStringLiteral("02:50:00:00:00:36"));
    ASSERT_TRUE(gpioDev) << "the Pel-GPIO was not found";
    EXPECT_EQ(serialDev->NameType(), QStringLiteral("Pel-Serial"));
    EXPECT_EQ(gpioDev->NameType(), QStringLiteral("Pel-GPIO"));
    auto* serialModel = QueryWeak<IPelSerial>(serialDev.get());
    auto* serialBase = QueryWeak<IPelGPIOBase>(serialDev.get());
    auto* gpioModel = QueryWeak<IPelGPIOBase>(gpioDev.get());
    ASSERT_TRUE(serialModel && serialBase && gpioModel);
    EXPECT_FALSE(QueryWeak<IPelSerial>(gpioDev.get()));

    // The Pel-Serial is a DMX output; its address gives it no Art-Net destination, and the
    // chooser says so.
    TDMXOutput* out = GetDMXOutput();
    ASSERT_EQ(out->DMXInterfaceCount(), 1);
    EXPECT_TRUE(SameIntfObject(out->getNamedInterface(0), serialDev.get()));
    EXPECT_TRUE(
        out->getNamedInterface(0)->Name().endsWith(TArtNetDestinationRule::NoDestinationSuffix));

    // The forms, through the models' form holders, before connecting.
    QWidget* serialForm = QueryWeak<IInstForm>(serialDev.get())->Form();
    QWidget* gpioForm = QueryWeak<IInstForm>(gpioDev.get())->Form();
    ASSERT_TRUE(serialForm && gpioForm);
    serialForm->show();
    gpioForm->show();

    ASSERT_TRUE(serialDev->Connect());
    ASSERT_TRUE(gpioDev->Connect());
    ASSERT_TRUE(Until([&] { return serialModel->DMXSubnet() == 2 && gpioModel->GPIOValue(9); }))
        << "the gateways' reports did not reach the models";
    WaitProcessingMessages([] { return false; }, 100);
    EXPECT_EQ(serialBase->GPIOMode(0), gmOutput);
    EXPECT_EQ(serialModel->UartBaudRate(1), 250000u);
    EXPECT_EQ(serialBase->MemoryBankText(0), QStringLiteral("house"));
    EXPECT_EQ(Find<QComboBox>(serialForm, "GPIO1ModeCB")->currentText(), QStringLiteral("Output"));
    EXPECT_EQ(Find<QLineEdit>(serialForm, "Baudrate2Edit")->text(), QStringLiteral("250000"));
    EXPECT_EQ(Find<QComboBox>(serialForm, "UART2ModeCB")->currentText(), QStringLiteral("DMX OUT"));
    EXPECT_EQ(Find<QSpinBox>(serialForm, "HoursEdit")->value(), 10);
    EXPECT_EQ(Find<QComboBox>(gpioForm, "GPIO10ModeCB")->currentText(), QStringLiteral("Output"));
    EXPECT_TRUE(Find<QWidget>(gpioForm, "PelSerialParametersGN")->isHidden());
    // Mirroring sent nothing back.
    EXPECT_EQ(serial.Gw.Heard, QStringList());
    EXPECT_EQ(gpio.Gw.Heard, QStringList());

    // Edited through the forms.
    Find<QSpinBox>(serialForm, "HoursEdit")->setValue(11);
    Find<QSpinBox>(serialForm, "MinutesEdit")->setValue(20);
    auto* universe = Find<QLineEdit>(serialForm, "DMXUniverse");
    universe->clear();
    QTest::keyClicks(universe, QStringLiteral("9"));
    QTest::mouseClick(Find<QPushButton>(serialForm, "SaveButton"), Qt::LeftButton);
    QTest::mouseClick(Find<QWidget>(gpioForm, "GPIO10ValueCircle"), Qt::LeftButton);
    auto* bank = Find<QComboBox>(gpioForm, "CmdBankCB");
    bank->setCurrentIndex(bank->findText(QStringLiteral("On Start")));
    QTest::keyClicks(Find<QLineEdit>(gpioForm, "IPEdit"), QStringLiteral("10.0.0.9"));
    QTest::keyClicks(Find<QLineEdit>(gpioForm, "PortEdit"), QStringLiteral("7000"));
    QTest::keyClicks(Find<QLineEdit>(gpioForm, "CommandEdit"), QStringLiteral("go"));
    QTest::mouseClick(Find<QPushButton>(gpioForm, "AddButton"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(gpioForm, "ApplyButton"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(gpioForm, "executeButton"), Qt::LeftButton);

    ASSERT_TRUE(Until([&] {
        return serial.Gw.Universe == 9 && gpio.Gw.GPIOValue[9] == 0 && !gpio.Gw.Execs.isEmpty();
    })) << qPrintable(serial.Gw.Heard.join(QLatin1Char(',')) + QLatin1Char('|') +
                      gpio.Gw.Heard.join(QLatin1Char(',')));
    EXPECT_EQ(serial.Gw.Date, QStringLiteral("4;13/6/2018;11:20:42"));
    EXPECT_EQ(serial.Gw.Heard, QStringList({QStringLiteral("/config/date 4;13/6/2018;11:20:42"),
                                            QStringLiteral("/artnet/uni 9")}));
    const TWelkan8Cmds start = TCommandsExecutor::cmdsFromBytes(gpio.Gw.Sets.back());
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].ToString(), QStringLiteral("10.0.0.9:7000:go"));
    EXPECT_EQ(gpio.Gw.Execs, QStringList{QStringLiteral("/onStart/exec")});

    // The password went nowhere it could be read.
    const QString secret = QString::number(Secret);
    for (const QString& line : gLog)
        EXPECT_FALSE(line.contains(secret)) << qPrintable(line);
    for (QWidget* form : {serialForm, gpioForm})
        for (auto* e : form->findChildren<QLineEdit*>())
            EXPECT_FALSE(e->text().contains(secret));

    serialDev->Disconnect();
    gpioDev->Disconnect();
}

} // namespace
