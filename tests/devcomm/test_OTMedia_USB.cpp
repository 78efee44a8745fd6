/*
 * Tests the USB medium with a fake serial device that records what it is sent and is fed bytes as
 * if they came from hardware. The fixture maps the medium's VID/PID to the fake, installs a
 * handler and registers a test model under TYPE. Plugging a device makes the medium send a framed
 * info query, and a framed reply then adds, ignores or rebinds a server device. TearDown undoes
 * SetUp in reverse order, so the medium is finalized while the server and handler still exist.
 */
#include "DeviceTestSupport.h"

#include "devcomm/OT.Media.USB.h"
#include "osc/OSC.USB.h"
#include "foundation/WaitLoop.h"
#include "osc/OSC.SerialFraming.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::devtest;

namespace {

// The device type the fixture registers a model for; replies with devtype=21 resolve to it.
constexpr TOTDeviceType TYPE = 21;

// A USB serial device that records what is written to it.
class TFakeSerial : public TUSBDevice {
public:
    // Each instance adds itself to Made() so a test can reach the object the handler built through
    // its factory.
    TFakeSerial(std::uint16_t v, std::uint16_t p, const QString& s) : TUSBDevice(v, p, s) {
        Made().push_back(this);
    }
    // Removing itself on destruction keeps Find from returning a device the handler has already
    // destroyed.
    ~TFakeSerial() override { std::erase(Made(), this); }
    // Always reports open so the medium's writes are never refused.
    bool IsOpened() const override { return true; }
    // Appends every written byte and reports success, so tests can compare Written against
    // expected frames.
    bool WriteData(const std::uint8_t* b, int n) override {
        Written.append(reinterpret_cast<const char*>(b), n);
        return true;
    }
    // A function-local static list shared by every test; it stays correct across tests only
    // because instances remove themselves on destruction.
    static std::vector<TFakeSerial*>& Made() {
        static std::vector<TFakeSerial*> made;
        return made;
    }
    // Linear search that returns the first instance with that serial, or nullptr if the handler
    // made none.
    static TFakeSerial* Find(const QString& ASerial) {
        for (auto* d : Made())
            if (d->SerialNumber() == ASerial) return d;
        return nullptr;
    }
    QByteArray Written;
};

// Builds what a device sends back: an info-reply OSC method whose first parameter is AText,
// wrapped in a serial frame.
QByteArray InfoReply(const QString& AText) {
    auto m = CreateOSCMethod();
    m->FromFootprint(OSCFootprint_InfoReply);
    m->getParameters(0)->SetAsString(AText);
    return EncodeSerialFrame(m->AsOSCBytes());
}

class USBMedia : public ::testing::Test {
protected:
    void SetUp() override {
        // Inserts with the medium's VID and PID now create a TFakeSerial through this factory.
        TUSBHandler::RegisterUSBDeviceClass(
            {QStringLiteral("TFakeSerial"),
             {TOTMediaUSB::USB_VID, TOTMediaUSB::USB_PID},
             [](std::uint16_t v, std::uint16_t p, const QString& s) {
                 return std::unique_ptr<TUSBDevice>(new TFakeSerial(v, p, s));
             }});
        InstallUSBHandler(std::make_unique<TUSBHandler>());
        ClearDeviceRegistry();
        // Replies with devtype=21 create a TTestDevice carrying both a USB and an Ethernet
        // interface.
        RegisterDevice(TestInfo(TYPE), [] {
            auto dev = TIaAObject::Create<TTestDevice>(TestInfo(TYPE));
            CreateUSBIntf(dev.get());
            CreateEthernetIntf(dev.get());
            return IntfPtr<IDevice>(dev);
        });
        InitializeOTServer();
        InitOTMediaUSB();
    }
    void TearDown() override {
        FinalizeOTMediaUSB();
        FinalizeOTServer();
        ClearDeviceRegistry();
        InstallUSBHandler(nullptr);
        TUSBHandler::UnregisterUSBDeviceClass(QStringLiteral("TFakeSerial"));
    }
    // Simulates a hot-plug and returns the fake the factory built, or nullptr if none was created.
    TFakeSerial* Plug(const QString& ASerial) {
        USBHandler()->DeviceInserted(TOTMediaUSB::USB_VID, TOTMediaUSB::USB_PID, ASerial);
        return TFakeSerial::Find(ASerial);
    }
};

} // namespace

