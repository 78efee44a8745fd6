// A device instance with channels as a device model builds one: a device (OSC, with its own
// method receiver and a server that records what it sends) whose aggregate holds the instance
// and the channel set. And blocks that answer for a level and a frequency response.
#pragma once

#include "blocks/EQU.Intf.h"
#include "blocks/VQ.Channels.h"
#include "blocks/VQ.Instance.h"
#include "devcomm/Device.h"
#include "osc/OSC.ServerList.h"
#include "osc/OSC.Server.h"

#include <QStringList>

namespace korvel::blocktest {

class TFakeOSCDevice : public TDevice, public virtual IOSCDevice {
    KORVEL_INTERFACES(TDevice, IOSCDevice)
public:
    TFakeOSCDevice() : TDevice(nullptr, CreateMsgServer(), TDevInfo{}) {
        List = TIaAObject::Create<TOSCServerList>();
        IOSCServerList* list = List.get();
        Server = CreateOSCServer([list] { return list; });
        Server->SetOSCOnSendBytes([this](IOSCServer*, const QByteArray& b, bool& ok) {
            IntfPtr<IOSCMethod> m = CreateOSCMethod();
            if (m->FromOSCBytes(b, false)) {
                QString text = m->OSCMethodAddress();
                for (int i = 0; i < m->OSCParameterCount(); ++i)
                    text += QLatin1Char(' ') + m->getParameters(i)->AsString();
                Sent << text;
            }
            ok = true;
        });
        Receiver = CreateOSCMethodReceiver();
        Server->AddReceiver(Receiver.get());
    }
    ~TFakeOSCDevice() override { Server->RemoveReceiver(Receiver.get()); }

    HResult QueryInterface(const TGUID& iid, void** obj) override {
        if ((iid == IOSCMethodReceiverDefault::IID || iid == IOSCMethodReceiver::IID) && obj)
            return Receiver->QueryInterface(iid, obj);
        return TDevice::QueryInterface(iid, obj);
    }

    IntfPtr<IOSCServer> GetOSCServer() override { return Server; }
    bool Renegotiate() override { return true; }
    void SendMethods(const TOSCMethodArray& AMethods) override {
        for (const auto& m : AMethods)
            Server->SendOSCMethod(m.get());
    }
    void SendReliableMethods(const TOSCMethodArray& AMethods, TReliableMethodEvent) override {
        SendMethods(AMethods);
    }
    bool IsSendingReliableData() override { return false; }

    void SetConnected(bool AConnected, bool ASyncLocal = false) {
        if (AConnected)
            IncludeState(dsIsConnected);
        else
            ExcludeState(dsIsConnected);
        if (ASyncLocal)
            IncludeState(dsSyncLocal);
        else
            ExcludeState(dsSyncLocal);
        IDevice* dev = this;
        GetMsgServer()->NotifyMsg(TMsgOwner(this), msgDevConnection, std::array<void*, 1>{&dev});
    }
    // A message from the device.
    void Receive(IOSCMethod* AMethod) { Server->ReceiveOSCBytes(AMethod->AsOSCBytes()); }

    IntfPtr<IOSCServerList> List;
    IntfPtr<IOSCServer> Server;
    IntfPtr<IOSCMethodReceiverDefault> Receiver;
    QStringList Sent;

protected:
    bool DoConnect() override { return true; }
    void DoDisconnect() override {}
    void DoRestart() override {}
    bool DoSendUpdate(QIODevice&, int, std::uint16_t) override { return true; }
};

// The device with its instance and an OSC channel set of ANIn inputs and ANOut outputs
// (every channel created).
struct TChanneledDevice {
    IntfPtr<TFakeOSCDevice> Device;
    IInstance* Inst = nullptr;   // a part of the device
    IHasChannels* Set = nullptr; // a part of the device
    TChanneledDevice(int ANIn, int ANOut, bool AOSC = true, bool ACreateAll = true) {
        Device = TIaAObject::Create<TFakeOSCDevice>();
        Inst = CreateInstance(Device.get(), Device->GetMsgServer().get()).get();
        Set = (AOSC ? CreateOSCHasChannels : CreateHasChannels)(Inst, ANIn, ANOut).get();
        if (!ACreateAll) return;
        IntfPtr<IChannel> ch;
        for (int i = 0; i < ANIn; ++i)
            Set->CreateChannel(nullptr, i, ch, false, ctInput);
        for (int i = 0; i < ANOut; ++i)
            Set->CreateChannel(nullptr, i, ch, false, ctOutput);
    }
};

// A processing block whose instance can join a channel.
class TFakeBlock : public TIaAObject {
public:
    TFakeBlock() : FServer(CreateMsgServer()) { Inst = CreateInstance(this, FServer.get()).get(); }
    IInstance* Inst = nullptr;

private:
    IntfPtr<IMsgServer> FServer;
};

// A level: GainDB + the index it is asked for.
class TFakeGainBlock : public TFakeBlock, public virtual IFreqChanger {
    KORVEL_INTERFACES(TFakeBlock, IFreqChanger)
public:
    explicit TFakeGainBlock(float AGainDB) : GainDB(AGainDB) {}
    float GetGainDB(int AIndex) override { return GainDB + static_cast<float>(AIndex); }
    float GainDB;
};

// A response over the 48 kHz grid: Value(j) at point j, asked for channel AskedChannel.
class TFakeResponseBlock : public TFakeBlock, public virtual IFreqResponse {
    KORVEL_INTERFACES(TFakeBlock, IFreqChanger, IFreqResponse)
public:
    explicit TFakeResponseBlock(std::function<float(int)> AValue, bool AHasGrid = true)
        : Value(std::move(AValue)) {
        if (AHasGrid) GetFrequencyGen()->AddHandler(Grid, 48000);
    }
    ~TFakeResponseBlock() override {
        if (Grid) GetFrequencyGen()->RemoveHandler(48000);
    }
    float GetGainDB(int) override { return 0.0f; }
    IntfPtr<IFrequencyHandler> GetFrequencyHandler() override { return Grid; }
    float getResponseDB(int AChannel, int AIndex) override {
        AskedChannels.push_back(AChannel);
        return Value(AIndex);
    }
    float getResponsePhase(int, int) override { return 0.0f; }

    std::function<float(int)> Value;
    IntfPtr<IFrequencyHandler> Grid;
    std::vector<int> AskedChannels;
};

} // namespace korvel::blocktest
