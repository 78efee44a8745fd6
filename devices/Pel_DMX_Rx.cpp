/*
 * Builds the parts of each Pel node model in its constructor, in a fixed order: device first, then
 * message server, instance, form holder and block, then the Ethernet interface. Interface queries
 * go to the model's own interfaces first and then to its parts in creation order. The Art-Net
 * model's destination is recomputed from the Ethernet addresses each time the message server
 * reports a changed hardware interface. The OSC model hands out the server of the device's first
 * hardware interface that has one.
 */
#include "devices/Pel_DMX_Rx.h"

#include "devcomm/OT.OSCDevice.h"
#include "devices/ModelRegistration.h"
#include "dmx/DMX.Delegate.ArtNet.h"
#include "dmx/DMX.Storage.OSC.h"
#include "foundation/SafeCall.h"
#include "transport/IPInfo.h"

#include <QDebug>

namespace korvel {

namespace {

// The networks an Art-Net node can be sent to, in the order they are tried for each address.
const QString SArtNetMask = QStringLiteral("255.0.0.0");
const QString SArtNetNets[] = {QStringLiteral("2.0.0.0"), QStringLiteral("10.0.0.0")};

} // namespace

// ---------------------------------------------------------------------------------------------
// TOT_DMXRx

TOT_DMXRx::TOT_DMXRx(const TGetControlled& ADeviceGetter) : TIaAObject(nullptr) {
    // The getter is given this object's identity as controller; without a getter, or when it
    // returns no IOSCDevice, FDevice stays null and the later steps skip the device.
    if (ADeviceGetter) {
        const IntfPtr<IInterface> got = ADeviceGetter(Identity());
        // The device is a part of this object: kept without counting.
        FDevice = QueryWeak<IOSCDevice>(got.get());
    }
    // The device's message server is shared with the instance; only when there is no device, or it
    // has none, is a new server made, and only if the CreateMsgServer factory is set, so
    // FMsgServer can still be null.
    if (FDevice) FMsgServer = FDevice->GetMsgServer();
    if (!FMsgServer && CreateMsgServer) FMsgServer = CreateMsgServer();
    // The factories return counted pointers, but only raw pointers are kept here, as parts of this
    // aggregate.
    FInstance = CreateInstance(Identity(), FMsgServer.get()).get();
    FForm = CreateForm(Identity(), BoundFormClass<TOT_DMXRx>()).get();
    FBlock = CreateBlock(Identity()).get();
    if (FDevice && CreateEthernetIntf) CreateEthernetIntf(FDevice);
}

HResult TOT_DMXRx::QueryInterface(const TGUID& iid, void** obj) {
    if (TIaAObject::QueryInterface(iid, obj) == S_OK) return S_OK;
    // What the model lacks, its parts answer: the first part (in the order they were made)
    // that has the interface itself.
    for (int i = 0; i < AttachedIntfCount(); ++i) {
        const IntfPtr<IIaAObject> part = GetAttachedIntf(i);
        // A part counts only when it answers S_OK and also fills *obj.
        if (part && part->QueryOwnInterface(iid, obj) == S_OK && *obj) return S_OK;
    }
    // On failure the out-pointer is cleared; a null obj is left alone.
    if (obj) *obj = nullptr;
    return E_NOINTERFACE;
}

QString TOT_DMXRx::GetName() {
    return FDevice ? FDevice->Name() : QString();
}

void TOT_DMXRx::SetName(const QString& Value) {
    if (FDevice) FDevice->SetName(Value);
}

QString TOT_DMXRx::GetHardwareID() {
    return FDevice ? FDevice->SerialNumber() : QString();
}

void TOT_DMXRx::SetInstanceTexts(const QString& ATypeName, const QString& ADescription) {
    if (!FInstance) return;
    FInstance->SetInstanceTypeName(ATypeName);
    FInstance->SetInstanceDescription(ADescription);
}

// ---------------------------------------------------------------------------------------------
// TOT_DMXTx

TOT_DMXTx::TOT_DMXTx(const TGetControlled& ADeviceGetter) : TOT_DMXRx(ADeviceGetter) {
    // Converting this to the delegate interface first passes the IDMXNamedInterfaceDelegate base
    // of this object, which is a virtual base, rather than the object's address as another base.
    IDMXNamedInterfaceDelegate* self = this;
    FDMXNamedInterface = CreateDMXNamedInterface(self).get();
}

// ---------------------------------------------------------------------------------------------
// TArtNetDestinationRule

QString TArtNetDestinationRule::DestinationOf(const std::vector<QString>& AAddresses) {
    for (const QString& ip : AAddresses)
        for (const QString& net : SArtNetNets)
            if (TIPInfo::IPBelongsToSubnet(ip, net, SArtNetMask)) return ip;
    return {};
}

bool TArtNetDestinationRule::HasDestination(IDMXArtNetInterfaceDelegate* ADelegate) {
    // A null delegate counts as having no destination.
    return ADelegate && ADelegate->getDestIP() != ARTNET_NO_DESTINATION;
}

void TArtNetDestinationRule::HwIntfChanged(IOT_Media_Intf* AIntf,
                                           IDMXArtNetInterfaceDelegate* ADelegate,
                                           const QString& ANodeName) {
    // Interfaces that are not Ethernet are ignored, as are calls without a delegate.
    auto* eth = QueryWeak<IOT_Media_Intf_Ethernet>(AIntf);
    if (!eth || !ADelegate) return;
    std::vector<QString> addresses;
    bool any = false;
    for (int i = 0; i < eth->IPPairCount(); ++i) {
        addresses.push_back(eth->getIPPair(i).IP);
        // any tells whether at least one address is known; empty strings stand for addresses not
        // yet known.
        any = any || !addresses.back().isEmpty();
    }
    const QString dest = DestinationOf(addresses);
    // A found destination clears the once-only flag, so a later loss of every usable address is
    // logged again; the delegate is only written when the address differs.
    if (!dest.isEmpty()) {
        FNoDestination = false;
        if (dest != ADelegate->getDestIP()) ADelegate->setDestIP(dest);
        return;
    }
    // No warning while no address is known yet, while the delegate keeps an earlier destination,
    // or after one has already been logged.
    if (!any || HasDestination(ADelegate) || FNoDestination) return;
    FNoDestination = true;
    QStringList known;
    for (const QString& ip : addresses)
        if (!ip.isEmpty()) known << ip;
    qWarning().noquote() << QStringLiteral(
                                "Art-Net node \"%1\" (%2): no address in 2.0.0.0/8 or "
                                "10.0.0.0/8 (%3), so it has no Art-Net destination and is sent "
                                "nothing")
                                .arg(ANodeName, eth->HardwareAddress(),
                                     known.join(QStringLiteral(", ")));
}

// ---------------------------------------------------------------------------------------------
// TOT_ArtNetRx

TOT_ArtNetRx::TOT_ArtNetRx(const TGetControlled& ADeviceGetter) : TOT_DMXRx(ADeviceGetter) {
    // The delegate is created before the interface because the interface is built around it.
    FDMXInterfaceDelegate = CreateDMXArtNetDelegate(Identity()).get();
    FDMXInterface = CreateDMXInterface(FDMXInterfaceDelegate).get();
}

void TOT_ArtNetRx::AfterConstructionSafe() {
    TOT_DMXRx::AfterConstructionSafe();
    // Without a message server no handler is registered, and the destination is never taken from
    // the node's addresses.
    if (!FMsgServer) return;
    FMsgServer->RegisterMsgHandler(
        msgDevHwIntfChanged,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            // The first parameter points at an IOT_Media_Intf*, so it is dereferenced once to get
            // the interface.
            if (AParams.empty() || !AParams[0]) return;
            HwIntfChanged(*static_cast<IOT_Media_Intf* const*>(AParams[0]));
        },
        TMsgOwner(this), nullptr);
}

