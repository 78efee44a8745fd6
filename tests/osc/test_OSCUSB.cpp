// The USB serial OSC server over the fake udev event source and the fake FTDI library: frames
// in and out, a noisy line, unplugging, replugging (with and without anything sent), a link
// set up before its device arrives, failed writes, and a link freed while bytes arrive.
#include "FakeFTDI.h"
#include "FakeUSB.h"

#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"
#include "osc/OSC.SerialFraming.h"
#include "osc/OSC.USB.h"
#include "transport/D2XXUnit.h"
#include "tests/support/Operator.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::WaitFor;
using namespace korvel::test;

namespace {

// Makes a message with an address and no arguments. It is used both for what the link sends and
// for what the fake chip hands in as received data.
IntfPtr<IOSCMethod> Message(const char* AAddress) {
    auto m = CreateOSCMethod();
    m->SetOSCMethodAddressUnresolved(QString::fromLatin1(AAddress));
    return m;
}

// Returns the bytes a device puts on the serial line for one message: its OSC packet wrapped by
// EncodeSerialFrame. Tests compare the chip's written bytes with this, and feed it in as received
// data.
QByteArray Frame(const char* AAddress) {
    return EncodeSerialFrame(Message(AAddress)->AsOSCBytes());
}

class OSCUSB : public ::testing::Test {
protected:
    void SetUp() override {
        FFake = &TFakeFTDI::Install();
        // Maps the FTDI vendor and product ids to TFTD2XXDev::Create. The bus binding is made only
        // after the class is registered.
        TUSBHandler::RegisterUSBDeviceClass(
            {"TFTD2XXDev", {FTDI_VID, FTDI_PID}, &TFTD2XXDev::Create});
        FBinding = std::make_unique<TUSBSourceBinding>(FBus);
        FReceiver = CreateOSCMethodReceiver();
        // Only addresses under "/dev/" reach Heard, so the "/ping" messages the tests send never
        // show up there.
        const TOSCMethodFootprint any{"/dev/*", {}, {}, {}, {}, {}, {}, {}, {}};
        FReceiver->AddOSCMethod(
            any, [this](IOSCServer*, IOSCMethod* m) { Heard.push_back(m->OSCMethodAddress()); });
    }
    // Teardown runs in reverse order. The receiver is detached and the link freed before
    // FinalizeUSB. The open-context count then checks that every context opened on the fake was
    // closed again.
    void TearDown() override {
        if (Link) Link->RemoveReceiver(FReceiver.get());
        Link.reset();
        FinalizeUSB();
        FBinding.reset();
        TUSBHandler::UnregisterUSBDeviceClass("TFTD2XXDev");
        EXPECT_EQ(FFake->OpenContexts(), 0);
        TFakeFTDI::InstallMissing();
    }
    // The receiver is added before the serial number is set, so it is already in place once the
    // link is tied to a device.
    void MakeLink(const QString& ASerial) {
        Link = CreateOSCServer_USB();
        Link->AddReceiver(FReceiver.get());
        Link->SetSerialNumber(ASerial);
    }
    // Marks the chip detached before the bus reports the removal, then waits until the chip is
    // closed. An ASSERT here only returns from this helper: the failure is recorded, but the test
    // body goes on.
    void Unplug(TFakeChip& AChip, const TUSBEventRecord& ARecord) {
        AChip.Attached = false;
        FBus->Unplug(ARecord);
        ASSERT_TRUE(WaitFor([&] { return !AChip.Opened; }));
        QCoreApplication::processEvents();
    }
    // Mirrors Unplug: the chip is marked attached before the bus reports it, and the helper waits
    // until the chip is opened again. The last processEvents runs whatever the arrival posted
    // before the test continues.
    void Plug(TFakeChip& AChip, const TUSBEventRecord& ARecord) {
        AChip.Attached = true;
        FBus->Plug(ARecord);
        ASSERT_TRUE(WaitFor([&] { return AChip.Opened; }));
        QCoreApplication::processEvents();
    }

