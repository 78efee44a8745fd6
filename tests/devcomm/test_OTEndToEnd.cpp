// From an announced service to a connected model talking OSC with a simulated device over
// loopback (the tests run in a private network namespace), and back to nothing when the
// service goes.
#include "DeviceTestSupport.h"

#include "devcomm/OT.Media.Ethernet.h"
#include "osc/OSC.UDP.h"
#include "foundation/WaitLoop.h"
#include "transport/IPInfo.h"
#include "transport/UdpSocket.h"

#include <QHostAddress>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::devtest;

namespace {

// Matches the "devtype" of the announced TXT data and of the info reply below, so the factory
// registered for it in the test creates a TSimModel.
constexpr TOTDeviceType TYPE = 33;
constexpr quint16 SIM_PORT = 18300;

// The simulated device: answers "/osc/info" with its identification, on the port the
// controller announced with "/osc/fport".
class TSimDevice {
public:
    TSimDevice() {
        FSocket = CreateUdpSocket();
        EXPECT_TRUE(FSocket->Bind(QHostAddress::LocalHost, SIM_PORT, true));
        FSocket->OnDatagram = [this](const TUdpDatagram& d) { Received(d); };
    }
    // Stays 0 until "/osc/fport" arrives, and until then "/osc/info" queries are dropped without
    // an answer.
    int ReplyPort = 0;
    int InfoQueries = 0;

private:
    // Datagrams that do not parse as OSC are ignored; "/osc/fport" sets the reply port only when
    // it carries exactly one parameter, and each answered "/osc/info" counts one query.
    void Received(const TUdpDatagram& d) {
        auto m = CreateOSCMethod();
        if (!m->FromOSCBytes(d.Data, false)) return;
        const QString address = m->OSCMethodAddress();
        if (address == QLatin1String("/osc/fport") && m->OSCParameterCount() == 1) {
            ReplyPort = m->getParameters(0)->AsInt();
        } else if (address == QLatin1String("/osc/info") && ReplyPort > 0) {
            ++InfoQueries;
            auto r = CreateOSCMethod();
            r->FromFootprint(OSCFootprint_InfoReply);
            // The identification repeats the service's "hard_addr" and "devtype", so the reply
            // names the same device the DNS-SD announcement did.
            r->getParameters(0)->SetAsString(QStringLiteral("hard_addr=5E:1A;devtype=33;"));
            FSocket->SendTo(r->AsOSCBytes(), QHostAddress::LocalHost,
                            static_cast<quint16>(ReplyPort));
        }
    }
    std::unique_ptr<IUdpSocket> FSocket;
};

// A model that connects when its device answers "/osc/info".
class TSimModel : public TTestDevice {
public:
    TSimModel() : TTestDevice(TestInfo(TYPE)) {}
    IntfPtr<IOT_Media_Intf> Eth;

protected:
    // The Ethernet interface is created once the object is fully built, with the model passed as
    // its owner; BeforeDestruction drops it after the base class's own step.
    void AfterConstructionSafe() override {
        TTestDevice::AfterConstructionSafe();
        Eth = CreateEthernetIntf(this);
    }
    void BeforeDestruction() override {
        TTestDevice::BeforeDestruction();
        Eth.reset();
    }
    // The receiver is added before the query is sent, so an early reply is not missed, and it is
    // removed before returning because its handler writes to the local "answered", which no longer
    // exists after this call.
    bool DoConnect() override {
        auto server = Eth->GetOSCServer();
        auto receiver = CreateOSCMethodReceiver();
        bool answered = false;
        receiver->AddOSCMethod(OSCFootprint_InfoReply,
                               [&](IOSCServer*, IOSCMethod*) { answered = true; });
        server->AddReceiver(receiver.get());
        auto query = CreateOSCMethod();
        query->FromFootprint(OSCFootprint_Info);
        server->SendOSCMethod(query.get());
        // Runs the event loop for at most 2000 ms; the result comes from "answered", not from the
        // wait.
        WaitProcessingMessages([&] { return answered; }, 2000);
        server->RemoveReceiver(receiver.get());
        return answered;
    }
};

} // namespace

