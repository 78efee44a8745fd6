#include "devices/Pel2.h"

#include "devcomm/OT.Media.USB.h"
#include "dmx/DMX.Delegate.USBEntek.h"
#include "dmx/DMX.USBWidgetPort.h"
#include "transport/D2XXUnit.h"

#include <map>

namespace korvel {

namespace {

struct TPel2Unit {
    IntfPtr<TPel2Listener> Listener;
    std::map<TUSBDevice*, IntfPtr<IDMXInterface>> Interfaces;
    bool Registered = false;
};

TPel2Unit& Unit() {
    static TPel2Unit unit;
    return unit;
}

} // namespace

// ---- TOT_Pel2 ------------------------------------------------------------------------------

TOT_Pel2::TOT_Pel2(TUSBDevice* AUSBDevice)
    : FUSBDevice(AUSBDevice), FSerialNumber(AUSBDevice ? AUSBDevice->SerialNumber() : QString()) {}

TOT_Pel2::~TOT_Pel2() = default;

void TOT_Pel2::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    auto port = TIaAObject::Create<TUSBWidgetPort>(FUSBDevice);
    // Both are parts of this object (it is their controller): the references taken here are
    // this object's own and are dropped again at the end of construction.
    FDMXInterfaceDelegate = CreateDMXUSBEntekDelegate(Identity(), port).get();
    // The interface registers itself with the DMX output.
    FDMXInterface = CreateDMXInterface(FDMXInterfaceDelegate).get();
}

QString TOT_Pel2::GetName() {
    return QStringLiteral("Pel-2 (") + FSerialNumber + QLatin1Char(')');
}

// ---- TPel2Listener -------------------------------------------------------------------------

void TPel2Listener::DoUSBChanged(TUSBAction AAction, const TUSBDeviceInfo& AInfo) {
    TUSBDevice* device = AInfo.Device;
    if (!device) return;
    auto& interfaces = Unit().Interfaces;
    if (AAction == uaInserted) {
        // A second notice for a chip already known (another listener registered, the medium
        // announced it again) keeps its interface: it may be the active output, and a new one
        // would drop the operator's choice and the levels sent so far.
        if (interfaces.count(device)) return;
        if (auto* ftdi = dynamic_cast<TFTD2XXDev*>(device))
            ftdi->SetFT_BaudRate(TOT_Pel2::PEL2_BAUD_RATE);
        auto model = TIaAObject::Create<TOT_Pel2>(device);
        interfaces[device] = model->DMXInterface();
        return;
    }
    auto it = interfaces.find(device);
    if (it == interfaces.end()) return;
    // Moved out first: the interface unregisters from the DMX output as it goes.
    IntfPtr<IDMXInterface> gone = std::move(it->second);
    interfaces.erase(it);
    gone.reset();
}

// ---- unit ----------------------------------------------------------------------------------

int GetUSBInterfacesCount() {
    return static_cast<int>(Unit().Interfaces.size());
}

void InitializePel2() {
    TPel2Unit& unit = Unit();
    if (unit.Listener) return;
    unit.Listener = TIaAObject::Create<TPel2Listener>();
    // The medium owns the chips and hands over those that are not OSC devices.
    InitOTMediaUSB();
    if (TOTMediaUSB* media = OTMediaUSB()) {
        unit.Registered = true;
        media->RegisterWidgetListener(unit.Listener.get());
    }
}

void FinalizePel2() {
    TPel2Unit& unit = Unit();
    if (unit.Registered)
        if (TOTMediaUSB* media = OTMediaUSB()) media->UnregisterWidgetListener(unit.Listener.get());
    unit.Registered = false;
    auto interfaces = std::move(unit.Interfaces);
    unit.Interfaces.clear();
    interfaces.clear();
    unit.Listener.reset();
}

} // namespace korvel
