// The Ethernet medium: devices announced over DNS-SD as "_osc._udp" services, their TXT pairs
// read as discovery strings; and the Ethernet hardware interface of a device, with its two IP
// pairs and the UDP OSC server through which the device is reached.
//
// TXT data comes from anyone on the LAN: "hard_addr", "devtype", "ip0", "ip1" and the
// resolved "service_ip" are checked before anything is created; a service whose data is
// missing or malformed creates no device and leaves a log line saying why.
#pragma once

#include "devcomm/OT.Media.h"
#include "foundation/Clock.h"
#include "transport/System.mDNSSD.h"

#include <QStringList>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// A DNS-SD service as the medium reads it.
struct TOTServiceInfo {
    QString Instance;
    QString ServiceType; // "_osc._udp"
    QString Domain;      // "local"
    QString HostName;
    std::uint16_t Port = 0;
    QString IP;
    // Every address the host has now, IP among them (empty when only IP is known).
    QStringList Addresses;
    int Intf = 0;         // network interface index
    TStringsData Strings; // the TXT pairs in order
};

// What the medium asks of DNS-SD; bound to the DNS-SD registry (tests rebind them).
struct TOTEthernetDNSHooks {
    std::function<void(const QString& AServiceType, const QString& ADomain)> FindService;
    std::function<void(const TOTServiceInfo& AService, bool AOn)> RefreshService;
};
extern TOTEthernetDNSHooks EthernetDNSHooks;

class TEtherUserData : public TOTIntfUserData {
public:
    TEtherUserData(QString AInstance, int AIntf) : Instance(std::move(AInstance)), Intf(AIntf) {}
    QString Instance;
    int Intf = 0;
};

class TOTMediaEthernet : public TIaAObject, public virtual IOT_Media {
    KORVEL_INTERFACES(TIaAObject, IOT_Media)
public:
    QString Name() override { return QStringLiteral("Ethernet"); }
    void SendDiscover() override;
    TGUID MediaIntf() override { return IOT_Media_Intf_Ethernet::IID; }
    QString HardwareAddressTypeName() override { return QStringLiteral("MAC Address"); }

    // Most devices the device server holds for this medium to make one more: a service
    // naming a new hardware address beyond it makes no device (one log line until there is
    // room again); the devices already there keep working.
    static constexpr int MAX_DEVICES = 256;
    // Making a device model can take tens of ms, and one delivery of the registry may complete
    // hundreds of services. New devices are made a few at a time: in one go of the event loop
    // at most MAKE_PER_PASS, and none more once that go's making has taken MAKE_PASS_MS (its
    // first is always made, however late); the rest wait, in the order they were found, and the
    // event loop runs before the next go. What their services say meanwhile waits behind them and
    // is applied, in order, once the device is made; a goodbye of a waiting service takes it back
    // unmade.
    static constexpr int MAKE_PER_PASS = 4;
    static constexpr int MAKE_PASS_MS = 4;

    // A change of a DNS-SD service.
    void ServiceChanged(TServiceAction AAction, const TOTServiceInfo& AService);
    // Hears of the registry's service changes (again after the registry was replaced).
    void Subscribe();
    // Devices found and still to be made.
    int DevicesWaiting() const { return static_cast<int>(FWaiting.size()); }

protected:
    void BeforeDestruction() override;

private:
    // What the services of a device under update said while it restarted, settled once its
    // update has ended.
    struct THeldForUpdate {
        // By service instance: goodbyes that left the device listed, each taken back by the
        // next announcement of that service; those left when the update ends apply then.
        std::map<QString, int> Goodbyes;
        // By service instance: announcements of another device type, made into that type's
        // model once the update has ended (the update goes on with the model it began with).
        // The goodbye of such a service takes its announcement back.
        struct TOtherType {
            TOTServiceInfo Service;
            // The server counts a report of the service (it was heard before as the type
            // updated); not so for one that came back, or newly, as the other type.
            bool Counted = false;
        };
        std::map<QString, TOtherType> OtherType;
        // When the device went down in the restart under way (ClockMs): the last of its
        // services the registry held said goodbye. It is back once it is heard a restart's pause
        // after that, not before: a cache that still holds its record may answer for it at once,
        // and an answer heard before the goodbye may be delivered after it.
        std::optional<std::int64_t> DownAtMs;
        IntfPtr<IMsgServer> Messages; // the device's, where it tells that its update ended
    };
    // What is held for the device under update (made on first use); nothing when the device
    // cannot tell when its update ends.
    THeldForUpdate* HoldForUpdate(IDevice* ADevice, const QString& AHardAddr);
    // Takes back one goodbye of the service held for the device, if there is one: its
    // announcement is then no new report, the server still counts the one that goodbye left in
    // place.
    bool TakeBackGoodbye(const QString& AHardAddr, const QString& AInstance);
    // Whether what is heard now of ADevice, under update with hardware address AHardAddr, comes
    // too soon after it went down to be its return.
    bool DownTooShortAgo(IDevice* ADevice, const QString& AHardAddr) const;
    // Drops what is held for the device, and stops listening to it.
    THeldForUpdate ForgetHeld(const QString& AHardAddr);
    // The device's update has ended: what was held for it applies.
    void UpdateEnded(const QString& AHardAddr);

