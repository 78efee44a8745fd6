/*
 * Wraps an older-protocol device with a newer device object made from its type number, and
 * forwards interface queries and discovery updates to that object.
 */
#include "devices/OTBridge.h"

namespace korvel {

TOTBridgeDevice::TOTBridgeDevice(const QString& APhysicalAddr, TOTClientTiming ATiming)
    : TOTDevice(APhysicalAddr, ATiming) {}

void TOTBridgeDevice::AfterConstructionSafe() {
    TOTDevice::AfterConstructionSafe();
    // The type is the most derived class's: asked once the object is whole.
    if (CreateDeviceFromType) FNewDevice = CreateDeviceFromType(getTipo());
}

void TOTBridgeDevice::BeforeDestruction() {
    TOTDevice::BeforeDestruction();
    // Released after the base teardown, so the newer device outlives the base's own cleanup.
    FNewDevice.reset();
}

HResult TOTBridgeDevice::QueryFromNewDevice(const TGUID& AIID, void** AObj) {
    if (!FNewDevice) return E_NOINTERFACE;
    return FNewDevice->QueryInterface(AIID, AObj);
}

void TOTBridgeDevice::UpdateFromDiscover(const pkt_respuestaDiscover& AReply,
                                         const QString& AIPText) {
    TOTDevice::UpdateFromDiscover(AReply, AIPText);
    // Passes the physical and IP addresses on under "hard_addr" and "ip_addr".
    if (FNewDevice)
        FNewDevice->RefreshFromNetwork(
            {{QStringLiteral("hard_addr"), fPhysicalAddr}, {QStringLiteral("ip_addr"), AIPText}});
}

bool TOTBridgeDevice::IsConnected() {
    // Connected whenever no update is running; during one, the client's own state decides.
    return !FUpdating || TOTClient::IsConnected();
}

} // namespace korvel
