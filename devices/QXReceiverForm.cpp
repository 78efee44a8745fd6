/*
 * Provides one form for every Quillex model. It builds four groups (common settings, receiver,
 * sender and zone paging), and Refresh shows only the groups whose interfaces the owning instance
 * supports. Widget signals reach the model through Act, and number edits are applied only on focus
 * loss or Enter through the event filter. FUpdating counts the steps that write widgets from the
 * model, such as Refresh and destruction; while it is above zero, widget signals are not sent back
 * to the model. The model's msgQuillexChanged message on its server triggers Refresh.
 */
#include "devices/QXReceiverForm.h"

#include "blocks/CommandsExecutorForm.h"
#include "blocks/Gains.Intf.h"
#include "devices/QXReceiver.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "ui/MakeWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <limits>

namespace korvel {

namespace {

// Puts a label named AName plus "Label" above the edit in a vertical box and appends the box to
// ALayout.
QLineEdit* LabelledEdit(QWidget* AParent, QBoxLayout* ALayout, const char* AName,
                        const QString& ALabel) {
    auto* box = new QVBoxLayout();
    auto* label = MakeLabel(AParent, QString::fromLatin1(AName) + QStringLiteral("Label"), ALabel);
    box->addWidget(label);
    auto* edit = MakeEdit(AParent, AName);
    box->addWidget(edit);
    ALayout->addLayout(box);
    return edit;
}

// Like LabelledEdit, but with a combo box filled with AItems.
QComboBox* LabelledCombo(QWidget* AParent, QBoxLayout* ALayout, const char* AName,
                         const QString& ALabel, const QStringList& AItems) {
    auto* box = new QVBoxLayout();
    auto* label = MakeLabel(AParent, QString::fromLatin1(AName) + QStringLiteral("Label"), ALabel);
    box->addWidget(label);
    auto* combo = Named(new QComboBox(AParent), AName);
    combo->addItems(AItems);
    box->addWidget(combo);
    ALayout->addLayout(box);
    return combo;
}

QCheckBox* Check(QWidget* AParent, QBoxLayout* ALayout, const char* AName, const QString& AText) {
    auto* c = Named(new QCheckBox(AText, AParent), AName);
    ALayout->addWidget(c);
    return c;
}

// The whole number of a number edit: nothing for other text or one outside [AMin, AMax].
std::optional<qint64> WholeNumber(const QString& AText, qint64 AMin, qint64 AMax) {
    bool ok = false;
    const qint64 v = AText.trimmed().toLongLong(&ok, 10);
    if (!ok || v < AMin || v > AMax) return std::nullopt;
    return v;
}

// The bounds are held as qint64 so the comparisons in WholeNumber do not wrap at the unsigned
// limit.
constexpr qint64 MaxUInt32 = std::numeric_limits<std::uint32_t>::max();
constexpr qint64 MaxInt32 = std::numeric_limits<std::int32_t>::max();

} // namespace

TFormQXReceiver::TFormQXReceiver(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormQXReceiver"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(ClientWidth, ClientHeight);

    // The four groups are laid out side by side, and Refresh hides the ones the model does not
    // use.
    auto* main = new QHBoxLayout(FullLayout());

    // The common part.
    QuillexSystemGB =
        Named(new QGroupBox(QStringLiteral("Quillex System"), this), "QuillexSystemGB");
    auto* common = new QVBoxLayout(QuillexSystemGB);
    auto* zoneRow = new QHBoxLayout();
    ZoneEdit = LabelledEdit(QuillexSystemGB, zoneRow, "ZoneEdit", QStringLiteral("Zone"));
    common->addLayout(zoneRow);
    // The two radio buttons share one parent, so Qt keeps them exclusive: turning one on turns the
    // other off.
    SourceRadioGroup = Named(new QGroupBox(QuillexSystemGB), "SourceRadioGroup");
    auto* sources = new QVBoxLayout(SourceRadioGroup);
    StandAloneRB =
        Named(new QRadioButton(QStringLiteral("Stand Alone"), SourceRadioGroup), "StandAloneRB");
    SetSourceRB =
        Named(new QRadioButton(QStringLiteral("Set Source"), SourceRadioGroup), "SetSourceRB");
    SourceEdit = MakeEdit(SourceRadioGroup, "SourceEdit");
    sources->addWidget(StandAloneRB);
    sources->addWidget(SetSourceRB);
    sources->addWidget(SourceEdit);
    common->addWidget(SourceRadioGroup);
    auto* priorityRow = new QHBoxLayout();
    PriorityEdit =
        LabelledEdit(QuillexSystemGB, priorityRow, "PriorityEdit", QStringLiteral("Priority"));
    // This placeholder is shown until Refresh writes the model's priority.
    PriorityEdit->setText(QStringLiteral("1"));
    common->addLayout(priorityRow);
    common->addStretch();
    main->addWidget(QuillexSystemGB);

    // The receiver part.
    ReceiversLayout = Named(new QWidget(this), "ReceiversLayout");
    auto* receiver = new QHBoxLayout(ReceiversLayout);
    receiver->setContentsMargins(0, 0, 0, 0);
    auto* modes = new QVBoxLayout();
    auto* modeGroup = Named(new QGroupBox(QStringLiteral("Mode"), ReceiversLayout), "ModeGB");
    auto* modeBox = new QVBoxLayout(modeGroup);
    RouteCB = Named(new QComboBox(modeGroup), "RouteCB");
    RouteCB->addItems({QStringLiteral("Dual"), QStringLiteral("Single"), QStringLiteral("Mono")});
    modeBox->addWidget(RouteCB);
    ChannelEdit =
        LabelledEdit(modeGroup, modeBox, "ChannelEdit", QStringLiteral("Channel (Single Mode)"));
    ModeInvertCh2CB =
        Check(modeGroup, modeBox, "ModeInvertCh2CB", QStringLiteral("Invert Output 2"));
    modes->addWidget(modeGroup);
    ControllerOffsetEdit = LabelledEdit(ReceiversLayout, modes, "ControllerOffsetEdit",
                                        QStringLiteral("Controller's offset"));
    Button1 = MakeButton(ReceiversLayout, "Button1", QStringLiteral("Generate Tone"));
    Button2 = MakeButton(ReceiversLayout, "Button2", QStringLiteral("Generate Ding Dong"));
    modes->addWidget(Button1);
    modes->addWidget(Button2);
    modes->addStretch();
    receiver->addLayout(modes);
    VolGroupBox = Named(new QGroupBox(QStringLiteral("Volume"), ReceiversLayout), "VolGroupBox");
    auto* strips = new QHBoxLayout(VolGroupBox);
    // Strip indices 0 and 1 are the channels and 2 is the master; StripChanged and Refresh map 2
    // to the model's -1.
    const char* names[] = {"Ch 1", "Ch 2", "MASTER"};
    for (int i = 0; i < 3; ++i) {
        IGainComponent* g = CreateGainComponent(VolGroupBox);
        g->Control()->setObjectName(QString::fromLatin1(names[i]));
        g->SetChName(QString::fromLatin1(names[i]));
        g->SetUnits(QStringLiteral("dB"));
        g->SetInvertEnabled(false);
        g->SetOnChange([this, i](IGainComponent*) { StripChanged(i); });
        strips->addWidget(g->Control());
        FGains[static_cast<std::size_t>(i)] = g;
    }
    receiver->addWidget(VolGroupBox);
    main->addWidget(ReceiversLayout);

    // The sender part.
    SendersLayout = Named(new QWidget(this), "SendersLayout");
    auto* sender = new QVBoxLayout(SendersLayout);
    FormatCB =
        LabelledCombo(SendersLayout, sender, "FormatCB", QStringLiteral("Format"),
                      {QStringLiteral("ADPCM"), QStringLiteral("PCM"), QStringLiteral("MP3")});
    DisableIGMPCB = Check(SendersLayout, sender, "DisableIGMPCB",
                          QStringLiteral("Disable IGMP Query when on source 0"));
    MicPagingLayout = Named(new QWidget(SendersLayout), "MicPagingLayout");
    auto* paging = new QVBoxLayout(MicPagingLayout);
    paging->setContentsMargins(0, 0, 0, 0);
    AuxModeCB = Check(MicPagingLayout, paging, "AuxModeCB", QStringLiteral("AUX Mode"));
    StartingDingDongCB =
        Check(MicPagingLayout, paging, "StartingDingDongCB", QStringLiteral("Starting Ding Dong"));
    EndingDingDongCB =
        Check(MicPagingLayout, paging, "EndingDingDongCB", QStringLiteral("Ending Ding Dong"));
    KeepZoneCB = Check(MicPagingLayout, paging, "KeepZoneCB",
                       QStringLiteral("Keep Zone Selection After Talking"));
    PTTAsToggleCB = Check(MicPagingLayout, paging, "PTTAsToggleCB",
                          QStringLiteral("Push To Talk as Toggle Button"));
    sender->addWidget(MicPagingLayout);
    sender->addStretch();
    main->addWidget(SendersLayout);

    // The paging commands.
    ZonesGB = Named(new QGroupBox(QStringLiteral("Zones && Presets"), this), "ZonesGB");
    auto* zones = new QHBoxLayout(ZonesGB);
    auto* zoneFields = new QVBoxLayout();
    QStringList buttons;
    for (int i = 1; i <= 8; ++i)
        buttons << QStringLiteral("Zone %1").arg(i);
    for (int i = 1; i <= 4; ++i)
        buttons << QStringLiteral("Preset %1").arg(i);
    buttons << QStringLiteral("Alarm");
    ZonesCB =
        LabelledCombo(ZonesGB, zoneFields, "ZonesCB", QStringLiteral("Configure Button"), buttons);
    ZonesEdit = LabelledEdit(ZonesGB, zoneFields, "ZonesEdit", QStringLiteral("Zones"));
    EventCB = LabelledCombo(ZonesGB, zoneFields, "EventCB", QStringLiteral("Event"),
                            {QStringLiteral("On Activate"), QStringLiteral("On Deactivate")});
    zoneFields->addStretch();
    zones->addLayout(zoneFields);
    ZonesCommandsEditor = Named(new QWidget(ZonesGB), "ZonesCommandsEditor");
    auto* editorBox = new QVBoxLayout(ZonesCommandsEditor);
    editorBox->setContentsMargins(0, 0, 0, 0);
    FCmdsForm = new TFormCommandsExecutor(ZonesCommandsEditor);
    editorBox->addWidget(FCmdsForm);
    zones->addWidget(ZonesCommandsEditor);
    main->addWidget(ZonesGB);

    // The filter applies an edit only when it loses focus or gets Return or Enter, so partial text
    // is never sent while typing.
    for (QLineEdit* e :
         {ZoneEdit, SourceEdit, ChannelEdit, ControllerOffsetEdit, PriorityEdit, ZonesEdit})
        e->installEventFilter(this);

    // Only the button being turned on acts. The source number can be edited only when stand-alone
    // is off.
    connect(StandAloneRB, &QRadioButton::toggled, this, [this](bool AOn) {
        if (!AOn) return;
        SourceEdit->setEnabled(false);
        Act([](IQuillexCommon* m) { m->SetSourceStandAlone(true); });
    });
    connect(SetSourceRB, &QRadioButton::toggled, this, [this](bool AOn) {
        if (!AOn) return;
        SourceEdit->setEnabled(true);
        Act([](IQuillexCommon* m) { m->SetSourceStandAlone(false); });
    });
    // The combo index is used as the mode, matching omDual 0, omSingle 1 and omMono 2. An empty
    // combo (-1) does nothing, and a model that is not a receiver ignores the change.
    connect(RouteCB, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
        if (AIndex < 0) return;
        Act([AIndex](IQuillexCommon* m) {
            if (auto r = IntfPtr<IQuillexCommon>(m).As<IQXReceiver>())
                r->SetMode(static_cast<TOutputMode>(AIndex));
        });
    });
    connect(ModeInvertCh2CB, &QCheckBox::toggled, this, [this](bool AOn) {
        Act([AOn](IQuillexCommon* m) {
            if (auto r = IntfPtr<IQuillexCommon>(m).As<IQXReceiver>()) r->SetInvertCh2(AOn);
        });
    });
    // Sound 1 is the tone button and 2 is the ding-dong button.
    for (int sound : {1, 2})
        connect(sound == 1 ? Button1 : Button2, &QPushButton::clicked, this, [this, sound] {
            Act([sound](IQuillexCommon* m) {
                if (auto r = IntfPtr<IQuillexCommon>(m).As<IQXReceiver>()) r->PlaySound(sound);
            });
        });
    // The combo index is passed as the format value, and only sender models take it.
    connect(FormatCB, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
        if (AIndex < 0) return;
        Act([AIndex](IQuillexCommon* m) {
            if (auto s = IntfPtr<IQuillexCommon>(m).As<IQXSender>())
                s->SetFormat(static_cast<TQXFormat>(AIndex));
        });
    });
    connect(DisableIGMPCB, &QCheckBox::toggled, this, [this](bool AOn) {
        Act([AOn](IQuillexCommon* m) {
            if (auto s = IntfPtr<IQuillexCommon>(m).As<IQXSender>()) s->SetDisableIGMP(AOn);
        });
    });
    // Pairs each paging checkbox with its setter. The setter runs only when the model supports
    // IQXWelkan8.
    const std::pair<QCheckBox*, void (IQXWelkan8::*)(bool)> switches[] = {
        {AuxModeCB, &IQXWelkan8::SetAuxMode},
        {StartingDingDongCB, &IQXWelkan8::SetDingDongStart},
        {EndingDingDongCB, &IQXWelkan8::SetDingDongEnd},
        {KeepZoneCB, &IQXWelkan8::SetKeepZoneSelection},
        {PTTAsToggleCB, &IQXWelkan8::SetPTTAsToggle},
    };
    for (const auto& sw : switches) {
        const auto setter = sw.second;
        connect(sw.first, &QCheckBox::toggled, this, [this, setter](bool AOn) {
            Act([AOn, setter](IQuillexCommon* m) {
                if (auto w = IntfPtr<IQuillexCommon>(m).As<IQXWelkan8>()) (w.get()->*setter)(AOn);
            });
        });
    }
    // Changing the configured button refreshes the form, so that button's zone text and command
    // set are shown. This is skipped while Refresh is itself changing widgets.
    connect(ZonesCB, &QComboBox::currentIndexChanged, this, [this](int) {
        if (FUpdating == 0) Refresh();
    });
    // Only switches the shown command set. The zones text stays as it was.
    connect(EventCB, &QComboBox::currentIndexChanged, this, [this](int) {
        if (FUpdating == 0) FCmdsForm->SetCommandsIndex(SelectedCommandSet());
    });
    setVisible(false);
}

