// The USB registry over a fake udev: devices attached at start, arrivals and removals through
// the event loop, listeners keyed by vendor and product id, device objects of registered
// classes.
#include "FakeUSB.h"

#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"
#include "tests/support/Operator.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

using namespace korvel;
using korvel::test::WaitFor;
using namespace korvel::test;

namespace {

// The vendor and product pair that the test device class serves once SetUp registers it; any other
// pair used below, such as 0x0403/0x6001, has no class, so its devices are recorded without a
// device object.
constexpr std::uint16_t kVID = 0x1234, kPID = 0x5678;

// How each serial number's device object behaves when created.
enum class TOpen { Opens, Fails, Raises };
// A serial number missing from the map opens normally. SetUp clears the map, so each test starts
// with every device opening.
std::map<QString, TOpen> gBehaviour;
// Holds the order of Disconnected and destructor calls, so a test can check that a device is told
// of its removal before it is freed.
std::vector<QString> gLog;

class TTestDevice : public TUSBDevice {
public:
    // A Raises serial throws out of the constructor, so no object exists. A Fails serial is built
    // but reports IsOpened false. The tests below expect the handler to keep no device object in
    // either case.
    TTestDevice(std::uint16_t v, std::uint16_t p, const QString& s) : TUSBDevice(v, p, s) {
        const TOpen b = gBehaviour.count(s) ? gBehaviour[s] : TOpen::Opens;
        if (b == TOpen::Raises) throw Exception("driver missing");
        FOpened = b == TOpen::Opens;
    }
    ~TTestDevice() override { gLog.push_back("freed " + FSerialNumber); }
    bool IsOpened() const override { return FOpened; }
    void Disconnected() override { gLog.push_back("disconnected " + FSerialNumber); }

private:
    bool FOpened = false;
};

class USBHandlerTest : public ::testing::Test {
protected:
    // Each test starts with the class registered and exception reports captured in FReported.
    // TearDown undoes these steps in reverse: it finalizes the registry, unregisters the class,
    // then restores the saved reporter.
    void SetUp() override {
        gBehaviour.clear();
        gLog.clear();
        TUSBHandler::RegisterUSBDeviceClass(
            {"TTestDevice", {kVID, kPID}, [](std::uint16_t v, std::uint16_t p, const QString& s) {
                 return std::unique_ptr<TUSBDevice>(new TTestDevice(v, p, s));
             }});
        // The previous reporter is kept so that TearDown can put it back; without that, later
        // tests would report into a vector of a destroyed fixture.
        FSavedReporter = SetExceptionReporter(
            [this](const QString&, const QString& m) { FReported.push_back(m); });
    }
    void TearDown() override {
        FinalizeUSB();
        TUSBHandler::UnregisterUSBDeviceClass("TTestDevice");
        SetExceptionReporter(FSavedReporter);
    }
    // Kept apart from SetUp so that a test can fill FBus->Attached or unregister the class before
    // the initial scan runs.
    void Start() { InitializeUSB(); }

    // FBinding is built from FBus. Declaration order makes FBus initialized first, so it must stay
    // above FBinding.
    std::shared_ptr<TFakeUSBBus> FBus = std::make_shared<TFakeUSBBus>();
    TUSBSourceBinding FBinding{FBus};
    std::vector<QString> FReported;
    TExceptionReporter FSavedReporter;
};

} // namespace

TEST_F(USBHandlerTest, ListenerHearsOfEveryAttachedDeviceAtOnce) {
    FBus->Attached = {TFakeUSBBus::Record(0x0403, 0x6001, "A1"),
                      TFakeUSBBus::Record(0x0403, 0x6001, "B2"),
                      TFakeUSBBus::Record(0x046d, 0xc077, "MOUSE")};
    Start();
    EXPECT_TRUE(FBus->Started);
    auto l = TIaAObject::Create<TRecordingUSBListener>();
    // The already attached devices are replayed inside this call, not through the event loop: two
    // of the three records match the pair, in their order in Attached, and MOUSE is left out.
    USBHandler()->RegisterUSBListener(0x0403, 0x6001, l.get());
    ASSERT_EQ(l->Events.size(), 2u);
    for (const auto& e : l->Events) {
        EXPECT_EQ(e.Action, uaInserted);
        EXPECT_EQ(e.Info.VID, 0x0403);
        EXPECT_EQ(e.Info.PID, 0x6001);
        // No class serves the pair here: recorded without a device object.
        EXPECT_EQ(e.Info.Device, nullptr);
    }
    EXPECT_EQ(l->Events[0].Info.SerialNumber, "A1");
    EXPECT_EQ(l->Events[1].Info.SerialNumber, "B2");
    // Registering again adds nothing and tells nothing.
    USBHandler()->RegisterUSBListener(0x0403, 0x6001, l.get());
    EXPECT_EQ(l->Events.size(), 2u);
    USBHandler()->UnregisterUSBListener(l.get());
}

