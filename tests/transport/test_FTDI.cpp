// The FTDI device class over a fake driver table: opening by serial number with retries on
// a timer, the UART settings, reception through the reader thread onto the GUI thread,
// checked writes, unplugging, and a missing driver library.
#include "FakeFTDI.h"
#include "FakeUSB.h"

#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"
#include "transport/D2XXUnit.h"
#include "tests/support/Operator.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TimingOverride.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::WaitFor;
using namespace korvel::test;

namespace {

// The fixture swaps in the fake driver table, collects reported exception messages in FReported
// and registers TFTD2XXDev as the class made for the FTDI vendor and product pair. TearDown undoes
// these steps in reverse.
class FTDITest : public ::testing::Test {
protected:
    void SetUp() override {
        FFake = &TFakeFTDI::Install();
        // Keeps the previous reporter so that TearDown can restore it.
        FSavedReporter = SetExceptionReporter(
            [this](const QString&, const QString& m) { FReported.push_back(m); });
        // Without this registration the USB handler would not build TFTD2XXDev objects for plugged
        // FTDI chips.
        TUSBHandler::RegisterUSBDeviceClass(
            {"TFTD2XXDev", {FTDI_VID, FTDI_PID}, &TFTD2XXDev::Create});
    }
    void TearDown() override {
        // Devices are finalized first. That way every context is closed before the class is
        // unregistered and before the count of open contexts is checked.
        FinalizeUSB();
        TUSBHandler::UnregisterUSBDeviceClass("TFTD2XXDev");
        SetExceptionReporter(FSavedReporter);
        EXPECT_EQ(FFake->OpenContexts(), 0); // every context freed
        // Leaves the driver table in the missing state, where driver calls fail with
        // FTD2XX_MISSING, so that nothing after the fixture uses the fake chips.
        TFakeFTDI::InstallMissing();
    }

    // Short timings: a 300 ms time-out with 20 ms retries allows about 15 retries per opening,
    // which keeps the busy-device tests quick.
    korvel::test::TTimingOverride<TFTDITiming> FTimings{[](TFTDITiming& t) {
        t.OpenTimeoutMs = 300;
        t.OpenRetryMs = 20;
    }};
    TFakeFTDI* FFake = nullptr;
    std::vector<QString> FReported;
    TExceptionReporter FSavedReporter;
};

} // namespace

TEST_F(FTDITest, OpensBySerialNumberWithTheDefaults) {
    FFake->AddChip("OTHER");
    TFakeChip& chip = FFake->AddChip("FT123", "Pel-2 DMX");
    // The constructor opens the chip synchronously by serial number, so the other chip must stay
    // closed.
    TFTD2XXDev dev(FTDI_VID, FTDI_PID, "FT123");
    ASSERT_TRUE(dev.IsOpened());
    EXPECT_FALSE(dev.IsOpening());
    EXPECT_FALSE(FFake->Chip("OTHER")->Opened);
    EXPECT_TRUE(chip.Opened);
    EXPECT_EQ(dev.FT_Description(), "Pel-2 DMX");
    // The defaults are 500000 baud, 8 data bits, 2 stop bits, no parity and no flow control. XOn
    // and XOff are the usual 0x11 and 0x13 characters.
    EXPECT_EQ(dev.FT_BaudRate(), 500000u);
    EXPECT_EQ(dev.FT_DataBits(), 8);
    EXPECT_EQ(dev.FT_StopBits(), FT_STOP_BITS_2);
    EXPECT_EQ(dev.FT_Parity(), FT_PARITY_NONE);
    EXPECT_EQ(dev.FT_FlowControl(), FT_FLOW_NONE);
    EXPECT_EQ(dev.FT_FlowXOn(), 17);
    EXPECT_EQ(dev.FT_FlowXOff(), 19);
    // What reached the chip.
    EXPECT_EQ(chip.Baud, 500000);
    EXPECT_EQ(chip.Bits, BITS_8);
    EXPECT_EQ(chip.Stop, STOP_BIT_2);
    EXPECT_EQ(chip.Parity, NONE);
    EXPECT_EQ(chip.Flow, 0);
    // With flow control off, neither the DTR line nor the RTS line is touched.
    EXPECT_EQ(chip.CallCount("ftdi_setdtr") + chip.CallCount("ftdi_setrts"), 0);
    // The count covers every attached chip, including the one that was not opened.
    EXPECT_EQ(TFTD2XX_DLL::GetFTDeviceCount(), 2);
}