void TOT_ArtNetRx::BeforeDestruction() {
    GuardedCall("TOT_ArtNetRx.BeforeDestruction", [&] {
        // The handler captures this, so it is unregistered before the base tears the parts down.
        if (FMsgServer) FMsgServer->UnregisterMsgOwner(TMsgOwner(this));
    });
    TOT_DMXRx::BeforeDestruction();
}

bool TOT_ArtNetRx::HasArtNetDestination() {
    return TArtNetDestinationRule::HasDestination(FDMXInterfaceDelegate);
}

void TOT_ArtNetRx::HwIntfChanged(IOT_Media_Intf* AIntf) {
    FDestination.HwIntfChanged(AIntf, FDMXInterfaceDelegate, TOT_DMXRx::GetName());
}

// ---------------------------------------------------------------------------------------------
// TOT_DMX_OSCRx

TOT_DMX_OSCRx::TOT_DMX_OSCRx(const TGetControlled& ADeviceGetter) : TOT_DMXRx(ADeviceGetter) {
    // The receiver is only taken from a concrete TOSCDevice; for any other device it stays null
    // and receiver queries fall to the base.
    if (auto* dev = dynamic_cast<TOSCDevice*>(FDevice)) FMethodReceiver = dev->MethodsReceiver();
}

IntfPtr<IOSCServer> TOT_DMX_OSCRx::DeviceOSCServer() {
    if (!FDevice) return {};
    for (int i = 0; i < FDevice->HW_IntfCount(); ++i)
        if (const IntfPtr<IOT_Media_Intf> intf = FDevice->getHwIntf(i))
            if (IntfPtr<IOSCServer> server = intf->GetOSCServer()) return server;
    return {};
}

