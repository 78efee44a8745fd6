/*
 * Keeps one process-wide UDP socket for the older-protocol devices, plus a table from a sender's
 * IPv4 number to the devices listening for it. Acquire hands out the shared link, and devices
 * register or move their address with Listen. Each incoming datagram is passed to every device
 * registered for its sender.
 */
#include "devcomm/older/OTEthernetLink.h"

#include "devcomm/older/OTEthernetDevice.h"

#include <QtGlobal>

namespace korvel {

namespace {

std::weak_ptr<TOTEthernetLink>& Shared() {
    // A weak reference, so the link dies with its last holder and the next Acquire builds and
    // binds a new one.
    static std::weak_ptr<TOTEthernetLink> link;
    return link;
}

} // namespace

std::shared_ptr<TOTEthernetLink> TOTEthernetLink::Acquire() {
    std::shared_ptr<TOTEthernetLink> link = Shared().lock();
    if (!link) {
        link.reset(new TOTEthernetLink);
        Shared() = link;
    }
    return link;
}

TOTEthernetLink::TOTEthernetLink() : FSocket(CreateUdpSocket()) {
    // The callback is set before the first bind attempt; if that bind fails, later Ready calls
    // retry it.
    FSocket->OnDatagram = [this](const TUdpDatagram& d) { Received(d); };
    Ready();
}

TOTEthernetLink::~TOTEthernetLink() {
    // Cleared before closing so that no datagram calls back into the destroyed link.
    FSocket->OnDatagram = nullptr;
    FSocket->Close();
}

bool TOTEthernetLink::Ready() {
    if (FBound) return true;
    // Port 0 lets the system pick the port. Broadcast stays off because this socket only sends to
    // single devices.
    if (FSocket->Bind(QHostAddress::AnyIPv4, 0)) {
        FSocket->SetBroadcast(false);
        FBound = true;
        FFailureReported = false;
        return true;
    }
    // Only the first failure is reported; later failed attempts stay silent.
    if (!FFailureReported) {
        FFailureReported = true;
        qWarning("Older devices: no UDP socket to reach them (%s); they cannot be connected "
                 "until one can be opened.",
                 qPrintable(FSocket->ErrorString()));
    }
    return false;
}

bool TOTEthernetLink::SendTo(const QByteArray& AData, const QHostAddress& AHost, quint16 APort) {
    return Ready() && FSocket->SendTo(AData, AHost, APort);
}

void TOTEthernetLink::Listen(TOTEthernetDevice* ADevice, quint32 AOld, quint32 ANew) {
    // Equal values change nothing, so repeating a registration never adds the device twice.
    if (AOld == ANew) return;
    if (AOld != 0) {
        auto it = FListeners.find(AOld);
        if (it != FListeners.end()) {
            it->removeOne(ADevice);
            // An emptied list is erased so the table keeps no keys without listeners.
            if (it->isEmpty()) FListeners.erase(it);
        }
    }
    if (ANew != 0) FListeners[ANew].append(ADevice);
}

void TOTEthernetLink::Received(const TUdpDatagram& ADatagram) {
    bool ok = false;
    const quint32 sender = ADatagram.Sender.toIPv4Address(&ok);
    // Senders without an IPv4 form are dropped.
    if (!ok) return;
    // Handing a datagram in only queues it for the device's receive thread.
    for (TOTEthernetDevice* d : FListeners.value(sender))
        d->ReceiveFrom(ADatagram.Sender, ADatagram.Data);
}

} // namespace korvel