TEST_F(FTDITest, SettingsReachTheChipOnlyWhenTheyChange) {
    TFakeChip& chip = FFake->AddChip("S1");
    TFTD2XXDev dev(FTDI_VID, FTDI_PID, "S1");
    ASSERT_TRUE(dev.IsOpened());
    // Counts are cleared so that the checks below see only the calls made by the setters.
    chip.ClearCalls();

    dev.SetFT_BaudRate(500000); // the current value
    EXPECT_EQ(chip.CallCount("ftdi_set_baudrate"), 0);
    dev.SetFT_BaudRate(0); // stored, not sent
    EXPECT_EQ(dev.FT_BaudRate(), 0u);
    EXPECT_EQ(chip.CallCount("ftdi_set_baudrate"), 0);
    dev.SetFT_BaudRate(250000);
    // A real change of the rate is sent to the chip at once.
    EXPECT_EQ(chip.Baud, 250000);

    dev.SetFT_FlowDTR(true); // mode 0: flow set again, DTR untouched
    // This is the only flow-control call since the counts were cleared.
    EXPECT_EQ(chip.CallCount("ftdi_setflowctrl"), 1);
    EXPECT_EQ(chip.CallCount("ftdi_setdtr"), 0);
    // Switching to DTR/DSR raises DTR and leaves RTS low.
    dev.SetFT_FlowControl(FT_FLOW_DTR_DSR);
    EXPECT_EQ(chip.Flow, FT_FLOW_DTR_DSR);
    EXPECT_EQ(chip.Dtr, 1);
    EXPECT_EQ(chip.Rts, 0);
    dev.SetFT_FlowControl(FT_FLOW_XON_XOFF);
    dev.SetFT_FlowXOn(0x11);
    EXPECT_EQ(chip.CallCount("ftdi_setflowctrl_xonxoff"), 1); // 0x11 is the current XOn
    // A changed XOff sends the XOn/XOff pair again with the new value.
    dev.SetFT_FlowXOff(0x20);
    EXPECT_EQ(chip.Flow, FT_FLOW_XON_XOFF);
    EXPECT_EQ(chip.XOn, 0x11);
    EXPECT_EQ(chip.XOff, 0x20);

    dev.SetFT_Parity(FT_PARITY_EVEN);
    EXPECT_EQ(chip.Parity, EVEN);
    dev.SetFT_StopBits(FT_STOP_BITS_1);
    EXPECT_EQ(chip.Stop, STOP_BIT_1);
    // A value the chip would misread is kept from it.
    const int lines = chip.CallCount("ftdi_set_line_property");
    // Five data bits are refused: the line properties are not resent, an error is recorded and the
    // chip keeps 8 bits.
    dev.SetFT_DataBits(5);
    EXPECT_EQ(chip.CallCount("ftdi_set_line_property"), lines);
    EXPECT_FALSE(dev.LastError().isEmpty());
    EXPECT_EQ(chip.Bits, BITS_8);
}

