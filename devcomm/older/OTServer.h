// TOstrelServer: discovery of the older devices on UDP port 1000 and routing of their
// datagrams.
//
// One socket listens on 0.0.0.0:1000 with broadcast on; a discovery goes out as a directed
// broadcast on every local IPv4 network, once big-endian and once little-endian. Datagrams
// from the host's own addresses (its own broadcasts) are dropped; discover replies are
// queued and registered on the GUI thread one a tick of the 1 ms checker (a timer of the one
// clock), the oldest first, however many wait; everything else goes to the device whose
// address sent it. At most MaxDevices devices are listed: a newcomer beyond them is refused
// (said once until there is room again), so that a flood of replies cannot eat the program's
// memory, threads or descriptors. Port 1000 is privileged: without
// cap_net_bind_service the server says so (BindError) and older devices cannot be found.
#pragma once

#include "devcomm/older/OTEthernetDevice.h"

#include <QHash>
#include <QList>

#include <functional>

namespace korvel {

// One IPv4 address of the host with its mask.
struct TOwnIPv4Address {
    quint32 Address = 0;
    quint32 Mask = 0;
    bool Loopback = false;
};

// The host's IPv4 addresses, from the adapter list (TIPInfo). Read when the server starts and
// again before every discovery; datagrams from any of them are the program's own.
extern std::function<QList<TOwnIPv4Address>()> GetOwnIPv4Addresses;

// Creates the device class registered for a device type number; nullptr when none is.
// The device-class list binds it.
extern std::function<IntfPtr<TOTEthernetDevice>(std::uint16_t ADevType, const QString& APhyAddr)>
    OTCreateDeviceFromType;

class TOstrelServer;

// A medium on which discovery goes out and datagrams come in.
class TOTMediaServer {
public:
    explicit TOTMediaServer(TOstrelServer* AServer) : fServer(AServer) {}
    virtual ~TOTMediaServer() = default;
    virtual void BroadCast(const QByteArray& ABytes) = 0;

protected:
    TOstrelServer* fServer; // the owner
};

class TOTMEthernetServer : public TOTMediaServer {
public:
    explicit TOTMEthernetServer(TOstrelServer* AServer);
    ~TOTMEthernetServer() override;
    void BroadCast(const QByteArray& ABytes) override;
    // Empty when port 1000 is ours; else why not, for the operator.
    const QString& BindError() const { return fBindError; }

private:
    void Received(const TUdpDatagram& ADatagram);

    std::unique_ptr<IUdpSocket> fUDPServer;
    QString fBindError;
    QList<TOwnIPv4Address> fOwnAddresses;
};

class TOstrelServer : public TIaAObject {
public:
    // The most devices listed at once.
    static constexpr int MaxDevices = 256;

    TOstrelServer();
    ~TOstrelServer() override;

    // The one server while it lives; nullptr otherwise.
    static TOstrelServer* Instance();

    void SendDiscover();
    void BeginDeviceUpdate() { FDeviceUpdating = true; }
    void EndDeviceUpdate() { FDeviceUpdating = false; }
    IntfPtr<TOTEthernetDevice> getDevice(int AIndex) const;
    IntfPtr<TOTEthernetDevice> getDeviceByPhyAddr(const QString& APhyAddr) const;
    int DevicesCount() const { return static_cast<int>(fDevicesList.size()); }
    // Empty when the server listens on port 1000.
    QString BindError() const;
    // Takes a listed device out of the list (telling the listeners it was removed); the
    // device is let go once the caller's work is done. False when it is not listed.
    bool UnlistDevice(const TOTClient* ADevice);

    void SetOnConnected(TDeviceNotifyEvent E) { fOnConnected = std::move(E); }
    void SetOnDisconnected(TDeviceDisconnectEvent E) { fOnDisconnected = std::move(E); }
    void SetOnDeviceNotify(TUpdatedDeviceEvent E) { fOnDeviceNotify = std::move(E); }

    // A datagram from a media server (GUI thread): APhyAddr is the device whose address
    // sent it, empty when none.
    void Route(const QString& APhyAddr, const TUdpDatagram& ADatagram);
    // The physical address of the listed device at that address; empty when none.
    QString PhyAddrOfSender(const QHostAddress& ASender) const;

    // One tick of the 1 ms checker now, besides its own: registers the oldest queued discover
    // reply.
    void CheckerTick() { fIncomingPacketsList.RunPass(); }

protected:
    void BeforeDestruction() override;

private:
    void HandleReply(const TUdpDatagram& ADatagram);
    void RegisterReply(const pkt_respuestaDiscover& AReply, const QHostAddress& ASender);
    void HookDevice(TOTEthernetDevice* ADevice);
    void RemoveDevice(int AIndex);
    int IndexOf(const TOTClient* ADevice) const;

    bool FDeviceUpdating = false;
    bool fDestroying = false;
    std::vector<std::unique_ptr<TOTMediaServer>> fMediaServers;
    // Discover replies, the checker: one registered a tick, the next tick 1 ms after a tick
    // that left some (on the one clock); a flood beyond the bound is dropped.
    TGuiThreadQueue fIncomingPacketsList;
    QList<IntfPtr<TOTEthernetDevice>> fDevicesList;
    // The listed devices by physical address.
    QHash<QString, TOTEthernetDevice*> fByPhyAddr;
    // The socket the devices share, which knows the address each of them listens for: the
    // look-up of a datagram's sender.
    std::shared_ptr<TOTEthernetLink> fLink;
    bool fRefusalSaid = false; // since the list was last full
    QObject fContext; // releases removed devices after the call that removed them
    TDeviceNotifyEvent fOnConnected;
    TDeviceDisconnectEvent fOnDisconnected;
    TUpdatedDeviceEvent fOnDeviceNotify;
};

} // namespace korvel
