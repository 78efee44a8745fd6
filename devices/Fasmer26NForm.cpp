/*
 * Edits one Fasmer26N owner: a DSP view with channel tabs (tabs 0 and 1 the inputs, 2 and up the
 * outputs), a setup view with the connection settings and the password lock, a master strip, and a
 * levels feedback grid with the hardware mute buttons. For the selected channel, the editor forms
 * of the preset's blocks are made and their controls placed into the layouts; they are released
 * again on a channel change, on an owner change and on destruction. FChannel holds the selection
 * (-1 for none, 0..1 inputs, 2 and up outputs), and FChannelUpdating keeps the tab control's
 * change handler from re-entering while a selection is placed. A timer reads the channel set's
 * levels and mutes into the lamps and buttons; it is held while a mute button is pressed. Message
 * handlers are kept per server in FHandlerServers so an owner change can drop them all.
 */
#include "devices/Fasmer26NForm.h"

#include "blocks/ChannelGraph.h"
#include "foundation/AfterThisCall.h"
#include "ui/OperatorDialogs.h"
#include "blocks/VQ.DevicesHelperForm.h"
#include "blocks/VQ.Form.ConnectionEdit.h"
#include "devices/Fasmer26N.h"
#include "foundation/FMXClipboard.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "ui/EditableRadioButton.h"
#include "ui/FMX.AdvTabControl.h"
#include "ui/FMX.BugSolver.Expander.h"
#include "ui/HeaderPanel.h"
#include "ui/MakeWidgets.h"

#include <QCheckBox>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvel {


// One mask per lock checkbox, in LockCaptions' order. The last mask holds both bit 25 and bit 6,
// so "Store Presets" sends both bits and is shown ticked only when both are set.
const std::array<std::uint32_t, 10> TFormFasmer26N::PassLockTags = {
    1u << flMixer,       1u << flXOvers,
    1u << flOutputEQs,   1u << flInputEQs,
    1u << flDynamics,    1u << flOutputGains,
    1u << flInputGains,  1u << flOutputDelays,
    1u << flInputDelays, (1u << flStorePresets) | (1u << flStoreLock)};

namespace {

// A place for the controls of a sub-form: whatever is put into it fills it.
class TFillLayout : public QWidget {
public:
    // The minimum height is the floor of sizeHint even while the layout is empty.
    explicit TFillLayout(QWidget* AParent, const char* AName, int AMinHeight = 0)
        : QWidget(AParent) {
        setObjectName(QString::fromLatin1(AName));
        setMinimumHeight(AMinHeight);
    }
    // The hint is the largest hint of the direct child widgets, at least the minimum height; with
    // no children it is 0 wide. Top-level windows parented here are skipped so that they neither
    // size nor get stretched.
    QSize sizeHint() const override {
        QSize s(0, minimumHeight());
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->isWindow()) s = s.expandedTo(w->sizeHint());
        return s;
    }

protected:
    // Each resize stretches the children to the new rectangle.
    void resizeEvent(QResizeEvent* AEvent) override {
        QWidget::resizeEvent(AEvent);
        Fit();
    }
    // The fit is deferred: at ChildAdded a widget made with this parent may not yet be fully
    // constructed, so its geometry is set once the current call returns.
    void childEvent(QChildEvent* AEvent) override {
        QWidget::childEvent(AEvent);
        if (AEvent->type() == QEvent::ChildAdded && AEvent->child()->isWidgetType())
            RunAfterThisCall("Fasmer26N form fit", this, [this] { Fit(); });
    }

private:
    // Every direct child takes the whole rectangle, so several children overlap; updateGeometry
    // tells the parent layout that the hint may have changed.
    void Fit() {
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->isWindow()) w->setGeometry(rect());
        updateGeometry();
    }
};

// Indexed by channel tab: 0 and 1 the inputs, 2 to 7 the outputs. The lamps and the mute bits
// follow the same order.
const char* const ChannelCaptions[] = {"Input 1",  "Input 2",  "Output 1", "Output 2",
                                       "Output 3", "Output 4", "Output 5", "Output 6"};
// Same order as PassLockTags and the PassLockCB boxes.
const char* const LockCaptions[] = {
    "Input Mixer",  "CrossOvers",  "Output Equalizers", "Input Equalizers", "Limiters",
    "Output Gains", "Input Gains", "Output Delays",     "Input Delays",     "Store Presets"};

// A tab button with a page for an inner tab control; APage is put on the page.
TAdvTabButton* PagedTab(TAdvTabcontrol* AControl, const char* AName, const QString& AText, int AX,
                        QWidget*& APage, const char* APageName) {
    // Buttons are 110 wide and the callers pass x positions that are multiples of 110, so the
    // buttons sit side by side.
    auto* tab = Named(new TAdvTabButton(AControl), QString::fromLatin1(AName));
    tab->setText(AText);
    tab->setGeometry(AX, 0, 110, 24);
    auto* page = new QVBoxLayout(tab->GetContent());
    // The 28 px top margin keeps the page under the 24 px row of tab buttons.
    page->setContentsMargins(0, 28, 0, 0);
    // APage is an out parameter: the caller gets the fill layout the block editor is placed into.
    APage = new TFillLayout(tab->GetContent(), APageName, 200);
    page->addWidget(APage);
    return tab;
}

} // namespace

// --- TCircleLamp -------------------------------------------------------------------------------

TCircleLamp::TCircleLamp(const QColor& AFill, QWidget* AParent) : QWidget(AParent), FFill(AFill) {
    // The glow starts disabled; SetFill turns it on only together with a colour change.
    setFixedSize(16, 16);
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setOffset(0, 0);
    glow->setBlurRadius(8);
    glow->setEnabled(false);
    setGraphicsEffect(glow);
}

// An unchanged colour returns false and does nothing, so meter ticks with no change cause no
// repaint, and the glow state only changes together with the colour. FWrites counts the real
// changes.
bool TCircleLamp::SetFill(const QColor& AFill, bool AGlow) {
    if (AFill == FFill) return false;
    FFill = AFill;
    ++FWrites;
    if (auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect())) {
        glow->setColor(AFill);
        glow->setEnabled(AGlow);
    }
    update();
    return true;
}

// The 1 px inset keeps the 1 px dark outline inside the 16 x 16 widget.
void TCircleLamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(FFill);
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

// --- TFormFasmer26N ----------------------------------------------------------------------------

