// The controls of the main window: names, captions, tags, ranges, places and the console's
// look. The behaviour is in Unit1.cpp.
#include "apps/korvel512/Unit1.h"

#include "dmx/DMX.ConsoleWiring.h"
#include "ui/CalloutPanel.h"
#include "ui/ConsoleStyle.h"
#include "ui/MakeWidgets.h"
#include "ui/RowColGrid.h"
#include "ui/ScaledLayout.h"

#include <QAction>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace korvel {

namespace {

// The status lamp: a round lamp lit in its glow colour (its "lampColor"), so the state reads
// at a glance.
class TStatusCircle : public QWidget {
public:
    // The lamp colour lives in the lampColor property, read at every paint, so setting the
    // property and repainting changes the lamp; BuildStatusBar also copies it into the glow, once.
    explicit TStatusCircle(QWidget* AParent) : QWidget(AParent) {
        setProperty("lampColor", QColor::fromRgba(0xFF8B0000));
    }

protected:
    // Draws the largest circle that fits with 2 pixels spare on each side: at 16 by 16, d is 12
    // and the circle spans 2 to 14.
    void paintEvent(QPaintEvent*) override {
        const QColor Color = property("lampColor").value<QColor>();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double d = std::min(width(), height()) - 4.0;
        const QRectF r((width() - d) / 2, (height() - d) / 2, d, d);
        // The focal point sits d/6 up and left of the centre, where the lighter stop makes a
        // highlight; for d 12 that is 2 pixels.
        QRadialGradient g(r.center(), d / 2, r.center() - QPointF(d / 6, d / 6));
        // lighter(170) makes the highlight 70% brighter, fading to the plain colour at the rim.
        g.setColorAt(0, Color.lighter(170));
        g.setColorAt(1, Color);
        p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
        p.setBrush(g);
        p.drawEllipse(r);
    }
};

// The scaled content's buttons and labels take the size the layout gives them, however small.
QPushButton* ScaledButton(QWidget* AParent, const char* AName, const QString& ACaption,
                          bool AStaysPressed = false) {
    // A minimum of 1 by 1 and an Ignored policy let the layout shrink the button below its size
    // hint; AStaysPressed makes it checkable.
    auto* b = MakeButton(AParent, AName, ACaption,
                         {.Checkable = AStaysPressed, .NoFocus = true, .MinimumSize = {1, 1}});
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return b;
}

QLabel* ScaledLabel(QWidget* AParent, const QString& AName, const QString& AText,
                    Qt::Alignment AAlign = Qt::AlignCenter) {
    auto* l = MakeLabel(AParent, AName, AText, {.Align = AAlign});
    l->setMinimumSize(1, 1);
    // Ignored horizontally only: the width follows the layout, while the height still comes from
    // the text.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

TTrackBar* MakeTrackBar(QWidget* AParent, const QString& AName, Qt::Orientation AOrientation,
                        int ATag) {
    auto* t = new TTrackBar(AOrientation, AParent);
    t->setObjectName(AName);
    // Fader bars get their index as tag, from 0. The other bars get negative tags (-1 master, -2
    // stand, -3 fade, -4 speed), so no tag is shared.
    t->SetTag(ATag);
    t->setMinimumSize(1, 1);
    // StrongFocus lets the bar take keyboard focus by tab or click.
    t->setFocusPolicy(Qt::StrongFocus);
    return t;
}

// Only the weight is the widget's own; family and size come from the form and the scaling.
void SetBold(QWidget* w) {
    QFont f;
    f.setBold(true);
    w->setFont(f);
}

} // namespace

void TForm1::BuildControls() {
    // Sets up the window first. The returned font is the design font the scaler works from, and it
    // is given again below to the widgets whose style sheets cut it off.
    const QFont base = SetUpConsoleWindow(this, QStringLiteral("Korvel 512"),
                                          QSize(ClientWidth, ClientHeight), true);

    // Menus come before the minimum size, which counts the menu bar's height.
    BuildMenus();

    auto* host = new QWidget(this);
    host->setObjectName(QStringLiteral("ScalerHost"));
    setCentralWidget(host);
    ScalerLayout = new TScaledLayout(host);
    ScalerLayout->setObjectName(QStringLiteral("ScalerLayout"));
    ScalerLayout->SetDesignFont(base);
    // Every Place rectangle below is in these design coordinates and is scaled together with the
    // layout.
    ScalerLayout->SetOriginalSize(DesignWidth, DesignHeight);
    ScalerLayout->SetFit(TScaleFit::Fit);
    ScalerLayout->SetFillParent(true);

    // The live faders: 24 channels with the paging and All buttons below them.
    LiveDMXLayout = new QWidget(ScalerLayout);
    LiveDMXLayout->setObjectName(QStringLiteral("LiveDMXLayout"));
    auto* live = new QVBoxLayout(LiveDMXLayout);
    TScaledLayout::SetDesignSpacing(live, QMarginsF(0, 0, 0, 0), 6);
    auto* faders = new QHBoxLayout();
    TScaledLayout::SetDesignSpacing(faders, QMarginsF(), 2);
    // One panel per fader on the page, each with stretch 1, so they share the width evenly.
    for (int i = 0; i < FadersPerPage; ++i)
        faders->addWidget(BuildFaderPanel(i), 1);
    live->addLayout(faders, 1);
    auto* pageRow = new QHBoxLayout();
    TScaledLayout::SetDesignSpacing(pageRow, QMarginsF(), 4);
    PrevPageButton = ScaledButton(LiveDMXLayout, "PrevPageButton", QStringLiteral("<"));
    NextPageButton = ScaledButton(LiveDMXLayout, "NextPageButton", QStringLiteral(">"));
    Button1 = ScaledButton(LiveDMXLayout, "Button1", QStringLiteral("All Full"));
    Button3 = ScaledButton(LiveDMXLayout, "Button3", QStringLiteral("All Zero"));
    // Hidden as designed; the form shows them at creation.
    PrevPageButton->hide();
    NextPageButton->hide();
    for (QPushButton* b : {PrevPageButton, NextPageButton, Button1, Button3})
        SetBold(b);
    // The row splits 2:2:5:3:3; the stretch leaves a gap between the paging and All buttons.
    pageRow->addWidget(PrevPageButton, 2);
    pageRow->addWidget(NextPageButton, 2);
    pageRow->addStretch(5);
    pageRow->addWidget(Button1, 3);
    pageRow->addWidget(Button3, 3);
    live->addLayout(pageRow);
    // Index 1 is the button row: it keeps its height while the faders take all the extra space.
    live->setStretch(1, 0);
    for (QPushButton* b : {PrevPageButton, NextPageButton, Button1, Button3})
        TScaledLayout::SetDesignHeight(b, 34);
    // The three columns sit side by side in design units: live 8 to 614, master 620 to 686, shows
    // and edit 692 to 988, each 6 apart and all ending at 620.
    ScalerLayout->Place(LiveDMXLayout, QRectF(8, 8, 606, 612));

    // The master, with BlackOut below it; both stay live while a device show runs.
    auto* masterPanel = new QFrame(ScalerLayout);
    masterPanel->setObjectName(QStringLiteral("PanelMaster"));
    auto* mv = new QVBoxLayout(masterPanel);
    TScaledLayout::SetDesignSpacing(mv, QMarginsF(2, 4, 2, 4), 2);
    auto* masterCaption =
        ScaledLabel(masterPanel, QStringLiteral("MasterLabel"), QStringLiteral("MASTER"));
    SetBold(masterCaption);
    auto* masterValue =
        ScaledLabel(masterPanel, QStringLiteral("MasterValueLabel"), QStringLiteral("0"));
    MasterTrackBar = MakeTrackBar(masterPanel, QStringLiteral("MasterTrackBar"), Qt::Vertical, -1);
    // 0 to 255 with a page of 16: sixteen page steps cross the full range.
    MasterTrackBar->SetRange(0, 255);
    MasterTrackBar->setPageStep(16);
    MasterTrackBar->SetTrackColor(QColor(0xE0, 0x4B, 0x3A));
    mv->addWidget(masterCaption);
    mv->addWidget(masterValue);
    mv->addWidget(MasterTrackBar, 1);
    // The master runs from 8 to 580 and BlackOut from 586 to 620; they stack with a gap of 6 and
    // end level with the faders.
    ScalerLayout->Place(masterPanel, QRectF(620, 8, 66, 572));
    BlackOutButton = ScaledButton(ScalerLayout, "BlackOutButton", QStringLiteral("BlackOut"), true);
    SetBold(BlackOutButton);
    ScalerLayout->Place(BlackOutButton, QRectF(620, 586, 66, 34));
    FMaster = TChannelView::Create(MasterTrackBar, masterValue);

    ShowsScenesLayout = new QWidget(ScalerLayout);
    ShowsScenesLayout->setObjectName(QStringLiteral("ShowsScenesLayout"));
    BuildShowsScenes(ShowsScenesLayout);
    // Shows and scenes take 8 to 472, and the edit group 476 to 620 below them.
    ScalerLayout->Place(ShowsScenesLayout, QRectF(692, 8, 296, 464));
    BuildEditGroup(ScalerLayout);
    ScalerLayout->Place(EditGB, QRectF(692, 476, 296, 144));

    // The status bar must exist before the loop below sets fonts on InfoLabel and
    // EventsStatusLabel.
    BuildStatusBar();
    // Style sheets cut font inheritance: the menu and status bar get the console's font
    // themselves.
    for (QWidget* w : {static_cast<QWidget*>(menuBar()), static_cast<QWidget*>(statusBar()),
                       static_cast<QWidget*>(InfoLabel), static_cast<QWidget*>(EventsStatusLabel)})
        w->setFont(base);
    // Smaller than this the console's text (7.2 pt, fader values and scene numbers included)
    // could no longer be read on stage: the content never shrinks below MinContentScale.
    setMinimumSize(int(std::ceil(DesignWidth * MinContentScale)),
                   int(std::ceil(DesignHeight * MinContentScale)) + menuBar()->sizeHint().height() +
                       statusBar()->sizeHint().height());

    // The show and scene names balloon, placed over a grid button by the hint handler.
    NamesInfoPanel = new TCalloutPanel(host);
    // Parented to the host, not the scaler, so it stays outside the scaled placement and can be
    // moved over any button.
    NamesInfoPanel->setObjectName(QStringLiteral("NamesInfoPanel"));
    NamesInfoPanel->resize(140, 44);
    auto* nl = new QVBoxLayout(NamesInfoPanel);
    NamesInfoLabel = new QLabel(NamesInfoPanel);
    NamesInfoLabel->setObjectName(QStringLiteral("NamesInfoLabel"));
    NamesInfoLabel->setStyleSheet(QStringLiteral("color: #111;"));
    nl->addWidget(NamesInfoLabel);
    // Hidden until the hint handler shows it.
    NamesInfoPanel->hide();

    TimeOutTimer = MakeRateLimitTimer(FSender, DMX_CHANNELS);
}

QFileDialog* TForm1::BackupDialog(bool ASave) {
    // Made on first use: a file dialog is slow to build and most sessions never open one.
    QFileDialog*& d = ASave ? SaveBackupSD : RestoreBackupOD;
    // d refers to the member pointer itself, so the dialog made here is stored and reused on later
    // calls; save and restore each keep their own.
    if (!d) {
        d = new QFileDialog(this);
        d->setObjectName(ASave ? QStringLiteral("SaveBackupSD")
                               : QStringLiteral("RestoreBackupOD"));
        // The suffix bin is added when the user types a name without one.
        d->setDefaultSuffix(QStringLiteral("bin"));
        d->setNameFilters(
            {QStringLiteral("Binary Files (*.bin)"), QStringLiteral("All Files (*.*)")});
        d->setAcceptMode(ASave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Save accepts any name, new or existing; restore accepts only an existing file.
        d->setFileMode(ASave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        StartInLastFolder(d);
    }
    return d;
}

void TForm1::BuildMenus() {
    FileMenu = menuBar()->addMenu(QStringLiteral("File"));
    FileMenu->setObjectName(QStringLiteral("FileMI"));
    ModeMI = Named(FileMenu->addAction(QStringLiteral("Go To Edit Mode")), "ModeMI");
    ModeMI->setData(0);
    FileMenu->addSeparator();
    ExitMI = Named(FileMenu->addAction(QStringLiteral("Exit")), "ExitMI");

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("EditMI"));
    MemoryMI = edit->addMenu(QStringLiteral("Memory Management"));
    MemoryMI->setObjectName(QStringLiteral("MemoryMI"));
    // The submenu's action gets the same object name as the submenu, so a lookup by name finds
    // either one.
    MemoryMI->menuAction()->setObjectName(QStringLiteral("MemoryMI"));
    ClearMemoryMI =
        Named(MemoryMI->addAction(QStringLiteral("Clear Device Memory")), "ClearMemoryMI");
    BackupMemoriMI = Named(MemoryMI->addAction(QStringLiteral("Backup Memory")), "BackupMemoriMI");
    RestoreMemoryMI =
        Named(MemoryMI->addAction(QStringLiteral("Restore Memory")), "RestoreMemoryMI");
    ArtNetMI = Named(edit->addAction(QStringLiteral("ArtNet Options")), "ArtNetMI");
    // Shown in the menu but disabled.
    ArtNetMI->setEnabled(false);

    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("ViewMI"));
    OutputMI = Named(view->addAction(QStringLiteral("Devices")), "OutputMI");
    EventsLauncherMI =
        Named(view->addAction(QStringLiteral("Events Scheduler")), "EventsLauncherMI");

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("HelpMI"));
    MenuItem2 = Named(help->addAction(QStringLiteral("About")), "MenuItem2");
}