TEST_F(USBMedia, PluggedDeviceIsAskedAndBecomesADeviceWithItsUSBInterface) {
    TFakeSerial* ftdi = Plug(QStringLiteral("FT0042"));
    ASSERT_NE(ftdi, nullptr);
    auto query = CreateOSCMethod();
    query->FromFootprint(OSCFootprint_Info);
    // Comparing hex strings gives a readable diff when the query bytes differ.
    EXPECT_EQ(ftdi->Written.toHex(), EncodeSerialFrame(query->AsOSCBytes()).toHex());

    const QByteArray reply =
        InfoReply(QStringLiteral("hard_addr=00:11:22:33:44:55;devtype=21;name=Amp;"
                                 "dev_ver=1.9.51;app_ver=1.2.3;"));
    // The reply may arrive in pieces.
    ftdi->DataReceived(reply.left(7));
    // After only 7 bytes no device exists yet, so the partial frame must be held until the rest
    // arrives.
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    ftdi->DataReceived(reply.mid(7));
    ASSERT_EQ(GetOTServer()->DevicesCount(), 1);
    auto dev = GetOTServer()->getDevices(0);
    EXPECT_EQ(dev->SerialNumber(), QStringLiteral("00:11:22:33:44:55"));
    EXPECT_EQ(dev->Name(), QStringLiteral("Amp"));
    auto usb = dev->getHwIntfByMedia(QStringLiteral("USB"));
    ASSERT_TRUE(usb);
    // The USB interface's address is the FTDI serial, not the hard_addr from the reply.
    EXPECT_EQ(usb->HardwareAddress(), QStringLiteral("FT0042"));
    EXPECT_TRUE(usb->ReceivedStrings());
    EXPECT_TRUE(usb->IsActive());
    EXPECT_TRUE(usb->CanReachDevice());
    EXPECT_TRUE(dev->CanReachDevice());
    EXPECT_EQ(usb->Media()->HardwareAddressTypeName(), QStringLiteral("Serial Number"));
    auto link = usb.As<IOSCServer_USB>();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->SerialNumber(), QStringLiteral("FT0042"));

    // The device's OSC server now talks to the FTDI device, framed.
    ftdi->Written.clear();
    auto ping = CreateOSCMethod();
    ping->SetOSCMethodAddressUnresolved(QStringLiteral("/osc/ping"));
    ASSERT_TRUE(usb->GetOSCServer()->SendOSCMethod(ping.get()));
    // The send appears to complete only while messages are processed, so the test spins until
    // bytes appear or the time limit passes.
    WaitProcessingMessages([&] { return !ftdi->Written.isEmpty(); }, 2000);
    EXPECT_EQ(ftdi->Written.toHex(), EncodeSerialFrame(ping->AsOSCBytes()).toHex());
    // And what the device sends reaches that server's receivers.
    auto receiver = CreateOSCMethodReceiver();
    int pongs = 0;
    TOSCMethodFootprint pong{QStringLiteral("/osc/pong"), {}, {}, {}, {}, {}, {}, {}, {}};
    receiver->AddOSCMethod(pong, [&](IOSCServer*, IOSCMethod*) { ++pongs; });
    usb->GetOSCServer()->AddReceiver(receiver.get());
    auto pongMsg = CreateOSCMethod();
    pongMsg->SetOSCMethodAddressUnresolved(QStringLiteral("/osc/pong"));
    ftdi->DataReceived(EncodeSerialFrame(pongMsg->AsOSCBytes()));
    // The handler ran during DataReceived, so the receiver can be detached before the count is
    // checked.
    usb->GetOSCServer()->RemoveReceiver(receiver.get());
    EXPECT_EQ(pongs, 1);

    // Unplugged: the device goes.
    USBHandler()->DeviceRemoved(TOTMediaUSB::USB_VID, TOTMediaUSB::USB_PID,
                                QStringLiteral("FT0042"));
    EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    EXPECT_FALSE(usb->IsActive());
}

// Each bad reply goes to the same plugged device in turn, and none of them may add a device.
TEST_F(USBMedia, MalformedRepliesAreDropped) {
    const char* replies[] = {
        "hard_addr=AB;devtype=21",       // no closing ";"
        "devtype=21;",                   // no hard_addr
        "hard_addr=AB;",                 // no devtype
        "hard_addr=AB;devtype=0;",       // type out of range
        "hard_addr=AB;devtype=277;",     // would wrap onto type 21
        "hard_addr=AB;devtype=2x;",      // not a number
        "hard_addr=;devtype=21;",        // empty address
        "hard_addr=A B;devtype=21;",     // not a sound address
        "hard_addr=AB;devtype=21;junk;", // an item without "="
        "hard_addr=AB;devtype=99;",      // no model for the type
    };
    TFakeSerial* ftdi = Plug(QStringLiteral("FT1"));
    ASSERT_NE(ftdi, nullptr);
    for (const char* r : replies) {
        SCOPED_TRACE(r);
        ftdi->DataReceived(InfoReply(QString::fromLatin1(r)));
        EXPECT_EQ(GetOTServer()->DevicesCount(), 0);
    }
    // Noise and broken frames do not stop the next good reply.
    ftdi->DataReceived(QByteArray::fromHex("00FF235C5C23") +
                       InfoReply(QStringLiteral("hard_addr=AB;devtype=21;")));
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
}