TEST(OTEndToEnd, AnnouncedDeviceIsCreatedReachedAndLost) {
    // CreateIPInfo is swapped for the loopback variant and FinalizeIPInfo called right after; the
    // saved value is put back, followed by another FinalizeIPInfo, at the end.
    const auto savedIP = CreateIPInfo;
    CreateIPInfo = LoopbackIPInfo;
    FinalizeIPInfo();
    ClearDeviceRegistry();
    RegisterDevice(TestInfo(TYPE),
                   [] { return IntfPtr<IDevice>(TIaAObject::Create<TSimModel>()); });
    InitializeOTServer();
    InitOTMediaEthernet();
    auto notifier = TIaAObject::Create<TRecordingNotifier>();
    GetOTServer()->RegisterDeviceNotification(notifier.get());
    GetOTServer()->SetActive(true);

    TSimDevice sim;
    TOTServiceInfo service;
    service.Instance = QStringLiteral("Sim");
    service.ServiceType = QStringLiteral("_osc._udp.");
    service.Port = SIM_PORT;
    service.IP = QStringLiteral("127.0.0.1");
    service.Strings = {{QStringLiteral("hard_addr"), QStringLiteral("5E:1A")},
                       {QStringLiteral("devtype"), QStringLiteral("33")},
                       {QStringLiteral("dev_ver"), QStringLiteral("1.9.51")},
                       {QStringLiteral("app_ver"), QStringLiteral("1.2.3")},
                       {QStringLiteral("ip0"), QStringLiteral("127.0.0.1|255.0.0.0|1")}};
    // The service arrives as the DNS-SD registry reports it, after the server asked for it.
    TDNSServices::CreateClass(TDNSServices::DNSSD_MULTICAST_ANSWERS);
    GetOTServer()->SendDiscover();
    // Discovery must have started a browse for the OSC service type before any service is
    // delivered.
    EXPECT_TRUE(TDNSServices::getSearchingForService(QStringLiteral("_osc._udp")));
    // Each call builds a fresh TDNSService from the same data and hands it to the registry, so
    // adding and removing name the same instance.
    auto Announce = [&](TServiceAction AAction) {
        auto dns = std::make_unique<TDNSService>();
        dns->FInstance = service.Instance;
        dns->FServiceType = service.ServiceType;
        dns->FDomain = QStringLiteral("local");
        dns->FPort = service.Port;
        dns->FIP = service.IP;
        for (const auto& p : service.Strings)
            dns->FStrings.push_back({p.Key, p.Value});
        TDNSServices::Instance()->ServiceChanged(AAction, std::move(dns));
    };
    Announce(saAdded);

    ASSERT_TRUE(EthernetDevicesMade());
    ASSERT_EQ(notifier->Notices.size(), 1u);
    IntfPtr<IDevice> dev(notifier->Notices[0].Device);
    EXPECT_EQ(dev->GetDevType(), TYPE);
    EXPECT_TRUE(dev->IsConnectable());
    // Connect runs DoConnect, which sends one "/osc/info", hence exactly one query seen by the
    // simulated device.
    EXPECT_TRUE(dev->Connect());
    EXPECT_EQ(sim.InfoQueries, 1);
    EXPECT_EQ(DeviceStateText(dev.get()), QStringLiteral("Connected"));

    // The device goes silent: the registry reports its service removed.
    Announce(saRemoved);
    // The removal yields a second notice for the device, leaving it disconnected.
    ASSERT_EQ(notifier->Notices.size(), 2u);
    EXPECT_EQ(notifier->Notices[1].Notification, dnRemoved);
    EXPECT_FALSE(dev->IsConnected());
    EXPECT_EQ(DeviceStateText(dev.get()), QStringLiteral("Disconnected"));

    // The listener and the test's reference to the device go first, then media, DNS-SD, server and
    // registry; afterwards no OSC link UDP sockets may remain.
    GetOTServer()->UnregisterDeviceNotification(notifier.get());
    dev.reset();
    FinalizeOTMediaEthernet();
    TDNSServices::FreeClass();
    FinalizeOTServer();
    ClearDeviceRegistry();
    CreateIPInfo = savedIP;
    FinalizeIPInfo();
    EXPECT_EQ(OSCLinkUdpSocketCount(), 0);
}
