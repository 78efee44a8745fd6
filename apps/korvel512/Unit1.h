// Korvel512's main window: a one-universe DMX console. 24 channel faders at a time over the
// 512 channels of the active DMX interface, a master, All Full, All Zero and BlackOut, and,
// when the active interface keeps shows and scenes, the show grid (3 x 8), the scene grid
// (10 x 10), playback, live and edit modes.
//
// Every change goes through the DMX output object and its active interface. Operator changes
// pass at most once per 10 ms; a change that arrives meanwhile is held and the latest held
// value goes out when the 10 ms are over. Feedback from the interface moves the controls
// without being sent back.
//
// Fader tags: 0..23 the fader's place on the page, -1 the master, -2 stand time, -3 fade time,
// -4 show speed.
#pragma once

#include "dmx/DMX.ConsoleCore.h"
#include "dmx/Intf.DMX.h"
#include "ui/AdvTrackBar.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace korvel {

class TButtonsGrid;
class TCalloutPanel;
class TDMXShow;
class TFormSearchDevs;
class TScaledLayout;

// Runs a backup file dialog and gives the chosen file, or an empty text when the operator
// cancelled. The window runs the dialog modally; tests answer it instead.
using TFileDialogRunner = std::function<QString(QFileDialog* ADialog)>;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int FadersPerPage = 24;
    static constexpr int ShowsCount = 10;
    static constexpr int ClientWidth = 996;
    static constexpr int ClientHeight = 650;
    // The design area of the scaled content (all but the menu and the status bar).
    static constexpr int DesignWidth = 996;
    static constexpr int DesignHeight = 628;
    // The smallest scale of the content at which every caption stays legible.
    static constexpr double MinContentScale = 0.8;

    explicit TForm1(QWidget* AParent = nullptr);
    ~TForm1() override;

    // The handler the output-device chooser calls after every change of the active interface.
    void ActiveDeviceChanged();
    // The status bar's "Active Device: " text for the active interface's name now.
    void ShowActiveDeviceName();

    int InitialChannel() const { return FInitialChannel; }
    bool EditMode() const { return FEditMode; }
    int RunningShow() const { return FRunningShow; }
    TButtonsGrid* ShowsGrid() const { return FShowsGrid; }
    TButtonsGrid* ScenesGrid() const { return FScenesGrid; }
    TDMXShow* Shows(int Index) const;
    const TChannelView& Channels(int Index) const { return FChannels.at(std::size_t(Index)); }
    const TChannelView& Master() const { return FMaster; }
    // The output-device chooser this window created.
    TFormSearchDevs* SearchDevs() const { return FSearchDevs; }
    // The rate limit of the operator's changes.
    TTimer& RateLimit() const { return *TimeOutTimer; }
    void SetFileDialogRunner(TFileDialogRunner Value) { FFileDialogRunner = std::move(Value); }

protected:
    // Quitting while scheduled events run asks first.
    void closeEvent(QCloseEvent* AEvent) override;

