#include "devices/Tramor_Old.h"

namespace korvel {

std::function<bool(const QString& AText)> OTConfirmWarning = [](const QString&) { return false; };

HResult TOTDevice_Tramor::QueryInterface(const TGUID& AIID, void** AObj) {
    const HResult own = TOTBridgeDevice::QueryInterface(AIID, AObj);
    if (own == S_OK) return own;
    return QueryFromNewDevice(AIID, AObj);
}

bool TOTDevice_Tramor::CancelUpdate() {
    const QString text =
        QStringLiteral("WARNING! ALL the presets in the device \"%1\" will be lost!\r\nBE SURE "
                       "you have a copy of them in a file, so you can reload them after the "
                       "update!\r\nContinue with the update?")
            .arg(Name());
    return !(OTConfirmWarning && OTConfirmWarning(text));
}

} // namespace korvel
