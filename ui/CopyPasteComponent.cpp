/*
 * Builds the Copy / Paste panel and keeps one process-wide list of live panels. Each panel
 * registers itself in its constructor and unregisters in its destructor. A registration made once
 * an application and clipboard exist hooks the clipboard's dataChanged signal; each change then
 * sets every listed panel's Paste button by whether the clipboard holds that panel's format.
 * Button clicks only forward to OnCopy and OnPaste, each inside GuardedCall.
 */
#include "ui/CopyPasteComponent.h"

#include "foundation/SafeCall.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace korvel {

namespace {

// The registered panels. QPointer so that a panel that went without unregistering (it cannot:
// the destructor unregisters) is never touched.
std::vector<QPointer<TCopyPasteComponent>>& Panels() {
    // A function-local static, so the list is built on first use whatever the order of static
    // initialization.
    static std::vector<QPointer<TCopyPasteComponent>> panels;
    return panels;
}

// Follows the platform clipboard's change notice once there is an application.
void ConnectClipboardNotice() {
    // connected is set only after the application and clipboard are found, so a panel made before
    // the application exists leaves the hook for a later registration to try again.
    static bool connected = false;
    if (connected) return;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    connected = true;
    // The application is the context object, so the connection goes away with it.
    QObject::connect(clipboard, &QClipboard::dataChanged, app, [] {
        GuardedCall("TCopyPasteNotificationsHandler.ClipboardChanged",
                    [] { TCopyPasteNotificationsHandler::UpdatePasteButtons(); });
    });
}

bool ClipboardHas(TClipboardFormat AFormat) {
    // Format 0 is the unset default, so a panel with no format never has Paste enabled.
    if (AFormat == 0) return false;
    TClipboard* clipboard = Clipboard();
    return clipboard && clipboard->HasFormat(AFormat);
}

} // namespace

TCopyPasteComponent::TCopyPasteComponent(QWidget* AParent) : QWidget(AParent) {
    FCopyButton = new QPushButton(QStringLiteral("Copy"), this);
    FCopyButton->setObjectName(QStringLiteral("FCopyButton"));
    FPasteButton = new QPushButton(QStringLiteral("Paste"), this);
    FPasteButton->setObjectName(QStringLiteral("FPasteButton"));
    // Disabled because the format is still 0; SetClipboardFormat or the next clipboard change
    // brings it in line.
    FPasteButton->setEnabled(false);
    connect(FCopyButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TCopyPasteComponent.Copy", [&] { CopyClick(); }); });
    connect(FPasteButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TCopyPasteComponent.Paste", [&] { PasteClick(); }); });
    TCopyPasteNotificationsHandler::RegisterCopyPastecomponent(this);
    Realign();
}

TCopyPasteComponent::~TCopyPasteComponent() {
    TCopyPasteNotificationsHandler::UnRegisterCopyPastecomponent(this);
}

void TCopyPasteComponent::SetClipboardFormat(TClipboardFormat Value) {
    FClipboardFormat = Value;
    GuardedCall("TCopyPasteComponent.SetClipboardFormat",
                [&] { FPasteButton->setEnabled(ClipboardHas(FClipboardFormat)); });
}

void TCopyPasteComponent::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Realign();
}

// Copy sits at the top (padding 5 left, top and right, none below), Paste at the bottom
// (padding 5 all round); the two share what the four vertical paddings leave.
void TCopyPasteComponent::Realign() {
    const int p = ButtonPadding;
    // With p = 5 and height 60: (60 - 15) / 2 = 22, Copy spans y 5 to 27 and Paste y 33 to 55; the
    // pixel lost to the division lands in the gap. The max clamps to 0 when the panel is smaller
    // than its paddings.
    const int buttonHeight = std::max(0, (height() - (p + 0 + p + p)) / 2);
    const int buttonWidth = std::max(0, width() - 2 * p);
    FCopyButton->setGeometry(p, p, buttonWidth, buttonHeight);
    FPasteButton->setGeometry(p, height() - p - buttonHeight, buttonWidth, buttonHeight);
}

void TCopyPasteComponent::CopyClick() {
    if (OnCopy) OnCopy(this);
}

void TCopyPasteComponent::PasteClick() {
    if (OnPaste) OnPaste(this);
}

void TCopyPasteNotificationsHandler::RegisterCopyPastecomponent(TCopyPasteComponent* AComponent) {
    // Null or an already listed panel is ignored, so each panel is listed once.
    if (!AComponent || IsRegistered(AComponent)) return;
    ConnectClipboardNotice();
    Panels().emplace_back(AComponent);
}

void TCopyPasteNotificationsHandler::UnRegisterCopyPastecomponent(TCopyPasteComponent* AComponent) {
    auto& panels = Panels();
    panels.erase(std::remove_if(panels.begin(), panels.end(),
                                [&](const QPointer<TCopyPasteComponent>& p) {
                                    // Null entries are dropped in the same pass.
                                    return p.isNull() || p.data() == AComponent;
                                }),
                 panels.end());
}

bool TCopyPasteNotificationsHandler::IsRegistered(const TCopyPasteComponent* AComponent) {
    const auto& panels = Panels();
    return std::any_of(panels.begin(), panels.end(), [&](const QPointer<TCopyPasteComponent>& p) {
        return p.data() == AComponent;
    });
}

void TCopyPasteNotificationsHandler::OnAppIdle(bool& Done) {
    UpdatePasteButtons();
    // One update per call; Done is set to true whatever the clipboard holds.
    Done = true;
}

void TCopyPasteNotificationsHandler::UpdatePasteButtons() {
    // A copy of the list: enabling a button may run code that creates or frees panels.
    const auto panels = Panels();
    for (const auto& panel : panels) {
        // Skips panels freed while the copied list is walked.
        if (panel.isNull()) continue;
        panel->PasteButton()->setEnabled(ClipboardHas(panel->ClipboardFormat()));
    }
}

} // namespace korvel