TEST_F(USBHandlerTest, DeviceObjectsOnlyForDevicesThatOpen) {
    // One serial for each behaviour, all on the served pair, so only the constructor decides what
    // the handler keeps.
    gBehaviour = {{"OK", TOpen::Opens}, {"BUSY", TOpen::Fails}, {"RAISE", TOpen::Raises}};
    FBus->Attached = {TFakeUSBBus::Record(kVID, kPID, "OK"),
                      TFakeUSBBus::Record(kVID, kPID, "BUSY"),
                      TFakeUSBBus::Record(kVID, kPID, "RAISE")};
    Start(); // a raising device class does not stop the scan
    auto l = TIaAObject::Create<TRecordingUSBListener>();
    USBHandler()->RegisterUSBListener(kVID, kPID, l.get());
    // All three insertions reach the listener, even though only one of them carries a device
    // object.
    ASSERT_EQ(l->Events.size(), 3u);
    std::map<QString, TUSBDevice*> devices;
    for (const auto& e : l->Events)
        devices[e.Info.SerialNumber] = e.Info.Device;
    ASSERT_NE(devices["OK"], nullptr);
    EXPECT_EQ(devices["OK"]->SerialNumber(), "OK");
    EXPECT_EQ(devices["BUSY"], nullptr);
    EXPECT_EQ(devices["RAISE"], nullptr);
    // The exception from the RAISE constructor goes to the reporter exactly once, and the scan
    // goes on.
    EXPECT_EQ(FReported, std::vector<QString>{"driver missing"});
    // getUSBDevices indexes only the kept device objects: OK is index 0, and index 1 is past the
    // end, so it gives nullptr rather than BUSY.
    EXPECT_EQ(USBHandler()->getUSBDevices(0), devices["OK"]);
    EXPECT_EQ(USBHandler()->getUSBDevices(1), nullptr);
    EXPECT_EQ(USBHandler()->getUSBDevicesSN("OK"), devices["OK"]);
    EXPECT_EQ(USBHandler()->getUSBDevicesSN("BUSY"), nullptr);
    USBHandler()->UnregisterUSBListener(l.get());
}

// Listeners are told in reverse order of registration: second, then first. Plug and Unplug are
// only seen once the event loop runs, and the notification happens on the application's thread.
TEST_F(USBHandlerTest, HotPlugArrivesOnTheGuiThreadLastListenerFirst) {
    Start();
    std::vector<int> order;
    auto first = TIaAObject::Create<TRecordingUSBListener>(1, &order);
    auto second = TIaAObject::Create<TRecordingUSBListener>(2, &order);
    USBHandler()->RegisterUSBListener(kVID, kPID, first.get());
    USBHandler()->RegisterUSBListener(kVID, kPID, second.get());
    QThread* notifiedOn = nullptr;
    first->OnNotify = [&](TUSBAction, const TUSBDeviceInfo&) {
        notifiedOn = QThread::currentThread();
    };

    const auto dev = TFakeUSBBus::Record(kVID, kPID, "HOT1");
    FBus->Plug(dev);
    // Checked right after Plug, before any event processing, to show that delivery is not
    // synchronous.
    EXPECT_TRUE(first->Events.empty()); // delivered by the event loop, not at once
    ASSERT_TRUE(WaitFor([&] { return first->Events.size() == 1; }));
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_EQ(notifiedOn, QCoreApplication::instance()->thread());
    // HOT1 is on the served pair and opens, so its insertion carries a device object.
    TUSBDevice* device = first->Events[0].Info.Device;
    ASSERT_NE(device, nullptr);

    // The removal names only the sysfs path; the registry remembers what was there.
    std::vector<QString> atRemoval;
    first->OnNotify = [&](TUSBAction a, const TUSBDeviceInfo& i) {
        if (a == uaRemoved) {
            atRemoval = gLog; // the device is told first and freed only afterwards
            EXPECT_EQ(i.Device, device);
        }
    };
    FBus->Unplug(dev);
    ASSERT_TRUE(WaitFor([&] { return first->Events.size() == 2; }));
    EXPECT_EQ(first->Events[1].Action, uaRemoved);
    EXPECT_EQ(second->Events[1].Action, uaRemoved);
    EXPECT_EQ(atRemoval, std::vector<QString>{"disconnected HOT1"});
    // The destructor runs after every listener has been told, so the freed entry comes last.
    EXPECT_EQ(gLog, (std::vector<QString>{"disconnected HOT1", "freed HOT1"}));
    EXPECT_EQ(USBHandler()->getUSBDevicesSN("HOT1"), nullptr);
    USBHandler()->UnregisterUSBListener(first.get());
    USBHandler()->UnregisterUSBListener(second.get());
}