TFormFasmer26N::TFormFasmer26N(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormFasmer26N"));
    setWindowTitle(QStringLiteral("Fasmer26N"));
    resize(ClientWidth, ClientHeight);

    auto* full = new QVBoxLayout(FullLayout());
    full->setContentsMargins(0, 0, 0, 0);
    BaseLayout = Named(new QWidget(FullLayout()), QStringLiteral("BaseLayout"));
    full->addWidget(BaseLayout);
    auto* base = new QHBoxLayout(BaseLayout);
    base->setContentsMargins(5, 5, 5, 5);

    // The left column: view, master strip, meters.
    auto* left = new QVBoxLayout();
    ViewGB = Named(new QGroupBox(QStringLiteral("View"), BaseLayout), QStringLiteral("ViewGB"));
    auto* views = new QHBoxLayout(ViewGB);
    ViewRB1 = Named(new QRadioButton(QStringLiteral("DSP"), ViewGB), QStringLiteral("ViewRB1"));
    ViewRB3 = Named(new QRadioButton(QStringLiteral("Setup"), ViewGB), QStringLiteral("ViewRB3"));
    // The tags are what ViewChanged reads: 0 shows the DSP view, anything else the setup view.
    ViewRB1->setProperty("Tag", 0);
    ViewRB3->setProperty("Tag", 1);
    views->addWidget(ViewRB1);
    views->addWidget(ViewRB3);
    left->addWidget(ViewGB);
    GroupBox5 =
        Named(new QGroupBox(QStringLiteral("MASTER"), BaseLayout), QStringLiteral("GroupBox5"));
    auto* master = new QVBoxLayout(GroupBox5);
    master->setContentsMargins(2, 2, 2, 2);
    MasterLayout = new TFillLayout(GroupBox5, "MasterLayout", 260);
    MasterLayout->setMinimumWidth(70);
    master->addWidget(MasterLayout);
    left->addWidget(GroupBox5, 1);
    // This must run before the loop below that copies Circle and MuteButton into the LED and mute
    // arrays.
    BuildLevelsFeedback(BaseLayout);
    left->addWidget(LevelsFeedbackGB);
    base->addLayout(left);

    // The view in the middle.
    AllLayout = Named(new THeaderPanel(BaseLayout), QStringLiteral("AllLayout"));
    AllLayout->SetText(QStringLiteral("DSP"));
    auto* all = new QVBoxLayout(AllLayout);
    // The top margin leaves room for the panel's header text.
    all->setContentsMargins(5, THeaderPanel::HeaderHeight + 5, 5, 5);
    DSPLayout = Named(new QWidget(AllLayout), QStringLiteral("DSPLayout"));
    BuildDSPView(DSPLayout);
    all->addWidget(DSPLayout);
    OptionsLayout = Named(new QWidget(AllLayout), QStringLiteral("OptionsLayout"));
    // ConnectionSettingsGB is made here; the constructor and the destructor later look up its
    // "ConnectionSettingsLayout" child.
    BuildSetupView(OptionsLayout);
    all->addWidget(OptionsLayout);
    // The setup view starts hidden; checking ViewRB1 below shows the DSP view.
    OptionsLayout->hide();
    base->addWidget(AllLayout, 1);

    // The presets editor under the meters, as the processors' general column has it: the
    // view keeps the width its editors and charts need. (Made after the view, so that the
    // view's controls come first among those of the same name.)
    PresetsLayout = new TFillLayout(BaseLayout, "PresetsLayout", 220);
    left->addWidget(PresetsLayout);

    LevelsTimers = Named(new QTimer(this), QStringLiteral("LevelsTimers"));
    LevelsTimers->setInterval(LevelsIntervalMs);
    // Every tick goes through GuardedCall, so a failing tick does not leave the timer handler.
    connect(LevelsTimers, &QTimer::timeout, this,
            [this] { GuardedCall("TFormFasmer26N.Levels", [this] { LevelsTimersTimer(); }); });

    // toggled fires for the button that turns off as well; only the one turning on acts.
    connect(ViewRB1, &QRadioButton::toggled, this, [this](bool AOn) {
        if (AOn) GuardedCall("TFormFasmer26N.View", [this] { ViewChanged(ViewRB1); });
    });
    connect(ViewRB3, &QRadioButton::toggled, this, [this](bool AOn) {
        if (AOn) GuardedCall("TFormFasmer26N.View", [this] { ViewChanged(ViewRB3); });
    });
    // This comes after the connections so that ViewChanged runs for the initial view.
    ViewRB1->setChecked(true);

    // The embedded forms: their controls move into the form's layouts.
    IntfPtr<ITolvanMain> host = GetTolvanMain();
    // The helper forms live as hidden windows; when there is a host, their controls are moved into
    // this form's layouts, and the destructor moves them back.
    FAuxForm = new TFormDevicesHelper(this);
    FAuxForm->setWindowFlag(Qt::Window);
    FAuxForm->hide();
    FConnectionEdit = new TFormConnectionEdit(this);
    FConnectionEdit->setWindowFlag(Qt::Window);
    FConnectionEdit->hide();
    FChannelResponse = new TChannelGraph(this);
    FChannelResponse->setWindowFlag(Qt::Window);
    FChannelResponse->hide();
    // The response chart starts on the output channels, the only ones it is shown for.
    FChannelResponse->SelectDirection(ctOutput);
    if (host) {
        host->MoveChildControls(FAuxForm, PresetsLayout, 0);
        host->MoveChildControls(
            FConnectionEdit,
            ConnectionSettingsGB->findChild<QWidget*>(QStringLiteral("ConnectionSettingsLayout")),
            0);
        host->MoveChildControls(FChannelResponse, CompleteResponseExpander->Content(), 0);
    }

    // The LED and mute arrays alias the widgets of the feedback grid: signal lamp i is Circle[i],
    // clip lamp i is Circle[i + 8].
    for (int i = 0; i < ChannelCount; ++i) {
        FSignalLeds[std::size_t(i)] = Circle[std::size_t(i)];
        FClipLeds[std::size_t(i)] = Circle[std::size_t(i + 8)];
        FMuteHW[std::size_t(i)] = MuteButton[std::size_t(i)];
    }
    // A clipboard change re-checks whether the selected channel's data can be pasted.
    if (host)
        host->RegisterClipboardListener(this, [this] {
            GuardedCall("TFormFasmer26N.Clipboard", [this] { UpdatePasteButton(); });
        });
    LevelsTimers->start();
}

