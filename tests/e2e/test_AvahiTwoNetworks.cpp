// A Pel-5 behind avahi-daemon whose host has more than one address: on two of the console's
// networks (veth pairs into one far namespace), or twice on one. The device's link goes to the
// device's first address ("ip0") whenever the host has it, whichever address was heard first,
// and the device receives what the console sends there; a host on both networks stays there;
// a device re-plugged from one network into the other is followed within seconds.
// Needs root (namespaces, veth) and avahi-daemon; skips with the reason otherwise.
#include "SimNetFixture.h"

#include "devcomm/Intf.OT.h"
#include "dmx/DMXOutput.h"
#include "foundation/WaitLoop.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace korvel;
using namespace korvel::e2e;

namespace {

constexpr quint16 PEL5_PORT = 8000;
const QString SSerial = QStringLiteral("02:50:00:00:00:25");
const QString SInstance = QStringLiteral("Pel5 Two");

class AvahiTwoNetworks : public TSimNetFixture {
protected:
    AvahiTwoNetworks() {
        FNeedZeroconf = false;
        FSecondNetwork = true;
    }
    void SetUp() override {
        if (!QFileInfo::exists(QStringLiteral("/usr/sbin/avahi-daemon")))
            GTEST_SKIP() << "avahi-daemon is not installed";
        TSimNetFixture::SetUp();
        if (IsSkipped()) return;
        TDNSServices::AddNotifyServiceChange(this, [this](TServiceAction AAction, TDNSService* S) {
            if (S && S->FInstance == SInstance) FChanged += AAction == saChanged;
        });
    }
    void TearDown() override {
        if (FAvahi.state() != QProcess::NotRunning) {
            FAvahi.terminate();
            if (!FAvahi.waitForFinished(5000)) {
                FAvahi.kill();
                FAvahi.waitForFinished(5000);
            }
        }
        TSimNetFixture::TearDown();
    }

    // avahi-daemon publishing the Pel-5 with these first and second addresses (no second when
    // empty); the device it makes, once found.
    IntfPtr<IDevice> StartPel5(const QString& AIp0, const QString& AIp1) {
        std::vector<std::pair<QString, QString>> txt{{"hard_addr", SSerial},
                                                     {"devtype", "18"},
                                                     {"name", "Two Pel5"},
                                                     {"dev_ver", "2.1.1"},
                                                     {"app_ver", "4.1.11"},
                                                     {"mem_state", "0"},
                                                     {"ip0", AIp0 + "|255.255.255.0|1"}};
        if (!AIp1.isEmpty()) txt.push_back({"ip1", AIp1 + "|255.255.255.0"});
        QString why;
        EXPECT_TRUE(FDir.isValid());
        if (!dnstest::StartAvahi(FAvahi, FNs, FDir.path(), QString(), why,
                                 {{SInstance, PEL5_PORT, txt}})) {
            ADD_FAILURE() << qPrintable(why);
            return {};
        }
        IntfPtr<IDevice> dev = Discover(SSerial);
        EXPECT_TRUE(dev) << "not found; avahi-daemon said:\n" << FAvahi.readAll().constData();
        return dev;
    }
    static IntfPtr<IOSCServer_UDP> Link(IDevice* ADevice) {
        return ADevice->getHwIntfByMedia(QStringLiteral("Ethernet")).As<IOSCServer_UDP>();
    }
    // Waits until the device's link points at AIP and the device's port.
    static bool LinkAt(IDevice* ADevice, const QString& AIP, int AMs) {
        return Until(
            [&] {
                auto link = Link(ADevice);
                return link && link->IPAddr() == AIP && link->FPort() == PEL5_PORT;
            },
            AMs);
    }
    static QString LinkText(IDevice* ADevice) {
        auto link = Link(ADevice);
        return link ? QStringLiteral("%1:%2").arg(link->IPAddr()).arg(link->FPort()) : QString();
    }
    // Activates the device's storage interface as the chooser does and moves a fader: the
    // node listening at the device's address hears it.
    static void ExpectDriven(IDevice* ADevice, const TSimOSCNode& ANode) {
        IDMXStorageInterface* storage = nullptr;
        TDMXOutput* out = GetDMXOutput();
        for (int i = 0; out && i < out->DMXInterfaceCount(); ++i)
            if (SameIntfObject(out->getNamedInterface(i), ADevice))
                storage = QueryWeak<IDMXStorageInterface>(out->getNamedInterface(i));
        ASSERT_TRUE(storage) << "its storage interface is not in the output's list";
        out->SetActiveDMXInterface(storage);
        storage->setDMXCh(0, 200);
        EXPECT_TRUE(Until([&] { return ANode.Last(QStringLiteral("/dmx/ch/1")); }, 10000))
            << "nothing reached the device's address";
        out->SetActiveDMXInterface(nullptr);
    }
    static QString Third(const QString& AIP) { return AIP.section(QLatin1Char('.'), 0, 2) + ".3"; }