TEST_F(USBHandlerTest, PairWithoutListenersOrDevicesIsDropped) {
    FBus->Attached = {TFakeUSBBus::Record(0x0403, 0x6001, "LAST")};
    Start();
    // An attached record alone keeps the pair in the registry, even with no class and no listener.
    EXPECT_TRUE(USBHandler()->HasPair(0x0403, 0x6001));
    FBus->Unplug(FBus->Attached[0]);
    ASSERT_TRUE(WaitFor([&] { return !USBHandler()->HasPair(0x0403, 0x6001); }));

    // With a listener the pair stays until the listener goes.
    auto l = TIaAObject::Create<TRecordingUSBListener>();
    USBHandler()->RegisterUSBListener(0x0403, 0x6001, l.get());
    EXPECT_TRUE(USBHandler()->HasPair(0x0403, 0x6001));
    USBHandler()->UnregisterUSBListener(l.get());
    // Unregistering the last listener drops the pair at once, with no event loop needed, because
    // no device is left on it.
    EXPECT_FALSE(USBHandler()->HasPair(0x0403, 0x6001));
}

TEST_F(USBHandlerTest, ListenerThatUnregistersItselfWhileTold) {
    FBus->Attached = {TFakeUSBBus::Record(kVID, kPID, "S1")};
    Start();
    std::vector<int> order;
    auto a = TIaAObject::Create<TRecordingUSBListener>(1, &order);
    auto b = TIaAObject::Create<TRecordingUSBListener>(2, &order);
    USBHandler()->RegisterUSBListener(kVID, kPID, a.get());
    USBHandler()->RegisterUSBListener(kVID, kPID, b.get());
    // Registration replayed the S1 insertion to both listeners, which filled order, so it is
    // emptied before the removal is observed.
    order.clear();
    // b (told first) unregisters a and itself: a must not be called any more.
    b->OnNotify = [&](TUSBAction, const TUSBDeviceInfo&) {
        USBHandler()->UnregisterUSBListener(a.get());
        USBHandler()->UnregisterUSBListener(b.get());
    };
    FBus->Unplug(FBus->Attached[0]);
    ASSERT_TRUE(WaitFor([&] { return !order.empty(); }));
    // A further round of events gives a wrongly queued call to a time to show up before order is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(order, std::vector<int>{2});
    // After the removal and both unregistrations, nothing keeps the pair alive.
    EXPECT_FALSE(USBHandler()->HasPair(kVID, kPID));
}

TEST_F(USBHandlerTest, ClassRegisteredLaterServesAttachedDevices) {
    // Removes the class that SetUp registered, so the initial scan finds no class for EARLY.
    TUSBHandler::UnregisterUSBDeviceClass("TTestDevice");
    FBus->Attached = {TFakeUSBBus::Record(kVID, kPID, "EARLY")};
    Start();
    auto l = TIaAObject::Create<TRecordingUSBListener>();
    USBHandler()->RegisterUSBListener(kVID, kPID, l.get());
    ASSERT_EQ(l->Events.size(), 1u);
    EXPECT_EQ(l->Events[0].Info.Device, nullptr);
    // Registering the class builds objects for devices already attached and tells listeners
    // synchronously, with a second uaInserted.
    TUSBHandler::RegisterUSBDeviceClass(
        {"TTestDevice", {kVID, kPID}, [](std::uint16_t v, std::uint16_t p, const QString& s) {
             return std::unique_ptr<TUSBDevice>(new TTestDevice(v, p, s));
         }});
    ASSERT_EQ(l->Events.size(), 2u);
    EXPECT_EQ(l->Events[1].Action, uaInserted);
    ASSERT_NE(l->Events[1].Info.Device, nullptr);
    EXPECT_EQ(USBHandler()->getUSBDevicesSN("EARLY"), l->Events[1].Info.Device);
    // A second class for the same pair is refused.
    bool called = false;
    // A second factory for a pair that already has a class is refused: CreateFromUSB still builds
    // through TTestDevice, and this factory is never called.
    TUSBHandler::RegisterUSBDeviceClass({"Other", {kVID, kPID}, [&](auto, auto, const QString&) {
                                             called = true;
                                             return std::unique_ptr<TUSBDevice>();
                                         }});
    EXPECT_EQ(TUSBDevice::CreateFromUSB(kVID, kPID, "X") != nullptr, true);
    EXPECT_FALSE(called);
    USBHandler()->UnregisterUSBListener(l.get());
}