void TFormFasmer26N::BuildDSPView(QWidget* AParent) {
    auto* dsp = new QVBoxLayout(AParent);
    dsp->setContentsMargins(0, 0, 0, 0);
    ChannelsTabControl = Named(new TAdvTabcontrol(AParent), QStringLiteral("ChannelsTabControl"));
    ChannelsTabControl->setMinimumHeight(300);
    // Each tab's x position is its index times ChannelTabWidth; its Tag is the channel index used
    // by the change handlers.
    for (int i = 0; i < ChannelCount; ++i) {
        auto* tab = new TEditableAdvTabRadioButton(ChannelsTabControl);
        tab->setObjectName(QStringLiteral("ChannelTRB%1").arg(i + 1));
        tab->Object()->setObjectName(QStringLiteral("ChannelTRB%1Button").arg(i + 1));
        tab->SetText(QString::fromLatin1(ChannelCaptions[i]));
        tab->setProperty("Tag", i);
        tab->setGeometry(i * ChannelTabWidth, 0, ChannelTabWidth, 24);
        // i is captured by value, so each tab renames its own channel.
        tab->SetOnSetText([this, i](QObject*) {
            GuardedCall("TFormFasmer26N.ChannelName", [&] { ChannelTextChanged(i); });
        });
        ChannelTRB[std::size_t(i)] = tab;
    }
    ChannelsTabControl->AdoptChildren();
    ChannelsTabControl->SetAutoSort(taHorizontal);
    // Every tab change, including the ones SetActiveTab makes, goes to ChannelsTabControlChange.
    ChannelsTabControl->SetOnChange([this](QObject*) {
        GuardedCall("TFormFasmer26N.Channel", [this] { ChannelsTabControlChange(); });
    });

    // The shared content: copy and paste beside the channel tabs, then the level and the
    // inner tabs under them.
    QWidget* content = ChannelsTabControl->ControlContent();
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* tabsRow = new QHBoxLayout();
    // The spacing spans the whole row of channel tabs plus 6 px, so Copy and Paste sit to the
    // right of the last tab.
    tabsRow->addSpacing(ChannelCount * ChannelTabWidth + 6);
    auto* row = new QHBoxLayout();
    rows->addLayout(tabsRow);
    rows->addLayout(row, 1);
    GroupBox7 = Named(new QGroupBox(QStringLiteral("Level"), content), QStringLiteral("GroupBox7"));
    auto* level = new QVBoxLayout(GroupBox7);
    level->setContentsMargins(2, 2, 2, 2);
    GainLayout = new TFillLayout(GroupBox7, "GainLayout", 260);
    GainLayout->setMinimumWidth(70);
    level->addWidget(GainLayout);
    row->addWidget(GroupBox7);

    InputTabControl = Named(new TAdvTabcontrol(content), QStringLiteral("InputTabControl"));
    EQInputTabButton = PagedTab(InputTabControl, "EQInputTabButton", QStringLiteral("EQ"), 0,
                                InputEQLayout, "InputEQLayout");
    DelaysInputTabButton =
        PagedTab(InputTabControl, "DelaysInputTabButton", QStringLiteral("Delay"), 110,
                 InputDelayLayout, "InputDelayLayout");
    InputTabControl->AdoptChildren();
    InputTabControl->SetActiveTab(0);
    // The input tabs stay hidden until an input channel is selected.
    InputTabControl->hide();
    row->addWidget(InputTabControl, 1);

    OutputTabControl = Named(new TAdvTabcontrol(content), QStringLiteral("OutputTabControl"));
    EQTabButton =
        PagedTab(OutputTabControl, "EQTabButton", QStringLiteral("EQ"), 0, EQLayout, "EQLayout");
    QWidget* mixerPage = nullptr;
    MixerTabButton = PagedTab(OutputTabControl, "MixerTabButton", QStringLiteral("Mixer && Delay"),
                              110, mixerPage, "MixerPage");
    // The mixer and the output delay share one page: the mixer strip stretches, the delay group
    // keeps its own width.
    auto* mixerRow = new QHBoxLayout(mixerPage);
    mixerRow->setContentsMargins(0, 0, 0, 0);
    MixerLayout = new TFillLayout(mixerPage, "MixerLayout", 200);
    mixerRow->addWidget(MixerLayout, 1);
    DelayGB = Named(new QGroupBox(QStringLiteral("Delay"), mixerPage), QStringLiteral("DelayGB"));
    auto* delay = new QVBoxLayout(DelayGB);
    DelayLayout = new TFillLayout(DelayGB, "DelayLayout", 80);
    DelayLayout->setMinimumWidth(160);
    delay->addWidget(DelayLayout);
    mixerRow->addWidget(DelayGB);
    XOverTabButton = PagedTab(OutputTabControl, "XOverTabButton", QStringLiteral("XOver"), 220,
                              XOverLayout, "XOverLayout");
    LimiterTabButton = PagedTab(OutputTabControl, "LimiterTabButton", QStringLiteral("Limiter"),
                                330, LimiterLayout, "LimiterLayout");
    OutputTabControl->AdoptChildren();
    OutputTabControl->SetActiveTab(0);
    row->addWidget(OutputTabControl, 1);

    CopyButton = MakeButton(content, QStringLiteral("CopyButton"), QStringLiteral("Copy"));
    PasteButton = MakeButton(content, QStringLiteral("PasteButton"), QStringLiteral("Paste"));
    CopyButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    PasteButton->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    // Paste stays disabled until UpdatePasteButton finds the selected channel's format on the
    // clipboard.
    PasteButton->setEnabled(false);
    for (QPushButton* b : {CopyButton, PasteButton}) {
        b->setFixedHeight(24);
        tabsRow->addWidget(b);
    }
    tabsRow->addStretch(1);
    connect(CopyButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormFasmer26N.Copy", [this] { CopyButtonClick(); }); });
    connect(PasteButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormFasmer26N.Paste", [this] { PasteButtonClick(); }); });
    dsp->addWidget(ChannelsTabControl, 1);

    CompleteResponseExpander =
        Named(new TExpander(AParent), QStringLiteral("CompleteResponseExpander"));
    CompleteResponseExpander->SetText(QStringLiteral("Complete Response"));
    // 300 is also the height MinHeight reserves below the expander while it is open.
    CompleteResponseExpander->SetExpandedHeight(300);
    auto* chart = new QVBoxLayout(CompleteResponseExpander->Content());
    chart->setContentsMargins(0, 0, 0, 0);
    CompleteResponseExpander->SetOnExpand(
        [this](QObject*) { GuardedCall("TFormFasmer26N.Expand", [this] { ExpanderChanged(); }); });
    dsp->addWidget(CompleteResponseExpander);
    // Sets the expander's first fixed height from its current state.
    FitExpander();
}

void TFormFasmer26N::BuildSetupView(QWidget* AParent) {
    auto* setup = new QVBoxLayout(AParent);
    setup->setContentsMargins(0, 0, 0, 0);
    ConnectionSettingsGB = Named(new QGroupBox(QStringLiteral("Connection Settings"), AParent),
                                 QStringLiteral("ConnectionSettingsGB"));
    auto* conn = new QVBoxLayout(ConnectionSettingsGB);
    // The object name must match the lookups in the constructor and the destructor that move the
    // connection editor's controls here and back.
    auto* connLayout = new TFillLayout(ConnectionSettingsGB, "ConnectionSettingsLayout", 240);
    conn->addWidget(connLayout);
    setup->addWidget(ConnectionSettingsGB, 1);

    PasswordLockGB = Named(new QGroupBox(QStringLiteral("Password Lock"), AParent),
                           QStringLiteral("PasswordLockGB"));
    auto* lock = new QHBoxLayout(PasswordLockGB);
    PassLocksLayout = Named(new QWidget(PasswordLockGB), QStringLiteral("PassLocksLayout"));
    auto* boxes = new QGridLayout(PassLocksLayout);
    // Ten boxes in a grid of five rows and two columns: box i sits in row i % 5, column i / 5, so
    // box 7 ("Output Delays") is row 2, column 1.
    for (int i = 0; i < 10; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(LockCaptions[i]), PassLocksLayout);
        box->setObjectName(QStringLiteral("PassLockCB%1").arg(i + 1));
        // The tag carries the box's lock mask.
        box->setProperty("Tag", QVariant::fromValue<quint32>(PassLockTags[std::size_t(i)]));
        boxes->addWidget(box, i % 5, i / 5);
        PassLockCB[std::size_t(i)] = box;
    }
    lock->addWidget(PassLocksLayout);
    auto* edits = new QVBoxLayout();
    auto edit = [&](const char* AName, const QString& ALabel) {
        edits->addWidget(new QLabel(ALabel, PasswordLockGB));
        auto* e = MakeEdit(PasswordLockGB, QString::fromLatin1(AName));
        // Nothing of the password is ever drawn, not even its length.
        e->setEchoMode(QLineEdit::NoEcho);
        // Four characters, matching the four-digit rule that LockButtonClick checks.
        e->setMaxLength(4);
        edits->addWidget(e);
        return e;
    };
    PassLockEdit1 = edit("PassLockEdit1", QStringLiteral("New Password"));
    PassLockEdit2 = edit("PassLockEdit2", QStringLiteral("Retype Password"));
    LockButton = MakeButton(PasswordLockGB, QStringLiteral("LockButton"), QStringLiteral("Lock"));
    edits->addWidget(LockButton);
    edits->addStretch();
    lock->addLayout(edits);
    setup->addWidget(PasswordLockGB);
    connect(LockButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormFasmer26N.Lock", [this] { LockButtonClick(); }); });
}

void TFormFasmer26N::BuildLevelsFeedback(QWidget* AParent) {
    LevelsFeedbackGB = Named(new QGroupBox(QStringLiteral("Levels Feedback"), AParent),
                             QStringLiteral("LevelsFeedbackGB"));
    // Row 0 holds the headers, rows 1 to 3 the clip lamps, signal lamps and mute buttons; column 0
    // holds the row labels and channel i sits in column i + 1.
    auto* grid = new QGridLayout(LevelsFeedbackGB);
    grid->setHorizontalSpacing(4);
    auto label = [&](const char* AText, int ARow, int ACol, int ASpan) {
        auto* l = new QLabel(QString::fromLatin1(AText), LevelsFeedbackGB);
        l->setAlignment(Qt::AlignCenter);
        grid->addWidget(l, ARow, ACol, 1, ASpan);
    };
    // INPUTS spans columns 1 and 2, OUTPUTS columns 3 to 8.
    label("INPUTS", 0, 1, 2);
    label("OUTPUTS", 0, 3, 6);
    label("CLIP", 1, 0, 1);
    label("SIGNAL", 2, 0, 1);
    label("MUTE", 3, 0, 1);
    for (int i = 0; i < ChannelCount; ++i) {
        const int col = i + 1;
        auto* signal = new TCircleLamp(QColor::fromRgba(SignalOff), LevelsFeedbackGB);
        // Signal lamps are named Circle1 to Circle8 and clip lamps Circle9 to Circle16, after
        // their place in Circle.
        signal->setObjectName(QStringLiteral("Circle%1").arg(i + 1));
        auto* clip = new TCircleLamp(QColor::fromRgba(ClipOff), LevelsFeedbackGB);
        clip->setObjectName(QStringLiteral("Circle%1").arg(i + 9));
        auto* mute = new QPushButton(QStringLiteral("M"), LevelsFeedbackGB);
        mute->setObjectName(QStringLiteral("MuteButton%1").arg(i + 1));
        // The tag is the channel index, which is also the channel's bit in the mute mask.
        mute->setProperty("Tag", i);
        mute->setProperty("StyleLookup", QStringLiteral("buttonmutestyle"));
        mute->setCheckable(true);
        mute->setFixedSize(22, 22);
        // The filter tracks presses, so that the meters do not overwrite a button while it is
        // being pressed.
        mute->installEventFilter(this);
        // Each click sends the state of all the mute buttons, not just the clicked one.
        connect(mute, &QPushButton::clicked, this,
                [this] { GuardedCall("TFormFasmer26N.Mute", [this] { MuteButtonClick(); }); });
        grid->addWidget(clip, 1, col, Qt::AlignCenter);
        grid->addWidget(signal, 2, col, Qt::AlignCenter);
        grid->addWidget(mute, 3, col, Qt::AlignCenter);
        Circle[std::size_t(i)] = signal;
        Circle[std::size_t(i + 8)] = clip;
        MuteButton[std::size_t(i)] = mute;
    }
}

// The timer stops first so that no tick runs while the editors are torn down. The controls go back
// into the helper forms before those forms are destroyed as children of this one.
TFormFasmer26N::~TFormFasmer26N() {
    GuardedCall("TFormFasmer26N.Destroy", [this] {
        LevelsTimers->stop();
        for (QPushButton* b : FMuteHW)
            if (b) b->removeEventFilter(this);
        UnregisterHandlers();
        ReleaseOutputEditors();
        ReleaseMasterStrip();
        ReleaseInputEditors();
        // Without a host the controls were never moved out, so nothing is moved back.
        if (IntfPtr<ITolvanMain> host = GetTolvanMain()) {
            host->UnregisterClipboardListener(this);
            host->MoveChildControls(PresetsLayout, FAuxForm, 0);
            host->MoveChildControls(ConnectionSettingsGB->findChild<QWidget*>(
                                        QStringLiteral("ConnectionSettingsLayout")),
                                    FConnectionEdit, 0);
            host->MoveChildControls(CompleteResponseExpander->Content(), FChannelResponse, 0);
        }
        FAuxForm->SetInstOwner(nullptr);
        FConnectionEdit->SetInstOwner(nullptr);
        FChannelResponse->SetInstOwner(nullptr);
    });
}

HResult TFormFasmer26N::QueryInterface(const TGUID& iid, void** obj) {
    // ISizeConstraint is answered by the form itself; every other interface goes to the base.
    if (obj && iid == ISizeConstraint::IID) {
        *obj = static_cast<ISizeConstraint*>(this);
        return S_OK;
    }
    return TFormInstOwned::QueryInterface(iid, obj);
}

// The width reaches the right edge of the Paste button in BaseLayout coordinates, plus the right
// margins of the tab control and the panel and 30 px.
int TFormFasmer26N::MinWidth() {
    const QPoint right = PasteButton->mapTo(BaseLayout, QPoint(PasteButton->width(), 0));
    const int paste = right.x() + PasteButton->contentsMargins().right();
    return paste + ChannelsTabControl->contentsMargins().right() +
           AllLayout->contentsMargins().right() + 30;
}

// The height is the expander's top in BaseLayout coordinates plus 300 while it is open and 20
// while closed; with its top at 500 an open expander gives 800.
int TFormFasmer26N::MinHeight() {
    const int below = CompleteResponseExpander->IsExpanded() ? 300 : 20;
    return CompleteResponseExpander->mapTo(BaseLayout, QPoint(0, below)).y();
}

// --- The owner ---------------------------------------------------------------------------------

IntfPtr<IFasmer26NPreset> TFormFasmer26N::Preset() const {
    // InstOwner is not const, hence the cast; with no owner the result is empty.
    IInstance* owner = const_cast<TFormFasmer26N*>(this)->InstOwner();
    return owner ? FindPart<IFasmer26NPreset>(owner) : IntfPtr<IFasmer26NPreset>();
}

IntfPtr<IHasChannels> TFormFasmer26N::Channels() const {
    IInstance* owner = const_cast<TFormFasmer26N*>(this)->InstOwner();
    return owner ? FindPart<IHasChannels>(owner) : IntfPtr<IHasChannels>();
}

IntfPtr<IPreseteable> TFormFasmer26N::Bank() const {
    IInstance* owner = const_cast<TFormFasmer26N*>(this)->InstOwner();
    return owner ? FindPart<IPreseteable>(owner) : IntfPtr<IPreseteable>();
}

// FChannel below the set's input count picks that input; otherwise it picks output FChannel - 2.
// FChannel 4 picks output 2 ("Output 3"). With no set or no selection the result is null.
IInterface* TFormFasmer26N::SelectedChannelObject() const {
    IntfPtr<IHasChannels> set = Channels();
    if (!set || FChannel < 0) return nullptr;
    IntfPtr<IChannel> ch =
        FChannel < set->NInputs() ? set->getInputs(FChannel) : set->getOutputs(FChannel - 2);
    return ch.get(); // the set holds it
}

void TFormFasmer26N::DoSetInstanceOwner(IInstance* AOwner) {
    // Handlers and editors belong to the old owner's blocks, so they go before the owner changes.
    UnregisterHandlers();
    // The editors of the old owner's blocks go with it.
    ReleaseOutputEditors();
    ReleaseMasterStrip();
    ReleaseInputEditors();
    // No channel is selected until SelectChannelTab below places one for the new owner.
    FChannel = -1;
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    // The helper forms follow the owner, and are given the null owner as well.
    FAuxForm->SetInstOwner(AOwner);
    FConnectionEdit->SetInstOwner(AOwner);
    FChannelResponse->SetInstOwner(AOwner);
    if (!AOwner) return;
    RegisterHandlers();
    if (IntfPtr<IHasChannels> set = Channels()) {
        // Tabs are named inputs first, then outputs; the shared button counter stops at the last
        // tab even if the set has more channels.
        int button = 0;
        for (int i = 0; i < set->NInputs() && button < ChannelCount; ++i, ++button)
            if (IntfPtr<IChannel> ch = set->getInputs(i))
                ChannelTRB[std::size_t(button)]->SetText(ch->ChName());
        for (int i = 0; i < set->NOutputs() && button < ChannelCount; ++i, ++button)
            if (IntfPtr<IChannel> ch = set->getOutputs(i))
                ChannelTRB[std::size_t(button)]->SetText(ch->ChName());
    }
    // Tab 2 is "Output 1": selecting it places the output editors and selects the chart channel.
    SelectChannelTab(2);
    // The master strip shares the output-gains form with the channel strip placed just before.
    PlaceMasterStrip();
    // The lock boxes show the flags the device holds for the new owner.
    if (IntfPtr<IDevice> dev = FindPart<IDevice>(AOwner))
        ShowPasswordFlags(dev->GetPasswordFlags());
    UpdatePasteButton();
}

void TFormFasmer26N::RegisterHandlers() {
    IInstance* owner = InstOwner();
    if (!owner) return;
    // Each server registered with is remembered, so UnregisterHandlers can drop the form's
    // handlers from each of them; an empty server is skipped.
    auto on = [this](IntfPtr<IMsgServer> AServer, const TGUID& AType, TMsgHandler AHandler,
                     void* AData) {
        if (!AServer) return;
        AServer->RegisterMsgHandler(AType, AHandler, MsgOwner(), AData);
        FHandlerServers.push_back(AServer);
    };
    IntfPtr<IMsgServer> server = owner->MsgServer();
    on(
        server, msgChannelNameChanged,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            // AParams[0] points to the renamed IChannel pointer. Inputs map to their index;
            // outputs to their index + 2.
            if (AParams.empty() || !AParams[0]) return;
            IChannel* ch = *static_cast<IChannel* const*>(AParams[0]);
            if (!ch) return;
            int button = -1;
            if (ch->ChType() == ctInput) button = ch->ChIndex();
            if (ch->ChType() == ctOutput) button = ch->ChIndex() + 2;
            if (button < 0 || button >= ChannelCount) return;
            // The tab is set only when the name differs, so an unchanged name does not set the tab
            // again.
            if (ChannelTRB[std::size_t(button)]->Text() != ch->ChName())
                ChannelTRB[std::size_t(button)]->SetText(ch->ChName());
        },
        nullptr);
    on(
        server, msgDevPasswordFlags,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            // AParams[1] points to the device's password flags.
            if (AParams.size() < 2 || !AParams[1]) return;
            ShowPasswordFlags(*static_cast<const std::uint32_t*>(AParams[1]));
        },
        nullptr);
    // A live edit change can alter every channel's response, so all series are redrawn.
    if (IntfPtr<IPreseteable> bank = Bank())
        on(
            bank->MsgServer(), msgPresetLiveEditChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) { RedrawChart(-1); }, nullptr);
    IntfPtr<IFasmer26NPreset> preset = Preset();
    if (!preset) return;
    auto response = [this](IMsgServer*, const TGUID&, void* AData, TMsgParams AParams) {
        // AData carries the channel index as a pointer-sized integer. -1 means the index comes
        // from AParams[1], as registered for the output gains; an equaliser or crossover of output
        // 3 carries 3 and redraws series 3.
        int channel = static_cast<int>(reinterpret_cast<std::intptr_t>(AData));
        if (channel < 0) {
            if (AParams.size() < 2 || !AParams[1]) return;
            channel = *static_cast<const int*>(AParams[1]);
        }
        RedrawChart(channel);
    };
    // A block's messages come from the server of its instance; a block with no instance gives no
    // server and is skipped by on.
    auto serverOf = [](IInterface* ABlock) {
        IntfPtr<IInstance> inst = FindPart<IInstance>(ABlock);
        return inst ? inst->MsgServer() : IntfPtr<IMsgServer>();
    };
    for (int i = 0; i < 6; ++i) {
        void* data = reinterpret_cast<void*>(static_cast<std::intptr_t>(i));
        on(serverOf(preset->getXOver(i).get()), msgFreqResponseChanged, response, data);
        on(serverOf(preset->getEqualizer(i).get()), msgFreqResponseChanged, response, data);
    }
    on(serverOf(preset->OutputGains().get()), msgFreqResponseChanged, response,
       reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
}

