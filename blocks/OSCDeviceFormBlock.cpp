#include "blocks/OSCDeviceFormBlock.h"

#include "devcomm/OT.OSCDevice.h"

namespace korvel {

TOSCDeviceFormBlock::TOSCDeviceFormBlock(IInterface* AController, IInterface* AOSCDevice,
                                         IInstForm* AForm, IInstBlock* ABlock, IInstance* AInstance)
    : TIaAObject(AController), FForm(AForm), FGivenDevice(AOSCDevice), FGivenBlock(ABlock),
      FGivenInstance(AInstance) {}

TOSCDeviceFormBlock::TOSCDeviceFormBlock(IInterface* AController, IInstForm* AForm)
    : TOSCDeviceFormBlock(AController, nullptr, AForm, nullptr, nullptr) {}

TOSCDeviceFormBlock::TOSCDeviceFormBlock(IInterface* AController, const TFormClass& AForm)
    : TOSCDeviceFormBlock(AController, nullptr, nullptr, nullptr, nullptr) {
    FFormClass = AForm;
}

void TOSCDeviceFormBlock::DefaultDevInfo(TDevInfo& AInfo) {
    AInfo.DevType = 1;
    AInfo.Name.clear();
    AInfo.DevGroup = QStringLiteral("Audio Devices;Processors");
    AInfo.VAppCurrent = QStringLiteral("0.0.0");
    AInfo.OSCMethods = {&OSCFootprint_FPort};
    AInfo.OSCMethodsCount = 1;
}

void TOSCDeviceFormBlock::GetDevInfo(TDevInfo& AInfo) const {
    DefaultDevInfo(AInfo);
}

IntfPtr<IOSCDevice> TOSCDeviceFormBlock::CreateDevice() const {
    return {};
}

std::type_index TOSCDeviceFormBlock::DeviceClass() const {
    return std::type_index(typeid(*this));
}

void TOSCDeviceFormBlock::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    // The form holder of the form-class constructor, owned by this object.
    if (FFormClass) FForm = CreateForm(this, FFormClass).get();
    // The device: the given one when it is an OSC device, else one of the model's own.
    IntfPtr<IOSCDevice> device;
    if (FGivenDevice) {
        Supports<IOSCDevice>(FGivenDevice, device);
    } else {
        TDevInfo info;
        GetDevInfo(info);
        IntfPtr<IOSCMethodReceiverDefault> receiver = CreateOSCMethodReceiver();
        // The receiver the device is made with is the one descendants add their handlers to.
        FMethodReceiver = receiver.get();
        IntfPtr<IDevice> created = CreateOSCDevice(
            this, info, CreateMsgServer(), [] { return CreateOSCMethod(); }, receiver);
        Supports<IOSCDevice>(created.get(), device);
    }
    FDevice = device.get();
    device.reset();
    // A given device answers for its receiver itself (or through its own aggregate).
    if (FGivenDevice && FDevice) {
        IntfPtr<IOSCMethodReceiverDefault> receiver;
        if (Supports<IOSCMethodReceiverDefault>(FDevice, receiver))
            FMethodReceiver = receiver.get();
        else if (auto* osc = dynamic_cast<TOSCDevice*>(FDevice->GetDeviceObject()))
            FMethodReceiver = osc->MethodsReceiver().get();
    }
    if (!FDevice) FMethodReceiver = nullptr;
    // The instance shares the device's message server: names follow each other.
    if (FGivenInstance) {
        FInstance = FGivenInstance;
    } else {
        IntfPtr<IMsgServer> server = FDevice ? FDevice->GetMsgServer() : CreateMsgServer();
        FInstance = CreateInstance(this, server.get()).get();
    }
    FBlock = FGivenBlock ? FGivenBlock : CreateBlock(this).get();
    FConnectionStep = std::make_unique<TDeviceConnectionStep>(
        [this] { return FDevice && FDevice->IsConnected(); });
    FHandlersServer = FInstance ? FInstance->MsgServer() : IntfPtr<IMsgServer>();
    if (FHandlersServer) {
        FHandlersServer->RegisterMsgHandler(
            msgDevEvent,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                if (AParams.size() < 2 || !AParams[1]) return;
                DeviceEvent(*static_cast<const int*>(AParams[1]));
            },
            TMsgOwner(this), nullptr);
        if (!FLateConnectionHandler) RegisterConnectionHandler();
    }
    RegisterOSCHandlers();
}