TEST_F(FTDITest, ReceivedBytesArriveOnTheGuiThread) {
    TFakeChip& chip = FFake->AddChip("RX");
    TFTD2XXDev dev(FTDI_VID, FTDI_PID, "RX");
    ASSERT_TRUE(dev.IsOpened());
    QByteArray got;
    QThread* thread = nullptr;
    // Setting consumed to the whole block leaves nothing buffered, which is what DataToReadCount
    // checks at the end.
    dev.SetOnReadData([&](TUSBDevice* sender, const QByteArray& data, int& consumed) {
        EXPECT_EQ(sender, &dev);
        thread = QThread::currentThread();
        got += data;
        consumed = int(data.size());
    });
    // Seven bytes, because the escaped backslash is a single character.
    chip.Receive("#hello\\");
    ASSERT_TRUE(WaitFor([&] { return got.size() == 7; }));
    EXPECT_EQ(got, "#hello\\");
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    // A 10000-byte block after the first 7 makes the expected total 10007.
    chip.Receive(QByteArray(10000, 'x'));
    ASSERT_TRUE(WaitFor([&] { return got.size() == 10007; }));
    EXPECT_EQ(dev.DataToReadCount(), 0);
}

// The reader thread blocks in the driver's read while the GUI thread writes and changes
// settings on the same context: the calls never overlap, and neither side loses bytes.
TEST_F(FTDITest, ReaderAndGuiThreadNeverShareTheContext) {
    TFakeChip& chip = FFake->AddChip("BOTH");
    TFTD2XXDev dev(FTDI_VID, FTDI_PID, "BOTH");
    ASSERT_TRUE(dev.IsOpened());
    QByteArray got;
    dev.SetOnReadData([&](TUSBDevice*, const QByteArray& data, int& consumed) {
        got += data;
        consumed = int(data.size());
    });
    QByteArray sent, expected;
    // Long enough for the reader to go through a few hundred reads.
    const int readsBefore = chip.Reads.load();
    // The loop runs at least 200 rounds and goes on until the reader has done 300 reads since the
    // start. Every third word is fed in as received data, and every word is written. processEvents
    // lets queued received data reach the callback on this thread.
    for (int i = 0; i < 200 || chip.Reads.load() - readsBefore < 300; ++i) {
        const QByteArray word = QByteArray::number(i) + ";";
        if (i % 3 == 0) {
            chip.Receive(word);
            expected += word;
        }
        ASSERT_TRUE(dev.WriteBytes(word)) << i;
        sent += word;
        // The rate changes at every tenth round, alternating 250000 (i = 0, 20, …) and 500000 (i =
        // 10, 30, …). Each of these is a real change, so 200 rounds give 20 set_baudrate calls,
        // above the 10 checked below.
        if (i % 10 == 0) dev.SetFT_BaudRate(i % 20 == 0 ? 250000 : 500000);
        if (i % 25 == 0) dev.SetFT_FlowControl(i % 50 == 0 ? FT_FLOW_DTR_DSR : FT_FLOW_NONE);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitFor([&] { return got.size() == expected.size(); }));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(chip.Written(), sent);
    EXPECT_GT(chip.CallCount("ftdi_set_baudrate"), 10);
    // Overlaps counts driver calls that entered the fake while another call was still inside it.
    EXPECT_EQ(chip.Overlaps.load(), 0);
}

TEST_F(FTDITest, WritesReportWhatHappened) {
    TFakeChip& chip = FFake->AddChip("TX");
    TFTD2XXDev dev(FTDI_VID, FTDI_PID, "TX");
    EXPECT_TRUE(dev.WriteBytes("abc"));
    EXPECT_EQ(chip.Written(), "abc");
    // WriteLimit caps the bytes the chip accepts per write, so only "de" of "defg" goes out; -1
    // lifts the cap.
    chip.WriteLimit = 2;
    EXPECT_FALSE(dev.WriteBytes("defg")); // only part of it went out
    EXPECT_TRUE(dev.LastError().contains("2 of 4"));
    chip.WriteLimit = -1;
    // A negative driver result makes the write fail, and the error names the driver call.
    chip.WriteError = -666;
    EXPECT_FALSE(dev.WriteBytes("h"));
    EXPECT_TRUE(dev.LastError().contains("ftdi_write_data"));
    chip.WriteError = 0;
    chip.Attached = false; // unplugged, not yet told
    EXPECT_FALSE(dev.WriteBytes("i"));
    dev.Disconnected();
    EXPECT_FALSE(dev.IsOpened());
    EXPECT_FALSE(dev.WriteBytes("j"));
    // "abc" plus the two bytes of the partial write; the failed and the unplugged writes add
    // nothing.
    EXPECT_EQ(chip.Written(), "abcde");
}