void TFormFasmer26N::UnregisterHandlers() {
    for (const IntfPtr<IMsgServer>& s : FHandlerServers)
        s->UnregisterMsgOwner(MsgOwner());
    FHandlerServers.clear();
}

void TFormFasmer26N::RedrawChart(int AChannel) {
    // A channel index redraws that series alone; a negative one redraws every series of the chart.
    if (AChannel >= 0) {
        FChannelResponse->ChannelChanged(AChannel);
        return;
    }
    for (int i = 0; i < FChannelResponse->SeriesCount(); ++i)
        FChannelResponse->ChannelChanged(i);
}

// --- Channel selection -------------------------------------------------------------------------

void TFormFasmer26N::SelectChannelTab(int AIndex) {
    // An index outside the tabs is ignored. When the tab is already active, SetActiveTab would not
    // fire the change, so the handler is called directly.
    if (AIndex < 0 || AIndex >= ChannelCount) return;
    if (ChannelsTabControl->ActiveTab() != AIndex)
        ChannelsTabControl->SetActiveTab(AIndex); // runs the change
    else
        ChannelsTabControlChange();
}

void TFormFasmer26N::ChannelsTabControlChange() {
    const int t = ChannelsTabControl->ActiveTab();
    // SelectInput and SelectOutput call SetActiveTab themselves; FChannelUpdating stops that from
    // re-entering here. Tab 5 selects output 3.
    if (t < 0 || FChannelUpdating) return;
    if (t >= 2)
        SelectOutput(t - 2);
    else
        SelectInput(t);
    UpdateTabIcons();
    UpdatePasteButton();
}

