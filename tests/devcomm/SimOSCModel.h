// A device model of the tests, registered under a type number of the test's choice: it has
// an Ethernet and a USB hardware interface and connects when its device answers "/osc/info"
// through the first interface that is active.
#pragma once

#include "tests/devcomm/DeviceTestSupport.h"

#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Media.USB.h"
#include "foundation/WaitLoop.h"
#include "osc/Intf.OSC.h"

namespace korvel::devtest {

class TSimOSCModel : public TTestDevice {
public:
    explicit TSimOSCModel(TOTDeviceType AType) : TTestDevice(TestInfo(AType)) {}
    IntfPtr<IOT_Media_Intf> Eth, Usb;
    int InfoAnswers = 0;

    // Registers the model for AType in the device registry.
    static void Register(TOTDeviceType AType) {
        RegisterDevice(TestInfo(AType), [AType] {
            return IntfPtr<IDevice>(TIaAObject::Create<TSimOSCModel>(AType));
        });
    }

protected:
    void AfterConstructionSafe() override {
        TTestDevice::AfterConstructionSafe();
        Eth = CreateEthernetIntf(this);
        Usb = CreateUSBIntf(this);
    }
    void BeforeDestruction() override {
        TTestDevice::BeforeDestruction();
        Eth.reset();
        Usb.reset();
    }
    bool DoConnect() override {
        IntfPtr<IOT_Media_Intf> intf = Usb && Usb->IsActive() ? Usb : Eth;
        if (!intf || !intf->IsActive()) return false;
        auto server = intf->GetOSCServer();
        auto receiver = CreateOSCMethodReceiver();
        bool answered = false;
        receiver->AddOSCMethod(OSCFootprint_InfoReply, [&](IOSCServer*, IOSCMethod*) {
            answered = true;
            ++InfoAnswers;
        });
        server->AddReceiver(receiver.get());
        auto query = CreateOSCMethod();
        query->FromFootprint(OSCFootprint_Info);
        server->SendOSCMethod(query.get());
        WaitProcessingMessages([&] { return answered; }, 3000);
        server->RemoveReceiver(receiver.get());
        return answered;
    }
};

} // namespace korvel::devtest