    // Shared with the binding made from it in SetUp. Tests set its Attached list before
    // InitializeUSB to have a device present from the start.
    std::shared_ptr<TFakeUSBBus> FBus = std::make_shared<TFakeUSBBus>();
    std::unique_ptr<TUSBSourceBinding> FBinding;
    TFakeFTDI* FFake = nullptr;
    IntfPtr<IOSCMethodReceiverDefault> FReceiver;
    IntfPtr<IOSCServer_USB> Link;
    std::vector<QString> Heard;
};

} // namespace

TEST_F(OSCUSB, FramesGoOutAndComeInOverANoisyLine) {
    TFakeChip& chip = FFake->AddChip("OSC1");
    FBus->Attached = {TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "OSC1")};
    InitializeUSB();
    MakeLink("OSC1");
    EXPECT_EQ(Link->VID(), FTDI_VID);
    EXPECT_EQ(Link->PID(), FTDI_PID);
    // The link starts at 500000 baud. Setting 115200 shows up in the chip's Baud right away, with
    // no reopen in between.
    EXPECT_EQ(Link->UART_BaudRate(), 500000u);
    Link->SetUART_BaudRate(115200);
    EXPECT_EQ(chip.Baud, 115200);

    ASSERT_TRUE(Link->SendOSCMethod(Message("/ping").get()));
    EXPECT_EQ(chip.Written(), Frame("/ping"));

    // Noise before a frame, a frame that lost its end byte, one too long for any OSC packet,
    // and good frames among them, split across reads.
    const QByteArray good1 = Frame("/dev/a"), good2 = Frame("/dev/b");
    // Stray bytes come before the first good frame, and that frame is cut after its fifth byte.
    // The decoder must therefore keep a partial frame across reads.
    chip.Receive("xx\\" + good1.left(5));
    // After good1 ends, a "#" starts the "/dev/lost" packet, which never gets its end byte. The
    // "#" at the start of the next read must drop it.
    chip.Receive(good1.mid(5) + "#" + Message("/dev/lost").get()->AsOSCBytes());
    // This frame is closed, but its 70000 bytes are too long for any OSC packet, so it must be
    // thrown away rather than delivered.
    chip.Receive("#" + QByteArray(70000, 'z') + "\\");
    chip.Receive(good2);
    // Waiting for two messages and then running events once more gives any third, wrong message
    // the chance to arrive before the comparison.
    ASSERT_TRUE(WaitFor([&] { return Heard.size() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Heard, (std::vector<QString>{"/dev/a", "/dev/b"}));
}

TEST_F(OSCUSB, ARepluggedDeviceIsHeardAgainBeforeAnythingIsSent) {
    TFakeChip& chip = FFake->AddChip("OSC2");
    const auto rec = TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "OSC2");
    FBus->Attached = {rec};
    InitializeUSB();
    MakeLink("OSC2");
    chip.Receive(Frame("/dev/1"));
    ASSERT_TRUE(WaitFor([&] { return Heard.size() == 1; }));

    Unplug(chip, rec);
    // Unplugged: nothing is written, and the send says so.
    chip.ClearCalls();
    EXPECT_FALSE(Link->SendOSCMethod(Message("/ping").get()));
    EXPECT_EQ(Link->VID(), 0);
    EXPECT_EQ(chip.CallCount("ftdi_write_data"), 0);

    // Half a frame was on its way when the line went: the new device starts clean.
    Plug(chip, rec);
    chip.Receive(Frame("/dev/2"));
    ASSERT_TRUE(WaitFor([&] { return Heard.size() == 2; }));
    EXPECT_EQ(Heard.back(), "/dev/2");
    EXPECT_TRUE(Link->SendOSCMethod(Message("/ping").get()));
    // Only the tail of Written() is compared, since earlier bytes from before the unplug may still
    // be in it.
    EXPECT_EQ(chip.Written().right(Frame("/ping").size()), Frame("/ping"));
}

