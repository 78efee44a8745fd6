// The Pel-2: a USB DMX widget on an FTDI chip (0403/6001). It has no device type number and
// no OSC device: each plugged-in widget gets one DMX interface, named "Pel-2 (<serial>)",
// which appears among the DMX output's interfaces and sends widget frames at 500000 baud
// through the USB DMX widget delegate, until the widget is unplugged.
//
// The chips are handed over by the USB medium, which owns every chip of the pair: a chip
// that does not answer the medium's "/osc/info" is a widget (see OT.Media.USB.h). A chip that
// answers is an OSC device and never becomes a Pel-2 output.
#pragma once

#include "dmx/Intf.DMX.h"
#include "transport/System.USB.h"

namespace korvel {

class TUSBWidgetPort;

class TOT_Pel2 : public TIaAObject, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXNamedInterfaceDelegate)
public:
    static constexpr std::uint32_t PEL2_BAUD_RATE = 500000;

    explicit TOT_Pel2(TUSBDevice* AUSBDevice);
    ~TOT_Pel2() override;

    QString GetName() override;
    // The name cannot be changed.
    void SetName(const QString&) override {}
    QString GetHardwareID() override { return FSerialNumber; }

    // The interface on the widget delegate; a part of this object: a reference to it keeps
    // the model alive, and the model goes with its last one.
    IntfPtr<IDMXInterface> DMXInterface() { return IntfPtr<IDMXInterface>(FDMXInterface); }

protected:
    void AfterConstructionSafe() override;

private:
    TUSBDevice* FUSBDevice; // not owned; the widget port forgets it when it goes
    QString FSerialNumber;
    IDMXInterface* FDMXInterface = nullptr;                 // part of this object
    IDMXInterfaceDelegate* FDMXInterfaceDelegate = nullptr; // part of this object
};

class TPel2Listener : public TIaAObject, public virtual IUSBListener {
    KORVEL_INTERFACES(TIaAObject, IUSBListener)
public:
    void USBNotify(TUSBAction AAction, const TUSBDeviceInfo& AInfo) override {
        DoUSBChanged(AAction, AInfo);
    }

protected:
    virtual void DoUSBChanged(TUSBAction AAction, const TUSBDeviceInfo& AInfo);
};

// The number of Pel-2 interfaces plugged in now.
int GetUSBInterfacesCount();

// Start-up (after the USB handler, the FTDI class and the DMX output exist): makes the
// listener and has the USB medium hand it the widget chips, those present now included.
// Shut-down (before the USB medium and the DMX output go): every Pel-2 output goes.
void InitializePel2();
void FinalizePel2();

} // namespace korvel
