#include "dmx/DMX.ConsoleCore.h"

#include "dmx/DMXOutput.h"

#include <QTimer>

namespace korvel {

QString FormatParam(double AValue) {
    return QString::number(AValue, 'g', 4);
}

QString ActiveDeviceCaption(IDMXInterface* AInterface) {
    return AInterface ? QStringLiteral("Active Device: ") + AInterface->Name()
                      : QStringLiteral("No active DMX device");
}

IntfPtr<IDMXArtNetInterfaceDelegate> ArtNetOf(IDMXInterface* AInterface) {
    IntfPtr<IDMXArtNetInterfaceDelegate> r;
    if (!AInterface) return r;
    if (!Supports<IDMXArtNetInterfaceDelegate>(AInterface, r))
        Supports<IDMXArtNetInterfaceDelegate>(AInterface->DMXInterfaceDelegate(), r);
    return r;
}

void TConsoleSender::Change(int ATarget, double AValue) {
    Change({{ATarget, AValue}});
}

void TConsoleSender::Change(const std::vector<TPendingConsoleChanges::TChange>& AChanges) {
    if (FRateLimit && FRateLimit->isActive()) {
        for (const auto& c : AChanges)
            FPending.Hold(c.Target, c.Value);
        return;
    }
    for (const auto& c : AChanges)
        SendConsoleChange(c.Target, c.Value, FChannels);
    if (FRateLimit) FRateLimit->start();
}

void TConsoleSender::RateLimitOver() {
    if (!FRateLimit) return;
    FRateLimit->stop();
    if (FPending.Empty()) return;
    for (const auto& c : FPending.Take())
        SendConsoleChange(c.Target, c.Value, FChannels);
    FRateLimit->start();
}

void ReleaseConsoleOutput(TDMXOutput* AOutput) {
    if (!AOutput) return;
    // The interface may outlive the window: it must not call back into it.
    if (IDMXInterface* a = AOutput->ActiveDMXInterface()) {
        a->SetOnDMXChanged(nullptr);
        IntfPtr<IDMXStorageInterface> s;
        if (Supports<IDMXStorageInterface>(a, s)) s->SetOnEditParamsChange(nullptr);
    }
    AOutput->SetActiveDMXInterface(nullptr);
}

} // namespace korvel
