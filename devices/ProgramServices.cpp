#include "devices/ProgramServices.h"

#include "devcomm/DeviceGoodbye.h"
#include "devcomm/OT.Media.Ethernet.h"
#include "devcomm/OT.Media.USB.h"
#include "devcomm/OT.Server.h"
#include "devcomm/older/OTDevice.h"
#include "devices/ModelRegistration.h"
#include "devices/Pel2.h"
#include "dmx/DMXOutput.h"
#include "foundation/FMXClipboard.h"
#include "foundation/SafeCall.h"
#include "foundation/Intf.ProgressManager.h"
#include "foundation/XML.Intf.h"
#include "osc/Intf.OSC.h"
#include "transport/D2XXUnit.h"
#include "transport/IPInfo.h"
#include "transport/Linux.USB.h"
#include "transport/System.mDNSSD.h"
#include "ui/ProgressManagerForm.h"

#include <QCoreApplication>

namespace korvel {

void InitializeProgramServices() {
    InitializeClipboard();
    InitializeProgressManagerForm();
    InitializeFTD2XX();
    InitializeUSB();
    InitializeDNSServices();
    InitializeOSCServerList();
    InitializeOTServer();
    InitializeDMXOutput();
    InitializeDevices();
    InitializePel2();
    // Quitting lets the devices go before any window or object is destroyed: one bounded wait
    // for all of them together, none in a destructor.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                         [] { GuardedCall("Quit", [] { DisconnectAllDevicesForQuit(); }); });
}

void FinalizeProgramServices() {
    // Devices still connected (a quit without the event loop) are let go the same way.
    GuardedCall("Quit", [] { DisconnectAllDevicesForQuit(); });
    FinalizePel2();
    FinalizeOTMediaEthernet();
    FinalizeOTMediaUSB();
    FinalizeOTServer();
    FinalizeOTDevices();
    FinalizeDevices();
    FinalizeDMXOutput();
    FinalizeDNSServices();
    FinalizeOSCServerList();
    FinalizeUSB();
    FinalizeFTD2XX();
    FinalizeIPInfo();
    FreeProgressManager();
    FinalizeClipboard();
    FinalizeXMLPersist();
}

} // namespace korvel
