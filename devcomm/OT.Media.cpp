/*
 * Implements the medium-independent hardware interface. Teardown releases its user data and OSC
 * server before the base object goes. Interface queries the object cannot answer go on to its OSC
 * server. A changed hardware address triggers the subclass hook, and the owner's message server
 * can be told that the interface changed.
 */
#include "devcomm/OT.Media.h"

#include "foundation/Intf.Messages.h"

namespace korvel {

TOTIntf::TOTIntf(IDevice* ADevOwner) : FDevOwner(ADevOwner) {}

TOTIntf::~TOTIntf() = default;

void TOTIntf::BeforeDestruction() {
    FUserData.reset();
    FOSCServer.reset();
    TIaAObject::BeforeDestruction();
}

HResult TOTIntf::QueryInterface(const TGUID& iid, void** obj) {
    const HResult r = TIaAObject::QueryInterface(iid, obj);
    if (r == S_OK || !obj) return r;
    // Delegation: the server answers for its own interfaces (and counts itself), never for
    // the interface's identity.
    if (!FOSCServer || iid == IInterface::IID || iid == IIaAObject::IID) return r;
    return FOSCServer->QueryInterface(iid, obj);
}

void TOTIntf::SetHardwareAddress(const QString& Value) {
    // An unchanged address returns early, so HardwareAddressChanged runs only on a real change.
    if (Value == FHardwareAddress) return;
    FHardwareAddress = Value;
    HardwareAddressChanged();
}

void TOTIntf::SetUserData(std::unique_ptr<TOTIntfUserData> Value) {
    // The explicit reset destroys the old user data before the new one is stored; move assignment
    // alone would store the new one first.
    FUserData.reset();
    FUserData = std::move(Value);
}

void TOTIntf::NotifyHwIntfChanged() {
    if (!FDevOwner) return;
    auto server = FDevOwner->GetMsgServer();
    if (!server) return;
    IOT_Media_Intf* self = this;
    server->NotifyMsg(TMsgOwner(this), msgDevHwIntfChanged, {&self});
}

void DetachHwIntfOwner(IOT_Media_Intf* AIntf) {
    if (auto* i = dynamic_cast<TOTIntf*>(AIntf)) i->DetachOwner();
}

} // namespace korvel
