// TOTEthernetLink: the one UDP socket that every older-protocol Ethernet device of the
// process sends from and hears on. The protocol asks nothing of the controller's port (a
// device answers whatever port the packet came from), so the devices share one socket bound
// to any address and a system-chosen port, and a datagram goes to the devices that listen for
// its sender's address. A process that hears of many devices therefore holds one descriptor
// for all of them, not one each.
//
// The link lives while a device holds it (Acquire); it is made, and its socket bound, by the
// first. A bind that fails is reported once and tried again at the next use, so the devices
// come back when descriptors are free again. GUI thread only.
#pragma once

#include "transport/UdpSocket.h"

#include <QHash>
#include <QList>

#include <memory>

namespace korvel {

class TOTEthernetDevice;

class TOTEthernetLink {
public:
    // The link the devices share, made when none lives.
    static std::shared_ptr<TOTEthernetLink> Acquire();
    ~TOTEthernetLink();
    TOTEthernetLink(const TOTEthernetLink&) = delete;
    TOTEthernetLink& operator=(const TOTEthernetLink&) = delete;

    // ADevice hears the datagrams from ANew (0: from nobody) instead of those from AOld.
    void Listen(TOTEthernetDevice* ADevice, quint32 AOld, quint32 ANew);
    // The devices that hear AAddress, the latest to listen last.
    QList<TOTEthernetDevice*> ListenersOf(quint32 AAddress) const {
        return FListeners.value(AAddress);
    }

    // True when the socket is bound (binding it again when the last attempt failed).
    bool Ready();
    // True when the whole datagram went out.
    bool SendTo(const QByteArray& AData, const QHostAddress& AHost, quint16 APort);

private:
    TOTEthernetLink();
    void Received(const TUdpDatagram& ADatagram);

    std::unique_ptr<IUdpSocket> FSocket;
    bool FBound = false;
    bool FFailureReported = false;
    QHash<quint32, QList<TOTEthernetDevice*>> FListeners;
};

} // namespace korvel
