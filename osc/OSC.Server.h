// One OSC endpoint: sends messages and bundles through TransmitBytes (the seam where a
// transport plugs in), unpacks received packets and dispatches each message to its
// receivers and to the process-wide ones.
#pragma once

#include "osc/Intf.OSC.h"

#include <deque>
#include <memory>

namespace korvel {

class TTimer;

class TOSCServer : public TIaAObject, public virtual IOSCServer {
    KORVEL_INTERFACES(TIaAObject, IOSCServer)
public:
    // Without a getter the server uses the process-wide list (GetOSCServerList).
    explicit TOSCServer(TGetServerList AGetter = {});
    ~TOSCServer() override;

    TOSCSendBytes OSCOnSendBytes() override { return FOSCSendBytes; }
    void SetOSCOnSendBytes(TOSCSendBytes Value) override { FOSCSendBytes = std::move(Value); }
    bool IsTxAllowed() override { return FAllowTx == 0; }
    void AllowTx(bool Value) override;
    int OSCTxDelay() override { return FOSCTxDelay; }
    void SetOSCTxDelay(int Value) override;
    TOSCBeforeSend OnOSCBeforeSend() override { return FOnOSCBeforeSend; }
    void SetOnOSCBeforeSend(TOSCBeforeSend Value) override { FOnOSCBeforeSend = std::move(Value); }
    QString OSCServerName() override { return FName; }
    bool SendOSCMethod(IOSCMethod* AMethod) override;
    bool SendOSCBundle(std::span<IOSCMethod* const> AMethods, std::uint64_t ATimeTag) override;
    using IOSCServer::SendOSCBundle;
    void ReceiveOSCBytes(const QByteArray& ABytes) override;
    void ReceiveOSCBytes(const void* AData, std::size_t ALength) override;
    void DispatchOSCMethod(IOSCMethod* AMethod) override;
    void AddReceiver(IOSCMethodHandler* AReceiver) override;
    void RemoveReceiver(IOSCMethodHandler* AReceiver) override;
    TOSCReceiveError OnOSCReceiveError() override { return FOnOSCReceiveError; }
    void SetOnOSCReceiveError(TOSCReceiveError Value) override {
        FOnOSCReceiveError = std::move(Value);
    }
    TOSCSendError OnOSCSendError() override { return FOnOSCSendError; }
    void SetOnOSCSendError(TOSCSendError Value) override { FOnOSCSendError = std::move(Value); }

    // Moves the bytes out; true on success. The plain server asks OSCOnSendBytes (false
    // when none is assigned); transports override this.
    virtual bool TransmitBytes(const QByteArray& ABytes);

    // Packets waiting for their turn while a transmit delay is set.
    int PendingTxCount() const { return static_cast<int>(FTxQueue.size()); }

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

    enum class TTxOutcome { Refused, Sent, Queued };
    // The step both send operations share: the blocks, then the transmission (paced by the
    // transmit delay). Refused covers a failed transmission. AMethods (held by the caller) are
    // the packet's methods: a queued packet keeps them for its feedback and record when it
    // goes out.
    TTxOutcome SendOSCBytes(const QByteArray& ABytes, std::span<IOSCMethod* const> AMethods);
    IOSCServerList* ServerList();
    void ReportReceiveError(const QString& AError);

private:
    // Dispatch with the method and this server already held by the caller.
    void DispatchHeld(IOSCMethod* AMethod);
    void DispatchTo(IOSCMethodHandler* AReceiver, IOSCMethod* AMethod, bool AServerReceiver);
    bool IsRegistered(IOSCMethodHandler* AReceiver, bool AServerReceiver);
    struct TTxPacket {
        QByteArray Bytes;
        std::vector<IntfPtr<IOSCMethod>> Methods;
    };
    // Sends the encoded packet of AMethods; records them at once when it went out.
    bool SendPacket(const QByteArray& ABytes, std::span<IOSCMethod* const> AMethods);
    void TransmitQueued();
    void ScheduleQueued(std::int64_t AWaitMs);
    // A queued packet's turn: transmits it, then records it as sent or reports the failure.
    void TransmitPacket(const TTxPacket& APacket);
    // Local feedback and the list's record of methods that went out.
    void MethodsSent(std::span<IOSCMethod* const> AMethods);
    void ReportSendError(const QString& AError);

    int FOSCTxDelay = 0;
    TGetServerList FGetterServerList;
    int FAllowTx = 0;
    QString FName;
    TOSCSendBytes FOSCSendBytes;
    std::vector<IOSCMethodHandler*> FReceivers; // not counted
    bool FDestroying = false;
    TOSCBeforeSend FOnOSCBeforeSend;
    TOSCReceiveError FOnOSCReceiveError;
    TOSCSendError FOnOSCSendError;
    // Pacing: packets wait here when they come before the delay after the last one ran out.
    std::deque<TTxPacket> FTxQueue;
    std::int64_t FNextTxAt = 0;
    std::unique_ptr<TTimer> FTxTimer; // paces the queue, on the clock (foundation/Clock.h)
};

} // namespace korvel