HResult TOT_DMX_OSCRx::QueryInterface(const TGUID& iid, void** obj) {
    // *obj is cleared before the lookup, so with no server the caller gets nullptr and
    // E_NOINTERFACE; a null obj falls through to the base.
    if (iid == IOSCServer::IID && obj) {
        IntfPtr<IOSCServer> server = DeviceOSCServer();
        *obj = nullptr;
        return server ? server->QueryInterface(iid, obj) : E_NOINTERFACE;
    }
    // The device's own receiver takes the handlers of the DMX delegates, so what the node
    // reports reaches them.
    if ((iid == IOSCMethodReceiverDefault::IID || iid == IOSCMethodReceiver::IID) && obj &&
        FMethodReceiver)
        return FMethodReceiver->QueryInterface(iid, obj);
    return TOT_DMXRx::QueryInterface(iid, obj);
}

// ---------------------------------------------------------------------------------------------

TGetControlled OSCDeviceGetter(const TDevInfo& AInfo) {
    // Each call of the returned getter makes a fresh receiver and message server for the new
    // device; AInfo is captured by value, so the getter does not depend on the caller's record.
    return [AInfo](IInterface* AController) -> IntfPtr<IInterface> {
        IntfPtr<IOSCMethodReceiverDefault> receiver = CreateOSCMethodReceiver();
        IntfPtr<IMsgServer> server = CreateMsgServer();
        IntfPtr<IDevice> dev = CreateOSCDevice(
            AController, AInfo, server, [] { return CreateOSCMethod(); }, receiver);
        return IntfPtr<IInterface>(static_cast<IInterface*>(dev.get()));
    };
}

const TDevInfo& PelDevInfo(TOTDeviceType AType) {
    const TDevInfo* info = GetModelDevInfo(AType);
    // Throws Exception for a type with no registration record rather than returning a null
    // reference.
    if (!info) throw Exception(QStringLiteral("No device record for type %1").arg(AType));
    return *info;
}

} // namespace korvel