TEST_F(FTDITest, UnplugClosesTheHandle) {
    auto bus = std::make_shared<TFakeUSBBus>();
    TUSBSourceBinding binding(bus);
    TFakeChip& chip = FFake->AddChip("UNPLUG");
    bus->Attached = {TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "UNPLUG")};
    InitializeUSB();
    // InitializeUSB has already built and opened the device for the attached record, which is
    // looked up by serial number.
    auto* dev = dynamic_cast<TFTD2XXDev*>(USBHandler()->getUSBDevicesSN("UNPLUG"));
    ASSERT_NE(dev, nullptr);
    bool destroyed = false;
    dev->SetOnDeviceDestroyed([&](TFTD2XXDev* d) {
        destroyed = true;
        EXPECT_FALSE(d->IsOpened()); // closed when unplugged, before it is freed
    });
    ASSERT_TRUE(chip.Opened);
    chip.Attached = false;
    bus->Unplug(bus->Attached[0]);
    ASSERT_TRUE(WaitFor([&] { return destroyed; }));
    EXPECT_FALSE(chip.Opened);
    // Exactly one close: the handle closed at unplug is not closed again when the object is freed.
    EXPECT_EQ(chip.CloseCount, 1);
    EXPECT_EQ(USBHandler()->getUSBDevicesSN("UNPLUG"), nullptr);
}

TEST_F(FTDITest, BusyDeviceIsRetriedOnATimerUntilItOpens) {
    auto bus = std::make_shared<TFakeUSBBus>();
    TUSBSourceBinding binding(bus);
    TFakeChip& chip = FFake->AddChip("BUSY");
    // The first three open attempts report busy; with 20 ms retries the fourth attempt falls well
    // inside the 300 ms time-out.
    chip.BusyOpens = 3;
    InitializeUSB();
    auto l = TIaAObject::Create<TRecordingUSBListener>();
    USBHandler()->RegisterUSBListener(FTDI_VID, FTDI_PID, l.get());
    bus->Plug(TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "BUSY"));
    // First told without a device object, then again once the device is open.
    ASSERT_TRUE(WaitFor([&] { return l->Events.size() == 2; }));
    EXPECT_EQ(l->Events[0].Info.Device, nullptr);
    ASSERT_NE(l->Events[1].Info.Device, nullptr);
    EXPECT_TRUE(l->Events[1].Info.Device->IsOpened());
    EXPECT_TRUE(chip.Opened);
    // No message is reported, because the opening succeeded before its time-out.
    EXPECT_TRUE(FReported.empty());
    USBHandler()->UnregisterUSBListener(l.get());
}

TEST_F(FTDITest, DeviceHeldElsewhereIsGivenUpWithOneMessage) {
    auto bus = std::make_shared<TFakeUSBBus>();
    TUSBSourceBinding binding(bus);
    TFakeChip& chip = FFake->AddChip("HELD");
    // -1 keeps every open attempt busy, so the retries run until the time-out.
    chip.BusyOpens = -1;
    bus->Attached = {TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "HELD")};
    InitializeUSB(); // returns at once: the retries run on a timer
    auto l = TIaAObject::Create<TRecordingUSBListener>();
    USBHandler()->RegisterUSBListener(FTDI_VID, FTDI_PID, l.get());
    // Registering the listener reports the already attached device at once, still without an
    // object.
    ASSERT_EQ(l->Events.size(), 1u);
    EXPECT_EQ(l->Events[0].Info.Device, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !FReported.empty(); }));
    // Keeps processing events for another 100 ms so that a second message or event would be
    // caught.
    WaitProcessingMessages([] { return false; }, 100);
    EXPECT_EQ(FReported, std::vector<QString>{FTDI_OPEN_FAILED});
    EXPECT_EQ(l->Events.size(), 1u);
    EXPECT_EQ(USBHandler()->getUSBDevicesSN("HELD"), nullptr);
    USBHandler()->UnregisterUSBListener(l.get());
}