TEST_F(OSCUSB, ALinkSetUpBeforeItsDeviceHearsItWhenItArrives) {
    TFakeChip& chip = FFake->AddChip("LATE");
    // The chip is detached and the bus lists nothing, so InitializeUSB finds no device. The link
    // has no VID and cannot send until Plug.
    chip.Attached = false;
    const auto rec = TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "LATE");
    InitializeUSB();
    MakeLink("LATE");
    EXPECT_EQ(Link->VID(), 0);
    EXPECT_FALSE(Link->SendOSCMethod(Message("/ping").get()));
    Plug(chip, rec);
    chip.Receive(Frame("/dev/hello"));
    ASSERT_TRUE(WaitFor([&] { return Heard.size() == 1; }));
    EXPECT_EQ(Link->VID(), FTDI_VID);
}

TEST_F(OSCUSB, ADeviceHandlerTakenByAnotherPartIsTakenBackWhenTheLinkIsUsed) {
    TFakeChip& chip = FFake->AddChip("ID");
    FBus->Attached = {TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "ID")};
    InitializeUSB();
    MakeLink("ID");
    // The discovery identifies a device through its own handler for a while.
    TUSBDevice* dev = USBHandler()->getUSBDevicesSN("ID");
    ASSERT_NE(dev, nullptr);
    QByteArray identification;
    // This handler stands in for the discovery's. It consumes every byte it is given, so none are
    // left for the link's decoder.
    dev->SetOnReadData([&](TUSBDevice*, const QByteArray& d, int& consumed) {
        identification += d;
        consumed = int(d.size());
    });
    chip.Receive(Frame("/dev/info"));
    ASSERT_TRUE(WaitFor([&] { return !identification.isEmpty(); }));
    // Heard stays empty: the frame went to the other handler, not to the link.
    EXPECT_TRUE(Heard.empty());
    // Calling VID() is the use of the link after which the next frame reaches Heard again.
    EXPECT_EQ(Link->VID(), FTDI_VID); // the device is known: its link takes it back
    chip.Receive(Frame("/dev/back"));
    ASSERT_TRUE(WaitFor([&] { return Heard.size() == 1; }));
    EXPECT_EQ(Heard[0], "/dev/back");
}

TEST_F(OSCUSB, FailedAndShortWritesReportFailure) {
    TFakeChip& chip = FFake->AddChip("W");
    FBus->Attached = {TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "W")};
    InitializeUSB();
    MakeLink("W");
    struct TCase {
        const char* Name;
        int Error;
        int Limit;
        bool Sent;
    };
    // -666 is a driver error code. A WriteLimit of 3 lets the chip take only three bytes of the
    // frame, and -1 sets no limit. Each case's settings stay in place for the next case.
    const TCase cases[] = {
        {"driver error", -666, -1, false},
        {"part of the frame taken", 0, 3, false},
        {"whole frame taken", 0, -1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            // The write settings are changed under chip.Lock, the same lock the test takes to read
            // ToRead while the device runs.
            std::lock_guard lock(chip.Lock);
            chip.WriteError = c.Error;
            chip.WriteLimit = c.Limit;
        }
        EXPECT_EQ(Link->SendOSCMethod(Message("/ping").get()), c.Sent);
    }
}

TEST_F(OSCUSB, AFreedLinkLeavesTheDeviceWithoutItsHandler) {
    TFakeChip& chip = FFake->AddChip("FREE");
    FBus->Attached = {TFakeUSBBus::Record(FTDI_VID, FTDI_PID, "FREE")};
    InitializeUSB();
    MakeLink("FREE");
    TUSBDevice* dev = USBHandler()->getUSBDevicesSN("FREE");
    ASSERT_NE(dev, nullptr);
    // The link's read handler is on the device while the link lives, and it is gone once the link
    // is freed.
    EXPECT_TRUE(dev->OnReadData());
    Link->RemoveReceiver(FReceiver.get());
    Link.reset();
    EXPECT_FALSE(dev->OnReadData());
    chip.Receive(Frame("/dev/late")); // reaches nobody, and nothing freed is touched
    // Waits, for up to 1000 ms, until the device has read every byte the chip holds. The result is
    // not checked, because Heard is what the test asserts.
    WaitProcessingMessages(
        [&] {
            std::lock_guard lock(chip.Lock);
            return chip.ToRead.isEmpty();
        },
        1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Heard.empty());
}
