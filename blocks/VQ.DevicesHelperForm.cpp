/*
 * Edits the preset bank of the instance that owns the form: picking, executing, storing and
 * renaming presets, live mode with push, pop and refresh, the preset run on start, and copying or
 * pasting the current preset's instance through the clipboard as XML. The form never caches the
 * bank or device; Bank() and Device() look them up through the owner on each call. Setting an
 * owner registers handlers on its message server that refresh the controls when the bank or device
 * reports a change. Changes the code makes to the preset list run under FUpdatingPresetsMode so
 * they are not taken as user picks. A user pick outside live mode starts a 1 ms timer, and the
 * edit preset is switched only when it fires and unsaved changes have been settled.
 */
#include "blocks/VQ.DevicesHelperForm.h"

#include "ui/OperatorDialogs.h"
#include "blocks/Globals.Intf.h"
#include "devcomm/OT.Preseteable.h"
#include "foundation/FlagGuard.h"
#include "ui/CalloutPanel.h"
#include "ui/FMX.BugSolver.ComboBox.h"
#include "ui/HeaderPanel.h"
#include "ui/MakeWidgets.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace korvel {

namespace {

// Password flag of a device that forbids storing presets.
constexpr std::uint32_t StoreLockedFlag = 0x40;

// Puts a callout over the button that opens it, inside the callout's parent (under the
// button when there is no room above it).
void PlaceCallout(QWidget* ACallout, QWidget* AButton) {
    QWidget* parent = ACallout->parentWidget();
    ACallout->adjustSize();
    // The width is at least 260 but never wider than the parent, so the clamp below always has a
    // valid range.
    const QSize size = ACallout->size().expandedTo(QSize(260, 0)).boundedTo(parent->size());
    const QPoint top = AButton->mapTo(parent, QPoint(AButton->width() / 2, 0));
    // Centres the callout on the button's top middle, then keeps it inside the parent: with the
    // button's centre at x=300, a width of 260 and a parent 400 wide, 300-130=170 is clamped to
    // 400-260=140.
    int x = std::clamp(top.x() - size.width() / 2, 0, std::max(0, parent->width() - size.width()));
    int y = top.y() - size.height();
    // When there is no room above, the callout drops below the button, but it is pulled up so its
    // bottom stays inside the parent.
    if (y < 0) y = std::min(top.y() + AButton->height(), parent->height() - size.height());
    // max(0, y) keeps the top edge visible when the callout is taller than the room below the
    // button.
    ACallout->setGeometry(x, std::max(0, y), size.width(), size.height());
}

// The bank of a preset instance, for leaving it out of the instance's copied state.
TPreseteable* BankObject(IPreseteable* ABank) {
    // Gives nullptr when ABank is null or is of another class.
    return dynamic_cast<TPreseteable*>(ABank);
}

} // namespace

// ---------------------------------------------------------------------------- copy and paste

bool PresetClipboardFormat(IInterface* AInstance, TClipboardFormat& AFormat) {
    // Reset first, so a false result always leaves AFormat at 0.
    AFormat = 0;
    IntfPtr<IXMLEdit> edit = FindPart<IXMLEdit>(AInstance);
    if (!edit) return false;
    AFormat = edit->ClipboardFormat();
    return true;
}

IntfPtr<IXMLNode> SavePresetInstance(IPreseteable* ABank, IInterface* AInstance) {
    IntfPtr<IIaAObject> aggregate;
    // An empty node is returned when the instance has no XMLEdit part or is not an aggregate, and
    // callers treat that as nothing to copy.
    if (!FindPart<IXMLEdit>(AInstance) || !Supports<IIaAObject>(AInstance, aggregate)) return {};
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Object"));
    // The TPresetIO object lives until the function returns, so it is in force for the whole save
    // below.
    TPreseteable::TPresetIO io(BankObject(ABank));
    SaveObjectToXML(node.get(), aggregate.get());
    return node;
}

