// TFormTramor: the editor of a Tramor processor, in three views.
//
// "DSP": the eight outputs as tabs (double-click a tab to rename its channel), the selected
// output's equaliser, mixer row, crossover and dynamics editors, its level strip, copy and paste
// of the whole output channel, and the combined response of every output.
// "GPIs": the action lists the device runs when an input becomes active or inactive (each GPI
// and the LMI), the LMI's levels and the direction of each GPI. A list never grows past the
// device's memory for one list: adding is refused, and so is saving a list that does not fit
// (with the LMI's 8 bytes counted in front of its lists).
// "Setup": the password lock, the options, the serial port's baud rate and the connection.
//
// The password is typed in two edits that show no characters and are emptied after every try;
// it goes to the device and nowhere else.
//
// The presets editor, the master strip and the connection status sit in the left column of
// every view. Sub-forms are placed through the host's services (GetTolvanMain).
#pragma once

#include "blocks/FormInstOwned.h"
#include "blocks/Globals.Intf.h"
#include "devcomm/Intf.OT.h"

#include <array>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace korvel {

class IOSCMethodListerForm;
class ITramor;
class ITramorPreset;
class TAdvTabButton;
class TAdvTabcontrol;
class TChannelGraph;
class TEditableAdvTabRadioButton;
class TExpander;
class TFormConnectionEdit;
class TFormConnectionInfo;
class TFormDevicesHelper;
class THeaderPanel;

class TFormTramor : public TFormInstOwned, public ISizeConstraint {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 1290;
    static constexpr int ClientHeight = 860;
    // Baud rates the serial port takes.
    static constexpr int MinUARTBaudRate = 1200;
    static constexpr int MaxUARTBaudRate = 115200;
    // LMI levels the editor takes.
    static constexpr int MaxLMILevel = 4000;

    explicit TFormTramor(QWidget* AOwner = nullptr);
    ~TFormTramor() override;

    HResult QueryInterface(const TGUID& iid, void** obj) override;
    // ISizeConstraint
    int MinWidth() override;
    int MinHeight() override;
    int MaxWidth() override { return 0; }
    int MaxHeight() override { return 0; }

    // The selected output (0 to 7), GPI entry (-1 for the LMI) and list (0 or 1).
    int SelectedOutput() const { return FChannel; }
    int SelectedGPI() const { return FGPI; }
    int SelectedGPIEvent() const { return FGPIEvent; }
    bool LMIHasChanged() const { return FLMIHasChanged; }
    IOSCMethodListerForm* GPIForm() const { return FGPIForm.get(); }
    TChannelGraph* ChannelResponse() const { return FChannelResponse; }
    // The editor forms of the selected output (nullptr before one is placed).
    QWidget* XOverForm() const { return FXOverForm; }
    QWidget* EQForm() const { return FEQForm; }
    QWidget* LimiterForm() const { return FLimiterForm; }
    QWidget* MixerForm() const { return FMixer; }
    QWidget* OutputGainsForm() const { return FOutputGains; }

    // Bytes one action list takes in the device's memory: per action its length word and its
    // message, the closing zero word, and the LMI data in front of an LMI list.
    static int ActionListBytes(const TOSCMethodArray& AActions, bool ALMI);

    // The controls, by the names the operator's tools find them with.
    QWidget* BaseLayout = nullptr;
    QWidget* MainLayout = nullptr;
    THeaderPanel* AllLayout = nullptr;
    QWidget* DSPLayout = nullptr;
    TAdvTabcontrol* OutputsTabControl = nullptr;
    std::array<TEditableAdvTabRadioButton*, 8> ChannelTRB{};
    TAdvTabcontrol* ChannelsTabControl = nullptr;
    TAdvTabButton* EQTabButton = nullptr;
    TAdvTabButton* MixerTabButton = nullptr;
    TAdvTabButton* XOverTabButton = nullptr;
    TAdvTabButton* LimiterTabButton = nullptr;
    QWidget* EQLayout = nullptr;
    QWidget* MixerLayout = nullptr;
    QWidget* XOverLayout = nullptr;
    QWidget* LimiterLayout = nullptr;
    QGroupBox* GainGB = nullptr;
    QWidget* GainLayout = nullptr;
    QPushButton* CopyButton = nullptr;
    QPushButton* PasteButton = nullptr;
    QWidget* ChannelsLayout = nullptr;
    TExpander* Expander1 = nullptr;
    QWidget* ResponseLayout = nullptr;

