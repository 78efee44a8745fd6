// Splitting an SRV record's names into instance, service type and domain.
#include "transport/System.mDNSSD.Utils.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(DNSNames, ServiceNamesFromSRV) {
    struct TCase {
        const char* Name;
        const char* Target;
        const char* Instance;
        const char* Type;
        const char* Domain;
    } cases[] = {
        // A device names its service after its host.
        {"node7._osc._udp.local", "node7.local", "node7", "_osc._udp", "local"},
        {".node7._osc._udp.local.", ".node7.local.", "node7", "_osc._udp", "local"},
        // Other responders name the service freely, the host differently.
        {"Stage Left._osc._udp.local", "myhost.local", "Stage Left", "_osc._udp", "local"},
        {"v1.2 unit._osc._udp.local", "h.local", "v1.2 unit", "_osc._udp", "local"},
        // Too short to hold a service type.
        {"local", "x", "", "", ""},
    };
    for (const auto& c : cases) {
        const TServiceNames n = ServiceNamesFromSRV(c.Name, c.Target);
        EXPECT_EQ(n.Instance, c.Instance) << c.Name;
        EXPECT_EQ(n.ServiceType, c.Type) << c.Name;
        EXPECT_EQ(n.Domain, c.Domain) << c.Name;
    }
}

TEST(DNSNames, Routines) {
    EXPECT_EQ(DomainFromName("a._osc._udp.local."), "local");
    EXPECT_EQ(DomainFromName("nodots"), "");
    EXPECT_EQ(InstanceFromTarget("node7.local", "local"), "node7");
    EXPECT_EQ(InstanceFromTarget("node7.lan", "local"), "");
    EXPECT_EQ(ServiceTypeFromName("node7._osc._udp.local", "node7", "local"), "_osc._udp");
    EXPECT_EQ(ServiceTypeFromName("x._osc._udp.lan", "node7", "local"), "");
}