void TFormFasmer26N::SelectInput(int AIndex) {
    IntfPtr<IFasmer26NPreset> preset = Preset();
    if (!preset) return;
    // Output editors are released only when the previous selection was an output.
    if (FChannel >= 2) ReleaseOutputEditors();
    FChannelUpdating = true;
    // The flag is cleared on every way out, so a failure in the placement cannot leave the tab
    // handler blocked.
    const TScopeExit done("TFormFasmer26N.SelectInput", [this] { FChannelUpdating = false; });
    ChannelsTabControl->SetActiveTab(AIndex);
    PlaceInstanceForm(preset->getEqualizerIn(AIndex).get(), FInputEQForm, InputEQLayout);
    // The delays and gains forms get no layout of their own; only their channel strips are placed,
    // into InputDelayLayout and GainLayout.
    PlaceInstanceForm(preset->InputDelays().get(), FInputDelays, nullptr);
    PlaceInstanceForm(preset->InputGains().get(), FInputGains, nullptr);
    PlaceSingleChannelControl(preset->InputDelays().get(), FInputDelays, InputDelayLayout, ctInput,
                              AIndex, FInputDelaysObject);
    PlaceChannelControl(preset->InputGains().get(), FInputGains, GainLayout, ctInput, AIndex, {},
                        FInputGainsObject);
    // FChannel is set only after the placement, so the release checks above still see the previous
    // selection.
    FChannel = AIndex;
    OutputTabControl->hide();
    CompleteResponseExpander->hide();
    InputTabControl->show();
}