void PastePresetInstance(IPreseteable* ABank, IInterface* AInstance, IXMLNode* ANode,
                         const TVersion& AVersion) {
    IntfPtr<IIaAObject> aggregate;
    if (!ANode || !Supports<IIaAObject>(AInstance, aggregate)) return;
    // A local copy, because the load parameters take the version by address.
    TVersion version = AVersion;
    try {
        TPreseteable::TPresetIO io(BankObject(ABank));
        LoadObjectFromXML(ANode, aggregate.get(), TXMLParams{&version});
    } catch (...) {
        // Refused part way: the instance shows the current preset again.
        IntfPtr<IPreset> current = ABank ? ABank->PresetCurrent() : IntfPtr<IPreset>();
        // The restore runs inside GuardedCall and the original exception is then rethrown, which
        // is what PasteClicked reports to the user.
        if (current) GuardedCall("PastePresetInstance", [&] { current->ApplyPresetInfo(); });
        throw;
    }
    // Reached only after a load that threw nothing, so a refused paste never downloads a preset.
    if (ABank) ABank->PresetDownload();
    // Marking the instance changed and then saved stores it into the current preset.
    if (IntfPtr<IInstance> instance = IntfPtr<IInterface>(AInstance).As<IInstance>()) {
        instance->SetModified(true);
        instance->SetModified(false);
    }
}

// ---------------------------------------------------------------------------- the form

