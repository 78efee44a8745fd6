/*
 * Implements the gain strip and the step that writes a strip's state to a gain. Operator input
 * arrives three ways. Fader moves go through TrackBarMoved and a 10 ms timer, MUTE and INVERT
 * clicks go through ButtonClicked, and Enter in the value field goes through the event filter and
 * ValueEntered; all three end in DoChange, which calls OnChange. Code paths that touch the widgets
 * (SetValue, SetMute, SetInvert, range changes) set FChangingValue through TFlagGuard, and the
 * fader and button handlers return early while it is set. The fader holds mirrored positions,
 * converted by PositionOf and ValueOf.
 */
#include "blocks/Gains.LinearGain.h"

#include "foundation/FlagGuard.h"
#include "foundation/SafeCall.h"
#include "ui/AdvTrackBar.h"
#include "ui/EditableRadioButton.h"
#include "ui/OperatorDialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// One position is 0.01 dB, so -3.25 dB is 325 units before mirroring.
constexpr int Hundredths = 100;

QPushButton* ToggleButton(QWidget* AParent, const char* AName, const char* ACaption) {
    auto* b = new QPushButton(QString::fromLatin1(ACaption), AParent);
    b->setObjectName(QString::fromLatin1(AName));
    b->setCheckable(true);
    b->setFixedHeight(16);
    // Clicking a toggle never takes the keyboard focus, so the focus stays where it was.
    b->setFocusPolicy(Qt::NoFocus);
    QFont f = b->font();
    f.setPixelSize(10);
    b->setFont(f);
    return b;
}

// The number in the edit, with the default settings, else with "." and "," swapped.
bool ParseValue(const QString& AText, float& AValue) {
    QLocale locale;
    // Group separators are refused. In a locale whose decimal sign is ",", "1.5" therefore fails
    // here, and the swap below reads it as 1.5.
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    float v = locale.toFloat(AText.trimmed(), &ok);
    if (!ok) {
        QString swapped = AText.trimmed();
        for (QChar& c : swapped) {
            if (c == QLatin1Char('.'))
                c = QLatin1Char(',');
            else if (c == QLatin1Char(','))
                c = QLatin1Char('.');
        }
        v = locale.toFloat(swapped, &ok);
    }
    // NaN is refused even when the locale parses it.
    if (!ok || std::isnan(v)) return false;
    AValue = v;
    return true;
}

} // namespace

