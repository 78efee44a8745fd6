// The controls of the six-channel consoles' main window: names, captions, tags, ranges,
// places and the console's look. The behaviour is in Main.cpp.
#include "apps/korvelrgb/Main.h"

#include "ui/FMX.BugSolver.ArcDial.h"
#include "apps/korvelrgb/ColorPanel.h"
#include "dmx/DMX.ConsoleWiring.h"
#include "ui/MakeWidgets.h"
#include "ui/RowColGrid.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace korvel {

namespace {

// The window's buttons leave the keyboard focus where it is.
constexpr TButtonOptions ButtonLook{.NoFocus = true, .MinimumSize = QSize(0, 28)};

// Makes a horizontal bar with the given tag that takes focus by click or Tab. Some callers raise
// its 22-pixel minimum height, such as the master bar to 30.
TTrackBar* MakeTrackBar(QWidget* AParent, const QString& AName, int ATag) {
    auto* t = new TTrackBar(Qt::Horizontal, AParent);
    t->setObjectName(AName);
    t->SetTag(ATag);
    t->setFocusPolicy(Qt::StrongFocus);
    t->setMinimumHeight(22);
    return t;
}

// Puts an expanding 4 by 2 grid of eight show buttons into the group box through a new vertical
// layout.
TButtonsGrid* MakeShowsGrid(QGroupBox* AParent, const char* AName) {
    auto* v = new QVBoxLayout(AParent);
    v->setContentsMargins(6, 12, 6, 6);
    auto* g = new TButtonsGrid(AParent);
    g->setObjectName(QString::fromLatin1(AName));
    g->SetRowCount(4);
    g->SetColCount(2);
    g->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    v->addWidget(g);
    return g;
}

} // namespace

// Builds the window in order: menus, the two tabs, the status bar, then the rate-limit timer from
// FSender and ChannelsCount.
void TForm1::BuildControls() {
    // The window gets a fixed client size, so the layouts below must fit within ClientWidth by
    // ClientHeight.
    SetUpConsoleWindow(this, QStringLiteral("Korvel 6"), QSize(ClientWidth, ClientHeight), false);
    setFixedSize(ClientWidth, ClientHeight);

    BuildMenus();

    TabControl = new QTabWidget(this);
    // main() finds the tabs by this object name when grabbing pictures, and it switches to index 1
    // for the PROGRAM picture. The name and the tab order must therefore stay as they are.
    TabControl->setObjectName(QStringLiteral("TabControl"));
    TabControl->setDocumentMode(false);
    TabControl->addTab(BuildPlayTab(), QStringLiteral("PLAY"));
    TabControl->addTab(BuildProgramTab(), QStringLiteral("PROGRAM"));
    TabControl->setCurrentWidget(TabPlay);
    setCentralWidget(TabControl);

    BuildStatusBar();

    TimeOutTimer = MakeRateLimitTimer(FSender, ChannelsCount);
}

void TForm1::BuildMenus() {
    MenuItem1 = menuBar()->addMenu(QStringLiteral("Edit"));
    MenuItem1->setObjectName(QStringLiteral("MenuItem1"));
    ShowsNamesMI = Named(MenuItem1->addAction(QStringLiteral("Shows Names")), "ShowsNamesMI");
    MenuItem2 = Named(MenuItem1->addAction(QStringLiteral("ArtNet Options")), "MenuItem2");
    ViewMI = menuBar()->addMenu(QStringLiteral("View"));
    ViewMI->setObjectName(QStringLiteral("ViewMI"));
    OutputMI = Named(ViewMI->addAction(QStringLiteral("Devices")), "OutputMI");
}

