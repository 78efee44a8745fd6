/*
 * Main console window that turns operator input into DMX changes and shows the active interface's
 * reports back on its controls. Fader and trackbar moves go through TrackBar1Change or
 * ShowSpeedTBChange into FaderRoutine, which hands a tag and value to FSender. Reports arrive
 * through FFeedback, which calls LoadShownFaders, ShowChannelFeedback, ShowSceneEdit and the
 * play-state methods. FDMXChanging is the shared flag: while it is set, FaderRoutine and
 * LiveButtonClick send nothing. Commands that open a modal dialog first take the active storage or
 * Art-Net interface, then check it again after the dialog before acting on it.
 */
#include "apps/korvel512/Unit1.h"

#include "apps/korvel512/AboutForm.h"
#include "apps/korvel512/EventsLauncherMainForm.h"
#include "dmx/ArtNetOptions.h"
#include "dmx/DMX.ConsoleWiring.h"
#include "dmx/DMXOutput.h"
#include "dmx/DMXShow.h"
#include "dmx/SearchDevs.h"
#include "foundation/SafeCall.h"
#include "ui/CalloutPanel.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/OperatorDialogs.h"
#include "ui/RowColGrid.h"
#include "ui/ScaledLayout.h"

#include <QAction>
#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace korvel {

namespace {

// Every command of the window is wired.
constexpr bool kDeviceChooserPresent = true;
// FormCreate uses these flags to enable the Output, Events Launcher and Memory commands.
// ActiveDeviceChanged ANDs the memory and chooser flags with what the new interface offers.
constexpr bool kEventsSchedulerPresent = true;
constexpr bool kDeviceMemoryPresent = true;

} // namespace

// Every control pointer starts as nullptr. BuildControls must therefore run before SetInfoLabel
// and ConnectHandlers, which dereference InfoLabel and the buttons. FormCreate comes last because
// it needs the grids and track bars as well.
TForm1::TForm1(QWidget* AParent) : QMainWindow(AParent) {
    InstallWindowServiceFix();
    BuildControls();
    FFeedback.SetInfoLabel(InfoLabel);
    ConnectHandlers();
    FormCreate();
}

// FDestroying is set before teardown, and FFeedback holds it by reference. ActiveDeviceChanged and
// the feedback path then ignore callbacks that arrive while FormDestroy runs.
TForm1::~TForm1() {
    FDestroying = true;
    GuardedCall("TForm1.FormDestroy", [&] { FormDestroy(); });
}

// An out-of-range index gives nullptr rather than throwing. With ShowsCount 10, both -1 and 10
// return nullptr.
TDMXShow* TForm1::Shows(int Index) const {
    if (Index < 0 || Index >= int(FShows.size())) return nullptr;
    return FShows[std::size_t(Index)].get();
}