// The opening's retries and its time-out on the one clock, at the device's own times: a chip
// that frees itself opens at the first retry after, one held for good is given up once.
TEST_F(FTDITest, OpeningIsRetriedOnTheClockUntilItsTimeOut) {
    // Restores the default timings, so the checks below run at the device's own retry interval and
    // time-out.
    FTimings.Change([](TFTDITiming& t) { t = TFTDITiming{}; });
    const TFTDITiming timing = Timing<TFTDITiming>();
    // The fake clock drives the retry and time-out timers, so time passes only through Advance.
    korvel::test::TFakeClock clock;
    auto bus = std::make_shared<TFakeUSBBus>();
    TUSBSourceBinding binding(bus);
    TFakeChip& late = FFake->AddChip("LATE");
    late.BusyOpens = 10; // the first try and nine retries fail
    TFakeChip& held = FFake->AddChip("HELD");
    held.BusyOpens = -1;
    bus->Attached = {TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "LATE"),
                     TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "HELD")};
    InitializeUSB();
    // The first try is made at once and retry k comes at k × OpenRetryMs. One millisecond before
    // the tenth retry, all ten failing attempts are used up and the chip is still closed.
    clock.Advance(10 * timing.OpenRetryMs - 1);
    EXPECT_FALSE(late.Opened);
    EXPECT_EQ(USBHandler()->getUSBDevicesSN("LATE"), nullptr);
    clock.Advance(1); // the tenth retry
    EXPECT_TRUE(late.Opened);
    ASSERT_NE(USBHandler()->getUSBDevicesSN("LATE"), nullptr);
    EXPECT_TRUE(USBHandler()->getUSBDevicesSN("LATE")->IsOpened());

    // This brings the total time to OpenTimeoutMs - 1: 10 × OpenRetryMs, plus the difference,
    // minus one.
    clock.Advance(timing.OpenTimeoutMs - 10 * timing.OpenRetryMs - 1);
    EXPECT_TRUE(FReported.empty()) << "given up before its time-out";
    // At exactly OpenTimeoutMs the held chip is given up, with a single message.
    clock.Advance(1);
    EXPECT_EQ(FReported, std::vector<QString>{FTDI_OPEN_FAILED});
    EXPECT_FALSE(held.Opened);
    EXPECT_EQ(USBHandler()->getUSBDevicesSN("HELD"), nullptr);
    // Given up: no more tries and no second message.
    held.BusyOpens = 0;
    clock.Advance(timing.OpenTimeoutMs);
    EXPECT_FALSE(held.Opened);
    EXPECT_EQ(FReported.size(), 1u);
}

TEST_F(FTDITest, MissingLibraryFailsEachCallAndTheScanGoesOn) {
    // Every driver entry fails now, so the constructor throws instead of returning a closed
    // device.
    TFakeFTDI::InstallMissing();
    try {
        TFTD2XXDev dev(FTDI_VID, FTDI_PID, "ANY");
        FAIL() << "opened without a driver";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), FTD2XX_MISSING);
    }
    EXPECT_THROW(TFTD2XX_DLL::GetFTDeviceCount(), Exception);

    // A device attached at start-up is recorded without an object; the program runs on.
    auto bus = std::make_shared<TFakeUSBBus>();
    TUSBSourceBinding binding(bus);
    bus->Attached = {TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "ATSTART")};
    // The scan reports the missing driver once and carries on. The attached device is listed with
    // a null Device.
    InitializeUSB();
    EXPECT_EQ(FReported, std::vector<QString>{FTD2XX_MISSING});
    ASSERT_EQ(USBHandler()->DevicesOf(FTDI_VID, FTDI_PID).size(), 1u);
    EXPECT_EQ(USBHandler()->DevicesOf(FTDI_VID, FTDI_PID)[0].Device, nullptr);
}