TFormQXReceiver::~TFormQXReceiver() {
    // The edits may lose their focus while the widgets go: nothing is applied then.
    ++FUpdating;
    for (QLineEdit* e :
         {ZoneEdit, SourceEdit, ChannelEdit, ControllerOffsetEdit, PriorityEdit, ZonesEdit})
        e->removeEventFilter(this);
    if (FCmdsForm) FCmdsForm->SetCommandsExecutor(nullptr);
}

// Each button has two command sets, one per event. For example, Preset 2 is combo index 9 (after 8
// zones), and On Deactivate is 1, giving 2 * 9 + 1 = 19. No selection counts as 0.
int TFormQXReceiver::SelectedCommandSet() const {
    return 2 * std::max(0, ZonesCB->currentIndex()) + std::max(0, EventCB->currentIndex());
}

// Returns null when the form has no instance owner or the owner does not support IQuillexCommon.
IntfPtr<IQuillexCommon> TFormQXReceiver::Model() const {
    IntfPtr<IQuillexCommon> m;
    if (IInstance* owner = const_cast<TFormQXReceiver*>(this)->InstOwner())
        Supports<IQuillexCommon>(owner, m);
    return m;
}

// Skipped while widgets are being written from the model, or when there is no model. An exception
// from the action stops at GuardedCall.
void TFormQXReceiver::Act(const std::function<void(IQuillexCommon* AModel)>& AAction) {
    if (FUpdating > 0) return;
    IntfPtr<IQuillexCommon> m = Model();
    if (!m) return;
    GuardedCall("TFormQXReceiver", [&] { AAction(m.get()); });
}