// Storage edit buttons go straight to IDMXStorageInterface members through OnClickStorage. The
// other buttons call window methods, each registered with its own name string.
void TForm1::ConnectHandlers() {
    OnClick(ModeMI, this, &TForm1::ModeMIClick, "TForm1.ModeMIClick");
    OnClick(ExitMI, this, &TForm1::ExitMIClick, "TForm1.ExitMIClick");
    OnClick(ClearMemoryMI, this, &TForm1::ClearMemoryMIClick, "TForm1.ClearMemoryMIClick");
    OnClick(BackupMemoriMI, this, &TForm1::SaveBackupMIClick, "TForm1.SaveBackupMIClick");
    OnClick(RestoreMemoryMI, this, &TForm1::RestoreMemoryMIClick, "TForm1.RestoreMemoryMIClick");
    OnClick(MenuItem2, this, &TForm1::MenuItem2Click, "TForm1.MenuItem2Click");
    OnClick(EventsLauncherMI, this, &TForm1::EventsLauncherMIClick, "TForm1.EventsLauncherMIClick");
    OnClick(OutputMI, this, &TForm1::OutputMIClick, "TForm1.OutputMIClick");
    OnClick(ArtNetMI, this, &TForm1::ArtNetMIClick, "TForm1.ArtNetMIClick");
    OnClick(Button1, this, &TForm1::Button1Click, "TForm1.Button1Click");
    OnClick(Button3, this, &TForm1::Button3Click, "TForm1.Button3Click");
    OnClick(BlackOutButton, this, &TForm1::BlackOutButtonClick, "TForm1.BlackOutButtonClick");
    OnClick(PrevPageButton, this, &TForm1::PrevPageButtonClick, "TForm1.PrevPageButtonClick");
    OnClick(NextPageButton, this, &TForm1::NextPageButtonClick, "TForm1.NextPageButtonClick");
    OnClick(ShowPlayButton, this, &TForm1::ShowPlayButtonClick, "TForm1.ShowPlayButtonClick");
    OnClick(ShowPlayStpGoButton, this, &TForm1::ShowPlayStpGoButtonClick,
            "TForm1.ShowPlayStpGoButtonClick");
    OnClick(ShowStopButton, this, &TForm1::ShowStopButtonClick, "TForm1.ShowStopButtonClick");
    OnClick(ShowNextButton, this, &TForm1::ShowNextButtonClick, "TForm1.ShowNextButtonClick");
    OnClick(ShowPrevButton, this, &TForm1::ShowPrevButtonClick, "TForm1.ShowPrevButtonClick");
    OnClick(Button5, this, &TForm1::Button5Click, "TForm1.Button5Click");
    OnClick(LiveButton, this, &TForm1::LiveButtonClick, "TForm1.LiveButtonClick");
    OnClickStorage(RecButton, this, &IDMXStorageInterface::EditRec);
    OnClickStorage(AddButton, this, &IDMXStorageInterface::EditAddScene);
    OnClickStorage(DelSceneButton, this, &IDMXStorageInterface::EditDelScene);
    OnClickStorage(DelShowButton, this, &IDMXStorageInterface::EditDelShow);
    OnClickStorage(EditNextButton, this, &IDMXStorageInterface::EditNextScene);
    OnClickStorage(EditPrevButton, this, &IDMXStorageInterface::EditPrevScene);
    // Stand and fade share the channel faders' handler. Their negative tags (-2, -3) pass through
    // FaderRoutine without the page offset.
    for (TTrackBar* t : {StandTB, FadeTB})
        t->SetOnChange([this](QObject* s) { TrackBar1Change(s); });
    // Show speed has its own handler because it sends the logarithmic value, not the raw position.
    ShowSpeedTB->SetOnChange([this](QObject* s) { ShowSpeedTBChange(s); });
}

void TForm1::FormCreate() {
    InstallFormsListFix();
    // -1 means no show is running; ShowStoppedState uses the same value.
    FRunningShow = -1;
    FShows.clear();
    for (int i = 0; i < ShowsCount; ++i)
        FShows.push_back(std::make_unique<TDMXShow>());

    // The faders and their value labels, bound by name.
    BindChannelViews(this, FChannels, FMaster, "MasterTrackBar", "MasterValueLabel",
                     [this](QObject* s) { TrackBar1Change(s); });

    // Both grid change handlers act only in edit mode.
    FShowsGrid->SetOnChange([this](QObject*) { ShowsGridChange(); });
    FShowsGrid->SetOnButtonHint(
        [this](QObject* s, QPushButton* b, bool show) { GridButtonHint(s, b, show); });
    FScenesGrid->SetOnChange([this](QObject*) { ScenesGridChange(); });
    FScenesGrid->SetOnButtonHint(
        [this](QObject* s, QPushButton* b, bool show) { GridButtonHint(s, b, show); });

    PrevPageButton->setVisible(true);
    NextPageButton->setVisible(true);
    // The first page starts at channel 0, so there is no earlier page to go to.
    PrevPageButton->setEnabled(false);

    // The chooser starts device discovery; the window learns of active-device changes once
    // the operator first opens it.
    FSearchDevs = new TFormSearchDevs(this);
    SetSearchDevsForm(FSearchDevs);
    // The status bar follows the active device's name when discovery renames it.
    QPointer<TForm1> self(this);
    // The QPointer turns a rename callback that arrives after the window is gone into a no-op.
    FSearchDevs->SetOnActiveDeviceRenamed([self](TFormSearchDevs*) {
        if (self) self->ShowActiveDeviceName();
    });

    OutputMI->setEnabled(kDeviceChooserPresent);
    EventsLauncherMI->setEnabled(kEventsSchedulerPresent);
    MemoryMI->menuAction()->setEnabled(kDeviceMemoryPresent);
    // Art-Net options stay disabled until ActiveDeviceChanged finds an Art-Net interface on the
    // active device.
    ArtNetMI->setEnabled(false);
    // The scheduler asks whether a device is there to run its events.
    QueryDetectedDevices = [](bool& ADetected) {
        if (USBDMXInterfaceConnected()) ADetected = true;
    };
}

