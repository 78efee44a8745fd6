// TFormQXReceiver: the editor of every Quillex model, receivers and senders alike. The common
// part (zone, source, priority) is always shown; the receiver part (mode, channel, inversion,
// controller offset, test sounds and the three volume strips) for a receiver; the sender part
// (format, IGMP) for a sender; the paging part (switches, zone names and the 26 command sets)
// for the paging sender.
//
// Number edits take effect on Exit or Enter. Text that is not a whole number, or a number the
// model's field cannot hold (a channel below 1 as shown, a negative elsewhere), is not applied:
// the edit shows the model's value again.
#pragma once

#include "blocks/FormInstOwned.h"

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace korvel {

class IGainComponent;
class IQuillexCommon;
class TFormCommandsExecutor;

class TFormQXReceiver : public TFormInstOwned {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 1286;
    static constexpr int ClientHeight = 444;
    explicit TFormQXReceiver(QWidget* AOwner = nullptr);
    ~TFormQXReceiver() override;

    // Shows the model's values (control events are ignored meanwhile).
    void Refresh();
    // The command set the editor shows: 2 x the button + the event.
    int SelectedCommandSet() const;
    TFormCommandsExecutor* CmdsForm() const { return FCmdsForm; }
    // The strips of channel 1, channel 2 and the master.
    IGainComponent* Gains(int AIndex) const { return FGains[static_cast<std::size_t>(AIndex)]; }

    QGroupBox* QuillexSystemGB = nullptr;
    QLineEdit* ZoneEdit = nullptr;
    QGroupBox* SourceRadioGroup = nullptr;
    QRadioButton* StandAloneRB = nullptr;
    QRadioButton* SetSourceRB = nullptr;
    QLineEdit* SourceEdit = nullptr;
    QWidget* ReceiversLayout = nullptr;
    QComboBox* RouteCB = nullptr;
    QLineEdit* ChannelEdit = nullptr;
    QCheckBox* ModeInvertCh2CB = nullptr;
    QLineEdit* ControllerOffsetEdit = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QGroupBox* VolGroupBox = nullptr;
    QWidget* SendersLayout = nullptr;
    QComboBox* FormatCB = nullptr;
    QCheckBox* DisableIGMPCB = nullptr;
    QWidget* MicPagingLayout = nullptr;
    QCheckBox* AuxModeCB = nullptr;
    QCheckBox* StartingDingDongCB = nullptr;
    QCheckBox* EndingDingDongCB = nullptr;
    QCheckBox* KeepZoneCB = nullptr;
    QCheckBox* PTTAsToggleCB = nullptr;
    QLineEdit* PriorityEdit = nullptr;
    QGroupBox* ZonesGB = nullptr;
    QComboBox* ZonesCB = nullptr;
    QLineEdit* ZonesEdit = nullptr;
    QComboBox* EventCB = nullptr;
    QWidget* ZonesCommandsEditor = nullptr;

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    IntfPtr<IQuillexCommon> Model() const;
    // Applies the text of a number edit (Exit or Enter).
    void NumberEdited(QLineEdit* AEdit);
    void ZoneNameEdited();
    void StripChanged(int AIndex);
    // Runs AAction unless a refresh is under way.
    void Act(const std::function<void(IQuillexCommon* AModel)>& AAction);

    TFormCommandsExecutor* FCmdsForm = nullptr;
    std::array<IGainComponent*, 3> FGains{};
    int FUpdating = 0;
};

} // namespace korvel