    struct TWaitingChange {
        TServiceAction Action;
        TOTServiceInfo Service;
    };
    // Whether a change of the device with hardware address AHard waits (for the device to be
    // made, or behind changes already waiting); false when it is to be handled now.
    bool WaitsForMaking(TServiceAction AAction, const TOTServiceInfo& AService,
                        const QString& AHard, bool AKnown);
    // Whether one more device may be made in this go of the event loop (and counts it).
    bool MayMakeNow();
    // The next go: makes the waiting devices, within its bound.
    void MakeWaiting();

    bool FRefusing = false; // a newcomer was refused since the server last had room
    // By hardware address: what is held for devices under update.
    std::map<QString, THeldForUpdate> FHeld;
    // The changes waiting for their device to be made, by hardware address, and the order in
    // which those devices were found.
    std::map<QString, std::vector<TWaitingChange>> FWaiting;
    std::deque<QString> FWaitingOrder;
    bool FGoOpen = false; // a go of the event loop is counting what it makes
    std::int64_t FGoStartMs = 0;
    int FGoMade = 0;
    bool FMaking = false;           // MakeWaiting is under way
    bool FReplaying = false;        // the next ServiceChanged is a waiting change handled now
    std::unique_ptr<TTimer> FGoEnd; // ends the go under way
};

class TOTIntf_Ethernet : public TOTIntf, public virtual IOT_Media_Intf_Ethernet {
    KORVEL_INTERFACES(TOTIntf, IOT_Media_Intf_Ethernet)
public:
    explicit TOTIntf_Ethernet(IDevice* ADevOwner);

    int IPPairCount() override { return static_cast<int>(FIPPairs.size()); }
    TIPPair getIPPair(int Index) override;
    void setIPPair(int Index, const TIPPair& APair) override;
    int GetLocalPort() override;
    int GetDevicePort() override;
    void SetLocalPort(int Value) override;
    TIPPair IPPairUsed() override;

    // Sends the pair at Index to the device ("/osc/setNetInfo").
    virtual void SendNetInfo(int Index);
    // Every address the device's host has now, whatever network each was heard on (empty when
    // only the service's address is known): the next strings applied choose the device's
    // destination among them and the service's address.
    void SetHostAddresses(const QStringList& AAddresses) { FHostAddresses = AAddresses; }

protected:
    void ApplyStrings(const TStringsData& AStrings) override;
    bool DoCanReachDevice() override;
    bool DoIsActive() override;
    IntfPtr<IOT_Media> DoMedia() override;
    void DoActiveSearchForDevice(bool AOn) override;

private:
    std::vector<TIPPair> FIPPairs;
    QStringList FHostAddresses;
};

// An "ip0"/"ip1" value: "IP|mask", "IP|mask|enabled" or "IP|mask|gateway|enabled". Nothing
// when the addresses or the flag are malformed.
std::optional<TIPPair> ParseIPPairValue(const QString& AValue, bool AFirst);
// Checks the TXT keys that decide whether and how a device is created; empty when they are
// sound, else the reason.
QString CheckServiceStrings(const TOTServiceInfo& AService);

TOTServiceInfo ServiceInfoFromDNS(const TDNSService& AService);

void InitOTMediaEthernet();
void FinalizeOTMediaEthernet();
TOTMediaEthernet* OTMediaEthernet();
IntfPtr<IOT_Media_Intf> CreateOTIntfEthernet(IDevice* ADevice);

} // namespace korvel
