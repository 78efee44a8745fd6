/*
 * Gives the end-to-end tests their simulated far-end devices: UDP sockets opened inside a named
 * network namespace, an OSC node that decodes what it gets and answers flow-control messages, an
 * Art-Net node that records ArtDmx packets, and a python3 zeroconf process that announces an OSC
 * service. Each node's Start opens a TNsUdpSocket, whose QSocketNotifier calls Read on the Qt
 * event loop. Read drains the socket and hands each datagram to OnDatagram. The node's handler
 * then keeps what it saw in public lists the tests read, so nothing arrives unless the test runs
 * the event loop.
 */
#include "SimPelNet.h"

#include "tests/support/OSCBytes.h"

#include <QSocketNotifier>
#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace korvel::e2e {

// --- Sockets in a namespace ----------------------------------------------------------------------

std::unique_ptr<TNsUdpSocket> TNsUdpSocket::Open(const QString& ANs, const QString& AIP,
                                                 quint16 APort, QString& AWhy) {
    // fd and why are written only by the thread below and read only after join, so they need no
    // locking.
    int fd = -1;
    QString why;
    const std::string ns = ("/run/netns/" + ANs).toStdString();
    const std::string ip = AIP.toStdString();
    auto make = [&] {
        // An empty ANs skips setns, and the socket opens in the namespace the process is already
        // in.
        if (!ANs.isEmpty()) {
            const int nsfd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
            // setns moves only the calling thread, and a socket made afterwards stays in that
            // namespace for its whole life, even after the thread ends.
            if (nsfd < 0 || setns(nsfd, CLONE_NEWNET) != 0) {
                why = QStringLiteral("cannot enter namespace %1: %2").arg(ANs, strerror(errno));
                if (nsfd >= 0) close(nsfd);
                return;
            }
            close(nsfd);
        }
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            why = QStringLiteral("socket: %1").arg(strerror(errno));
            return;
        }
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(APort);
        sin.sin_addr.s_addr = inet_addr(ip.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
            why = QStringLiteral("bind %1:%2: %3").arg(AIP).arg(APort).arg(strerror(errno));
            close(fd);
            fd = -1;
        }
    };
    // A thread of its own enters the namespace, so this one stays where it is.
    std::thread t(make);
    // After join, the thread's writes to fd and why are visible here.
    t.join();
    if (fd < 0) {
        AWhy = why;
        return nullptr;
    }
    std::unique_ptr<TNsUdpSocket> s(new TNsUdpSocket());
    s->FFd = fd;
    // The notifier fires on the event loop of this thread whenever the descriptor is readable.
    s->FNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(s->FNotifier.get(), &QSocketNotifier::activated, [p = s.get()] { p->Read(); });
    return s;
}

TNsUdpSocket::~TNsUdpSocket() {
    // The notifier goes first, so it cannot call Read on a descriptor that is already closed.
    FNotifier.reset();
    if (FFd >= 0) close(FFd);
}