void TOSCDeviceFormBlock::RegisterConnectionHandler() {
    if (!FHandlersServer) return;
    FHandlersServer->RegisterMsgHandler(
        msgDevConnection,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) { DeviceConnectionChanged(); },
        TMsgOwner(this), nullptr);
}

void TOSCDeviceFormBlock::AfterConnectionSteps(std::function<void()> AStep) {
    if (!AStep) return;
    if (FConnectionStep)
        FConnectionStep->Then(std::move(AStep));
    else
        AStep();
}

void TOSCDeviceFormBlock::BeforeDestruction() {
    GuardedCall("TOSCDeviceFormBlock.BeforeDestruction", [&] {
        if (FConnectionStep) FConnectionStep->Cancel();
        if (FHandlersServer) FHandlersServer->UnregisterMsgOwner(TMsgOwner(this));
    });
    FHandlersServer.reset();
    TIaAObject::BeforeDestruction();
    // The parts go after this; nothing reaches them through this object any more.
    FDevice = nullptr;
    FMethodReceiver = nullptr;
    FForm = nullptr;
    FInstance = nullptr;
    FBlock = nullptr;
}

HResult TOSCDeviceFormBlock::QueryOwnInterface(const TGUID& iid, void** obj) {
    IInterface* target = nullptr;
    if (iid == IDevice::IID || iid == IOSCDevice::IID)
        target = FDevice;
    else if (iid == IOSCMethodReceiver::IID || iid == IOSCMethodReceiverDefault::IID)
        target = FMethodReceiver;
    else if (iid == IInstBlock::IID)
        target = FBlock;
    else if (iid == IInstForm::IID)
        target = FForm;
    else if (iid == IInstance::IID)
        target = FInstance;
    else
        return TIaAObject::QueryOwnInterface(iid, obj);
    if (!obj) return E_NOINTERFACE;
    *obj = nullptr;
    if (!target || FAsking) return E_NOINTERFACE;
    // A part answers from its own table (asking it whole would come back here for what it
    // lacks); the count it takes is the aggregate's.
    if (auto* part = dynamic_cast<TIaAObject*>(target)) return part->QueryOwnInterface(iid, obj);
    FAsking = true;
    const HResult r = target->QueryInterface(iid, obj);
    FAsking = false;
    return r;
}

void TOSCDeviceFormBlock::DeviceConnectionChanged() {
    if (!FDevice) return;
    if (FDevice->State().contains(dsIsSynchronizing)) return;
    if (FDevice->IsConnected())
        RegisterListener();
    else
        UnregisterListener();
}

void TOSCDeviceFormBlock::SendListenerMethod(const TOSCMethodFootprint& AFootprint) {
    if (!FDevice) return;
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AFootprint);
    // 0: the device answers to the port the request came from.
    m->Parameter(0)->SetAsInt(0);
    FDevice->SendMethods({m});
}

void TOSCDeviceFormBlock::RegisterListener() {
    SendListenerMethod(OSCFootprint_Add);
    // The device takes the registration before anything else reaches it.
    FConnectionStep->Begin(ListenerGapMs);
    FConnectionStep->Then([this] { ListenerRegistered(); });
}

void TOSCDeviceFormBlock::UnregisterListener() {
    FConnectionStep->Cancel();
    SendListenerMethod(OSCFootprint_Del);
}

void TOSCDeviceFormBlock::NotifyChanged() {
    if (!FInstance) return;
    IntfPtr<IMsgServer> server = FInstance->MsgServer();
    if (!server) return;
    IInstance* instance = FInstance;
    server->NotifyMsg(TMsgOwner(this), msgDeviceBlockChanged, {&instance});
}

void TOSCDeviceFormBlock::Clear() {
    if (FInstance) FInstance->Clear();
}

} // namespace korvel
