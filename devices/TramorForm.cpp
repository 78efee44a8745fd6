/*
 * Builds and runs the editor form for a Tramor device. A GENERAL column holds the view choice, the
 * master strip, presets and network, and a header panel holds the DSP, GPIs and Setup views, which
 * SelectView swaps. Helper forms and per-output editor forms have their controls moved into fill
 * panels, where they take the whole area. DoSetInstanceOwner binds the form to a device instance:
 * it fills tabs, GPI buttons, lock flags and options from the model, and registers message
 * handlers that keep them current; UnregisterBlockHandlers and the destructor undo this. The
 * FUpdating counter marks changes the code makes itself, so control handlers ignore them and only
 * operator actions reach the model. GPI and LMI action lists are edited as copies in the lister
 * and written back by SaveGPI after size checks.
 */
#include "devices/TramorForm.h"

#include "blocks/ChannelGraph.h"
#include "foundation/AfterThisCall.h"
#include "ui/OperatorDialogs.h"
#include "blocks/Intf.OSC.Forms.h"
#include "blocks/VQ.DevicesHelperForm.h"
#include "blocks/VQ.Form.ConnectionEdit.h"
#include "blocks/VQ.Form.ConnectionInfo.h"
#include "devcomm/Intf.OT.Presets.h"
#include "devices/ModelRegistration.h"
#include "devices/Tramor.h"
#include "foundation/FMXClipboard.h"
#include "foundation/FlagGuard.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "ui/EditableRadioButton.h"
#include "ui/FMX.AdvTabControl.h"
#include "ui/FMX.BugSolver.Expander.h"
#include "ui/HeaderPanel.h"
#include "ui/MakeWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QChildEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace korvel {

