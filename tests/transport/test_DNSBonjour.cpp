// The back end over the DNS-SD library (Avahi's compatibility library), against
// avahi-daemon with its own D-Bus in a namespace of the test's own: the static service is
// found with its address, and its withdrawal arrives as a removal on the GUI thread.
#include "foundation/ScopeExit.h"
#include "foundation/WaitLoop.h"
#include "transport/System.mDNSSD.h"
#include "transport/mDNS_SD.Bonjour.h"
#include "transport/mDNS_SD.Custom.h"
#include "transport/mDNS_SD.h"

#include "tests/transport/DNSTestNet.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

using namespace korvel;
using namespace korvel::dnstest;

namespace {

struct TSeen {
    TServiceAction Action;
    QString Instance;
    Qt::HANDLE Thread;
};

} // namespace

TEST(DNSBonjour, TheLibraryIsUsedOnlyWhenAskedFor) {
    InitializeDNSServices();
    if (!BonjourLibraryLoaded()) GTEST_SKIP() << "libdns_sd.so.1 is not installed";
    TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
    EXPECT_FALSE(TDNSServices::Instance()->ServicesBrowser()->UsesLibrary());
    // With the library loaded the own client asks for multicast answers even without flag 2.
    TDNSServices::CreateClass(0);
    auto* own =
        dynamic_cast<TDNSSDClientIndy*>(TDNSServices::Instance()->ServicesBrowser()->BackEnd());
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->UseMCastResponses());
    TDNSServices::CreateClass(TDNSServices::DNSSD_USE_LIBRARY);
    EXPECT_TRUE(TDNSServices::Instance()->ServicesBrowser()->UsesLibrary());
    FinalizeDNSServices();
    EXPECT_EQ(TDNSServices::Instance(), nullptr);
    EXPECT_FALSE(BonjourLibraryLoaded());
}

TEST(DNSBonjour, BrowsesResolvesAndLosesAServiceOfAvahi) {
    TFarNamespace ns;
    QString why;
    if (!ns.Create(why)) GTEST_SKIP() << qPrintable(why);
    if (!LoadDNSSDLibrary()) GTEST_SKIP() << "libdns_sd.so.1 is not installed";
    // The tests after this one find the process as it was: no library, no bus of this test.
    const TScopeExit restore("DNSBonjour", [] {
        FinalizeDNSServices();
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qunsetenv("AVAHI_COMPAT_NOWARN");
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile busConf(dir.filePath("bus.conf"));
    ASSERT_TRUE(busConf.open(QIODevice::WriteOnly));
    const QString bus = "unix:path=" + dir.filePath("bus");
    busConf.write(
        QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                "<busconfig><type>system</type><listen>%1</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                "</policy></busconfig>")
            .arg(bus)
            .toLatin1());
    busConf.close();
    QProcess dbus;
    dbus.setProcessChannelMode(QProcess::MergedChannels);
    dbus.start("dbus-daemon", {"--config-file=" + busConf.fileName(), "--nofork", "--nopidfile"});
    if (!dbus.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon cannot be started";
    WaitProcessingMessages([&] { return QFile::exists(dir.filePath("bus")); }, 5000);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.toLatin1());
    qputenv("AVAHI_COMPAT_NOWARN", "1");

    QProcess avahi;
    if (!StartAvahi(avahi, ns, dir.path(), bus, why)) GTEST_SKIP() << qPrintable(why);
    // The daemon must own its bus name before the library can browse.
    WaitProcessingMessages([] { return false; }, 1500);

    std::vector<TSeen> seen;
    TDNSServices::CreateClass(TDNSServices::DNSSD_USE_LIBRARY);
    ASSERT_TRUE(TDNSServices::Instance()->ServicesBrowser()->UsesLibrary());
    TDNSServices::AddNotifyServiceChange(&seen, [&](TServiceAction a, TDNSService* s) {
        seen.push_back({a, s->FInstance, QThread::currentThreadId()});
    });
    TDNSServices::FindService("_osc._udp", "local");
    TDNSServices::FindService("_osc._udp", "local"); // one browse per type and domain

    const bool found =
        WaitProcessingMessages([&] { return TDNSServices::getServicesCount("_osc._udp") > 0; },
                               15000) == TWaitResult::Done;
    if (!found) {
        TDNSServices::FreeClass();
        avahi.terminate();
        dbus.terminate();
        avahi.waitForFinished(3000);
        dbus.waitForFinished(3000);
        FAIL() << "avahi-daemon said:\n" << avahi.readAll().constData();
    }
    TDNSService* s = TDNSServices::getService("Stage Left", "local", "_osc._udp");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FPort, 8123);
    EXPECT_EQ(s->FHostName, "kdnsdev.local");
    EXPECT_EQ(s->FIP, ns.FarIP);
    EXPECT_GT(s->FIntf, 0);
    EXPECT_EQ(s->getStringValue("devtype"), "17");
    EXPECT_EQ(s->getStringValue("ip1"), "169.254.7.7");

    // A refresh resolves the service again: it is heard unchanged.
    TDNSServices::RefreshService(s, true);
    EXPECT_EQ(WaitProcessingMessages(
                  [&] { return !seen.empty() && seen.back().Action == saRedetected; }, 10000),
              TWaitResult::Done);
    TDNSServices::RefreshService(s, false);

    // The service is withdrawn: the daemon reloads its service folder on SIGHUP.
    QFile::remove(dir.filePath("services/osc.service"));
    ::kill(static_cast<pid_t>(avahi.processId()), SIGHUP);
    EXPECT_EQ(WaitProcessingMessages(
                  [&] { return TDNSServices::getServicesCount("_osc._udp") == 0; }, 10000),
              TWaitResult::Done);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().Action, saAdded);
    EXPECT_EQ(seen.back().Action, saRemoved);
    EXPECT_EQ(seen.back().Instance, "Stage Left");
    for (const auto& e : seen)
        EXPECT_EQ(e.Thread, QThread::currentThreadId());

    TDNSServices::FreeClass();
    avahi.terminate();
    dbus.terminate();
    avahi.waitForFinished(3000);
    dbus.waitForFinished(3000);
}
