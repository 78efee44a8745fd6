/*
 * Sends one DMX universe over Art-Net and links it to a DMX interface as its delegate.
 * TArtnetServer holds the channel bytes, master and blackout, and rebuilds and sends an ArtDmx
 * packet on each change (batched inside BeginUpdate/EndUpdate) and on each resend tick. The socket
 * opens lazily and failures go to FFailures. TDMXArtNetDelegate checks its settings, writes
 * console changes into the server and echoes them back to its interface. It also refreshes the
 * interface from the server copy whenever the interface becomes active or its blackout changes.
 */
#include "dmx/DMX.Delegate.ArtNet.h"

#include "foundation/Clock.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "transport/IPInfo.h"

#include <algorithm>

namespace korvel {

namespace {

std::uint8_t ToByte(int Value) {
    // Values outside a byte are clamped: 300 becomes 255 and -5 becomes 0.
    return static_cast<std::uint8_t>(std::clamp(Value, 0, 255));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TArtnetServer

TArtnetServer::TArtnetServer() {
    // The resend timer runs from construction on. Whether a tick actually sends is left to
    // SendPacket.
    FSendTimer = CreateTimer(TTimer::tkRepeating, "Art-Net resend", [this] { SendTimerTick(); });
    FSendTimer->Start(ARTNET_RESEND_MS);
}

TArtnetServer::~TArtnetServer() {
    // By default FSocket, declared later, would be destroyed first. Resetting the timer before it
    // reverses that order.
    FSendTimer.reset();
    FSocket.reset();
}

std::uint8_t TArtnetServer::getArnetDataByte(int Index) const {
    // An index outside the universe reads as 0.
    if (Index < 0 || Index >= DMX_CHANNELS) return 0;
    return FArtnetData[static_cast<std::size_t>(Index)];
}

void TArtnetServer::setArnetDataByte(int Index, std::uint8_t Value) {
    if (Index < 0 || Index >= DMX_CHANNELS || FServerMode == smRx) return;
    auto& b = FArtnetData[static_cast<std::size_t>(Index)];
    // An unchanged byte causes no packet to be sent.
    if (b == Value) return;
    b = Value;
    Changed();
}

void TArtnetServer::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored.
    if (FUpdating <= 0) return;
    // Only the outermost EndUpdate can send. Begin, Begin, three changes, End, End produces a
    // single packet, at the second End.
    if (--FUpdating == 0 && FChangedInUpdate) {
        FChangedInUpdate = false;
        SendPacket();
    }
}

void TArtnetServer::Changed() {
    if (FUpdating > 0) {
        FChangedInUpdate = true;
        return;
    }
    SendPacket();
}

void TArtnetServer::SetArtNetDataMaster(std::uint8_t Value) {
    if (Value == FArtNetDataMaster) return;
    FArtNetDataMaster = Value;
    Changed();
}

void TArtnetServer::SetArtNetDataBlackOut(bool Value) {
    if (Value == FArtnetDataBlackOut) return;
    FArtnetDataBlackOut = Value;
    Changed();
}

void TArtnetServer::SetArtNetEnabled(bool Value) {
    // Setting the same state again neither reopens nor closes the socket.
    if (Value == FArtNetEnabled) return;
    FArtNetEnabled = Value;
    if (Value) {
        OpenSocket();
    } else {
        FSocket.reset();
    }
}

bool TArtnetServer::OpenSocket() {
    FSocket = CreateUdpSocket();
    if (!FSocket) {
        FFailures.Failed(QStringLiteral("Art-Net: no UDP socket"));
        return false;
    }
    // Sent from a free port: nothing received is used, and a socket on port 6454 would take
    // unicast Art-Net away from any receiver running on this computer (the kernel hands such
    // a datagram to one of the sockets sharing the port, the newest).
    if (!FSocket->Bind(QHostAddress::AnyIPv4, 0, false)) {
        FFailures.Failed(
            QStringLiteral("Art-Net: cannot open a UDP socket: %1").arg(FSocket->ErrorString()));
        // A socket that could not bind is dropped, so the next send tries to open a new one.
        FSocket.reset();
        return false;
    }
    // A refused broadcast is reported, but the socket is kept: sending to a unicast destination
    // still works.
    if (!FSocket->SetBroadcast(true))
        FFailures.Failed(
            QStringLiteral("Art-Net: broadcast not allowed: %1").arg(FSocket->ErrorString()));
    return true;
}

void TArtnetServer::SetServerMode(TArtnetServerMode Value) {
    if (Value == FServerMode) return;
    FServerMode = Value;
    // Switching to transmit sends the current state right away.
    if (Value == smTx) SendPacket();
}

void TArtnetServer::SetDestIP(const QString& Value) {
    FDestIP = Value;
    const auto parsed = IPv4FromText(Value);
    // Text that does not parse, or parses to 0, leaves the address null, which SendPacket treats
    // as no destination.
    FDestAddress = parsed && *parsed != 0 ? QHostAddress(*parsed) : QHostAddress();
}

const TArtDmxPacketBytes& TArtnetServer::BuildPacket() {
    // The packet is rebuilt from the current bytes, master, blackout and address on every call.
    BuildArtDmx(FPacket, ArtDmxAddress(FSubnetArtNet, FUniverse), FArtnetData.data(),
                FArtNetDataMaster, FArtnetDataBlackOut);
    return FPacket;
}

bool TArtnetServer::SendPacket() {
    if (FServerMode == smRx || !FArtNetEnabled || FDestAddress.isNull()) return false;
    // If no socket is open, for example after an earlier failed open, one is opened here.
    if (!FSocket && !OpenSocket()) return false;
    BuildPacket();
    // fromRawData does not copy the bytes. This works because FPacket is a member and outlives the
    // SendTo call.
    const auto bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(FPacket.data()),
                                               static_cast<qsizetype>(FPacket.size()));
    if (!FSocket->SendTo(bytes, FDestAddress, ARTNET_PORT)) {
        FFailures.Failed(QStringLiteral("Art-Net: sending to %1 failed: %2")
                             .arg(FDestIP, FSocket->ErrorString()));
        return false;
    }
    ++FPacketsSent;
    // Each successful send is reported to FFailures, just as each failed one is.
    FFailures.Succeeded();
    return true;
}

void TArtnetServer::SendTimerTick() {
    // The timer is stopped during the send and restarted after it, so the next resend comes a full
    // interval after this one.
    FSendTimer->Stop();
    GuardedCall("Art-Net resend", [&] {
        if (FServerMode != smRx) SendPacket();
    });
    FSendTimer->Start();
}

// ---------------------------------------------------------------------------------------------
// TDMXArtNetDelegate

TDMXArtNetDelegate::TDMXArtNetDelegate(IInterface* AController)
    : TIaAObject(AController), FArtNetServer(std::make_unique<TArtnetServer>()) {}

void TDMXArtNetDelegate::ControllerConstructed() {
    TIaAObject::ControllerConstructed();
    FArtNetServer->SetServerMode(smTx);
}

void TDMXArtNetDelegate::setSubnet(int Value) {
    // The check comes before the store, so an out-of-range value leaves the old subnet in place.
    if (Value < 0 || Value > MaxSubnet)
        throw Exception(QStringLiteral("Art-Net subnet %1 is out of range (0 to %2).")
                            .arg(Value)
                            .arg(MaxSubnet));
    FArtNetServer->SetSubnetArtNet(Value);
}

void TDMXArtNetDelegate::setUniverse(int Value) {
    if (Value < 0 || Value > MaxUniverse)
        throw Exception(QStringLiteral("Art-Net universe %1 is out of range (0 to %2).")
                            .arg(Value)
                            .arg(MaxUniverse));
    FArtNetServer->SetUniverse(Value);
}

void TDMXArtNetDelegate::setDestIP(const QString& Value) {
    const QString text = Value.trimmed();
    if (!IPv4FromText(text))
        throw Exception(QStringLiteral("\"%1\" is not an IPv4 address for Art-Net.").arg(Value));
    FArtNetServer->SetDestIP(text);
}

void TDMXArtNetDelegate::ChangedDMX(int Index, int Value) {
    IDMXInterface* intf = Interface();
    TDelegateUpdatingGuard updating(intf);
    TArtnetServer& s = *FArtNetServer;
    // A whole-array report is not forwarded to the node.
    if (Index == DMX_INDEX_ARRAY) return;
    if (Index == DMX_INDEX_ALL) {
        // One packet for the whole change, not one per channel.
        const std::uint8_t v = (Value & 0xFF) != 0 ? 255 : 0;
        // The update is closed on every exit from this block, so the whole change goes out as one
        // packet.
        const TScopeExit update("TDMXArtNetDelegate.ChangedDMX", [&s] { s.EndUpdate(); });
        s.BeginUpdate();
        for (int ch = 0; ch < DMX_CHANNELS; ++ch) {
            s.setArnetDataByte(ch, v);
            // The node sends no answer, so each channel is echoed back to the interface here.
            if (intf) intf->setDMXCh(ch, v);
        }
        return;
    }
    if (Index == DMX_INDEX_MASTER) {
        // The master keeps only the low 8 bits (300 becomes 44), whereas channels are clamped (300
        // becomes 255). The interface receives the Value unchanged.
        s.SetArtNetDataMaster(static_cast<std::uint8_t>(Value & 0xFF));
        if (intf) intf->setDMXCh(DMX_INDEX_MASTER, Value);
        return;
    }
    if (Index < 0 || Index >= DMX_CHANNELS) return;
    s.setArnetDataByte(Index, ToByte(Value));
    if (intf) intf->setDMXCh(Index, Value);
}

void TDMXArtNetDelegate::ChangedActive() {
    IDMXInterface* intf = Interface();
    if (!intf) return;
    // The socket's state follows the interface: an inactive interface closes the socket.
    FArtNetServer->SetArtNetEnabled(intf->Active());
    if (!intf->Active()) return;
    // The interface shows what its node last received from this program.
    TDelegateUpdatingGuard updating(intf);
    // The interface is refreshed from the server's copy of master, blackout and all channel bytes.
    intf->SetBlackOut(FArtNetServer->ArtNetDataBlackOut());
    intf->SetDMXMaster(FArtNetServer->ArtNetDataMaster());
    intf->SetDMX(
        QByteArray(reinterpret_cast<const char*>(FArtNetServer->ArnetData()), DMX_CHANNELS));
}

void TDMXArtNetDelegate::ChangedBlackOut() {
    IDMXInterface* intf = Interface();
    if (!intf) return;
    // The server takes the new blackout, and the interface is then set to the server's value.
    FArtNetServer->SetArtNetDataBlackOut(intf->BlackOut());
    TDelegateUpdatingGuard updating(intf);
    intf->SetBlackOut(FArtNetServer->ArtNetDataBlackOut());
}

// A replaceable function object that creates the Art-Net delegate for AController.
std::function<IntfPtr<IDMXArtNetInterfaceDelegate>(IInterface*)> CreateDMXArtNetDelegate =
    [](IInterface* AController) {
        return IntfPtr<IDMXArtNetInterfaceDelegate>(
            TIaAObject::Create<TDMXArtNetDelegate>(AController));
    };

} // namespace korvel
