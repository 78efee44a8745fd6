// Small fixtures of the device-layer tests: a device model that records its steps, a hardware
// interface whose reachability the test sets, a notifier, a message recorder and a host whose
// one network is loopback.
#pragma once

#include "devcomm/Device.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Media.h"
#include "devcomm/OT.Server.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MsgRecorder.h"
#include "tests/support/WaitFor.h"
#include "transport/IPInfo.h"

#include <QString>

#include <memory>
#include <vector>

namespace korvel::devtest {

inline TDevInfo TestInfo(TOTDeviceType AType = 7, const QString& AVApp = QStringLiteral("1.2.3")) {
    TDevInfo info;
    info.DevType = AType;
    info.Name = QStringLiteral("Test Model %1").arg(AType);
    info.Description = QStringLiteral("A model of the tests");
    info.DevGroup = QStringLiteral("Tests;Models");
    info.VAppCurrent = AVApp;
    return info;
}

// A model whose connection the test decides, recording the steps the base calls.
class TTestDevice : public TDevice {
public:
    TTestDevice(const TDevInfo& AInfo, IntfPtr<IMsgServer> AServer = CreateMsgServer())
        : TDevice(nullptr, std::move(AServer), AInfo) {}

    bool ConnectResult = true;
    bool SendUpdateFails = false;
    int Disconnects = 0;
    int Restarts = 0;
    std::vector<int> SentVersionValues;
    std::vector<QByteArray> SentFiles;
    // Counts disconnections where the test can still read it after the device is gone.
    int* DisconnectLog = nullptr;

    using TDevice::ExcludeState;
    using TDevice::IncludeState;

protected:
    bool DoConnect() override { return ConnectResult; }
    void DoDisconnect() override {
        ++Disconnects;
        if (DisconnectLog) ++*DisconnectLog;
    }
    void DoRestart() override { ++Restarts; }
    bool DoSendUpdate(QIODevice& AStream, int AVersionValue, std::uint16_t) override {
        SentVersionValues.push_back(AVersionValue);
        SentFiles.push_back(AStream.readAll());
        return SendUpdateFails;
    }
};

// A medium that only has a name (and counts discovery requests).
class TNamedMedia : public TIaAObject, public virtual IOT_Media {
    KORVEL_INTERFACES(TIaAObject, IOT_Media)
public:
    TNamedMedia(QString AName, std::vector<QString>* ALog = nullptr)
        : FName(std::move(AName)), FLog(ALog) {}
    QString Name() override { return FName; }
    void SendDiscover() override {
        if (FLog) FLog->push_back(FName);
    }
    TGUID MediaIntf() override { return IOT_Media_Intf::IID; }
    QString HardwareAddressTypeName() override { return QStringLiteral("Address"); }

private:
    QString FName;
    std::vector<QString>* FLog;
};

// A hardware interface whose activity and reachability the test sets.
class TFakeIntf : public TOTIntf {
public:
    TFakeIntf(IDevice* AOwner, IntfPtr<IOT_Media> AMedia) : TOTIntf(AOwner), FMedia(AMedia) {}
    bool Active = true;
    bool Reachable = true;
    std::vector<bool> Searches;
    // Sends the change notice as a real interface does after an address change.
    void Changed() { NotifyHwIntfChanged(); }

protected:
    bool DoIsActive() override { return Active; }
    bool DoCanReachDevice() override { return Reachable; }
    IntfPtr<IOT_Media> DoMedia() override { return FMedia; }
    void DoActiveSearchForDevice(bool AOn) override { Searches.push_back(AOn); }

private:
    IntfPtr<IOT_Media> FMedia;
};

inline IntfPtr<TFakeIntf> AddFakeIntf(IDevice* ADevice, const QString& AMedia) {
    auto intf = TIaAObject::Create<TFakeIntf>(ADevice, TIaAObject::Create<TNamedMedia>(AMedia));
    ADevice->AddHwIntf(intf.get());
    return intf;
}

struct TNotice {
    IDevice* Device;
    TDeviceNotification Notification;
};

class TRecordingNotifier : public TIaAObject, public virtual IOT_DeviceNotifier {
    KORVEL_INTERFACES(TIaAObject, IOT_DeviceNotifier)
public:
    std::vector<TNotice> Notices;
    void DeviceNotify(IOT_Server*, IDevice* ADevice, TDeviceNotification AN) override {
        Notices.push_back({ADevice, AN});
    }
};

// The adapters of a host whose one network is loopback (127.0.0.1/8), for CreateIPInfo.
inline std::unique_ptr<TIPInfo> LoopbackIPInfo() {
    TAdapter lo;
    lo.FName = QStringLiteral("lo");
    lo.FIPAddressList = {TInfoIPAddress(QStringLiteral("127.0.0.1"), QStringLiteral("255.0.0.0"))};
    return std::make_unique<TIPInfo>(std::vector<TAdapter>{lo});
}

// Runs the event loop, and moves AClock on a millisecond at each look when there is one, until
// the Ethernet medium has made every device it has found (it makes them a few at a time, the
// event loop running between): a test that looks at what was found looks after this. False
// when some are still to be made after ATimeoutMs.
inline bool EthernetDevicesMade(test::TFakeClock* AClock = nullptr, int ATimeoutMs = 10000) {
    return test::WaitFor(
        [&] {
            if (AClock) AClock->Advance(1);
            return !OTMediaEthernet() || OTMediaEthernet()->DevicesWaiting() == 0;
        },
        ATimeoutMs);
}

using test::TMsgRecorder;

} // namespace korvel::devtest
