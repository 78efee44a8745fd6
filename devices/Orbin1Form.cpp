/*
 * Provides the editor window of an Orbin-1 or Lisk-5N model, where the operator picks a target,
 * ticks which inputs reach which outputs in each state and sets the levels, submaster and scene
 * offset. The form keeps no configuration of its own: Refresh copies the model's values into the
 * widgets, and Save reads them back and hands them to UpdateInfo in one call. FListed holds the
 * found devices row for row with DevicesFoundLB; it is filled from the device server and kept
 * current through DeviceNotify. In each state, one row of eight input boxes exists for each ticked
 * output; RebuildRows makes and frees these rows, and FCheckBoxList indexes their boxes in the
 * model's table order.
 */
#include "devices/Orbin1Form.h"

#include "blocks/VQ.Channels.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "ui/MakeWidgets.h"
#include "ui/OperatorDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace korvel {

namespace {

// Adds a label and an edit side by side as one row of ALayout; the label gets the edit's name plus
// "Label".
QLineEdit* LabelledEdit(QWidget* AParent, QBoxLayout* ALayout, const char* AName,
                        const QString& ALabel, const QString& AText) {
    auto* row = new QHBoxLayout();
    auto* label = MakeLabel(AParent, QString::fromLatin1(AName) + QStringLiteral("Label"), ALabel);
    row->addWidget(label);
    auto* edit = MakeEdit(AParent, AName, AText);
    row->addWidget(edit);
    ALayout->addLayout(row);
    return edit;
}

// Processor targets: the Tramor processors.
bool IsProcessor(IDevice* ADevice) {
    // Only types 9, 12 and 13 show the state part when picked from the list; every other target
    // type hides it.
    if (!ADevice) return false;
    const int type = ADevice->GetDevType();
    return type == 9 || type == 12 || type == 13;
}

// Used as list text only; devices are found again through FListed by row, never by this text.
QString DeviceText(IDevice* ADevice) {
    return ADevice->Name() + QStringLiteral(" (") + ADevice->SerialNumber() +
           QStringLiteral(" - ") + ADevice->NameType() + QStringLiteral(")");
}

std::optional<qint64> WholeNumber(const QString& AText) {
    bool ok = false;
    // Base 10 after trimming: " 12 " gives 12, while "" or "1.5" give nothing.
    const qint64 v = AText.trimmed().toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

// A decimal number in the user's format (the C format as well); nothing for other text.
std::optional<float> DecimalNumber(const QString& AText) {
    const QString t = AText.trimmed();
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok) v = QLocale::c().toDouble(t, &ok);
    // Infinite, NaN and values beyond the float range give nothing, so the cast below stays in
    // range.
    if (!ok || !std::isfinite(v) || std::abs(v) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(v);
}

// Refresh shows this value by ticking GrandMasterRB, and Save falls back to it when the submaster
// text cannot be used.
constexpr std::uint32_t GrandMaster = 0xFFFFFFFFu; // -1

} // namespace

// ---------------------------------------------------------------------------------------------
// TStateExpander

TStateExpander::TStateExpander(const QString& AText, QWidget* AParent) : QWidget(AParent) {
    // The enable check and the expand button share the header; the content, which holds the output
    // rows, starts hidden.
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* header = new QHBoxLayout();
    FCheck = Named(new QCheckBox(this), "EnabledCheck");
    FHeader = Named(new QToolButton(this), "ExpandButton");
    FHeader->setText(AText);
    FHeader->setCheckable(true);
    FHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FHeader->setArrowType(Qt::RightArrow);
    header->addWidget(FCheck);
    header->addWidget(FHeader, 1);
    box->addLayout(header);
    FContent = Named(new QWidget(this), "Content");
    FContentLayout = new QVBoxLayout(FContent);
    FContentLayout->setContentsMargins(0, 0, 0, 0);
    FContentLayout->setSpacing(0);
    FContentLayout->setAlignment(Qt::AlignTop);
    box->addWidget(FContent);
    FContent->setVisible(false);
    // The button's toggle drives SetIsExpanded, whose setChecked with the same value emits nothing
    // further, so the two do not loop.
    connect(FHeader, &QToolButton::toggled, this, [this](bool AOn) { SetIsExpanded(AOn); });
}

bool TStateExpander::IsChecked() const {
    return FCheck->isChecked();
}

void TStateExpander::SetIsChecked(bool AValue) {
    FCheck->setChecked(AValue);
}

bool TStateExpander::IsExpanded() const {
    return FHeader->isChecked();
}

void TStateExpander::SetIsExpanded(bool AValue) {
    FHeader->setChecked(AValue);
    FHeader->setArrowType(AValue ? Qt::DownArrow : Qt::RightArrow);
    FContent->setVisible(AValue);
}

void TStateExpander::SetExpandedHeight(int AValue) {
    // RebuildRows sets this to RowHeight times the number of rows, so with no output ticked the
    // open content is 0 high.
    FContent->setFixedHeight(AValue);
}

// ---------------------------------------------------------------------------------------------
// TFormOrbin1

const char* const TFormOrbin1::SBadMACAddress =
    "The MAC address must be six two-digit hexadecimal groups joined by \"-\" (for example "
    "00-1A-2B-3C-4D-5E). Nothing was sent.";

bool TFormOrbin1::IsMACAddress(const QString& AText) {
    // Accepts six pairs of hex digits joined by '-' and nothing else, in either case:
    // "00-1a-2B-3c-4D-5e" passes, while "00:1A:2B:3C:4D:5E" fails. The expression is built once
    // and kept.
    static const QRegularExpression mac(QStringLiteral("^[0-9A-Fa-f]{2}(-[0-9A-Fa-f]{2}){5}$"));
    return mac.match(AText).hasMatch();
}

TFormOrbin1::TFormOrbin1(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormOrbin1"));
    setWindowTitle(QStringLiteral("Orbin - 1"));
    resize(ClientWidth, ClientHeight);
    // Three columns hold the target, the Orbin-1 part and the Lisk-5N part; DoSetInstanceOwner
    // hides the part that does not fit the model.
    auto* main = new QHBoxLayout(FullLayout());

    // The target.
    LinkGB = Named(new QGroupBox(QStringLiteral("Link with device"), this), "LinkGB");
    auto* link = new QVBoxLayout(LinkGB);
    Orbin1DevicesRG = new QButtonGroup(this);
    Orbin1DevicesRG->setObjectName(QStringLiteral("Orbin1DevicesRG"));
    DevicesNoneRB = Named(new QRadioButton(QStringLiteral("None"), LinkGB), "DevicesNoneRB");
    DevicesFoundRB =
        Named(new QRadioButton(QStringLiteral("Devices Found"), LinkGB), "DevicesFoundRB");
    DevicesFoundLB = Named(new QListWidget(LinkGB), "DevicesFoundLB");
    DevicesOtherRB =
        Named(new QRadioButton(QStringLiteral("Use other (MAC as XX-XX-XX-XX-XX-XX)"), LinkGB),
              "DevicesOtherRB");
    MACAddressEdit = MakeEdit(LinkGB, "MACAddressEdit");
    QuillexLayout = Named(new QWidget(LinkGB), "QuillexLayout");
    auto* quillex = new QHBoxLayout(QuillexLayout);
    quillex->setContentsMargins(0, 0, 0, 0);
    DevicesQXZoneRB =
        Named(new QRadioButton(QStringLiteral("Quillex Zone"), QuillexLayout), "DevicesQXZoneRB");
    // "[0]" stays only until Refresh puts the model's zone in.
    DevicesQXZoneEdit = MakeEdit(QuillexLayout, "DevicesQXZoneEdit", QStringLiteral("[0]"));
    quillex->addWidget(DevicesQXZoneRB);
    quillex->addWidget(DevicesQXZoneEdit);
    for (QRadioButton* r : {DevicesNoneRB, DevicesFoundRB, DevicesOtherRB, DevicesQXZoneRB})
        Orbin1DevicesRG->addButton(r);
    DevicesNoneRB->setChecked(true);
    link->addWidget(DevicesNoneRB);
    link->addWidget(DevicesFoundRB);
    link->addWidget(DevicesFoundLB, 1);
    link->addWidget(DevicesOtherRB);
    link->addWidget(MACAddressEdit);
    link->addWidget(QuillexLayout);
    main->addWidget(LinkGB, 1);

    // Outputs and states (Orbin-1).
    Orbin1Layout = Named(new QWidget(this), "Orbin1Layout");
    auto* orbin = new QVBoxLayout(Orbin1Layout);
    orbin->setContentsMargins(0, 0, 0, 0);
    StateLayout = Named(new QWidget(Orbin1Layout), "StateLayout");
    auto* state = new QVBoxLayout(StateLayout);
    state->setContentsMargins(0, 0, 0, 0);
    auto* outputs = new QHBoxLayout();
    for (int o = 0; o < OrbinOutputs; ++o) {
        auto* cb = new QCheckBox(QStringLiteral("Output %1").arg(o + 1), StateLayout);
        cb->setObjectName(QStringLiteral("OutputCB%1").arg(o + 1));
        // Output 1 starts ticked, as it does in a new model.
        cb->setChecked(o == 0);
        outputs->addWidget(cb);
        OutputCB[static_cast<std::size_t>(o)] = cb;
        connect(cb, &QCheckBox::toggled, this, [this] {
            // Refresh ticks the outputs under FUpdating and rebuilds the rows once itself, so only
            // the operator's clicks rebuild rows here.
            if (FUpdating == 0) GuardedCall("TFormOrbin1.Outputs", [this] { RebuildRows(); });
        });
    }
    state->addLayout(outputs);
    ConfigurationGB =
        Named(new QGroupBox(QStringLiteral("Configuration"), StateLayout), "ConfigurationGB");
    auto* configuration = new QVBoxLayout(ConfigurationGB);
    auto* scroll = Named(new QScrollArea(ConfigurationGB), "StatesScroll");
    scroll->setWidgetResizable(true);
    auto* states = new QWidget();
    auto* statesBox = new QVBoxLayout(states);
    statesBox->setAlignment(Qt::AlignTop);
    for (int s = 0; s < OrbinStates; ++s) {
        auto* e = new TStateExpander(QStringLiteral("State %1").arg(s + 1), states);
        // The expanders are found again by these names at the end of the constructor.
        e->setObjectName(QStringLiteral("StateExpander%1").arg(s + 1));
        statesBox->addWidget(e);
    }
    scroll->setWidget(states);
    configuration->addWidget(scroll);
    state->addWidget(ConfigurationGB, 1);
    orbin->addWidget(StateLayout, 1);
    SendOnlyChangesCB =
        Named(new QCheckBox(QStringLiteral("Send only the changes on states"), Orbin1Layout),
              "SendOnlyChangesCB");
    orbin->addWidget(SendOnlyChangesCB);
    auto* levels = new QHBoxLayout();
    MaxValueEdit = LabelledEdit(Orbin1Layout, levels, "MaxValueEdit", QStringLiteral("Max Value"),
                                QStringLiteral("10"));
    MinValueEdit = LabelledEdit(Orbin1Layout, levels, "MinValueEdit", QStringLiteral("Min Value"),
                                QStringLiteral("-40"));
    orbin->addLayout(levels);
    main->addWidget(Orbin1Layout, 2);

    // Lisk-5N.
    Lisk5NLayout = Named(new QWidget(this), "Lisk5NLayout");
    auto* liskBox = new QVBoxLayout(Lisk5NLayout);
    liskBox->setContentsMargins(0, 0, 0, 0);
    auto* lisk =
        Named(new QGroupBox(QStringLiteral("Lisk-5N Configuration"), Lisk5NLayout), "Lisk5NGB");
    auto* liskFields = new QVBoxLayout(lisk);
    auto* masters = new QButtonGroup(this);
    GrandMasterRB = Named(new QRadioButton(QStringLiteral("Grand Master (show control)"), lisk),
                          "GrandMasterRB");
    SubmasterRB =
        Named(new QRadioButton(QStringLiteral("Submaster (scene control)"), lisk), "SubmasterRB");
    masters->addButton(GrandMasterRB);
    masters->addButton(SubmasterRB);
    GrandMasterRB->setChecked(true);
    liskFields->addWidget(GrandMasterRB);
    liskFields->addWidget(SubmasterRB);
    SubmasterLayout = Named(new QWidget(lisk), "SubmasterLayout");
    auto* submaster = new QVBoxLayout(SubmasterLayout);
    submaster->setContentsMargins(0, 0, 0, 0);
    SubmasterEdit = LabelledEdit(SubmasterLayout, submaster, "SubmasterEdit",
                                 QStringLiteral("Submaster"), QStringLiteral("1"));
    // Disabled while the grand master is chosen; SubmasterRB enables it.
    SubmasterLayout->setEnabled(false);
    liskFields->addWidget(SubmasterLayout);
    SceneOffsetEdit = LabelledEdit(lisk, liskFields, "SceneOffsetEdit",
                                   QStringLiteral("Scene Offset"), QStringLiteral("0"));
    liskFields->addStretch();
    liskBox->addWidget(lisk);
    main->addWidget(Lisk5NLayout, 1);

    UpdateChangesButton = MakeButton(this, "UpdateChangesButton", QStringLiteral("Save"));
    auto* buttons = new QVBoxLayout();
    buttons->addStretch();
    buttons->addWidget(UpdateChangesButton);
    main->addLayout(buttons);

    // The operator's choices.
    connect(DevicesNoneRB, &QRadioButton::clicked, this, [this] {
        ResetOutputNames();
        SetStatePartVisible(true);
    });
    connect(DevicesOtherRB, &QRadioButton::clicked, this, [this] {
        ResetOutputNames();
        SetStatePartVisible(true);
    });
    connect(DevicesFoundRB, &QRadioButton::clicked, this,
            [this] { GuardedCall("TFormOrbin1.Found", [this] { ShowSelectedTarget(); }); });
    connect(DevicesQXZoneRB, &QRadioButton::clicked, this, [this] { SetStatePartVisible(false); });
    connect(DevicesFoundLB, &QListWidget::itemClicked, this,
            [this] { GuardedCall("TFormOrbin1.DeviceClicked", [this] { ShowSelectedTarget(); }); });
    connect(MACAddressEdit, &QLineEdit::textEdited, this, [this] {
        // textEdited fires only on typing, never on setText from Refresh; once Other is chosen,
        // further typing changes nothing else.
        if (DevicesOtherRB->isChecked()) return;
        DevicesOtherRB->setChecked(true);
        ResetOutputNames();
        SetStatePartVisible(true);
    });
    connect(DevicesQXZoneEdit, &QLineEdit::textEdited, this, [this] {
        DevicesQXZoneRB->setChecked(true);
        SetStatePartVisible(false);
    });
    // Writes the grand master in the signed form Refresh also shows.
    connect(GrandMasterRB, &QRadioButton::toggled, this, [this](bool AOn) {
        if (!AOn) return;
        SubmasterEdit->setText(QStringLiteral("-1"));
        SubmasterLayout->setEnabled(false);
    });
    connect(SubmasterRB, &QRadioButton::toggled, this, [this](bool AOn) {
        // Turning the submaster off leaves the layout as it is; the grand master's handler
        // disables it.
        if (AOn) SubmasterLayout->setEnabled(true);
    });
    connect(UpdateChangesButton, &QPushButton::clicked, this,
            [this] { GuardedCall("TFormOrbin1.Save", [this] { Save(); }); });

    // FormCreate: the expanders, the device server's notifications.
    for (int s = 0; s < OrbinStates; ++s)
        FExpanders[static_cast<std::size_t>(s)] =
            findChild<TStateExpander*>(QStringLiteral("StateExpander%1").arg(s + 1));
    // Builds the first rows from the output boxes: with only output 1 ticked, each state gets one
    // row and a content height of RowHeight.
    RebuildRows();
    // Without a device server the list stays empty and no device changes are heard.
    if (IOT_Server* server = GetOTServer ? GetOTServer() : nullptr) {
        FOTServer = IntfPtr<IOT_Server>(server);
        FOTServer->RegisterDeviceNotification(this);
    }
    setVisible(false);
}

TFormOrbin1::~TFormOrbin1() {
    // Keeps the output boxes from rebuilding rows while the widgets are torn down.
    ++FUpdating;
    GuardedCall("TFormOrbin1.Destroy", [this] {
        // Pairs the registration made in the constructor.
        if (FOTServer) FOTServer->UnregisterDeviceNotification(this);
    });
    FOTServer.reset();
    FListed.clear();
}

HResult TFormOrbin1::QueryInterface(const TGUID& iid, void** obj) {
    // Hands out the form as IOT_DeviceNotifier, the interface DeviceNotify belongs to; a null obj
    // goes on to the base class.
    if (obj && iid == IOT_DeviceNotifier::IID) {
        *obj = static_cast<IOT_DeviceNotifier*>(this);
        return S_OK;
    }
    return TFormInstOwned::QueryInterface(iid, obj);
}

IntfPtr<IOrbin1> TFormOrbin1::Model() const {
    IntfPtr<IOrbin1> m;
    // Empty when there is no owner or the owner lacks IOrbin1, which every caller checks.
    if (IInstance* owner = const_cast<TFormOrbin1*>(this)->InstOwner()) Supports<IOrbin1>(owner, m);
    return m;
}

TOrbinDevTypes TFormOrbin1::TargetTypes() const {
    IntfPtr<IOrbin1> m = Model();
    // Gives 0 without a model, so no device is eligible and the list stays empty.
    return m ? m->TargetDevTypes() : 0;
}

bool TFormOrbin1::Eligible(IDevice* ADevice) const {
    return ADevice && OrbinTypeIn(TargetTypes(), ADevice->GetDevType());
}

void TFormOrbin1::DoSetInstanceOwner(IInstance* AOwner) {
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    // Losing the owner empties the list and leaves the other widgets as they were.
    if (!AOwner) {
        DevicesFoundLB->clear();
        FListed.clear();
        return;
    }
    if (IntfPtr<IMsgServer> server = AOwner->MsgServer())
        server->RegisterMsgHandler(
            msgOrbinChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                // The server may be shared: only this form's instance concerns it.
                if (!AParams.empty() && AParams[0] &&
                    *static_cast<IInstance* const*>(AParams[0]) != InstOwner())
                    return;
                GuardedCall("TFormOrbin1.Changed", [this] { Refresh(); });
            },
            MsgOwner(), nullptr);
    IntfPtr<IDevice> dev = FindPart<IDevice>(AOwner);
    const int type = dev ? dev->GetDevType() : 0;
    // The device type picks the visible parts; any other type, or no device, leaves them as built.
    if (type == TOrbin1::DevType) {
        Orbin1Layout->setVisible(true);
        QuillexLayout->setVisible(true);
        Lisk5NLayout->setVisible(false);
    } else if (type == TLisk5N::DevType) {
        Orbin1Layout->setVisible(false);
        QuillexLayout->setVisible(false);
        Lisk5NLayout->setVisible(true);
    }
    // Refresh runs before the list is filled, so a listed target cannot be found yet; AddListed
    // refreshes again when the target's device is added.
    Refresh();
    FillDeviceList();
}

