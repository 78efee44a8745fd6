// The end-to-end tests' fixture: a network namespace of the test's own with a far end on a veth
// pair, the device server with the Ethernet medium and the own multicast DNS client, the DMX
// output and the device models. Skips (with the reason) without root or, for the tests whose
// devices announce themselves with it, python3-zeroconf.
#pragma once

#include "SimPelNet.h"

#include "devcomm/Intf.OT.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Server.h"
#include "devices/ModelRegistration.h"
#include "dmx/DMXOutput.h"
#include "foundation/WaitLoop.h"
#include "osc/OSC.UDP.h"
#include "tests/transport/DNSTestNet.h"
#include "transport/IPInfo.h"
#include "transport/System.mDNSSD.h"
#include "tests/support/WaitFor.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace korvel::e2e {

// Whether python3 has zeroconf: looked up, not imported, and waited for as long as a busy
// machine takes (a check cut short would say it is missing).
inline bool HaveZeroconf() {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import importlib.util, sys; "
                            "sys.exit(importlib.util.find_spec('zeroconf') is None)")});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

template <class Pred> bool Until(Pred APred, int AMs = 5000) {
    return korvel::test::WaitFor(APred, AMs);
}

class TSimNetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (FNeedZeroconf && !HaveZeroconf()) GTEST_SKIP() << "python3-zeroconf is not installed";
        QString why;
        // A socket stays in the network namespace it was opened in: the links' idle ports
        // kept from an earlier test are let go before this test moves to a namespace of its own.
        ReleaseIdleOSCLinkPorts();
        if (!FNs.Create(why)) GTEST_SKIP() << qPrintable(why);
        if (FSecondNetwork && !FNs.AddSecondNetwork(why)) GTEST_SKIP() << qPrintable(why);
        // The adapters are those of the namespace just made.
        FinalizeIPInfo();
        ClearDeviceRegistry();
        InitializeOTServer();
        InitOTMediaEthernet();
        TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
        InitializeDMXOutput();
        InitializeDevices();
        GetOTServer()->SetActive(true);
        FStarted = true;
    }
    void TearDown() override {
        if (FStarted) {
            FinalizeDevices();
            FinalizeDMXOutput();
            FinalizeOTMediaEthernet();
            TDNSServices::FreeClass();
            FinalizeOTServer();
            ClearDeviceRegistry();
        }
        FinalizeIPInfo();
    }

    // Asks for devices until the server holds one of the serial number.
    IntfPtr<IDevice> Discover(const QString& ASerial) {
        IntfPtr<IDevice> dev;
        WaitProcessingMessages(
            [&] {
                dev = GetOTServer()->getDevicesSN(ASerial);
                if (dev) return true;
                if (FSinceDiscover.elapsed() > 1000 || !FSinceDiscover.isValid()) {
                    GetOTServer()->SendDiscover();
                    FSinceDiscover.start();
                }
                return false;
            },
            20000);
        return dev;
    }

    dnstest::TFarNamespace FNs;
    QElapsedTimer FSinceDiscover;
    bool FStarted = false;
    bool FNeedZeroconf = true;   // cleared by tests whose devices announce themselves otherwise
    bool FSecondNetwork = false; // set by tests whose far host is on two of our networks
};

// Keeps the warnings logged while it lives, and passes them on.
class TWarningLog {
public:
    TWarningLog() {
        Lines().clear();
        Previous() = qInstallMessageHandler(&Handle);
    }
    ~TWarningLog() { qInstallMessageHandler(Previous()); }
    TWarningLog(const TWarningLog&) = delete;
    TWarningLog& operator=(const TWarningLog&) = delete;
    // The warnings that hold APart.
    QStringList With(const QString& APart) const { return Lines().filter(APart); }

private:
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }
    static QtMessageHandler& Previous() {
        static QtMessageHandler previous = nullptr;
        return previous;
    }
    static void Handle(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText) {
        if (AType == QtWarningMsg) Lines() << AText;
        if (Previous()) Previous()(AType, AContext, AText);
    }
};

} // namespace korvel::e2e