TFormDevicesHelper::TFormDevicesHelper(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormDevicesHelper"));
    setWindowTitle(QStringLiteral("Presets Edit"));
    resize(ClientWidth, ClientHeight);

    // The panel fills the form; its controls flow down in rows that take the panel's width, so
    // the editor fits a narrow column as well as its own window.
    auto* full = new QVBoxLayout(FullLayout());
    full->setContentsMargins(0, 0, 0, 0);
    PresetsPanel = Named(new THeaderPanel(FullLayout()), "PresetsPanel");
    PresetsPanel->SetText(QStringLiteral("PRESETS"));
    full->addWidget(PresetsPanel);
    auto* panel = new QVBoxLayout(PresetsPanel);
    // The top margin adds the header band's height so the controls start below the panel's title.
    panel->setContentsMargins(8, THeaderPanel::HeaderHeight + 8, 8, 8);
    panel->setSpacing(8);

    LiveLayout = Named(new QWidget(PresetsPanel), "LiveLayout");
    // Starts disabled; UpdateLiveLayout enables it only while the device is connected.
    LiveLayout->setEnabled(false);
    auto* live = new QGridLayout(LiveLayout);
    live->setContentsMargins(0, 0, 0, 0);
    LiveModeButton =
        MakeButton(LiveLayout, "LiveModeButton", QStringLiteral("LIVE MODE"), {.Checkable = true});
    RefreshLiveButton = MakeButton(LiveLayout, "RefreshLiveButton", QStringLiteral("Refresh Live"));
    PushButton = MakeButton(LiveLayout, "PushButton", QStringLiteral("Push"));
    PopButton = MakeButton(LiveLayout, "PopButton", QStringLiteral("Pop"));
    live->addWidget(LiveModeButton, 0, 0);
    live->addWidget(RefreshLiveButton, 0, 1);
    live->addWidget(PushButton, 1, 0);
    live->addWidget(PopButton, 1, 1);
    panel->addWidget(LiveLayout);

    auto* presets = new QHBoxLayout();
    PresetsCB = Named(new TComboBox(PresetsPanel), "PresetsCB");
    // With a minimum of 8 characters and this policy the combo can shrink to a narrow column
    // instead of growing to its longest name.
    PresetsCB->setMinimumContentsLength(8);
    PresetsCB->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ExecuteButton = MakeButton(PresetsPanel, "ExecuteButton", QStringLiteral("Execute"));
    // Stretch 1 gives the combo all the row's spare width, leaving Execute at its natural size.
    presets->addWidget(PresetsCB, 1);
    presets->addWidget(ExecuteButton);
    panel->addLayout(presets);

    auto* last = new QHBoxLayout();
    auto* lastTitle = MakeLabel(PresetsPanel, "LastExecutedPresetTitleLabel",
                                QStringLiteral("Last Executed Preset: "));
    // Starts empty; UpdateLastExecutedLabel fills it in as the name followed by the 1-based
    // number.
    LastExecutedPresetLabel = MakeLabel(PresetsPanel, "LastExecutedPresetLabel", {});
    LastExecutedPresetLabel->setMinimumWidth(40);
    last->addWidget(lastTitle);
    last->addWidget(LastExecutedPresetLabel, 1);
    panel->addLayout(last);
    panel->addStretch(1);

    auto* buttons = new QGridLayout();
    StorePresetButton =
        MakeButton(PresetsPanel, "StorePresetButton", QStringLiteral("Store Preset"));
    ChangePresetNameButton = MakeButton(PresetsPanel, "ChangePresetNameButton",
                                        QStringLiteral("Change Name"), {.Checkable = true});
    PrefsButton =
        MakeButton(PresetsPanel, "PrefsButton", QStringLiteral("Preferences"), {.Checkable = true});
    CopyButton = MakeButton(PresetsPanel, "CopyButton", QStringLiteral("Copy"));
    PasteButton = MakeButton(PresetsPanel, "PasteButton", QStringLiteral("Paste"));
    // Stays disabled until UpdatePasteButton finds the clipboard holds the format of the current
    // preset's instance.
    PasteButton->setEnabled(false);
    buttons->addWidget(StorePresetButton, 0, 0);
    buttons->addWidget(ChangePresetNameButton, 0, 1);
    buttons->addWidget(PrefsButton, 0, 2);
    buttons->addWidget(CopyButton, 1, 0);
    buttons->addWidget(PasteButton, 1, 1);
    panel->addLayout(buttons);

    // The name callout, over its toggle.
    ChangePresetNamePanel = Named(new TCalloutPanel(PresetsPanel), "ChangePresetNamePanel");
    {
        auto* box = new QVBoxLayout(ChangePresetNamePanel);
        box->addWidget(
            MakeLabel(ChangePresetNamePanel, "NewNameLabel", QStringLiteral("New Name")));
        auto* row = new QHBoxLayout();
        ChangePreset_NewNameEdit = MakeEdit(ChangePresetNamePanel, "ChangePreset_NewNameEdit");
        ChangePresetNameConfirmButton = MakeButton(
            ChangePresetNamePanel, "ChangePresetNameConfirmButton", QStringLiteral("Change"));
        row->addWidget(ChangePreset_NewNameEdit, 1);
        row->addWidget(ChangePresetNameConfirmButton);
        box->addLayout(row);
    }
    // Hidden until its toggle is checked; ChangeNameToggled places and shows it.
    ChangePresetNamePanel->hide();

    // The preferences callout, over its toggle.
    PrefsPanel = Named(new TCalloutPanel(PresetsPanel), "PrefsPanel");
    {
        auto* box = new QVBoxLayout(PrefsPanel);
        box->addWidget(MakeLabel(PrefsPanel, "PrefsTitleLabel",
                                 QStringLiteral("Preset to execute on start:")));
        LastExecutedRadio = Named(new QRadioButton(QStringLiteral("Last executed"), PrefsPanel),
                                  "LastExecutedRadio");
        LastLiveRadio =
            Named(new QRadioButton(QStringLiteral("Last LIVE"), PrefsPanel), "LastLiveRadio");
        FixedPresetRadio = Named(new QRadioButton(QStringLiteral("Fixed Preset:"), PrefsPanel),
                                 "FixedPresetRadio");
        // The group makes the three choices exclusive; PrefsToggled sets the checked one from the
        // bank each time the callout opens.
        auto* group = new QButtonGroup(PrefsPanel);
        group->addButton(LastExecutedRadio);
        group->addButton(LastLiveRadio);
        group->addButton(FixedPresetRadio);
        LastExecutedRadio->setChecked(true);
        box->addWidget(LastExecutedRadio);
        box->addWidget(LastLiveRadio);
        auto* fixed = new QHBoxLayout();
        ChangePresetToExecuteFixedEdit =
            MakeEdit(PrefsPanel, "ChangePresetToExecuteFixedEdit", QStringLiteral("1"));
        fixed->addWidget(FixedPresetRadio);
        fixed->addWidget(ChangePresetToExecuteFixedEdit, 1);
        box->addLayout(fixed);
        ChangePresetToExecuteButton =
            MakeButton(PrefsPanel, "ChangePresetToExecuteButton", QStringLiteral("Change"));
        box->addWidget(ChangePresetToExecuteButton);
    }
    PrefsPanel->hide();

    ChangePresetTimer = Named(new QTimer(this), "ChangePresetTimer");
    // A 1 ms interval defers the edit-preset switch to a later event-loop pass, and restarting it
    // on each change folds several quick changes into one switch.
    ChangePresetTimer->setInterval(1);

    auto guarded = [this](const char* AWhere, void (TFormDevicesHelper::*AAction)()) {
        // Wraps a member slot in GuardedCall with the control's name as the place reported,
        // calling it through the pointer to member.
        return [this, AWhere, AAction] { GuardedCall(AWhere, [&] { (this->*AAction)(); }); };
    };
    connect(LiveModeButton, &QPushButton::clicked, this,
            guarded("LiveModeButton", &TFormDevicesHelper::LiveModeClicked));
    connect(RefreshLiveButton, &QPushButton::clicked, this,
            guarded("RefreshLiveButton", &TFormDevicesHelper::RefreshLiveClicked));
    connect(PushButton, &QPushButton::clicked, this,
            guarded("PushButton", &TFormDevicesHelper::PushClicked));
    connect(PopButton, &QPushButton::clicked, this,
            guarded("PopButton", &TFormDevicesHelper::PopClicked));
    connect(PresetsCB, &QComboBox::currentIndexChanged, this,
            guarded("PresetsCB", &TFormDevicesHelper::PresetsChanged));
    connect(ChangePresetTimer, &QTimer::timeout, this,
            guarded("ChangePresetTimer", &TFormDevicesHelper::ChangePresetTimerFired));
    connect(ExecuteButton, &QPushButton::clicked, this,
            guarded("ExecuteButton", &TFormDevicesHelper::ExecuteClicked));
    connect(StorePresetButton, &QPushButton::clicked, this,
            guarded("StorePresetButton", &TFormDevicesHelper::StorePresetClicked));
    // Bound to toggled rather than clicked, so unchecking the button from code also hides the
    // callout through ChangeNameToggled.
    connect(ChangePresetNameButton, &QPushButton::toggled, this, [this](bool AOn) {
        GuardedCall("ChangePresetNameButton", [&] { ChangeNameToggled(AOn); });
    });
    connect(ChangePresetNameConfirmButton, &QPushButton::clicked, this,
            guarded("ChangePresetNameConfirmButton", &TFormDevicesHelper::ChangeNameConfirmed));
    connect(PrefsButton, &QPushButton::toggled, this,
            [this](bool AOn) { GuardedCall("PrefsButton", [&] { PrefsToggled(AOn); }); });
    connect(ChangePresetToExecuteButton, &QPushButton::clicked, this,
            guarded("ChangePresetToExecuteButton", &TFormDevicesHelper::ChangePresetToExecute));
    connect(CopyButton, &QPushButton::clicked, this,
            guarded("CopyButton", &TFormDevicesHelper::CopyClicked));
    connect(PasteButton, &QPushButton::clicked, this,
            guarded("PasteButton", &TFormDevicesHelper::PasteClicked));

    // Keeps Paste enabled only while the clipboard holds a matching format; the destructor removes
    // this listener.
    GetTolvanMain()->RegisterClipboardListener(this, [this] { UpdatePasteButton(); });
}