// ---------------------------------------------------------------------------------------------
// The device list

int TFormOrbin1::ListIndexOf(IDevice* ADevice) const {
    for (std::size_t i = 0; i < FListed.size(); ++i)
        if (SameIntfObject(FListed[i].get(), ADevice)) return static_cast<int>(i);
    return -1;
}

void TFormOrbin1::AddListed(IDevice* ADevice) {
    // Devices of other types and devices already listed are skipped.
    if (!Eligible(ADevice) || ListIndexOf(ADevice) >= 0) return;
    FListed.emplace_back(ADevice);
    DevicesFoundLB->addItem(DeviceText(ADevice));
    IntfPtr<IOrbin1> m = Model();
    // When the model's target appears, Refresh selects it under Devices Found.
    if (m && !m->TargetMAC().isEmpty() && ADevice->SerialNumber() == m->TargetMAC()) Refresh();
}

void TFormOrbin1::FillDeviceList() {
    DevicesFoundLB->clear();
    FListed.clear();
    // Without a device server the list stays empty.
    if (!FOTServer) return;
    for (int i = 0; i < FOTServer->DevicesCount(); ++i)
        if (IntfPtr<IDevice> d = FOTServer->getDevices(i)) AddListed(d.get());
}

void TFormOrbin1::DeviceNotify(IOT_Server*, IDevice* ADevice, TDeviceNotification ANotification) {
    GuardedCall("TFormOrbin1.DeviceNotify", [&] {
        // Any notification other than dnAdded is taken as a removal.
        if (ANotification == dnAdded) {
            AddListed(ADevice);
            return;
        }
        const int index = ListIndexOf(ADevice);
        if (index < 0) return;
        const bool selected = DevicesFoundLB->currentRow() == index;
        // FListed and the list widget lose the same row, so they stay in step.
        FListed.erase(FListed.begin() + index);
        delete DevicesFoundLB->takeItem(index);
        if (selected) {
            DevicesFoundLB->setCurrentRow(-1);
            // Refresh picks the target again: if it was the removed device, its MAC now shows
            // under Use other.
            Refresh();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// The view of the target

void TFormOrbin1::ResetOutputNames() {
    for (int o = 0; o < OrbinOutputs; ++o)
        OutputCB[static_cast<std::size_t>(o)]->setText(QStringLiteral("Output %1").arg(o + 1));
}

void TFormOrbin1::SetStatePartVisible(bool AValue) {
    StateLayout->setVisible(AValue);
}

bool TFormOrbin1::StatePartVisible() const {
    // Uses isVisibleTo rather than isVisible, so the answer holds while the form itself is hidden;
    // it is false when Orbin1Layout is hidden for a Lisk-5N.
    return StateLayout->isVisibleTo(const_cast<TFormOrbin1*>(this));
}

void TFormOrbin1::ShowSelectedTarget() {
    const int row = DevicesFoundLB->currentRow();
    // No selection, or a row out of range, changes nothing.
    if (row < 0 || row >= static_cast<int>(FListed.size())) return;
    IDevice* dev = FListed[static_cast<std::size_t>(row)].get();
    const bool processor = IsProcessor(dev);
    SetStatePartVisible(processor);
    // A target that is not a processor hides the state part and keeps the current output names.
    if (!processor) return;
    ResetOutputNames();
    IntfPtr<IHasChannels> channels = ChannelsOf(dev);
    if (!channels) return;
    // Output boxes take the names of the processor's first eight output channels; boxes beyond its
    // channel count keep "Output n".
    for (int o = 0; o < OrbinOutputs && o < channels->NOutputs(); ++o)
        if (IntfPtr<IChannel> ch = channels->getOutputs(o))
            OutputCB[static_cast<std::size_t>(o)]->setText(ch->ChName());
}

// ---------------------------------------------------------------------------------------------
// The rows of the states

void TFormOrbin1::CreateRow(int AState, int AOutput) {
    // There is one row per state and output, in slot 8 * state + output; an existing row is kept
    // with its ticks.
    const std::size_t slot = static_cast<std::size_t>(8 * AState + AOutput);
    TStateExpander* e = FExpanders[static_cast<std::size_t>(AState)];
    if (!e || FRows[slot]) return;
    auto* row = new QWidget(e->Content());
    row->setObjectName(QStringLiteral("StateRow%1%2").arg(AState).arg(AOutput));
    row->setFixedHeight(RowHeight);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    auto* label = new QLabel(QString::number(AOutput + 1), row);
    label->setFixedWidth(17);
    label->setContentsMargins(5, 0, 0, 0);
    box->addWidget(label);
    for (int i = 0; i < OrbinInputs; ++i) {
        auto* cb = new QCheckBox(row);
        cb->setObjectName(QStringLiteral("InputsCheckBox%1%2%3").arg(AState).arg(AOutput).arg(i));
        cb->setFixedWidth(17);
        // The tag is i + 256 * o, both counted from 0: output 2, input 3 gives 2 + 256 = 258.
        cb->setProperty("Tag", i + 256 * AOutput);
        box->addWidget(cb);
        // Each box is stored at the model's table index, so Refresh and Save can walk
        // FCheckBoxList and the TStatesChannels array together.
        FCheckBoxList[static_cast<std::size_t>(OrbinStateIndex(AState, AOutput, i))] = cb;
    }
    box->addStretch();
    FRows[slot] = row;
}

void TFormOrbin1::FreeRow(int AState, int AOutput) {
    const std::size_t slot = static_cast<std::size_t>(8 * AState + AOutput);
    // No stale references to the freed boxes stay behind.
    for (int i = 0; i < OrbinInputs; ++i)
        FCheckBoxList[static_cast<std::size_t>(OrbinStateIndex(AState, AOutput, i))] = nullptr;
    // Deleting the row deletes its label and boxes with it; an empty slot makes this a null
    // delete, which does nothing.
    delete FRows[slot];
    FRows[slot] = nullptr;
}

void TFormOrbin1::RebuildRows() {
    for (int s = 0; s < OrbinStates; ++s) {
        TStateExpander* e = FExpanders[static_cast<std::size_t>(s)];
        if (!e) continue;
        int rows = 0;
        for (int o = 0; o < OrbinOutputs; ++o) {
            if (OutputCB[static_cast<std::size_t>(o)]->isChecked()) {
                CreateRow(s, o);
                // Stacked in output order.
                QWidget* row = FRows[static_cast<std::size_t>(8 * s + o)];
                // Removing each row and inserting it again at position rows keeps the rows in
                // output order, whatever order they were made in: with outputs 1 and 3 ticked,
                // they sit at 0 and 1.
                e->ContentLayout()->removeWidget(row);
                e->ContentLayout()->insertWidget(rows, row);
                ++rows;
            } else {
                // An unticked output's row and its ticks are gone; Refresh brings the ticks back
                // from the model.
                FreeRow(s, o);
            }
        }
        // Three ticked outputs give a content height of 3 * RowHeight.
        e->SetExpandedHeight(RowHeight * rows);
    }
}

// ---------------------------------------------------------------------------------------------
// Refresh and Save

void TFormOrbin1::Refresh() {
    IntfPtr<IOrbin1> m = Model();
    if (!m) return;
    // Counts up so that the output boxes' toggles below do not rebuild the rows one by one.
    ++FUpdating;
    const TScopeExit done("TFormOrbin1.Refresh", [this] { --FUpdating; });
    // The outputs first, then the rows they need, then the inputs: a row the device uses is
    // never left unticked.
    const TOrbinOutputs outputs = m->Outputs();
    for (int o = 0; o < OrbinOutputs; ++o)
        OutputCB[static_cast<std::size_t>(o)]->setChecked(outputs[static_cast<std::size_t>(o)]);
    RebuildRows();
    const TStatesChannels table = m->StateChannels();
    for (std::size_t k = 0; k < table.size(); ++k)
        if (QCheckBox* cb = FCheckBoxList[k]) cb->setChecked(table[k]);

    // The target.
    const QString mac = m->TargetMAC();
    int listed = -1;
    // The last listed device with that serial number wins; an empty MAC skips the search.
    for (std::size_t i = 0; i < FListed.size() && !mac.isEmpty(); ++i)
        if (FListed[i]->SerialNumber() == mac) listed = static_cast<int>(i);
    // An empty MAC means None; a listed device wins over the Quillex zone address, and any other
    // address goes to Use other.
    if (mac.isEmpty()) {
        DevicesNoneRB->setChecked(true);
        ResetOutputNames();
        SetStatePartVisible(true);
    } else if (listed >= 0) {
        DevicesFoundLB->setCurrentRow(listed);
        DevicesFoundRB->setChecked(true);
        ShowSelectedTarget();
    } else if (mac == QLatin1String(OrbinQuillexZoneMAC)) {
        DevicesQXZoneRB->setChecked(true);
        SetStatePartVisible(false);
    } else {
        DevicesOtherRB->setChecked(true);
        MACAddressEdit->setText(mac);
        ResetOutputNames();
        SetStatePartVisible(true);
    }

    const TOrbinStatesEnables enables = m->StateEnables();
    for (int s = 0; s < OrbinStates; ++s)
        if (TStateExpander* e = FExpanders[static_cast<std::size_t>(s)])
            e->SetIsChecked(enables[static_cast<std::size_t>(s)]);
    SendOnlyChangesCB->setChecked(m->SendOnlyChanges());
    DevicesQXZoneEdit->setText(m->QuillexZone());
    SceneOffsetEdit->setText(QString::number(m->SceneOffset()));
    const std::uint32_t sub = m->Submaster();
    // Only 0xFFFFFFFF is the grand master; any other value, 0 included, is a submaster.
    if (sub == GrandMaster) {
        GrandMasterRB->setChecked(true);
        SubmasterLayout->setEnabled(false);
    } else {
        SubmasterRB->setChecked(true);
        SubmasterLayout->setEnabled(true);
    }
    // Shown signed, so the grand master reads -1.
    SubmasterEdit->setText(QString::number(static_cast<std::int32_t>(sub)));
    // Shows up to four significant digits: -40 shows as -40 and 0.123456 as 0.1235.
    MinValueEdit->setText(QString::number(static_cast<double>(m->Min()), 'g', 4));
    MaxValueEdit->setText(QString::number(static_cast<double>(m->Max()), 'g', 4));
}

bool TFormOrbin1::Save() {
    IntfPtr<IOrbin1> m = Model();
    // Returns false when nothing is handed to the model: when there is no model or the MAC is
    // refused.
    if (!m) return false;

    // The target first: a refused address sends nothing.
    QString mac;
    // Devices Found with no row selected leaves the MAC empty, the same as None.
    if (DevicesFoundRB->isChecked()) {
        const int row = DevicesFoundLB->currentRow();
        if (row >= 0 && row < static_cast<int>(FListed.size()))
            mac = FListed[static_cast<std::size_t>(row)]->SerialNumber();
    } else if (DevicesOtherRB->isChecked()) {
        mac = MACAddressEdit->text().trimmed();
        if (!IsMACAddress(mac)) {
            TellOperator({.Kind = TDialogKind::Warning,
                          .Caption = QStringLiteral("Orbin - 1"),
                          .Text = QString::fromLatin1(SBadMACAddress),
                          .Parent = this});
            return false;
        }
    } else if (DevicesQXZoneRB->isChecked()) {
        mac = QString::fromLatin1(OrbinQuillexZoneMAC);
    }

    // False for a Lisk-5N, whose Orbin1Layout is hidden, and for the Quillex zone or a target that
    // is not a processor.
    const bool statePart = StatePartVisible();
    TOrbinStatesEnables enables{};
    for (int s = 0; s < OrbinStates; ++s) {
        TStateExpander* e = FExpanders[static_cast<std::size_t>(s)];
        // With the state part hidden, every state is enabled.
        enables[static_cast<std::size_t>(s)] = statePart ? (e && e->IsChecked()) : true;
    }

    // The submaster: text that is no whole number means the grand master.
    std::uint32_t submaster = GrandMaster;
    if (!GrandMasterRB->isChecked()) {
        const auto v = WholeNumber(SubmasterEdit->text());
        // Values from -2147483648 to 4294967295 are taken bit for bit, so "-1" becomes 0xFFFFFFFF,
        // the grand master; other text switches back to the grand master button, whose handler
        // writes "-1".
        if (v && *v >= std::numeric_limits<std::int32_t>::min() &&
            *v <= std::numeric_limits<std::uint32_t>::max())
            submaster = static_cast<std::uint32_t>(*v);
        else
            GrandMasterRB->setChecked(true);
    }

    TOrbinOutputs outputs{};
    for (int o = 0; o < OrbinOutputs; ++o) {
        bool on = true;
        if (statePart)
            on = OutputCB[static_cast<std::size_t>(o)]->isChecked();
        else if (Lisk5NLayout->isVisibleTo(this))
            on = submaster != GrandMaster && ((submaster >> o) & 1u) != 0;
        outputs[static_cast<std::size_t>(o)] = on;
    }

    std::uint32_t sceneOffset = 0;
    // A scene offset outside the same range, or not a number, is sent as 0.
    if (const auto v = WholeNumber(SceneOffsetEdit->text());
        v && *v >= std::numeric_limits<std::int32_t>::min() &&
        *v <= std::numeric_limits<std::uint32_t>::max())
        sceneOffset = static_cast<std::uint32_t>(*v);
    // Levels that cannot be read fall back to the edits' starting texts, 10 and -40.
    const float maxValue = DecimalNumber(MaxValueEdit->text()).value_or(10.0f);
    const float minValue = DecimalNumber(MinValueEdit->text()).value_or(-40.0f);

    TStatesChannels table{};
    for (int s = 0; s < OrbinStates; ++s)
        for (int o = 0; o < OrbinOutputs; ++o)
            for (int i = 0; i < OrbinInputs; ++i) {
                const std::size_t k = static_cast<std::size_t>(OrbinStateIndex(s, o, i));
                // A missing box means its output is unticked, so its inputs are off; with the
                // state part hidden, state n routes only input n to output n.
                if (statePart)
                    table[k] = FCheckBoxList[k] && FCheckBoxList[k]->isChecked();
                else
                    table[k] = s == o && o == i;
            }

    // UpdateInfo sets every field and sends the configuration once.
    m->UpdateInfo(mac, table, minValue, maxValue, sceneOffset, submaster,
                  SendOnlyChangesCB->isChecked(), DevicesQXZoneEdit->text(), outputs, enables);
    return true;
}

} // namespace korvel
