// The Copy / Paste panel of the block editors. The editor copies and pastes the block itself in
// the panel's events; the panel keeps its Paste button enabled exactly while the clipboard holds
// the panel's format. Every panel is registered with one handler that follows the clipboard's
// change notice, so no idle polling is needed.
#pragma once

#include "foundation/FMXClipboard.h"
#include "ui/UIEvents.h"

#include <QWidget>

class QPushButton;

namespace korvel {

class TCopyPasteComponent : public QWidget {
    Q_OBJECT
public:
    static constexpr int ButtonPadding = 5;

    explicit TCopyPasteComponent(QWidget* AParent = nullptr);
    ~TCopyPasteComponent() override;

    TNotifyEvent OnCopy;
    TNotifyEvent OnPaste;

    TClipboardFormat ClipboardFormat() const { return FClipboardFormat; }
    // Sets the format and brings the Paste button in line with the clipboard at once.
    void SetClipboardFormat(TClipboardFormat Value);

    QPushButton* CopyButton() const { return FCopyButton; }
    QPushButton* PasteButton() const { return FPasteButton; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Realign();
    void CopyClick();
    void PasteClick();

    QPushButton* FCopyButton = nullptr;
    QPushButton* FPasteButton = nullptr;
    TClipboardFormat FClipboardFormat = 0;
};

// The registry of all panels.
class TCopyPasteNotificationsHandler {
public:
    static void RegisterCopyPastecomponent(TCopyPasteComponent* AComponent);
    static void UnRegisterCopyPastecomponent(TCopyPasteComponent* AComponent);
    static bool IsRegistered(const TCopyPasteComponent* AComponent);
    // Enables each registered panel's Paste button exactly when the clipboard holds the panel's
    // format. Run on every clipboard change; Done is set to true.
    static void OnAppIdle(bool& Done);
    static void UpdatePasteButtons();
};

} // namespace korvel