TFormDevicesHelper::~TFormDevicesHelper() {
    GuardedCall("TFormDevicesHelper.Destroy",
                [&] { GetTolvanMain()->UnregisterClipboardListener(this); });
}

IntfPtr<IPreseteable> TFormDevicesHelper::Bank() const {
    // const_cast because InstOwner is not const; a form with no owner gets an empty bank.
    IInstance* instance = const_cast<TFormDevicesHelper*>(this)->InstOwner();
    return instance ? FindPreseteable(instance) : IntfPtr<IPreseteable>();
}

IntfPtr<IDevice> TFormDevicesHelper::Device() const {
    IInstance* instance = const_cast<TFormDevicesHelper*>(this)->InstOwner();
    return FindPart<IDevice>(instance);
}

// Follows bank, then current preset, then its instance, giving nullptr when any link is missing.
IInterface* TFormDevicesHelper::CurrentPresetInstance() const {
    IntfPtr<IPreseteable> bank = Bank();
    IntfPtr<IPreset> current = bank ? bank->PresetCurrent() : IntfPtr<IPreset>();
    return current ? current->PresetInstance() : nullptr;
}

void TFormDevicesHelper::DoSetInstanceOwner(IInstance* AOwner) {
    // The base runs first so Bank() and Device() already see the new owner below.
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    if (!AOwner) {
        // Under the flag, clearing the selection does not start the change timer.
        const TFlagGuard refilling(FUpdatingPresetsMode);
        PresetsCB->setCurrentIndex(-1);
        UpdatePasteButton();
        return;
    }
    if (IntfPtr<IMsgServer> server = AOwner->MsgServer()) {
        // Each handler is registered with MsgOwner() as its owner and gets only the parameters;
        // anything it throws is caught by GuardedCall.
        auto on = [&](const TGUID& AType, std::function<void(TMsgParams)> AAction) {
            server->RegisterMsgHandler(
                AType,
                [AAction](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                    GuardedCall("TFormDevicesHelper", [&] { AAction(AParams); });
                },
                MsgOwner(), nullptr);
        };
        on(msgPresetLiveEditChanged, [this](TMsgParams) { RefillPresets(); });
        on(msgPresetNameChanged, [this](TMsgParams AParams) {
            // Parameter 0 points to an IPreset pointer and parameter 1 to the item index; both are
            // checked before they are dereferenced.
            if (AParams.size() < 2 || !AParams[0] || !AParams[1]) return;
            IPreset* preset = *static_cast<IPreset* const*>(AParams[0]);
            const int index = *static_cast<const int*>(AParams[1]);
            if (!preset || index < 0 || index >= PresetsCB->count()) return;
            PresetsCB->setItemText(index, preset->Name());
            // Repaints the combo when the renamed item is the one on show.
            if (index == PresetsCB->currentIndex()) PresetsCB->update();
        });
        on(msgDevTimeStamp, [this](TMsgParams) { UpdatePanelEnabled(); });
        on(msgDevConnection, [this](TMsgParams) {
            UpdatePanelEnabled();
            UpdateLiveLayout();
        });
        on(msgDevPasswordFlags, [this](TMsgParams) { UpdateStoreButton(); });
        on(msgPresetExecutingChanged, [this](TMsgParams AParams) {
            if (!AParams.empty() && AParams[0])
                FollowExecutingPreset(*static_cast<const int*>(AParams[0]));
        });
    }
    // The first fill runs after the handlers are in place, so the controls start from the bank's
    // current state.
    RefillPresets();
    UpdateLiveLayout();
    UpdateStoreButton();
}

