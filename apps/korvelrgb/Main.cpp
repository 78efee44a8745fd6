/*
 * Implements the main window of the six-channel consoles. Operator moves on faders, dials and the
 * colour panel go through FaderRoutine into FSender, which rate-limits them. Reports from the
 * active interface come back through FFeedback into the Show* methods. While FDMXChanging is set,
 * FaderRoutine drops changes, so a control moved by a report is not sent back. The output-device
 * chooser comes only through the process-wide seam. Show names are read from and written to the
 * shared options file, and UpdateShowsButtons copies them onto both show grids.
 */
#include "apps/korvelrgb/Main.h"

#include "ui/FMX.BugSolver.ArcDial.h"
#include "apps/korvelrgb/ColorPanel.h"
#include "apps/korvelrgb/ShowsNameEditForm.h"
#include "apps/korvelrgb/System.ExtendedPath.h"
#include "apps/korvelrgb/System.IniFiles.h"
#include "dmx/DMX.ConsoleWiring.h"
#include "dmx/DMXOutput.h"
#include "foundation/SafeCall.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/RowColGrid.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace korvel {

namespace {

// A function-local static, built on first use, so every TForm1 in the process reads the same seam.
TDeviceChooserSeam& Seam() {
    static TDeviceChooserSeam seam;
    return seam;
}

const QString kSection = QStringLiteral("Global");
const QString kShowsNamesKey = QStringLiteral("ShowsNames");
// Used when the file has no ShowsNames key: eight names, "1" to "8".
const QString kDefaultShowsNames = QStringLiteral("1;2;3;4;5;6;7;8");

} // namespace

// Create and WatchRenames are read only when a window is created, so bind the seam before creating
// any TForm1. ShowModal and EditArtNetOptions are read again at each click, but the menu items'
// enabled state is fixed at creation.
void SetDeviceChooserSeam(TDeviceChooserSeam ASeam) {
    Seam() = std::move(ASeam);
}

const TDeviceChooserSeam& DeviceChooserSeam() {
    return Seam();
}

// The order matters. BuildControls must come first, because InfoLabel and every control the
// handlers and FormCreate touch are null until it runs. Handlers are connected before FormCreate,
// so the values FormCreate sets already reach them.
TForm1::TForm1(TConsoleKind AKind, QWidget* AParent) : QMainWindow(AParent), FKind(AKind) {
    InstallWindowServiceFix();
    BuildControls();
    FFeedback.SetInfoLabel(InfoLabel);
    ConnectHandlers();
    FormCreate();
}

// FDestroying is set first, so a chooser callback arriving during teardown returns at once in
// OnActiveInterfaceChanged.
TForm1::~TForm1() {
    FDestroying = true;
    GuardedCall("TForm1.FormDestroy", [&] { FormDestroy(); });
    // The chooser goes while the window is still whole: it may report a change as it goes.
    delete FChooser;
    FChooser = nullptr;
}

// The three scene buttons call the active storage's edit methods directly. StandDial and FadeDial
// share one handler, and FaderRoutine tells them apart by their tags.
void TForm1::ConnectHandlers() {
    OnClick(ShowsNamesMI, this, &TForm1::ShowsNamesMIClick, "TForm1.ShowsNamesMIClick");
    OnClick(MenuItem2, this, &TForm1::MenuItem2Click, "TForm1.MenuItem2Click");
    OnClick(OutputMI, this, &TForm1::OutputMIClick, "TForm1.OutputMIClick");
    OnClick(ShowPlayButton, this, &TForm1::ShowPlayButtonClick, "TForm1.ShowPlayButtonClick");
    OnClick(ShowStopButton, this, &TForm1::ShowStopButtonClick, "TForm1.ShowStopButtonClick");
    OnClickStorage(AddSceneButton, this, &IDMXStorageInterface::EditAddScene);
    OnClickStorage(DelSceneButton, this, &IDMXStorageInterface::EditDelShow);
    OnClickStorage(RecSceneButton, this, &IDMXStorageInterface::EditRec);
    connect(TabControl, &QTabWidget::currentChanged, this,
            [this] { GuardedCall("TForm1.TabControlChange", [&] { TabControlChange(); }); });
    ShowSpeedTB->SetOnChange([this](QObject* s) { ShowSpeedTBChange(s); });
    for (TArcDial* d : {StandDial, FadeDial})
        d->SetOnChange([this](QObject* s) { StandDialChange(s); });
    ColorPanel->SetOnChange([this](QObject*) { ColorPanelChange(); });
}

