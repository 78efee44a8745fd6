// TFormDevicesHelper ("Presets Edit"): the presets editor a device form embeds. It drives the
// preset bank of its instance's device: live or edit mode, the preset being edited or
// executed, names, storing, the start-up preset, and copy and paste of the current preset.
//
// Before the editing preset changes (a selection in the list, the live mode button, Execute)
// unsaved changes of the current preset's instance are offered for saving: Yes stores them,
// No drops them, closing the question keeps the preset being edited.
//
// A preset's copy and paste carry the state of the preset instance, without the bank: a paste
// changes the current preset only, never the other presets of the device.
//
// GUI thread only.
#pragma once

#include "blocks/FormInstOwned.h"
#include "devcomm/Intf.OT.Presets.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace korvel {

class TCalloutPanel;
class THeaderPanel;

// The clipboard format of a preset instance: that of its IXMLEdit (own or of its aggregate);
// false when it has none.
bool PresetClipboardFormat(IInterface* AInstance, TClipboardFormat& AFormat);
// The state of a preset instance as it is copied: its aggregate written with the
// object-persistence routine, the bank left out.
IntfPtr<IXMLNode> SavePresetInstance(IPreseteable* ABank, IInterface* AInstance);
// Loads a copied state into the preset instance as data of AVersion (the bank left out), sends
// it to the device (PresetDownload) and stores it into the current preset. Raises on data the
// instance refuses.
void PastePresetInstance(IPreseteable* ABank, IInterface* AInstance, IXMLNode* ANode,
                         const TVersion& AVersion);

class TFormDevicesHelper : public TFormInstOwned {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 695;
    static constexpr int ClientHeight = 394;

    explicit TFormDevicesHelper(QWidget* AOwner = nullptr);
    ~TFormDevicesHelper() override;

    bool UpdatingPresetsMode() const { return FUpdatingPresetsMode; }

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;

private:
    IntfPtr<IPreseteable> Bank() const;
    IntfPtr<IDevice> Device() const;
    IInterface* CurrentPresetInstance() const;

    void RefillPresets();
    void UpdateLiveLayout();
    void UpdatePanelEnabled();
    void UpdateStoreButton();
    void UpdateLastExecutedLabel();
    void UpdatePasteButton();
    void FollowExecutingPreset(int AIndex);
    // Whether the operation that changes the editing preset may go on (see the class comment).
    bool CheckUnsavedChanges();

    void LiveModeClicked();
    void RefreshLiveClicked();
    void PushClicked();
    void PopClicked();
    void PresetsChanged();
    void ChangePresetTimerFired();
    void ExecuteClicked();
    void StorePresetClicked();
    void ChangeNameToggled(bool AOn);
    void ChangeNameConfirmed();
    void PrefsToggled(bool AOn);
    void ChangePresetToExecute();
    void CopyClicked();
    void PasteClicked();

    bool FUpdatingPresetsMode = false;

    THeaderPanel* PresetsPanel = nullptr;
    QWidget* LiveLayout = nullptr;
    QPushButton* LiveModeButton = nullptr;
    QPushButton* RefreshLiveButton = nullptr;
    QPushButton* PushButton = nullptr;
    QPushButton* PopButton = nullptr;
    QComboBox* PresetsCB = nullptr;
    QPushButton* ExecuteButton = nullptr;
    QPushButton* StorePresetButton = nullptr;
    QPushButton* ChangePresetNameButton = nullptr;
    TCalloutPanel* ChangePresetNamePanel = nullptr;
    QLineEdit* ChangePreset_NewNameEdit = nullptr;
    QPushButton* ChangePresetNameConfirmButton = nullptr;
    QPushButton* PrefsButton = nullptr;
    TCalloutPanel* PrefsPanel = nullptr;
    QRadioButton* LastExecutedRadio = nullptr;
    QRadioButton* LastLiveRadio = nullptr;
    QRadioButton* FixedPresetRadio = nullptr;
    QLineEdit* ChangePresetToExecuteFixedEdit = nullptr;
    QPushButton* ChangePresetToExecuteButton = nullptr;
    QPushButton* CopyButton = nullptr;
    QPushButton* PasteButton = nullptr;
    QLabel* LastExecutedPresetLabel = nullptr;
    QTimer* ChangePresetTimer = nullptr;
};

} // namespace korvel
