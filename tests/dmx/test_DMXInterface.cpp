/*
 * Checks the DMX interface and the process-wide output that tracks every interface, using a
 * recording delegate that logs each call it gets as text such as "DMX(5,7)" or "Active". Writes
 * use special channel indexes: -1 for the master, -3 for every channel and -2 for a whole-array
 * load. Reports reach the delegate only while the interface is active, except blackout. Changes
 * that come from the delegate side go to the console callback instead of back out. The output
 * lists interfaces in creation order and forwards its own reads and writes to the active one.
 */
#include "dmx/DMXOutput.h"
#include "tests/dmx/RecordingDelegate.h"

#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::TRecordingDelegate;

namespace {

struct DMXInterfaceTest : ::testing::Test {
    QStringList log;
    IntfPtr<TRecordingDelegate> delegate = TIaAObject::Create<TRecordingDelegate>(&log);
    IntfPtr<IDMXInterface> intf = CreateDMXInterface(delegate.get());

    // Every interface registers with the output, so freeing the fixture's only interface must
    // leave the count at zero.
    void TearDown() override {
        intf.reset();
        EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);
    }
    // The activation itself logs "Active", which is cleared so only later calls are compared.
    void Activate() {
        intf->SetActive(true);
        log.clear();
    }
};

struct ChannelWrite {
    int index;
    int value;
    int channel;        // channel to look at afterwards (-1: the master)
    int expected;       // its value afterwards
    const char* report; // what reaches the delegate ("" for nothing)
};

} // namespace

TEST_F(DMXInterfaceTest, ChannelWritesStoreAndReport) {
    // -3 sets all 512 channels, checked at channel 300; -2 changes nothing and sends nothing, so
    // channel 9 stays 0; indexes past 511 and below -3 are ignored; values are clamped to 0..255.
    const ChannelWrite cases[] = {
        {5, 7, 5, 7, "DMX(5,7)"},
        {511, 255, 511, 255, "DMX(511,255)"},
        {-3, 7, 300, 7, "DMX(-3,7)"},      // every channel, to the value given
        {-1, 200, -1, 200, "DMX(-1,200)"}, // the master
        {-2, 9, 9, 0, ""},                 // "whole array" is not a write
        {512, 1, 0, 0, ""},                // outside the universe: ignored
        {-4, 1, 0, 0, ""},
        {1 << 30, 1, 0, 0, ""},
        {5, 300, 5, 255, "DMX(5,255)"}, // a value beyond a byte is held at 255
        {5, -20, 5, 0, "DMX(5,0)"},
    };
    for (const auto& c : cases) {
        // A fresh interface per case so no earlier write is still stored.
        intf.reset();
        intf = CreateDMXInterface(delegate.get());
        Activate();
        intf->setDMXCh(c.index, c.value);
        SCOPED_TRACE(testing::Message() << "setDMXCh(" << c.index << ", " << c.value << ")");
        EXPECT_EQ(intf->getDMXCh(c.channel), c.expected);
        // An empty report string means the delegate must have received nothing.
        EXPECT_EQ(log, c.report[0] ? QStringList{c.report} : QStringList{});
    }
}

TEST_F(DMXInterfaceTest, MasterIsReportedEvenWhenUnchanged) {
    Activate();
    intf->SetDMXMaster(0);
    intf->SetDMXMaster(0);
    EXPECT_EQ(log, (QStringList{"DMX(-1,0)", "DMX(-1,0)"}));
}

// While inactive, writes are kept: SetAllFull sets channel 11 to 255 and the later write puts 98
// on channel 10.
TEST_F(DMXInterfaceTest, InactiveInterfaceStoresButReportsNothing) {
    intf->setDMXCh(10, 99);
    intf->SetAllFull();
    intf->setDMXCh(10, 98);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(intf->getDMXCh(10), 98);
    EXPECT_EQ(intf->getDMXCh(11), 255);
    // Activation does not send the stored values again.
    intf->SetActive(true);
    EXPECT_EQ(log, QStringList{"Active"});
}

// Each bulk setting is a single report with index -3, not 512 channel reports.
TEST_F(DMXInterfaceTest, AllFullAndAllZeroAreOneReportEach) {
    Activate();
    intf->SetAllFull();
    EXPECT_EQ(intf->getDMXCh(0), 255);
    EXPECT_EQ(intf->getDMXCh(511), 255);
    intf->SetAllZero();
    EXPECT_EQ(intf->getDMXCh(300), 0);
    EXPECT_EQ(log, (QStringList{"DMX(-3,255)", "DMX(-3,0)"}));
}

