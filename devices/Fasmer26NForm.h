// TFormFasmer26N: the editor of one two-input, six-output processor (devices/Fasmer26N.h).
//
// Two views: "DSP" (the editors of the selected channel, the level strip, the overall response
// chart) and "Setup" (the password lock and the connection settings). Beside them, always: the
// view buttons, the master strip, the "Levels Feedback" lamps with the hardware mute buttons
// of all eight channels, and the presets editor.
//
// Channel 0 and 1 are the inputs, 2 to 7 the outputs 1 to 6. An input shows its equaliser and
// its delay; an output its equaliser, mixer strip and delay, crossover and dynamics, and the
// response chart. The editors of the channel left are released (moved out and freed); the
// output gains editor holds both the output strip and the master strip and is freed only when
// neither is placed.
//
// The meters are refreshed every 150 ms from the live preset's channels. A press on a mute
// button holds the meters (so the button is not redrawn under the finger); any end of the
// press - the release, the focus or the window going elsewhere, the button hidden or disabled -
// lets them run again.
//
// The password edits show no characters and are emptied after every use of the Lock button;
// the password goes to the device only (it is never logged nor shown).
//
// GUI thread only. The form places its sub-forms through the host (GetTolvanMain).
#pragma once

#include "blocks/FormInstOwned.h"
#include "blocks/Globals.Intf.h"

#include <QColor>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace korvel {

class IFasmer26NPreset;
class IHasChannels;
class IPreseteable;
class TAdvTabButton;
class TAdvTabcontrol;
class TChannelGraph;
class TEditableAdvTabRadioButton;
class TExpander;
class TFormConnectionEdit;
class TFormDevicesHelper;
class THeaderPanel;

// A round lamp; its colour is repainted, and its glow changed, only when it changes.
class TCircleLamp : public QWidget {
    Q_OBJECT
public:
    explicit TCircleLamp(const QColor& AFill, QWidget* AParent = nullptr);
    QColor Fill() const { return FFill; }
    // True when the colour changed.
    bool SetFill(const QColor& AFill, bool AGlow);
    // How many times the colour was written (for the display's own checks).
    int Writes() const { return FWrites; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QColor FFill;
    int FWrites = 0;
};

class TFormFasmer26N : public TFormInstOwned, public ISizeConstraint {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 1280;
    static constexpr int ClientHeight = 900;
    static constexpr int LevelsIntervalMs = 150;
    static constexpr int ChannelCount = 8;
    // The width of a channel tab: the eight stand side by side over the channel editors.
    static constexpr int ChannelTabWidth = 90;

    // The lamp colours (ARGB).
    static constexpr QRgb SignalOn = 0xFF90F19E;
    static constexpr QRgb SignalOff = 0xFF264E2B;
    static constexpr QRgb ClipOn = 0xFFFB5353;
    static constexpr QRgb ClipOff = 0xFF371616;

    explicit TFormFasmer26N(QWidget* AOwner = nullptr);
    ~TFormFasmer26N() override;

    HResult QueryInterface(const TGUID& iid, void** obj) override;

    // ISizeConstraint
    int MinWidth() override;
    int MinHeight() override;
    int MaxWidth() override { return 0; }
    int MaxHeight() override { return 0; }

    // The selected channel (0, 1 the inputs; 2 .. 7 the outputs).
    int Channel() const { return FChannel; }
    // Selects tab AIndex of the channel tabs (0, 1 the inputs; 2 .. 7 the outputs).
    void SelectChannelTab(int AIndex);
    // One refresh of the meters (the timer's tick).
    void LevelsTimersTimer();

    virtual void RegisterHandlers();
    virtual void UnregisterHandlers();

    // The sub-forms (for the host and the tests).
    TFormDevicesHelper* AuxForm() const { return FAuxForm; }
    TFormConnectionEdit* ConnectionEdit() const { return FConnectionEdit; }
    TChannelGraph* ChannelResponse() const { return FChannelResponse; }
    QWidget* OutputGainsForm() const { return FOutputGains; }
    QWidget* MasterStrip() const { return FMasterGainsObject; }
    QWidget* OutputStrip() const { return FOutputGainsObject; }

