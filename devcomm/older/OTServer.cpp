/*
 * Finds older-protocol devices and routes their datagrams. TOTMEthernetServer owns the port 1000
 * socket. It broadcasts discovery on each host network, drops datagrams from the host's own
 * addresses, and passes the rest to Route together with the physical address that the shared
 * link's listener table gives for the sender. Route queues discover replies for HandleReply and
 * RegisterReply, which create, list and hook devices; other packets go straight to the listed
 * device. Devices are held in fDevicesList and indexed by physical address in fByPhyAddr, and
 * RegisterReply and RemoveDevice keep both in step.
 */
#include "devcomm/older/OTServer.h"

#include "devcomm/older/funcionesRed.h"
#include "foundation/AfterThisCall.h"
#include "foundation/SafeCall.h"
#include "transport/IPInfo.h"

#include <QtGlobal>

namespace korvel {

namespace {

// Set by the constructor and cleared by the destructor, so Instance reports the one live server.
TOstrelServer* gServer = nullptr;

// Discover replies waiting for the GUI thread; more are dropped (a flood must not grow
// memory without end).
constexpr int kMaxQueuedReplies = 256;

// The host's addresses from the adapter list (a fresh snapshot: adapters come and go).
QList<TOwnIPv4Address> ReadOwnIPv4Addresses() {
    QList<TOwnIPv4Address> r;
    std::unique_ptr<TIPInfo> info;
    // If the adapters cannot be read, the list is empty: nothing counts as the host's own and no
    // broadcast goes out.
    try {
        info = CreateIPInfo();
    } catch (const std::exception&) {
        return r;
    }
    if (!info) return r;
    for (int i = 0; i < info->MaxAdapters(); ++i)
        for (const TInfoIPAddress& ip : info->GetAdapter(i)->FIPAddressList) {
            const std::uint32_t address = ip.AddressAsLongWord();
            if (address == 0) continue; // unconfigured
            r.append({address, ip.NetmaskAsLongWord(), (address >> 24) == 127});
        }
    return r;
}

bool IsOwnAddress(const QList<TOwnIPv4Address>& AOwn, const QHostAddress& A) {
    bool ok = false;
    const quint32 v = A.toIPv4Address(&ok);
    if (!ok) return false;
    for (const TOwnIPv4Address& own : AOwn)
        if (own.Address == v) return true;
    return false;
}

} // namespace

std::function<QList<TOwnIPv4Address>()> GetOwnIPv4Addresses = ReadOwnIPv4Addresses;

// The default creates nothing, so until it is replaced RegisterReply drops every new device in a
// reply.
std::function<IntfPtr<TOTEthernetDevice>(std::uint16_t, const QString&)> OTCreateDeviceFromType =
    [](std::uint16_t, const QString&) { return IntfPtr<TOTEthernetDevice>(); };

// ---- the Ethernet medium ----------------------------------------------------------------

TOTMEthernetServer::TOTMEthernetServer(TOstrelServer* AServer) : TOTMediaServer(AServer) {
    fUDPServer = CreateUdpSocket();
    fUDPServer->OnDatagram = [this](const TUdpDatagram& d) { Received(d); };
    // Without port 1000 the socket falls back to a system-chosen port.
    if (!fUDPServer->Bind(QHostAddress::AnyIPv4, OSTREL_UDP_PORT)) {
        fBindError =
            QStringLiteral("UDP port %1 is not available (%2): older devices cannot be found. "
                           "The program needs the capability cap_net_bind_service "
                           "(setcap cap_net_bind_service=+ep on the program file).")
                .arg(OSTREL_UDP_PORT)
                .arg(fUDPServer->ErrorString());
        qWarning("%s", qPrintable(fBindError));
        // Discovery still goes out; replies that devices send to port 1000 are lost.
        fUDPServer->Bind(QHostAddress::AnyIPv4, 0);
    }
    // Needed for the directed broadcasts of BroadCast.
    fUDPServer->SetBroadcast(true);
    // The first snapshot, used to drop the server's own broadcasts until the next discovery
    // refreshes it.
    fOwnAddresses = GetOwnIPv4Addresses();
}

TOTMEthernetServer::~TOTMEthernetServer() {
    // Cleared before closing so that a late datagram cannot call into this destroyed medium.
    fUDPServer->OnDatagram = nullptr;
    fUDPServer->Close();
}

void TOTMEthernetServer::BroadCast(const QByteArray& ABytes) {
    // A directed broadcast on every IPv4 network of the host; errors on one are skipped.
    fOwnAddresses = GetOwnIPv4Addresses();
    QList<quint32> sent;
    for (const TOwnIPv4Address& a : fOwnAddresses) {
        // Loopback and zero-mask entries are skipped; a zero mask would give the all-ones address.
        if (a.Loopback || a.Mask == 0) continue;
        const quint32 bcast = a.Address | ~a.Mask;
        // When two host addresses share a network, only one broadcast goes out.
        if (sent.contains(bcast)) continue;
        sent.append(bcast);
        fUDPServer->SendTo(ABytes, QHostAddress(bcast), OSTREL_UDP_PORT);
    }
}

void TOTMEthernetServer::Received(const TUdpDatagram& ADatagram) {
    if (IsOwnAddress(fOwnAddresses, ADatagram.Sender)) return; // our own broadcasts
    // The physical address is empty when no listed device listens for the sender; Route still
    // accepts discover replies in that case.
    fServer->Route(fServer->PhyAddrOfSender(ADatagram.Sender), ADatagram);
}

// ---- the server -------------------------------------------------------------------------

TOstrelServer::TOstrelServer()
    : fIncomingPacketsList({.Where = "TOstrelServer discover reply",
                            .PeriodMs = 1,
                            .MaxPerPass = 1,
                            .MaxCost = kMaxQueuedReplies,
                            .PeriodOnClock = true}) {
    // A second server would overwrite gServer, so construction fails instead.
    if (gServer) throw Exception(QStringLiteral("The older protocol server already exists."));
    fMediaServers.push_back(std::make_unique<TOTMEthernetServer>(this));
    // Held for the server's life so that PhyAddrOfSender can read the listener table.
    fLink = TOTEthernetLink::Acquire();
    gServer = this;
}

TOstrelServer::~TOstrelServer() {
    // The media sockets are closed first, so no datagram reaches Route while the rest is torn
    // down.
    fMediaServers.clear();
    if (gServer == this) gServer = nullptr;
}

TOstrelServer* TOstrelServer::Instance() {
    return gServer;
}

void TOstrelServer::BeforeDestruction() {
    // Set first so that RegisterReply ignores replies already taken from the queue.
    fDestroying = true;
    // Handlers are cleared before devices are removed, so removal notifies no listener.
    fOnConnected = nullptr;
    fOnDisconnected = nullptr;
    fOnDeviceNotify = nullptr;
    fIncomingPacketsList.Stop();
    // Works from the end down so each index stays valid as entries are taken out.
    for (int i = static_cast<int>(fDevicesList.size()) - 1; i >= 0; --i)
        RemoveDevice(i);
    TIaAObject::BeforeDestruction();
}

QString TOstrelServer::BindError() const {
    for (const auto& m : fMediaServers)
        if (auto* e = dynamic_cast<TOTMEthernetServer*>(m.get()); e && !e->BindError().isEmpty())
            return e->BindError();
    return {};
}

IntfPtr<TOTEthernetDevice> TOstrelServer::getDevice(int AIndex) const {
    if (AIndex < 0 || AIndex >= fDevicesList.size()) return {};
    return fDevicesList.at(AIndex);
}

IntfPtr<TOTEthernetDevice> TOstrelServer::getDeviceByPhyAddr(const QString& APhyAddr) const {
    // Built from the raw pointer in the index; the list holds the owning reference.
    return IntfPtr<TOTEthernetDevice>(fByPhyAddr.value(APhyAddr));
}

int TOstrelServer::IndexOf(const TOTClient* ADevice) const {
    for (int i = 0; i < fDevicesList.size(); ++i)
        if (fDevicesList.at(i).get() == ADevice) return i;
    return -1;
}

QString TOstrelServer::PhyAddrOfSender(const QHostAddress& ASender) const {
    bool ok = false;
    const quint32 sender = ASender.toIPv4Address(&ok);
    if (!ok || !fLink) return {};
    // When several listed devices were heard at that address, the latest.
    const QList<TOTEthernetDevice*> at = fLink->ListenersOf(sender);
    // Walks from the newest listener. A device counts only while fByPhyAddr still maps its
    // physical address to that same object, so unlisted devices are skipped.
    for (auto it = at.crbegin(); it != at.crend(); ++it)
        if (fByPhyAddr.value((*it)->PhyAddr()) == *it) return (*it)->PhyAddr();
    return {};
}

void TOstrelServer::Route(const QString& APhyAddr, const TUdpDatagram& ADatagram) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(ADatagram.Data.constData());
    const std::size_t size = static_cast<std::size_t>(ADatagram.Data.size());
    // A shorter datagram cannot hold the 8-byte header read below.
    if (size < 8) return;
    TEndianNessType order;
    if (!OstrelByteOrder(data, size, order)) return;
    pkt_cabecera h;
    h.LoadFromStream(data, 8, order);
    if (h.orden == ordRespuestaDiscover) {
        // Replies are queued with a cost of 1 whoever sent them, because a new device has no
        // address registered yet. The queue's bound then drops a flood.
        fIncomingPacketsList.Post([this, ADatagram] { HandleReply(ADatagram); }, 1);
        return;
    }
    // Discovery requests, including broadcasts from other hosts, are never routed to devices.
    if (h.orden == ordPeticionDiscover || APhyAddr.isEmpty()) return;
    if (TOTEthernetDevice* d = fByPhyAddr.value(APhyAddr)) d->RecibeDatos(ADatagram.Data);
}