// Blackout reaches the delegate even while inactive, but only on a change; DMX() then gives 512
// zeros while getDMXCh still returns the stored 77.
TEST_F(DMXInterfaceTest, BlackoutHidesTheArrayButKeepsTheValues) {
    intf->setDMXCh(5, 77);
    intf->SetBlackOut(true); // reaches the delegate while inactive
    intf->SetBlackOut(true); // unchanged: nothing
    EXPECT_EQ(log, QStringList{"BlackOut"});
    EXPECT_EQ(intf->DMX(), QByteArray(512, '\0'));
    EXPECT_EQ(intf->getDMXCh(5), 77);
    intf->SetBlackOut(false);
    const QByteArray after = intf->DMX();
    ASSERT_EQ(after.size(), 512);
    EXPECT_EQ(static_cast<std::uint8_t>(after[5]), 77);
}

// SetDMX overwrites from channel 0 for as many bytes as it gets, up to 512: two bytes leave
// channel 3 at 33, and 600 bytes fill up to 511 with the rest dropped. Each call, even with an
// empty array, gives one "DMX(-2,0)" report.
TEST_F(DMXInterfaceTest, WholeArrayTakesOnlyTheBytesGiven) {
    Activate();
    intf->setDMXCh(3, 33);
    intf->SetDMX(QByteArray("\x01\x02", 2));
    EXPECT_EQ(intf->getDMXCh(0), 1);
    EXPECT_EQ(intf->getDMXCh(1), 2);
    EXPECT_EQ(intf->getDMXCh(3), 33);
    intf->SetDMX(QByteArray(600, '\x05'));
    EXPECT_EQ(intf->getDMXCh(511), 5);
    intf->SetDMX(QByteArray());
    EXPECT_EQ(log, (QStringList{"DMX(3,33)", "DMX(-2,0)", "DMX(-2,0)", "DMX(-2,0)"}));
}

// While SetDelegateUpdating(true) holds, channel, master and all-channel changes go to the
// OnDMXChanged callback and none goes back to the delegate; blackout still takes effect.
TEST_F(DMXInterfaceTest, ChangesFromTheDelegateGoToTheConsoleNotBack) {
    Activate();
    QStringList console;
    intf->SetOnDMXChanged(
        [&](int ch, int v) { console << QStringLiteral("%1=%2").arg(ch).arg(v); });
    intf->SetDelegateUpdating(true);
    intf->setDMXCh(7, 70);
    intf->SetDMXMaster(128);
    intf->setDMXCh(-3, 4);
    intf->SetBlackOut(true); // never reported to the console, never echoed
    intf->SetActive(false);  // not echoed either
    intf->SetDelegateUpdating(false);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(console, (QStringList{"7=70", "-1=128", "-3=4"}));
    EXPECT_TRUE(intf->BlackOut());
}

// Switching first deactivates A, firing the event with no interface active, then activates B and
// fires it again.
TEST(DMXOutputTest, SwitchingInterfacesFiresTheEventTwice) {
    QStringList log;
    auto da = TIaAObject::Create<TRecordingDelegate>(&log, "A");
    auto db = TIaAObject::Create<TRecordingDelegate>(&log, "B");
    auto a = CreateDMXInterface(da.get());
    auto b = CreateDMXInterface(db.get());
    TDMXOutput* out = GetDMXOutput();
    out->SetOnActiveInterfaceChange([&](TDMXOutput* o) {
        log << (o->ActiveDMXInterface() == nullptr   ? QStringLiteral("event:none")
                : o->ActiveDMXInterface() == a.get() ? QStringLiteral("event:A")
                                                     : QStringLiteral("event:B"));
    });
    a->SetActive(true);
    EXPECT_EQ(out->ActiveDMXInterface(), a.get());
    log.clear();
    out->SetActiveDMXInterface(b.get());
    EXPECT_EQ(log, (QStringList{"event:none", "A:Active", "B:Active", "event:B"}));
    EXPECT_FALSE(a->Active());
    EXPECT_TRUE(b->Active());
    // Writes through the output reach only the active interface.
    log.clear();
    // The output forwards writes only to the active interface, so A keeps 0.
    out->setDMXCh(0, 12);
    EXPECT_EQ(log, QStringList{"B:DMX(0,12)"});
    EXPECT_EQ(out->getDMXCh(0), 12);
    EXPECT_EQ(a->getDMXCh(0), 0);
    // The output is shared by every test, so the callback that captures this test's locals is
    // removed.
    out->SetOnActiveInterfaceChange(nullptr);
}