void TForm1::FormCreate() {
    InstallFormsListFix();
    // Only KorvelRGB relabels and hides channels; Korvel6 keeps the six plain faders.
    if (FKind == TConsoleKind::KorvelRGB) SetUpRGB();

    // The faders and their value labels, bound by name.
    BindChannelViews(this, FChannels, FMaster, "MasterTB", "MasterLabel",
                     [this](QObject* s) { TrackBar1Change(s); });
    // A press on the record grid selects the show to edit, but OnShowsRecordClick ignores it
    // outside edit mode.
    FRecordShowsGrid->SetOnChange([this](QObject*) { OnShowsRecordClick(); });

    // The output-device chooser; its creation starts device discovery.
    QPointer<TForm1> self(this);
    // The callback holds a QPointer, so a call arriving after the window is gone does nothing
    // instead of touching a dead object.
    auto changed = [self] {
        if (self)
            GuardedCall("TForm1.OnActiveInterfaceChanged",
                        [&] { self->OnActiveInterfaceChanged(); });
    };
    // With no Create bound, FChooser stays null and no interface becomes active through a chooser.
    if (Seam().Create) {
        FChooser = Seam().Create(this, changed);
        if (FChooser && Seam().WatchRenames)
            Seam().WatchRenames(FChooser, [self] {
                if (self) self->ShowActiveDeviceName();
            });
    }
    // "Devices" needs both a bound ShowModal and a chooser that was actually made. "ArtNet
    // Options" needs only EditArtNetOptions.
    OutputMI->setEnabled(bool(Seam().ShowModal) && !FChooser.isNull());
    MenuItem2->setEnabled(bool(Seam().EditArtNetOptions));

    // The dials sweep from 30 to 330 degrees. The data range 100..10000 is shown divided by 1000,
    // so a DataValue of 2500 appears as FormatParam(2.5).
    for (TArcDial* d : {StandDial, FadeDial}) {
        d->SetMinAngle(30);
        d->SetMaxAngle(330);
        d->SetDataMax(10000);
        d->SetDataMin(100);
    }
    // The names must be loaded before UpdateShowsButtons puts them on the grids.
    LoadShowsNames();
    UpdateShowsButtons();
}

void TForm1::SetUpRGB() {
    // Hides the panels of channels 4 to 6 (indices 3..5); those channels still receive the colour
    // panel's values.
    for (int i = 3; i < ChannelsCount; ++i)
        FPanels[std::size_t(i)]->hide();
    const QString names[] = {QStringLiteral("Red"), QStringLiteral("Green"),
                             QStringLiteral("Blue")};
    const QColor colors[] = {QColor(0xE0, 0x3A, 0x3A), QColor(0x3A, 0xC0, 0x4A),
                             QColor(0x3A, 0x7A, 0xE8)};
    const char* styles[] = {"trackstyleRed", "trackstyleGreen", "trackstyleBlue"};
    for (int i = 0; i < 3; ++i) {
        FChannelLabels[std::size_t(i)]->setText(names[i]);
        // The first three trackbars are found by object name: TrackBar1, TrackBar2 and TrackBar3.
        auto* t = findChild<TTrackBar*>(QStringLiteral("TrackBar%1").arg(i + 1));
        t->setProperty("StyleLookup", QString::fromLatin1(styles[i]));
        t->SetTrackColor(colors[i]);
    }
    ColorPanel->show();
    setWindowTitle(QStringLiteral("Korvel RGB"));
}