// Lays out the play tab from top to bottom: the shows box taking the spare height, the PLAY and
// STOP row, the hidden current-scene row, the speed panel and the grand master.
QWidget* TForm1::BuildPlayTab() {
    TabPlay = new QWidget();
    TabPlay->setObjectName(QStringLiteral("TabPlay"));
    auto* v = new QVBoxLayout(TabPlay);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(8);

    PlayShowsGB = new QGroupBox(QStringLiteral("SHOWS"), TabPlay);
    PlayShowsGB->setObjectName(QStringLiteral("PlayShowsGB"));
    FPlayShowsGrid = MakeShowsGrid(PlayShowsGB, "PlayShowsGrid");
    // Each play button takes the variable style before FillShowButton gives it fill 0.
    for (int i = 0; i < FPlayShowsGrid->ButtonsCount(); ++i) {
        QPushButton* b = FPlayShowsGrid->Buttons(i);
        b->setProperty("StyleLookup", QStringLiteral("button_background_variablestyle"));
        FillShowButton(i, 0); // the style's own gradient
    }
    v->addWidget(PlayShowsGB, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // PLAY is checkable, so it can stay pressed, while STOP uses the plain look. Both are then
    // raised to 40 pixels over the 28-pixel minimum.
    ShowPlayButton = MakeButton(TabPlay, "ShowPlayButton", QStringLiteral("PLAY"),
                                {.Checkable = true, .NoFocus = true, .MinimumSize = QSize(0, 28)});
    ShowStopButton = MakeButton(TabPlay, "ShowStopButton", QStringLiteral("STOP"), ButtonLook);
    ShowPlayButton->setMinimumHeight(40);
    ShowPlayButton->setProperty("StyleLookup", QStringLiteral("button_green_style"));
    ShowStopButton->setMinimumHeight(40);
    buttons->addWidget(ShowPlayButton, 1);
    buttons->addWidget(ShowStopButton, 1);
    v->addLayout(buttons);

    CurrentSceneLayout = new QWidget(TabPlay);
    CurrentSceneLayout->setObjectName(QStringLiteral("CurrentSceneLayout"));
    auto* cs = new QHBoxLayout(CurrentSceneLayout);
    cs->setContentsMargins(0, 0, 0, 0);
    cs->addWidget(MakeLabel(CurrentSceneLayout, {}, QStringLiteral("CURRENT SCENE"),
                            {.Align = Qt::AlignRight | Qt::AlignVCenter, .Bold = true}),
                  1);
    CurrentSceneLabel = MakeLabel(CurrentSceneLayout, QStringLiteral("CurrentSceneLabel"),
                                  QStringLiteral("0"), {.Align = Qt::AlignLeft | Qt::AlignVCenter});
    cs->addWidget(CurrentSceneLabel, 1);
    // The current-scene row is built hidden and takes no room in the layout until it is shown.
    CurrentSceneLayout->hide();
    v->addWidget(CurrentSceneLayout);

    SpeedPanel = new QFrame(TabPlay);
    SpeedPanel->setObjectName(QStringLiteral("SpeedPanel"));
    auto* sp = new QHBoxLayout(SpeedPanel);
    sp->setContentsMargins(4, 2, 4, 2);
    sp->addWidget(MakeLabel(SpeedPanel, {}, QStringLiteral("SPEED"),
                            {.Align = Qt::AlignLeft | Qt::AlignVCenter, .Bold = true}),
                  2);
    // The negative tags are -1 for the master, -2 for stand, -3 for fade and -4 for speed. They
    // stay apart from the channel bars' tags, which start at 0.
    ShowSpeedTB = MakeTrackBar(SpeedPanel, QStringLiteral("ShowSpeedTB"), -4);
    SetUpShowSpeedBar(ShowSpeedTB);
    // The speed row's caption, bar and value share the width 2:7:1.
    sp->addWidget(ShowSpeedTB, 7);
    ShowSpeedLabel = MakeLabel(SpeedPanel, QStringLiteral("ShowSpeedLabel"), QStringLiteral("0"),
                               {.Align = Qt::AlignCenter});
    sp->addWidget(ShowSpeedLabel, 1);
    // Disabling the panel also disables its label and bar until the panel is enabled again.
    SpeedPanel->setEnabled(false);
    v->addWidget(SpeedPanel);

    auto* masterPanel = new QFrame(TabPlay);
    masterPanel->setObjectName(QStringLiteral("Panel26"));
    auto* mp = new QVBoxLayout(masterPanel);
    mp->setContentsMargins(6, 4, 6, 6);
    mp->setSpacing(2);
    auto* mrow = new QHBoxLayout();
    mrow->addWidget(MakeLabel(masterPanel, {}, QStringLiteral("GRAND MASTER"),
                              {.Align = Qt::AlignLeft | Qt::AlignVCenter, .Bold = true}),
                    1);
    MasterLabel = MakeLabel(masterPanel, QStringLiteral("MasterLabel"), QStringLiteral("0"),
                            {.Align = Qt::AlignRight | Qt::AlignVCenter});
    MasterLabel->setProperty("role", QStringLiteral("value"));
    MasterLabel->setMinimumWidth(40);
    mrow->addWidget(MasterLabel);
    mp->addLayout(mrow);
    MasterTB = MakeTrackBar(masterPanel, QStringLiteral("MasterTB"), -1);
    // A page step of 16 crosses the range 0..255 in 16 presses.
    MasterTB->SetRange(0, 255);
    MasterTB->setPageStep(16);
    MasterTB->SetTrackColor(QColor(0xE0, 0x4B, 0x3A));
    MasterTB->setMinimumHeight(30);
    mp->addWidget(MasterTB);
    v->addWidget(masterPanel);
    return TabPlay;
}

// Builds one channel row of caption, bar and value label. AIndex is zero-based, while names and
// captions count from one: index 0 gives Panel1, TrackBar1 and Ch 1, and the bar's tag stays 0.
// AIndex must lie within FPanels and FChannelLabels, and GroupBox2 must already exist as the
// parent.
QWidget* TForm1::BuildChannelPanel(int AIndex) {
    const QString n = QString::number(AIndex + 1);
    auto* panel = new QFrame(GroupBox2);
    panel->setObjectName(QStringLiteral("Panel") + n);
    panel->setProperty("class", QStringLiteral("ChannelPanel"));
    panel->setMinimumSize(361, 40);
    // Rows grow from 40 to at most 57 pixels high.
    panel->setMaximumHeight(57);
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(6, 2, 6, 2);
    h->setSpacing(6);
    auto* label = MakeLabel(panel, QStringLiteral("Label") + n, QStringLiteral("Ch ") + n,
                            {.Align = Qt::AlignLeft | Qt::AlignVCenter, .Bold = true});
    label->setMinimumWidth(52);
    auto* track = MakeTrackBar(panel, QStringLiteral("TrackBar") + n, AIndex);
    track->SetRange(0, 255);
    track->setPageStep(16);
    auto* value = MakeLabel(panel, QStringLiteral("ValueLabel") + n, QStringLiteral("0"),
                            {.Align = Qt::AlignRight | Qt::AlignVCenter});
    value->setMinimumWidth(30);
    value->setProperty("role", QStringLiteral("value"));
    h->addWidget(label);
    h->addWidget(track, 1);
    h->addWidget(value);
    FPanels[std::size_t(AIndex)] = panel;
    FChannelLabels[std::size_t(AIndex)] = label;
    return panel;
}

// Lays out the program tab from top to bottom: the shows box, the scene-editing buttons, the
// channel box taking the spare height, and the timing dials.
QWidget* TForm1::BuildProgramTab() {
    TabProgram = new QWidget();
    TabProgram->setObjectName(QStringLiteral("TabProgram"));
    auto* v = new QVBoxLayout(TabProgram);
    v->setContentsMargins(8, 6, 8, 8);
    v->setSpacing(6);

    RecordShowsGB = new QGroupBox(QStringLiteral("SHOWS"), TabProgram);
    RecordShowsGB->setObjectName(QStringLiteral("RecordShowsGB"));
    FRecordShowsGrid = MakeShowsGrid(RecordShowsGB, "RecordShowsGrid");
    // The fixed 150-pixel height leaves the spare room of the tab to the channel box below.
    RecordShowsGB->setFixedHeight(150);
    v->addWidget(RecordShowsGB);

    auto* edit = new QHBoxLayout();
    edit->setSpacing(6);
    AddSceneButton =
        MakeButton(TabProgram, "AddSceneButton", QStringLiteral("Add New Scene"), ButtonLook);
    DelSceneButton =
        MakeButton(TabProgram, "DelSceneButton", QStringLiteral("Delete Show"), ButtonLook);
    RecSceneButton =
        MakeButton(TabProgram, "RecSceneButton", QStringLiteral("Rec Scene"), ButtonLook);
    // The three editing buttons share the row equally.
    for (QPushButton* b : {AddSceneButton, DelSceneButton, RecSceneButton})
        edit->addWidget(b, 1);
    v->addLayout(edit);

    // GroupBox2 is created before the channel rows, which use it as their parent.
    GroupBox2 = new QGroupBox(QStringLiteral("CHANNELS"), TabProgram);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* grid = new QVBoxLayout(GroupBox2);
    grid->setObjectName(QStringLiteral("GridLayout1"));
    grid->setContentsMargins(6, 12, 6, 6);
    grid->setSpacing(3);
    for (int i = 0; i < ChannelsCount; ++i)
        grid->addWidget(BuildChannelPanel(i));
    // The colour panel starts white and hidden below the channel rows. Its stretch of 1 gives it
    // the spare room once it is shown.
    ColorPanel = new TColorPanel(GroupBox2);
    ColorPanel->setObjectName(QStringLiteral("ColorPanel"));
    ColorPanel->SetColor(0xFFFFFFFF);
    ColorPanel->setMinimumHeight(120);
    ColorPanel->hide();
    grid->addWidget(ColorPanel, 1);
    v->addWidget(GroupBox2, 1);

    auto* timing = new QGroupBox(QStringLiteral("TIMING"), TabProgram);
    timing->setObjectName(QStringLiteral("GroupBox1"));
    auto* th = new QHBoxLayout(timing);
    th->setContentsMargins(6, 12, 6, 4);
    // Builds one timing column of caption, dial and value label, and hands the new dial and label
    // back through d and l.
    auto dial = [&](const char* name, const char* labelName, const QString& caption, int tag,
                    TArcDial*& d, QLabel*& l) {
        auto* col = new QVBoxLayout();
        col->setSpacing(0);
        d = new TArcDial(timing);
        d->setObjectName(QString::fromLatin1(name));
        d->SetTag(tag);
        // With rotation 90, the clockwise angle 0 points straight down, so the 30..330 arc leaves
        // its 60-degree gap at the bottom.
        d->SetRotationAngle(90);
        // The console's arc, set before anything listens to the dial.
        d->SetMinAngle(30);
        d->SetMaxAngle(330);
        d->setProperty("StyleLookup", QStringLiteral("piestyle"));
        d->setFixedSize(78, 78);
        l = MakeLabel(timing, QString::fromLatin1(labelName), QStringLiteral("0"),
                      {.Align = Qt::AlignCenter});
        l->setProperty("role", QStringLiteral("value"));
        col->addWidget(MakeLabel(timing, {}, caption, {.Align = Qt::AlignCenter, .Bold = true}));
        col->addWidget(d, 0, Qt::AlignHCenter);
        col->addWidget(l);
        th->addLayout(col, 1);
    };
    dial("StandDial", "StandLabel", QStringLiteral("STAND"), -2, StandDial, StandLabel);
    dial("FadeDial", "FadeLabel", QStringLiteral("FADE"), -3, FadeDial, FadeLabel);
    v->addWidget(timing);
    return TabProgram;
}

// The label returned by the status-bar builder is kept as InfoLabel.
void TForm1::BuildStatusBar() {
    InfoLabel = BuildConsoleStatusBar(this, "StatusBar");
}

} // namespace korvel
