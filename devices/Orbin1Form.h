// TFormOrbin1: the editor of an Orbin-1 or Lisk-5N controller. It lets the operator pick the
// controller's target among the devices the device server knows (kept up to date as devices
// come and go), type a hardware address, or choose a Quillex zone; it shows the eight states
// as expandable groups with one row of eight input check boxes per output in use; and it
// writes everything to the model in one UpdateInfo when "Save" is pressed.
//
// A refresh sets the output boxes from the model first, builds the rows, and only then ticks
// the input boxes from the state table, so every row the device uses shows its inputs and a
// Save keeps them. A typed hardware address must be six two-digit hexadecimal groups joined
// by "-": anything else is refused with a message and nothing is sent.
#pragma once

#include "blocks/FormInstOwned.h"
#include "devcomm/Intf.OT.h"
#include "devices/Orbin1.h"

#include <array>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace korvel {

// A group that folds: a check (here: the state is enabled), a header that expands it, and
// the content below, ExpandedHeight high while expanded.
class TStateExpander : public QWidget {
    Q_OBJECT
public:
    TStateExpander(const QString& AText, QWidget* AParent);
    bool IsChecked() const;
    void SetIsChecked(bool AValue);
    bool IsExpanded() const;
    void SetIsExpanded(bool AValue);
    void SetExpandedHeight(int AValue);
    QWidget* Content() const { return FContent; }
    QVBoxLayout* ContentLayout() const { return FContentLayout; }

private:
    QCheckBox* FCheck = nullptr;
    QToolButton* FHeader = nullptr;
    QWidget* FContent = nullptr;
    QVBoxLayout* FContentLayout = nullptr;
};

class TFormOrbin1 : public TFormInstOwned, public IOT_DeviceNotifier {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 1076;
    static constexpr int ClientHeight = 537;
    static constexpr int RowHeight = 25;

    explicit TFormOrbin1(QWidget* AOwner = nullptr);
    ~TFormOrbin1() override;

    HResult QueryInterface(const TGUID& iid, void** obj) override;

    // IOT_DeviceNotifier
    void DeviceNotify(IOT_Server* AServer, IDevice* ADevice,
                      TDeviceNotification ANotification) override;

    // Shows the model's configuration.
    void Refresh();
    // Collects the controls and hands them to the model in one UpdateInfo. False (nothing
    // sent) when the typed hardware address is refused.
    bool Save();
    // The rows of the states after the output boxes.
    void RebuildRows();
    // The listed devices, in list order.
    const std::vector<IntfPtr<IDevice>>& ListedDevices() const { return FListed; }

    static const char* const SBadMACAddress;
    // Six two-digit hexadecimal groups joined by "-".
    static bool IsMACAddress(const QString& AText);

    QGroupBox* LinkGB = nullptr;
    QButtonGroup* Orbin1DevicesRG = nullptr;
    QRadioButton* DevicesNoneRB = nullptr;
    QRadioButton* DevicesFoundRB = nullptr;
    QListWidget* DevicesFoundLB = nullptr;
    QRadioButton* DevicesOtherRB = nullptr;
    QLineEdit* MACAddressEdit = nullptr;
    QWidget* QuillexLayout = nullptr;
    QRadioButton* DevicesQXZoneRB = nullptr;
    QLineEdit* DevicesQXZoneEdit = nullptr;
    QWidget* Orbin1Layout = nullptr;
    QWidget* StateLayout = nullptr;
    std::array<QCheckBox*, OrbinOutputs> OutputCB{};
    QCheckBox* SendOnlyChangesCB = nullptr;
    QLineEdit* MaxValueEdit = nullptr;
    QLineEdit* MinValueEdit = nullptr;
    QGroupBox* ConfigurationGB = nullptr;
    QWidget* Lisk5NLayout = nullptr;
    QRadioButton* GrandMasterRB = nullptr;
    QRadioButton* SubmasterRB = nullptr;
    QWidget* SubmasterLayout = nullptr;
    QLineEdit* SubmasterEdit = nullptr;
    QLineEdit* SceneOffsetEdit = nullptr;
    QPushButton* UpdateChangesButton = nullptr;

    // Input box of state s, output o, input i (from 0): FCheckBoxList[64 s + 8 o + i], nullptr
    // where no row exists.
    QCheckBox* InputBox(int AState, int AOutput, int AInput) const {
        return FCheckBoxList[static_cast<std::size_t>(OrbinStateIndex(AState, AOutput, AInput))];
    }
    TStateExpander* Expander(int AState) const {
        return FExpanders[static_cast<std::size_t>(AState)];
    }

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;

private:
    IntfPtr<IOrbin1> Model() const;
    TOrbinDevTypes TargetTypes() const;
    bool Eligible(IDevice* ADevice) const;
    int ListIndexOf(IDevice* ADevice) const;
    void AddListed(IDevice* ADevice);
    void FillDeviceList();
    // The view of the selected device: the state part for a processor target, its output
    // names on the output boxes.
    void ShowSelectedTarget();
    void ResetOutputNames();
    void SetStatePartVisible(bool AValue);
    bool StatePartVisible() const;
    void CreateRow(int AState, int AOutput);
    void FreeRow(int AState, int AOutput);

    std::array<QCheckBox*, OrbinStates * OrbinOutputs * OrbinInputs> FCheckBoxList{};
    // The rows (8 s + o), then the expanders.
    std::array<QWidget*, OrbinStates * OrbinOutputs> FRows{};
    std::array<TStateExpander*, OrbinStates> FExpanders{};
    std::vector<IntfPtr<IDevice>> FListed;
    IntfPtr<IOT_Server> FOTServer;
    int FUpdating = 0;
};

} // namespace korvel
