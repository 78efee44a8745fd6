// The bases of the Pel lighting node models. Each model object is one aggregate: the node's
// OSC device, an instance with its form holder and block (sharing the device's message
// server), and a DMX interface with its output path, so that a discovered node is listed by
// the DMX output and can be driven by the consoles.
//
//   TOT_DMXRx      device, instance, form holder, block; names the DMX interface after the device
//   TOT_DMXTx      + a named interface (no output path of its own)
//   TOT_ArtNetRx   + an Art-Net output whose destination follows the node's Ethernet addresses
//   TOT_DMX_OSCRx  + the device's own OSC method receiver; hands out the device's OSC server
//
// The model answers for its parts: asked for an interface it lacks, it hands out the first of
// its parts that has it (the device for IDevice and IOSCDevice, the DMX interface, ...).
#pragma once

#include "blocks/VQ.Intf.h"
#include "devcomm/Intf.OT.h"
#include "dmx/Intf.DMX.h"

namespace korvel {

class TOT_DMXRx : public TIaAObject, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXNamedInterfaceDelegate)
public:
    // ADeviceGetter is given the new model object as controller and returns the node's device.
    explicit TOT_DMXRx(const TGetControlled& ADeviceGetter);

    HResult QueryInterface(const TGUID& iid, void** obj) override;

    // IDMXNamedInterfaceDelegate: the interface is named after the device.
    QString GetName() override;
    void SetName(const QString& Value) override;
    QString GetHardwareID() override;

    // Parts of this aggregate (not counted; nullptr when the getter gave no OSC device).
    IOSCDevice* Device() const { return FDevice; }
    IInstance* Instance() const { return FInstance; }
    IInstForm* Form() const { return FForm; }
    IInstBlock* Block() const { return FBlock; }

protected:
    IOSCDevice* FDevice = nullptr;
    IInstForm* FForm = nullptr;
    IInstance* FInstance = nullptr;
    IInstBlock* FBlock = nullptr;

    // The message server shared by the device and the instance.
    IntfPtr<IMsgServer> FMsgServer;

    // The instance's type name and description.
    void SetInstanceTexts(const QString& ATypeName, const QString& ADescription);
};

class TOT_DMXTx : public TOT_DMXRx {
public:
    explicit TOT_DMXTx(const TGetControlled& ADeviceGetter);
    IDMXNamedInterface* NamedInterface() const { return FDMXNamedInterface; }

protected:
    IDMXNamedInterface* FDMXNamedInterface = nullptr; // part
};

// The Art-Net destination of a node: the first of its Ethernet addresses that lies in
// 2.0.0.0/8 or 10.0.0.0/8, taken whenever an interface of the node reports its addresses. When
// the addresses are known and none qualifies, the destination stays as it was; a node that
// never had one is sent nothing, and the log says why, once.
class TArtNetDestinationRule {
public:
    // The first address of the list that lies in 2.0.0.0/8 or 10.0.0.0/8 ("" when none).
    static QString DestinationOf(const std::vector<QString>& AAddresses);
    // An interface of the node changed (ANodeName names the node in the log).
    void HwIntfChanged(IOT_Media_Intf* AIntf, IDMXArtNetInterfaceDelegate* ADelegate,
                       const QString& ANodeName);
    static bool HasDestination(IDMXArtNetInterfaceDelegate* ADelegate);
    // The node's addresses are known and none of them can be sent Art-Net.
    bool NoDestination() const { return FNoDestination; }

private:
    bool FNoDestination = false;
};

class TOT_ArtNetRx : public TOT_DMXRx {
public:
    explicit TOT_ArtNetRx(const TGetControlled& ADeviceGetter);

    IDMXArtNetInterfaceDelegate* ArtNetDelegate() const { return FDMXInterfaceDelegate; }
    IDMXInterface* DMXInterface() const { return FDMXInterface; }
    // The node has an address Art-Net can be sent to.
    bool HasArtNetDestination();

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    // An Ethernet interface of the device changed: take the Art-Net destination from it.
    virtual void HwIntfChanged(IOT_Media_Intf* AIntf);

    IDMXArtNetInterfaceDelegate* FDMXInterfaceDelegate = nullptr; // parts
    IDMXInterface* FDMXInterface = nullptr;

private:
    TArtNetDestinationRule FDestination;
};

class TOT_DMX_OSCRx : public TOT_DMXRx {
public:
    explicit TOT_DMX_OSCRx(const TGetControlled& ADeviceGetter);

    HResult QueryInterface(const TGUID& iid, void** obj) override;
    // The first hardware interface of the device that has an OSC server, in their order.
    IntfPtr<IOSCServer> DeviceOSCServer();
    IOSCMethodReceiverDefault* MethodReceiver() const { return FMethodReceiver.get(); }

protected:
    IntfPtr<IOSCMethodReceiverDefault> FMethodReceiver;
};

// A device getter that creates an OSC device of the given model with its own method receiver
// and message server.
TGetControlled OSCDeviceGetter(const TDevInfo& AInfo);
// The registration record of a model type (raises when the type has none).
const TDevInfo& PelDevInfo(TOTDeviceType AType);

} // namespace korvel