private:
    // Unit1.Design.cpp: the controls, their names, captions, tags and places.
    void BuildControls();
    void BuildMenus();
    QWidget* BuildFaderPanel(int AIndex);
    void BuildShowsScenes(QWidget* AParent);
    void BuildEditGroup(QWidget* AParent);
    void BuildStatusBar();
    void ConnectHandlers();
    QFileDialog* BackupDialog(bool ASave);
    // The file the operator chose in the backup dialog; empty when cancelled.
    QString RunBackupDialog(bool ASave);

    void FormCreate();
    void FormDestroy();

    // The road of a fader move.
    void TrackBar1Change(QObject* Sender);
    void ShowSpeedTBChange(QObject* Sender);
    void FaderRoutine(int ATag, double AValue);

    void PrevPageButtonClick();
    void NextPageButtonClick();
    void RefreshShownFaders();
    // Shows the active interface's values on the page's faders (nothing is sent back).
    void LoadShownFaders();

    // How the active interface's reports are shown (through FFeedback).
    void ShowChannelFeedback(int AChannel, int AValue);
    void ShowSceneEdit(IDMXStorageInterface& AStorage);

    void SetEditModeTo(bool Value);
    void ModeMIClick();
    void ExitMIClick();
    void EventsLauncherMIClick();
    void ShowEventsStatus();
    void ClearMemoryMIClick();
    void SaveBackupMIClick();
    void RestoreMemoryMIClick();
    void MenuItem2Click();
    void OutputMIClick();
    void ArtNetMIClick();

    void Button1Click();
    void Button3Click();
    void BlackOutButtonClick();
    void ShowPlayButtonClick();
    void ShowPlayStpGoButtonClick();
    void ShowStopButtonClick();
    void ShowNextButtonClick();
    void ShowPrevButtonClick();
    void Button5Click();
    void LiveButtonClick();
    void ShowsGridChange();
    void ScenesGridChange();
    void GridButtonHint(QObject* Sender, QPushButton* AButton, bool AShow);
    void ShowRunningState();
    // What the storage plays: running as Play or Go leaves the controls, or stopped.
    void ShowPlayState(IDMXStorageInterface& AStorage);
    // The show the storage plays, as Play or Go leaves the controls.
    void ShowPlayingShow(IDMXStorageInterface& AStorage);
    void ShowStoppedState();
    void UpdateParamLabels();

    IDMXInterface* ActiveDevice() const;
    IntfPtr<IDMXStorageInterface> Storage() const;

    // Controls (named as in the form's resource).
    QMenu* FileMenu = nullptr;
    QAction* ModeMI = nullptr;
    QAction* ExitMI = nullptr;
    QMenu* MemoryMI = nullptr;
    QAction* ClearMemoryMI = nullptr;
    QAction* BackupMemoriMI = nullptr;
    QAction* RestoreMemoryMI = nullptr;
    QAction* ArtNetMI = nullptr;
    QAction* OutputMI = nullptr;
    QAction* EventsLauncherMI = nullptr;
    QAction* MenuItem2 = nullptr;

    TScaledLayout* ScalerLayout = nullptr;
    QWidget* LiveDMXLayout = nullptr;
    std::array<QWidget*, FadersPerPage> FPanels{};
    std::array<QLabel*, FadersPerPage> FNumberLabels{};
    TTrackBar* MasterTrackBar = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* BlackOutButton = nullptr;
    QPushButton* PrevPageButton = nullptr;
    QPushButton* NextPageButton = nullptr;
    QWidget* ShowsScenesLayout = nullptr;
    QGroupBox* ShowsGroupBox = nullptr;
    QWidget* PlayShowLayout = nullptr;
    QPushButton* ShowPlayButton = nullptr;
    QPushButton* ShowPlayStpGoButton = nullptr;
    QPushButton* ShowNextButton = nullptr;
    QPushButton* ShowPrevButton = nullptr;
    QPushButton* ShowStopButton = nullptr;
    QWidget* SpeedPanel = nullptr;
    TTrackBar* ShowSpeedTB = nullptr;
    QLabel* ShowSpeedLabel = nullptr;
    QGroupBox* ScenesGroupBox = nullptr;
    QWidget* PlaySceneLayout = nullptr;
    QPushButton* Button5 = nullptr;
    QGroupBox* EditGB = nullptr;
    QPushButton* RecButton = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* DelSceneButton = nullptr;
    QPushButton* DelShowButton = nullptr;
    QPushButton* EditNextButton = nullptr;
    QPushButton* EditPrevButton = nullptr;
    QPushButton* LiveButton = nullptr;
    TTrackBar* StandTB = nullptr;
    QLabel* StandLabel = nullptr;
    TTrackBar* FadeTB = nullptr;
    QLabel* FadeLabel = nullptr;
    QLabel* InfoLabel = nullptr;
    QLabel* EventsStatusLabel = nullptr;
    QWidget* EventsStatusCircle = nullptr;
    TCalloutPanel* NamesInfoPanel = nullptr;
    QLabel* NamesInfoLabel = nullptr;
    std::unique_ptr<TTimer> TimeOutTimer;
    QFileDialog* SaveBackupSD = nullptr;
    QFileDialog* RestoreBackupOD = nullptr;

    // Fields.
    std::array<TChannelView, FadersPerPage> FChannels{};
    TChannelView FMaster;
    std::vector<std::unique_ptr<TDMXShow>> FShows;
    int FRunningShow = -1;
    TButtonsGrid* FShowsGrid = nullptr;
    TButtonsGrid* FScenesGrid = nullptr;
    bool FDMXChanging = false;
    bool FEditMode = false;
    int FInitialChannel = 0;
    bool FDestroying = false;
    TFormSearchDevs* FSearchDevs = nullptr; // a child of this window
    TFileDialogRunner FFileDialogRunner;

    // Changes held back by the rate limit.
    TConsoleSender FSender{nullptr, DMX_CHANNELS};
    // The active interface's reports on their way into the window.
    TConsoleFeedback FFeedback{
        this, FDMXChanging, FDestroying, FSender,
        TConsoleFeedbackView{
            [this](IDMXInterface&) { LoadShownFaders(); },
            [this](int AValue) { FMaster.SetValue(AValue); },
            [this](int AChannel, int AValue) { ShowChannelFeedback(AChannel, AValue); },
            [this](IDMXStorageInterface& AStorage) { ShowSceneEdit(AStorage); },
            [this] { ShowStoppedState(); },
            [this](IDMXStorageInterface& AStorage) { ShowPlayState(AStorage); }}};
};

} // namespace korvel