TGainComponent::TGainComponent(QWidget* AOwner) : QWidget(AOwner) {
    resize(60, 150);
    setMinimumSize(60, 150);
    setMaximumWidth(60);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    FNameLabel = new TEditableLabel(this);
    FNameLabel->setObjectName(QStringLiteral("NameLabel"));
    FNameLabel->Object()->setAlignment(Qt::AlignCenter);
    QFont nameFont = FNameLabel->Object()->font();
    nameFont.setPixelSize(11);
    FNameLabel->Object()->setFont(nameFont);
    FNameLabel->SetOnSetText([this](QObject*) {
        FChName = FNameLabel->Text();
        if (FOnChNameChange) FOnChNameChange(this);
    });
    outer->addWidget(FNameLabel);

    FClient = new QWidget(this);
    FClient->setObjectName(QStringLiteral("Client"));
    outer->addWidget(FClient, 1);
    auto* client = new QVBoxLayout(FClient);
    client->setContentsMargins(2, 0, 2, 2);
    client->setSpacing(2);

    // The fader's groove fills from the bottom up to the handle: up is louder.
    FTrackBar = new TTrackBar(Qt::Vertical, FClient);
    FTrackBar->setObjectName(QStringLiteral("TrackBar"));
    // With the defaults -100 and 10, the range is -10000 to 1000.
    FTrackBar->setRange(static_cast<int>(FMin) * Hundredths, static_cast<int>(FMax) * Hundredths);
    // Arrow keys move the fader 0.5 dB, page keys 3 dB.
    FTrackBar->setSingleStep(Hundredths / 2);
    FTrackBar->setPageStep(3 * Hundredths);
    // Positions are mirrored values; drawn and driven inverted, the top is the maximum.
    FTrackBar->setInvertedAppearance(true);
    FTrackBar->setInvertedControls(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(FTrackBar);
    row->addStretch();
    client->addLayout(row, 1);

    FInvertButton = ToggleButton(FClient, "InvertButton", "INVERT");
    FInvertButton->setProperty("styleLookup", QStringLiteral("buttoninvertstyle"));
    client->addWidget(FInvertButton);
    FMuteButton = ToggleButton(FClient, "MuteButton", "MUTE");
    FMuteButton->setProperty("styleLookup", QStringLiteral("buttonmutestyle"));
    client->addWidget(FMuteButton);
    FValueEdit = new QLineEdit(FClient);
    FValueEdit->setObjectName(QStringLiteral("ValueEdit"));
    FValueEdit->setAlignment(Qt::AlignCenter);
    // "-100.00 dB" must fit the strip's width whole: a cut minus sign reads as a boost.
    QFont small = FValueEdit->font();
    small.setPixelSize(10);
    FValueEdit->setFont(small);
    FValueEdit->setTextMargins(0, 0, 0, 0);
    // The filter handles the field's focus changes and Enter.
    FValueEdit->installEventFilter(this);
    client->addWidget(FValueEdit);

    FRepeatTimer = new QTimer(this);
    FRepeatTimer->setInterval(10);
    FValueEnterTimer = new QTimer(this);
    // Started on focus-in, so that all the text is selected only after the focus-in event has been
    // handled.
    FValueEnterTimer->setInterval(1);

    connect(FTrackBar, &QSlider::valueChanged, this, [this](int p) {
        GuardedCall("TGainComponent.TrackBarMoved", [&] { TrackBarMoved(p); });
    });
    connect(FRepeatTimer, &QTimer::timeout, this,
            [this] { GuardedCall("TGainComponent.RepeatTimer", [&] { RepeatTimerFired(); }); });
    connect(FValueEnterTimer, &QTimer::timeout, this, [this] {
        FValueEnterTimer->stop();
        FValueEdit->selectAll();
    });
    for (QPushButton* b : {FMuteButton, FInvertButton})
        connect(b, &QPushButton::clicked, this,
                [this] { GuardedCall("TGainComponent.ButtonClick", [&] { ButtonClicked(); }); });

    // Places the fader at the initial 0 dB (position -9000) under the flag, so the valueChanged it
    // emits is not taken as an operator move.
    FChangingValue = true;
    FTrackBar->setValue(PositionOf(FValue));
    FChangingValue = false;
    UpdateEditText(true);
}

int TGainComponent::PositionOf(float AValue) const {
    // Mirrored: the top of the fader is the maximum.
    const double v = (static_cast<double>(FMin) + FMax - AValue) * Hundredths;
    // With -100 and 10: 0 dB gives (-90 - 0) * 100 = -9000, 10 dB gives -10000 (the top) and -100
    // dB gives 1000 (the bottom), all within the fader's range.
    return static_cast<int>(std::lround(v));
}

float TGainComponent::ValueOf(int APosition) const {
    // Inverse of PositionOf: -9000 gives -100 + 10 + 90 = 0 dB.
    return static_cast<float>(static_cast<double>(FMin) + FMax -
                              static_cast<double>(APosition) / Hundredths);
}

void TGainComponent::MoveTrackBar() {
    const TFlagGuard changing(FChangingValue);
    // The flag makes TrackBarMoved ignore the valueChanged this emits.
    FTrackBar->setValue(PositionOf(FValue));
}

void TGainComponent::SetChName(const QString& Value) {
    FChName = Value;
    FNameLabel->SetText(Value);
}

void TGainComponent::SetValue(float Value) {
    // Skipped while FChangingValue is set, when the value is equal, and for NaN. Out-of-range
    // values are clamped: 25 becomes 10, which puts the fader at the top. The text is refreshed in
    // every case, bare while the field has focus so an entry in progress gets no units.
    if (!FChangingValue && Value != FValue && !std::isnan(Value)) {
        FValue = std::clamp(Value, FMin, FMax);
        MoveTrackBar();
    }
    UpdateEditText(!FValueEdit->hasFocus());
}

void TGainComponent::SetUnits(const QString& Value) {
    FUnits = Value;
    UpdateEditText(!FValueEdit->hasFocus());
}

bool TGainComponent::Mute() {
    return FMuteButton->isChecked();
}

void TGainComponent::SetMute(bool Value) {
    const TFlagGuard changing(FChangingValue);
    FMuteButton->setChecked(Value);
}

bool TGainComponent::Invert() {
    return FInvertButton->isChecked();
}

void TGainComponent::SetInvert(bool Value) {
    const TFlagGuard changing(FChangingValue);
    FInvertButton->setChecked(Value);
}

bool TGainComponent::InvertEnabled() {
    // isHidden reflects only an explicit hide, so the answer holds even before the strip is shown.
    return !FInvertButton->isHidden();
}

void TGainComponent::SetInvertEnabled(bool Value) {
    FInvertButton->setVisible(Value);
}

void TGainComponent::SetMaxValue(float Value) {
    FMax = Value;
    SetTrackBarRange();
}

void TGainComponent::SetMinValue(float Value) {
    FMin = Value;
    SetTrackBarRange();
}

void TGainComponent::SetTrackBarRange() {
    // The fader clamps its position to a new range and reports it as a move: under the guard,
    // that is not the operator's, and the value stays where it was.
    const TFlagGuard changing(FChangingValue);
    // The bounds are rounded here, so a maximum of 12.5 gives 1250.
    FTrackBar->setRange(static_cast<int>(std::lround(static_cast<double>(FMin) * Hundredths)),
                        static_cast<int>(std::lround(static_cast<double>(FMax) * Hundredths)));
    // PositionOf depends on both bounds, so the fader is placed again; FValue itself stays as it
    // was.
    MoveTrackBar();
}

void TGainComponent::AssignFromGain(IGain* AGain) {
    if (!AGain) return;
    SetValue(AGain->ValueDB());
    SetMute(AGain->Mute());
    SetInvertEnabled(AGain->CanInvert());
    // INVERT is shown, and its state copied, only when the gain can invert.
    if (AGain->CanInvert()) SetInvert(AGain->Invert());
}

void TGainComponent::ToGain(IntfPtr<IGain>& AGain) {
    // A new gain replaces whatever AGain held; it carries the fader value, not the text in the
    // field.
    AGain = CreateGain();
    AGain->SetValueDB(FValue);
    AGain->SetMute(Mute());
    AGain->SetCanInvert(InvertEnabled());
    AGain->SetInvert(Invert());
}

void TGainComponent::UpdateEditText(bool AWithUnits) {
    // Two decimals in the default locale; in an English locale, -3.5 with units "dB" reads "-3.50
    // dB".
    QString text = QLocale().toString(static_cast<double>(FValue), 'f', 2);
    if (AWithUnits) text += QLatin1Char(' ') + FUnits;
    FValueEdit->setText(text);
}

void TGainComponent::TrackBarMoved(int APosition) {
    if (FChangingValue) return;
    FValue = std::clamp(ValueOf(APosition), FMin, FMax);
    // Further moves do not restart the timer. Moves at 0, 4 and 8 ms give one OnChange at about 10
    // ms, carrying the value of the last move.
    if (!FRepeatTimer->isActive()) FRepeatTimer->start();
    UpdateEditText(!FValueEdit->hasFocus());
}

void TGainComponent::RepeatTimerFired() {
    // Stopped at once, so one burst of moves makes one OnChange, and the next move starts a new
    // round.
    FRepeatTimer->stop();
    DoChange();
}

void TGainComponent::ButtonClicked() {
    if (FChangingValue) return;
    DoChange();
}

void TGainComponent::DoChange() {
    if (FOnChange) FOnChange(this);
}

void TGainComponent::ValueEntered() {
    const QString text = FValueEdit->text();
    float v = 0.0f;
    if (ParseValue(text, v)) {
        SetValue(v);
    } else {
        // A refused entry tells the operator and restores the text of the current value.
        TellOperator({.Kind = TDialogKind::Information,
                      .Text = QStringLiteral("Invalid value ") + text,
                      .Parent = this,
                      .Name = QStringLiteral("GainMessage")});
        UpdateEditText(false);
    }
    // OnChange fires even after a refused entry; ApplyStripToGain then finds the level unchanged
    // and writes only mute and invert.
    DoChange();
    // Shown as a bare number, since the field keeps the focus, and selected whole for the next
    // entry.
    UpdateEditText(false);
    FValueEdit->selectAll();
}

bool TGainComponent::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == FValueEdit) {
        switch (AEvent->type()) {
        case QEvent::FocusIn:
            UpdateEditText(false);
            FValueEnterTimer->start();
            break;
        case QEvent::FocusOut:
            UpdateEditText(true);
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(AEvent)->key();
            // Enter is consumed, so the line edit never handles it itself.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                GuardedCall("TGainComponent.ValueEntered", [&] { ValueEntered(); });
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void ApplyStripToGain(IGainComponent* AStrip, IGain* AGain, bool AInvert) {
    if (!AStrip || !AGain) return;
    float shown = AGain->ValueDB();
    // The gain's level as the strip would show it: NaN reads as the bottom, and the clamp brings
    // negative infinity to -100 as well. A strip left at -100 over a silent gain therefore writes
    // no level, while a fader moved to -50 writes -50.
    if (std::isnan(shown)) shown = AStrip->MinValue();
    shown = std::clamp(shown, AStrip->MinValue(), AStrip->MaxValue());
    if (AStrip->Value() != shown) AGain->SetValueDB(AStrip->Value());
    AGain->SetMute(AStrip->Mute());
    if (AInvert) AGain->SetInvert(AStrip->Invert());
}

// Binds the routine variable from Gains.Intf.h to this strip class; the new strip is a child of
// AOwner.
std::function<IGainComponent*(QWidget*)> CreateGainComponent = [](QWidget* AOwner) {
    return static_cast<IGainComponent*>(new TGainComponent(AOwner));
};

} // namespace korvel
