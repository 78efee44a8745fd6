// The main window of the six-channel consoles, KorvelRGB and Korvel6 (one source, two
// programs). Two tabs: PLAY (eight named shows, play and stop, show speed, grand master) and
// PROGRAM (the same shows for editing, scene recording, six channel faders, stand and fade
// dials). KorvelRGB names the first three channels Red, Green and Blue, hides the other three
// and shows a colour panel whose colour goes to channels 1-3 and again to 4-6; Korvel6 keeps
// six plain channels.
//
// Everything reaches the device through the DMX output and its active interface. Operator
// changes pass at most once per 10 ms; a change that arrives meanwhile is held and the latest
// held value goes out when the 10 ms are over. Feedback from the interface moves the controls
// without being sent back.
//
// Fader tags: 0..5 the channel index, -1 the master, -2 stand time, -3 fade time, -4 speed.
//
// The show names live in "options.ini" (section "Global", key "ShowsNames", the names joined
// by ";") in the folder both programs share.
#pragma once

#include "dmx/DMX.ConsoleCore.h"
#include "dmx/Intf.DMX.h"
#include "ui/AdvTrackBar.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;

namespace korvel {

class TArcDial;
class TButtonsGrid;
class TColorPanel;

enum class TConsoleKind { KorvelRGB, Korvel6 };

// The output-device chooser as the window uses it. The program binds it at start-up; while it
// is unbound the window has no chooser: no interface becomes active through it, "Devices"
// does nothing and "ArtNet Options" edits nothing.
struct TDeviceChooserSeam {
    // Makes the chooser, owned by AOwner, with AutoActivate set and AOnActiveDeviceChanged as
    // its OnActiveDeviceChanged; the chooser's creation starts device discovery.
    std::function<QWidget*(QWidget* AOwner, std::function<void()> AOnActiveDeviceChanged)> Create;
    // "Devices": sets the chooser's OnActiveDeviceChanged again and shows it modally.
    std::function<void(QWidget* AChooser, std::function<void()> AOnActiveDeviceChanged)> ShowModal;
    // "ArtNet Options": shows ASubnet and AUniverse in the Art-Net options dialog (owned by
    // AOwner) and answers true on OK, with the dialog's values in them.
    std::function<bool(QWidget* AOwner, int& ASubnet, int& AUniverse)> EditArtNetOptions;
    // Tells ARenamed whenever the chooser sees the active device's name change.
    std::function<void(QWidget* AChooser, std::function<void()> ARenamed)> WatchRenames;
};
void SetDeviceChooserSeam(TDeviceChooserSeam ASeam);
const TDeviceChooserSeam& DeviceChooserSeam();

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int ShowsCount = 8;
    static constexpr int ChannelsCount = 6;
    static constexpr int ClientWidth = 520;
    static constexpr int ClientHeight = 702;
    static constexpr std::uint32_t ShowButtonColor = 0xFF505050;

    explicit TForm1(TConsoleKind AKind, QWidget* AParent = nullptr);
    ~TForm1() override;

    TConsoleKind Kind() const { return FKind; }
    // The handler the output-device chooser calls after every change of the active interface.
    void OnActiveInterfaceChanged();
    // The status bar's "Active Device: " text for the active interface's name now.
    void ShowActiveDeviceName();

    bool EditMode() const { return FEditMode; }
    const QStringList& ShowsNames() const { return FShowsNames; }
    TButtonsGrid* PlayShowsGrid() const { return FPlayShowsGrid; }
    TButtonsGrid* RecordShowsGrid() const { return FRecordShowsGrid; }
    const TChannelView& Channels(int Index) const { return FChannels.at(std::size_t(Index)); }
    const TChannelView& Master() const { return FMaster; }
    QWidget* Chooser() const { return FChooser.data(); }
    // The rate limit of the operator's changes.
    TTimer& RateLimit() const { return *TimeOutTimer; }
    // The last problem with the options file, also shown on the status bar; empty when none.
    const QString& OptionsProblem() const { return FOptionsProblem; }

    // The options file: "options.ini" in the shared application-data folder.
    static QString OptionsFileName(QString* AError = nullptr);
    void LoadShowsNames();
    void SaveShowsNames();
    void UpdateShowsButtons();

private:
    // Main.Design.cpp: the controls, their names, captions, tags and places.
    void BuildControls();
    void BuildMenus();
    QWidget* BuildPlayTab();
    QWidget* BuildProgramTab();
    QWidget* BuildChannelPanel(int AIndex);
    void BuildStatusBar();
    void ConnectHandlers();

