/*
 * Carries a console's changes through the rate limit to the output, and the reports of the active
 * interface back into the window. TConsoleSender either sends at once and starts the single-shot
 * timer, or holds changes in TPendingConsoleChanges until RateLimitOver sends them.
 * TConsoleFeedback::Bind hooks the callbacks of the active interface and its storage to DMXACKed,
 * SceneEditACKed and PlayStateChanged. These draw through whichever TConsoleFeedbackView members
 * are set, with the window's applying flag held. ReleaseConsoleOutput clears those hooks again
 * when a window closes.
 */
#include "dmx/DMX.ConsoleCore.h"

#include "dmx/DMXOutput.h"
#include "foundation/SafeCall.h"

#include <QLabel>
#include <QTimer>

namespace korvel {

QString FormatParam(double AValue) {
    // Uses the general format with 4 significant digits: 0.33333 shows as "0.3333" and 2.5 as
    // "2.5".
    return QString::number(AValue, 'g', 4);
}

QString ActiveDeviceCaption(IDMXInterface* AInterface) {
    return AInterface ? QStringLiteral("Active Device: ") + AInterface->Name()
                      : QStringLiteral("No active DMX device");
}

IntfPtr<IDMXArtNetInterfaceDelegate> ArtNetOf(IDMXInterface* AInterface) {
    IntfPtr<IDMXArtNetInterfaceDelegate> r;
    if (!AInterface) return r;
    // When the interface itself has no Art-Net side, its delegate is asked. Failing both, the
    // result stays empty.
    if (!Supports<IDMXArtNetInterfaceDelegate>(AInterface, r))
        Supports<IDMXArtNetInterfaceDelegate>(AInterface->DMXInterfaceDelegate(), r);
    return r;
}

void TConsoleSender::Change(int ATarget, double AValue) {
    // A single change is wrapped in a list of one, so it takes the same hold-or-send path as a
    // batch.
    Change({{ATarget, AValue}});
}

void TConsoleSender::Change(const std::vector<TPendingConsoleChanges::TChange>& AChanges) {
    // While the timer runs, the whole batch is held. A destination already held takes the newer
    // value.
    if (FRateLimit && FRateLimit->IsActive()) {
        for (const auto& c : AChanges)
            FPending.Hold(c.Target, c.Value);
        return;
    }
    for (const auto& c : AChanges)
        SendConsoleChange(c.Target, c.Value, FChannels);
    // Starting the timer after sending opens the window in which further changes are held.
    if (FRateLimit) FRateLimit->Start();
}

void TConsoleSender::RateLimitOver() {
    if (!FRateLimit) return;
    // The timer is stopped before anything else. With nothing held it stays stopped, so the next
    // change goes out at once.
    FRateLimit->Stop();
    if (FPending.Empty()) return;
    for (const auto& c : FPending.Take())
        SendConsoleChange(c.Target, c.Value, FChannels);
    // Sending the held changes counts as a send, so the rate limit starts again.
    FRateLimit->Start();
}

IDMXInterface* ActiveConsoleInterface() {
    TDMXOutput* out = GetDMXOutput();
    return out ? out->ActiveDMXInterface() : nullptr;
}

IntfPtr<IDMXStorageInterface> ActiveConsoleStorage() {
    IntfPtr<IDMXStorageInterface> s;
    Supports<IDMXStorageInterface>(ActiveConsoleInterface(), s);
    return s;
}

void TConsoleFeedback::SetInfoLabel(QLabel* ALabel) {
    FInfoLabel = ALabel;
}

void TConsoleFeedback::ShowActiveName() {
    if (FInfoLabel) FInfoLabel->setText(ActiveDeviceCaption(ActiveConsoleInterface()));
}

IDMXInterface* TConsoleFeedback::Bind() {
    // Changes held for the interface that was left must not reach the new one.
    FSender.Clear();
    if (FView.ShowStopped) FView.ShowStopped();
    IDMXInterface* a = ActiveConsoleInterface();
    ShowActiveName();
    if (!a) return nullptr;
    // The window owns this object: while the window lives, so does it.
    QPointer<QObject> window = FWindow;
    a->SetOnDMXChanged([this, window](int AChannel, int AValue) {
        if (window) GuardedCall("TForm1.OnDMXACKed", [&] { DMXACKed(AChannel, AValue); });
    });
    if (auto s = ActiveConsoleStorage()) {
        s->SetOnEditParamsChange([this, window](IDMXStorageInterface*) {
            if (window) GuardedCall("TForm1.OnSceneEditACKed", [&] { SceneEditACKed(); });
        });
        // An interface that is no longer the active one keeps this handler: what it reports
        // shows the active storage's state again, which changes nothing.
        s->SetOnPlayStateChange([this, window](IDMXStorageInterface*) {
            if (window) GuardedCall("TForm1.OnPlayStateChanged", [&] { PlayStateChanged(); });
        });
    }
    return a;
}

void TConsoleFeedback::DMXACKed(int AChannel, int AValue) {
    if (FClosing) return;
    TFlagGuard guard(FApplying);
    // Both whole-universe reports redraw from what the interface holds now; AValue is not used for
    // them.
    if (AChannel == DMX_INDEX_ARRAY || AChannel == DMX_INDEX_ALL) {
        IDMXInterface* a = ActiveConsoleInterface();
        if (a && FView.ShowUniverse) FView.ShowUniverse(*a);
    } else if (AChannel == DMX_INDEX_MASTER) {
        if (FView.ShowMaster) FView.ShowMaster(AValue);
    } else if (AChannel >= 0 && AChannel < DMX_CHANNELS) {
        if (FView.ShowChannel) FView.ShowChannel(AChannel, AValue);
    }
}

void TConsoleFeedback::SceneEditACKed() {
    if (FClosing) return;
    auto s = ActiveConsoleStorage();
    // Without an active storage nothing is drawn, and the applying flag is not raised.
    if (!s) return;
    TFlagGuard guard(FApplying);
    if (FView.ShowSceneEdit) FView.ShowSceneEdit(*s);
}

void TConsoleFeedback::PlayStateChanged() {
    if (FClosing) return;
    TFlagGuard guard(FApplying);
    auto s = ActiveConsoleStorage();
    // With no storage or no ShowPlayState, the window falls back to the show-stopped state when
    // that member is set.
    if (s && FView.ShowPlayState)
        FView.ShowPlayState(*s);
    else if (FView.ShowStopped)
        FView.ShowStopped();
}

void ReleaseConsoleOutput(TDMXOutput* AOutput) {
    if (!AOutput) return;
    // The interface may outlive the window: it must not call back into it.
    if (IDMXInterface* a = AOutput->ActiveDMXInterface()) {
        // The callbacks are cleared before the interface stops being active, so later reports
        // cannot reach a window that is gone.
        a->SetOnDMXChanged(nullptr);
        IntfPtr<IDMXStorageInterface> s;
        if (Supports<IDMXStorageInterface>(a, s)) {
            s->SetOnEditParamsChange(nullptr);
            s->SetOnPlayStateChange(nullptr);
        }
    }
    // This happens last: after it no interface is active.
    AOutput->SetActiveDMXInterface(nullptr);
}

} // namespace korvel