void TForm1::FormDestroy() {
    CloseConsole(TimeOutTimer.get(), FSender);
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
    // Serves every channel fader and the master. The tag (0..5, or -1 for the master) chooses the
    // target.
    auto* t = qobject_cast<TTrackBar*>(Sender);
    if (t) FaderRoutine(t->Tag(), t->Value());
}

void TForm1::ShowSpeedTBChange(QObject* Sender) {
    auto* t = qobject_cast<TTrackBar*>(Sender);
    if (!t) return;
    // Labels follow only operator moves. During feedback, ShowSceneEdit sets these labels itself.
    if (!FDMXChanging) UpdateParamLabels();
    // Speed is sent as the log-scaled value, not the raw bar position.
    FaderRoutine(t->Tag(), t->ValueLog());
}

void TForm1::StandDialChange(QObject* Sender) {
    auto* d = qobject_cast<TArcDial*>(Sender);
    if (!d) return;
    if (!FDMXChanging) UpdateParamLabels();
    FaderRoutine(d->Tag(), d->DataValue());
}

void TForm1::UpdateParamLabels() {
    StandLabel->setText(FormatParam(StandDial->DataValue() / 1000.0));
    FadeLabel->setText(FormatParam(FadeDial->DataValue() / 1000.0));
    ShowSpeedLabel->setText(FormatShowSpeed(ShowSpeedTB->ValueLog()));
}

void TForm1::FaderRoutine(int ATag, double AValue) {
    // Drops moves caused by feedback. Every other change is held by FSender and goes out within
    // the rate limit.
    if (FDMXChanging) return;
    FSender.Change(ATag, AValue);
}

void TForm1::ColorPanelChange() {
    if (FDMXChanging) return;
    const std::uint32_t c = ColorPanel->Color();
    // Splits the colour, laid out as 0xAARRGGBB, into bytes. For example, 0xFF3A7AE8 gives r 58, g
    // 122 and b 232.
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    // The colour goes to channels 1 to 3 and again to 4 to 6, so the example sends
    // {58,122,232,58,122,232} as one batch.
    const int values[ChannelsCount] = {r, g, b, r, g, b};
    std::vector<TPendingConsoleChanges::TChange> changes;
    for (int i = 0; i < ChannelsCount; ++i)
        changes.push_back({i, double(values[i])});
    FSender.Change(changes);
}

// ---------------------------------------------------------------------------------------------
// Feedback

void TForm1::ShowUniverse(IDMXInterface& AInterface) {
    // Refreshes all six channel views. KorvelRGB also rebuilds the panel colour from channels 0 to
    // 2.
    for (int i = 0; i < ChannelsCount; ++i)
        FChannels[std::size_t(i)].SetValue(AInterface.getDMXCh(i));
    if (FKind == TConsoleKind::KorvelRGB)
        for (int i = 0; i < 3; ++i)
            ColorUpdate(i, AInterface.getDMXCh(i));
}

void TForm1::ShowChannelFeedback(int AChannel, int AValue) {
    // ColorUpdate changes nothing for channels other than 0 to 2. Fader views exist only below
    // ChannelsCount.
    if (FKind == TConsoleKind::KorvelRGB) ColorUpdate(AChannel, AValue);
    if (AChannel < ChannelsCount) FChannels[std::size_t(AChannel)].SetValue(AValue);
}

void TForm1::ColorUpdate(int AChannel, int AValue) {
    std::uint32_t c = ColorPanel->Color();
    // Only the low byte counts, and the other bytes, alpha included, are kept. For example,
    // c=0xFF102030 with channel 1 and value 0x1FF gives 0xFF10FF30.
    const std::uint32_t v = std::uint32_t(AValue) & 0xFFu;
    if (AChannel == 0) c = (c & 0xFF00FFFFu) | (v << 16);
    if (AChannel == 1) c = (c & 0xFFFF00FFu) | (v << 8);
    if (AChannel == 2) c = (c & 0xFFFFFF00u) | v;
    ColorPanel->SetColor(c);
    // The playing show's button shows the colour being played.
    auto s = Storage();
    // While a show plays, the pressed play button takes the colour now on the panel.
    if (s && s->ShowPlaying() != -1)
        FillShowButton(FPlayShowsGrid->ButtonPressed(), ColorPanel->Color());
}