void TForm1::FormDestroy() {
    // Callbacks into the window are detached before the console closes and before the chooser is
    // deleted.
    QueryDetectedDevices = nullptr;
    if (TFormEventsLauncher* f = ExistingFormEventsLauncher()) f->SetOnActiveChange(nullptr);
    CloseConsole(TimeOutTimer.get(), FSender);
    if (FSearchDevs) {
        // The global registration is cleared only if it still points at this window's chooser, so
        // it is never left pointing at a freed form.
        if (SearchDevsForm() == FSearchDevs) SetSearchDevsForm(nullptr);
        delete FSearchDevs;
        FSearchDevs = nullptr;
    }
    FShows.clear();
}

IDMXInterface* TForm1::ActiveDevice() const {
    return ActiveConsoleInterface();
}

IntfPtr<IDMXStorageInterface> TForm1::Storage() const {
    return ActiveConsoleStorage();
}

// ---------------------------------------------------------------------------------------------
// The road of a fader move

void TForm1::TrackBar1Change(QObject* Sender) {
    // A sender that is not a TTrackBar fails the cast and is ignored.
    auto* t = qobject_cast<TTrackBar*>(Sender);
    if (!t) return;
    if (t == StandTB || t == FadeTB) UpdateParamLabels();
    FaderRoutine(t->Tag(), t->Value());
}

void TForm1::ShowSpeedTBChange(QObject* Sender) {
    auto* t = qobject_cast<TTrackBar*>(Sender);
    if (!t) return;
    UpdateParamLabels();
    // Show speed is sent as ValueLog(), the same scale ShowSceneEdit uses when it sets the bar
    // from the storage.
    FaderRoutine(t->Tag(), t->ValueLog());
}

void TForm1::FaderRoutine(int ATag, double AValue) {
    // Programmatic SetValue calls made under FDMXChanging stop here, so values loaded from the
    // interface are not sent back.
    if (FDMXChanging) return;
    // Tags 0..23 are page places turned into absolute channels. For example, tag 5 on the page
    // starting at 24 gives channel 29. Negative tags (master, times, speed) pass unchanged.
    FSender.Change(ATag >= 0 ? ATag + FInitialChannel : ATag, AValue);
}

// ---------------------------------------------------------------------------------------------
// Paging

void TForm1::PrevPageButtonClick() {
    // Clamps at the first page. From 24 this gives 0, and from 0 it stays at 0.
    FInitialChannel = std::max(0, FInitialChannel - FadersPerPage);
    RefreshShownFaders();
}

void TForm1::NextPageButtonClick() {
    // With 512 channels, the pages start at 0, 24, …, 504. From 504, 504+24=528 is not below 512,
    // so paging stops there.
    if (FInitialChannel + FadersPerPage < DMX_CHANNELS) FInitialChannel += FadersPerPage;
    RefreshShownFaders();
}

void TForm1::RefreshShownFaders() {
    PrevPageButton->setEnabled(FInitialChannel != 0);
    NextPageButton->setEnabled(FInitialChannel + FadersPerPage < DMX_CHANNELS);
    for (int i = 0; i < FadersPerPage; ++i) {
        // On the last page, places 8..23 would exceed channel 511 and are hidden. Only channels
        // 505..512 show.
        FPanels[std::size_t(i)]->setVisible(i + FInitialChannel < DMX_CHANNELS);
        // Labels are one-based: place 0 on page 24 reads "25".
        FNumberLabels[std::size_t(i)]->setText(QString::number(i + FInitialChannel + 1));
    }
    LoadShownFaders();
}

