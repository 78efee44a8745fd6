// Simulated Pel nodes on the far end of a veth pair, written for the end-to-end tests:
//
// - TNsUdpSocket: a UDP socket opened inside a named network namespace and then served on the
//   GUI thread (a socket stays in the namespace it was made in, whichever thread uses it).
// - TSimOSCNode: the OSC side of a Pel-5: decodes every datagram with a decoder of its own
//   (messages and bundles), keeps the messages in arrival order, answers "/osc/flow" as the
//   device's reliability layer does.
// - TSimArtNetNode: the Art-Net side of a Pel-4: keeps the ArtDmx packets that reach UDP 6454.
// - TZeroconfAnnouncer: announces a "_osc._udp" service with its TXT keys over multicast DNS
//   from the far namespace, with python3-zeroconf (an implementation independent of ours).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QVariant>

#include <netinet/in.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace korvel::e2e {

class TNsUdpSocket {
public:
    // Opens a socket in namespace ANs (empty: this thread's) bound to AIP:APort; nullptr with
    // the reason when that fails.
    static std::unique_ptr<TNsUdpSocket> Open(const QString& ANs, const QString& AIP, quint16 APort,
                                              QString& AWhy);
    ~TNsUdpSocket();
    void SendTo(const QByteArray& AData, const sockaddr_in& ATo);
    std::function<void(const QByteArray& AData, const sockaddr_in& AFrom)> OnDatagram;

private:
    TNsUdpSocket() = default;
    void Read();
    int FFd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

struct TSimOSCMessage {
    QString Address;
    QByteArray Tags;
    QVariantList Args; // i: int, f: float, s: QString, b: QByteArray, T/F: bool
    bool InBundle = false;
    QString Text() const; // "address tags args" for failure messages
};

// Decodes one OSC packet (message or bundle, nested bundles too) with bounded reads; false
// when it is malformed.
bool DecodeOSCPacket(const QByteArray& APacket, std::vector<TSimOSCMessage>& AOut,
                     bool AInBundle = false);
QByteArray EncodeOSCMessage(const QByteArray& AAddress, const QByteArray& ATags,
                            const QByteArray& AArgs);
QByteArray OSCInt(std::int32_t AValue);

class TSimOSCNode {
public:
    bool Start(const QString& ANs, const QString& AIP, quint16 APort, QString& AWhy);
    std::vector<TSimOSCMessage> Messages;
    int Malformed = 0;
    // The messages whose address starts with APrefix.
    std::vector<TSimOSCMessage> With(const QString& APrefix) const;
    // The last message of that exact address (nullptr when none).
    const TSimOSCMessage* Last(const QString& AAddress) const;
    // Sends APacket to the console's address (that of the last datagram received) at APort;
    // false before anything was received.
    bool SendToConsole(const QByteArray& APacket, quint16 APort);
    // The port the last datagram came from (0 before anything was received).
    quint16 ConsolePort() const { return FHaveConsole ? ntohs(FConsole.sin_port) : 0; }
    // Every well-formed datagram, as received (a memory simulation listens here).
    std::function<void(const QByteArray&)> OnPacket;

private:
    void Received(const QByteArray& AData, const sockaddr_in& AFrom);
    std::unique_ptr<TNsUdpSocket> FSocket;
    sockaddr_in FConsole{};
    bool FHaveConsole = false;
    std::int32_t FExpected = 0;
};

struct TArtDmxSeen {
    int Universe = 0; // the 15-bit port address
    int Sequence = 0;
    QByteArray Data;
};

class TSimArtNetNode {
public:
    bool Start(const QString& ANs, const QString& AIP, QString& AWhy);
    std::vector<TArtDmxSeen> Packets;
    int Other = 0; // datagrams on 6454 that are not ArtDmx

private:
    std::unique_ptr<TNsUdpSocket> FSocket;
};

class TZeroconfAnnouncer {
public:
    ~TZeroconfAnnouncer();
    // Announces AInstance "_osc._udp" at AIP:APort with the TXT pairs in order; waits until
    // the service is registered.
    bool Start(const QString& ANs, const QString& AIP, quint16 APort, const QString& AInstance,
               const std::vector<std::pair<QString, QString>>& ATxt, QString& AWhy);
    // Withdraws the service (its goodbye goes out) and waits for that; Start announces it
    // again.
    void Stop();

private:
    QProcess FProcess;
};

} // namespace korvel::e2e