    QWidget* GPIsLayout = nullptr;
    QGroupBox* GPIsGB = nullptr;
    std::array<QRadioButton*, 13> GPIRB{}; // GPIRB0 (the LMI) .. GPIRB12
    QRadioButton* GPIEventRB1 = nullptr;
    QRadioButton* GPIEventRB2 = nullptr;
    QGroupBox* LMIOptionsGB = nullptr;
    QCheckBox* LMIEnabledCB = nullptr;
    QLineEdit* LMILowLevelEdit = nullptr;
    QLineEdit* LMIHighLevelEdit = nullptr;
    QGroupBox* GPIDirectionGB = nullptr;
    std::array<QRadioButton*, 3> GPIDirectionRB{};
    QWidget* GPIFormLayout = nullptr;

    QWidget* OptionsLayout = nullptr;
    QWidget* PassLocksLayout = nullptr;
    std::array<QCheckBox*, 7> PassLockCB{};
    QLineEdit* PassLockEdit1 = nullptr;
    QLineEdit* PassLockEdit2 = nullptr;
    QPushButton* LockButton = nullptr;
    QCheckBox* OptionsCB1 = nullptr;
    QCheckBox* OptionsCB2 = nullptr;
    QLineEdit* UartBaudRateEdit = nullptr;
    QPushButton* ApplyOptionsButton = nullptr;
    QGroupBox* ConnectionSettingsGB = nullptr;

    THeaderPanel* GeneralPanel = nullptr;
    std::array<QRadioButton*, 3> ViewRB{};
    QWidget* MasterLayout = nullptr;
    QWidget* PresetsLayout = nullptr;
    QWidget* NetworkLayout = nullptr;

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;

private:
    void BuildGeneral(QWidget* AParent);
    void BuildDSP(QWidget* AParent);
    void BuildGPIs(QWidget* AParent);
    void BuildOptions(QWidget* AParent);

    IntfPtr<ITramor> Tramor() const;
    IntfPtr<IDevice> Device() const;
    IntfPtr<IHasChannels> Channels() const;
    IntfPtr<IChannel> SelectedChannel() const;
    // The live preset with the blocks.
    IntfPtr<ITramorPreset> Preset() const;

    // Handlers of the other servers the form listens to (the bank, the blocks).
    void RegisterBlockHandlers();
    void UnregisterBlockHandlers();

    void SelectOutput(int AIndex);
    void PlaceMasterStrip();
    void UpdateTabIcons();
    void UpdatePasteButton();
    void ChannelRenamed(int AIndex, const QString& AName);
    void CopyChannel();
    void PasteChannel();

    void SelectView(int ATag);
    void SelectGPIList(int AEntry, int AList);
    void ShowGPIEntry();
    void ShowGPIState();
    bool SaveGPI();
    void CanAddGPIMethod(bool& AAllowed, IOSCMethod* AMethod);
    bool FitsEventSize(int ABytes);
    void GPIStateChosen(int ATag);
    int CheckedGPITag() const;
    int CheckedEventTag() const;

    void ShowLockFlags(std::uint32_t AFlags);
    void ShowOptions(std::uint32_t AOptions);
    void ShowBaudRate();
    void ApplyOptionsClicked();
    void LockClicked();

    void Message(const QString& AText);

    TFormDevicesHelper* FAuxForm = nullptr;
    TFormConnectionEdit* FConnectionEdit = nullptr;
    TFormConnectionInfo* FConnectionInfo = nullptr;
    TChannelGraph* FChannelResponse = nullptr;
    int FChannel = 0;
    bool FChannelUpdating = false;
    QWidget* FOutputGains = nullptr; // the forms below are the form's own, parentless
    QWidget* FMixer = nullptr;
    QWidget* FMasterGainsObject = nullptr;
    QWidget* FOutputGainsObject = nullptr;
    QWidget* FMixerObject = nullptr;
    QWidget* FXOverForm = nullptr;
    QWidget* FEQForm = nullptr;
    QWidget* FLimiterForm = nullptr;
    IntfPtr<IOSCMethodListerForm> FGPIForm;
    int FGPI = 0;
    int FGPIEvent = 0;
    bool FLMIHasChanged = false;
    bool FGPISaveRefused = false;

    // Set while the form shows the model's values: control changes are not the operator's.
    int FUpdating = 0;
    // Set while a list is handed to the action-list editor.
    bool FLoadingList = false;
    // The registered vocabulary the action-list editor offers (it keeps pointers into it).
    TDevInfo FDevInfo;
    std::vector<IntfPtr<IMsgServer>> FBlockServers;
};

} // namespace korvel