void TForm1::LoadShownFaders() {
    TFlagGuard guard(FDMXChanging);
    TDMXOutput* out = GetDMXOutput();
    // Without a DMX output every fader shows 0. Hidden places past channel 511 are not touched.
    for (int i = 0; i < FadersPerPage && i + FInitialChannel < DMX_CHANNELS; ++i)
        FChannels[std::size_t(i)].SetValue(out ? out->getDMXCh(FInitialChannel + i) : 0);
}

// ---------------------------------------------------------------------------------------------
// Feedback

void TForm1::ShowChannelFeedback(int AChannel, int AValue) {
    // Reports for channels off the current page are dropped. On page 24, channel 30 moves fader 6.
    if (AChannel >= FInitialChannel && AChannel < FInitialChannel + FadersPerPage)
        FChannels[std::size_t(AChannel - FInitialChannel)].SetValue(AValue);
}

// Fade and stand are kept in milliseconds and shown in seconds, so 1500 is formatted as 1.5. The
// show grid is pressed only in edit mode, because otherwise it shows the running show.
void TForm1::ShowSceneEdit(IDMXStorageInterface& AStorage) {
    IDMXStorageInterface* s = &AStorage;
    LiveButton->setChecked(s->LiveMode());
    FScenesGrid->SetButtonPressed(s->SceneCurrent());
    if (FEditMode) FShowsGrid->SetButtonPressed(s->ShowEditing());
    FadeTB->SetValue(s->SceneEditingFade());
    StandTB->SetValue(s->SceneEditingStand());
    ShowSpeedTB->SetValueLog(s->ShowSpeed());
    FadeLabel->setText(FormatParam(s->SceneEditingFade() / 1000.0));
    StandLabel->setText(FormatParam(s->SceneEditingStand() / 1000.0));
    ShowSpeedLabel->setText(FormatShowSpeed(s->ShowSpeed()));
    BlackOutButton->setChecked(s->BlackOut());
}

void TForm1::UpdateParamLabels() {
    StandLabel->setText(FormatParam(StandTB->Value() / 1000.0));
    FadeLabel->setText(FormatParam(FadeTB->Value() / 1000.0));
    ShowSpeedLabel->setText(FormatShowSpeed(ShowSpeedTB->ValueLog()));
}

// ---------------------------------------------------------------------------------------------
// Active device

void TForm1::ActiveDeviceChanged() {
    // Bind gives the newly active interface. If there is none, the controls are left as they were.
    if (FDestroying) return;
    IDMXInterface* a = FFeedback.Bind();
    if (!a) return;
    auto s = Storage();
    // Each device change leaves edit mode. SetEditModeTo does nothing, and so tells the storage
    // nothing, when edit mode is already off.
    SetEditModeTo(false);
    const bool storage = bool(s);
    ShowsScenesLayout->setEnabled(storage);
    ModeMI->setEnabled(storage);
    MemoryMI->menuAction()->setEnabled(storage && kDeviceMemoryPresent);
    EditGB->setEnabled(storage && FEditMode);
    // Art-Net options need both the chooser flag and an Art-Net side on the new interface.
    ArtNetMI->setEnabled(kDeviceChooserPresent && bool(ArtNetOf(a)));

    // A show the interface still plays (started before the operator turned to another device,
    // or by a scheduled event) shows as running, and PLAY and GO are at hand only while the
    // interface plays nothing, so that every start shown is one that was sent.
    FFeedback.PlayStateChanged();

    TFlagGuard guard(FDMXChanging);
    for (int i = 0; i < FadersPerPage; ++i)
        FChannels[std::size_t(i)].SetValue(a->getDMXCh(FInitialChannel + i));
    FMaster.SetValue(a->DMXMaster());
    BlackOutButton->setChecked(a->BlackOut());
}

// ---------------------------------------------------------------------------------------------
// Modes and menus

void TForm1::ShowActiveDeviceName() {
    FFeedback.ShowActiveName();
}

