// A device model of the tests that carries a DMX interface, as the lighting models do: a
// device of the device layer (name, discovery strings, state, firmware update) with its DMX
// interface and delegate aggregated into it, so the interface, the delegate and the device are
// one object. The delegate is made by the test (a recording one, or the OSC delegates over a
// real OSC server).
#pragma once

#include "devcomm/Device.h"
#include "dmx/Intf.DMX.h"
#include "foundation/Intf.Messages.h"
#include "osc/Intf.OSC.h"

#include <functional>

namespace korvel::test {

inline TDevInfo DMXModelInfo(TOTDeviceType AType = 41) {
    TDevInfo info;
    info.DevType = AType;
    info.Name = QStringLiteral("DMX Test Model");
    info.Description = QStringLiteral("A lighting model of the tests");
    info.DevGroup = QStringLiteral("Tests;Lighting");
    info.VAppCurrent = QStringLiteral("1.2.3");
    return info;
}

class TDMXDeviceModel : public TDevice, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TDevice, IDMXNamedInterfaceDelegate)
public:
    enum TKind { dkNamedOnly, dkPlain, dkStorage };
    using TMakeDelegate = std::function<IntfPtr<IDMXInterfaceDelegate>(IInterface* AController)>;

    // With AServer the model's method receiver hears what that server receives.
    TDMXDeviceModel(const QString& AName, TKind AKind, TMakeDelegate AMake,
                    IOSCServer* AServer = nullptr, const TDevInfo& AInfo = DMXModelInfo())
        : TDevice(nullptr, CreateMsgServer(), AInfo), FServer(AServer) {
        FName = AName;
        FReceiver = CreateOSCMethodReceiver();
        if (FServer) FServer->AddReceiver(FReceiver.get());
        if (AKind == dkNamedOnly) {
            FNamed = CreateDMXNamedInterface(this).get();
            return;
        }
        IntfPtr<IDMXInterfaceDelegate> d = AMake(this);
        FDelegate = d.get();
        d.reset();
        if (AKind == dkStorage)
            FInterface = IntfPtr<IDMXInterface>(CreateDMXStorageInterface(FDelegate)).get();
        else
            FInterface = CreateDMXInterface(FDelegate).get();
        FNamed = FInterface;
    }

    HResult QueryInterface(const TGUID& iid, void** obj) override {
        if (iid == IOSCMethodReceiverDefault::IID || iid == IOSCMethodReceiver::IID)
            return FReceiver->QueryInterface(iid, obj);
        if ((iid == IDMXInterface::IID || iid == IDMXStorageInterface::IID ||
             iid == IDMXNamedInterface::IID) &&
            FNamed && !FAsking) {
            // The interface asks its controller for what it lacks: ask it only once.
            FAsking = true;
            const HResult r = FNamed->QueryInterface(iid, obj);
            FAsking = false;
            return r;
        }
        return TDevice::QueryInterface(iid, obj);
    }

    // IDMXNamedInterfaceDelegate: the interface carries the device's name.
    QString GetName() override { return Name(); }
    void SetName(const QString& Value) override { TDevice::SetName(Value); }
    QString GetHardwareID() override { return SerialNumber(); }

    IDMXNamedInterface* Named() const { return FNamed; }
    IDMXInterface* Interface() const { return FInterface; }
    IDMXInterfaceDelegate* Delegate() const { return FDelegate; }
    IOSCMethodReceiverDefault* Receiver() const { return FReceiver.get(); }

    // How often the firmware update ran; OnUpdate runs inside it.
    int Updates = 0;
    std::function<void()> OnUpdate;
    void Update() override {
        ++Updates;
        if (OnUpdate) OnUpdate();
    }

    using TDevice::SetState;

protected:
    void BeforeDestruction() override {
        TDevice::BeforeDestruction();
        if (FServer) FServer->RemoveReceiver(FReceiver.get());
    }

private:
    IOSCServer* FServer; // the test's: outlives the model
    IntfPtr<IOSCMethodReceiverDefault> FReceiver;
    IDMXNamedInterface* FNamed = nullptr; // parts of this aggregate: not counted
    IDMXInterface* FInterface = nullptr;
    IDMXInterfaceDelegate* FDelegate = nullptr;
    bool FAsking = false;
};

} // namespace korvel::test