void TOstrelServer::HandleReply(const TUdpDatagram& ADatagram) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(ADatagram.Data.constData());
    const std::size_t size = static_cast<std::size_t>(ADatagram.Data.size());
    TEndianNessType order;
    // The byte order is read again because the queued datagram is handled later, separately from
    // Route.
    if (!OstrelByteOrder(data, size, order)) return;
    // Shorter data could not fill the reply, so it is dropped.
    if (size < static_cast<std::size_t>(pkt_respuestaDiscover::ClassSize())) return;
    pkt_respuestaDiscover reply;
    reply.LoadFromStream(data, static_cast<std::size_t>(pkt_respuestaDiscover::ClassSize()), order);
    RegisterReply(reply, ADatagram.Sender);
}

void TOstrelServer::RegisterReply(const pkt_respuestaDiscover& AReply,
                                  const QHostAddress& /*ASender*/) {
    // Replies still queued during teardown are ignored.
    if (fDestroying) return;
    // The reply's own address is what the operator sees, also when the datagram came from
    // another one: that is the misconfigured device that needs a new address.
    const QString ip = IPAddrToStr(AReply.dispIP);
    // Six bytes give a text such as "00-1A-2B-0C-DE-F0", which is the key of fByPhyAddr.
    const QString phy = MACToStr(AReply.dispMAC.data(), 6, QStringLiteral("-"));
    IntfPtr<TOTEthernetDevice> dev = getDeviceByPhyAddr(phy);
    const bool created = !dev;
    if (created) {
        // Once MaxDevices are listed, a new physical address is refused, but a known one is still
        // refreshed.
        if (fDevicesList.size() >= MaxDevices) {
            // Warned once, until RemoveDevice brings the list below the limit again.
            if (!fRefusalSaid) {
                fRefusalSaid = true;
                qWarning("Older devices: %d are listed, the most this program keeps; %s at %s "
                         "and any other new device are left out until devices are forgotten "
                         "(a new search forgets those not connected).",
                         MaxDevices, qPrintable(phy), qPrintable(ip));
            }
            return;
        }
        dev = OTCreateDeviceFromType(AReply.dispType, phy);
        if (!dev) return;
        fDevicesList.append(dev);
        // The list, the index and the hooks are set together so that RemoveDevice can undo all
        // three.
        fByPhyAddr.insert(phy, dev.get());
        HookDevice(dev.get());
    }
    // Runs for new and known devices alike, so a changed address moves the device's listener
    // registration.
    dev->UpdateFromDiscover(AReply, ip);
    if (auto h = fOnDeviceNotify) h(dev.get(), created ? deNewDevice : deRefresh);
}