// Vendor and product are accepted as one to four hex digits in either case. When they are empty,
// the kernel PRODUCT property is read instead, and it needs exactly three slash-separated fields
// without signs. A serial number is required and must contain no control characters. A vendor
// without a product is rejected.
TEST_F(USBHandlerTest, RecordsFromUdevAreParsedStrictly) {
    struct {
        const char* Vendor;
        const char* Product;
        const char* ProductProp;
        const char* Serial;
        bool Valid;
        std::uint16_t VID, PID;
    } cases[] = {
        {"0403", "6001", "", "A1B2C3", true, 0x0403, 0x6001},
        {"", "", "403/6001/600", "A1B2C3", true, 0x0403, 0x6001}, // kernel PRODUCT form
        {"FFFF", "ffff", "", "x", true, 0xFFFF, 0xFFFF},
        {"0403", "6001", "", "", false, 0, 0},       // no serial number
        {"0403", "6001", "", "A\x01", false, 0, 0},  // control character
        {"04030", "6001", "", "A1", false, 0, 0},    // too long
        {"04g3", "6001", "", "A1", false, 0, 0},     // not hex
        {"", "", "403/6001", "A1", false, 0, 0},     // PRODUCT with two fields
        {"", "", "403/+601/600", "A1", false, 0, 0}, // sign
        {"0403", "", "", "A1", false, 0, 0},
    };
    for (const auto& c : cases) {
        TUSBEventRecord r;
        r.VendorId = c.Vendor;
        r.ProductId = c.Product;
        r.Product = c.ProductProp;
        r.Serial = c.Serial;
        const auto id = ParseUSBRecord(r);
        EXPECT_EQ(id.has_value(), c.Valid) << c.Vendor << "/" << c.Product << "/" << c.ProductProp;
        if (id && c.Valid) {
            EXPECT_EQ(id->Pair.VID, c.VID);
            EXPECT_EQ(id->Pair.PID, c.PID);
            EXPECT_EQ(id->SerialNumber, c.Serial);
        }
    }
    // Key places the PID in the high 16 bits and the VID in the low 16 bits: 0x6001 << 16 | 0x0403
    // = 0x60010403.
    EXPECT_EQ((TUSBPair{0x0403, 0x6001}.Key()), 0x60010403u);
}

// The handler is called again with the remaining bytes as long as it consumes some. The remainder
// is kept and put in front of the next data. Trace: abcde consumes 2, cde consumes 2, e consumes
// 0, which stops the loop and keeps e. Then f arrives, ef consumes 2, and the buffer is empty, so
// no further call is made.
TEST_F(USBHandlerTest, DataReceivedIsConsumedFromTheFront) {
    TTestDevice d(kVID, kPID, "D");
    std::vector<QByteArray> seen;
    // Data that arrives before a handler is set is dropped, not buffered: the first call sees only
    // abcde.
    d.DataReceived("dropped: no handler yet");
    d.SetOnReadData([&](TUSBDevice*, const QByteArray& data, int& consumed) {
        seen.push_back(data);
        consumed = data.size() >= 2 ? 2 : 0; // takes two bytes at a time
    });
    d.DataReceived("abcde");
    EXPECT_EQ(seen, (std::vector<QByteArray>{"abcde", "cde", "e"}));
    seen.clear();
    d.DataReceived("f");
    EXPECT_EQ(seen, std::vector<QByteArray>{"ef"});
}

// The handler destroys the device inside its own DataReceived. The loop must then stop and must
// not call again for the two bytes that were not consumed.
TEST_F(USBHandlerTest, HandlerMayFreeTheDeviceWhileCalled) {
    auto d = std::make_unique<TTestDevice>(kVID, kPID, "GONE");
    int calls = 0;
    d->SetOnReadData([&](TUSBDevice*, const QByteArray&, int& consumed) {
        ++calls;
        consumed = 1;
        d.reset();
    });
    d->DataReceived("xyz");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d, nullptr);
}