void TForm1::ShowSceneEdit(IDMXStorageInterface& AStorage) {
    IDMXStorageInterface* s = &AStorage;
    // A SceneCurrent of -1 hides the scene row. Otherwise the number is shown 1-based, so 0 shows
    // as "1".
    CurrentSceneLayout->setVisible(s->SceneCurrent() != -1);
    CurrentSceneLabel->setText(QString::number(s->SceneCurrent() + 1));
    FRecordShowsGrid->SetButtonPressed(s->ShowEditing());
    FadeDial->SetDataValue(s->SceneEditingFade());
    FadeLabel->setText(FormatParam(s->SceneEditingFade() / 1000.0));
    StandDial->SetDataValue(s->SceneEditingStand());
    StandLabel->setText(FormatParam(s->SceneEditingStand() / 1000.0));
    const double speed = s->ShowSpeed();
    ShowSpeedTB->SetValueLog(float(speed));
    ShowSpeedLabel->setText(FormatShowSpeed(speed));
}

// ---------------------------------------------------------------------------------------------
// Active device

void TForm1::ShowActiveDeviceName() {
    FFeedback.ShowActiveName();
}

void TForm1::OnActiveInterfaceChanged() {
    if (FDestroying) return;
    // Bind gives the newly active interface, or null. With null, the controls keep what they show.
    IDMXInterface* a = FFeedback.Bind();
    if (!a) return;
    {
        // The guard holds FDMXChanging set while the faders take the device's values, so
        // FaderRoutine does not send them straight back.
        TFlagGuard guard(FDMXChanging);
        for (int i = 0; i < ChannelsCount; ++i)
            FChannels[std::size_t(i)].SetValue(a->getDMXCh(i));
        FMaster.SetValue(a->DMXMaster());
    }
    if (auto s = Storage()) {
        // The window takes the storage's edit mode. Without a storage it falls back to the PLAY
        // tab.
        SetEditModeTo(s->EditMode());
    } else {
        SetEditModeTo(false);
    }
    // A show the interface still plays (started before the operator turned to another device)
    // shows as running, and PLAY is at hand only while the interface plays nothing, so that
    // every start shown is one that was sent.
    FFeedback.PlayStateChanged();
}

// ---------------------------------------------------------------------------------------------
// Modes, shows and menus

void TForm1::TabControlChange() {
    // Any tab other than PLAY counts as edit mode.
    SetEditModeTo(TabControl->currentWidget() != TabPlay);
}

void TForm1::SetEditModeTo(bool Value) {
    // setCurrentWidget below fires currentChanged, which calls this again with the same value.
    // This check ends that second call.
    if (Value == FEditMode) return;
    FEditMode = Value;
    TabControl->setCurrentWidget(Value ? TabProgram : TabPlay);
    if (auto s = Storage()) s->SetEditMode(Value);
}

void TForm1::ShowPlayButtonClick() {
    auto s = Storage();
    const int show = FPlayShowsGrid->ButtonPressed();
    // ButtonPressed is negative when no show is selected.
    if (!s || show < 0) {
        // Nothing plays: the button shows so.
        ShowPlayButton->setChecked(false);
        return;
    }
    s->ShowPlay(show, false);
    // The controls show what the storage plays now (a refused start leaves them stopped).
    FFeedback.PlayStateChanged();
}

void TForm1::ShowPlayState(IDMXStorageInterface& AStorage) {
    if (AStorage.ShowPlaying() == -1) {
        ShowStoppedState();
        return;
    }
    // Clears the grid's press first, then presses the playing show, so the grid ends on that show
    // whatever it held before.
    FPlayShowsGrid->SetButtonPressed(-1);
    FPlayShowsGrid->SetButtonPressed(AStorage.ShowPlaying());
    ShowRunningState();
}