namespace {

// A panel whose direct children fill it: the controls the host moves in take its whole area.
template <class TBase> class TFill : public TBase {
public:
    using TBase::TBase;

protected:
    // A resize re-lays the children after the base class has updated the contents rectangle.
    void resizeEvent(QResizeEvent* AEvent) override {
        TBase::resizeEvent(AEvent);
        FillChildren();
    }
    void childEvent(QChildEvent* AEvent) override {
        TBase::childEvent(AEvent);
        // Only new widget children matter; removed children and non-widget objects leave the
        // layout as it is.
        if (AEvent->type() != QEvent::ChildAdded || !AEvent->child()->isWidgetType()) return;
        // Qt can send ChildAdded while the child is still being constructed, so the fill runs
        // after the current call. The guarded pointer skips it if the panel is gone by then.
        QPointer<QWidget> self = this;
        RunAfterThisCall("TFill.FillChildren", this, [self] {
            if (self) static_cast<TFill*>(self.data())->FillChildren();
        });
    }

private:
    void FillChildren() {
        // Every direct, non-window child gets the same rectangle, so several children stack on top
        // of each other rather than share the area.
        const QRect area = this->contentsRect();
        for (QWidget* w : this->template findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->isWindow()) w->setGeometry(area);
    }
};

using TFillPanel = TFill<QWidget>;
using TFillGroup = TFill<QGroupBox>;

// Factory for the named fill panels into which the embedded forms' controls are moved.
QWidget* Panel(QWidget* AParent, const char* AName) {
    return Named(static_cast<QWidget*>(new TFillPanel(AParent)), AName);
}

// The bits of the password flags each lock box stands for, in box order.
constexpr std::uint32_t Bit(int n) {
    return std::uint32_t(1) << n;
}
// Box i is checked only when all bits of entry i are set; the fourth entry, Store Presets, stands
// for two bits.
constexpr std::array<std::uint32_t, 7> PassLockTags = {Bit(16), Bit(17), Bit(18), Bit(22) | Bit(6),
                                                       Bit(19), Bit(20), Bit(21)};
// The same bit as the last lock box (GPIs); when it is set, ShowLockFlags disables the whole GPIs
// view.
constexpr std::uint32_t GPILockBit = Bit(21);

const QString NoSpaceText =
    QStringLiteral("Not enough space to store GPI data. Remove GPI commands.");
const QString LMILevelsText =
    QStringLiteral("Invalid LMI levels. Must be integer numbers from 0 to 4000.");

// The whole number of an edit's text; nothing for other text.
std::optional<int> IntegerOf(const QString& AText) {
    bool ok = false;
    // The text is trimmed and read in base 10: " 250 " gives 250, while "25a", an empty text or a
    // value past int's range give nothing.
    const int v = AText.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

QIcon IconOf(QWidget* AForm) {
    // Forms that are not TFormInstOwned, null included, and forms whose image is null get an empty
    // icon.
    auto* owned = dynamic_cast<TFormInstOwned*>(AForm);
    const QImage image = owned ? owned->Icon() : QImage();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TFormTramor::TFormTramor(QWidget* AOwner) : TFormInstOwned(AOwner) {
    // The layouts are built before the embedded forms are created, because those forms are moved
    // into panels that the builders make.
    setObjectName(QStringLiteral("FormTramor"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(ClientWidth, ClientHeight);
    // The controls' own changes while they are built are not the operator's.
    ++FUpdating;

    // Everything hangs off BaseLayout: the fixed-width GENERAL column on the left, and MainLayout,
    // which takes the spare width (stretch 1).
    auto* full = new QVBoxLayout(FullLayout());
    full->setContentsMargins(0, 0, 0, 0);
    BaseLayout = Named(new QWidget(FullLayout()), "BaseLayout");
    full->addWidget(BaseLayout);
    auto* base = new QHBoxLayout(BaseLayout);
    base->setContentsMargins(4, 4, 4, 4);

    BuildGeneral(BaseLayout);
    base->addWidget(GeneralPanel);

    MainLayout = Named(new QWidget(BaseLayout), "MainLayout");
    auto* main = new QVBoxLayout(MainLayout);
    main->setContentsMargins(0, 0, 5, 0);
    // The three views are stacked in one header panel; SelectView shows one of them and gives the
    // header that view's name.
    AllLayout = Named(new THeaderPanel(MainLayout), "AllLayout");
    AllLayout->SetText(QStringLiteral("DSP"));
    auto* all = new QVBoxLayout(AllLayout);
    all->setContentsMargins(4, THeaderPanel::HeaderHeight + 4, 4, 4);
    BuildDSP(AllLayout);
    BuildGPIs(AllLayout);
    BuildOptions(AllLayout);
    all->addWidget(DSPLayout);
    all->addWidget(GPIsLayout);
    all->addWidget(OptionsLayout);
    main->addWidget(AllLayout);
    base->addWidget(MainLayout, 1);

    // The embedded forms: their controls go into the form's layouts.
    IntfPtr<ITolvanMain> host = GetTolvanMain();
    // Each helper form is created hidden; only its controls are shown, once the host moves them
    // into a panel. Without a host they stay in their hidden forms.
    FAuxForm = new TFormDevicesHelper(this);
    FAuxForm->hide();
    FConnectionEdit = new TFormConnectionEdit(this);
    FConnectionEdit->hide();
    FConnectionInfo = new TFormConnectionInfo(this);
    FConnectionInfo->hide();
    FChannelResponse = new TChannelGraph(this);
    FChannelResponse->hide();
    if (host) {
        host->MoveChildControls(FAuxForm, PresetsLayout, 0);
        host->MoveChildControls(FConnectionEdit, ConnectionSettingsGB, 0);
        host->MoveChildControls(FConnectionInfo, NetworkLayout, 0);
        host->MoveChildControls(FChannelResponse, ResponseLayout, 0);
    }
    // The response chart is set to show output channels.
    FChannelResponse->SelectDirection(ctOutput);

    Expander1->SetOnExpand([this](QObject*) {
        // Only opening the expander is reported to the host; closing it does nothing.
        if (!Expander1->IsExpanded()) return;
        if (IntfPtr<ITolvanMain> h = GetTolvanMain()) h->ResponseExpanderOpened();
    });

    // The action-list editor.
    if (CreateOSCMethodListerForm) FGPIForm = CreateOSCMethodListerForm();
    if (FGPIForm) {
        if (QWidget* lister = FGPIForm->Form()) {
            // The lister becomes a plain child widget of its fill panel, which then sizes it to
            // the panel's whole area.
            lister->setParent(GPIFormLayout);
            lister->setWindowFlags(Qt::Widget);
            lister->show();
        }
        // The lister forgets its edits once Save is pressed; a refused save keeps them
        // marked here, so that leaving the list still offers to save them.
        FGPIForm->SetOnMethodsSave([this](QObject*) {
            GuardedCall("TFormTramor.SaveGPI", [this] { FGPISaveRefused = !SaveGPI(); });
        });
        // A check that fails counts as a refusal, so an action whose size cannot be measured is
        // not added.
        FGPIForm->SetOnCanAddMethod([this](IOSCMethodListerForm*, bool& AAllowed,
                                           IOSCMethod* AMethod) {
            if (!GuardedCall("TFormTramor.CanAddGPI", [&] { CanAddGPIMethod(AAllowed, AMethod); }))
                AAllowed = false;
        });
    }

    // Any clipboard change re-evaluates whether Paste can be used for the selected output.
    if (host) host->RegisterClipboardListener(this, [this] { UpdatePasteButton(); });

    // The toggle of ViewRB[0] in BuildGeneral could not reach the layouts, which did not exist
    // yet. The GPIs and Setup views are therefore hidden here, to match the checked DSP view.
    LMIOptionsGB->hide();
    GPIsLayout->hide();
    OptionsLayout->hide();
    setVisible(false);
    --FUpdating;
}

TFormTramor::~TFormTramor() {
    // The counter is raised and never lowered, so signals fired during teardown are ignored by the
    // control handlers.
    ++FUpdating;
    GuardedCall("TFormTramor.Destroy", [&] {
        IntfPtr<ITolvanMain> host = GetTolvanMain();
        if (host) host->UnregisterClipboardListener(this);
        // Message handlers go first, so that no message reaches editors that are about to be
        // freed.
        UnregisterBlockHandlers();
        // The strips go back to their forms, the editors leave the layouts; all are freed.
        for (auto [control, form] :
             {std::pair{FMasterGainsObject, FOutputGains},
              std::pair{FOutputGainsObject, FOutputGains}, std::pair{FMixerObject, FMixer}})
            if (control && form) control->setParent(form);
        // Each editor form gets its controls back from the layout before it is deleted, so the
        // controls go with their form and are not left in this form's layouts.
        for (auto [layout, form] :
             {std::pair{XOverLayout, &FXOverForm}, std::pair{EQLayout, &FEQForm},
              std::pair{LimiterLayout, &FLimiterForm}}) {
            if (!*form) continue;
            if (host) host->MoveChildControls(layout, *form, 0);
            delete *form;
            *form = nullptr;
        }
        delete FOutputGains;
        FOutputGains = nullptr;
        delete FMixer;
        FMixer = nullptr;
        if (host) {
            host->MoveChildControls(PresetsLayout, FAuxForm, 0);
            host->MoveChildControls(ResponseLayout, FChannelResponse, 0);
            host->MoveChildControls(ConnectionSettingsGB, FConnectionEdit, 0);
            host->MoveChildControls(NetworkLayout, FConnectionInfo, 0);
        }
        // Clearing the owner detaches the helper forms from the device instance before this form
        // goes.
        for (TFormInstOwned* f : std::initializer_list<TFormInstOwned*>{
                 FAuxForm, FConnectionEdit, FConnectionInfo, FChannelResponse})
            f->SetInstOwner(nullptr);
        // The callbacks are cleared before the lister is released, so it cannot call into a form
        // being destroyed. Taking its widget out of GPIFormLayout keeps Qt's deletion of children
        // from freeing it, which leaves its lifetime to FGPIForm.
        if (FGPIForm) {
            FGPIForm->SetOnCanAddMethod({});
            FGPIForm->SetOnMethodsSave({});
            if (QWidget* lister = FGPIForm->Form()) lister->setParent(nullptr);
        }
        FGPIForm.reset();
    });
}

HResult TFormTramor::QueryInterface(const TGUID& iid, void** obj) {
    // Only ISizeConstraint is answered here. A null out-pointer, and every other interface, go to
    // the base class.
    if (obj && iid == ISizeConstraint::IID) {
        *obj = static_cast<ISizeConstraint*>(this);
        return S_OK;
    }
    return TFormInstOwned::QueryInterface(iid, obj);
}

void TFormTramor::BuildGeneral(QWidget* AParent) {
    GeneralPanel = Named(new THeaderPanel(AParent), "GeneralPanel");
    GeneralPanel->SetText(QStringLiteral("GENERAL"));
    GeneralPanel->setFixedWidth(330);
    auto* box = new QVBoxLayout(GeneralPanel);
    box->setContentsMargins(4, THeaderPanel::HeaderHeight + 4, 4, 4);

    auto* view = Named(new QGroupBox(QStringLiteral("View"), GeneralPanel), "ViewGB");
    auto* views = new QHBoxLayout(view);
    auto* group = new QButtonGroup(view);
    // Button i selects view i (0 DSP, 1 GPIs, 2 Setup); only the button that turns on acts.
    const char* viewTexts[] = {"DSP", "GPIs", "Setup"};
    for (int i = 0; i < 3; ++i) {
        auto* rb = new QRadioButton(QString::fromLatin1(viewTexts[i]), view);
        rb->setObjectName(QStringLiteral("ViewRB%1").arg(i + 1));
        group->addButton(rb);
        views->addWidget(rb);
        ViewRB[static_cast<std::size_t>(i)] = rb;
        connect(rb, &QRadioButton::toggled, this, [this, i](bool AOn) {
            if (AOn) GuardedCall("TFormTramor.View", [&] { SelectView(i); });
        });
    }
    // This toggle arrives before DSPLayout exists, so SelectView returns at once.
    ViewRB[0]->setChecked(true);
    box->addWidget(view);

    auto* master = Named(new QGroupBox(QStringLiteral("MASTER"), GeneralPanel), "MasterGB");
    auto* masterBox = new QVBoxLayout(master);
    masterBox->setContentsMargins(2, 2, 2, 2);
    // PlaceMasterStrip puts the master output strip into this panel.
    MasterLayout = Panel(master, "MasterLayout");
    MasterLayout->setMinimumSize(90, 250);
    masterBox->addWidget(MasterLayout, 0, Qt::AlignHCenter);
    box->addWidget(master);

    // The constructor moves the helper form's controls and the connection info's controls into
    // these two panels.
    PresetsLayout = Panel(GeneralPanel, "PresetsLayout");
    PresetsLayout->setMinimumHeight(210);
    box->addWidget(PresetsLayout);
    NetworkLayout = Panel(GeneralPanel, "NetworkLayout");
    NetworkLayout->setMinimumHeight(130);
    box->addWidget(NetworkLayout);
    box->addStretch();
}

// Builds the output tabs with Copy and Paste, the level strip, the four editor pages and the
// response expander. SelectOutput later fills their fill panels.
void TFormTramor::BuildDSP(QWidget* AParent) {
    DSPLayout = Named(new QWidget(AParent), "DSPLayout");
    auto* dsp = new QVBoxLayout(DSPLayout);
    dsp->setContentsMargins(0, 0, 0, 0);

    // The outputs' tabs, then copy and paste of the selected output.
    auto* row = new QHBoxLayout();
    OutputsTabControl = Named(new TAdvTabcontrol(DSPLayout), "OutputsTabControl");
    // Eight tabs of 96 give a fixed width of 768.
    constexpr int TabWidth = 96, TabHeight = 26;
    OutputsTabControl->setFixedSize(8 * TabWidth, TabHeight);
    for (int i = 0; i < 8; ++i) {
        auto* tab = new TEditableAdvTabRadioButton(OutputsTabControl);
        tab->setObjectName(QStringLiteral("ChannelTRB%1").arg(i + 1));
        // The Tag is the output index, 0 to 7.
        tab->setProperty("Tag", i);
        tab->setGeometry(i * TabWidth, 0, TabWidth, TabHeight);
        tab->SetText(QStringLiteral("Output %1").arg(i + 1));
        // Renaming a tab renames the model's output channel; ChannelRenamed ignores it while
        // FUpdating is raised.
        tab->SetOnSetText([this, i](QObject*) {
            GuardedCall("TFormTramor.ChannelName", [&] {
                ChannelRenamed(i, ChannelTRB[static_cast<std::size_t>(i)]->Text());
            });
        });
        ChannelTRB[static_cast<std::size_t>(i)] = tab;
    }
    // The last tab's edit looks like the buttons.
    ChannelTRB[7]->Edit()->setProperty("StyleLookup", QStringLiteral("processtc_buttonstyle"));
    OutputsTabControl->AdoptChildren();
    OutputsTabControl->SetAutoSort(taHorizontal);
    // Changing the tab selects that output. SelectOutput sets the active tab itself, and its
    // FChannelUpdating guard stops that from calling back in.
    OutputsTabControl->SetOnChange([this](QObject*) {
        GuardedCall("TFormTramor.OutputTab",
                    [this] { SelectOutput(OutputsTabControl->ActiveTab()); });
    });
    row->addWidget(OutputsTabControl);
    CopyButton = MakeButton(DSPLayout, "CopyButton", QStringLiteral("Copy"));
    PasteButton = MakeButton(DSPLayout, "PasteButton", QStringLiteral("Paste"));
    for (QPushButton* b : {CopyButton, PasteButton}) {
        b->setFixedSize(60, TabHeight);
        row->addWidget(b);
    }
    // Only UpdatePasteButton enables this, once there is a channel and a matching clipboard
    // format.
    PasteButton->setEnabled(false);
    connect(CopyButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormTramor.Copy", [this] { CopyChannel(); }); });
    connect(PasteButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormTramor.Paste", [this] { PasteChannel(); }); });
    row->addStretch();
    dsp->addLayout(row);

    // The level strip beside the selected output's editors.
    auto* editors = new QHBoxLayout();
    GainGB = Named(new QGroupBox(QStringLiteral("Level"), DSPLayout), "GainGB");
    auto* gain = new QVBoxLayout(GainGB);
    gain->setContentsMargins(2, 2, 2, 2);
    GainLayout = Panel(GainGB, "GainLayout");
    GainLayout->setFixedWidth(90);
    gain->addWidget(GainLayout);
    editors->addWidget(GainGB);

    ChannelsTabControl = Named(new TAdvTabcontrol(DSPLayout), "ChannelsTabControl");
    ChannelsTabControl->setFixedHeight(420);
    ChannelsTabControl->setMinimumWidth(760);
    ChannelsTabControl->setContentsMargins(0, 0, 4, 0);
    // One row per editor page, with pointers to the members that receive the button and its fill
    // panel.
    struct TPage {
        const char* Button;
        const char* Text;
        const char* Layout;
        TAdvTabButton** ButtonField;
        QWidget** LayoutField;
    };
    const TPage pages[] = {
        {"EQTabButton", "EQ", "EQLayout", &EQTabButton, &EQLayout},
        {"MixerTabButton", "Mixer", "MixerLayout", &MixerTabButton, &MixerLayout},
        {"XOverTabButton", "XOver", "XOverLayout", &XOverTabButton, &XOverLayout},
        {"LimiterTabButton", "Limiter", "LimiterLayout", &LimiterTabButton, &LimiterLayout},
    };
    int x = 0;
    for (const TPage& p : pages) {
        auto* button = Named(new TAdvTabButton(ChannelsTabControl), p.Button);
        button->setText(QString::fromLatin1(p.Text));
        // The buttons sit side by side: EQ at x 0, Mixer at 100, XOver at 200, Limiter at 300.
        button->setGeometry(x, 0, 100, TabHeight);
        button->setIconSize(QSize(18, 18));
        x += 100;
        QWidget* page = button->GetContent();
        auto* pageBox = new QVBoxLayout(page);
        // The page's top margin of TabHeight + 2 (28) keeps the fill panel below the tab buttons.
        pageBox->setContentsMargins(0, TabHeight + 2, 0, 0);
        QWidget* layout = Panel(page, p.Layout);
        pageBox->addWidget(layout);
        *p.ButtonField = button;
        *p.LayoutField = layout;
    }
    ChannelsTabControl->AdoptChildren();
    ChannelsTabControl->SetAutoSort(taHorizontal);
    ChannelsTabControl->SetActiveTab(0);
    // The tab icons follow the editor forms on show, which SelectOutput replaces.
    ChannelsTabControl->SetOnChange([this](QObject*) { UpdateTabIcons(); });
    editors->addWidget(ChannelsTabControl, 1);
    dsp->addLayout(editors);

    // Created hidden and not added to any layout.
    ChannelsLayout = Named(new QWidget(DSPLayout), "ChannelsLayout");
    ChannelsLayout->hide();

    Expander1 = Named(new TExpander(DSPLayout), "Expander1");
    Expander1->SetText(QStringLiteral("Complete Response"));
    auto* content = new QVBoxLayout(Expander1->Content());
    content->setContentsMargins(0, 0, 0, 0);
    // The constructor moves the response chart's controls into this panel.
    ResponseLayout = Panel(Expander1->Content(), "ResponseLayout");
    content->addWidget(ResponseLayout);
    Expander1->setMinimumHeight(120);
    dsp->addWidget(Expander1, 1);
}

// Builds the GPI and LMI choice, the event choice, the LMI options, the GPI state buttons and the
// panel that hosts the action lister.
void TFormTramor::BuildGPIs(QWidget* AParent) {
    GPIsLayout = Named(new QWidget(AParent), "GPIsLayout");
    auto* row = new QHBoxLayout(GPIsLayout);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout();

    GPIsGB = Named(new QGroupBox(QStringLiteral("GPIs"), GPIsLayout), "GPIsGB");
    auto* gpis = new QVBoxLayout(GPIsGB);
    auto* gpiGroup = new QButtonGroup(GPIsGB);
    // Thirteen buttons: index 0 is LMI with Tag -1, and index n is GPI n with Tag n - 1, the entry
    // number the model uses.
    for (int i = 0; i <= 12; ++i) {
        auto* rb = new QRadioButton(
            i == 0 ? QStringLiteral("LMI") : QStringLiteral("GPI %1").arg(i), GPIsGB);
        rb->setObjectName(QStringLiteral("GPIRB%1").arg(i));
        rb->setProperty("Tag", i - 1);
        gpiGroup->addButton(rb);
        gpis->addWidget(rb);
        GPIRB[static_cast<std::size_t>(i)] = rb;
        connect(rb, &QRadioButton::toggled, this, [this, i](bool AOn) {
            // Changes made by the code (FUpdating raised) do not switch lists.
            if (!AOn || FUpdating > 0) return;
            GuardedCall("TFormTramor.GPI", [&] { SelectGPIList(i - 1, CheckedEventTag()); });
        });
    }
    // GPI 1 (Tag 0) is the first list shown. Its toggle is ignored because FUpdating is raised
    // during construction.
    GPIRB[1]->setChecked(true);
    column->addWidget(GPIsGB);

    auto* events = Named(new QGroupBox(QStringLiteral("Event"), GPIsLayout), "GPIEventsGB");
    auto* eventBox = new QVBoxLayout(events);
    auto* eventGroup = new QButtonGroup(events);
    GPIEventRB1 = Named(new QRadioButton(QStringLiteral("On Activate"), events), "GPIEventRB1");
    GPIEventRB2 = Named(new QRadioButton(QStringLiteral("On Deactivate"), events), "GPIEventRB2");
    // The event tags are 0 for On Activate and 1 for On Deactivate, matching CheckedEventTag.
    int tag = 0;
    for (QRadioButton* rb : {GPIEventRB1, GPIEventRB2}) {
        rb->setProperty("Tag", tag++);
        eventGroup->addButton(rb);
        eventBox->addWidget(rb);
        connect(rb, &QRadioButton::toggled, this, [this](bool AOn) {
            if (!AOn || FUpdating > 0) return;
            GuardedCall("TFormTramor.GPIEvent",
                        [&] { SelectGPIList(CheckedGPITag(), CheckedEventTag()); });
        });
    }
    GPIEventRB1->setChecked(true);
    column->addWidget(events);

    LMIOptionsGB = Named(new QGroupBox(QStringLiteral("LMI Options"), GPIsLayout), "LMIOptionsGB");
    auto* lmi = new QVBoxLayout(LMIOptionsGB);
    LMIEnabledCB = Named(new QCheckBox(QStringLiteral("Enabled"), LMIOptionsGB), "LMIEnabledCB");
    lmi->addWidget(LMIEnabledCB);
    for (auto [edit, name, text] :
         {std::tuple{&LMILowLevelEdit, "LMILowLevelEdit", "Low Level"},
          std::tuple{&LMIHighLevelEdit, "LMIHighLevelEdit", "High Level"}}) {
        auto* line = new QHBoxLayout();
        line->addWidget(new QLabel(QString::fromLatin1(text), LMIOptionsGB));
        *edit = MakeEdit(LMIOptionsGB, name);
        (*edit)->setText(QStringLiteral("0"));
        line->addWidget(*edit);
        lmi->addLayout(line);
        // Only operator edits mark the LMI settings as changed; ShowGPIEntry sets its values with
        // FUpdating raised.
        connect(*edit, &QLineEdit::textChanged, this, [this] {
            if (FUpdating == 0) FLMIHasChanged = true;
        });
    }
    connect(LMIEnabledCB, &QCheckBox::toggled, this, [this] {
        if (FUpdating == 0) FLMIHasChanged = true;
    });
    column->addWidget(LMIOptionsGB);

    GPIDirectionGB =
        Named(new QGroupBox(QStringLiteral("GPI State"), GPIsLayout), "GPIDirectionGB");
    auto* dir = new QVBoxLayout(GPIDirectionGB);
    auto* dirGroup = new QButtonGroup(GPIDirectionGB);
    // Button i's index is cast to TGPIOState by GPIStateChosen, and ShowGPIState checks button i
    // for state i, so this order must follow that type's values.
    const char* dirTexts[] = {"Input", "Output Active", "Output Inactive"};
    for (int i = 0; i < 3; ++i) {
        auto* rb = new QRadioButton(QString::fromLatin1(dirTexts[i]), GPIDirectionGB);
        rb->setObjectName(QStringLiteral("GPIDirectionRB%1").arg(i + 1));
        rb->setProperty("Tag", i);
        dirGroup->addButton(rb);
        dir->addWidget(rb);
        GPIDirectionRB[static_cast<std::size_t>(i)] = rb;
        connect(rb, &QRadioButton::toggled, this, [this, i](bool AOn) {
            if (!AOn || FUpdating > 0) return;
            GuardedCall("TFormTramor.GPIState", [&] { GPIStateChosen(i); });
        });
    }
    GPIDirectionRB[0]->setChecked(true);
    column->addWidget(GPIDirectionGB);
    column->addStretch();
    row->addLayout(column);

    // The OSC method lister is put into this panel.
    GPIFormLayout = Panel(GPIsLayout, "GPIFormLayout");
    GPIFormLayout->setMinimumSize(582, 483);
    row->addWidget(GPIFormLayout, 1);
}

// Builds the password lock, the device options with the UART baud rate, and the fill group that
// hosts the connection editor.
void TFormTramor::BuildOptions(QWidget* AParent) {
    OptionsLayout = Named(new QWidget(AParent), "OptionsLayout");
    auto* row = new QHBoxLayout(OptionsLayout);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout();

    auto* lock = Named(new QGroupBox(QStringLiteral("Password Lock"), OptionsLayout), "PasswordGB");
    auto* lockBox = new QVBoxLayout(lock);
    PassLocksLayout = Named(new QWidget(lock), "PassLocksLayout");
    auto* boxes = new QVBoxLayout(PassLocksLayout);
    boxes->setContentsMargins(0, 0, 0, 0);
    const char* lockTexts[] = {"Input Mixer", "CrossOvers",   "Equalizers", "Store Presets",
                               "Limiters",    "Output Gains", "GPIs"};
    // Each box carries its bits from PassLockTags as Tag, in the same order as the texts.
    for (int i = 0; i < 7; ++i) {
        auto* cb = new QCheckBox(QString::fromLatin1(lockTexts[i]), PassLocksLayout);
        cb->setObjectName(QStringLiteral("PassLockCB%1").arg(i + 1));
        cb->setProperty("Tag", static_cast<uint>(PassLockTags[static_cast<std::size_t>(i)]));
        boxes->addWidget(cb);
        PassLockCB[static_cast<std::size_t>(i)] = cb;
    }
    lockBox->addWidget(PassLocksLayout);
    for (auto [edit, name, text] :
         {std::tuple{&PassLockEdit1, "PassLockEdit1", "New Password"},
          std::tuple{&PassLockEdit2, "PassLockEdit2", "Retype Password"}}) {
        lockBox->addWidget(new QLabel(QString::fromLatin1(text), lock));
        *edit = MakeEdit(lock, name);
        // Typed blind; no copy, no completion, no input-method memory.
        (*edit)->setEchoMode(QLineEdit::Password);
        (*edit)->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                     Qt::ImhNoPredictiveText | Qt::ImhDigitsOnly);
        (*edit)->setContextMenuPolicy(Qt::NoContextMenu);
        lockBox->addWidget(*edit);
    }
    LockButton = MakeButton(lock, "LockButton", QStringLiteral("Lock"));
    lockBox->addWidget(LockButton);
    connect(LockButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormTramor.Lock", [this] { LockClicked(); }); });
    column->addWidget(lock);

    auto* options = Named(new QGroupBox(QStringLiteral("Options"), OptionsLayout), "OptionsGB");
    auto* optionsBox = new QVBoxLayout(options);
    OptionsCB1 =
        Named(new QCheckBox(QStringLiteral("Disable front pannel (Tramor 8 only)"), options),
              "OptionsCB1");
    OptionsCB2 =
        Named(new QCheckBox(QStringLiteral("Disable serial port (Tramor MX Only)"), options),
              "OptionsCB2");
    // The tags are the option bits: 1 for the front panel, 2 for the serial port.
    OptionsCB1->setProperty("Tag", 1);
    OptionsCB2->setProperty("Tag", 2);
    optionsBox->addWidget(OptionsCB1);
    optionsBox->addWidget(OptionsCB2);
    optionsBox->addWidget(new QLabel(QStringLiteral("UART Baudrate"), options));
    UartBaudRateEdit = MakeEdit(options, "UartBaudRateEdit", QStringLiteral("4800"));
    optionsBox->addWidget(UartBaudRateEdit);
    ApplyOptionsButton = MakeButton(options, "ApplyOptionsButton", QStringLiteral("Apply"));
    optionsBox->addWidget(ApplyOptionsButton);
    connect(ApplyOptionsButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormTramor.Options", [this] { ApplyOptionsClicked(); }); });
    column->addWidget(options);
    column->addStretch();
    row->addLayout(column);

    // A fill group, so the connection editor's controls take the whole box.
    ConnectionSettingsGB = Named(static_cast<QGroupBox*>(new TFillGroup(
                                     QStringLiteral("Connection Settings"), OptionsLayout)),
                                 "ConnectionSettingsGB");
    ConnectionSettingsGB->setMinimumSize(600, 420);
    row->addWidget(ConnectionSettingsGB, 1, Qt::AlignTop);
}

// ---------------------------------------------------------------------------------------------
// The model

IntfPtr<ITramor> TFormTramor::Tramor() const {
    // The owner is looked up on every call and nothing is cached; with no owner the result is
    // empty.
    IInstance* owner = const_cast<TFormTramor*>(this)->InstOwner();
    return owner ? FindPart<ITramor>(owner) : IntfPtr<ITramor>();
}

IntfPtr<IDevice> TFormTramor::Device() const {
    IInstance* owner = const_cast<TFormTramor*>(this)->InstOwner();
    return owner ? FindPart<IDevice>(owner) : IntfPtr<IDevice>();
}

IntfPtr<IHasChannels> TFormTramor::Channels() const {
    IInstance* owner = const_cast<TFormTramor*>(this)->InstOwner();
    return owner ? FindPart<IHasChannels>(owner) : IntfPtr<IHasChannels>();
}

IntfPtr<ITramorPreset> TFormTramor::Preset() const {
    IInstance* owner = const_cast<TFormTramor*>(this)->InstOwner();
    if (!owner) return {};
    // Search order: the owner itself, then the live preset of its bank, then the first child that
    // has the part.
    if (IntfPtr<ITramorPreset> preset = FindPart<ITramorPreset>(owner)) return preset;
    // The live preset of the bank holds the blocks.
    if (IntfPtr<IPreseteable> bank = FindPart<IPreseteable>(owner))
        if (IntfPtr<IPreset> live = bank->PresetLive())
            if (IntfPtr<ITramorPreset> preset = FindPart<ITramorPreset>(live->PresetInstance()))
                return preset;
    for (int i = 0; i < owner->ChildsCount(); ++i)
        if (IntfPtr<ITramorPreset> preset = FindPart<ITramorPreset>(owner->getChilds(i).get()))
            return preset;
    return {};
}

IntfPtr<IChannel> TFormTramor::SelectedChannel() const {
    IntfPtr<IHasChannels> set = Channels();
    // FChannel stays -1 until SelectOutput has placed an output.
    return set ? set->getOutputs(FChannel) : IntfPtr<IChannel>();
}

void TFormTramor::Message(const QString& AText) {
    ShowFormMessage(this, AText);
}

void TFormTramor::DoSetInstanceOwner(IInstance* AOwner) {
    // Handlers on the previous owner's blocks are removed before the owner changes, because they
    // were registered on that owner's servers.
    UnregisterBlockHandlers();
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    // The helper forms follow the same owner. A null owner detaches them and stops here, leaving
    // the controls showing their last values.
    for (TFormInstOwned* f : std::initializer_list<TFormInstOwned*>{
             FAuxForm, FConnectionEdit, FConnectionInfo, FChannelResponse})
        f->SetInstOwner(AOwner);
    if (!AOwner) return;

    // Everything shown below is set with FUpdating raised, so the toggles and edits it causes are
    // not sent back to the model.
    ++FUpdating;
    const TScopeExit done("TFormTramor.DoSetInstanceOwner", [this] { --FUpdating; });

    // Tab texts come from the outputs' names; a missing output leaves its tab text as it was.
    if (IntfPtr<IHasChannels> set = Channels())
        for (int i = 0; i < 8; ++i)
            if (IntfPtr<IChannel> ch = set->getOutputs(i))
                ChannelTRB[static_cast<std::size_t>(i)]->SetText(ch->ChName());
    // With FChannel reset, an owner without a preset leaves no output selected, since SelectOutput
    // then returns before setting it.
    FChannel = -1;
    SelectOutput(0);
    PlaceMasterStrip();

    IntfPtr<ITramor> tramor = Tramor();
    const int gpis = tramor ? tramor->GetGPICount() : 0;
    // LMI always shows. GPI buttons show up to the device's count, so a count of 4 shows GPI 1 to
    // GPI 4; with no model none show.
    for (int i = 1; i <= 12; ++i)
        GPIRB[static_cast<std::size_t>(i)]->setVisible(i <= gpis);
    if (IntfPtr<IDevice> dev = Device()) {
        ShowLockFlags(dev->GetPasswordFlags());
        ShowOptions(dev->GetOptions());
        // Reset first, so no record from a previous device is kept.
        FDevInfo = TDevInfo();
        // The registry's record; the program's own record before registration has run.
        if (!GetDevInfo || !GetDevInfo(dev->GetDevType(), FDevInfo))
            ModelRecord(dev->GetDevType(), FDevInfo);
        // The lister's editor is given the OSC methods of this device model to choose from.
        if (FGPIForm)
            if (IntfPtr<IOSCMethodEditorForm> editor = FGPIForm->OSCMethodsEditor())
                editor->SetOSCMethods(FDevInfo.OSCMethods.data(),
                                      static_cast<int>(FDevInfo.OSCMethods.size()));
    }
    ShowBaudRate();

    IntfPtr<IMsgServer> server = AOwner->MsgServer();
    if (server) {
        // Accepts a message whose first parameter points to this form's instance owner.
        auto mine = [this](TMsgParams AParams) {
            return !AParams.empty() && AParams[0] &&
                   *static_cast<IInstance* const*>(AParams[0]) == InstOwner();
        };
        auto myDevice = [this](TMsgParams AParams) {
            IntfPtr<IDevice> dev = Device();
            return dev && !AParams.empty() && AParams[0] &&
                   *static_cast<IDevice* const*>(AParams[0]) == dev.get();
        };
        // A missing parameter gives -2, which matches neither an entry (-1 upward) nor an event (0
        // or 1).
        auto intAt = [](TMsgParams AParams, std::size_t AIndex) {
            return AParams.size() > AIndex && AParams[AIndex]
                       ? *static_cast<const int*>(AParams[AIndex])
                       : -2;
        };
        server->RegisterMsgHandler(
            msgChannelNameChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                // Accepts only output channels 0 to 7 that belong to this owner's channel set. The
                // tab text is replaced only when it differs.
                if (AParams.empty() || !AParams[0]) return;
                IChannel* ch = *static_cast<IChannel* const*>(AParams[0]);
                if (!ch || ch->ChType() != ctOutput || ch->ChIndex() < 0 || ch->ChIndex() > 7)
                    return;
                IntfPtr<IHasChannels> set = Channels();
                if (!set || set->getOutputs(ch->ChIndex()).get() != ch) return;
                TEditableAdvTabRadioButton* tab =
                    ChannelTRB[static_cast<std::size_t>(ch->ChIndex())];
                if (tab->Text() != ch->ChName()) tab->SetText(ch->ChName());
            },
            MsgOwner(), nullptr);
        server->RegisterMsgHandler(
            msgTramorGPIActions,
            [this, mine, intAt](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                if (!mine(AParams)) return;
                IntfPtr<ITramor> t = Tramor();
                if (!t) return;
                // The model numbers the LMI after the last GPI: with 12 GPIs, entry 12 becomes -1,
                // the LMI's number here.
                int entry = intAt(AParams, 1);
                if (entry == t->GetGPICount()) entry = -1;
                // Only the list on display is reloaded.
                if (entry != FGPI || intAt(AParams, 2) != FGPIEvent) return;
                GuardedCall("TFormTramor.GPIActions", [this] { ShowGPIEntry(); });
            },
            MsgOwner(), nullptr);
        server->RegisterMsgHandler(
            msgTramorGPIState,
            [this, mine, intAt](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                // The state is shown only for the GPI on display, never for the LMI.
                if (mine(AParams) && intAt(AParams, 1) == FGPI && FGPI >= 0)
                    GuardedCall("TFormTramor.GPIState", [this] { ShowGPIState(); });
            },
            MsgOwner(), nullptr);
        server->RegisterMsgHandler(
            msgTramorUART,
            [this, mine](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                if (mine(AParams)) ShowBaudRate();
            },
            MsgOwner(), nullptr);
        // Device-level messages carry the device pointer first and the 32-bit value second.
        server->RegisterMsgHandler(
            msgDevPasswordFlags,
            [this, myDevice](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                if (myDevice(AParams) && AParams.size() > 1 && AParams[1])
                    ShowLockFlags(*static_cast<const std::uint32_t*>(AParams[1]));
            },
            MsgOwner(), nullptr);
        server->RegisterMsgHandler(
            msgDevOptions,
            [this, myDevice](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                if (myDevice(AParams) && AParams.size() > 1 && AParams[1])
                    ShowOptions(*static_cast<const std::uint32_t*>(AParams[1]));
            },
            MsgOwner(), nullptr);
    }
    RegisterBlockHandlers();

    // The selected list, as the buttons show it.
    if (CheckedGPITag() >= gpis) GPIRB[1]->setChecked(true);
    // SelectGPIList runs with the counter back at its outer level, then it is raised again for the
    // scope exit. From an outer 0 the counter goes 1, 0 for the call, 1, and 0 at exit.
    --FUpdating;
    SelectGPIList(CheckedGPITag(), CheckedEventTag());
    ++FUpdating;
}

void TFormTramor::RegisterBlockHandlers() {
    IInstance* owner = InstOwner();
    IntfPtr<ITramorPreset> preset = Preset();
    // Each server registered on is kept in FBlockServers, so UnregisterBlockHandlers can drop this
    // form's handlers from every one of them.
    auto listen = [this](IInterface* ABlock, const TGUID& AType, TMsgHandler AHandler) {
        IntfPtr<IInstance> inst = FindPart<IInstance>(ABlock);
        IntfPtr<IMsgServer> server = inst ? inst->MsgServer() : nullptr;
        // A block without an instance or message server is skipped.
        if (!server) return;
        server->RegisterMsgHandler(AType, AHandler, MsgOwner(), nullptr);
        FBlockServers.push_back(server);
    };
    auto redraw = [this](int AIndex) {
        GuardedCall("TFormTramor.Response", [&] { FChannelResponse->ChannelChanged(AIndex); });
    };
    if (IntfPtr<IPreseteable> bank = FindPart<IPreseteable>(owner))
        if (IntfPtr<IMsgServer> server = bank->MsgServer()) {
            // An edit of the live preset redraws all channels (-1).
            server->RegisterMsgHandler(
                msgPresetLiveEditChanged,
                [redraw](IMsgServer*, const TGUID&, void*, TMsgParams) { redraw(-1); }, MsgOwner(),
                nullptr);
            FBlockServers.push_back(server);
        }
    // Without a preset, only the bank's handler is registered.
    if (!preset) return;
    for (int i = 0; i < 8; ++i) {
        // Output i's crossover and equalizer both redraw channel i.
        auto handler = [redraw, i](IMsgServer*, const TGUID&, void*, TMsgParams) { redraw(i); };
        listen(preset->XOver(i).get(), msgFreqResponseChanged, handler);
        listen(preset->Equalizer(i).get(), msgFreqResponseChanged, handler);
    }
    listen(preset->OutputGains().get(), msgFreqResponseChanged,
           [redraw](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
               // The channel the message names; -1 (the master) changes them all.
               redraw(AParams.size() > 1 && AParams[1] ? *static_cast<const int*>(AParams[1]) : -1);
           });
}

void TFormTramor::UnregisterBlockHandlers() {
    for (const IntfPtr<IMsgServer>& s : FBlockServers)
        s->UnregisterMsgOwner(MsgOwner());
    FBlockServers.clear();
}

// ---------------------------------------------------------------------------------------------
// DSP

void TFormTramor::SelectOutput(int AIndex) {
    // Indices outside 0 to 7 are ignored, as is a call made while this one is running.
    if (AIndex < 0 || AIndex > 7 || FChannelUpdating) return;
    const TFlagGuard channelUpdating(FChannelUpdating);
    OutputsTabControl->SetActiveTab(AIndex);
    IntfPtr<ITramorPreset> preset = Preset();
    if (!preset) return;
    // The editor forms for output AIndex's crossover, equalizer and dynamics go into their pages'
    // fill panels.
    PlaceInstanceForm(preset->XOver(AIndex).get(), FXOverForm, XOverLayout);
    PlaceInstanceForm(preset->Equalizer(AIndex).get(), FEQForm, EQLayout);
    PlaceInstanceForm(preset->Dynamic(AIndex).get(), FLimiterForm, LimiterLayout);
    IInterface* gains = preset->OutputGains().get();
    IInterface* mixer = preset->Mixer().get();
    // The gains and mixer forms get no layout of their own; only the selected output's strip from
    // each is placed, the gains strip in the level box and the mixer strip in its page.
    PlaceInstanceForm(gains, FOutputGains, nullptr);
    PlaceInstanceForm(mixer, FMixer, nullptr);
    PlaceChannelControl(gains, FOutputGains, GainLayout, ctOutput, AIndex, {FMasterGainsObject},
                        FOutputGainsObject);
    PlaceSingleChannelControl(mixer, FMixer, MixerLayout, ctOutput, AIndex, FMixerObject);
    // FChannel is set only after all editors are placed, so the Paste check below sees the new
    // output.
    FChannel = AIndex;
    FChannelResponse->SelectChannel(AIndex);
    UpdateTabIcons();
    UpdatePasteButton();
}

void TFormTramor::PlaceMasterStrip() {
    IntfPtr<ITramorPreset> preset = Preset();
    if (!preset) return;
    IInterface* gains = preset->OutputGains().get();
    PlaceInstanceForm(gains, FOutputGains, nullptr);
    // Channel -1 is the master strip; it goes into the GENERAL column instead of the level box.
    PlaceChannelControl(gains, FOutputGains, MasterLayout, ctOutput, -1, {FOutputGainsObject},
                        FMasterGainsObject);
}

void TFormTramor::UpdateTabIcons() {
    EQTabButton->setIcon(IconOf(FEQForm));
    MixerTabButton->setIcon(IconOf(FMixer));
    XOverTabButton->setIcon(IconOf(FXOverForm));
    LimiterTabButton->setIcon(IconOf(FLimiterForm));
}

void TFormTramor::UpdatePasteButton() {
    // Paste is possible only when the selected channel supports XML editing and the clipboard
    // holds that channel's format.
    IntfPtr<IXMLEdit> edit = FindPart<IXMLEdit>(SelectedChannel().get());
    TClipboard* clipboard = Clipboard();
    PasteButton->setEnabled(edit && clipboard && clipboard->HasFormat(edit->ClipboardFormat()));
}

void TFormTramor::ChannelRenamed(int AIndex, const QString& AName) {
    // Names set by the code (FUpdating raised) are not written back to the model.
    if (FUpdating > 0) return;
    if (IntfPtr<IHasChannels> set = Channels())
        if (IntfPtr<IChannel> ch = set->getOutputs(AIndex)) ch->SetChName(AName);
}

void TFormTramor::CopyChannel() {
    if (IntfPtr<IChannel> ch = SelectedChannel()) CopyObjectToClipboard(ch.get());
    // The clipboard may now hold the channel's format, so Paste is re-evaluated.
    UpdatePasteButton();
}

void TFormTramor::PasteChannel() {
    IntfPtr<IChannel> ch = SelectedChannel();
    if (!ch) return;
    // Errors from pasting are shown to the operator instead of propagating.
    try {
        PasteObjectFromClipboard(ch.get());
    } catch (const Exception& e) {
        Message(e.Message());
    }
}

// ---------------------------------------------------------------------------------------------
// Views

void TFormTramor::SelectView(int ATag) {
    if (!DSPLayout || !GPIsLayout || !OptionsLayout) return; // still being built
    DSPLayout->hide();
    GPIsLayout->hide();
    OptionsLayout->hide();
    // ATag indexes ViewRB, so it must be 0 to 2; the header takes the button's text.
    AllLayout->SetText(ViewRB[static_cast<std::size_t>(ATag)]->text());
    if (ATag == 0) DSPLayout->show();
    if (ATag == 1) GPIsLayout->show();
    if (ATag == 2) OptionsLayout->show();
}

int TFormTramor::MinWidth() {
    // Layouts are activated first, so the geometry read below is current.
    if (QLayout* l = FullLayout()->layout()) l->activate();
    if (QLayout* l = BaseLayout->layout()) l->activate();
    // The width reaches the Paste button's right edge, plus right margins, plus 30. With that edge
    // at 900 in BaseLayout coordinates, zero button and widget margins, the tab control's 4 and
    // the main layout's 5, the result is 900 + 4 + 5 + 30 = 939.
    const QPoint right = PasteButton->mapTo(BaseLayout, QPoint(PasteButton->width(), 0));
    return right.x() + PasteButton->contentsMargins().right() +
           ChannelsTabControl->contentsMargins().right() + MainLayout->contentsMargins().right() +
           (MainLayout->layout() ? MainLayout->layout()->contentsMargins().right() : 0) + 30;
}

// The height reaches 300 below the expander's top: a top at 500 gives 800.
int TFormTramor::MinHeight() {
    if (QLayout* l = FullLayout()->layout()) l->activate();
    if (QLayout* l = BaseLayout->layout()) l->activate();
    // The response chart's top while the DSP view shows.
    return Expander1->mapTo(BaseLayout, QPoint(0, 0)).y() + 300;
}

// ---------------------------------------------------------------------------------------------
// GPIs

int TFormTramor::CheckedGPITag() const {
    // Returns the checked button's Tag: -1 for LMI, n - 1 for GPI n, and 0 (GPI 1) when none is
    // checked.
    for (QRadioButton* rb : GPIRB)
        if (rb->isChecked()) return rb->property("Tag").toInt();
    return 0;
}

int TFormTramor::CheckedEventTag() const {
    return GPIEventRB2->isChecked() ? 1 : 0;
}

// AEntry is a GPI tag (-1 for LMI) and AList an event tag; the pending list is offered for saving
// before the switch.
void TFormTramor::SelectGPIList(int AEntry, int AList) {
    IntfPtr<ITramor> tramor = Tramor();
    if (!tramor || !FGPIForm) return;
    // Unsaved edits of the list, or of the LMI's settings, are offered for saving first.
    if (FGPIForm->IsModified() || FGPISaveRefused || (FGPI == -1 && FLMIHasChanged))
        if (AskYesNo(this, QStringLiteral("GPI is modified. Save?")) == TDialogAnswer::Yes)
            SaveGPI();
    // The marks are cleared whatever the answer, so answering No discards the pending edits.
    FLMIHasChanged = false;
    FGPISaveRefused = false;
    // An entry past the device's count falls back to 0 (GPI 1). With 4 GPIs, entry 6 becomes 0,
    // while -1 (LMI) stays.
    FGPI = AEntry >= tramor->GetGPICount() ? 0 : AEntry;
    FGPIEvent = AList == 1 ? 1 : 0;
    ++FUpdating;
    const TScopeExit done("TFormTramor.SelectGPIList", [this] { --FUpdating; });
    // Buttons are indexed one above the entry, so -1 gives the LMI button. They are checked with
    // FUpdating raised, so their handlers do not call back in.
    QRadioButton* gpi = GPIRB[static_cast<std::size_t>(FGPI + 1)];
    gpi->setChecked(true);
    (FGPIEvent == 1 ? GPIEventRB2 : GPIEventRB1)->setChecked(true);
    // The list name reads, for example, "GPI 3, On Deactivate".
    FGPIForm->SetListName(gpi->text() + QStringLiteral(", ") +
                          (FGPIEvent == 1 ? GPIEventRB2 : GPIEventRB1)->text());
    // The LMI settings box shows only for the LMI; the GPI state box only for a GPI.
    LMIOptionsGB->setVisible(FGPI == -1);
    GPIDirectionGB->setVisible(FGPI != -1);
    ShowGPIEntry();
}

void TFormTramor::ShowGPIEntry() {
    IntfPtr<ITramor> tramor = Tramor();
    if (!tramor || !FGPIForm) return;
    ++FUpdating;
    const TScopeExit done("TFormTramor.ShowGPIEntry", [this] { --FUpdating; });
    const TOSCMethodArray list =
        FGPI == -1 ? tramor->GetLMIActions(FGPIEvent) : tramor->GetGPIActions(FGPI, FGPIEvent);
    // The editor works on copies: the model's list changes only when it is saved.
    TOSCMethodArray copies;
    for (const IntfPtr<IOSCMethod>& m : list) {
        if (!m) continue;
        IntfPtr<IOSCMethod> c = CreateOSCMethod();
        c->FromMethod(m.get());
        copies.push_back(c);
    }
    // While the list is loaded, CanAddGPIMethod lets every action through.
    FLoadingList = true;
    const TScopeExit loaded("TFormTramor.ShowGPIEntry", [this] { FLoadingList = false; });
    FGPIForm->SetMethods(copies);
    // The LMI's settings are shown with FUpdating raised, so showing them does not mark the LMI as
    // changed.
    if (FGPI == -1) {
        const TLMIData data = tramor->GetLMIData();
        LMIEnabledCB->setChecked(data.Enabled != 0);
        LMILowLevelEdit->setText(QString::number(data.LowSteresis));
        LMIHighLevelEdit->setText(QString::number(data.HighSteresis));
    } else {
        ShowGPIState();
    }
}

void TFormTramor::ShowGPIState() {
    IntfPtr<ITramor> tramor = Tramor();
    if (!tramor || FGPI < 0) return;
    ++FUpdating;
    const int state = static_cast<int>(tramor->GetGPIState(FGPI));
    // A state outside 0 to 2 leaves the buttons as they are.
    if (state >= 0 && state < 3) GPIDirectionRB[static_cast<std::size_t>(state)]->setChecked(true);
    --FUpdating;
}

int TFormTramor::ActionListBytes(const TOSCMethodArray& AActions, bool ALMI) {
    // Measured on the block as the model writes it. An action without a wire form raises.
    const TLMIData lmi;
    // For an LMI list, a default LMI record is encoded with the actions so that its size counts
    // too.
    return static_cast<int>(EncodeGPIActions(AActions, ALMI ? &lmi : nullptr).size());
}

bool TFormTramor::FitsEventSize(int ABytes) {
    IntfPtr<ITramor> tramor = Tramor();
    // The block must be strictly smaller than the event size: with a size of 64, 63 bytes fit and
    // 64 do not. Without a device model nothing fits, and the message is shown.
    if (tramor && ABytes < tramor->GetGPIEventSize()) return true;
    Message(NoSpaceText);
    return false;
}

void TFormTramor::CanAddGPIMethod(bool& AAllowed, IOSCMethod* AMethod) {
    // A list being shown is the model's as it is: a list too long for the device is caught
    // when it is saved, not dropped piece by piece here.
    if (FLoadingList || !AMethod || !FGPIForm) return;
    // The candidate is measured appended to the lister's current list.
    std::vector<IntfPtr<IOSCMethod>> list = FGPIForm->Methods();
    list.push_back(IntfPtr<IOSCMethod>(AMethod));
    AAllowed = FitsEventSize(ActionListBytes(list, FGPI == -1));
}

bool TFormTramor::SaveGPI() {
    IntfPtr<ITramor> tramor = Tramor();
    if (!tramor || !FGPIForm) return false;
    // The list is taken as a copy, so the lister's own objects never end up in the model.
    const TOSCMethodArray list = FGPIForm->MethodsCopy();
    try {
        if (FGPI == -1) {
            // Both levels must be whole numbers from 0 to MaxLMILevel: " 250 " passes, "-1" and
            // "2.5" do not.
            const std::optional<int> low = IntegerOf(LMILowLevelEdit->text());
            const std::optional<int> high = IntegerOf(LMIHighLevelEdit->text());
            auto valid = [](const std::optional<int>& v) {
                return v && *v >= 0 && *v <= MaxLMILevel;
            };
            if (!valid(low) || !valid(high)) {
                Message(LMILevelsText);
                return false;
            }
            // The whole block is checked again: "Replace" and lists loaded from a set-up never
            // went through the check of an addition.
            if (!FitsEventSize(ActionListBytes(list, true))) return false;
            TLMIData data;
            data.Enabled = LMIEnabledCB->isChecked() ? 1 : 0;
            data.LowSteresis = static_cast<std::uint16_t>(*low);
            data.HighSteresis = static_cast<std::uint16_t>(*high);
            tramor->SetLMIData(data);
            tramor->SetLMIActions(FGPIEvent, list);
            // Only a successful LMI save clears its changed mark; a GPI list has no such mark.
            FLMIHasChanged = false;
            return true;
        }
        if (!FitsEventSize(ActionListBytes(list, false))) return false;
        tramor->SetGPIActions(FGPI, FGPIEvent, list);
        return true;
    } catch (const Exception& e) {
        // An action without a wire form: nothing is stored or sent.
        Message(e.Message());
        return false;
    }
}

void TFormTramor::GPIStateChosen(int ATag) {
    // The LMI (-1) has no GPI state.
    if (FGPI < 0) return;
    if (IntfPtr<ITramor> tramor = Tramor())
        tramor->SetGPIState(FGPI, static_cast<TGPIOState>(ATag));
}

// ---------------------------------------------------------------------------------------------
// Setup

void TFormTramor::ShowLockFlags(std::uint32_t AFlags) {
    ++FUpdating;
    // A box is checked only when all its bits are set, so Store Presets needs both of its bits.
    // For example, flags of Bit(16) alone check only Input Mixer, leave the GPIs view enabled,
    // disable the lock boxes and show Unlock.
    for (std::size_t i = 0; i < PassLockCB.size(); ++i)
        PassLockCB[i]->setChecked((AFlags & PassLockTags[i]) == PassLockTags[i]);
    GPIsLayout->setEnabled((AFlags & GPILockBit) == 0);
    // The boxes can be changed only while nothing is locked.
    PassLocksLayout->setEnabled(AFlags == 0);
    LockButton->setText(AFlags != 0 ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
    --FUpdating;
}

void TFormTramor::ShowOptions(std::uint32_t AOptions) {
    ++FUpdating;
    // Options of 3 check both boxes; 2 checks only the serial-port box.
    for (QCheckBox* cb : {OptionsCB1, OptionsCB2})
        cb->setChecked((AOptions & cb->property("Tag").toUInt()) != 0);
    --FUpdating;
}

void TFormTramor::ShowBaudRate() {
    // Without a device model the edit keeps its text.
    if (IntfPtr<ITramor> tramor = Tramor())
        UartBaudRateEdit->setText(QString::number(tramor->GetUARTBaudRate()));
}

void TFormTramor::ApplyOptionsClicked() {
    const std::optional<int> rate = IntegerOf(UartBaudRateEdit->text());
    if (!rate) {
        Message(QStringLiteral("Invalid UART BaudRate."));
        return;
    }
    // The bounds are inclusive; out-of-range rates are refused before anything is sent.
    if (*rate > MaxUARTBaudRate || *rate < MinUARTBaudRate) {
        Message(QStringLiteral("UART BaudRate out of bounds. MUST be between %1 and %2 bauds.")
                    .arg(MinUARTBaudRate)
                    .arg(MaxUARTBaudRate));
        return;
    }
    // The options word is rebuilt from the boxes, so both checked give 3.
    std::uint32_t options = 0;
    for (QCheckBox* cb : {OptionsCB1, OptionsCB2})
        if (cb->isChecked()) options |= cb->property("Tag").toUInt();
    // Options and baud rate are sent separately, each only if its model part exists.
    if (IntfPtr<IDevice> dev = Device()) dev->SetOptions(options);
    if (IntfPtr<ITramor> tramor = Tramor()) tramor->SetUARTBaudRate(*rate);
}

void TFormTramor::LockClicked() {
    QString password = PassLockEdit1->text();
    const QString retyped = PassLockEdit2->text();
    // The edits are emptied whatever comes of it: the password stays on screen no longer.
    PassLockEdit1->clear();
    PassLockEdit2->clear();
    if (password != retyped) {
        Message(QStringLiteral("Password fields are different."));
        return;
    }
    if (password.isEmpty()) {
        Message(QStringLiteral("Password cannot be empty."));
        return;
    }
    // Exactly four ASCII digits: "0123" passes, while "123" and "12a4" fail.
    bool digits = password.size() == 4;
    for (QChar c : password)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits) {
        Message(QStringLiteral("Password must be a four digits number."));
        return;
    }
    // The lock flags are the union of the checked boxes' bits; with no box checked, 0 is sent.
    std::uint32_t flags = 0;
    for (std::size_t i = 0; i < PassLockCB.size(); ++i)
        if (PassLockCB[i]->isChecked()) flags |= PassLockTags[i];
    if (IntfPtr<IDevice> dev = Device()) dev->SetPassword(password, flags);
    // The local copy is overwritten once it has been handed on.
    password.fill(QLatin1Char('0'));
}

} // namespace korvel