// A name that cannot be loaded leaves Loaded false and every entry point null. The default Load
// needs libftdi1 to be installed on the machine.
TEST(FTDILibrary, LoadsByNameOrLeavesEveryEntryEmpty) {
    TFTD2XX_DLL::Load("libkorvel-no-such-library.so.9");
    EXPECT_FALSE(TFTD2XX_DLL::Loaded());
    EXPECT_EQ(TFTD2XX_DLL::Functions().ftdi_write_data, nullptr);
    TFTD2XX_DLL::Load(); // the installed libftdi1: every entry point is found
    EXPECT_TRUE(TFTD2XX_DLL::Loaded());
    TFTD2XX_DLL::Unload();
    EXPECT_FALSE(TFTD2XX_DLL::Loaded());
}

TEST_F(FTDITest, UnplugWhileOpeningStopsTheRetries) {
    korvel::test::TFakeClock clock;
    auto bus = std::make_shared<TFakeUSBBus>();
    TUSBSourceBinding binding(bus);
    TFakeChip& chip = FFake->AddChip("GOING");
    chip.BusyOpens = -1;
    bus->Attached = {TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "GOING")};
    InitializeUSB();
    bus->Unplug(bus->Attached[0]);
    // Waits until the handler holds no device of the pair at all, including the one that was still
    // retrying.
    ASSERT_TRUE(WaitFor([&] { return !USBHandler()->HasPair(FTDI_VID, FTDI_PID); }));
    // Past the opening time-out: nobody is told that a device that left could not open, and
    // it is not tried again.
    chip.BusyOpens = 0;
    // Twice the time-out: long enough for any retry or failure message that was still pending to
    // have fired.
    clock.Advance(2 * Timing<TFTDITiming>().OpenTimeoutMs);
    EXPECT_TRUE(FReported.empty());
    EXPECT_FALSE(chip.Opened);
}

// The chip opens at its first try, so each plug gives one event that already carries the device,
// and each unplug gives a removal event. After round r that makes 2r - 1 events, then 2r.
TEST_F(FTDITest, ReplugGivesANewOpenDevice) {
    auto bus = std::make_shared<TFakeUSBBus>();
    TUSBSourceBinding binding(bus);
    TFakeChip& chip = FFake->AddChip("AGAIN");
    const auto rec = TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "AGAIN");
    InitializeUSB();
    auto l = TIaAObject::Create<TRecordingUSBListener>();
    USBHandler()->RegisterUSBListener(FTDI_VID, FTDI_PID, l.get());
    for (int round = 1; round <= 2; ++round) {
        bus->Plug(rec);
        ASSERT_TRUE(WaitFor([&] { return chip.Opened; }));
        ASSERT_TRUE(WaitFor([&] { return l->Events.size() == std::size_t(2 * round - 1); }));
        TUSBDevice* dev = l->Events.back().Info.Device;
        ASSERT_NE(dev, nullptr);
        EXPECT_TRUE(dev->WriteBytes("r"));
        bus->Unplug(rec);
        ASSERT_TRUE(WaitFor([&] { return l->Events.size() == std::size_t(2 * round); }));
        EXPECT_EQ(l->Events.back().Action, uaRemoved);
        EXPECT_FALSE(chip.Opened);
    }
    // One opening per plug: each round builds a new device object instead of reusing the old one.
    EXPECT_EQ(chip.OpenCount, 2);
    EXPECT_EQ(chip.Written(), "rr");
    USBHandler()->UnregisterUSBListener(l.get());
}
