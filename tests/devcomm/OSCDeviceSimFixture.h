// An OSC device of the console talking over UDP on loopback to a simulated device, directly
// or through a seeded lossy relay.
#pragma once

#include "LossyUdpRelay.h"
#include "OSCDeviceTestSupport.h"
#include "OSCSimDevice.h"

#include <gtest/gtest.h>

namespace korvel::simtest {

// A console OSC device linked over loopback UDP to a simulated device; a test calls Make before
// using any member, and TearDown releases them.
class OSCSimFixture : public ::testing::Test {
protected:
    // ASeed 0: no relay.
    void Make(std::uint32_t ASeed = 0, TRelayFaults AFaults = {}) {
        // The simulated device is created first so its bound port is known; with a nonzero seed a
        // relay stands in front of it, and the console is pointed at the relay's console port
        // instead.
        Sim = std::make_unique<TOSCSimDevice>();
        quint16 port = Sim->Port();
        if (ASeed != 0) {
            Relay = std::make_unique<TLossyUdpRelay>(Sim->Port(), ASeed, AFaults);
            port = Relay->ConsolePort();
        }
        Server = CreateMsgServer();
        // The console device is created with test info 7 and version 1.2.3 and gets the UDP link
        // to the chosen port as its hardware interface.
        Dev = CreateOSCDevice(nullptr, devtest::TestInfo(7, QStringLiteral("1.2.3")), Server, {},
                              CreateOSCMethodReceiver());
        Osc = Dev.As<IOSCDevice>();
        Link = TIaAObject::Create<TSimLinkIntf>(Dev.get(), port);
        Dev->AddHwIntf(Link.get());
    }
    void TearDown() override {
        // Releases the console side first, the device before its link, and the relay and simulated
        // device last.
        Osc.reset();
        Dev.reset();
        Link.reset();
        Relay.reset();
        Sim.reset();
    }
    // What discovery reports for the device.
    static TStringsData Strings(const char* AAppVer = "1.2.3") {
        return {{QStringLiteral("dev_ver"), QStringLiteral("0.9.51")},
                {QStringLiteral("app_ver"), QString::fromLatin1(AAppVer)}};
    }
    // A message with one integer argument, its address set unresolved.
    static IntfPtr<IOSCMethod> Numbered(const QString& AAddress, int AValue) {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        m->SetOSCMethodAddressUnresolved(AAddress);
        m->OSCCreateParameter(opInteger)->SetAsInt(AValue);
        return m;
    }

    // The shortened device timings last as long as the fixture.
    TShortTimings Timings;
    std::unique_ptr<TOSCSimDevice> Sim;
    std::unique_ptr<TLossyUdpRelay> Relay;
    IntfPtr<IMsgServer> Server;
    IntfPtr<IDevice> Dev;
    IntfPtr<IOSCDevice> Osc;
    IntfPtr<TSimLinkIntf> Link;
};

} // namespace korvel::simtest