    void FormCreate();
    void SetUpRGB();
    void FormDestroy();

    // The road of a fader move.
    void TrackBar1Change(QObject* Sender);
    void ShowSpeedTBChange(QObject* Sender);
    void StandDialChange(QObject* Sender);
    void ColorPanelChange();
    void FaderRoutine(int ATag, double AValue);
    void UpdateParamLabels();

    // How the active interface's reports are shown (through FFeedback).
    void ShowUniverse(IDMXInterface& AInterface);
    void ShowChannelFeedback(int AChannel, int AValue);
    void ColorUpdate(int AChannel, int AValue);
    void ShowSceneEdit(IDMXStorageInterface& AStorage);

    void TabControlChange();
    void SetEditModeTo(bool Value);
    void ShowPlayButtonClick();
    void ShowStopButtonClick();
    // What the storage plays: its show pressed and running, or the show-stopped state.
    void ShowPlayState(IDMXStorageInterface& AStorage);
    // PLAY pressed, the play grid and the PROGRAM tab out of reach, the speed bar on.
    void ShowRunningState();
    // PLAY, the play grid and the PROGRAM tab at hand again, the speed bar off.
    void ShowStoppedState();
    void OnShowsRecordClick();
    void ShowsNamesMIClick();
    void MenuItem2Click();
    void OutputMIClick();
    void FillShowButton(int AIndex, std::uint32_t AColor);
    void ReportOptionsProblem(const QString& AMessage);

    IDMXInterface* ActiveDevice() const;
    IntfPtr<IDMXStorageInterface> Storage() const;

    TConsoleKind FKind;

    // Controls (named as in the form's resource).
    QMenu* MenuItem1 = nullptr;
    QAction* ShowsNamesMI = nullptr;
    QAction* MenuItem2 = nullptr;
    QMenu* ViewMI = nullptr;
    QAction* OutputMI = nullptr;
    QTabWidget* TabControl = nullptr;
    QWidget* TabPlay = nullptr;
    QWidget* TabProgram = nullptr;
    QGroupBox* PlayShowsGB = nullptr;
    QPushButton* ShowPlayButton = nullptr;
    QPushButton* ShowStopButton = nullptr;
    QWidget* CurrentSceneLayout = nullptr;
    QLabel* CurrentSceneLabel = nullptr;
    TTrackBar* MasterTB = nullptr;
    QLabel* MasterLabel = nullptr;
    QWidget* SpeedPanel = nullptr;
    TTrackBar* ShowSpeedTB = nullptr;
    QLabel* ShowSpeedLabel = nullptr;
    QGroupBox* RecordShowsGB = nullptr;
    QPushButton* AddSceneButton = nullptr;
    QPushButton* DelSceneButton = nullptr;
    QPushButton* RecSceneButton = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    std::array<QWidget*, ChannelsCount> FPanels{};
    std::array<QLabel*, ChannelsCount> FChannelLabels{};
    TColorPanel* ColorPanel = nullptr;
    TArcDial* StandDial = nullptr;
    QLabel* StandLabel = nullptr;
    TArcDial* FadeDial = nullptr;
    QLabel* FadeLabel = nullptr;
    QLabel* InfoLabel = nullptr;
    std::unique_ptr<TTimer> TimeOutTimer;

    // Fields.
    QStringList FShowsNames;
    std::array<TChannelView, ChannelsCount> FChannels{};
    TChannelView FMaster;
    TButtonsGrid* FPlayShowsGrid = nullptr;
    TButtonsGrid* FRecordShowsGrid = nullptr;
    QPointer<QWidget> FChooser;
    bool FDMXChanging = false;
    bool FEditMode = false;
    bool FDestroying = false;
    QString FOptionsProblem;

    // Changes held back by the rate limit.
    TConsoleSender FSender{nullptr, ChannelsCount};
    // The active interface's reports on their way into the window.
    TConsoleFeedback FFeedback{
        this, FDMXChanging, FDestroying, FSender,
        TConsoleFeedbackView{
            [this](IDMXInterface& AInterface) { ShowUniverse(AInterface); },
            [this](int AValue) { FMaster.SetValue(AValue); },
            [this](int AChannel, int AValue) { ShowChannelFeedback(AChannel, AValue); },
            [this](IDMXStorageInterface& AStorage) { ShowSceneEdit(AStorage); },
            [this] { ShowStoppedState(); },
            [this](IDMXStorageInterface& AStorage) { ShowPlayState(AStorage); }}};
};

} // namespace korvel
