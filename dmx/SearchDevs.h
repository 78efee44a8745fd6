// The output-device chooser: the dialog in which the operator sees every DMX interface the
// program knows (one per discovered device or USB widget), reads a device's information,
// makes one interface the active output and starts a firmware update.
//
// Creating it starts device discovery: the DNS-SD registry, the Ethernet and USB media and the
// device server; its timer repeats the discovery every 5000 ms for as long as it exists,
// shown or not. The list follows the DMX output: interfaces that appear are appended, those
// that go are taken out.
//
// The console forms create one chooser at start-up and reach the active interface through
// GetActiveDevice.
#pragma once

#include "dmx/Intf.DMX.h"
#include "foundation/Clock.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSplitter;

namespace korvel {

class IDevice;
class IOT_Server;
class IOT_DeviceNotifier;

class TFormSearchDevs;
using TSearchDevsNotifyEvent = std::function<void(TFormSearchDevs* Sender)>;

class TFormSearchDevs : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 342;
    static constexpr int ClientHeight = 262;
    static constexpr int RefreshIntervalMs = 5000;
    // The devices list always has room for this many devices (for more, as far as the screen
    // lets the dialog grow; beyond, it scrolls); the information list for this many lines at
    // least, and for all its lines up to MaxInfoRows lines' height (beyond, it scrolls).
    static constexpr int MinDeviceRows = 3;
    static constexpr int MinInfoRows = 3;
    static constexpr int MaxInfoRows = 24;

    explicit TFormSearchDevs(QWidget* AOwner = nullptr);
    ~TFormSearchDevs() override;

    // The output's active interface (nullptr when none).
    IDMXInterface* ActiveDevice() const;
    // The timer that repeats discovery and looks at the names again.
    TTimer& Refresher() const { return *RefreshTimer; }

    bool AutoActivate() const { return FAutoActivate; }
    // From now on the first DMX interface added becomes active when none is; setting it also
    // activates the first listed DMX interface at once when none is active.
    void SetAutoActivate(bool Value);

    // Fired after every change of the output's active interface.
    TSearchDevsNotifyEvent OnActiveDeviceChanged() const { return FOnActiveDeviceChanged; }
    void SetOnActiveDeviceChanged(TSearchDevsNotifyEvent Value) {
        FOnActiveDeviceChanged = std::move(Value);
    }

    // Fired when the active interface's name is seen to have changed (the chooser looks at
    // the names on every device notice and every refresh).
    void SetOnActiveDeviceRenamed(TSearchDevsNotifyEvent Value) {
        FOnActiveDeviceRenamed = std::move(Value);
    }

    // The listed interface of an item of ListBox1 (not counted; nullptr for none).
    IDMXNamedInterface* ItemInterface(int ARow) const;
    // The text the firmware update asks to be confirmed with.
    static QString UpdateConfirmationText();

    // Opening fits the dialog to its lists and to the screen it opens on.
    void setVisible(bool AVisible) override;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    // A dialog that opens or grows keeps its whole frame, title bar and buttons, on the screen.
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void BuildControls();
    void FormCreate();
    void FormDestroy();

    void ListBox1Change();
    void ActivateButtonClick();
    void RefreshButtonClick();
    void UpdateButtonClick();
    void RefreshTimerTimer();

    void InterfaceChanged(IDMXNamedInterface* AInterface, TDMXInterfaceEvent AEvent);
    void ActiveInterfaceChanged();
    void RefreshButtons();
    void RefreshDeviceInfo();
    // Gives both lists the room their lines need (each three lines at least): the dialog grows
    // rather than cut them, up to the screen's height with its frame; beyond, the devices
    // scroll. A dialog as small as its lists let it be follows them back when they need less.
    void FitDeviceInfo();
    void RefreshNames();
    void AddInterface(IDMXNamedInterface* AInterface);
    // The selected item's interface (nullptr when none is selected).
    IDMXNamedInterface* SelectedInterface() const;
    // The server's device that is the same object as AInterface (empty when none).
    IntfPtr<IDevice> DeviceOf(IDMXNamedInterface* AInterface) const;

    // Controls.
    QLabel* Label1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QLabel* Label2 = nullptr;
    QListWidget* ListBox2 = nullptr;
    QLabel* ActiveDevLabel = nullptr;
    QPushButton* ActivateButton = nullptr;
    QPushButton* RefreshButton = nullptr;
    QPushButton* UpdateButton = nullptr;
    std::unique_ptr<TTimer> RefreshTimer;

    TSearchDevsNotifyEvent FOnActiveDeviceChanged;
    TSearchDevsNotifyEvent FOnActiveDeviceRenamed;
    QString FActiveName; // the active interface's name as last told
    bool FAutoActivate = false;
    bool FUpdating = false;
    IOT_Server* FOTServer = nullptr; // the process's server: lives longer than the chooser
    IntfPtr<IOT_DeviceNotifier> FNotifier;
};

// The chooser the main form created (nullptr when none); the main form sets and clears it.
TFormSearchDevs* SearchDevsForm();
void SetSearchDevsForm(TFormSearchDevs* AForm);
// The active interface as the chooser sees it; nullptr when there is no chooser or no active
// interface.
IDMXInterface* GetActiveDevice();

} // namespace korvel