void TForm1::ShowRunningState() {
    FPlayShowsGrid->setEnabled(false);
    ShowPlayButton->setChecked(true);
    ShowPlayButton->setEnabled(false);
    // The PROGRAM tab is out of reach while a show runs, so editing cannot start during playback.
    TabControl->setTabEnabled(TabControl->indexOf(TabProgram), false);
    SpeedPanel->setEnabled(true);
}

void TForm1::ShowStopButtonClick() {
    auto s = Storage();
    if (!s) return;
    // Sent whatever the storage believes: a device that came back may play on.
    s->ShowStop();
    FFeedback.PlayStateChanged();
}

void TForm1::ShowStoppedState() {
    FPlayShowsGrid->setEnabled(true);
    ShowPlayButton->setEnabled(true);
    ShowPlayButton->setChecked(false);
    TabControl->setTabEnabled(TabControl->indexOf(TabProgram), true);
    SpeedPanel->setEnabled(false);
    if (FKind != TConsoleKind::KorvelRGB) return;
    // Nothing plays: the pressed show's button, and any other one still holding a colour
    // played, get back their fill.
    for (int i = 0; i < FPlayShowsGrid->ButtonsCount(); ++i) {
        const QVariant fill = FPlayShowsGrid->Buttons(i)->property("BackgroundFill");
        if (i == FPlayShowsGrid->ButtonPressed() ||
            (fill.isValid() && fill.value<QColor>().rgba() != ShowButtonColor))
            FillShowButton(i, ShowButtonColor);
    }
}

void TForm1::OnShowsRecordClick() {
    if (!FEditMode) return;
    if (auto s = Storage()) s->EditShow(FRecordShowsGrid->ButtonPressed());
}

void TForm1::FillShowButton(int AIndex, std::uint32_t AColor) {
    QPushButton* b = FPlayShowsGrid->Buttons(AIndex);
    if (!b) return;
    // 0: the style's own gradient. ShowButtonColor, the colour that gradient starts from, gives
    // the same look: a button given its fill back looks like every button that never played
    // (a flat fill of its own would look pressed). Otherwise one solid fill in every state.
    b->setProperty("BackgroundFill", AColor == 0 ? QVariant() : QVariant(QColor::fromRgba(AColor)));
    if (AColor == 0 || AColor == ShowButtonColor) {
        const QString own = QStringLiteral(
            "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #505050, "
            "stop:1 #303030); color: #e4e4e4; font-weight: bold; }"
            "QPushButton:checked { border: 2px solid #f2b545; color: #f2c14e; }"
            "QPushButton:disabled { color: #8a8a8a; }");
        // The stylesheet is set only when it differs, which avoids a needless restyle.
        if (b->styleSheet() != own) b->setStyleSheet(own);
        return;
    }
    const QColor c = QColor::fromRgba(AColor);
    const QString text =
        c.lightnessF() > 0.55 ? QStringLiteral("#111111") : QStringLiteral("#eeeeee");
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; }"
                                    "QPushButton:checked { border: 2px solid #f2b545; }")
                         .arg(c.name(), text));
}

void TForm1::ShowsNamesMIClick() {
    TFormShowsNameEdit dialog(this);
    // The dialog gets one slot per current name, which LoadShowsNames keeps at eight.
    dialog.SetNumShows(int(FShowsNames.size()));
    dialog.SetShowsNames(FShowsNames);
    dialog.exec();
    // The names are saved and put on both grids right after the dialog closes.
    FShowsNames = dialog.ShowsNames();
    SaveShowsNames();
    UpdateShowsButtons();
}