    QTemporaryDir FDir;
    QProcess FAvahi;
    int FChanged = 0;
};

} // namespace

// Published on both networks, its first address naming the network heard second: reached there,
// and it stays there while both networks keep answering.
TEST_F(AvahiTwoNetworks, ADeviceOnTwoNetworksIsReachedAtItsFirstAddressHeardSecond) {
    IntfPtr<IDevice> dev = StartPel5(FNs.FarIP2, FNs.FarIP);
    ASSERT_TRUE(dev);
    ASSERT_TRUE(FNs.InFar("ip addr add " + FNs.FarIP2 + "/24 dev " + FNs.Far2));
    TSimOSCNode node;
    QString why;
    ASSERT_TRUE(node.Start(FNs.Name, FNs.FarIP2, PEL5_PORT, why)) << qPrintable(why);
    ASSERT_TRUE(LinkAt(dev.get(), FNs.FarIP2, 10000)) << qPrintable(LinkText(dev.get()));
    ExpectDriven(dev.get(), node);

    // Both networks keep answering: no flipping.
    const int changed = FChanged;
    bool moved = false;
    WaitProcessingMessages(
        [&] {
            moved = moved || Link(dev.get())->IPAddr() != FNs.FarIP2;
            return false;
        },
        12000);
    EXPECT_FALSE(moved);
    EXPECT_EQ(FChanged, changed);
    const TDNSService* s = TDNSServices::getService(SInstance, "local", "_osc._udp");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FAddresses, (std::vector<QString>{FNs.FarIP, FNs.FarIP2}));
}

// One network, a host with two addresses, the first heard is not the device's first address.
TEST_F(AvahiTwoNetworks, AHostWithTwoAddressesIsReachedAtTheDevicesFirst) {
    const QString first = Third(FNs.FarIP);
    IntfPtr<IDevice> dev = StartPel5(first, QString());
    ASSERT_TRUE(dev);
    ASSERT_TRUE(FNs.InFar("ip addr add " + first + "/24 dev " + FNs.Far));
    TSimOSCNode node;
    QString why;
    ASSERT_TRUE(node.Start(FNs.Name, first, PEL5_PORT, why)) << qPrintable(why);
    ASSERT_TRUE(LinkAt(dev.get(), first, 10000)) << qPrintable(LinkText(dev.get()));
    ExpectDriven(dev.get(), node);
}

// Re-plugged from the first network into the second (its link there goes down without a
// goodbye; its second address answers on the other): followed within seconds, though the old
// address record lives on for its TTL.
TEST_F(AvahiTwoNetworks, ADeviceRepluggedIntoTheOtherNetworkIsFollowed) {
    IntfPtr<IDevice> dev = StartPel5(FNs.FarIP, FNs.FarIP2);
    ASSERT_TRUE(dev);
    ASSERT_TRUE(LinkAt(dev.get(), FNs.FarIP, 10000)) << qPrintable(LinkText(dev.get()));
    ASSERT_TRUE(FNs.InFar("ip link set " + FNs.Far + " down"));
    QElapsedTimer watch;
    watch.start();
    ASSERT_TRUE(FNs.InFar("ip addr add " + FNs.FarIP2 + "/24 dev " + FNs.Far2));
    TSimOSCNode node;
    QString why;
    ASSERT_TRUE(node.Start(FNs.Name, FNs.FarIP2, PEL5_PORT, why)) << qPrintable(why);
    ASSERT_TRUE(LinkAt(dev.get(), FNs.FarIP2, 20000)) << qPrintable(LinkText(dev.get()));
    std::printf("[   INFO   ] followed %lld ms after the re-plug\n",
                static_cast<long long>(watch.elapsed()));
    const TDNSService* s = TDNSServices::getService(SInstance, "local", "_osc._udp");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FIP, FNs.FarIP2);
    ExpectDriven(dev.get(), node);
}