    QWidget* BaseLayout = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QWidget* MasterLayout = nullptr;
    QGroupBox* ViewGB = nullptr;
    QRadioButton* ViewRB1 = nullptr;
    QRadioButton* ViewRB3 = nullptr;
    QTimer* LevelsTimers = nullptr;
    THeaderPanel* AllLayout = nullptr;
    QWidget* DSPLayout = nullptr;
    TAdvTabcontrol* ChannelsTabControl = nullptr;
    QGroupBox* GroupBox7 = nullptr;
    QWidget* GainLayout = nullptr;
    TAdvTabcontrol* InputTabControl = nullptr;
    TAdvTabButton* EQInputTabButton = nullptr;
    TAdvTabButton* DelaysInputTabButton = nullptr;
    QWidget* InputEQLayout = nullptr;
    QWidget* InputDelayLayout = nullptr;
    TAdvTabcontrol* OutputTabControl = nullptr;
    TAdvTabButton* EQTabButton = nullptr;
    TAdvTabButton* MixerTabButton = nullptr;
    TAdvTabButton* XOverTabButton = nullptr;
    TAdvTabButton* LimiterTabButton = nullptr;
    QWidget* EQLayout = nullptr;
    QWidget* MixerLayout = nullptr;
    QGroupBox* DelayGB = nullptr;
    QWidget* DelayLayout = nullptr;
    QWidget* XOverLayout = nullptr;
    QWidget* LimiterLayout = nullptr;
    QPushButton* CopyButton = nullptr;
    QPushButton* PasteButton = nullptr;
    std::array<TEditableAdvTabRadioButton*, ChannelCount> ChannelTRB{};
    TExpander* CompleteResponseExpander = nullptr;
    QWidget* OptionsLayout = nullptr;
    QGroupBox* ConnectionSettingsGB = nullptr;
    QGroupBox* PasswordLockGB = nullptr;
    QWidget* PassLocksLayout = nullptr;
    std::array<QCheckBox*, 10> PassLockCB{};
    QLineEdit* PassLockEdit1 = nullptr;
    QLineEdit* PassLockEdit2 = nullptr;
    QPushButton* LockButton = nullptr;
    QGroupBox* LevelsFeedbackGB = nullptr;
    std::array<TCircleLamp*, 16> Circle{};
    std::array<QPushButton*, ChannelCount> MuteButton{};
    QWidget* PresetsLayout = nullptr;

    // The PassLockCB tags (the flag bits each box stands for).
    static const std::array<std::uint32_t, 10> PassLockTags;

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    IntfPtr<IFasmer26NPreset> Preset() const;
    IntfPtr<IHasChannels> Channels() const;
    IntfPtr<IPreseteable> Bank() const;
    // The channel object of the selected tab (IXMLEdit).
    IInterface* SelectedChannelObject() const;

    void BuildDSPView(QWidget* AParent);
    void BuildSetupView(QWidget* AParent);
    void BuildLevelsFeedback(QWidget* AParent);

    void ChannelsTabControlChange();
    void SelectInput(int AIndex);
    void SelectOutput(int AIndex);
    void ReleaseOutputEditors();
    void ReleaseMasterStrip();
    void ReleaseInputEditors();
    void PlaceMasterStrip();
    void UpdateTabIcons();
    void ChannelTextChanged(int ATag);
    void CopyButtonClick();
    void PasteButtonClick();
    void UpdatePasteButton();
    void ViewChanged(QRadioButton* AButton);
    void LockButtonClick();
    void ShowPasswordFlags(std::uint32_t AFlags);
    void MuteButtonClick();
    // A press of a mute button holds the meters; any end of it restarts them.
    void MutePressBegan();
    void MutePressEnded();
    void ExpanderChanged();
    void FitExpander();
    void RedrawChart(int AChannel);

    int FChannel = -1;
    bool FChannelUpdating = false;
    bool FMetersHeld = false;
    QWidget* FXOverForm = nullptr;
    QWidget* FInputEQForm = nullptr;
    QWidget* FEQForm = nullptr;
    QWidget* FLimiterForm = nullptr;
    TFormDevicesHelper* FAuxForm = nullptr;
    TFormConnectionEdit* FConnectionEdit = nullptr;
    TChannelGraph* FChannelResponse = nullptr;
    QWidget* FInputGains = nullptr;
    QWidget* FOutputGains = nullptr;
    QWidget* FMasterGainsObject = nullptr;
    QWidget* FInputGainsObject = nullptr;
    QWidget* FOutputGainsObject = nullptr;
    QWidget* FMixer = nullptr;
    QWidget* FMixerObject = nullptr;
    QWidget* FInputDelays = nullptr;
    QWidget* FDelays = nullptr;
    QWidget* FInputDelaysObject = nullptr;
    QWidget* FDelaysObject = nullptr;
    std::array<TCircleLamp*, ChannelCount> FSignalLeds{};
    std::array<TCircleLamp*, ChannelCount> FClipLeds{};
    std::array<QPushButton*, ChannelCount> FMuteHW{};
    // The servers the handlers were registered on.
    std::vector<IntfPtr<IMsgServer>> FHandlerServers;
};

} // namespace korvel
