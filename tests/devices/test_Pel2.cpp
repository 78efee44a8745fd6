// The Pel-2 outputs and the one owner of each FTDI chip, through the FTDI library's function
// table and a simulated USB bus: a widget chip that never answers becomes a "Pel-2 (<serial>)"
// DMX output at 500000 baud; a chip that answers "/osc/info" becomes a device of the device
// server and never an output; both come and go with plugging.
#include "devices/Pel2.h"

#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.Media.USB.h"
#include "dmx/DMXOutput.h"
#include "foundation/WaitLoop.h"
#include "tests/devcomm/DeviceTestSupport.h"
#include "tests/devcomm/SimUSBChips.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Operator.h"
#include "tests/support/TimingOverride.h"

#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::WaitFor;
using namespace korvel::devtest;

namespace {

constexpr TOTDeviceType TYPE = 21;
const QByteArray AMP_ID = "hard_addr=00:11:22:33:44:55;devtype=21;name=Amp;";

std::vector<std::uint8_t> Bytes(const QByteArray& b) {
    return {b.begin(), b.end()};
}

std::vector<std::uint8_t> Frame(const std::vector<std::pair<int, std::uint8_t>>& levels) {
    std::vector<std::uint8_t> f = {0x7E, 0x06, 0x01, 0x02, 0x00};
    f.resize(517, 0);
    for (auto [ch, v] : levels)
        f[5 + static_cast<std::size_t>(ch)] = v;
    f.push_back(0xE7);
    return f;
}

class Pel2 : public ::testing::Test {
protected:
    void SetUp() override {
        TUSBHandler::RegisterUSBDeviceClass(
            {QStringLiteral("TFTD2XXDev"), {FTDI_VID, FTDI_PID}, &TFTD2XXDev::Create});
        ClearDeviceRegistry();
        RegisterDevice(TestInfo(TYPE), [] {
            auto dev = TIaAObject::Create<TTestDevice>(TestInfo(TYPE));
            CreateUSBIntf(dev.get());
            return IntfPtr<IDevice>(dev);
        });
        InitializeDMXOutput();
        InitializeOTServer();
    }
    void TearDown() override {
        FinalizePel2();
        FinalizeOTMediaUSB();
        FinalizeOTServer();
        FinalizeUSB();
        FinalizeDMXOutput();
        ClearDeviceRegistry();
        TUSBHandler::UnregisterUSBDeviceClass(QStringLiteral("TFTD2XXDev"));
        EXPECT_EQ(FFTDI.OpenContexts(), 0);
    }
    // The start-up of the program: USB registry (with its scan), then the Pel-2 unit.
    void StartUp() {
        InitializeUSB();
        InitializePel2();
    }
    static std::vector<QString> Outputs() {
        std::vector<QString> names;
        TDMXOutput* out = GetDMXOutput();
        for (int i = 0; i < out->DMXInterfaceCount(); ++i)
            names.push_back(out->getDMXInterface(i)->Name());
        return names;
    }
    static bool Listed(const QString& AName) {
        const auto names = Outputs();
        return std::find(names.begin(), names.end(), AName) != names.end();
    }
    // Every byte the chip got: probes at 625000 first, then nothing but widget frames at
    // 500000; or, for an OSC device, never anything at 500000.
    static void ExpectOneRateAtATime(const TSimChip& AChip, bool AWidget) {
        const auto writes = AChip.WritesMade();
        bool handedOver = false;
        for (const auto& w : writes) {
            if (w.Baud == 500000) handedOver = true;
            if (!handedOver) {
                EXPECT_EQ(w.Baud, 625000);
                EXPECT_TRUE(w.Bytes.startsWith("#/osc/info")) << w.Bytes.toHex().constData();
            } else {
                EXPECT_EQ(w.Baud, 500000) << "the chip was driven at another rate later";
                EXPECT_EQ(w.Bytes.size(), 518);
            }
        }
        EXPECT_EQ(handedOver, AWidget);
        const auto bauds = AChip.BaudsSet();
        ASSERT_FALSE(bauds.empty());
        EXPECT_EQ(bauds.back(), AWidget ? 500000 : 625000);
    }