void TForm1::MenuItem2Click() {
    IDMXInterface* a = ActiveDevice();
    if (!a || !Seam().EditArtNetOptions) return;
    // Interfaces without an Art-Net delegate return here and are left untouched.
    IntfPtr<IDMXArtNetInterfaceDelegate> artNet = ArtNetOf(a);
    if (!artNet) return;
    int subnet = artNet->getSubnet();
    int universe = artNet->getUniverse();
    // Subnet and universe are written back only when the dialog answers true.
    if (!Seam().EditArtNetOptions(this, subnet, universe)) return;
    artNet->setSubnet(subnet);
    artNet->setUniverse(universe);
}

void TForm1::OutputMIClick() {
    if (!FChooser || !Seam().ShowModal) return;
    QPointer<TForm1> self(this);
    // The change callback is handed over again, guarded by the QPointer in the same way as in
    // FormCreate.
    Seam().ShowModal(FChooser, [self] {
        if (self)
            GuardedCall("TForm1.OnActiveInterfaceChanged",
                        [&] { self->OnActiveInterfaceChanged(); });
    });
}

// ---------------------------------------------------------------------------------------------
// The show names and their file

QString TForm1::OptionsFileName(QString* AError) {
    // Any problem with the folder comes back through AError. The file name is still built, so
    // callers can go on.
    return GetSharedAppDataPath(QStringLiteral("Ostrel"), QStringLiteral("Korvel"), AError) +
           QStringLiteral("options.ini");
}

void TForm1::ReportOptionsProblem(const QString& AMessage) {
    FOptionsProblem = AMessage;
    std::fprintf(stderr, "%s\n", qPrintable(AMessage));
    // The problem is kept for OptionsProblem, written to stderr and shown on the status bar for
    // 15000 ms (15 s).
    statusBar()->showMessage(AMessage, 15000);
}

void TForm1::LoadShowsNames() {
    QString error;
    const QString file = OptionsFileName(&error);
    // Problems are reported but do not stop loading; the defaults and numbered fallbacks fill in.
    if (!error.isEmpty()) ReportOptionsProblem(error);
    const TMemIniFile ini(file);
    if (!ini.ReadError().isEmpty()) ReportOptionsProblem(ini.ReadError());
    const QStringList parts =
        ini.ReadString(kSection, kShowsNamesKey, kDefaultShowsNames).split(QLatin1Char(';'));
    FShowsNames.clear();
    // Takes at most eight names, so any after the eighth are dropped. Missing ones become their
    // 1-based number, so "A;B" gives A, B, 3, 4, 5, 6, 7, 8.
    for (qsizetype i = 0; i < parts.size() && FShowsNames.size() < ShowsCount; ++i)
        FShowsNames.append(parts[i]);
    while (FShowsNames.size() < ShowsCount)
        FShowsNames.append(QString::number(FShowsNames.size() + 1));
    // The file is not written back here: a damaged one stays as it is until names are saved.
}

void TForm1::SaveShowsNames() {
    QString error;
    const QString file = OptionsFileName(&error);
    if (!error.isEmpty()) ReportOptionsProblem(error);
    // The file as it is now (the other program may have changed it), with the names set.
    TMemIniFile ini(file);
    QStringList names;
    for (const QString& n : std::as_const(FShowsNames))
        names.append(TFormShowsNameEdit::IsValidName(n)
                         ? n
                         : QString(n).remove(QLatin1Char(';')).simplified());
    if (!ini.WriteString(kSection, kShowsNamesKey, names.join(QLatin1Char(';'))) ||
        !ini.UpdateFile(&error)) {
        ReportOptionsProblem(QStringLiteral("The show names were not saved. ") + error);
        return;
    }
    // The stored problem is cleared only after a successful write.
    FOptionsProblem.clear();
}

void TForm1::UpdateShowsButtons() {
    for (int i = 0; i < ShowsCount; ++i) {
        // A slot beyond the list shows its 1-based number. Missing buttons are skipped.
        const QString name = i < FShowsNames.size() ? FShowsNames[i] : QString::number(i + 1);
        if (QPushButton* b = FPlayShowsGrid->Buttons(i)) b->setText(name);
        if (QPushButton* b = FRecordShowsGrid->Buttons(i)) b->setText(name);
    }
}

} // namespace korvel