void TFormQXReceiver::DoSetInstanceOwner(IInstance* AOwner) {
    // Detaches the commands editor from the old model. Refresh attaches it again only for an
    // IQXWelkan8 model.
    FCmdsForm->SetCommandsExecutor(nullptr);
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    // The base takes the server after this step and takes the form's handlers off it when the
    // form is given another instance.
    if (IntfPtr<IMsgServer> server = AOwner ? AOwner->MsgServer() : IntfPtr<IMsgServer>())
        server->RegisterMsgHandler(
            msgQuillexChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                GuardedCall("TFormQXReceiver.Changed", [this] { Refresh(); });
            },
            MsgOwner(), nullptr);
    // Shows the new model's values at once. With no owner, Refresh writes nothing.
    Refresh();
}

// The event is always passed on to the base, so the edit still receives its key and focus events.
bool TFormQXReceiver::eventFilter(QObject* AWatched, QEvent* AEvent) {
    auto* edit = qobject_cast<QLineEdit*>(AWatched);
    if (edit) {
        const bool exit = AEvent->type() == QEvent::FocusOut;
        bool enter = false;
        if (AEvent->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(AEvent)->key();
            enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        if (exit || enter)
            GuardedCall("TFormQXReceiver.Edit", [&] {
                if (edit == ZonesEdit)
                    ZoneNameEdited();
                else
                    NumberEdited(edit);
            });
    }
    return TFormInstOwned::eventFilter(AWatched, AEvent);
}

// Each edit has its own range. The priority is limited to the int32 maximum, and the controller
// offset applies only to receivers.
void TFormQXReceiver::NumberEdited(QLineEdit* AEdit) {
    if (FUpdating > 0) return;
    IntfPtr<IQuillexCommon> m = Model();
    if (!m) return;
    const QString text = AEdit->text();
    if (AEdit == ZoneEdit) {
        if (auto v = WholeNumber(text, 0, MaxUInt32)) {
            m->SetZone(static_cast<std::uint32_t>(*v));
        }
    } else if (AEdit == SourceEdit) {
        if (auto v = WholeNumber(text, 0, MaxUInt32)) {
            m->SetSource(static_cast<std::uint32_t>(*v));
        }
    } else if (AEdit == PriorityEdit) {
        if (auto v = WholeNumber(text, 0, MaxInt32)) {
            m->SetPriority(static_cast<std::int32_t>(*v));
        }
    } else if (AEdit == ChannelEdit) {
        // Shown 1-based.
        if (auto v = WholeNumber(text, 1, MaxUInt32)) {
            // For example, the text "3" sets channel 2, and "0" is refused.
            m->SetChannel(static_cast<std::uint32_t>(*v - 1));
        }
    } else if (AEdit == ControllerOffsetEdit) {
        if (auto r = m.As<IQXReceiver>())
            if (auto v = WholeNumber(text, 0, MaxUInt32)) {
                r->SetControllerOffset(static_cast<std::uint32_t>(*v));
            }
    }
    // A refused text shows the model's value again; an applied one as the model keeps it.
    Refresh();
}

// Stores the text for the currently selected button; the edit is not refreshed afterwards.
void TFormQXReceiver::ZoneNameEdited() {
    if (FUpdating > 0) return;
    if (auto w = Model().As<IQXWelkan8>()) w->setZones(ZonesCB->currentIndex(), ZonesEdit->text());
}

// Builds a gain from the strip's controls. SetVolumen drops it when it equals the model's gain,
// and strip 2 goes to the master index -1.
void TFormQXReceiver::StripChanged(int AIndex) {
    if (FUpdating > 0) return;
    IGainComponent* strip = FGains[static_cast<std::size_t>(AIndex)];
    IntfPtr<IQXReceiver> r = Model().As<IQXReceiver>();
    if (!strip || !r) return;
    IntfPtr<IGain> g;
    strip->ToGain(g);
    if (g) r->SetVolumen(AIndex == 2 ? -1 : AIndex, g.get());
}

void TFormQXReceiver::Refresh() {
    // The counter is raised for the whole refresh and lowered on every exit. Signals raised by the
    // setText, setChecked and setCurrentIndex calls below therefore do not reach the model, and a
    // ZonesCB change during the refresh does not start another refresh.
    ++FUpdating;
    const TScopeExit done("TFormQXReceiver.Refresh", [this] { --FUpdating; });
    IntfPtr<IQuillexCommon> m = Model();
    if (!m) return;
    PriorityEdit->setText(QString::number(m->Priority()));
    ZoneEdit->setText(QString::number(m->Zone()));
    SourceEdit->setText(QString::number(m->Source()));
    if (m->SourceStandAlone())
        StandAloneRB->setChecked(true);
    else
        SetSourceRB->setChecked(true);
    SourceEdit->setEnabled(!m->SourceStandAlone());
    // Widened before adding one, so the unsigned maximum shows as 4294967296 rather than wrapping
    // to 0.
    ChannelEdit->setText(QString::number(static_cast<qint64>(m->Channel()) + 1));
    // A receiver shows only the common and receiver groups. For a model that is neither a receiver
    // nor a sender, the groups keep their visibility.
    if (auto r = m.As<IQXReceiver>()) {
        ReceiversLayout->setVisible(true);
        SendersLayout->setVisible(false);
        ZonesGB->setVisible(false);
        for (int i = 0; i < 3; ++i)
            if (IntfPtr<IGain> g = r->Volumen(i == 2 ? -1 : i))
                FGains[static_cast<std::size_t>(i)]->AssignFromGain(g.get());
        // The mode value is used as the combo index, matching the item order Dual, Single, Mono.
        RouteCB->setCurrentIndex(r->Mode());
        ModeInvertCh2CB->setChecked(r->InvertCh2());
        ControllerOffsetEdit->setText(QString::number(r->ControllerOffset()));
    } else if (auto s = m.As<IQXSender>()) {
        ReceiversLayout->setVisible(false);
        SendersLayout->setVisible(true);
        FormatCB->setCurrentIndex(s->Format());
        DisableIGMPCB->setChecked(s->DisableIGMP());
        if (auto w = m.As<IQXWelkan8>()) {
            // Attaches the commands editor to this model's commander and selects the set for the
            // current button and event.
            FCmdsForm->SetCommandsExecutor(w->Commander());
            FCmdsForm->SetCommandsIndex(SelectedCommandSet());
            ZonesGB->setVisible(true);
            MicPagingLayout->setVisible(true);
            AuxModeCB->setChecked(w->AuxMode());
            StartingDingDongCB->setChecked(w->DingDongStart());
            EndingDingDongCB->setChecked(w->DingDongEnd());
            KeepZoneCB->setChecked(w->KeepZoneSelection());
            PTTAsToggleCB->setChecked(w->PTTAsToggle());
            // Shows the zones text of the currently selected button, the same index ZoneNameEdited
            // writes to.
            ZonesEdit->setText(w->getZones(ZonesCB->currentIndex()));
        } else {
            ZonesGB->setVisible(false);
            MicPagingLayout->setVisible(false);
        }
    }
}

} // namespace korvel
