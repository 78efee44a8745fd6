// The OSC DMX delegate driven through a DMX interface as the console drives it, over an
// in-memory OSC server: the exact packets sent for each change, and the device's reports
// applied to the interface without echo.
#include "dmx/DMX.Delegate.OSC.h"
#include "dmx/DMXOutput.h"
#include "tests/dmx/OSCDMXTestDevice.h"
#include "osc/OSC.UDP.h"
#include "foundation/WaitLoop.h"

#include <QTest>
#include <QUdpSocket>
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel;
using namespace korvel::test;

namespace {

// One call of the console's OnDMXChanged handler, kept so that tests can compare whole sequences.
// In the cases here, channel -1 is the master and -2 stands for a whole-array replacement.
struct TChange {
    int Channel;
    int Value;
    bool operator==(const TChange&) const = default;
};

// Each test gets a fresh in-memory wire, a test device built on that wire's server, and the
// device's interface. Every OnDMXChanged call is appended to Changes, so a test can prove that a
// report reached the console and that a console change was not echoed back to it.
class DMXOSCDelegate : public ::testing::Test {
protected:
    void SetUp() override {
        Device = TIaAObject::Create<TOSCDMXTestDevice>(Wire.Server.get());
        Intf = Device->Interface();
        Intf->SetOnDMXChanged([this](int c, int v) { Changes.push_back({c, v}); });
    }
    // Intf is a raw pointer handed out by Device. It is cleared before the device is released so
    // that no dangling pointer is left behind.
    void TearDown() override {
        Intf = nullptr;
        Device = {};
    }
    // Activates the interface and forgets what activation sent.
    void Activate() {
        Intf->SetActive(true);
        Wire.Sent.clear();
    }

