/*
 * Tests for the OT server's device list. Each test gets a fresh server and a recording notifier
 * from the fixture. A device is listed once, however many times it is reported. It stays listed
 * until its report count returns to zero. Registered notifiers hear dnAdded and dnRemoved.
 * Switching the server on runs discovery through the older-protocol server and the registered
 * media. Switching it off empties the list. TearDown undoes the process-wide state the tests touch
 * (the older-server factory hook and the media registry), so one test cannot leak into the next.
 */
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::devtest;

namespace {

class OTServer : public ::testing::Test {
protected:
    void SetUp() override {
        Server = TIaAObject::Create<TOT_Server>();
        Notifier = TIaAObject::Create<TRecordingNotifier>();
    }
    // Unregisters the fixture's notifier, clears the factory hook and empties the media registry.
    // The loop always removes the entry at index 0 until the count is zero, so it does not rely on
    // later indices staying valid while entries are removed.
    void TearDown() override {
        Server->UnregisterDeviceNotification(Notifier.get());
        CreateOlderProtocolServer = nullptr;
        while (OTMediaCount() > 0)
            UnregisterOTMedia(GetOTMedia(0).get());
    }
    // The serial number is delivered as the "hard_addr" field of a network refresh, which is what
    // the serial lookup test searches on. Each device also gets a fake Ethernet interface.
    IntfPtr<TTestDevice> NewDevice(const QString& ASerial) {
        auto dev = TIaAObject::Create<TTestDevice>(TestInfo());
        dev->RefreshFromNetwork({{QStringLiteral("hard_addr"), ASerial}});
        AddFakeIntf(dev.get(), QStringLiteral("Ethernet"));
        return dev;
    }

    IntfPtr<TOT_Server> Server;
    IntfPtr<TRecordingNotifier> Notifier;
};

} // namespace

// The three devices are added before any notifier exists. Registering afterwards replays one
// dnAdded per listed device, in the order they were added. The repeated registration must neither
// add a second subscription nor replay again, so the total is 3 notices, not 6.
TEST_F(OTServer, LateNotifierHearsOfEveryListedDeviceAtOnce) {
    auto a = NewDevice(QStringLiteral("A"));
    auto b = NewDevice(QStringLiteral("B"));
    auto c = NewDevice(QStringLiteral("C"));
    for (auto* d : {a.get(), b.get(), c.get()})
        Server->AddDevice(d);
    Server->RegisterDeviceNotification(Notifier.get());
    Server->RegisterDeviceNotification(Notifier.get()); // once only
    ASSERT_EQ(Notifier->Notices.size(), 3u);
    const IDevice* order[] = {a.get(), b.get(), c.get()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Notifier->Notices[i].Device, order[i]);
        EXPECT_EQ(Notifier->Notices[i].Notification, dnAdded);
    }
}

// Two reports of the same device (one per medium) give one entry with a report count of 2. The
// first removal only drops the count to 1, and the device stays connected. The second removal
// unlists it, disconnects it exactly once and sends dnRemoved, so the notices are dnAdded then
// dnRemoved.
TEST_F(OTServer, DeviceStaysUntilEveryMediumLostIt) {
    Server->RegisterDeviceNotification(Notifier.get());
    auto dev = NewDevice(QStringLiteral("A"));
    ASSERT_TRUE(dev->Connect());
    Server->AddDevice(dev.get()); // USB
    Server->AddDevice(dev.get()); // Ethernet
    EXPECT_EQ(Server->DevicesCount(), 1);
    EXPECT_EQ(Server->ReportCount(dev.get()), 2);
    Server->RemoveDevice(dev.get());
    EXPECT_EQ(Server->DevicesCount(), 1);
    EXPECT_TRUE(dev->IsConnected());
    Server->RemoveDevice(dev.get());
    EXPECT_EQ(Server->DevicesCount(), 0);
    EXPECT_FALSE(dev->IsConnected());
    EXPECT_EQ(dev->Disconnects, 1);
    ASSERT_EQ(Notifier->Notices.size(), 2u);
    EXPECT_EQ(Notifier->Notices[1].Notification, dnRemoved);
    EXPECT_EQ(Server->ReportCount(dev.get()), 0);
}