    // The medium's own times on the one clock: a chip becomes a widget only when a test moves
    // time past the probe, and an answer is waited for however busy the machine is.
    korvel::test::TTimingOverride<TDeviceTiming> FTimings{
        [](TDeviceTiming& t) { t = TDeviceTiming{}; }};
    korvel::test::TFakeClock FClock;
    // Moves time past the probe of every chip asked so far.
    void ProbeTimePasses() { FClock.Advance(Timing<TDeviceTiming>().USBProbeTimeoutMs); }
    // Much time passes.
    void LongAfter() { FClock.Advance(2 * Timing<TDeviceTiming>().USBProbeTimeoutMs); }
    TSimFTDI FFTDI;
    TSimUSBBus FBus{FFTDI};
};

} // namespace

TEST_F(Pel2, WidgetPresentAtStartIsListedWithoutAPlugEventAndSendsExactFrames) {
    TSimChip& chip = FFTDI.AddWidget(QStringLiteral("A1B2C3"));
    StartUp();
    const QString name = QStringLiteral("Pel-2 (A1B2C3)");
    EXPECT_FALSE(Listed(name)) << "a chip is a widget only once it stayed silent";
    FClock.Advance(Timing<TDeviceTiming>().USBProbeTimeoutMs - 1);
    EXPECT_FALSE(Listed(name));
    FClock.Advance(1);
    ASSERT_TRUE(Listed(name));
    EXPECT_EQ(GetUSBInterfacesCount(), 1);
    EXPECT_EQ(OTMediaUSB()->ChipRole(QStringLiteral("A1B2C3")), TUSBChipRole::Widget);
    EXPECT_EQ(chip.CurrentBaud(), 500000);

    IntfPtr<IDMXInterface> intf = GetDMXOutput()->getDMXInterfaceN(name);
    ASSERT_TRUE(intf);
    EXPECT_EQ(intf->HardwareID(), QStringLiteral("A1B2C3"));
    intf->SetName(QStringLiteral("Front truss"));
    EXPECT_EQ(intf->Name(), name);

    intf->SetActive(true);
    intf->setDMXCh(16, 17);
    intf->SetDMXMaster(128);
    intf->SetBlackOut(true);
    const auto frames = chip.WidgetFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(Bytes(frames[0]), Frame({{16, 17}}));
    EXPECT_EQ(Bytes(frames[1]), Frame({{16, 8}}));
    EXPECT_EQ(Bytes(frames[2]), Frame({}));
    // Nothing more is probed or read on a widget, whatever time passes.
    LongAfter();
    EXPECT_EQ(chip.WidgetFrames().size(), 3u);
    ExpectOneRateAtATime(chip, true);
}

TEST_F(Pel2, ChipThatAnswersIsAnOSCDeviceAndNeverAnOutput) {
    TSimChip& chip = FFTDI.AddOSCDevice(QStringLiteral("FT0042"), AMP_ID);
    StartUp();
    ASSERT_TRUE(WaitFor([] { return GetOTServer()->DevicesCount() == 1; }));
    auto dev = GetOTServer()->getDevices(0);
    EXPECT_EQ(dev->GetDevType(), TYPE);
    EXPECT_EQ(dev->getHwIntfByMedia(QStringLiteral("USB"))->HardwareAddress(),
              QStringLiteral("FT0042"));
    LongAfter();
    EXPECT_EQ(OTMediaUSB()->ChipRole(QStringLiteral("FT0042")), TUSBChipRole::OSCDevice);
    EXPECT_EQ(GetUSBInterfacesCount(), 0);
    EXPECT_TRUE(Outputs().empty());
    ExpectOneRateAtATime(chip, false);
}

