// The Art-Net output: TArtnetServer keeps its own copy of a universe with master and
// blackout and sends it as an ArtDmx packet to one destination (UDP port 6454) on every
// change and again every 1500 ms; TDMXArtNetDelegate is the DMX interface's delegate. A node
// sends no answer, so every change is reported straight back to the console.
//
// Nothing is sent while the destination is "0.0.0.0", while the server is not enabled (its
// interface is not active) or in receive mode; changes made meanwhile go out with the next
// change or the next resend.
#pragma once

#include "dmx/DMX.ArtDmx.h"
#include "dmx/DMX.DelegateSupport.h"
#include "transport/UdpSocket.h"

#include <memory>

namespace korvel {

enum TArtnetServerMode { smTx, smRx };

class TTimer;

inline constexpr int ARTNET_RESEND_MS = 1500;
inline const QString ARTNET_NO_DESTINATION = QStringLiteral("0.0.0.0");

class TArtnetServer {
public:
    TArtnetServer();
    ~TArtnetServer();
    TArtnetServer(const TArtnetServer&) = delete;
    TArtnetServer& operator=(const TArtnetServer&) = delete;

    std::uint8_t getArnetDataByte(int Index) const;
    // Stores the value and sends, unless it is unchanged or the server is in receive mode.
    // Indexes outside 0..511 are ignored.
    void setArnetDataByte(int Index, std::uint8_t Value);
    const std::uint8_t* ArnetData() const { return FArtnetData.data(); }

    // Nest; sends are held back inside, and the EndUpdate that closes the outermost one sends
    // one packet when anything changed.
    void BeginUpdate() { ++FUpdating; }
    void EndUpdate();

    std::uint8_t ArtNetDataMaster() const { return FArtNetDataMaster; }
    void SetArtNetDataMaster(std::uint8_t Value);
    bool ArtNetDataBlackOut() const { return FArtnetDataBlackOut; }
    void SetArtNetDataBlackOut(bool Value);
    // Enabling opens the sending socket, disabling closes it.
    bool ArtNetEnabled() const { return FArtNetEnabled; }
    void SetArtNetEnabled(bool Value);
    TArtnetServerMode ServerMode() const { return FServerMode; }
    void SetServerMode(TArtnetServerMode Value);

    // A dotted IPv4 address; "0.0.0.0" sends nothing. Stored as given (the delegate checks).
    const QString& DestIP() const { return FDestIP; }
    void SetDestIP(const QString& Value);
    int Universe() const { return FUniverse; }
    void SetUniverse(int Value) { FUniverse = Value; }
    int SubnetArtNet() const { return FSubnetArtNet; }
    void SetSubnetArtNet(int Value) { FSubnetArtNet = Value; }

    // Sends the packet now when sending is possible; true when one went out.
    bool SendPacket();
    // What the next packet will hold.
    const TArtDmxPacketBytes& BuildPacket();

    int PacketsSent() const { return FPacketsSent; }
    TOutputFailures& Failures() { return FFailures; }
    // The repeating resend timer (a timer of the clock, foundation/Clock.h).
    TTimer* SendTimer() const { return FSendTimer.get(); }

private:
    void Changed();
    void SendTimerTick();
    bool OpenSocket();

    std::unique_ptr<TTimer> FSendTimer;
    std::array<std::uint8_t, DMX_CHANNELS> FArtnetData{};
    QString FDestIP = ARTNET_NO_DESTINATION;
    QHostAddress FDestAddress; // FDestIP parsed; null for "0.0.0.0" or an invalid text
    TArtnetServerMode FServerMode = smTx;
    int FUniverse = 0;
    int FSubnetArtNet = 0;
    std::uint8_t FArtNetDataMaster = 255;
    bool FArtnetDataBlackOut = false;
    bool FArtNetEnabled = false;

    int FUpdating = 0;
    bool FChangedInUpdate = false;
    int FPacketsSent = 0;
    TArtDmxPacketBytes FPacket{};
    std::unique_ptr<IUdpSocket> FSocket;
    TOutputFailures FFailures{"Art-Net output"};
};

class TDMXArtNetDelegate : public TIaAObject, public virtual IDMXArtNetInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXInterfaceDelegate, IDMXArtNetInterfaceDelegate)
public:
    // The subnet setting holds the Art-Net sub-net (low 4 bits) and net (7 bits above them);
    // the universe is 0..15.
    static constexpr int MaxSubnet = 0x7FF;
    static constexpr int MaxUniverse = 0x0F;

    explicit TDMXArtNetDelegate(IInterface* AController);

    void ChangedDMX(int Index, int Value) override;
    void ChangedActive() override;
    void ChangedBlackOut() override;

    int getSubnet() override { return FArtNetServer->SubnetArtNet(); }
    int getUniverse() override { return FArtNetServer->Universe(); }
    // Raise an Exception, keeping the old value, when the value is out of range.
    void setSubnet(int Value) override;
    void setUniverse(int Value) override;
    QString getDestIP() override { return FArtNetServer->DestIP(); }
    // Raises an Exception, keeping the old address, for a text that is not a dotted IPv4
    // address.
    void setDestIP(const QString& Value) override;

    TArtnetServer& Server() { return *FArtNetServer; }

protected:
    void ControllerConstructed() override;

private:
    IDMXInterface* Interface() { return FindDelegatedInterface(this); }

    std::unique_ptr<TArtnetServer> FArtNetServer;
};

// The delegate of an Art-Net node's DMX interface; AController is the device object.
extern std::function<IntfPtr<IDMXArtNetInterfaceDelegate>(IInterface* AController)>
    CreateDMXArtNetDelegate;

} // namespace korvel