void TFormFasmer26N::SelectOutput(int AIndex) {
    if (AIndex < 0) return;
    IntfPtr<IFasmer26NPreset> preset = Preset();
    if (!preset) return;
    FChannelUpdating = true;
    const TScopeExit done("TFormFasmer26N.SelectOutput", [this] { FChannelUpdating = false; });
    // Input editors are released only when the previous selection was an input.
    if (FChannel >= 0 && FChannel < 2) ReleaseInputEditors();
    ChannelsTabControl->SetActiveTab(AIndex + 2);
    PlaceInstanceForm(preset->getXOver(AIndex).get(), FXOverForm, XOverLayout);
    PlaceInstanceForm(preset->getEqualizer(AIndex).get(), FEQForm, EQLayout);
    PlaceInstanceForm(preset->getDynamic(AIndex).get(), FLimiterForm, LimiterLayout);
    PlaceInstanceForm(preset->OutputGains().get(), FOutputGains, nullptr);
    PlaceInstanceForm(preset->Mixer().get(), FMixer, nullptr);
    PlaceInstanceForm(preset->OutputDelays().get(), FDelays, nullptr);
    // The master strip is passed along when the channel's output-gains strip is placed.
    PlaceChannelControl(preset->OutputGains().get(), FOutputGains, GainLayout, ctOutput, AIndex,
                        {FMasterGainsObject}, FOutputGainsObject);
    PlaceSingleChannelControl(preset->Mixer().get(), FMixer, MixerLayout, ctOutput, AIndex,
                              FMixerObject);
    PlaceSingleChannelControl(preset->OutputDelays().get(), FDelays, DelayLayout, ctOutput, AIndex,
                              FDelaysObject);
    // Outputs are stored offset by the two inputs, matching the tab index.
    FChannel = AIndex + 2;
    InputTabControl->hide();
    OutputTabControl->show();
    CompleteResponseExpander->show();
    // The chart follows the selected output, and is shown for outputs only.
    FChannelResponse->SelectChannel(AIndex);
}

