// The older protocol's receive paths as the programs run them, fed with hostile datagrams in
// any state: the UDP server on port 1000 (discover replies that create and refresh devices,
// datagrams routed to a device) and the client of each device while it connects, is
// connected, disconnects, resets or updates its firmware. The clients run their network
// steps on this thread (no worker threads), so an input replays the same way every time.
//
// Input: a flags byte (bit 0: the device acknowledges every numbered packet itself), then
// operations: an operation byte and, for those that carry one, a datagram as a 2-byte
// little-endian length and its bytes.
#include "FuzzDeviceInput.h"
#include "devcomm/older/OTEthernetDevice.h"
#include "devcomm/older/OTServer.h"
#include "transport/UdpSocket.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace korvel;
using korvel::fuzz::TInput;

namespace {

class TNoSocket : public IUdpSocket {
public:
    bool Bind(const QHostAddress&, quint16 p, bool) override {
        FPort = p ? p : 40000;
        return true;
    }
    void Close() override {}
    bool IsBound() const override { return true; }
    quint16 LocalPort() const override { return FPort; }
    QHostAddress LocalAddress() const override { return QHostAddress::AnyIPv4; }
    bool SetBroadcast(bool) override { return true; }
    bool JoinMulticastGroup(const QHostAddress&, const QHostAddress&) override { return false; }
    bool LeaveMulticastGroup(const QHostAddress&, const QHostAddress&) override { return false; }
    bool SetMulticastTtl(int) override { return true; }
    bool SetMulticastLoopback(bool) override { return true; }
    bool SetMulticastInterface(const QHostAddress&) override { return true; }
    bool SendTo(const QByteArray&, const QHostAddress&, quint16) override { return true; }
    QString ErrorString() const override { return {}; }

private:
    quint16 FPort = 0;
};

TInput* gInput = nullptr;
bool gAutoAck = false;

// A device of the older protocol whose network side runs here, step by step.
class TFuzzDevice : public TOTEthernetDevice {
public:
    explicit TFuzzDevice(const QString& APhy)
        : TOTEthernetDevice(APhy, TOTClientTiming{/*ResendMs*/ 0, /*MaxRetransmissions*/ 3,
                                                  /*IdleMs*/ 1000000, 0, 0}) {
        SetOnPacketReceived([this](TOTClient*, const pkt_cabecera& APacket, const QByteArray&) {
            // Delivered once each, in the order of their numbers, from the connection's start.
            const auto& h = static_cast<const pkt_postCabecera&>(APacket);
            if (h.numPacket != FNextDelivered) std::abort();
            ++FNextDelivered;
        });
    }
    // A new connection numbers its packets from 0 again. The server hooks the device's own
    // connection event when it lists the device, so the count is reset through the server's.
    void ConnectionStarted() { FNextDelivered = 0; }
    void Pump() {
        for (int i = 0; i < 8; ++i) {
            QByteArray d;
            while (TakeReceived(d))
                HandleDatagram(d);
            TransmitPass();
            HandOverTick();
        }
    }

protected:
    void StartThreads() override {
        // The waits of the client process events: the steps run from a timer then.
        FPump = std::make_unique<QTimer>();
        FPump->setInterval(0);
        QObject::connect(FPump.get(), &QTimer::timeout, [this] { Pump(); });
        FPump->start();
    }
    void SendData(const QByteArray& AData) override {
        // Whatever the client sends is a packet of its own protocol, in its own byte order.
        auto p = CreatePacket(AData);
        if (!p || p->Endian() != enBigEndian) std::abort();
        const auto* h = static_cast<const pkt_postCabecera*>(p.get());
        if (gAutoAck && h->orden != ordAck) {
            pkt_ack ack;
            RecibeDatos(BuildOstrelPacket(ack, 9, ordAck, h->numPacket + 1, {}, enBigEndian));
        }
        // The peer may say anything at any moment, also in the middle of an update.
        if (gInput && !gInput->Empty() && (gInput->Byte() & 3) == 0)
            RecibeDatos(gInput->Datagram());
    }
    void SendDataNow(const QByteArray& AData) override {
        if (!CreatePacket(AData)) std::abort();
    }
    void BeforeDestruction() override {
        if (FPump) FPump->stop();
        TOTEthernetDevice::BeforeDestruction();
    }

private:
    std::unique_ptr<QTimer> FPump;
    std::uint32_t FNextDelivered = 0;
};

const char* const kSenders[] = {"10.1.2.50", "10.1.2.51", "10.1.2.3", "192.168.7.9"};

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::QuietApplication("fuzz_older_receive");
    CreateUdpSocket = [] { return std::unique_ptr<IUdpSocket>(new TNoSocket); };
    GetOwnIPv4Addresses = [] {
        return QList<TOwnIPv4Address>{{0x7F000001, 0xFF000000, true},
                                      {0x0A010203, 0xFFFFFF00, false}}; // 10.1.2.3/24
    };
    OTCreateDeviceFromType = [](std::uint16_t AType, const QString& APhy) {
        // Some types have no class: the reply creates nothing.
        if ((AType & 0xFF) == 0 || (AType & 0xFF) == 0xFF) return IntfPtr<TOTEthernetDevice>();
        return IntfPtr<TOTEthernetDevice>(TIaAObject::Create<TFuzzDevice>(APhy));
    };
}

