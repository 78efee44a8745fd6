/*
 * Connects one older-protocol device to the shared UDP link. A discovery reply sets the device's
 * address and registers it with the link under that address. The link then hands datagrams from
 * that address back through ReceiveFrom, and sends are queued onto the socket's thread before
 * going to port 1000. The number registered with the link is kept in fHeardAt, so each later
 * address change and the destructor can move or drop exactly that registration.
 */
#include "devcomm/older/OTEthernetDevice.h"

#include "devcomm/older/funcionesRed.h"
#include "foundation/WaitLoop.h"

namespace korvel {

TOTEthernetDevice::TOTEthernetDevice(const QString& APhyAddr, TOTClientTiming ATiming)
    : TOTClient(ATiming), fPhyAddr(APhyAddr), fLink(TOTEthernetLink::Acquire()) {}

TOTEthernetDevice::~TOTEthernetDevice() {
    // Drops the link's pointer to this device so that a later datagram cannot reach a destroyed
    // object.
    fLink->Listen(this, fHeardAt, 0);
}

void TOTEthernetDevice::ReceiveFrom(const QHostAddress& ASender, const QByteArray& AData) {
    if (fDeviceAddress.isNull() || ASender != fDeviceAddress) return;
    RecibeDatos(AData);
}

void TOTEthernetDevice::SendData(const QByteArray& AData) {
    // Called on the transmit thread; the socket belongs to the GUI thread.
    fSends.Post([this, AData] { TOTEthernetDevice::SendDataNow(AData); });
}

void TOTEthernetDevice::SendDataNow(const QByteArray& AData) {
    // Nothing goes out until a discovery reply has given an address that parses.
    if (!fDeviceAddress.isNull()) fLink->SendTo(AData, fDeviceAddress, OSTREL_UDP_PORT);
}

void TOTEthernetDevice::UpdateFromDiscover(const pkt_respuestaDiscover& AReply,
                                           const QString& AIPText) {
    TOTClient::UpdateFromDiscover(AReply);
    fSubnetMask = IPAddrToStr(AReply.SubnetMask);
    fIPAddr = AIPText;
    std::uint32_t v = 0;
    fDeviceAddress = StrToIPAddr(AIPText, v) ? QHostAddress(v) : QHostAddress();
    const quint32 heard = fDeviceAddress.isNull() ? 0 : v;
    // Listen needs the previous number to take out the old registration, so fHeardAt is updated
    // only after the call.
    fLink->Listen(this, fHeardAt, heard);
    fHeardAt = heard;
}

void TOTEthernetDevice::SetEthernetAddr(const TOTIPPair& APair) {
    fIPAddr = APair.IP;
    fSubnetMask = APair.Mask;
    std::uint32_t ip = 0, mask = 0;
    if (StrToIPAddr(APair.IP, ip) && StrToIPAddr(APair.Mask, mask)) {
        pkt_cambiarInfoRed p;
        p.IP = ip;
        p.SubnetMask = mask;
        enviaPkt(p, ordCambiarInfoRed);
        // The predicate never ends the wait early, so messages are processed for the full 100 ms
        // before disconnecting.
        WaitProcessingMessages([] { return false; }, 100);
    }
    Disconnect();
}

QString TOTEthernetDevice::GetCustomInfo(const QString& ASeparator) const {
    QString r;
    // Empty parts are left out, and the physical address always comes last with no separator after
    // it.
    if (!fIPAddr.isEmpty()) r += QStringLiteral("IP Addr: ") + fIPAddr + ASeparator;
    if (!fSubnetMask.isEmpty()) r += QStringLiteral("Subnet Mask: ") + fSubnetMask + ASeparator;
    return r + QStringLiteral("MAC Addr: ") + fPhyAddr;
}

} // namespace korvel