// Removing a device that was never added must not leave a count behind (for example -1). The later
// add must therefore give a count of 1 and a listed device.
TEST_F(OTServer, RemovingAnUnknownDeviceLeavesNothingBehind) {
    auto dev = NewDevice(QStringLiteral("A"));
    Server->RemoveDevice(dev.get());
    EXPECT_EQ(Server->ReportCount(dev.get()), 0);
    EXPECT_EQ(Server->DevicesCount(), 0);
    Server->AddDevice(dev.get());
    EXPECT_EQ(Server->DevicesCount(), 1);
    EXPECT_EQ(Server->ReportCount(dev.get()), 1);
}

// While the device has dsIsRebooting, removal drops its report count to 0 but keeps it listed and
// sends no dnRemoved. Re-adding it must neither duplicate the entry nor send a second dnAdded, so
// only the first dnAdded is recorded.
TEST_F(OTServer, RebootingDeviceStaysListedWhileItsMediaLoseIt) {
    Server->RegisterDeviceNotification(Notifier.get());
    auto dev = NewDevice(QStringLiteral("A"));
    Server->AddDevice(dev.get());
    dev->IncludeState(dsIsRebooting);
    Server->RemoveDevice(dev.get());
    EXPECT_EQ(Server->DevicesCount(), 1);
    EXPECT_EQ(Server->ReportCount(dev.get()), 0);
    // Found again after the reboot: still one entry, counted once.
    Server->AddDevice(dev.get());
    EXPECT_EQ(Server->DevicesCount(), 1);
    EXPECT_EQ(Server->ReportCount(dev.get()), 1);
    EXPECT_EQ(Notifier->Notices.size(), 1u);
}

// Device a is reported twice and b once. Switching off must send one dnRemoved per device, not one
// per report: 2 notices, with a first because it was added first. It must not disconnect a.
TEST_F(OTServer, SwitchingOffEmptiesTheListWithoutDisconnecting) {
    Server->SetActive(true);
    Server->RegisterDeviceNotification(Notifier.get());
    auto a = NewDevice(QStringLiteral("A"));
    auto b = NewDevice(QStringLiteral("B"));
    ASSERT_TRUE(a->Connect());
    Server->AddDevice(a.get());
    Server->AddDevice(a.get());
    Server->AddDevice(b.get());
    Notifier->Notices.clear();
    Server->SetActive(false);
    EXPECT_EQ(Server->DevicesCount(), 0);
    ASSERT_EQ(Notifier->Notices.size(), 2u);
    EXPECT_EQ(Notifier->Notices[0].Device, static_cast<IDevice*>(a.get()));
    EXPECT_EQ(Notifier->Notices[0].Notification, dnRemoved);
    EXPECT_EQ(Notifier->Notices[1].Notification, dnRemoved);
    EXPECT_TRUE(a->IsConnected());
    EXPECT_EQ(a->Disconnects, 0);
    // Found again afterwards, the device is listed again (its old counts went with the list).
    Server->SetActive(true);
    Server->AddDevice(a.get());
    EXPECT_EQ(Server->DevicesCount(), 1);
    EXPECT_EQ(Server->ReportCount(a.get()), 1);
}

// The serial lookup compares exactly, so a lower-case spelling of the same serial finds nothing.
// An index past the last listed device gives an empty pointer.
TEST_F(OTServer, FindsDevicesBySerialNumberExactly) {
    auto a = NewDevice(QStringLiteral("00:AA"));
    Server->AddDevice(a.get());
    EXPECT_TRUE(SameIntfObject(Server->getDevicesSN(QStringLiteral("00:AA")), a));
    EXPECT_FALSE(Server->getDevicesSN(QStringLiteral("00:aa")));
    EXPECT_TRUE(SameIntfObject(Server->getDevices(0), a));
    EXPECT_FALSE(Server->getDevices(1));
}

