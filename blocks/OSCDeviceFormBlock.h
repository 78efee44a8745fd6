// TOSCDeviceFormBlock: the base of device models that are OSC devices with an editor form. One
// aggregate binds the OSC device, the device's method receiver, a form holder, a block and an
// instance, and keeps the program registered as a listener of the device's property changes
// while the device is connected ("/osc/add" 0 on connection, "/osc/del" 0 on disconnection).
//
// A descendant supplies its device information (GetDevInfo), its OSC handlers
// (RegisterOSCHandlers) and its form class. The object is built in AfterConstructionSafe, when
// the descendant's overrides dispatch: a descendant's own set-up goes into its
// AfterConstructionSafe, after the base's.
//
// The listener registration is followed by a gap of ListenerGapMs before anything else is
// sent to the device; the gap runs on a timer, not on the GUI thread. A descendant sends what
// follows the registration in ListenerRegistered, and further spaced steps through
// ConnectionStep(). The steps are dropped when the device disconnects and when the model goes.
// The model's parts (preset bank, channel set) queue their own requests on connection behind
// those steps (IDeviceConnectionSteps).
//
// The device and the instance share one message server when the object makes the instance:
// renaming one renames the other.
//
// GUI thread only.
#pragma once

#include "blocks/VQ.Intf.h"
#include "devcomm/DeviceConnectionStep.h"
#include "devcomm/Intf.OT.h"
#include "foundation/Intf.Messages.h"

#include <typeindex>

namespace korvel {

// Posted by NotifyChanged on the instance's server; sender the block, one parameter: the
// block's instance (IInstance*).
inline constexpr TGUID msgDeviceBlockChanged =
    TGUID::parse("{01000000-0000-0001-0000-000000000000}");

class TOSCDeviceFormBlock : public TIaAObject,
                            public virtual IXMLPersist,
                            public virtual IDeviceConnectionSteps {
    KORVEL_INTERFACES(TIaAObject, IXMLPersist, IDeviceConnectionSteps)
public:
    // Any of the last four may be nil: the object then makes its own device, block and
    // instance (and has no form).
    TOSCDeviceFormBlock(IInterface* AController, IInterface* AOSCDevice, IInstForm* AForm,
                        IInstBlock* ABlock, IInstance* AInstance);
    TOSCDeviceFormBlock(IInterface* AController, IInstForm* AForm);
    // Makes a form holder of the class (owned by the new object) first.
    TOSCDeviceFormBlock(IInterface* AController, const TFormClass& AForm);

    // IDevice and IOSCDevice are answered by the device, IOSCMethodReceiver and
    // IOSCMethodReceiverDefault by the method receiver, IInstBlock by the block, IInstForm by
    // the form holder, IInstance by the instance.
    HResult QueryOwnInterface(const TGUID& iid, void** obj) override;

    // The model's registration record. The base fills the default: type 1, group
    // "Audio Devices;Processors", version "0.0.0" and the footprint "/osc/fport"; the
    // description is left as the caller passed it. Uses no state of the object.
    virtual void GetDevInfo(TDevInfo& AInfo) const;
    // A new object of the model's class, as its device; nil here.
    virtual IntfPtr<IOSCDevice> CreateDevice() const;
    // The model's class.
    virtual std::type_index DeviceClass() const;
    // Sends "/osc/add" 0 and begins the gap after it, then ListenerRegistered.
    virtual void RegisterListener();
    // Drops the connection steps and sends "/osc/del" 0.
    virtual void UnregisterListener();
    // Empty; descendants add their OSC methods to MethodReceiver().
    virtual void RegisterOSCHandlers() {}
    // Empty; the value of each device event message.
    virtual void DeviceEvent(int /*AEvent*/) {}
    // Posts msgDeviceBlockChanged on the instance's server.
    virtual void NotifyChanged();
    // Clears the instance's children.
    virtual void Clear();
    // IDeviceConnectionSteps: AStep runs after the model's connection steps under way.
    void AfterConnectionSteps(std::function<void()> AStep) override;
    // IXMLPersist: nothing here.
    void SaveToXML(IXMLNode* /*ANode*/) override {}
    void LoadFromXML(IXMLNode* /*ANode*/, const TXMLParams& /*AParams*/) override {}

    // The base's registration record.
    static void DefaultDevInfo(TDevInfo& AInfo);

    IOSCDevice* Device() const { return FDevice; }
    IOSCMethodReceiverDefault* MethodReceiver() const { return FMethodReceiver; }
    IInstForm* Form() const { return FForm; }
    IInstance* Instance() const { return FInstance; }
    IInstBlock* Block() const { return FBlock; }
    int Updating() const { return FUpdating; }

    // The gap after the listener registration, in milliseconds.
    static constexpr int ListenerGapMs = 200;

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

    // What follows the listener registration; runs ListenerGapMs after "/osc/add" while the
    // device stays connected. Empty here.
    virtual void ListenerRegistered() {}
    // The connection steps of the model: a descendant spaces its further steps with
    // ConnectionStep().Begin (gap) and ConnectionStep().Then (step).
    TDeviceConnectionStep& ConnectionStep() { return *FConnectionStep; }

    // Sends one listener method ("/osc/add" or "/osc/del") with port 0.
    void SendListenerMethod(const TOSCMethodFootprint& AFootprint);
    // The connection message of the device.
    void DeviceConnectionChanged();
    // Registers the connection handler on the instance's server. The base does so as it is
    // built, unless a descendant set FLateConnectionHandler in its constructor: such a
    // descendant calls this once its parts have registered theirs, so that its handler, the
    // newest, runs first on connection and the parts' requests follow its steps.
    void RegisterConnectionHandler();

    bool FLateConnectionHandler = false;

    IOSCDevice* FDevice = nullptr;                        // not counted
    IOSCMethodReceiverDefault* FMethodReceiver = nullptr; // not counted
    IInstForm* FForm = nullptr;                           // not counted
    IInstance* FInstance = nullptr;                       // not counted
    IInstBlock* FBlock = nullptr;                         // not counted
    std::int32_t FUpdating = 0;

private:
    IInterface* FGivenDevice = nullptr;
    IInstBlock* FGivenBlock = nullptr;
    IInstance* FGivenInstance = nullptr;
    TFormClass FFormClass;
    std::unique_ptr<TDeviceConnectionStep> FConnectionStep;
    IntfPtr<IMsgServer> FHandlersServer; // where the object's handlers are registered
    bool FAsking = false;                // a delegated query is under way
};

} // namespace korvel