// A device already listed with hard_addr AB is matched by that address: no second entry is made,
// its USB interface gets no serial and its name is not replaced.
TEST_F(USBMedia, DeviceAlreadyKnownGetsNoSecondEntryAndNoUSBAddress) {
    auto known = TIaAObject::Create<TTestDevice>(TestInfo(TYPE));
    auto usb = CreateUSBIntf(known.get());
    known->RefreshFromNetwork({{QStringLiteral("hard_addr"), QStringLiteral("AB")}});
    GetOTServer()->AddDevice(known.get());
    TFakeSerial* ftdi = Plug(QStringLiteral("FT2"));
    ftdi->DataReceived(InfoReply(QStringLiteral("hard_addr=AB;devtype=21;name=Other;")));
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
    EXPECT_EQ(usb->HardwareAddress(), QString());
    EXPECT_EQ(known->Name(), TestInfo(TYPE).Name);
}

// Items end at ";" and a key ends at the first "=". The value stops at a second "=", so "B=x=y"
// gives "x", and "c=" gives an empty value. An empty item or an empty key makes the whole reply
// fail.
TEST(USBInfoReply, ItemsSplitAtSemicolonsAndEquals) {
    const auto r = ParseUSBInfoReply(QStringLiteral("a=1;B=x=y;c=;"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[1].Key, QStringLiteral("B"));
    EXPECT_EQ((*r)[1].Value, QStringLiteral("x"));
    EXPECT_EQ((*r)[2].Value, QString());
    EXPECT_FALSE(ParseUSBInfoReply(QStringLiteral(";")));
    EXPECT_FALSE(ParseUSBInfoReply(QStringLiteral("=1;")));
}

TEST_F(USBMedia, ReplugOfADeviceStillListedGivesItsLinkTheNewDeviceObject) {
    TFakeSerial* ftdi = Plug(QStringLiteral("FT7"));
    const QByteArray reply = InfoReply(QStringLiteral("hard_addr=CD;devtype=21;"));
    ftdi->DataReceived(reply);
    ASSERT_EQ(GetOTServer()->DevicesCount(), 1);
    auto dev = GetOTServer()->getDevices(0);
    // Listing the same object a second time keeps it in the server after the USB removal below, so
    // DevicesCount stays 1.
    GetOTServer()->AddDevice(dev.get()); // also seen on another medium
    auto usb = dev->getHwIntfByMedia(QStringLiteral("USB"));
    auto receiver = CreateOSCMethodReceiver();
    int pongs = 0;
    TOSCMethodFootprint pong{QStringLiteral("/pong"), {}, {}, {}, {}, {}, {}, {}, {}};
    receiver->AddOSCMethod(pong, [&](IOSCServer*, IOSCMethod*) { ++pongs; });
    usb->GetOSCServer()->AddReceiver(receiver.get());
    auto pongMsg = CreateOSCMethod();
    pongMsg->SetOSCMethodAddressUnresolved(QStringLiteral("/pong"));

    USBHandler()->DeviceRemoved(TOTMediaUSB::USB_VID, TOTMediaUSB::USB_PID, QStringLiteral("FT7"));
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
    EXPECT_FALSE(usb->IsActive());
    ftdi = Plug(QStringLiteral("FT7"));
    ASSERT_NE(ftdi, nullptr);
    // On replug the new fake is queried again before any reply has arrived.
    EXPECT_FALSE(ftdi->Written.isEmpty()); // asked to identify itself again
    ftdi->DataReceived(reply);
    EXPECT_EQ(GetOTServer()->DevicesCount(), 1);
    // The receiver attached before unplugging still gets the pong, so the relinked USB server is
    // the same object.
    ftdi->DataReceived(EncodeSerialFrame(pongMsg->AsOSCBytes()));
    EXPECT_EQ(pongs, 1);
    EXPECT_TRUE(usb->IsActive());
    usb->GetOSCServer()->RemoveReceiver(receiver.get());
}
