// TOTIntf: the medium-independent hardware interface of a device. It keeps the hardware
// address, whether discovery strings arrived through it, a piece of medium-specific user data
// and the OSC server of its medium, whose interfaces it hands out as its own.
#pragma once

#include "devcomm/Intf.OT.h"

namespace korvel {

class TOTIntf : public TIaAObject, public virtual IOT_Media_Intf {
    KORVEL_INTERFACES(TIaAObject, IOT_Media_Intf)
public:
    explicit TOTIntf(IDevice* ADevOwner);
    ~TOTIntf() override;

    // IOT_Media_Intf
    IDevice* DeviceOwner() override { return FDevOwner; }
    QString HardwareAddress() override { return FHardwareAddress; }
    void SetHardwareAddress(const QString& Value) override;
    bool ReceivedStrings() override { return FReceivedStrings; }
    void SetReceivedStrings(bool Value) override { FReceivedStrings = Value; }
    TOTIntfUserData* UserData() override { return FUserData.get(); }
    void SetUserData(std::unique_ptr<TOTIntfUserData> Value) override;
    IntfPtr<IOT_Media> Media() override { return DoMedia(); }
    bool CanReachDevice() override { return DoCanReachDevice(); }
    bool IsActive() override { return DoIsActive(); }
    IntfPtr<IOSCServer> GetOSCServer() override { return FOSCServer; }
    void InitFromNetwork(const TStringsData& AStrings) override { ApplyStrings(AStrings); }
    void ActiveSearchForDevice(bool AOn) override { DoActiveSearchForDevice(AOn); }

    // Also hands out the OSC server's interfaces (IOSCServer and its transport kind).
    HResult QueryInterface(const TGUID& iid, void** obj) override;

    // The owner lets go of its interfaces before it goes; the interface then has no owner.
    void DetachOwner() { FDevOwner = nullptr; }

protected:
    void BeforeDestruction() override;

    virtual void HardwareAddressChanged() {}
    virtual void ApplyStrings(const TStringsData&) {}
    virtual bool DoCanReachDevice() { return false; }
    virtual bool DoIsActive() { return ReceivedStrings(); }
    virtual IntfPtr<IOT_Media> DoMedia() { return {}; }
    virtual void DoActiveSearchForDevice(bool) {}

    // Tells the owner that something that matters to reaching it changed.
    void NotifyHwIntfChanged();

    IDevice* FDevOwner = nullptr; // weak: the device owns its interfaces
    QString FHardwareAddress;
    bool FReceivedStrings = false;
    std::unique_ptr<TOTIntfUserData> FUserData;
    IntfPtr<IOSCServer> FOSCServer;
};

// Called by a device for each of its interfaces when it lets them go.
void DetachHwIntfOwner(IOT_Media_Intf* AIntf);

} // namespace korvel
