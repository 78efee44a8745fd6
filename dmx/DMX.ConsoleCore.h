// What the console windows share beyond the changes they send: the road of a control's change
// through the 10 ms rate limit, the status text of the active device, the Art-Net side of an
// interface, the number format of the scene and show parameters, and letting go of the output
// when a window closes. A fix here reaches every console program.
#pragma once

#include "dmx/DMX.ConsoleChanges.h"
#include "dmx/Intf.DMX.h"
#include "foundation/Clock.h"
#include "foundation/FlagGuard.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QLabel;

namespace korvel {

class TDMXOutput;

// Scene stand and fade and show speed as the consoles show them: general format, 4
// significant digits.
QString FormatParam(double AValue);

// "Active Device: " and the interface's name, or "No active DMX device".
QString ActiveDeviceCaption(IDMXInterface* AInterface);

// The Art-Net side of an interface: the interface itself or its delegate.
IntfPtr<IDMXArtNetInterfaceDelegate> ArtNetOf(IDMXInterface* AInterface);

// The road of a console's changes: a change goes out at once and starts the rate limit (the
// window's single-shot timer); changes made while it runs are held, the latest per
// destination, and go out together when it runs out, which starts it again.
class TConsoleSender {
public:
    TConsoleSender(TTimer* ARateLimit, int AChannels)
        : FRateLimit(ARateLimit), FChannels(AChannels) {}

    // One change, or the changes of one operator action (sent or held together).
    void Change(int ATarget, double AValue);
    void Change(const std::vector<TPendingConsoleChanges::TChange>& AChanges);
    // The rate limit ran out.
    void RateLimitOver();
    // Drops what is held (it was meant for an interface that is no longer active).
    void Clear() { FPending.Clear(); }

private:
    TTimer* FRateLimit;
    int FChannels;
    TPendingConsoleChanges FPending;
};

// The program output's active interface, and its scene storage when it has one.
IDMXInterface* ActiveConsoleInterface();
IntfPtr<IDMXStorageInterface> ActiveConsoleStorage();

// How a console window shows what the active interface reports. Every member is optional.
struct TConsoleFeedbackView {
    // The whole universe changed: show what the interface holds now.
    std::function<void(IDMXInterface& AInterface)> ShowUniverse;
    std::function<void(int AValue)> ShowMaster;
    // One channel; the window checks that it shows it.
    std::function<void(int AChannel, int AValue)> ShowChannel;
    // The storage's scene and show parameters changed.
    std::function<void(IDMXStorageInterface& AStorage)> ShowSceneEdit;
    // The window's controls go back to the show-stopped state.
    std::function<void()> ShowStopped;
    // The storage's playing show changed (or is shown afresh): the window shows it running as
    // Play or Go leave the controls, or the show-stopped state when nothing plays.
    std::function<void(IDMXStorageInterface& AStorage)> ShowPlayState;
};

// The road of the active interface's reports into a console window. Reports are shown with
// the window's feedback flag held, so controls moved by them send nothing back, and none
// reaches a closing window. The window's status label follows the active interface.
class TConsoleFeedback {
public:
    TConsoleFeedback(QObject* AWindow, bool& AApplying, const bool& AClosing,
                     TConsoleSender& ASender, TConsoleFeedbackView AView)
        : FWindow(AWindow), FApplying(AApplying), FClosing(AClosing), FSender(ASender),
          FView(std::move(AView)) {}

    void SetInfoLabel(QLabel* ALabel);
    // The status text: "Active Device: <name>" or "No active DMX device".
    void ShowActiveName();
    // The active interface changed: what was held for the old one is dropped, the window's
    // controls go back to the show-stopped state (a show started on the interface that was
    // left is none of the new one's, and its controls must not stay locked), the name is
    // shown and the new interface's and storage's reports, its play state among them, come to
    // the window (weakly: a window that went is not called). The window shows the new
    // storage's play state (PlayStateChanged) once its own controls are set for the new
    // interface. Returns the new interface, nullptr when none.
    IDMXInterface* Bind();

    void DMXACKed(int AChannel, int AValue);
    void SceneEditACKed();
    // Shows what the active storage plays now, whoever changed it: the operator, a scheduled
    // event, a restore, another interface made active. Also after every operator action on
    // the shows, so that a control pressed for an action the storage refused shows so.
    void PlayStateChanged();

private:
    QPointer<QObject> FWindow;
    bool& FApplying;
    const bool& FClosing;
    TConsoleSender& FSender;
    TConsoleFeedbackView FView;
    QPointer<QLabel> FInfoLabel;
};

// A closing console lets go of the output: the active interface no longer calls back into
// the window, and no interface stays active.
void ReleaseConsoleOutput(TDMXOutput* AOutput);

} // namespace korvel