TEST_F(Pel2, BothKindsPluggedAndUnpluggedSideBySide) {
    StartUp();
    TSimChip& widget = FFTDI.AddWidget(QStringLiteral("W1"));
    TSimChip& osc = FFTDI.AddOSCDevice(QStringLiteral("O1"), AMP_ID);
    auto notifier = TIaAObject::Create<TRecordingNotifier>();
    GetOTServer()->RegisterDeviceNotification(notifier.get());
    FBus.Plug(widget);
    FBus.Plug(osc);
    ASSERT_TRUE(WaitFor([] { return GetOTServer()->DevicesCount() == 1; }));
    ProbeTimePasses();
    ASSERT_TRUE(Listed(QStringLiteral("Pel-2 (W1)")));
    EXPECT_EQ(Outputs(), std::vector<QString>{QStringLiteral("Pel-2 (W1)")});
    ASSERT_EQ(notifier->Notices.size(), 1u);
    EXPECT_EQ(notifier->Notices[0].Notification, dnAdded);

    // The widget goes: its output and the count go with it; the OSC device stays.
    FBus.Unplug(widget);
    EXPECT_TRUE(Outputs().empty());
    EXPECT_EQ(GetUSBInterfacesCount(), 0);
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);

    // Back in: probed again (the chip may be another one now), and listed again.
    FBus.Plug(widget);
    EXPECT_FALSE(Listed(QStringLiteral("Pel-2 (W1)")));
    ProbeTimePasses();
    ASSERT_TRUE(Listed(QStringLiteral("Pel-2 (W1)")));
    EXPECT_EQ(GetUSBInterfacesCount(), 1);

    FBus.Unplug(osc);
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    ASSERT_EQ(notifier->Notices.size(), 2u);
    EXPECT_EQ(notifier->Notices[1].Notification, dnRemoved);
    EXPECT_EQ(GetUSBInterfacesCount(), 1);
    GetOTServer()->UnregisterDeviceNotification(notifier.get());
    ExpectOneRateAtATime(osc, false);
}

