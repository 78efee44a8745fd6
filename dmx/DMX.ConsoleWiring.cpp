/*
 * Sets up what every console window shares around its own controls. That covers its font and look,
 * the rate-limit timer tied to the sender, the status bar label, the show speed bar and its text,
 * channel views found by object name, and click handlers. SetUpConsoleWindow and
 * MakeRateLimitTimer prepare a window. CloseConsole undoes the timer and output side in a fixed
 * order: stop the timer, drop what is held, then release the output.
 */
#include "dmx/DMX.ConsoleWiring.h"

#include "dmx/DMXOutput.h"
#include "ui/ConsoleStyle.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace korvel {

QFont SetUpConsoleWindow(QMainWindow* AWindow, const QString& ACaption, QSize ASize,
                         bool ACondensed) {
    AWindow->setObjectName(QStringLiteral("Form1"));
    AWindow->setWindowTitle(ACaption);
    QFont base(QStringLiteral("DejaVu Sans"));
    if (ACondensed) base.setStretch(QFont::Condensed);
    base.setPointSizeF(9);
    AWindow->setFont(base);
    ApplyConsoleStyle();
    AWindow->resize(ASize);
    return base;
}

std::unique_ptr<TTimer> MakeRateLimitTimer(TConsoleSender& ASender, int AChannels) {
    auto t = CreateTimer(TTimer::tkSingleShot, "TForm1.TimeOutTimerTimer",
                         [&ASender] { ASender.RateLimitOver(); });
    t->SetInterval(ConsoleRateLimitMs);
    // Assigning a fresh sender ties ASender to this timer and AChannels. It also empties anything
    // ASender held before.
    ASender = TConsoleSender(t.get(), AChannels);
    return t;
}

void CloseConsole(TTimer* ARateLimit, TConsoleSender& ASender) {
    // The timer is stopped first, so no RateLimitOver can send the held changes after they are
    // dropped.
    ARateLimit->Stop();
    ASender.Clear();
    ReleaseConsoleOutput(GetDMXOutput());
}

QLabel* BuildConsoleStatusBar(QMainWindow* AWindow, QAnyStringView ABarName) {
    QStatusBar* bar = AWindow->statusBar();
    bar->setObjectName(ABarName);
    bar->setSizeGripEnabled(false);
    // This starts with the same text ActiveDeviceCaption gives when no interface is active.
    auto* info = new QLabel(QStringLiteral("No active DMX device"), bar);
    info->setObjectName(QStringLiteral("InfoLabel"));
    // A stretch of 1 lets the label take the spare width of the bar.
    bar->addWidget(info, 1);
    return info;
}

void SetUpShowSpeedBar(TTrackBar* ABar) {
    ABar->SetRange(0.1, 10, 1000);
    ABar->SetValue(1);
    ABar->setSingleStep(50);
    ABar->setPageStep(500);
    ABar->SetTrackColor(QColor(0x4F, 0xB3, 0x8A));
}

QString FormatShowSpeed(double ASpeed) {
    // The label shows the reciprocal: speed 2 shows "0.5" and speed 0.1 shows "10". Zero is passed
    // through unchanged, which avoids dividing by it.
    return FormatParam(ASpeed != 0 ? 1.0 / ASpeed : ASpeed);
}

void BindChannelViews(QWidget* AWindow, std::span<TChannelView> AViews, TChannelView& AMaster,
                      QAnyStringView AMasterTrack, QAnyStringView AMasterLabel,
                      const TNotifyEvent& AOnChange) {
    for (std::size_t i = 0; i < AViews.size(); ++i) {
        // Names count from 1: view 0 binds "TrackBar1" and "ValueLabel1".
        const QString n = QString::number(i + 1);
        auto* track = AWindow->findChild<TTrackBar*>(QStringLiteral("TrackBar") + n);
        auto* label = AWindow->findChild<QLabel*>(QStringLiteral("ValueLabel") + n);
        // A view is created even when a control is not found. Only track bars that are found get
        // AOnChange.
        AViews[i] = TChannelView::Create(track, label);
        if (track) track->SetOnChange(AOnChange);
    }
    AMaster = TChannelView::Create(AWindow->findChild<TTrackBar*>(AMasterTrack.toString()),
                                   AWindow->findChild<QLabel*>(AMasterLabel.toString()));
    if (AMaster.ChTrackBar) AMaster.ChTrackBar->SetOnChange(AOnChange);
}

void OnClickStorage(QAbstractButton* AButton, QObject* AWindow,
                    void (IDMXStorageInterface::*AAction)()) {
    // With AWindow as the connection's context, the handler goes away with the window. The storage
    // is looked up on each click, so a click acts on whichever interface is active at that time.
    QObject::connect(AButton, &QAbstractButton::clicked, AWindow, [AAction] {
        GuardedCall("TForm1.EditAction", [&] {
            if (auto s = ActiveConsoleStorage()) (s.get()->*AAction)();
        });
    });
}

} // namespace korvel