void TFormDevicesHelper::RefillPresets() {
    const TFlagGuard refilling(FUpdatingPresetsMode);
    IntfPtr<IPreseteable> bank = Bank();
    // Without a bank the whole panel is hidden and nothing else is refreshed.
    PresetsPanel->setVisible(static_cast<bool>(bank));
    if (!bank) return;
    UpdatePanelEnabled();
    LiveModeButton->setChecked(bank->LiveMode());
    ExecuteButton->setEnabled(!bank->LiveMode());
    // A negative count is taken as 0; surplus items are removed from the end and blank ones
    // appended, so existing items keep their positions.
    const int count = std::max(0, bank->PresetsCount());
    while (PresetsCB->count() > count)
        PresetsCB->removeItem(PresetsCB->count() - 1);
    while (PresetsCB->count() < count)
        PresetsCB->addItem(QString());
    for (int j = 0; j < count; ++j)
        if (IntfPtr<IPreset> preset = bank->getPresets(j))
            PresetsCB->setItemText(j, preset->Name());
    // Outside live mode the selection always follows the edit preset; in live mode it falls back
    // to the executing preset only when nothing is selected, leaving a user's pick alone.
    if (!bank->LiveMode())
        PresetsCB->setCurrentIndex(bank->EditPreset());
    else if (PresetsCB->currentIndex() < 0)
        PresetsCB->setCurrentIndex(bank->PresetExecuting());
    UpdateLastExecutedLabel();
    UpdatePasteButton();
}