void TFormFasmer26N::PlaceMasterStrip() {
    IntfPtr<IFasmer26NPreset> preset = Preset();
    if (!preset) return;
    PlaceInstanceForm(preset->OutputGains().get(), FOutputGains, nullptr);
    // Channel -1 places the master strip of the output gains, with the channel strip passed along.
    PlaceChannelControl(preset->OutputGains().get(), FOutputGains, MasterLayout, ctOutput, -1,
                        {FOutputGainsObject}, FMasterGainsObject);
}

namespace {

// Gives a strip back to the form it came from.
void ReturnStrip(QWidget*& AStrip, QWidget* AForm) {
    // The strip is hidden and given back to its form so that deleting the form also deletes the
    // strip. The pointer is cleared even when there is no form.
    if (AStrip && AForm) {
        AStrip->hide();
        AStrip->setParent(AForm);
    }
    AStrip = nullptr;
}

// Takes a form's controls out of its layout and frees it.
void FreePlacedForm(QWidget*& AForm, QWidget* ALayout) {
    if (!AForm) return;
    // The controls go back into the form before it is deleted, so they are destroyed with it
    // rather than left in the layout.
    if (IntfPtr<ITolvanMain> host = GetTolvanMain()) host->MoveChildControls(ALayout, AForm, 0);
    delete AForm;
    AForm = nullptr;
}

void FreeForm(QWidget*& AForm) {
    delete AForm;
    AForm = nullptr;
}

} // namespace

void TFormFasmer26N::ReleaseOutputEditors() {
    FreePlacedForm(FXOverForm, XOverLayout);
    FreePlacedForm(FEQForm, EQLayout);
    FreePlacedForm(FLimiterForm, LimiterLayout);
    // The channel strip and the master strip both come from FOutputGains.
    ReturnStrip(FOutputGainsObject, FOutputGains);
    // The master strip may still be out: its form stays until it comes back.
    if (!FMasterGainsObject) FreeForm(FOutputGains);
    ReturnStrip(FMixerObject, FMixer);
    FreeForm(FMixer);
    ReturnStrip(FDelaysObject, FDelays);
    FreeForm(FDelays);
}

void TFormFasmer26N::ReleaseMasterStrip() {
    // Together with ReleaseOutputEditors, whichever release runs last frees the shared form. On an
    // owner change the output release keeps it because the master strip is still out, and this one
    // frees it.
    ReturnStrip(FMasterGainsObject, FOutputGains);
    if (!FOutputGainsObject) FreeForm(FOutputGains);
}

void TFormFasmer26N::ReleaseInputEditors() {
    FreePlacedForm(FInputEQForm, InputEQLayout);
    ReturnStrip(FInputGainsObject, FInputGains);
    FreeForm(FInputGains);
    ReturnStrip(FInputDelaysObject, FInputDelays);
    FreeForm(FInputDelays);
}

void TFormFasmer26N::UpdateTabIcons() {
    // Only instance-owned forms give an icon; a missing form or a null image clears the tab's
    // icon.
    auto iconOf = [](TAdvTabButton* AButton, QWidget* AForm) {
        auto* owned = dynamic_cast<TFormInstOwned*>(AForm);
        const QImage image = owned ? owned->Icon() : QImage();
        AButton->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    };
    // Only the tab set of the current channel kind is refreshed.
    if (FChannel >= 2) {
        iconOf(EQTabButton, FEQForm);
        iconOf(MixerTabButton, FMixer);
        iconOf(XOverTabButton, FXOverForm);
        iconOf(LimiterTabButton, FLimiterForm);
    } else if (FChannel >= 0) {
        iconOf(EQInputTabButton, FInputEQForm);
        iconOf(DelaysInputTabButton, FInputDelays);
    }
}

void TFormFasmer26N::ChannelTextChanged(int ATag) {
    IntfPtr<IHasChannels> set = Channels();
    if (!set) return;
    // Tags above 1 are outputs at tag - 2: tag 3 renames output 1.
    IntfPtr<IChannel> ch = ATag > 1 ? set->getOutputs(ATag - 2) : set->getInputs(ATag);
    if (ch) ch->SetChName(ChannelTRB[std::size_t(ATag)]->Text());
}

// --- Copy and paste ----------------------------------------------------------------------------

void TFormFasmer26N::CopyButtonClick() {
    if (IInterface* ch = SelectedChannelObject()) CopyObjectToClipboard(ch);
    // The copy may have put the channel's format on the clipboard, so Paste is re-checked.
    UpdatePasteButton();
}

void TFormFasmer26N::PasteButtonClick() {
    if (IInterface* ch = SelectedChannelObject()) PasteObjectFromClipboard(ch);
}

void TFormFasmer26N::UpdatePasteButton() {
    // Paste is enabled only when the selected channel has an XML editor and the clipboard holds
    // that editor's format; with no channel it stays disabled.
    bool can = false;
    IntfPtr<IXMLEdit> edit = FindPart<IXMLEdit>(SelectedChannelObject());
    if (TClipboard* clipboard = Clipboard(); edit && clipboard)
        can = clipboard->HasFormat(edit->ClipboardFormat());
    PasteButton->setEnabled(can);
}

// --- Views, lock, expander ---------------------------------------------------------------------

void TFormFasmer26N::ViewChanged(QRadioButton* AButton) {
    DSPLayout->hide();
    OptionsLayout->hide();
    AllLayout->SetText(AButton->text());
    // The header takes the button's text; Tag 0 shows the DSP view, any other the setup view.
    if (AButton->property("Tag").toInt() == 0)
        DSPLayout->show();
    else
        OptionsLayout->show();
}

void TFormFasmer26N::LockButtonClick() {
    // The edits are emptied whatever the outcome: the password stays nowhere on the form.
    QString first = PassLockEdit1->text();
    const QString second = PassLockEdit2->text();
    PassLockEdit1->clear();
    PassLockEdit2->clear();
    // Exactly four characters, each a decimal digit.
    bool digits = first.size() == 4;
    for (QChar c : first)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    QString refusal;
    // The checks run in order: a mismatch is reported before an empty field, and an empty field
    // before a wrong format.
    if (first != second)
        refusal = QStringLiteral("Password fields are different.");
    else if (first.isEmpty())
        refusal = QStringLiteral("Password cannot be empty.");
    else if (!digits)
        refusal = QStringLiteral("Password must be a four digits number.");
    if (!refusal.isEmpty()) {
        // The local text is blanked before leaving.
        first.fill(QLatin1Char(' '));
        ShowFormMessage(this, refusal);
        return;
    }
    std::uint32_t flags = 0;
    // Each ticked box adds its mask; "Store Presets" adds bits 25 and 6 together.
    for (std::size_t i = 0; i < PassLockCB.size(); ++i)
        if (PassLockCB[i]->isChecked()) flags |= PassLockTags[i];
    // With no device part on the owner, nothing is sent.
    IntfPtr<IDevice> dev = InstOwner() ? FindPart<IDevice>(InstOwner()) : IntfPtr<IDevice>();
    // The number as the device takes it (leading zeros dropped).
    if (dev) dev->SetPassword(QString::number(first.toInt()), flags);
    first.fill(QLatin1Char(' '));
}

