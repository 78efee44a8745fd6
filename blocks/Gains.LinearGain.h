// TGainComponent: the strip with which a user edits one gain (60 by 150): an editable channel
// name, a vertical fader from MinValue (-100) at the bottom to MaxValue (10) at the top, a
// value field with units, and MUTE and INVERT. The fader works in hundredths, so two
// decimals survive its integer positions. A fader drag fires OnChange at most once per 10 ms
// (with the last value); a click on MUTE or INVERT, and Enter in the value field, fire it at
// once. Setting values from code fires nothing.
#pragma once

#include "blocks/Gains.Intf.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace korvel {

class TEditableLabel;

class TGainComponent : public QWidget, public IGainComponent {
    Q_OBJECT
public:
    explicit TGainComponent(QWidget* AOwner = nullptr);

    // IGainComponent
    TGainComponentNotifyEvent OnChange() override { return FOnChange; }
    void SetOnChange(TGainComponentNotifyEvent Value) override { FOnChange = std::move(Value); }
    TGainComponentNotifyEvent OnChNameChange() override { return FOnChNameChange; }
    void SetOnChNameChange(TGainComponentNotifyEvent Value) override {
        FOnChNameChange = std::move(Value);
    }
    QString ChName() override { return FChName; }
    QString Units() override { return FUnits; }
    float Value() override { return FValue; }
    void SetChName(const QString& Value) override;
    void SetValue(float Value) override;
    void SetUnits(const QString& Value) override;
    bool Mute() override;
    void SetMute(bool Value) override;
    bool Invert() override;
    void SetInvert(bool Value) override;
    bool InvertEnabled() override;
    void SetInvertEnabled(bool Value) override;
    void SetMaxValue(float Value) override;
    void SetMinValue(float Value) override;
    float MaxValue() override { return FMax; }
    float MinValue() override { return FMin; }
    void AssignFromGain(IGain* AGain) override;
    void ToGain(IntfPtr<IGain>& AGain) override;
    QWidget* Control() override { return this; }
    QWidget* Client() override { return FClient; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void TrackBarMoved(int APosition);
    void RepeatTimerFired();
    void ValueEntered();
    void ButtonClicked();
    void UpdateEditText(bool AWithUnits);
    void MoveTrackBar();
    void SetTrackBarRange();
    void DoChange();
    int PositionOf(float AValue) const;
    float ValueOf(int APosition) const;

    QTimer* FRepeatTimer = nullptr;
    QWidget* FClient = nullptr;
    TEditableLabel* FNameLabel = nullptr;
    QPushButton* FMuteButton = nullptr;
    QPushButton* FInvertButton = nullptr;
    QLineEdit* FValueEdit = nullptr;
    QSlider* FTrackBar = nullptr;
    QString FChName;
    QString FUnits;
    float FValue = 0.0f;
    float FMin = -100.0f;
    float FMax = 10.0f;
    QTimer* FValueEnterTimer = nullptr;
    bool FChangingValue = false;
    TGainComponentNotifyEvent FOnChange;
    TGainComponentNotifyEvent FOnChNameChange;
};

// Applies what a strip shows to a gain: the level only when it differs from the gain's own
// (as the strip would show it), so that a strip event for mute or invert, or a refused entry,
// never writes a level the operator did not move (a silent gain shows the bottom of the
// fader, which is not its level); then mute, and invert when AInvert.
void ApplyStripToGain(IGainComponent* AStrip, IGain* AGain, bool AInvert = true);

} // namespace korvel
