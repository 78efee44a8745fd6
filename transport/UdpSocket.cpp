/*
 * Implements IUdpSocket on a QUdpSocket. Incoming datagrams are read in Drain, which Qt calls on
 * readyRead in the socket's own thread; each one goes to OnDatagram with its sender converted to
 * plain IPv4 when it can be. Failing calls record their reason through Fail, and ErrorString
 * returns it. CreateUdpSocket is a reassignable factory that yields this implementation by
 * default.
 */
#include "transport/UdpSocket.h"

#include "foundation/SafeCall.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QVariant>
#include <QUdpSocket>

#include <sys/socket.h>

namespace korvel {

namespace {

// The interface that carries an IPv4 address; an invalid one when none does.
QNetworkInterface InterfaceOf(const QHostAddress& address) {
    // A null address yields an invalid interface.
    if (address.isNull()) return {};
    const auto all = QNetworkInterface::allInterfaces();
    // Returns the first interface with an address entry exactly equal to the given one.
    for (const QNetworkInterface& iface : all)
        for (const QNetworkAddressEntry& e : iface.addressEntries())
            if (e.ip() == address) return iface;
    return {};
}

class TQtUdpSocket final : public IUdpSocket {
public:
    TQtUdpSocket() {
        // The socket itself is the context object, so the connection goes with it.
        QObject::connect(&FSocket, &QUdpSocket::readyRead, &FSocket, [this] { Drain(); });
    }

    bool Bind(const QHostAddress& address, quint16 port, bool reuseAddress) override {
        const auto mode = reuseAddress ? (QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
                                       : QUdpSocket::DefaultForPlatform;
        // Binding again aborts the earlier binding or connection first.
        if (FSocket.state() != QAbstractSocket::UnconnectedState) FSocket.abort();
        // Clearing FError here means a successful bind leaves no stale error.
        FError.clear();
        if (!FSocket.bind(address, port, mode)) {
            FError = FSocket.errorString();
            return false;
        }
        return true;
    }
    void Close() override { FSocket.close(); }
    bool IsBound() const override { return FSocket.state() == QAbstractSocket::BoundState; }
    quint16 LocalPort() const override { return FSocket.localPort(); }
    QHostAddress LocalAddress() const override { return FSocket.localAddress(); }

    bool SetBroadcast(bool enabled) override {
        // The raw descriptor is -1 until the socket has been bound.
        const int fd = static_cast<int>(FSocket.socketDescriptor());
        if (fd < 0) return Fail(QStringLiteral("socket is not open"));
        const int on = enabled ? 1 : 0;
        if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
            return Fail(QStringLiteral("cannot enable broadcast"));
        return true;
    }
    bool JoinMulticastGroup(const QHostAddress& group, const QHostAddress& iface) override {
        const bool ok = iface.isNull() ? FSocket.joinMulticastGroup(group)
                                       : FSocket.joinMulticastGroup(group, InterfaceOf(iface));
        // Either true, or the Qt error is recorded through Fail and false is returned.
        return ok || Fail(FSocket.errorString());
    }
    bool LeaveMulticastGroup(const QHostAddress& group, const QHostAddress& iface) override {
        const bool ok = iface.isNull() ? FSocket.leaveMulticastGroup(group)
                                       : FSocket.leaveMulticastGroup(group, InterfaceOf(iface));
        return ok || Fail(FSocket.errorString());
    }
    bool SetMulticastTtl(int ttl) override {
        // Always reports true: setSocketOption returns nothing to check.
        FSocket.setSocketOption(QAbstractSocket::MulticastTtlOption, ttl);
        return true;
    }
    bool SetMulticastLoopback(bool enabled) override {
        FSocket.setSocketOption(QAbstractSocket::MulticastLoopbackOption, enabled ? 1 : 0);
        return true;
    }
    bool SetMulticastInterface(const QHostAddress& iface) override {
        const QNetworkInterface ni = InterfaceOf(iface);
        // An address held by no local interface fails here instead of leaving the interface unset.
        if (!ni.isValid())
            return Fail(QStringLiteral("no interface has address %1").arg(iface.toString()));
        FSocket.setMulticastInterface(ni);
        return true;
    }

    bool SendTo(const QByteArray& data, const QHostAddress& host, quint16 port) override {
        // A null host or port 0 is refused before anything is written.
        if (host.isNull() || port == 0) return Fail(QStringLiteral("no destination address"));
        const qint64 n = FSocket.writeDatagram(data, host, port);
        // Both a short write and -1 count as failure.
        if (n != data.size()) return Fail(FSocket.errorString());
        return true;
    }
    QString ErrorString() const override { return FError; }

private:
    bool Fail(const QString& why) {
        FError = why;
        return false;
    }

    void Drain() {
        while (FSocket.hasPendingDatagrams()) {
            const QNetworkDatagram d = FSocket.receiveDatagram();
            // An invalid datagram ends this drain; the loop stops there.
            if (!d.isValid()) break;
            // Without a handler, datagrams are still read and dropped, so the queue empties.
            if (!OnDatagram) continue;
            TUdpDatagram dg{d.data(), d.senderAddress(), static_cast<quint16>(d.senderPort()),
                            d.interfaceIndex()};
            // A v4-mapped sender (dual-stack socket) is reported as plain IPv4.
            bool ok = false;
            const quint32 v4 = dg.Sender.toIPv4Address(&ok);
            if (ok) dg.Sender = QHostAddress(v4);
            // The handler runs through GuardedCall under the label "UDP receive".
            GuardedCall("UDP receive", [&] { OnDatagram(dg); });
        }
    }

    QUdpSocket FSocket;
    QString FError;
};

} // namespace

std::unique_ptr<IUdpSocket> CreateQtUdpSocket() {
    return std::make_unique<TQtUdpSocket>();
}

// Tests may assign another factory to this variable.
std::function<std::unique_ptr<IUdpSocket>()> CreateUdpSocket = [] { return CreateQtUdpSocket(); };

} // namespace korvel