void TFormFasmer26N::ShowPasswordFlags(std::uint32_t AFlags) {
    for (std::size_t i = 0; i < PassLockCB.size(); ++i)
        PassLockCB[i]->setChecked((AFlags & PassLockTags[i]) == PassLockTags[i]);
    // The boxes can be changed only while no flag is set; any flag makes the button read "Unlock".
    PassLocksLayout->setEnabled(AFlags == 0);
    LockButton->setText(AFlags != 0 ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
}

void TFormFasmer26N::FitExpander() {
    // The chart takes its height from the view only while it is open.
    TExpander* e = CompleteResponseExpander;
    // A closed expander keeps just its button's height.
    e->setFixedHeight(e->IsExpanded() ? static_cast<int>(e->ExpandedHeight())
                                      : e->Button()->sizeHint().height());
}

void TFormFasmer26N::ExpanderChanged() {
    FitExpander();
    if (!CompleteResponseExpander->IsExpanded()) return;
    // The host hears only of an opening, not of a closing.
    if (IntfPtr<ITolvanMain> host = GetTolvanMain()) host->ResponseExpanderOpened();
}

// --- Meters and hardware mutes -----------------------------------------------------------------

void TFormFasmer26N::LevelsTimersTimer() {
    // The timer is stopped for the tick and restarted on every way out unless a mute press holds
    // the meters, so ticks never overlap and a press during a tick keeps it stopped.
    LevelsTimers->stop();
    const TScopeExit restart("TFormFasmer26N.LevelsTimersTimer", [this] {
        if (!FMetersHeld) LevelsTimers->start();
    });
    IntfPtr<IPreseteable> bank = Bank();
    if (!bank) return;
    // The live preset's instance is read first; the owner's channel set and preset serve when it
    // has none.
    IntfPtr<IPreset> live = bank->PresetLive();
    IInterface* liveInstance = live ? live->PresetInstance() : nullptr;
    IntfPtr<IHasChannels> set = FindPart<IHasChannels>(liveInstance);
    IntfPtr<IFasmer26NPreset> preset = FindPart<IFasmer26NPreset>(liveInstance);
    if (!set) set = Channels();
    if (!preset) preset = Preset();
    if (!set || !preset) return;
    auto show = [this](int AShown, IChannel* ACh, float ASignalAbove, float AClipThreshold) {
        const float level = ACh->ChSignalLevel();
        // A signal lamp lights above the channel's threshold: -46 for inputs, -40 for outputs.
        const bool signal = level > ASignalAbove;
        FSignalLeds[std::size_t(AShown)]->SetFill(QColor::fromRgba(signal ? SignalOn : SignalOff),
                                                  signal);
        // Clip lights above the threshold minus 2.5: inputs use 2, so above -0.5; outputs use
        // their dynamics block's MaxLevel, so a MaxLevel of -6 lights above -8.5, and no block
        // gives 0, so above -2.5.
        const bool clip = level - AClipThreshold + 2.5f > 0;
        FClipLeds[std::size_t(AShown)]->SetFill(QColor::fromRgba(clip ? ClipOn : ClipOff), clip);
        QPushButton* mute = FMuteHW[std::size_t(AShown)];
        // setChecked does not emit clicked, so mirroring the device's mute sends nothing back.
        if (mute->isChecked() != ACh->ChHWMute()) mute->setChecked(ACh->ChHWMute());
    };
    // Inputs go to lamps 0 and 1, outputs to lamps j + 2, as on the tabs.
    for (int i = 0; i < std::min(2, set->NInputs()); ++i)
        if (IntfPtr<IChannel> ch = set->getInputs(i)) show(i, ch.get(), -46.0f, 2.0f);
    for (int j = 0; j < std::min(6, set->NOutputs()); ++j)
        if (IntfPtr<IChannel> ch = set->getOutputs(j)) {
            IntfPtr<ILimiterCompressor> dyn = preset->getDynamic(j);
            show(j + 2, ch.get(), -40.0f, dyn ? dyn->MaxLevel() : 0.0f);
        }
}

void TFormFasmer26N::MuteButtonClick() {
    IInstance* owner = InstOwner();
    // Only an owner holding a Fasmer26N preset gets mutes.
    if (!owner || !FindPart<IFasmer26NPreset>(owner)) return;
    std::uint32_t bits = 0;
    // Button n sets bit n: inputs bits 0 and 1, outputs bits 2 to 7. Muting Input 2 and Output 1
    // sends bits 1 and 2, that is 6.
    for (int n = 0; n < ChannelCount; ++n)
        if (FMuteHW[std::size_t(n)]->isChecked()) bits |= 1u << n;
    if (IntfPtr<IOSCDevice> dev = FindPart<IOSCDevice>(owner))
        dev->SendMethods({Fasmer26NMuteMethod(bits)});
}

void TFormFasmer26N::MutePressBegan() {
    // The meters are held while a press is under way so a tick cannot reset the button's checked
    // state.
    FMetersHeld = true;
    LevelsTimers->stop();
}

void TFormFasmer26N::MutePressEnded() {
    // The flag makes sure the timer restarts once per press, whichever ending event comes first.
    if (!FMetersHeld) return;
    FMetersHeld = false;
    LevelsTimers->start();
}

bool TFormFasmer26N::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // Only the mute buttons are tracked; every event still goes on to the base, so none is
    // consumed here.
    if (std::find(FMuteHW.begin(), FMuteHW.end(), AWatched) != FMuteHW.end()) {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            MutePressBegan();
            break;
        // Every way a press can end, the release among them.
        case QEvent::MouseButtonRelease:
        case QEvent::FocusOut:
        case QEvent::Hide:
        case QEvent::EnabledChange:
        case QEvent::WindowDeactivate:
        case QEvent::UngrabMouse:
            MutePressEnded();
            break;
        default:
            break;
        }
    }
    return TFormInstOwned::eventFilter(AWatched, AEvent);
}

} // namespace korvel