TFuzzDevice* DeviceAt(TOstrelServer& AServer, std::uint8_t AIndex) {
    const int n = AServer.DevicesCount();
    if (n == 0) return nullptr;
    return static_cast<TFuzzDevice*>(AServer.getDevice(AIndex % n).get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup();
    TInput in{data, size};
    gAutoAck = in.Byte() & 1;
    {
        auto server = TIaAObject::Create<TOstrelServer>();
        server->SetOnConnected([](TOTClient* AClient) {
            if (auto* dev = dynamic_cast<TFuzzDevice*>(AClient)) dev->ConnectionStarted();
        });
        gInput = &in;
        for (int ops = 0; !in.Empty() && ops < 64; ++ops) {
            const std::uint8_t op = in.Byte();
            switch (op % 10) {
            case 0: { // a datagram to port 1000
                const QHostAddress from{QString::fromLatin1(kSenders[in.Byte() % 4])};
                const QByteArray d = in.Datagram();
                if (from == QHostAddress(QStringLiteral("10.1.2.3"))) break; // our own echo
                server->Route(server->PhyAddrOfSender(from), {d, from, 1000});
                for (int i = 0; i < 4; ++i)
                    server->CheckerTick();
                break;
            }
            case 1: { // a datagram to a device's own socket
                const std::uint8_t k = in.Byte();
                const QByteArray d = in.Datagram();
                if (auto* dev = DeviceAt(*server, k)) {
                    const IntfPtr<TOTEthernetDevice> keep(dev);
                    QHostAddress at(dev->IPAddr());
                    dev->ReceiveFrom(at, d);
                    dev->Pump();
                }
                break;
            }
            case 2:
                if (auto* dev = DeviceAt(*server, in.Byte())) {
                    const IntfPtr<TOTEthernetDevice> keep(dev);
                    dev->Connect();
                    dev->Pump();
                }
                break;
            case 3:
                if (auto* dev = DeviceAt(*server, in.Byte())) {
                    const IntfPtr<TOTEthernetDevice> keep(dev);
                    dev->Disconnect();
                }
                break;
            case 4:
                if (auto* dev = DeviceAt(*server, in.Byte())) {
                    const IntfPtr<TOTEthernetDevice> keep(dev);
                    dev->ResetDevice();
                }
                break;
            case 5:
                if (auto* dev = DeviceAt(*server, in.Byte())) {
                    const IntfPtr<TOTEthernetDevice> keep(dev);
                    const QByteArray image = in.Datagram();
                    dev->enviaUpdateData(image, 1, 9);
                }
                break;
            case 6:
                if (auto* dev = DeviceAt(*server, in.Byte())) {
                    const IntfPtr<TOTEthernetDevice> keep(dev);
                    dev->enviaPeticionLectura(in.Byte(), 1, in.Byte(), 16);
                    dev->Pump();
                }
                break;
            case 7:
                if (auto* dev = DeviceAt(*server, in.Byte())) {
                    const IntfPtr<TOTEthernetDevice> keep(dev);
                    dev->SendGoodbye();
                    dev->Pump();
                    dev->LetGo();
                }
                break;
            case 8:
                server->SendDiscover(); // forgets the devices that are not connected
                break;
            default:
                if (auto* dev = DeviceAt(*server, in.Byte())) {
                    const IntfPtr<TOTEthernetDevice> keep(dev);
                    dev->Pump();
                }
                break;
            }
            QCoreApplication::processEvents();
        }
        gInput = nullptr;
    }
    // Removed devices are let go after the call that removed them.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}