void TFormDevicesHelper::UpdatePanelEnabled() {
    IntfPtr<IPreseteable> bank = Bank();
    // The panel stays disabled until the bank reports it is synchronized; device time stamps and
    // connection messages re-check this.
    PresetsPanel->setEnabled(bank && bank->Synchronized());
}

void TFormDevicesHelper::UpdateLiveLayout() {
    IntfPtr<IDevice> device = Device();
    LiveLayout->setEnabled(device && device->IsConnected());
}

void TFormDevicesHelper::UpdateStoreButton() {
    IntfPtr<IDevice> device = Device();
    // Storing is allowed with no device or while the 0x40 bit is clear: flags 0x41 include 0x40
    // and disable the button, flags 0x01 do not.
    StorePresetButton->setEnabled(!device || (device->GetPasswordFlags() & StoreLockedFlag) == 0);
}

void TFormDevicesHelper::UpdateLastExecutedLabel() {
    IntfPtr<IPreseteable> bank = Bank();
    if (!bank) return;
    const int executing = bank->PresetExecuting();
    IntfPtr<IPreset> preset = bank->getPresets(executing);
    // The number is 1-based: executing index 2 of a preset named Hall reads "Hall (3)", and with
    // no preset only " (3)" is shown.
    LastExecutedPresetLabel->setText((preset ? preset->Name() : QString()) + QStringLiteral(" (") +
                                     QString::number(executing + 1) + QStringLiteral(")"));
}

void TFormDevicesHelper::UpdatePasteButton() {
    TClipboardFormat format = 0;
    TClipboard* clipboard = Clipboard();
    // Short-circuits, so the clipboard format is only looked up when there is a clipboard and the
    // instance has an XMLEdit part.
    PasteButton->setEnabled(clipboard && PresetClipboardFormat(CurrentPresetInstance(), format) &&
                            clipboard->HasFormat(format));
}

void TFormDevicesHelper::FollowExecutingPreset(int AIndex) {
    IntfPtr<IPreseteable> bank = Bank();
    // Only live mode follows the device; an index outside the combo's items is ignored.
    if (!bank || !bank->LiveMode() || AIndex < 0 || AIndex >= PresetsCB->count()) return;
    PresetsCB->setCurrentIndex(AIndex);
    // Stops any pending switch, since the selection now mirrors the executing preset rather than a
    // user pick.
    ChangePresetTimer->stop();
    UpdateLastExecutedLabel();
}

// Returns true when the caller may go on: no bank, storing locked, no instance, nothing modified,
// Yes (saved first) or No (changes kept unsaved).
bool TFormDevicesHelper::CheckUnsavedChanges() {
    IntfPtr<IPreseteable> bank = Bank();
    if (!bank || bank->IsStoreLocked()) return true;
    IntfPtr<IInstance> instance = IntfPtr<IInterface>(CurrentPresetInstance()).As<IInstance>();
    if (!instance || !instance->Modified()) return true;
    switch (AskYesNo(this, QStringLiteral("There are unsaved changes in the current preset. Do you "
                                          "want to save them?"))) {
    case TDialogAnswer::Yes:
        instance->SetModified(false); // stores it into the current preset
        return true;
    case TDialogAnswer::No:
        return true;
    default: // closed
        break;
    }
    // Closing the dialog puts the selection back on the edit preset; that change fires
    // PresetsChanged, which restarts the timer, so the stop must follow it.
    PresetsCB->setCurrentIndex(bank->EditPreset());
    ChangePresetTimer->stop();
    return false;
}

