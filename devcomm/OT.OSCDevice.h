// TOSCDevice: the device reached by OSC over the OSC server of its active hardware interface.
// On top of plain OSC it keeps a small reliability layer: a reliable bundle is headed by
// "/osc/flow" with its packet number, the device answers "/osc/flow" with the number it
// expects next, and an unanswered bundle is sent again until the device is declared lost.
// Only one bundle is in flight; the next goes when the head is acknowledged.
//
// A device declared lost drops its waiting bundles and is not responding until discovery sees
// it again; the operator connects it again. While it is not connected, reliable sends go as
// one plain bundle.
//
// "/osc/passSet" carries the device password in clear, as the device needs it: it is sent
// unnamed, so the server list neither records nor announces it, and no log line shows it.
//
// GUI thread only. The waits (renegotiation, disconnection, firmware update) process the
// GUI message queue.
#pragma once

#include "devcomm/Device.h"
#include "devcomm/DeviceGoodbye.h"
#include "devcomm/DeviceTiming.h"
#include "foundation/Clock.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

// One reliable bundle waiting for its acknowledgement.
struct TReliableMethods {
    std::int64_t Time = 0; // last transmission, on ClockMs (foundation/Clock.h)
    int NTrials = 0;
    int NPacket = 0;
    TOSCMethodArray Methods;
    TReliableMethodEvent OnMethodsSent;
};
using PReliableMethods = std::shared_ptr<TReliableMethods>;

class TOSCDevice : public TDevice, public virtual IOSCDevice, public IDeviceGoodbye {
    KORVEL_INTERFACES(TDevice, IOSCDevice)
public:
    TOSCDevice(IInterface* AOwner, IntfPtr<IMsgServer> AMsgServer, const TDevInfo& AInfo);
    TOSCDevice(IInterface* AOwner, const TDevInfo& AInfo, IntfPtr<IMsgServer> AMsgServer,
               IntfPtr<IOSCMethodReceiverDefault> AOSCMethodReceiver,
               TOSCMethodConstructor AOSCMethodConstructor);
    ~TOSCDevice() override;

    // IOSCDevice
    IntfPtr<IOSCServer> GetOSCServer() override;
    bool Renegotiate() override;
    void SendMethods(const TOSCMethodArray& AMethods) override;
    void SendReliableMethods(const TOSCMethodArray& AMethods,
                             TReliableMethodEvent AOnSent) override;
    bool IsSendingReliableData() override { return !FWaitingACKMethods.empty(); }

    // IDevice steps that the reliability layer extends.
    bool Connect() override;

    // The program's quit (DeviceGoodbye.h): "/osc/disconnect" goes reliably, the caller
    // waits for all devices together, then the device is let go without a wait.
    void SendGoodbye() override;
    bool GoodbyeDone() override;
    void LetGo() override;

    // IIaALoad: nothing is sent while loading.
    void BeginLoading() override;
    void EndLoading() override;

    // A new empty method of the device's constructor.
    IntfPtr<IOSCMethod> NewMethod(const QString& AAddress);
    // Sends "/osc/setInfo" with the name and group unless discovery is refreshing them.
    virtual void SendInfo();

    int WaitingBundleCount() const { return static_cast<int>(FWaitingACKMethods.size()); }
    int TxPacket() const { return FTxPacket; }
    IntfPtr<IOSCMethodReceiverDefault> MethodsReceiver() const { return FMethodsReceiver; }

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

    void DoSetPassword(const QString& APassword, std::uint32_t AFlags) override;
    void DoSetOptions(std::uint32_t AOptions) override;
    void DoAllowTx(bool AValue) override;
    bool DoIsTxAllowed() override;
    void NameChanged() override { SendInfo(); }
    void GroupChanged() override { SendInfo(); }
    void TimeStampChanged() override;
    // A new update: the bound of a restart of an update before is no longer its own.
    int UpdateBegin(QString& AText) override;
    bool DoSendUpdate(QIODevice& AStream, int AVersionValue, std::uint16_t AVProt) override;
    void DoRestart() override;
    bool DoConnect() override;
    void DoDisconnect() override;
    void DoAddHwIntf(IOT_Media_Intf* AIntf) override;

    // Empties the queue (the records are dropped unacknowledged).
    void ClearQueue();
    // During an update: waits until discovery has found the restarted device again and it has
    // stayed (said no goodbye) for the pause of a restart. False when the bound of its restart
    // passed first, or AInterrupted.
    bool AwaitReturn(const std::function<bool()>& AInterrupted);

private:
    void CreateTimers();
    void Transmit(const PReliableMethods& ARecord);
    void QueueStep();
    void DeviceLost();
    void FlowReceived(IOSCMethod* AMethod);
    void PasswordReceived(IOSCMethod* AMethod);
    void OptionsReceived(IOSCServer* AServer, IOSCMethod* AMethod);
    bool SendOne(IOSCServer* AServer, const TOSCMethodArray& AMethods);

    TOSCMethodConstructor FOSCMethodConstructor;
    IntfPtr<IOSCMethodReceiverDefault> FMethodsReceiver;
    bool FRenegotiating = false;
    std::int32_t FTxPacket = 0;
    std::int32_t FExpectedPacket = 0;
    std::unique_ptr<TTimer> FTimeOutTimer;
    std::unique_ptr<TTimer> FSendTimer;
    std::deque<PReliableMethods> FWaitingACKMethods;
    bool FLoading = false;
    bool FLost = false;
    // Set on the way out: nothing more is queued or scheduled, and nothing waits.
    bool FClosing = false;
    // Each operation that waits guards itself against running again inside its own wait.
    bool FInSendWait = false;
    bool FSendingUpdate = false;
    // The update's bound on the device's return from its last restart (ClockMs).
    std::optional<std::int64_t> FRebootDeadlineMs;
};

} // namespace korvel