TEST_F(Pel2, ListenerThatComesLateHearsOfWidgetsAlreadyFound) {
    FFTDI.AddWidget(QStringLiteral("EARLY"));
    InitializeUSB();
    InitOTMediaUSB(); // the medium first (the device chooser, say)
    ProbeTimePasses();
    ASSERT_EQ(OTMediaUSB()->ChipRole(QStringLiteral("EARLY")), TUSBChipRole::Widget);
    EXPECT_TRUE(Outputs().empty());
    InitializePel2();
    EXPECT_EQ(Outputs(), std::vector<QString>{QStringLiteral("Pel-2 (EARLY)")});
    EXPECT_EQ(FFTDI.Chip(QStringLiteral("EARLY"))->CurrentBaud(), 500000);
    FinalizePel2();
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(Pel2, UnpluggedWhileBeingAskedLeavesNothingBehind) {
    StartUp();
    TSimChip& chip = FFTDI.AddWidget(QStringLiteral("QUICK"));
    FBus.Plug(chip);
    EXPECT_EQ(OTMediaUSB()->ChipRole(QStringLiteral("QUICK")), TUSBChipRole::Probing);
    FBus.Unplug(chip);
    EXPECT_FALSE(OTMediaUSB()->ChipRole(QStringLiteral("QUICK")));
    LongAfter();
    EXPECT_TRUE(Outputs().empty());
    EXPECT_EQ(GetUSBInterfacesCount(), 0);
}

TEST_F(Pel2, DeviceThatStartsSlowlyIsFoundByARepeatedQuestion) {
    // The answer is waited for while no time passes, however busy the machine.
    const TDeviceTiming& timing = Timing<TDeviceTiming>();
    auto& clock = FClock;
    TSimChip& chip = FFTDI.AddOSCDevice(QStringLiteral("SLOW"), AMP_ID);
    chip.Silent = true; // still starting up: the first question goes unanswered
    StartUp();
    EXPECT_EQ(chip.HeardCount("/osc/info"), 1);
    chip.Silent = false;
    clock.Advance(timing.USBProbeRepeatMs - 1);
    EXPECT_EQ(chip.HeardCount("/osc/info"), 1);
    clock.Advance(1);
    EXPECT_EQ(chip.HeardCount("/osc/info"), 2);
    ASSERT_TRUE(WaitFor([] { return GetOTServer()->DevicesCount() == 1; }));
    EXPECT_EQ(OTMediaUSB()->ChipRole(QStringLiteral("SLOW")), TUSBChipRole::OSCDevice);
    EXPECT_EQ(GetUSBInterfacesCount(), 0);
    // Answered: not asked again, and never taken for a widget.
    clock.Advance(2 * timing.USBProbeTimeoutMs);
    EXPECT_EQ(chip.HeardCount("/osc/info"), 2);
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(Pel2, ASilentChipIsAskedAgainUntilTheProbeTimeThenIsAWidget) {
    const TDeviceTiming& timing = Timing<TDeviceTiming>();
    auto& clock = FClock;
    TSimChip& chip = FFTDI.AddWidget(QStringLiteral("QUIET"));
    StartUp();
    const auto questions = [&] {
        int n = 0;
        for (const auto& w : chip.WritesMade())
            n += w.Bytes.startsWith("#/osc/info");
        return n;
    };
    const QString name = QStringLiteral("Pel-2 (QUIET)");
    clock.Advance(timing.USBProbeTimeoutMs - 1);
    EXPECT_EQ(questions(), 1 + (timing.USBProbeTimeoutMs - 1) / timing.USBProbeRepeatMs);
    EXPECT_FALSE(Listed(name));
    EXPECT_EQ(OTMediaUSB()->ChipRole(QStringLiteral("QUIET")), TUSBChipRole::Probing);
    clock.Advance(1);
    EXPECT_EQ(OTMediaUSB()->ChipRole(QStringLiteral("QUIET")), TUSBChipRole::Widget);
    EXPECT_TRUE(Listed(name));
    EXPECT_EQ(chip.CurrentBaud(), 500000);
    // A widget is not asked again, whatever time passes.
    const int asked = questions();
    clock.Advance(2 * timing.USBProbeTimeoutMs);
    EXPECT_EQ(questions(), asked);
    EXPECT_EQ(chip.CurrentBaud(), 500000);
}

TEST_F(Pel2, RegistryReplacedWhileAChipIsAskedTouchesNoFreedDevice) {
    StartUp();
    TSimChip& chip = FFTDI.AddWidget(QStringLiteral("GONE"));
    FBus.Plug(chip);
    EXPECT_EQ(OTMediaUSB()->ChipRole(QStringLiteral("GONE")), TUSBChipRole::Probing);
    // The registry goes with its devices, telling no listener.
    InstallUSBHandler(std::make_unique<TUSBHandler>());
    LongAfter();
    EXPECT_FALSE(OTMediaUSB()->ChipRole(QStringLiteral("GONE")));
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(Pel2, MediumMadeBeforeTheUSBRegistryCatchesUpWhenThePel2UnitStarts) {
    FFTDI.AddWidget(QStringLiteral("LATE"));
    InitOTMediaUSB(); // no USB registry yet: nothing to listen to
    InitializeUSB();
    InitializePel2();
    ProbeTimePasses();
    ASSERT_TRUE(Listed(QStringLiteral("Pel-2 (LATE)")));
    EXPECT_EQ(GetUSBInterfacesCount(), 1);
}

TEST_F(Pel2, SecondInsertNoticeForAKnownChipKeepsItsInterfaceAndTheActiveOutput) {
    TSimChip& chip = FFTDI.AddWidget(QStringLiteral("AGAIN"));
    StartUp();
    const QString name = QStringLiteral("Pel-2 (AGAIN)");
    ProbeTimePasses();
    ASSERT_TRUE(Listed(name));
    IntfPtr<IDMXInterface> intf = GetDMXOutput()->getDMXInterfaceN(name);
    ASSERT_TRUE(intf);
    GetDMXOutput()->SetActiveDMXInterface(intf.get());
    intf->SetActive(true);
    intf->setDMXCh(3, 200);

    // Another listener of the same unit registers: the medium announces the widget again,
    // and the unit hears of a chip it already serves.
    auto second = TIaAObject::Create<TPel2Listener>();
    OTMediaUSB()->RegisterWidgetListener(second.get());
    OTMediaUSB()->UnregisterWidgetListener(second.get());

    EXPECT_EQ(GetUSBInterfacesCount(), 1);
    EXPECT_EQ(Outputs(), std::vector<QString>{name});
    EXPECT_EQ(GetDMXOutput()->getDMXInterfaceN(name).get(), intf.get());
    EXPECT_EQ(GetDMXOutput()->ActiveDMXInterface(), intf.get());
    // The same output goes on sending, levels kept.
    const auto before = chip.WidgetFrames().size();
    intf->setDMXCh(4, 9);
    const auto frames = chip.WidgetFrames();
    ASSERT_EQ(frames.size(), before + 1);
    EXPECT_EQ(Bytes(frames.back()), Frame({{3, 200}, {4, 9}}));
    ExpectOneRateAtATime(chip, true);
}
