/*
 * Bridges the older-protocol Tramor device to the rest of the program. Interface queries try the
 * bridge's own interfaces before the new device's, and an update first asks the operator to
 * confirm that the stored presets will be lost.
 */
#include "devices/Tramor_Old.h"

#include "ui/FMX.BugSolver.Forms.h"
#include "ui/OperatorDialogs.h"

namespace korvel {

HResult TOTDevice_Tramor::QueryInterface(const TGUID& AIID, void** AObj) {
    const HResult own = TOTBridgeDevice::QueryInterface(AIID, AObj);
    // Any result other than S_OK passes the query on to the new device.
    if (own == S_OK) return own;
    return QueryFromNewDevice(AIID, AObj);
}

bool TOTDevice_Tramor::CancelUpdate() {
    const QString text =
        QStringLiteral("WARNING! ALL the presets in the device \"%1\" will be lost!\r\nBE SURE "
                       "you have a copy of them in a file, so you can reload them after the "
                       "update!\r\nContinue with the update?")
            .arg(Name());
    // Without a window the answer is Cancel: nothing is lost without the operator's consent.
    return AskOperator({.Kind = TDialogKind::Warning,
                        .Caption = ProgramCaption(),
                        .Text = text,
                        .Buttons = TDialogButtons::OkCancel,
                        .Default = TDialogAnswer::Cancel,
                        .Parent = MainForm()}) != TDialogAnswer::Ok;
}

} // namespace korvel