    // Wire is declared first, so it outlives Device when the members are destroyed in reverse
    // order.
    TOSCWire Wire;
    IntfPtr<TOSCDMXTestDevice> Device;
    IDMXInterface* Intf = nullptr;
    std::vector<TChange> Changes;
};

// Builds the expected outgoing packet: one float message in a bundle. Channels are 1-based on the
// wire, so console channel 0 is "1", channel 511 is "512" and the master is "-1".
QByteArray ChMsg(const QByteArray& AChannel, float AValue) {
    return OscBundle1(OscMessage("/dmx/ch/" + AChannel, "f", OscFloat(AValue)));
}

// The footprint table is checked entry by entry, so a change of order or an insertion fails here.
// The enum values such as dfSetChArray index into this table.
TEST(DMXOSCVocabulary, ThirtyFourFootprintsInDeclaredOrder) {
    const char* addresses[] = {"/dmx/set/ch/*",
                               "/dmx/ch/*",
                               "/dmx/set/clear",
                               "/dmx/set/set",
                               "/Programming",
                               "/dmx/set/black_out",
                               "/dmx/play/show",
                               "/dmx/play/show_stpgo",
                               "/dmx/play/scene",
                               "/dmx/play/show/stop",
                               "/dmx/play/show/next",
                               "/dmx/play/show/prev",
                               "/dmx/edit/clearMem",
                               "/dmx/edit/showsInfo",
                               "/dmx/edit/sceneInfo",
                               "/dmx/edit/showsInfo/get",
                               "/dmx/edit/sceneInfo/get",
                               "/dmx/edit/showsInfo/set",
                               "/dmx/edit/sceneInfo/set",
                               "/dmx/edit/goLive",
                               "/dmx/edit/show",
                               "/dmx/edit/scene",
                               "/dmx/edit/rec",
                               "/dmx/edit/addScene",
                               "/dmx/edit/delScene",
                               "/dmx/edit/delShow",
                               "/dmx/edit/next",
                               "/dmx/edit/prev",
                               "/dmx/set/fade",
                               "/dmx/set/stand",
                               "/dmx/play/show/speed",
                               "/dmx/set/ch",
                               "/dmx/set/ch/array/*",
                               "/dmx/play/show/scene"};
    // The sizes are compared first so that the loop cannot index past either list.
    ASSERT_EQ(std::size(addresses), DMXOSCFootprints.size());
    for (std::size_t i = 0; i < DMXOSCFootprints.size(); ++i)
        EXPECT_EQ(DMXOSCFootprints[i].Address, QString::fromLatin1(addresses[i])) << i;
    // The packed array carries 64 integers.
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    // 64 integer parameters of 4 bytes each are 256 bytes, which is 256 channels per packed
    // message. Two messages (starts 1 and 257) fill the 512-channel universe.
    m->FromFootprint(DMXOSCFootprint(dfSetChArray));
    EXPECT_EQ(m->OSCParameterCount(), 64);
    m->FromFootprint(DMXOSCFootprint(dfSceneInfo));
    EXPECT_EQ(m->OSCParameterCount(), 8);
}

// The in-memory wire announces port 8000. Activation sends two separate bundles in a fixed order,
// the port and then the registration. Deactivation sends only the unregistration.
TEST_F(DMXOSCDelegate, ActivationAnnouncesThePortAndRegistersDeactivationUnregisters) {
    Intf->SetActive(true);
    ASSERT_EQ(Wire.Sent.size(), 2u);
    EXPECT_EQ(Wire.Sent[0], OscBundle1(OscMessage("/osc/fport", "i", OscInt(8000))));
    EXPECT_EQ(Wire.Sent[1], OscBundle1(OscMessage("/osc/add", "i", OscInt(0))));
    Wire.Sent.clear();
    Intf->SetActive(false);
    ASSERT_EQ(Wire.Sent.size(), 1u);
    EXPECT_EQ(Wire.Sent[0], OscBundle1(OscMessage("/osc/del", "i", OscInt(0))));
}

// The cases share one interface and run in order. For example, "channel under blackout" comes
// after "blackout on", so it proves that the stored 200 is sent rather than the blacked-out 0.
// Each case clears Sent first, so its expected list holds only its own packets. An unchanged
// master is still sent, and replacing the whole array sends nothing.
TEST_F(DMXOSCDelegate, ConsoleChangesGoOutAsOneMessageBundles) {
    Activate();
    struct TCase {
        const char* Name;
        std::function<void(IDMXInterface*)> Act;
        std::vector<QByteArray> Expected;
    };
    const std::vector<TCase> cases = {
        {"first channel", [](IDMXInterface* i) { i->setDMXCh(0, 255); }, {ChMsg("1", 255)}},
        {"last channel", [](IDMXInterface* i) { i->setDMXCh(511, 7); }, {ChMsg("512", 7)}},
        {"master", [](IDMXInterface* i) { i->SetDMXMaster(128); }, {ChMsg("-1", 128)}},
        {"master unchanged is sent again",
         [](IDMXInterface* i) { i->SetDMXMaster(128); },
         {ChMsg("-1", 128)}},
        {"master through setDMXCh", [](IDMXInterface* i) { i->setDMXCh(-1, 3); }, {ChMsg("-1", 3)}},
        {"all full",
         [](IDMXInterface* i) { i->SetAllFull(); },
         {OscBundle1(OscMessage("/dmx/set/set", "f", OscFloat(1)))}},
        {"all zero sends clear with 1.0",
         [](IDMXInterface* i) { i->SetAllZero(); },
         {OscBundle1(OscMessage("/dmx/set/clear", "f", OscFloat(1)))}},
        {"whole array replaced sends nothing",
         [](IDMXInterface* i) { i->SetDMX(QByteArray(512, '\x10')); },
         {}},
        {"blackout on",
         [](IDMXInterface* i) { i->SetBlackOut(true); },
         {OscBundle1(OscMessage("/dmx/set/black_out", "f", OscFloat(1)))}},
        {"channel under blackout is the stored value",
         [](IDMXInterface* i) { i->setDMXCh(9, 200); },
         {ChMsg("10", 200)}},
        {"blackout off",
         [](IDMXInterface* i) { i->SetBlackOut(false); },
         {OscBundle1(OscMessage("/dmx/set/black_out", "f", OscFloat(0)))}},
    };
    for (const TCase& c : cases) {
        Wire.Sent.clear();
        c.Act(Intf);
        EXPECT_EQ(Wire.Sent, c.Expected) << c.Name;
    }
    // Changes the console makes itself never come back through OnDMXChanged.
    EXPECT_TRUE(Changes.empty());
}

// While inactive, channel and master changes produce no packets, but blackout is still sent.
TEST_F(DMXOSCDelegate, AnInactiveInterfaceSendsOnlyBlackout) {
    Intf->setDMXCh(0, 1);
    Intf->SetDMXMaster(9);
    EXPECT_TRUE(Wire.Sent.empty());
    Intf->SetBlackOut(true);
    ASSERT_EQ(Wire.Sent.size(), 1u);
    EXPECT_EQ(Wire.Sent[0], OscBundle1(OscMessage("/dmx/set/black_out", "f", OscFloat(1))));
}

// Each report is applied to the interface and passed to the console's handler. Nothing is sent
// back, because the delegate-updating flag is set while a report is applied and cleared
// afterwards.
TEST_F(DMXOSCDelegate, ChannelReportsReachTheConsoleAndAreNotSentBack) {
    Activate();
    struct TCase {
        QByteArray Address;
        QByteArray Tags;
        QByteArray Args;
        std::vector<TChange> Expected;
        // Channel is the 0-based index read back, the report's wire number minus one. The master
        // is read back as -1.
        int Channel; // read back, -1 master
        int Value;
    };
    const std::vector<TCase> cases = {
        {"/dmx/ch/5", "f", OscFloat(12), {{4, 12}}, 4, 12},
        {"/dmx/set/ch/1", "f", OscFloat(200), {{0, 200}}, 0, 200},
        {"/dmx/ch/512", "f", OscFloat(33), {{511, 33}}, 511, 33},
        {"/dmx/ch/-1", "f", OscFloat(77), {{-1, 77}}, -1, 77},
        {"/dmx/set/ch/-1", "f", OscFloat(78), {{-1, 78}}, -1, 78},
        // A value that does not fit a byte keeps its low byte.
        {"/dmx/ch/6", "f", OscFloat(258), {{5, 2}}, 5, 2},
    };
    for (const TCase& c : cases) {
        Changes.clear();
        Wire.Receive(OscMessage(c.Address, c.Tags, c.Args));
        EXPECT_EQ(Changes, c.Expected) << c.Address.constData();
        EXPECT_EQ(Intf->getDMXCh(c.Channel), c.Value) << c.Address.constData();
        EXPECT_FALSE(Intf->DelegateUpdating());
    }
    EXPECT_TRUE(Wire.Sent.empty());
}

// The master and channel 0 are preset to 50 and 60, so any stray write would show in the snapshot.
// The refused numbers are 0 (below the 1-based range), -2 and -3 (below the master's -1), 513 and
// 100000 (past 512), a non-number, and 2147483648, one more than the largest 32-bit int.
TEST_F(DMXOSCDelegate, ChannelReportsOutsideTheUniverseAreRefused) {
    Activate();
    Intf->SetDMXMaster(50);
    Intf->setDMXCh(0, 60);
    Wire.Sent.clear();
    const QByteArray before = Intf->DMX();
    for (const char* address :
         {"/dmx/ch/0", "/dmx/ch/-2", "/dmx/ch/-3", "/dmx/ch/513", "/dmx/ch/100000", "/dmx/ch/x",
          "/dmx/set/ch/0", "/dmx/ch/2147483648"}) {
        Wire.Receive(OscMessage(address, "f", OscFloat(255)));
        EXPECT_EQ(Intf->DMX(), before) << address;
        EXPECT_EQ(Intf->DMXMaster(), 50) << address;
    }
    EXPECT_TRUE(Changes.empty());
    EXPECT_TRUE(Wire.Sent.empty());
}

// Each 32-bit integer carries four channels, most significant byte first. Integer 0 is 0x01020304,
// giving channels 0 to 3 the values 1, 2, 3 and 4. Integer 63 is 0x01020343, whose low byte 0x43 =
// 67 = 4 + 63 lands on channel 255. Every written channel is reported separately, so the two
// messages give 512 changes.
TEST_F(DMXOSCDelegate, PackedArraysFillTheUniverseMostSignificantByteFirst) {
    Activate();
    QByteArray first, second;
    for (int i = 0; i < 64; ++i) {
        first += Be32(0x01020304u + static_cast<quint32>(i));
        second += Be32(0xA0B0C0D0u);
    }
    Wire.Receive(OscMessage("/dmx/set/ch/array/1", QByteArray(64, 'i'), first));
    EXPECT_EQ(Intf->getDMXCh(0), 1);
    EXPECT_EQ(Intf->getDMXCh(1), 2);
    EXPECT_EQ(Intf->getDMXCh(2), 3);
    EXPECT_EQ(Intf->getDMXCh(3), 4);
    EXPECT_EQ(Intf->getDMXCh(255), 4 + 63);
    Wire.Receive(OscMessage("/dmx/set/ch/array/257", QByteArray(64, 'i'), second));
    EXPECT_EQ(Intf->getDMXCh(256), 0xA0);
    EXPECT_EQ(Intf->getDMXCh(511), 0xD0);
    ASSERT_FALSE(Changes.empty());
    EXPECT_EQ(Changes.front(), (TChange{0, 1}));
    EXPECT_EQ(Changes.size(), 512u);

    // A start near the end writes only what fits; starts at or below 0 and past 512 write
    // nothing.
    Changes.clear();
    // Start 511 is index 510. Only channels 510 and 511 fit, and the rest of the 256 bytes is
    // dropped.
    Wire.Receive(OscMessage("/dmx/set/ch/array/511", QByteArray(64, 'i'), QByteArray(256, '\x05')));
    EXPECT_EQ(Changes, (std::vector<TChange>{{510, 5}, {511, 5}}));
    Changes.clear();
    for (const char* address :
         {"/dmx/set/ch/array/0", "/dmx/set/ch/array/-7", "/dmx/set/ch/array/513"})
        Wire.Receive(OscMessage(address, QByteArray(64, 'i'), QByteArray(256, '\x09')));
    EXPECT_TRUE(Changes.empty());
    EXPECT_TRUE(Wire.Sent.empty());
}

// A blob replaces the array and is reported as a single {-2, 0} change rather than one change per
// channel. Once any packed array has arrived, later blobs are ignored.
TEST_F(DMXOSCDelegate, BlobReportsReplaceTheArrayUntilThePackedFormIsSeen) {
    Activate();
    QByteArray full(512, '\0');
    for (int i = 0; i < 512; ++i)
        full[i] = static_cast<char>(i & 0xFF);
    Wire.Receive(OscMessage("/dmx/set/ch", "b", OscBlob(full)));
    EXPECT_EQ(Intf->DMX(), full);
    EXPECT_EQ(Changes, (std::vector<TChange>{{-2, 0}}));

    // A short blob sets only the channels it carries.
    Changes.clear();
    Wire.Receive(OscMessage("/dmx/set/ch", "b", OscBlob(QByteArray(3, '\x7F'))));
    EXPECT_EQ(Intf->getDMXCh(0), 0x7F);
    EXPECT_EQ(Intf->getDMXCh(2), 0x7F);
    // Channel 3 still holds 3 and channel 511 still holds 511 & 0xFF = 0xFF from the first, full
    // blob.
    EXPECT_EQ(Intf->getDMXCh(3), 3);
    EXPECT_EQ(Intf->getDMXCh(511), 0xFF);
    // A long one takes its first 512 bytes.
    Wire.Receive(OscMessage("/dmx/set/ch", "b", OscBlob(QByteArray(600, '\x01'))));
    EXPECT_EQ(Intf->DMX(), QByteArray(512, '\x01'));

    // After a packed array, blobs are ignored for good.
    Wire.Receive(OscMessage("/dmx/set/ch/array/1", QByteArray(64, 'i'), QByteArray(256, '\0')));
    const QByteArray after = Intf->DMX();
    Wire.Receive(OscMessage("/dmx/set/ch", "b", OscBlob(QByteArray(512, '\x44'))));
    EXPECT_EQ(Intf->DMX(), after);
    EXPECT_TRUE(Wire.Sent.empty());
}

// A blackout report sets the flag, and DMX() then reads as all zeros. No OnDMXChanged call is made
// and nothing is echoed.
TEST_F(DMXOSCDelegate, BlackoutReportsChangeTheFlagWithoutEcho) {
    Activate();
    Wire.Receive(OscMessage("/dmx/set/black_out", "f", OscFloat(1)));
    EXPECT_TRUE(Intf->BlackOut());
    EXPECT_EQ(Intf->DMX(), QByteArray(512, '\0'));
    Wire.Receive(OscMessage("/dmx/set/black_out", "f", OscFloat(0)));
    EXPECT_FALSE(Intf->BlackOut());
    EXPECT_TRUE(Changes.empty());
    EXPECT_TRUE(Wire.Sent.empty());
}

// A report to an inactive interface is stored, but the handler is not called.
TEST_F(DMXOSCDelegate, ReportsToAnInactiveInterfaceAreStoredButNotReported) {
    Wire.Receive(OscMessage("/dmx/ch/3", "f", OscFloat(9)));
    EXPECT_EQ(Intf->getDMXCh(2), 9);
    EXPECT_TRUE(Changes.empty());
    EXPECT_TRUE(Wire.Sent.empty());
}

// The test expects Receive to return even though the handler throws. The flag must still be
// cleared afterwards. If it stayed set, the later console change would be treated as a report and
// not sent.
TEST_F(DMXOSCDelegate, AConsoleHandlerThatThrowsLeavesTheFlagCleared) {
    Activate();
    Intf->SetOnDMXChanged([](int, int) { throw std::runtime_error("console failed"); });
    Wire.Receive(OscMessage("/dmx/ch/1", "f", OscFloat(1)));
    EXPECT_FALSE(Intf->DelegateUpdating());
    Intf->SetOnDMXChanged({});
    Intf->setDMXCh(0, 2);
    EXPECT_EQ(Wire.Sent, (std::vector<QByteArray>{ChMsg("1", 2)}));
}

// The device and its interface are freed at the end of the inner scope. Receiving afterwards must
// find no handlers, and the process-wide output must have no active interface left.
TEST_F(DMXOSCDelegate, TheDeviceGoingAwayTakesItsHandlersOff) {
    TOSCWire wire;
    {
        IntfPtr<TOSCDMXTestDevice> d = TIaAObject::Create<TOSCDMXTestDevice>(wire.Server.get());
        d->Interface()->SetActive(true);
    }
    // Nothing is listening any more; receiving must not reach the freed delegate.
    wire.Receive(OscMessage("/dmx/ch/1", "f", OscFloat(1)));
    wire.Receive(OscMessage("/dmx/set/black_out", "f", OscFloat(1)));
    EXPECT_EQ(GetDMXOutput()->ActiveDMXInterface(), nullptr);
}

} // namespace