// The factory hook captures the server's found and lost callbacks, and the test media append their
// names to the same log as the older server. Only the first SetActive(true) triggers discovery,
// which is why the log holds each name once.
TEST_F(OTServer, DiscoveryAsksTheOlderServerFirstThenEveryMediumInOrder) {
    std::vector<QString> log;
    struct TOlder : IOTOlderProtocolServer {
        std::vector<QString>* Log;
        explicit TOlder(std::vector<QString>* ALog) : Log(ALog) {}
        void SendDiscover() override { Log->push_back(QStringLiteral("older")); }
    };
    TOTDeviceFoundEvent found, lost;
    CreateOlderProtocolServer = [&](TOTDeviceFoundEvent AOnNew, TOTDeviceFoundEvent AOnRemoved) {
        found = AOnNew;
        lost = AOnRemoved;
        return std::make_unique<TOlder>(&log);
    };
    RegisterOTMedia(TIaAObject::Create<TNamedMedia>(QStringLiteral("USB"), &log).get());
    RegisterOTMedia(TIaAObject::Create<TNamedMedia>(QStringLiteral("Ethernet"), &log).get());
    Server->SetActive(true); // discovery runs at once
    Server->SetActive(true); // the current value: nothing
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("older"), QStringLiteral("USB"),
                                         QStringLiteral("Ethernet")}));
    // Devices of the older protocol come and go through the server's own list.
    auto dev = NewDevice(QStringLiteral("old"));
    // Calling the captured callbacks stands in for the older protocol finding and losing a device.
    // They must list and unlist it in the server's own list.
    found(dev.get());
    EXPECT_EQ(Server->DevicesCount(), 1);
    lost(dev.get());
    EXPECT_EQ(Server->DevicesCount(), 0);
    Server->SetActive(false);
    log.clear();
    Server->SendDiscover(); // the older server went with the switch
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("USB"), QStringLiteral("Ethernet")}));
}

// The first notifier unregisters the second while the add notice is being delivered. The second
// must then hear nothing of that add, and delivery must not crash. The first is unregistered at
// the end so TearDown deals only with the fixture's notifier.
TEST_F(OTServer, NotifierThatUnregistersAnotherDuringANoticeIsSafe) {
    struct TSelfish : TRecordingNotifier {
        IOT_DeviceNotifier* Victim = nullptr;
        IOT_Server* Server = nullptr;
        void DeviceNotify(IOT_Server* s, IDevice* d, TDeviceNotification n) override {
            TRecordingNotifier::DeviceNotify(s, d, n);
            if (Victim) Server->UnregisterDeviceNotification(Victim);
        }
    };
    auto first = TIaAObject::Create<TSelfish>();
    first->Server = Server.get();
    first->Victim = Notifier.get();
    Server->RegisterDeviceNotification(first.get());
    Server->RegisterDeviceNotification(Notifier.get());
    auto dev = NewDevice(QStringLiteral("A"));
    Server->AddDevice(dev.get());
    EXPECT_EQ(first->Notices.size(), 1u);
    EXPECT_TRUE(Notifier->Notices.empty());
    Server->UnregisterDeviceNotification(first.get());
}

// The program-wide server exists only between InitializeOTServer and FinalizeOTServer, and it
// starts inactive.
TEST_F(OTServer, DeviceServerOfTheProgramIsPublished) {
    EXPECT_EQ(GetOTServer(), nullptr);
    InitializeOTServer();
    ASSERT_NE(GetOTServer(), nullptr);
    EXPECT_FALSE(GetOTServer()->Active());
    FinalizeOTServer();
    EXPECT_EQ(GetOTServer(), nullptr);
}
