// Discovery over USB, end to end, through the FTDI library's function table: a simulated OSC
// device on an FTDI chip, plugged into a simulated bus, answers "/osc/info" with the serial
// framing. The device server finds it through the USB medium, creates the model registered
// for its type, gives it its OSC endpoint (the chip, by serial number), tells its listeners,
// and loses it when it is unplugged. A chip that answers with a malformed identification
// creates nothing, is named in the log, and is still an OSC chip (never a widget).
#include "devcomm/DeviceTiming.h"
#include "tests/devcomm/SimOSCModel.h"
#include "tests/devcomm/SimUSBChips.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TimingOverride.h"

#include "osc/OSC.USB.h"
#include "transport/D2XXUnit.h"
#include "transport/Linux.USB.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::devtest;

namespace {

constexpr TOTDeviceType TYPE = 47;

std::vector<QString>* gLog = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

void Capture(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText) {
    if (gLog) gLog->push_back(AText);
    if (gPreviousHandler) gPreviousHandler(AType, AContext, AText);
}

class OTDiscoveryUSB : public ::testing::Test {
protected:
    void SetUp() override {
        gLog = &FLog;
        gPreviousHandler = qInstallMessageHandler(Capture);
        TUSBHandler::RegisterUSBDeviceClass(
            {QStringLiteral("TFTD2XXDev"), {FTDI_VID, FTDI_PID}, &TFTD2XXDev::Create});
        ClearDeviceRegistry();
        TSimOSCModel::Register(TYPE);
        InitializeUSB();
        InitializeOTServer();
        InitOTMediaUSB();
        FNotifier = TIaAObject::Create<TRecordingNotifier>();
        GetOTServer()->RegisterDeviceNotification(FNotifier.get());
        GetOTServer()->SetActive(true);
    }
    void TearDown() override {
        GetOTServer()->UnregisterDeviceNotification(FNotifier.get());
        FNotifier.reset();
        FinalizeOTMediaUSB();
        FinalizeOTServer();
        FinalizeUSB();
        ClearDeviceRegistry();
        TUSBHandler::UnregisterUSBDeviceClass(QStringLiteral("TFTD2XXDev"));
        qInstallMessageHandler(gPreviousHandler);
        gLog = nullptr;
        EXPECT_EQ(FFTDI.OpenContexts(), 0);
    }

    // The medium's own times on the one clock: no time passes unless a test moves it on, so a
    // chip's answer is waited for however busy the machine is.
    korvel::test::TTimingOverride<TDeviceTiming> FTimings{
        [](TDeviceTiming& t) { t = TDeviceTiming{}; }};
    korvel::test::TFakeClock FClock;
    TSimFTDI FFTDI;
    TSimUSBBus FBus{FFTDI};
    IntfPtr<TRecordingNotifier> FNotifier;
    std::vector<QString> FLog;
};

} // namespace

TEST_F(OTDiscoveryUSB, PluggedDeviceIsCreatedReachedAndLostWhenUnplugged) {
    TSimChip& chip =
        FFTDI.AddOSCDevice(QStringLiteral("FTSIM1"), "hard_addr=02:00:00:00:00:09;devtype=47;"
                                                     "name=Usb Sim;dev_ver=1.9.51;app_ver=1.2.3;");
    FBus.Plug(chip);
    ASSERT_EQ(WaitProcessingMessages([&] { return !FNotifier->Notices.empty(); }, 5000),
              TWaitResult::Done);
    ASSERT_EQ(FNotifier->Notices.size(), 1u);
    EXPECT_EQ(FNotifier->Notices[0].Notification, dnAdded);
    IntfPtr<IDevice> dev(FNotifier->Notices[0].Device);
    auto* model = dynamic_cast<TSimOSCModel*>(dev.get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(dev->GetDevType(), TYPE);
    EXPECT_EQ(dev->SerialNumber(), QStringLiteral("02:00:00:00:00:09"));

    // Its OSC endpoint is the chip, named by its serial number, at the OSC devices' rate.
    auto usb = dev->getHwIntfByMedia(QStringLiteral("USB"));
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->HardwareAddress(), QStringLiteral("FTSIM1"));
    EXPECT_TRUE(usb->IsActive());
    auto link = usb.As<IOSCServer_USB>();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->SerialNumber(), QStringLiteral("FTSIM1"));
    EXPECT_EQ(link->UART_BaudRate(), 625000u);
    EXPECT_EQ(OTMediaUSB()->ChipRole(QStringLiteral("FTSIM1")), TUSBChipRole::OSCDevice);

    // The model talks OSC with the device through the chip.
    const int asked = chip.HeardCount("/osc/info");
    EXPECT_TRUE(dev->Connect());
    EXPECT_EQ(model->InfoAnswers, 1);
    EXPECT_EQ(chip.HeardCount("/osc/info"), asked + 1);
    EXPECT_EQ(DeviceStateText(dev.get()), QStringLiteral("Connected"));

    // Unplugged: lost at once, and disconnected.
    FBus.Unplug(chip);
    ASSERT_EQ(FNotifier->Notices.size(), 2u);
    EXPECT_EQ(FNotifier->Notices[1].Notification, dnRemoved);
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    EXPECT_FALSE(dev->IsConnected());
    EXPECT_FALSE(usb->IsActive());
    // Nothing was ever written to it at another rate than the OSC devices' one.
    for (const auto& w : chip.WritesMade())
        EXPECT_EQ(w.Baud, 625000);
    EXPECT_EQ(chip.BaudsSet().back(), 625000);

    // Back in: found again.
    FBus.Plug(chip);
    ASSERT_EQ(WaitProcessingMessages([&] { return GetOTServer()->DevicesCount() == 1; }, 5000),
              TWaitResult::Done);
}

TEST_F(OTDiscoveryUSB, MalformedIdentificationCreatesNothingAndIsLogged) {
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"FTB1", "hard_addr=02:00:00:00:00:21;devtype=303;"}, // would wrap onto the model
        {"FTB2", "hard_addr=02:00:00:00:00:22;devtype=0;"},
        {"FTB3", "devtype=47;"},
        {"FTB4", "hard_addr=02:00:00:00:00:24;devtype=47"}, // no closing ";"
        {"FTB5", "hard_addr=02 00;devtype=47;"},
    };
    for (const auto& [serial, id] : cases)
        FBus.Plug(FFTDI.AddOSCDevice(QString::fromLatin1(serial), id));
    auto logged = [&](const char* ASerial) {
        for (const auto& l : FLog)
            if (l.contains(QString::fromLatin1(ASerial)) && l.contains(QStringLiteral("ignored")))
                return true;
        return false;
    };
    WaitProcessingMessages(
        [&] {
            for (const auto& c : cases)
                if (!logged(c.first)) return false;
            return true;
        },
        5000);
    for (const auto& [serial, id] : cases) {
        EXPECT_TRUE(logged(serial)) << serial;
        EXPECT_EQ(OTMediaUSB()->ChipRole(QString::fromLatin1(serial)), TUSBChipRole::OSCDevice)
            << serial << ": it answered, so it is no widget";
    }
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    EXPECT_TRUE(FNotifier->Notices.empty());
}