void TNsUdpSocket::Read() {
    for (;;) {
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(FFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // The socket is non-blocking, so once the queue is empty recvfrom returns -1 and the loop
        // ends. A datagram longer than buf arrives cut to 2048 bytes.
        if (n < 0) return;
        if (OnDatagram) OnDatagram(QByteArray(buf, int(n)), from);
    }
}

void TNsUdpSocket::SendTo(const QByteArray& AData, const sockaddr_in& ATo) {
    sendto(FFd, AData.constData(), std::size_t(AData.size()), 0,
           reinterpret_cast<const sockaddr*>(&ATo), sizeof ATo);
}

// --- OSC, decoded here ---------------------------------------------------------------------------

namespace {

// Cursor over one packet. Ok latches false at the first overrun, so a caller can read several
// fields and check once. Once Ok is false, U32 returns 0.
struct TReader {
    const QByteArray& B;
    int Pos = 0;
    bool Ok = true;
    bool Need(int n) {
        if (n < 0 || Pos + n > B.size()) Ok = false;
        return Ok;
    }
    std::uint32_t U32() {
        if (!Need(4)) return 0;
        const auto v = qFromBigEndian<quint32>(B.constData() + Pos);
        Pos += 4;
        return v;
    }
    QByteArray Str() {
        const int end = B.indexOf('\0', Pos);
        if (end < 0) {
            Ok = false;
            return {};
        }
        QByteArray s = B.mid(Pos, end - Pos);
        // OSC strings are NUL-padded to a multiple of 4. For "/abcd" at Pos 0, end is 5 and
        // (5+4)&~3 = 8, so the next field starts at 8.
        Pos = (end + 4) & ~3;
        if (Pos > B.size()) Ok = false;
        return s;
    }
};

} // namespace

// Yields address, tags without the comma, then the arguments. For example, "/a", tags "if" and
// arguments 1 and 2.5 give "/a if 1,2.5".
QString TSimOSCMessage::Text() const {
    QStringList a;
    for (const QVariant& v : Args)
        a << v.toString();
    return Address + QLatin1Char(' ') + QString::fromLatin1(Tags) + QLatin1Char(' ') +
           a.join(QLatin1Char(','));
}

// Returns false at the first malformed part. Messages appended before that stay in AOut. Bundle
// elements are decoded recursively with AInBundle true.
bool DecodeOSCPacket(const QByteArray& APacket, std::vector<TSimOSCMessage>& AOut, bool AInBundle) {
    TReader r{APacket};
    if (APacket.startsWith(QByteArray("#bundle", 8))) {
        // "#bundle" with its NUL takes 8 bytes, and starting at 16 skips the 8-byte time tag
        // unread.
        r.Pos = 16;
        // Need(0) fails only when 16 is already past the end, that is, for a bundle shorter than
        // its header.
        if (!r.Need(0)) return false;
        while (r.Pos < APacket.size()) {
            const std::uint32_t size = r.U32();
            // The element size is checked against the bytes left before mid, so a corrupt size
            // rejects the whole bundle.
            if (!r.Ok || size > std::uint32_t(APacket.size() - r.Pos)) return false;
            if (!DecodeOSCPacket(APacket.mid(r.Pos, int(size)), AOut, true)) return false;
            r.Pos += int(size);
        }
        return true;
    }
    TSimOSCMessage m;
    m.InBundle = AInBundle;
    m.Address = QString::fromLatin1(r.Str());
    if (!r.Ok || !m.Address.startsWith(QLatin1Char('/'))) return false;
    // A message that ends right after its address is taken as having no arguments.
    QByteArray tags = r.Pos < APacket.size() ? r.Str() : QByteArray(",");
    if (!r.Ok || !tags.startsWith(',')) return false;
    m.Tags = tags.mid(1);
    for (char t : m.Tags) {
        switch (t) {
        case 'i':
            m.Args << int(std::int32_t(r.U32()));
            break;
        case 'f': {
            const std::uint32_t u = r.U32();
            float f;
            // memcpy reinterprets the big-endian word's bits as a float.
            std::memcpy(&f, &u, 4);
            m.Args << double(f);
            break;
        }
        case 's':
            m.Args << QString::fromLatin1(r.Str());
            break;
        case 'b': {
            const std::uint32_t n = r.U32();
            if (!r.Ok || n > std::uint32_t(APacket.size() - r.Pos)) return false;
            m.Args << APacket.mid(r.Pos, int(n));
            // Blob data is padded to 4 bytes: n = 5 advances Pos by 8.
            r.Pos += (int(n) + 3) & ~3;
            break;
        }
        // T and F are carried in the tag alone and take no bytes.
        case 'T':
            m.Args << true;
            break;
        case 'F':
            m.Args << false;
            break;
        // Any other tag, such as 'd' or 'h', fails the whole packet.
        default:
            return false;
        }
        // This check catches an argument cut short by the end of the packet.
        if (!r.Ok) return false;
    }
    AOut.push_back(std::move(m));
    return true;
}

QByteArray OSCInt(std::int32_t AValue) {
    return test::OscInt(AValue);
}

QByteArray EncodeOSCMessage(const QByteArray& AAddress, const QByteArray& ATags,
                            const QByteArray& AArgs) {
    return test::OscMessage(AAddress, ATags, AArgs);
}

// --- The Pel-5's OSC side ------------------------------------------------------------------------

bool TSimOSCNode::Start(const QString& ANs, const QString& AIP, quint16 APort, QString& AWhy) {
    FSocket = TNsUdpSocket::Open(ANs, AIP, APort, AWhy);
    if (!FSocket) return false;
    FSocket->OnDatagram = [this](const QByteArray& d, const sockaddr_in& from) {
        Received(d, from);
    };
    return true;
}

// The console's address is learned from the last datagram's sender, so nothing can be sent before
// one has arrived. APort replaces the sender's port.
bool TSimOSCNode::SendToConsole(const QByteArray& APacket, quint16 APort) {
    if (!FHaveConsole) return false;
    sockaddr_in to = FConsole;
    to.sin_port = htons(APort);
    FSocket->SendTo(APacket, to);
    return true;
}

void TSimOSCNode::Received(const QByteArray& AData, const sockaddr_in& AFrom) {
    // The sender is remembered even if the datagram then fails to decode.
    FConsole = AFrom;
    FHaveConsole = true;
    std::vector<TSimOSCMessage> got;
    if (!DecodeOSCPacket(AData, got)) {
        ++Malformed;
        return;
    }
    // OnPacket sees each valid datagram once, raw, before its messages are sorted.
    if (OnPacket) OnPacket(AData);
    for (const TSimOSCMessage& m : got) {
        // The reliability layer: a renegotiation sets the next number, a numbered bundle is
        // acknowledged with the number expected next.
        if (m.Address == QLatin1String("/osc/flow") && m.Tags.size() == 4 &&
            m.Tags.startsWith("ii")) {
            const std::int32_t current = m.Args[0].toInt();
            const bool renegotiate = m.Tags[2] == 'T';
            const bool answer = m.Tags[3] == 'T';
            // With FExpected 5, a flow message numbered 5 moves it to 6. One numbered 7 leaves it
            // at 5, and the answer still says 5. A renegotiation numbered 10 sets it to 11.
            if (renegotiate || current == FExpected) FExpected = current + 1;
            if (answer)
                FSocket->SendTo(
                    EncodeOSCMessage("/osc/flow", "iiFF", OSCInt(0) + OSCInt(FExpected)), AFrom);
            // Flow messages are consumed here and never reach Messages.
            continue;
        }
        Messages.push_back(m);
    }
}

std::vector<TSimOSCMessage> TSimOSCNode::With(const QString& APrefix) const {
    std::vector<TSimOSCMessage> r;
    for (const auto& m : Messages)
        if (m.Address.startsWith(APrefix)) r.push_back(m);
    return r;
}

// Searches newest first. The pointer stays valid only until Messages next grows.
const TSimOSCMessage* TSimOSCNode::Last(const QString& AAddress) const {
    for (auto it = Messages.rbegin(); it != Messages.rend(); ++it)
        if (it->Address == AAddress) return &*it;
    return nullptr;
}

// --- The Pel-4's Art-Net side --------------------------------------------------------------------

bool TSimArtNetNode::Start(const QString& ANs, const QString& AIP, QString& AWhy) {
    // 6454 is Art-Net's standard UDP port.
    FSocket = TNsUdpSocket::Open(ANs, AIP, 6454, AWhy);
    if (!FSocket) return false;
    FSocket->OnDatagram = [this](const QByteArray& d, const sockaddr_in&) {
        // ArtDmx: "Art-Net\0", opcode 0x5000 little-endian, version 14, sequence, physical,
        // port address (little-endian), length (big-endian, even, 2..512), the data.
        const auto* p = reinterpret_cast<const unsigned char*>(d.constData());
        if (d.size() < 18 || !d.startsWith(QByteArray("Art-Net\0", 8)) || p[8] != 0x00 ||
            p[9] != 0x50) {
            ++Other;
            return;
        }
        // Big-endian: bytes 0x02, 0x00 give 512.
        const int length = (p[16] << 8) | p[17];
        // Lengths outside 2..512, or longer than the datagram holds, count as Other.
        if (length < 2 || length > 512 || d.size() < 18 + length) {
            ++Other;
            return;
        }
        TArtDmxSeen s;
        s.Sequence = p[12];
        // Little-endian: bytes 0x01, 0x00 give universe 1.
        s.Universe = p[14] | (p[15] << 8);
        s.Data = d.mid(18, length);
        Packets.push_back(s);
    };
    return true;
}

// --- The announcement ----------------------------------------------------------------------------

namespace {

// Takes the IP, port and instance, then key=value TXT pairs, split at the first '='. It prints
// "registered" as a ready signal and keeps the service until stdin closes, then unregisters it.
const char* kAnnounce = R"PY(
import socket, sys
from zeroconf import ServiceInfo, Zeroconf
ip, port, instance = sys.argv[1], int(sys.argv[2]), sys.argv[3]
props = {}
for a in sys.argv[4:]:
    k, v = a.split('=', 1)
    props[k] = v
zc = Zeroconf(interfaces=[ip])
info = ServiceInfo('_osc._udp.local.', instance + '._osc._udp.local.',
                   addresses=[socket.inet_aton(ip)], port=port, properties=props,
                   server='pelsim.local.')
zc.register_service(info)
print('registered', flush=True)
sys.stdin.read()
zc.unregister_service(info)
zc.close()
)PY";

} // namespace

