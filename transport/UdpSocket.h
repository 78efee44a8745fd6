// The one small UDP layer under every protocol of the system (OSC, multicast DNS, Art-Net,
// the older binary protocol). Protocol code talks to IUdpSocket and gets datagrams on the
// thread that created the socket (the GUI thread); tests rebind CreateUdpSocket to a fake.
//
// The production socket is a QUdpSocket: the event loop reads it, so no protocol needs a
// reader thread of its own just to move bytes to the GUI thread.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>

namespace korvel {

struct TUdpDatagram {
    QByteArray Data;
    QHostAddress Sender;
    quint16 SenderPort = 0;
    // The index of the network interface it came in on (0: not known).
    unsigned Interface = 0;
};

class IUdpSocket {
public:
    virtual ~IUdpSocket() = default;

    // Binds to address:port (port 0: any free port). reuseAddress lets other sockets bind
    // the same port (multicast DNS beside a running responder, shared OSC ports). False, with
    // ErrorString(), when the port cannot be had.
    virtual bool Bind(const QHostAddress& address, quint16 port, bool reuseAddress = false) = 0;
    virtual void Close() = 0;
    virtual bool IsBound() const = 0;
    virtual quint16 LocalPort() const = 0;
    virtual QHostAddress LocalAddress() const = 0;

    virtual bool SetBroadcast(bool enabled) = 0;
    // interfaceAddress: the IPv4 address of the local interface (null: the system's choice).
    virtual bool JoinMulticastGroup(const QHostAddress& group,
                                    const QHostAddress& interfaceAddress = QHostAddress()) = 0;
    virtual bool LeaveMulticastGroup(const QHostAddress& group,
                                     const QHostAddress& interfaceAddress = QHostAddress()) = 0;
    virtual bool SetMulticastTtl(int ttl) = 0;
    virtual bool SetMulticastLoopback(bool enabled) = 0;
    // The interface multicast goes out on, by its IPv4 address.
    virtual bool SetMulticastInterface(const QHostAddress& interfaceAddress) = 0;

    // Sends one datagram; true only when all of it went out.
    virtual bool SendTo(const QByteArray& data, const QHostAddress& host, quint16 port) = 0;
    virtual QString ErrorString() const = 0;

    // Every datagram received, on the thread that created the socket.
    std::function<void(const TUdpDatagram&)> OnDatagram;
};

// Creates an unbound socket. Bound to the Qt implementation; tests may rebind it.
extern std::function<std::unique_ptr<IUdpSocket>()> CreateUdpSocket;

// The Qt implementation itself, for code that must not be faked.
std::unique_ptr<IUdpSocket> CreateQtUdpSocket();

} // namespace korvel