void TForm1::SetEditModeTo(bool Value) {
    // Setting the current mode again does nothing. A real change clears both grids' pressed
    // buttons and tells the storage, if there is one.
    if (Value == FEditMode) return;
    FEditMode = Value;
    FShowsGrid->SetButtonPressed(-1);
    FScenesGrid->SetButtonPressed(-1);
    ModeMI->setText(Value ? QStringLiteral("Go To Live Mode") : QStringLiteral("Go To Edit Mode"));
    // The data holds 1 in edit mode and 0 in live mode. ModeMIClick reads it to decide which way
    // to switch.
    ModeMI->setData(Value ? 1 : 0);
    EditGB->setEnabled(Value);
    PlayShowLayout->setEnabled(!Value);
    PlaySceneLayout->setEnabled(!Value);
    if (auto s = Storage()) s->SetEditMode(Value);
}

void TForm1::ModeMIClick() {
    SetEditModeTo(ModeMI->data().toInt() == 0);
}

void TForm1::ExitMIClick() {
    close();
}

void TForm1::EventsLauncherMIClick() {
    TFormEventsLauncher* f = FormEventsLauncher();
    // The handler is installed each time the window is opened. FormDestroy removes it.
    f->SetOnActiveChange([this] { ShowEventsStatus(); });
    f->show();
    f->raise();
    ShowEventsStatus();
}

void TForm1::ShowEventsStatus() {
    TFormEventsLauncher* f = ExistingFormEventsLauncher();
    // A scheduler window that was never created counts as stopped.
    const bool executing = f && f->Executing();
    EventsStatusLabel->setText(executing ? QStringLiteral("Events Executing")
                                         : QStringLiteral("Events Stopped"));
    // The lamp itself takes the glow's colour: green while executing, red while stopped.
    const QColor colour = QColor::fromRgba(executing ? 0xFF008000 : 0xFF8B0000);
    EventsStatusCircle->setProperty("lampColor", colour);
    EventsStatusCircle->update();
    // The glow is found by object name. Without it, only the lamp's property changes.
    if (auto* glow = EventsStatusCircle->findChild<QGraphicsDropShadowEffect*>(
            QStringLiteral("EventsStatusEffect")))
        glow->setColor(colour);
}

void TForm1::closeEvent(QCloseEvent* AEvent) {
    bool allow = true;
    // allow starts true, and only SchedulerAllowsQuit's answer can turn it to false and keep the
    // window open.
    GuardedCall("TForm1.FormCloseQuery", [&] { allow = SchedulerAllowsQuit(this); });
    if (allow) {
        // The scheduler window would keep the program open on its own.
        if (TFormEventsLauncher* f = ExistingFormEventsLauncher()) f->hide();
        AEvent->accept();
    } else
        AEvent->ignore();
}

void TForm1::ClearMemoryMIClick() {
    auto s = Storage();
    if (!s) return;
    // The memory is cleared only on Ok. Cancel is the default, so Enter alone does not clear it.
    if (AskOperator({.Kind = TDialogKind::Question,
                     .Caption = windowTitle(),
                     .Text = QStringLiteral(
                         "This will clear the entire memory of the device. Are you sure?"),
                     .Buttons = TDialogButtons::OkCancel,
                     .Default = TDialogAnswer::Cancel,
                     .Parent = this,
                     .OverOwner = true}) == TDialogAnswer::Ok)
        s->ClearMemory();
}

QString TForm1::RunBackupDialog(bool ASave) {
    QFileDialog* d = BackupDialog(ASave);
    // An installed runner replaces the modal run entirely. A cancelled dialog or an empty
    // selection gives an empty string, which callers treat as cancel.
    if (FFileDialogRunner) return FFileDialogRunner(d);
    if (d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty()) return {};
    return d->selectedFiles().constFirst();
}

// Errors of the transfer and of the file go to the program's error report.
void TForm1::SaveBackupMIClick() {
    auto s = Storage();
    if (!s) return;
    // An empty name means the operator cancelled, and nothing is sent.
    const QString file = RunBackupDialog(true);
    if (file.isEmpty()) return;
    // The dialog pumped messages: the device may have gone meanwhile.
    if (auto now = Storage(); !now || !SameIntfObject(now, s))
        throw Exception(QStringLiteral("The device is no longer the active output: the memory "
                                       "was not saved."));
    // The same storage object taken before the dialog is the one written from, never a device that
    // became active later.
    s->SaveCuesToFile(file);
}