// Binding a probe socket to port 0 lets the OS pick a free port, which is released and given to
// the link. It must differ from 8000, so the announcement can only match if the real port is sent.
TEST(DMXOSCDelegateUDP, AnnouncesTheLinksRealLocalPort) {
    // A device's reports must come back to the port the link listens on, which is not always
    // the standard 8000 (another program may hold it).
    IntfPtr<IOSCServer_UDP> link = CreateOSCServer_UDP();
    quint16 port = 0;
    {
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        port = probe.localPort();
    }
    ASSERT_NE(port, 8000);
    QUdpSocket deviceSide;
    ASSERT_TRUE(deviceSide.bind(QHostAddress::LocalHost, 0));
    // The link listens on the probed port and sends to deviceSide on the loopback address.
    link->Configure(port, deviceSide.localPort(), QStringLiteral("127.0.0.1"));
    auto device = TIaAObject::Create<TOSCDMXTestDevice>(link.get());
    device->Interface()->SetActive(true);
    QByteArray first;
    // Each poll drains every pending datagram and keeps only the first one that contains
    // "/osc/fport". Others, such as "/osc/add", are read and dropped. The wait gives up at the
    // 3000 limit.
    WaitProcessingMessages(
        [&] {
            while (deviceSide.hasPendingDatagrams()) {
                QByteArray d(int(deviceSide.pendingDatagramSize()), '\0');
                deviceSide.readDatagram(d.data(), d.size());
                if (first.isEmpty() && d.contains("/osc/fport")) first = d;
            }
            return !first.isEmpty();
        },
        3000);
    EXPECT_EQ(first, OscBundle1(OscMessage("/osc/fport", "i", OscInt(port))));
    // The interface is deactivated before the link and device go away at the end of the test.
    device->Interface()->SetActive(false);
}

