// The wiring the console windows share around their own controls: the window's font and look,
// the rate-limit timer, the status bar with the active device's name, the show speed bar and
// its label, the channel views found by name, and handlers that report their errors. A window
// places these controls as its design wants; what they are and how they are wired is here.
#pragma once

#include "dmx/DMX.ConsoleCore.h"
#include "foundation/SafeCall.h"
#include "ui/AdvTrackBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QAnyStringView>
#include <QFont>
#include <QSize>

#include <span>

class QLabel;
class QMainWindow;

namespace korvel {

// At most one change of the operator's passes in this time; the rest are held.
constexpr int ConsoleRateLimitMs = 10;

// Names the window "Form1", gives it ACaption, the consoles' font (DejaVu Sans 9 pt, condensed
// when asked) and look, and ASize. Returns the font, for the controls that need it set again.
QFont SetUpConsoleWindow(QMainWindow* AWindow, const QString& ACaption, QSize ASize,
                         bool ACondensed);

// The window's rate-limit timer: single-shot, ConsoleRateLimitMs, and ASender (for AChannels
// channels) runs on it: when it runs out, what ASender holds goes out. The window keeps it
// for as long as ASender lives.
std::unique_ptr<TTimer> MakeRateLimitTimer(TConsoleSender& ASender, int AChannels);

// A closing console: the rate limit stops, what is held is dropped and the output is let go.
void CloseConsole(TTimer* ARateLimit, TConsoleSender& ASender);

// The window's status bar, named ABarName, with the active device's label "InfoLabel" over its
// width ("No active DMX device" until a device is active). Returns the label.
QLabel* BuildConsoleStatusBar(QMainWindow* AWindow, QAnyStringView ABarName);

// The show speed bar "ShowSpeedTB": 0.1 to 10 on a logarithmic scale, 1 at the start.
void SetUpShowSpeedBar(TTrackBar* ABar);
// What the speed label shows for a speed: its time factor, 1 / speed (0 for 0).
QString FormatShowSpeed(double ASpeed);

// Binds AViews[i] to the window's "TrackBar<i+1>" and "ValueLabel<i+1>", and AMaster to
// AMasterTrack and AMasterLabel, with AOnChange on every track bar found.
void BindChannelViews(QWidget* AWindow, std::span<TChannelView> AViews, TChannelView& AMaster,
                      QAnyStringView AMasterTrack, QAnyStringView AMasterLabel,
                      const TNotifyEvent& AOnChange);

// Runs the window's AHandler when the action is triggered or the button clicked; an error is
// reported under AWhere.
template <class TWindow>
void OnClick(QAction* AAction, TWindow* AWindow, void (TWindow::*AHandler)(), const char* AWhere) {
    QObject::connect(AAction, &QAction::triggered, AWindow, [AWindow, AHandler, AWhere] {
        GuardedCall(AWhere, [&] { (AWindow->*AHandler)(); });
    });
}
template <class TWindow>
void OnClick(QAbstractButton* AButton, TWindow* AWindow, void (TWindow::*AHandler)(),
             const char* AWhere) {
    QObject::connect(AButton, &QAbstractButton::clicked, AWindow, [AWindow, AHandler, AWhere] {
        GuardedCall(AWhere, [&] { (AWindow->*AHandler)(); });
    });
}

// A button that runs AAction on the active storage interface, when there is one.
void OnClickStorage(QAbstractButton* AButton, QObject* AWindow,
                    void (IDMXStorageInterface::*AAction)());

} // namespace korvel