void TOstrelServer::HookDevice(TOTEthernetDevice* ADevice) {
    // Each handler reads the server's field at call time, so handlers set later still apply.
    // Copying it into h keeps the call running even if the handler replaces the field.
    ADevice->SetOnConnected([this](TOTClient* c) {
        if (auto h = fOnConnected) h(c);
    });
    ADevice->SetOnDisconnected([this](TOTClient* c, int kind) {
        if (auto h = fOnDisconnected) h(c, kind);
    });
    ADevice->SetOnDeviceNotify([this](TOTClient* c, TOTDeviceEvent e) {
        // Only removal is handled here: the device is unlisted, and RemoveDevice notifies the
        // listeners.
        if (e != deRemovedDevice) {
            if (auto h = fOnDeviceNotify) h(c, e);
            return;
        }
        const int i = IndexOf(c);
        if (i >= 0) RemoveDevice(i);
    });
}

bool TOstrelServer::UnlistDevice(const TOTClient* ADevice) {
    const int i = IndexOf(ADevice);
    if (i < 0) return false;
    RemoveDevice(i);
    return true;
}

void TOstrelServer::RemoveDevice(int AIndex) {
    // The taken reference keeps the device alive through the rest of this call.
    IntfPtr<TOTEthernetDevice> dev = fDevicesList.takeAt(AIndex);
    fByPhyAddr.remove(dev->PhyAddr());
    // Once there is room again, the next refusal will be warned.
    if (fDevicesList.size() < MaxDevices) fRefusalSaid = false;
    if (auto h = fOnDeviceNotify) h(dev.get(), deRemovedDevice);
    dev->SetOnConnected(nullptr);
    dev->SetOnDisconnected(nullptr);
    dev->SetOnDeviceNotify(nullptr);
    // The device may be inside one of its own calls: let it go once that has returned.
    RunAfterThisCall("TOstrelServer.RemoveDevice", &fContext,
                     [keep = std::move(dev)] { (void)keep; });
}

void TOstrelServer::SendDiscover() {
    // No discovery goes out while a device update is under way.
    if (FDeviceUpdating) return;
    // Devices that are not connected are forgotten, working from the end so indexes stay valid;
    // connected ones stay listed.
    for (int i = static_cast<int>(fDevicesList.size()) - 1; i >= 0; --i)
        if (!fDevicesList.at(i)->IsConnected()) RemoveDevice(i);
    pkt_peticionDiscover d;
    d.hostIP = 0;
    // One packet is built in each byte order, and each is broadcast on every medium.
    for (TEndianNessType order : {enBigEndian, enLittleEndian}) {
        const QByteArray bytes =
            BuildOstrelPacket(d, OSTREL_PROT_VERSION, ordPeticionDiscover, 0, {}, order);
        for (const auto& m : fMediaServers)
            m->BroadCast(bytes);
    }
}

} // namespace korvel