// The interface is made with its device and may become active before the device's link knows
// where the device is (the link sends nothing then): once the link attaches, the device hears
// its own "/osc/fport" and then the interface's "/osc/fport" and "/osc/add" 0. An interface that
// is not active when the link attaches sends nothing more.
TEST(DMXOSCDelegateUDP, ActivatedBeforeTheLinkKnowsTheDeviceItHearsItOnceItDoes) {
    // Before SetFPort and SetIPAddr the link has nowhere to send, so an early activation produces
    // nothing on the wire yet. Once the destination is set, the link sends its own bare
    // "/osc/fport". An active interface then follows with its two bundles.
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "not active");
        IntfPtr<IOSCServer_UDP> link = CreateOSCServer_UDP();
        quint16 port = 0;
        {
            QUdpSocket probe;
            ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
            port = probe.localPort();
        }
        link->SetLPort(port);
        auto device = TIaAObject::Create<TOSCDMXTestDevice>(link.get());
        if (active) device->Interface()->SetActive(true);
        QUdpSocket deviceSide;
        ASSERT_TRUE(deviceSide.bind(QHostAddress::LocalHost, 0));
        link->SetFPort(deviceSide.localPort());
        link->SetIPAddr(QStringLiteral("127.0.0.1"));
        std::vector<QByteArray> heard;
        WaitProcessingMessages(
            [&] {
                while (deviceSide.hasPendingDatagrams()) {
                    QByteArray d(int(deviceSide.pendingDatagramSize()), '\0');
                    deviceSide.readDatagram(d.data(), d.size());
                    heard.push_back(d);
                }
                // The wait stops at three datagrams when active and at one otherwise.
                return heard.size() >= (active ? 3u : 1u);
            },
            3000);
        // After the expected count, the test waits another 50 and drains again. Any extra packet
        // would then appear in heard and fail the comparison.
        QTest::qWait(50); // nothing more comes
        while (deviceSide.hasPendingDatagrams()) {
            QByteArray d(int(deviceSide.pendingDatagramSize()), '\0');
            deviceSide.readDatagram(d.data(), d.size());
            heard.push_back(d);
        }
        // The link's own announcement is a bare message. The interface's two are bundles.
        std::vector<QByteArray> expected{OscMessage("/osc/fport", "i", OscInt(port))};
        if (active) {
            expected.push_back(OscBundle1(OscMessage("/osc/fport", "i", OscInt(port))));
            expected.push_back(OscBundle1(OscMessage("/osc/add", "i", OscInt(0))));
        }
        EXPECT_EQ(heard, expected);
        device->Interface()->SetActive(false);
    }
}