TZeroconfAnnouncer::~TZeroconfAnnouncer() {
    Stop();
}

void TZeroconfAnnouncer::Stop() {
    // Closing stdin lets sys.stdin.read() return so the script unregisters. It is killed only if
    // it has not ended within 5 s.
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(2000);
    }
}

bool TZeroconfAnnouncer::Start(const QString& ANs, const QString& AIP, quint16 APort,
                               const QString& AInstance,
                               const std::vector<std::pair<QString, QString>>& ATxt,
                               QString& AWhy) {
    // Running through "ip netns exec" puts the script's sockets in namespace ANs.
    QStringList args{QStringLiteral("netns"),
                     QStringLiteral("exec"),
                     ANs,
                     QStringLiteral("/usr/bin/python3"),
                     QStringLiteral("-c"),
                     QString::fromLatin1(kAnnounce),
                     AIP,
                     QString::number(APort),
                     AInstance};
    for (const auto& [k, v] : ATxt)
        args << k + QLatin1Char('=') + v;
    // Keeping stderr separate lets a failure quote python's own error text in AWhy.
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(QStringLiteral("ip"), args);
    if (!FProcess.waitForStarted(5000)) {
        AWhy = QStringLiteral("cannot start python3 in the namespace");
        return false;
    }
    QByteArray out;
    // Output can come in pieces, so it is gathered until the ready line appears. A script that
    // exits or stays silent for 15 s fails at waitForReadyRead.
    while (!out.contains("registered")) {
        if (!FProcess.waitForReadyRead(15000)) {
            AWhy = QStringLiteral("python3-zeroconf did not register the service: ") +
                   QString::fromLocal8Bit(FProcess.readAllStandardError());
            return false;
        }
        out += FProcess.readAllStandardOutput();
    }
    return true;
}

} // namespace korvel::e2e