void TFormDevicesHelper::LiveModeClicked() {
    IntfPtr<IPreseteable> bank = Bank();
    if (!bank) return;
    // The click has already flipped the button, so its state is the mode wanted.
    const bool wanted = LiveModeButton->isChecked();
    // Unsaved changes are only checked when leaving edit mode; on refusal the button goes back to
    // the bank's mode.
    if (!bank->LiveMode() && !CheckUnsavedChanges()) {
        LiveModeButton->setChecked(bank->LiveMode());
        return;
    }
    bank->SetLiveAndEditPreset(wanted, PresetsCB->currentIndex());
    // The button shows the mode the bank actually took, not the one asked for.
    LiveModeButton->setChecked(bank->LiveMode());
    // Entering live mode retrieves the preset at once.
    if (bank->LiveMode()) bank->PresetRetrieve();
}

void TFormDevicesHelper::RefreshLiveClicked() {
    IntfPtr<IPreseteable> bank = Bank();
    if (bank && bank->LiveMode()) bank->PresetRetrieve();
}

void TFormDevicesHelper::PushClicked() {
    if (IntfPtr<IPreseteable> bank = Bank()) bank->LivePush();
}

void TFormDevicesHelper::PopClicked() {
    IntfPtr<IPreseteable> bank = Bank();
    if (!bank) return;
    bank->LivePop();
    // The pop is followed by a retrieve so the instance shows what was popped.
    bank->PresetRetrieve();
}

void TFormDevicesHelper::PresetsChanged() {
    // Changes made by the code under the flag are not user picks.
    if (FUpdatingPresetsMode) return;
    IntfPtr<IPreseteable> bank = Bank();
    // In live mode a pick only chooses the slot for Store and Change Name; no edit-preset switch
    // is scheduled.
    if (bank && !bank->LiveMode()) ChangePresetTimer->start();
    UpdatePasteButton();
}

void TFormDevicesHelper::ChangePresetTimerFired() {
    // Stopping first makes the repeating timer fire once per start.
    ChangePresetTimer->stop();
    if (FUpdatingPresetsMode) return;
    IntfPtr<IPreseteable> bank = Bank();
    // A refused check has already reset the selection and stopped the timer.
    if (!bank || !CheckUnsavedChanges()) return;
    bank->SetEditPreset(PresetsCB->currentIndex());
}

void TFormDevicesHelper::ExecuteClicked() {
    IntfPtr<IPreseteable> bank = Bank();
    // Execute is refused in live mode, where RefillPresets also disables the button.
    if (!bank || bank->LiveMode() || !CheckUnsavedChanges()) return;
    bank->ExecutePreset(PresetsCB->currentIndex());
    UpdateLastExecutedLabel();
}

void TFormDevicesHelper::StorePresetClicked() {
    IntfPtr<IPreseteable> bank = Bank();
    if (!bank) return;
    // In live mode the state is first stored into the selected slot; saving the instance and
    // updating the time tag happen in both modes.
    if (bank->LiveMode()) bank->LiveStorePreset(PresetsCB->currentIndex());
    // Saving the instance stores it into the current preset.
    if (IntfPtr<IInstance> instance = IntfPtr<IInterface>(CurrentPresetInstance()).As<IInstance>())
        instance->SetModified(false);
    bank->UpdateTimeTag();
}

void TFormDevicesHelper::ChangeNameToggled(bool AOn) {
    // Placed before being shown, so it appears at its final size and position.
    if (AOn) PlaceCallout(ChangePresetNamePanel, ChangePresetNameButton);
    ChangePresetNamePanel->setVisible(AOn);
    if (!AOn) return;
    ChangePresetNamePanel->raise();
    // Unchecking the other toggle hides its callout through its toggled handler, so at most one
    // callout is open.
    PrefsButton->setChecked(false);
}

