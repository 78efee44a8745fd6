// TOTEthernetDevice: a device of the older protocol reached over UDP. It sends from the socket
// the older devices share (OTEthernetLink.h) to the device's address, port 1000, and takes
// datagrams in only from that address (from that socket, and those the server routes to it
// from port 1000).
#pragma once

#include "devcomm/older/OTClient.h"
#include "devcomm/older/OTEthernetLink.h"

#include <QHostAddress>

#include <memory>

namespace korvel {

inline constexpr quint16 OSTREL_UDP_PORT = 1000;

struct TOTIPPair {
    QString IP;
    QString Mask;
};

class TOTEthernetDevice : public TOTClient {
public:
    explicit TOTEthernetDevice(const QString& APhyAddr, TOTClientTiming ATiming = {});
    ~TOTEthernetDevice() override;

    // "00-1A-2B-0C-DE-F0"
    const QString& PhyAddr() const { return fPhyAddr; }
    QString IPAddr() const { return fIPAddr; }
    QString SubnetMask() const { return fSubnetMask; }
    QString MediumName() const { return QStringLiteral("Ethernet"); }

    TOTIPPair EthernetAddr() const { return {fIPAddr, fSubnetMask}; }
    // Stores the pair; when both texts are addresses, asks the device to take them
    // ("Set IP & SubnetMask"), pauses 100 ms, and disconnects: the device takes the new
    // address after a restart.
    void SetEthernetAddr(const TOTIPPair& APair);
    int IPPairCount() const { return 1; }
    TOTIPPair getIPPair(int) const { return EthernetAddr(); }
    void setIPPair(int AIndex, const TOTIPPair& APair) {
        if (AIndex > 0) SetEthernetAddr(APair);
    }
    QString GetCustomInfo(const QString& ASeparator) const;

    using TOTClient::UpdateFromDiscover;
    virtual void UpdateFromDiscover(const pkt_respuestaDiscover& AReply, const QString& AIPText);

    // A datagram from the network: taken only when it comes from the device's address.
    void ReceiveFrom(const QHostAddress& ASender, const QByteArray& AData);

protected:
    void SendData(const QByteArray& AData) override;
    void SendDataNow(const QByteArray& AData) override;
    // True while the shared socket is open.
    bool CanReachDevice() override { return fLink->Ready(); }

private:
    QString fPhyAddr;
    QString fSubnetMask;
    QString fIPAddr;
    QHostAddress fDeviceAddress; // fIPAddr parsed, for the sender check
    quint32 fHeardAt = 0;        // the same as a number, as the link knows it
    std::shared_ptr<TOTEthernetLink> fLink;
    // Runs the sends of the transmit thread on the socket's thread, in their order.
    TGuiThreadQueue fSends{{"TOTEthernetDevice send"}};
};

} // namespace korvel