QWidget* TForm1::BuildFaderPanel(int AIndex) {
    // Names and the number label are 1-based: index 0 gives Panel1, TrackBar1 and the number 1.
    const QString n = QString::number(AIndex + 1);
    auto* panel = new QFrame(LiveDMXLayout);
    panel->setObjectName(QStringLiteral("Panel") + n);
    panel->setProperty("class", QStringLiteral("FaderPanel"));
    // The ID selector styles only this frame, not the labels and bar inside it.
    panel->setStyleSheet(QStringLiteral("QFrame#Panel%1 { background: #2a2b30; border: 1px solid "
                                        "#18191b; border-radius: 3px; }")
                             .arg(n));
    // Hidden panels (the last page) keep their place, so the faders never move.
    QSizePolicy sp(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sp.setRetainSizeWhenHidden(true);
    panel->setSizePolicy(sp);
    panel->setMinimumSize(1, 1);
    auto* v = new QVBoxLayout(panel);
    TScaledLayout::SetDesignSpacing(v, QMarginsF(1, 3, 1, 3), 2);
    auto* value = ScaledLabel(panel, QStringLiteral("ValueLabel") + n, QStringLiteral("0"));
    value->setProperty("role", QStringLiteral("value"));
    auto* track = MakeTrackBar(panel, QStringLiteral("TrackBar") + n, Qt::Vertical, AIndex);
    track->SetRange(0, 255);
    track->setPageStep(16);
    auto* number = ScaledLabel(panel, QStringLiteral("Label") + n, n);
    number->setProperty("role", QStringLiteral("number"));
    SetBold(number);
    v->addWidget(value);
    v->addWidget(track, 1);
    v->addWidget(number);
    // AIndex must be a valid index of FPanels and FNumberLabels, where the panel and its number
    // label are stored.
    FPanels[std::size_t(AIndex)] = panel;
    FNumberLabels[std::size_t(AIndex)] = number;
    return panel;
}

void TForm1::BuildShowsScenes(QWidget* AParent) {
    auto* col = new QVBoxLayout(AParent);
    TScaledLayout::SetDesignSpacing(col, QMarginsF(0, 0, 0, 0), 6);

    ShowsGroupBox = new QGroupBox(QStringLiteral("SHOWS"), AParent);
    ShowsGroupBox->setObjectName(QStringLiteral("ShowsGroupBox"));
    auto* sv = new QVBoxLayout(ShowsGroupBox);
    TScaledLayout::SetDesignSpacing(sv, QMarginsF(6, 10, 6, 6), 4);
    FShowsGrid = new TButtonsGrid(ShowsGroupBox);
    FShowsGrid->setObjectName(QStringLiteral("ShowsGrid"));
    // 3 rows of 8 give 24 show buttons; the scenes grid below has 10 by 10, or 100.
    FShowsGrid->SetRowCount(3);
    FShowsGrid->SetColCount(8);
    FShowsGrid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    sv->addWidget(FShowsGrid, 1);
    PlayShowLayout = new QWidget(ShowsGroupBox);
    PlayShowLayout->setObjectName(QStringLiteral("PlayShowLayout"));
    auto* pr = new QHBoxLayout(PlayShowLayout);
    TScaledLayout::SetDesignSpacing(pr, QMarginsF(0, 0, 0, 0), 3);
    ShowPlayButton = ScaledButton(PlayShowLayout, "ShowPlayButton", QStringLiteral("Play"), true);
    ShowPlayStpGoButton =
        ScaledButton(PlayShowLayout, "ShowPlayStpGoButton", QStringLiteral("Go"), true);
    ShowPrevButton = ScaledButton(PlayShowLayout, "ShowPrevButton", QStringLiteral("Prev"));
    ShowNextButton = ScaledButton(PlayShowLayout, "ShowNextButton", QStringLiteral("Next"));
    ShowStopButton = ScaledButton(PlayShowLayout, "ShowStopButton", QStringLiteral("STOP"));
    SetBold(ShowStopButton);
    for (QPushButton* b :
         {ShowPlayButton, ShowPlayStpGoButton, ShowPrevButton, ShowNextButton, ShowStopButton}) {
        // Five buttons of equal stretch, each 26 design units high.
        TScaledLayout::SetDesignHeight(b, 26);
        pr->addWidget(b, 1);
    }
    // Prev and Next start disabled, as does the speed panel below.
    ShowNextButton->setEnabled(false);
    ShowPrevButton->setEnabled(false);
    sv->addWidget(PlayShowLayout);
    SpeedPanel = new QWidget(ShowsGroupBox);
    SpeedPanel->setObjectName(QStringLiteral("SpeedPanel"));
    auto* spd = new QHBoxLayout(SpeedPanel);
    TScaledLayout::SetDesignSpacing(spd, QMarginsF(0, 0, 0, 0), 4);
    auto* speedCaption = ScaledLabel(SpeedPanel, QStringLiteral("SpeedCaption"),
                                     QStringLiteral("SPEED"), Qt::AlignLeft | Qt::AlignVCenter);
    SetBold(speedCaption);
    ShowSpeedTB = MakeTrackBar(SpeedPanel, QStringLiteral("ShowSpeedTB"), Qt::Horizontal, -4);
    SetUpShowSpeedBar(ShowSpeedTB);
    ShowSpeedLabel = ScaledLabel(SpeedPanel, QStringLiteral("ShowSpeedLabel"), QStringLiteral("0"));
    // The speed row splits 2:6:1 between caption, bar and value.
    spd->addWidget(speedCaption, 2);
    spd->addWidget(ShowSpeedTB, 6);
    spd->addWidget(ShowSpeedLabel, 1);
    TScaledLayout::SetDesignHeight(SpeedPanel, 22);
    SpeedPanel->setEnabled(false);
    sv->addWidget(SpeedPanel);
    // Shows and scenes split the column height 40:60.
    col->addWidget(ShowsGroupBox, 40);

    ScenesGroupBox = new QGroupBox(QStringLiteral("SCENES"), AParent);
    ScenesGroupBox->setObjectName(QStringLiteral("ScenesGroupBox"));
    auto* cv = new QVBoxLayout(ScenesGroupBox);
    TScaledLayout::SetDesignSpacing(cv, QMarginsF(6, 10, 6, 6), 4);
    FScenesGrid = new TButtonsGrid(ScenesGroupBox);
    FScenesGrid->setObjectName(QStringLiteral("ScenesGrid"));
    FScenesGrid->SetRowCount(10);
    FScenesGrid->SetColCount(10);
    FScenesGrid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    cv->addWidget(FScenesGrid, 1);
    PlaySceneLayout = new QWidget(ScenesGroupBox);
    PlaySceneLayout->setObjectName(QStringLiteral("PlaySceneLayout"));
    auto* ps = new QHBoxLayout(PlaySceneLayout);
    TScaledLayout::SetDesignSpacing(ps, QMarginsF(), 6);
    Button5 = ScaledButton(PlaySceneLayout, "Button5", QStringLiteral("Play"));
    TScaledLayout::SetDesignHeight(Button5, 26);
    // The stretch of 3 pushes Play to the right, where it takes 2 of 5 parts.
    ps->addStretch(3);
    ps->addWidget(Button5, 2);
    cv->addWidget(PlaySceneLayout);
    col->addWidget(ScenesGroupBox, 60);
}

void TForm1::BuildEditGroup(QWidget* AParent) {
    EditGB = new QGroupBox(QStringLiteral("EDIT"), AParent);
    EditGB->setObjectName(QStringLiteral("EditGB"));
    // An 11-column grid whose columns all get stretch 1 at the end, so each span is a fixed share
    // of the width.
    auto* g = new QGridLayout(EditGB);
    TScaledLayout::SetDesignSpacing(g, QMarginsF(6, 10, 6, 6), 3);
    RecButton = ScaledButton(EditGB, "RecButton", QStringLiteral("REC"));
    SetBold(RecButton);
    AddButton = ScaledButton(EditGB, "AddButton", QStringLiteral("Add Scene"));
    DelSceneButton = ScaledButton(EditGB, "DelSceneButton", QStringLiteral("Delete Scene"));
    DelShowButton = ScaledButton(EditGB, "DelShowButton", QStringLiteral("Delete Show"));
    EditPrevButton = ScaledButton(EditGB, "EditPrevButton", QStringLiteral("Prev"));
    EditNextButton = ScaledButton(EditGB, "EditNextButton", QStringLiteral("Next"));
    LiveButton = ScaledButton(EditGB, "LiveButton", QStringLiteral("Live"), true);
    for (QPushButton* b : {RecButton, AddButton, DelSceneButton, DelShowButton, EditPrevButton,
                           EditNextButton, LiveButton})
        TScaledLayout::SetDesignHeight(b, 24);
    // In row 0, REC spans columns 0-1 and the other three buttons 3 columns each, filling all 11.
    // Row 1 leaves columns 5-7 empty between Next and Live.
    g->addWidget(RecButton, 0, 0, 1, 2);
    g->addWidget(AddButton, 0, 2, 1, 3);
    g->addWidget(DelSceneButton, 0, 5, 1, 3);
    g->addWidget(DelShowButton, 0, 8, 1, 3);
    g->addWidget(EditPrevButton, 1, 0, 1, 2);
    g->addWidget(EditNextButton, 1, 2, 1, 3);
    g->addWidget(LiveButton, 1, 8, 1, 3);
    auto param = [&](int row, const char* caption, const char* tbName, const char* lblName, int tag,
                     TTrackBar*& tb, QLabel*& lbl) {
        auto* c = ScaledLabel(EditGB, QString(), QString::fromLatin1(caption),
                              Qt::AlignLeft | Qt::AlignVCenter);
        SetBold(c);
        tb = MakeTrackBar(EditGB, QString::fromLatin1(tbName), Qt::Horizontal, tag);
        // 100 to 10000 in steps of 100, page 1000; the label starts as 0.1 beside the starting
        // value 100.
        tb->SetRange(100, 10000);
        tb->SetValue(100);
        tb->setSingleStep(100);
        tb->setPageStep(1000);
        tb->SetTrackColor(QColor(0x5B, 0x9B, 0xD5));
        TScaledLayout::SetDesignHeight(tb, 20);
        lbl = ScaledLabel(EditGB, QString::fromLatin1(lblName), QStringLiteral("0.1"));
        // Caption in columns 0-1, bar in 2-8, value in 9-10.
        g->addWidget(c, row, 0, 1, 2);
        g->addWidget(tb, row, 2, 1, 7);
        g->addWidget(lbl, row, 9, 1, 2);
    };
    param(2, "STAND", "StandTB", "StandLabel", -2, StandTB, StandLabel);
    param(3, "FADE", "FadeTB", "FadeLabel", -3, FadeTB, FadeLabel);
    for (int c = 0; c < 11; ++c)
        g->setColumnStretch(c, 1);
    // The whole edit group starts disabled.
    EditGB->setEnabled(false);
}

void TForm1::BuildStatusBar() {
    // BuildConsoleStatusBar gives the info label. The lamp and the events label are then added as
    // permanent widgets, which sit at the right of the bar.
    InfoLabel = BuildConsoleStatusBar(this, "StatusBar1");
    QStatusBar* bar = statusBar();
    auto* circle = new TStatusCircle(bar);
    circle->setObjectName(QStringLiteral("EventsStatusCircle"));
    // Fixed at 16 by 16, so paintEvent draws a 12-pixel circle.
    circle->setFixedSize(16, 16);
    auto* glow = new QGraphicsDropShadowEffect(circle);
    glow->setObjectName(QStringLiteral("EventsStatusEffect"));
    // Zero offset with a blur of 10 makes a halo all round rather than a shadow.
    glow->setOffset(0, 0);
    glow->setBlurRadius(10);
    // The glow copies the lamp's current colour once; changing lampColor later does not change the
    // glow by itself.
    glow->setColor(circle->property("lampColor").value<QColor>());
    circle->setGraphicsEffect(glow);
    EventsStatusCircle = circle;
    EventsStatusLabel = new QLabel(QStringLiteral("Events Stopped"), bar);
    EventsStatusLabel->setObjectName(QStringLiteral("EventsStatusLabel"));
    bar->addPermanentWidget(EventsStatusCircle);
    bar->addPermanentWidget(EventsStatusLabel);
}

} // namespace korvel