void TForm1::RestoreMemoryMIClick() {
    auto s = Storage();
    if (!s) return;
    const QString file = RunBackupDialog(false);
    if (file.isEmpty()) return;
    // The check is the same as for saving, so a file chosen for one device is never loaded into
    // another.
    if (auto now = Storage(); !now || !SameIntfObject(now, s))
        throw Exception(QStringLiteral("The device is no longer the active output: the device "
                                       "memory was not changed."));
    // A restore that started stops the device's show, also when it fails later on: the
    // interface says so and the console follows it.
    s->LoadCuesFromFile(file);
}

void TForm1::MenuItem2Click() {
    TFormAbout about(this);
    about.exec();
}

void TForm1::OutputMIClick() {
    if (!FSearchDevs) return;
    QPointer<TForm1> self(this);
    // The change handler is installed when the chooser is first opened from here, as FormCreate's
    // comment notes. The QPointer guards against the window being gone.
    FSearchDevs->SetOnActiveDeviceChanged([self](TFormSearchDevs*) {
        if (self) self->ActiveDeviceChanged();
    });
    FSearchDevs->exec();
}

void TForm1::ArtNetMIClick() {
    // artnet is null when the active device has no Art-Net side. Its subnet and universe prefill
    // the dialog.
    auto artnet = ArtNetOf(ActiveDevice());
    if (!artnet) return;
    TFormArtNetOptions dialog(this);
    dialog.SetSubnet(artnet->getSubnet());
    dialog.SetUniverse(artnet->getUniverse());
    if (dialog.exec() != QDialog::Accepted) return;
    // The interface may have changed while the dialog was open.
    if (!SameIntfObject(ArtNetOf(ActiveDevice()), artnet))
        throw Exception(QStringLiteral("The Art-Net output is no longer active: its subnet and "
                                       "universe were not changed."));
    // These values are set only on the same Art-Net object that was read before the dialog.
    artnet->setSubnet(dialog.Subnet());
    artnet->setUniverse(dialog.Universe());
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TForm1::Button1Click() {
    IDMXInterface* a = ActiveDevice();
    if (!a) return;
    // The page's faders are reloaded from the output after the command. The master fader is not
    // touched.
    a->SetAllFull();
    LoadShownFaders();
}

void TForm1::Button3Click() {
    IDMXInterface* a = ActiveDevice();
    if (!a) return;
    a->SetAllZero();
    LoadShownFaders();
}

void TForm1::BlackOutButtonClick() {
    IDMXInterface* a = ActiveDevice();
    // The click has already toggled the button, so it is unchecked again when no device exists.
    if (!a) {
        // Nothing to black out: the button shows what the output does.
        BlackOutButton->setChecked(false);
        return;
    }
    a->SetBlackOut(BlackOutButton->isChecked());
}

void TForm1::ShowPlayButtonClick() {
    auto s = Storage();
    // ButtonPressed gives -1 when no show is selected. The toggled button is then unchecked and
    // nothing is sent.
    const int show = FShowsGrid->ButtonPressed();
    if (!s || show < 0) {
        ShowPlayButton->setChecked(false);
        return;
    }
    // The second argument picks the mode: false plays through, true is stop-and-go.
    // ShowPlayingShow reads the same choice back as ShowPlayingStopAndGo.
    s->ShowPlay(show, false);
    // The controls show what the storage plays now (a refused start leaves them stopped).
    FFeedback.PlayStateChanged();
}

void TForm1::ShowPlayStpGoButtonClick() {
    auto s = Storage();
    const int show = FShowsGrid->ButtonPressed();
    if (!s || show < 0) {
        ShowPlayStpGoButton->setChecked(false);
        return;
    }
    s->ShowPlay(show, true);
    FFeedback.PlayStateChanged();
}

void TForm1::ShowStopButtonClick() {
    auto s = Storage();
    if (!s) return;
    // Sent whatever the storage believes: a device that came back may play on.
    s->ShowStop();
    FFeedback.PlayStateChanged();
}

void TForm1::ShowNextButtonClick() {
    if (auto s = Storage()) s->ShowNext();
}

void TForm1::ShowPrevButtonClick() {
    if (auto s = Storage()) s->ShowPrev();
}

void TForm1::ShowRunningState() {
    // While a show runs, the scene group, show grid, play buttons and live faders are locked. Only
    // the speed panel stays usable.
    ScenesGroupBox->setEnabled(false);
    FShowsGrid->setEnabled(false);
    ShowPlayButton->setEnabled(false);
    ShowPlayStpGoButton->setEnabled(false);
    LiveDMXLayout->setEnabled(false);
    SpeedPanel->setEnabled(true);
}

void TForm1::ShowPlayState(IDMXStorageInterface& AStorage) {
    // -1 from ShowPlaying means stopped.
    if (AStorage.ShowPlaying() == -1)
        ShowStoppedState();
    else
        ShowPlayingShow(AStorage);
}

void TForm1::ShowPlayingShow(IDMXStorageInterface& AStorage) {
    const int show = AStorage.ShowPlaying();
    const bool stopAndGo = AStorage.ShowPlayingStopAndGo();
    // A show beyond the grid (the device keeps more) leaves no button pressed.
    FShowsGrid->SetButtonPressed(-1);
    FShowsGrid->SetButtonPressed(show);
    // Exactly one of PLAY and GO is checked, matching the mode the storage reports.
    ShowPlayButton->setChecked(!stopAndGo);
    ShowPlayStpGoButton->setChecked(stopAndGo);
    FRunningShow = show;
    ShowRunningState();
    // Stepping through scenes is offered only in stop-and-go mode.
    ShowPrevButton->setEnabled(stopAndGo);
    ShowNextButton->setEnabled(stopAndGo);
}

void TForm1::ShowStoppedState() {
    // ShowStoppedState reverses ShowRunningState and also clears the play checks and stepping.
    FRunningShow = -1;
    ScenesGroupBox->setEnabled(true);
    FShowsGrid->setEnabled(true);
    ShowPlayButton->setEnabled(true);
    ShowPlayStpGoButton->setEnabled(true);
    LiveDMXLayout->setEnabled(true);
    ShowPlayButton->setChecked(false);
    ShowPlayStpGoButton->setChecked(false);
    SpeedPanel->setEnabled(false);
    ShowPrevButton->setEnabled(false);
    ShowNextButton->setEnabled(false);
}

void TForm1::Button5Click() {
    if (auto s = Storage()) s->ScenePlay(FScenesGrid->ButtonPressed());
}

void TForm1::LiveButtonClick() {
    // The same FDMXChanging flag that mutes faders also ignores this button while the window is
    // setting controls itself.
    if (FDMXChanging) return;
    auto s = Storage();
    if (!s) {
        // Without storage the toggled button is put back to unchecked.
        LiveButton->setChecked(false);
        return;
    }
    s->SetLiveMode(LiveButton->isChecked());
}

void TForm1::ShowsGridChange() {
    if (!FEditMode) return;
    if (auto s = Storage()) s->EditShow(FShowsGrid->ButtonPressed());
}

void TForm1::ScenesGridChange() {
    if (!FEditMode) return;
    if (auto s = Storage()) s->EditScene(FScenesGrid->ButtonPressed());
}

void TForm1::GridButtonHint(QObject*, QPushButton* AButton, bool AShow) {
    // Only showing a hint moves the panel. Hide requests and a missing button or panel return at
    // once.
    if (!AShow || !AButton || !NamesInfoPanel) return;
    QWidget* client = NamesInfoPanel->parentWidget();
    const QPoint top = AButton->mapTo(client, QPoint(0, 0));
    // The panel sits directly above the button, but never above the client's top edge.
    const int y = std::max(0, top.y() - NamesInfoPanel->height());
    // The panel is centred on the button. For a button at x=10 of width 40 and a 120-wide panel, x
    // = 10+20−60 = −30.
    int x = int(std::lround(top.x() + AButton->width() / 2.0 - NamesInfoPanel->width() / 2.0));
    if (x < 0) {
        // When x is negative, the panel is pinned at 0 and the callout moves to keep pointing at
        // the button centre. In the example, the offset becomes 60−30−CalloutLength.
        NamesInfoPanel->SetCalloutOffset(NamesInfoPanel->width() / 2.0 + x -
                                         NamesInfoPanel->CalloutLength());
        x = 0;
    } else {
        NamesInfoPanel->SetCalloutOffset(0);
    }
    NamesInfoPanel->move(x, y);
}

} // namespace korvel
