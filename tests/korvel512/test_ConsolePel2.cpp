// Korvel512 driving a simulated USB DMX widget end to end: the chip, present when the program
// starts, stays silent when asked "/osc/info", becomes the "Pel-2 (<serial>)" output, and the
// operator's faders, All Full and BlackOut reach it as widget frames at 500000 baud.
#include "tests/korvel512/ConsoleFixture.h"

#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.Media.USB.h"
#include "devices/Pel2.h"
#include "foundation/WaitLoop.h"
#include "tests/devcomm/SimUSBChips.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TimingOverride.h"

using namespace korvel;
using namespace korvel::devtest;
using korvel::test::ConsoleTest;

namespace {

class ConsolePel2 : public ConsoleTest {
protected:
    void SetUp() override {
        TUSBHandler::RegisterUSBDeviceClass(
            {QStringLiteral("TFTD2XXDev"), {FTDI_VID, FTDI_PID}, &TFTD2XXDev::Create});
        FChip = &FFTDI.AddWidget(QStringLiteral("K512W"));
        // The window makes the USB medium only when none lives: one an earlier test of this
        // process left behind would probe on another clock than this test's.
        FinalizeOTMediaUSB();
        // The program's start-up order: the USB registry, the window (whose device chooser
        // makes the discovery media), then the Pel-2 unit.
        InitializeUSB();
        ConsoleTest::SetUp();
        InitializePel2();
    }
    void TearDown() override {
        FinalizePel2();
        ConsoleTest::TearDown();
        FinalizeOTMediaUSB();
        FinalizeUSB();
        TUSBHandler::UnregisterUSBDeviceClass(QStringLiteral("TFTD2XXDev"));
    }
    // The last frame the widget got, channel by channel (index 0: channel 1).
    std::vector<int> LastFrame() const {
        const auto frames = FChip->WidgetFrames();
        if (frames.empty()) return {};
        std::vector<int> levels;
        for (int i = 0; i < 512; ++i)
            levels.push_back(std::uint8_t(frames.back()[5 + i]));
        return levels;
    }

    // The rate limit runs out on the one clock, and what it held goes out.
    void RateLimitRunsOut() {
        if (RateLimit().IsActive()) FClock.AdvanceTo(&RateLimit());
        EXPECT_FALSE(RateLimit().IsActive());
    }

    // The program's own times on the one clock, made before the window: the chip becomes the
    // widget output when the test moves time past the probe, however busy the machine is.
    korvel::test::TTimingOverride<TDeviceTiming> FTimings{
        [](TDeviceTiming& t) { t = TDeviceTiming{}; }};
    korvel::test::TFakeClock FClock;
    TSimFTDI FFTDI;
    TSimUSBBus FBus{FFTDI};
    TSimChip* FChip = nullptr;
};

} // namespace

TEST_F(ConsolePel2, FadersReachTheWidgetAsFrames) {
    const QString name = QStringLiteral("Pel-2 (K512W)");
    FClock.Advance(Timing<TDeviceTiming>().USBProbeTimeoutMs - 1);
    EXPECT_LT(GetDMXOutput()->IndexOf(name), 0) << "a chip is a widget only once it stayed silent";
    FClock.Advance(1);
    ASSERT_GE(GetDMXOutput()->IndexOf(name), 0);
    EXPECT_EQ(GetUSBInterfacesCount(), 1);
    intf = GetDMXOutput()->getDMXInterfaceN(name);
    ASSERT_TRUE(intf);
    intf->SetActive(true);
    EXPECT_EQ(FChip->CurrentBaud(), 500000);

    TTrackBar* t = Fader(3);
    Drag(t, {40});
    ASSERT_GT(t->value(), 0);
    auto frame = LastFrame();
    ASSERT_EQ(frame.size(), 512u);
    EXPECT_EQ(frame[2], t->value());
    EXPECT_EQ(frame[0], 0);
    RateLimitRunsOut();

    Click("Button1"); // All Full: one frame with every channel up
    const int frames = int(FChip->WidgetFrames().size());
    frame = LastFrame();
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 255), 512);
    Click("BlackOutButton");
    EXPECT_EQ(int(FChip->WidgetFrames().size()), frames + 1);
    frame = LastFrame();
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 512);
    for (const auto& w : FChip->WritesMade())
        EXPECT_TRUE(w.Baud == 500000 || (w.Baud == 625000 && w.Bytes.startsWith("#/osc/info")));
}