void TFormDevicesHelper::ChangeNameConfirmed() {
    IntfPtr<IPreseteable> bank = Bank();
    IntfPtr<IPreset> preset = bank ? bank->getPresets(PresetsCB->currentIndex()) : nullptr;
    // The index is also checked against the bank's count before renaming.
    if (preset && PresetsCB->currentIndex() < bank->PresetsCount())
        preset->SetName(ChangePreset_NewNameEdit->text());
    // Unchecking the toggle hides the callout, whether or not a rename took place.
    ChangePresetNameButton->setChecked(false);
}

void TFormDevicesHelper::PrefsToggled(bool AOn) {
    if (AOn) PlaceCallout(PrefsPanel, PrefsButton);
    PrefsPanel->setVisible(AOn);
    if (!AOn) return;
    PrefsPanel->raise();
    ChangePresetNameButton->setChecked(false);
    IntfPtr<IPreseteable> bank = Bank();
    if (!bank) return;
    const int onStart = bank->OnStartPreset();
    // -1 means last executed and -2 last live; any other value is a 0-based index shown 1-based,
    // so 4 reads "5".
    if (onStart == -1) {
        LastExecutedRadio->setChecked(true);
    } else if (onStart == -2) {
        LastLiveRadio->setChecked(true);
    } else {
        FixedPresetRadio->setChecked(true);
        ChangePresetToExecuteFixedEdit->setText(QString::number(onStart + 1));
    }
}

void TFormDevicesHelper::ChangePresetToExecute() {
    IntfPtr<IPreseteable> bank = Bank();
    if (!bank) return;
    // -1, last executed, is used when neither other choice is checked.
    int value = -1;
    if (LastLiveRadio->isChecked()) {
        value = -2;
    } else if (FixedPresetRadio->isChecked()) {
        bool ok = false;
        // toInt fails on empty or non-numeric text; "3" gives index 2, while "0" gives -1 and is
        // rejected as out of range.
        const int typed = ChangePresetToExecuteFixedEdit->text().trimmed().toInt(&ok);
        if (!ok) {
            ShowFormMessage(this, QStringLiteral("Invalid preset. Please check the data."));
            return;
        }
        value = typed - 1;
        if (value < 0 || value >= bank->PresetsCount()) {
            ShowFormMessage(this, QStringLiteral("Preset out of range. Check the preset selected"));
            return;
        }
    }
    bank->SetOnStartPreset(value);
    // The callout closes only after a value is accepted; on an error it stays open for correction.
    PrefsButton->setChecked(false);
}

void TFormDevicesHelper::CopyClicked() {
    IInterface* instance = CurrentPresetInstance();
    TClipboardFormat format = 0;
    TClipboard* clipboard = Clipboard();
    // Nothing is copied when there is no clipboard or the instance has no clipboard format.
    if (!clipboard || !PresetClipboardFormat(instance, format)) return;
    IntfPtr<IXMLNode> node = SavePresetInstance(Bank().get(), instance);
    if (!node) return;
    clipboard->Open();
    try {
        node->SaveToClipboard(format);
    } catch (...) {
        // The clipboard is closed on both paths, and a failed save is rethrown to the slot's
        // GuardedCall.
        clipboard->Close();
        throw;
    }
    clipboard->Close();
    // Listeners, this form included, are told so Paste buttons can enable for the new content.
    NotifyClipboardListeners();
}

void TFormDevicesHelper::PasteClicked() {
    IInterface* instance = CurrentPresetInstance();
    TClipboardFormat format = 0;
    TClipboard* clipboard = Clipboard();
    IntfPtr<IIaAObject> aggregate;
    // The same tests as UpdatePasteButton, plus the instance being an aggregate, so a click on a
    // stale button does nothing.
    if (!clipboard || !PresetClipboardFormat(instance, format) || !clipboard->HasFormat(format) ||
        !Supports<IIaAObject>(instance, aggregate))
        return;
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    try {
        node->LoadFromClipboard(format);
        PastePresetInstance(Bank().get(), instance, node.get(), GetTolvanMain()->GetVersion());
    } catch (const Exception& e) {
        ShowFormMessage(this, QStringLiteral("The clipboard does not hold a preset that can be "
                                             "pasted here: ") +
                                  e.Message());
    }
}

} // namespace korvel