// Freeing the active interface unregisters it with one deRemoved event and leaves the output with
// no target, so reads give 0 and an empty array and writes are dropped.
TEST(DMXOutputTest, DestroyingTheActiveInterfaceLeavesNoneActive) {
    QStringList log;
    auto d = TIaAObject::Create<TRecordingDelegate>(&log);
    auto intf = CreateDMXInterface(d.get());
    TDMXOutput* out = GetDMXOutput();
    std::vector<TDMXInterfaceEvent> events;
    out->SetOnInterfaceChange(
        [&](TDMXOutput*, IDMXNamedInterface*, TDMXInterfaceEvent e) { events.push_back(e); });
    intf->SetActive(true);
    intf.reset();
    EXPECT_EQ(out->ActiveDMXInterface(), nullptr);
    EXPECT_EQ(out->DMXInterfaceCount(), 0);
    EXPECT_EQ(events, std::vector<TDMXInterfaceEvent>{deRemoved});
    // With none active, reads give nothing and writes go nowhere.
    out->setDMXCh(1, 1);
    out->SetDMXMaster(9);
    EXPECT_EQ(out->getDMXCh(1), 0);
    EXPECT_EQ(out->DMXMaster(), 0);
    EXPECT_TRUE(out->DMX().isEmpty());
    out->SetOnInterfaceChange(nullptr);
}

namespace {
// A device object that owns its interface: the interface is a part of it and takes its name
// and hardware id from it.
class TFakeDevice : public TIaAObject, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXNamedInterfaceDelegate)
public:
    // The delegate gets Identity() and the interface is built on it, so the interface takes its
    // name and hardware id from this device, as the listing test checks.
    TFakeDevice(QStringList* log, QString name, QString hid)
        : FName(std::move(name)), FHid(std::move(hid)) {
        Delegate = TIaAObject::Create<TRecordingDelegate>(log, QString(), 0, 0, Identity()).get();
        Interface = CreateDMXInterface(Delegate).get();
    }
    QString GetName() override { return FName; }
    void SetName(const QString& v) override { FName = v; }
    QString GetHardwareID() override { return FHid; }
    TRecordingDelegate* Delegate = nullptr; // parts: freed with the device
    IDMXInterface* Interface = nullptr;

private:
    QString FName, FHid;
};

// A named delegate with no DMX interface of its own: the output lists it, but getDMXInterface
// gives nothing at its position.
class TNamedOnly : public TIaAObject, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXNamedInterfaceDelegate)
public:
    QString GetName() override { return QStringLiteral("Pel-3E"); }
    void SetName(const QString&) override {}
    QString GetHardwareID() override { return QStringLiteral("00:11"); }
};
} // namespace

// Positions follow creation order; IndexOfAddress matches the hardware id case-sensitively, so
// "aa:02" is not found.
TEST(DMXOutputTest, ListsInterfacesByPositionNameAndHardwareId) {
    QStringList log;
    TDMXOutput* out = GetDMXOutput();
    {
        auto dev1 = TIaAObject::Create<TFakeDevice>(&log, "Stage left", "AA:01");
        auto named = TIaAObject::Create<TNamedOnly>();
        auto namedIntf = CreateDMXNamedInterface(named.get());
        auto dev2 = TIaAObject::Create<TFakeDevice>(&log, "Stage right", "AA:02");

        ASSERT_EQ(out->DMXInterfaceCount(), 3);
        EXPECT_EQ(out->getDMXInterface(0).get(), dev1->Interface);
        EXPECT_FALSE(out->getDMXInterface(1)); // a named interface only
        EXPECT_EQ(out->getDMXInterface(2).get(), dev2->Interface);
        EXPECT_FALSE(out->getDMXInterface(3));
        EXPECT_EQ(out->IndexOf(dev2->Interface), 2);
        EXPECT_EQ(out->IndexOf(QStringLiteral("Pel-3E")), 1);
        EXPECT_EQ(out->IndexOfAddress(QStringLiteral("AA:02")), 2);
        EXPECT_EQ(out->IndexOfAddress(QStringLiteral("aa:02")), -1);
        EXPECT_EQ(out->getDMXInterfaceHId(QStringLiteral("AA:01")).get(), dev1->Interface);
        EXPECT_EQ(out->getDMXInterfaceN(QStringLiteral("Stage right")).get(), dev2->Interface);
        EXPECT_FALSE(out->getDMXInterfaceN(QStringLiteral("nobody")));

        // The interface answers for its device: its name, and the device's interfaces.
        EXPECT_EQ(dev1->Interface->Name(), QStringLiteral("Stage left"));
        // Renaming through the interface renames the device.
        dev1->Interface->SetName(QStringLiteral("Front"));
        EXPECT_EQ(dev1->GetName(), QStringLiteral("Front"));
        EXPECT_TRUE(IntfPtr<IDMXInterface>(dev1->Interface).As<IDMXNamedInterfaceDelegate>());
        // Activation and writes reach the device's delegate.
        dev1->Interface->SetActive(true);
        out->setDMXCh(2, 3);
        EXPECT_EQ(log, (QStringList{"Active", "DMX(2,3)"}));
    }
    // Leaving the scope frees every object made in it, emptying the list and the active slot.
    EXPECT_EQ(out->DMXInterfaceCount(), 0);
    EXPECT_EQ(out->ActiveDMXInterface(), nullptr);
}
