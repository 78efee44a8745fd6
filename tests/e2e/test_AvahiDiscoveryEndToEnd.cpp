// Devices of every family behind one standard multicast DNS responder: avahi-daemon on the far
// end of a veth pair publishes their "_osc._udp" services from one host, as a site with several
// devices behind one responder does. Such a responder sends the host's address once and spreads
// the services' records over several datagrams. The device server finds every device as its
// model, and none is lost, changed or refused for want of an address while the responder goes on
// answering: over 20 s from its start, and for 17 s at least after the last model was made.
// Needs root (namespaces, veth) and avahi-daemon; skips with the reason otherwise.
#include "SimNetFixture.h"

#include "devcomm/Device.h"
#include "devices/ModelRegistration.h"
#include "foundation/ScopeExit.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace korvel;
using namespace korvel::e2e;

namespace {

// How long the responder's answers are watched from its start, and the devices after the last
// of them was made.
constexpr qint64 kAnswersMs = 20000;
constexpr qint64 kStaysMs = 17000;
// Ends a test whose devices are never all found; far beyond what a loaded machine takes.
constexpr int kFoundBoundMs = 120000;

class AvahiDiscoveryEndToEnd : public TSimNetFixture {
protected:
    AvahiDiscoveryEndToEnd() { FNeedZeroconf = false; }
    int FChanged = 0;
    int FRemoved = 0;
};

TEST_F(AvahiDiscoveryEndToEnd, EveryDeviceOfOneResponderIsFoundAsItsModelAndStays) {
    if (!QFileInfo::exists(QStringLiteral("/usr/sbin/avahi-daemon")))
        GTEST_SKIP() << "avahi-daemon is not installed";
    // One device of each of thirteen models.
    const TOTDeviceType types[] = {5, 6, 7, 18, 37, 20, 32, 35, 9, 12, 11, 30, 4};
    std::vector<dnstest::TAvahiService> services;
    std::vector<QString> serials;
    for (TOTDeviceType type : types) {
        ASSERT_TRUE(HasModelConstructor(type)) << "no model for type " << type;
        const QString serial = QStringLiteral("02:44:00:00:00:%1").arg(type, 2, 10, QChar('0'));
        serials.push_back(serial);
        services.push_back({QStringLiteral("Unit %1").arg(type),
                            8000 + type,
                            {{"hard_addr", serial},
                             {"devtype", QString::number(type)},
                             {"name", QStringLiteral("Unit %1").arg(type)},
                             {"dev_ver", "1.2.7"},
                             {"app_ver", "1.0.18"},
                             {"mem_state", "0"},
                             {"ip0", FNs.FarIP + "|255.255.255.0|1"}}});
    }

    TWarningLog warnings;
    // Subscribed for the fixture's life: the registry goes in its tear-down.
    TDNSServices::AddNotifyServiceChange(this, [this](TServiceAction AAction, TDNSService*) {
        FChanged += AAction == saChanged;
        FRemoved += AAction == saRemoved;
    });

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess avahi;
    // Stops the daemon however the test ends (its mounts go with its mount namespace).
    const TScopeExit stop("AvahiDiscoveryEndToEnd", [&avahi] {
        if (avahi.state() == QProcess::NotRunning) return;
        avahi.terminate();
        if (!avahi.waitForFinished(5000)) {
            avahi.kill();
            avahi.waitForFinished(5000);
        }
    });
    QString why;
    ASSERT_TRUE(dnstest::StartAvahi(avahi, FNs, dir.path(), QString(), why, services))
        << qPrintable(why);
    QElapsedTimer watch;
    watch.start();
    GetOTServer()->SendDiscover();

    auto missing = [&] {
        QStringList m;
        for (const QString& serial : serials)
            if (!GetOTServer()->getDevicesSN(serial)) m << serial;
        return m;
    };
    // The daemon probes its host name and services (about two seconds) before it answers; the
    // medium then makes the devices a few at a time, as fast as the machine lets it. What is
    // waited for is every service heard and every model made, however long a loaded machine
    // takes (the bound only ends a test that would wait for ever).
    ASSERT_TRUE(Until(
        [&] {
            return TDNSServices::getServicesCount(QStringLiteral("_osc._udp")) ==
                       int(std::size(types)) &&
                   OTMediaEthernet()->DevicesWaiting() == 0 && missing().isEmpty();
        },
        kFoundBoundMs))
        << "not found: " << qPrintable(missing().join(", ")) << " (the registry lists "
        << TDNSServices::getServicesCount(QStringLiteral("_osc._udp")) << " services, "
        << OTMediaEthernet()->DevicesWaiting() << " devices are still to be made)"
        << "\navahi-daemon said:\n"
        << avahi.readAll().constData();
    const qint64 madeMs = watch.elapsed();
    for (std::size_t i = 0; i < std::size(types); ++i) {
        IntfPtr<IDevice> dev = GetOTServer()->getDevicesSN(serials[i]);
        ASSERT_TRUE(dev) << qPrintable(serials[i]);
        const TDevInfo* info = GetModelDevInfo(types[i]);
        ASSERT_TRUE(info);
        EXPECT_EQ(dev->GetDevType(), types[i]);
        EXPECT_EQ(dev->NameType(), info->Name);
    }

    // Over 20 s of answers every service keeps its address and TXT, and nothing flaps; the
    // devices are watched for as long after their making as a quick machine watches them (it
    // makes them all within three seconds of the daemon's start), however late that was.
    const qint64 untilMs = std::max(kAnswersMs, madeMs + kStaysMs);
    WaitProcessingMessages([] { return false; },
                           int(std::max<qint64>(0, untilMs - watch.elapsed())));
    EXPECT_EQ(warnings.With(QStringLiteral("malformed service address")), QStringList());
    EXPECT_EQ(FChanged, 0);
    EXPECT_EQ(FRemoved, 0);
    EXPECT_EQ(GetOTServer()->DevicesCount(), int(std::size(types)));
    EXPECT_TRUE(missing().isEmpty()) << qPrintable(missing().join(", "));
    for (std::size_t i = 0; i < std::size(types); ++i) {
        const TDNSService* s =
            TDNSServices::getService(QStringLiteral("Unit %1").arg(types[i]), "local", "_osc._udp");
        ASSERT_TRUE(s) << types[i];
        EXPECT_EQ(s->FIP, FNs.FarIP);
        EXPECT_EQ(s->FPort, 8000 + types[i]);
        EXPECT_EQ(s->getStringValue("hard_addr"), serials[i]);
    }
}

} // namespace
