/*
 * Builds the delay editor: a row of channel strips that scrolls sideways, and one pop-up unit list
 * that all strips share. Each strip has a mirrored vertical track bar, a number edit and a units
 * button. RefreshForm and ApplyUnitToStrip carry data from the block into the strips, converting
 * its sample limits and delays to the chosen unit. A dragged or typed value goes back through
 * StripDelayChanged into the block's setDelays. The FUpdating flag stops a block message from
 * starting a second refresh while one runs, and each strip's FChanging flag stops the strip's own
 * bar updates from being reported as user moves.
 */
#include "blocks/Delays.Form.h"

#include "foundation/FlagGuard.h"
#include "foundation/SafeCall.h"
#include "ui/AdvTrackBar.h"
#include "ui/CalloutPanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace korvel {

namespace {

// The track bar's resolution: hundredths of the unit shown.
constexpr double StepsPerUnit = 100;

// The user's number format, without group separators (an edit shows "8191", not "8,191").
QLocale ShownLocale() {
    // Copies the default locale so decimals follow the user's settings; EditEnter parses with the
    // default locale, which reads this text without group separators.
    QLocale l;
    l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
    return l;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TDelaysObject

TDelaysObject::TDelaysObject(QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("DelaysObject"));
    setFixedWidth(78);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 10, 2, 2);
    v->setSpacing(4);
    TrackBar = new TTrackBar(Qt::Vertical, this);
    TrackBar->setObjectName(QStringLiteral("TrackBar"));
    // The minimum sits at the top: with the inverted position, up is more delay.
    TrackBar->setInvertedAppearance(true);
    // Starts as an empty 0..0 range; ApplyUnitToStrip sets the real limits once RefreshForm has
    // given the strip a channel.
    TrackBar->SetRange(0, 0, StepsPerUnit);
    v->addWidget(TrackBar, 1, Qt::AlignHCenter);
    v->addSpacing(10);
    auto* row = new QHBoxLayout();
    row->setSpacing(2);
    DelayEdit = new QLineEdit(this);
    DelayEdit->setObjectName(QStringLiteral("DelayEdit"));
    DelayEdit->setAlignment(Qt::AlignRight);
    DelayEdit->installEventFilter(this);
    UnitsButton = new QPushButton(this);
    UnitsButton->setObjectName(QStringLiteral("UnitsButton"));
    UnitsButton->setFixedWidth(25);
    row->addWidget(DelayEdit, 1);
    row->addWidget(UnitsButton);
    v->addLayout(row);
    ChangeTimer = new QTimer(this);
    ChangeTimer->setObjectName(QStringLiteral("ChangeTimer"));
    ChangeTimer->setInterval(1);
    ChangeTimer->setSingleShot(false);

    TrackBar->SetOnChange([this](QObject*) {
        GuardedCall("TDelaysObject.TrackBarChange", [&] { TrackBarChange(); });
    });
    // Stopping first makes the repeating timer act as a one-shot, and each TrackBarChange restarts
    // it, so bar moves closer together than 1 ms produce one report carrying the latest delay.
    connect(ChangeTimer, &QTimer::timeout, this, [this] {
        ChangeTimer->stop();
        GuardedCall("TDelaysObject.TimerTimer", [&] {
            if (FOnDelayChanged) FOnDelayChanged(this);
        });
    });
    connect(UnitsButton, &QPushButton::clicked, this, [this] {
        GuardedCall("TDelaysObject.UnitsButtonClick", [&] {
            if (FOnSelectUnits) FOnSelectUnits(this);
        });
    });
    // Shows the initial 0 delay; the units button is still empty, so it is formatted with two
    // decimals.
    ShowDelay();
}

float TDelaysObject::MaxDelay() const {
    return static_cast<float>(TrackBar->Max());
}

float TDelaysObject::MinDelay() const {
    return static_cast<float>(TrackBar->Min());
}

void TDelaysObject::PlaceBar() {
    TFlagGuard changing(FChanging);
    // The bar holds the delay mirrored within its range: with range 0..100 and delay 30 the bar
    // sits at 70, and TrackBarChange mirrors it back to 30; FChanging keeps this move from being
    // reported.
    TrackBar->SetValue(TrackBar->Min() - FDelay + TrackBar->Max());
}

void TDelaysObject::SetMaxDelay(float AValue) {
    if (!std::isfinite(AValue)) return;
    {
        TFlagGuard changing(FChanging);
        // The minimum is lowered to the new maximum when needed, so the range never inverts:
        // minimum 10 with a new maximum of 5 gives 5..5.
        TrackBar->SetRange(std::min<double>(TrackBar->Min(), AValue), AValue, StepsPerUnit);
    }
    // Re-placed afterwards because the mirrored position depends on both ends of the range.
    PlaceBar();
}

void TDelaysObject::SetMinDelay(float AValue) {
    if (!std::isfinite(AValue)) return;
    {
        TFlagGuard changing(FChanging);
        // The maximum is raised to the new minimum when needed: maximum 5 with a new minimum of 10
        // gives 10..10.
        TrackBar->SetRange(AValue, std::max<double>(TrackBar->Max(), AValue), StepsPerUnit);
    }
    PlaceBar();
}

QString TDelaysObject::Units() const {
    return UnitsButton->text();
}

void TDelaysObject::SetUnits(const QString& AValue) {
    // Reformats the shown delay, since the label decides between whole samples and two decimals.
    UnitsButton->setText(AValue);
    ShowDelay();
}

void TDelaysObject::SetDelay(float AValue) {
    // Ignored while the strip itself is moving the bar, for an unchanged value, and for NaN or
    // infinities.
    if (FChanging || AValue == FDelay || !std::isfinite(AValue)) return;
    FDelay = AValue;
    PlaceBar();
    ShowDelay();
}

void TDelaysObject::ShowDelay() {
    // Samples show as a rounded whole number, e.g. 1234.6 as 1235; every other unit shows two
    // decimals, e.g. 2.5 as 2.50 where the decimal sign is a point.
    if (Units() == QLatin1String("spl"))
        DelayEdit->setText(ShownLocale().toString(static_cast<qlonglong>(std::llround(FDelay))));
    else
        DelayEdit->setText(ShownLocale().toString(double(FDelay), 'f', 2));
}

void TDelaysObject::TrackBarChange() {
    // Bar moves caused by PlaceBar or a range change arrive with FChanging set and are neither
    // shown nor reported.
    if (FChanging) return;
    FDelay = static_cast<float>(TrackBar->Min() - TrackBar->Value() + TrackBar->Max());
    ShowDelay();
    // The report waits for the timer rather than calling FOnDelayChanged at once.
    ChangeTimer->start();
}

void TDelaysObject::EditEnter() {
    bool ok = false;
    const double v = QLocale().toDouble(DelayEdit->text().trimmed(), &ok);
    if (ok && std::isfinite(v))
        SetDelay(static_cast<float>(v));
    else
        ShowDelay();
    // Reported even when the text was refused or the value was unchanged; the form's handler then
    // stores the strip's current delay into the block.
    if (FOnDelayChanged) FOnDelayChanged(this);
}

bool TDelaysObject::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == DelayEdit) {
        if (AEvent->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(AEvent)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                GuardedCall("TDelaysObject.EditKeyDown", [&] { EditEnter(); });
                // Consumed here, so the edit itself never receives Return or Enter.
                return true;
            }
        } else if (AEvent->type() == QEvent::FocusOut) {
            // Leaving the edit without Return discards the typed text by showing the current delay
            // again; the event still goes on to the edit.
            GuardedCall("TDelaysObject.EditExit", [&] { ShowDelay(); });
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------------------------
// TFormDelay

TFormDelay::TFormDelay(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormDelay"));
    setWindowTitle(QStringLiteral("Delays"));
    resize(420, 320);
    auto* v = new QVBoxLayout(FullLayout());
    v->setContentsMargins(4, 4, 4, 4);
    // The strips keep their width; more of them than the form holds scroll sideways.
    auto* strips = new QScrollArea(FullLayout());
    strips->setObjectName(QStringLiteral("DelaysScrollBox"));
    strips->setFrameShape(QFrame::NoFrame);
    strips->setWidgetResizable(true);
    strips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DelaysLayout = new QWidget();
    DelaysLayout->setObjectName(QStringLiteral("DelaysLayout"));
    auto* row = new QHBoxLayout(DelaysLayout);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // The stretch stays last: RefreshForm inserts each new strip before it, which packs the strips
    // to the left.
    row->addStretch(1);
    strips->setWidget(DelaysLayout);
    v->addWidget(strips, 1);

    auto* callout = new TCalloutPanel(FullLayout());
    UnitsMenuPanel = callout;
    UnitsMenuPanel->setObjectName(QStringLiteral("UnitsMenuPanel"));
    UnitsMenuPanel->resize(110, 96);
    auto* pv = new QVBoxLayout(UnitsMenuPanel);
    // The callout's length is added to the bottom margin so the list stays clear of it.
    pv->setContentsMargins(4, 4, 4, 4 + int(callout->CalloutLength()));
    UnitsListBox = new QListWidget(UnitsMenuPanel);
    UnitsListBox->setObjectName(QStringLiteral("UnitsListBox"));
    // Rows follow TDelayUnit order, so UnitsListBoxChange turns a row index straight into a unit.
    for (int u = 0; u < DelayUnitCount; ++u)
        UnitsListBox->addItem(DelayUnitText(static_cast<TDelayUnit>(u)));
    pv->addWidget(UnitsListBox);
    UnitsMenuPanel->hide();
    // Both signals lead to the same handler: itemClicked covers a click on the row that is already
    // current, and currentRowChanged covers keyboard moves; a click on a new row runs the handler
    // twice, and the second run only reapplies the same unit.
    connect(UnitsListBox, &QListWidget::itemClicked, this, [this] {
        GuardedCall("TFormDelay.UnitsListBoxChange", [&] { UnitsListBoxChange(); });
    });
    connect(UnitsListBox, &QListWidget::currentRowChanged, this, [this] {
        GuardedCall("TFormDelay.UnitsListBoxChange", [&] { UnitsListBoxChange(); });
    });

    // A hidden label that serves only as the source of GetIcon's image.
    IconImage = new QLabel(FullLayout());
    IconImage->setObjectName(QStringLiteral("IconImage"));
    IconImage->hide();
}

TFormDelay::~TFormDelay() = default;

TDelaysObject* TFormDelay::Strip(int AIndex) const {
    // A channel without a strip gives nullptr, and GetChannelControl passes that on.
    if (AIndex < 0 || AIndex >= StripCount()) return nullptr;
    return FStrips[std::size_t(AIndex)];
}

QWidget* TFormDelay::GetChannelControl(int, int AIndex) {
    return Strip(AIndex);
}

void TFormDelay::DoSetInstanceOwner(IInstance* AOwner) {
    TFormInstOwned::DoSetInstanceOwner(AOwner);
    // FDelay becomes null when there is no owner or the owner has no delay part; RefreshForm then
    // removes every strip.
    FDelay = FindPart<IDelay>(AOwner);
    if (AOwner) {
        if (IntfPtr<IMsgServer> server = AOwner->MsgServer()) {
            auto refresh = [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                // Skipped while RefreshForm runs, so a message raised during a refresh does not
                // start a nested one.
                if (!FUpdating) RefreshForm();
            };
            server->RegisterMsgHandler(msgDelayChanged, refresh, MsgOwner(), nullptr);
            server->RegisterMsgHandler(msgInstUpdated, refresh, MsgOwner(), nullptr);
        }
    }
    RefreshForm();
}

// Needs FDelay set, and both callers check it; the block's sample limits are converted to the
// form's unit, so at 48000 Hz a maximum of 4800 samples becomes 100 ms.
void TFormDelay::ApplyUnitToStrip(TDelaysObject* AStrip) {
    const int ch = AStrip->Tag();
    const float fs = FDelay->GetFSample();
    // The label is set first so that the delay is then formatted for the new unit.
    AStrip->SetUnits(DelayUnitLabel(FUnit));
    AStrip->SetMaxDelay(ConvertDelay(duSamples, FUnit, fs, static_cast<float>(FDelay->DelayMax())));
    AStrip->SetMinDelay(ConvertDelay(duSamples, FUnit, fs, static_cast<float>(FDelay->DelayMin())));
    // SetDelay skips an equal value, but the range setters have already re-placed the bar from the
    // strip's delay.
    AStrip->SetDelay(FDelay->getDelays(FUnit, ch));
}

void TFormDelay::RefreshForm() {
    TFlagGuard updating(FUpdating);
    const int count = FDelay ? FDelay->GetChannels() : 0;
    // Extra strips are deleted from the end, so each remaining strip's tag still equals its
    // channel index.
    while (StripCount() > count) {
        delete FStrips.back();
        FStrips.pop_back();
    }
    auto* row = static_cast<QHBoxLayout*>(DelaysLayout->layout());
    while (StripCount() < count) {
        auto* s = new TDelaysObject(DelaysLayout);
        s->setObjectName(QStringLiteral("DelaysObject%1").arg(StripCount()));
        // The tag is the channel index that StripDelayChanged writes to.
        s->SetTag(StripCount());
        s->SetOnDelayChanged([this](QObject* x) { StripDelayChanged(x); });
        s->SetOnSelectUnits([this](QObject* x) { StripSelectUnits(x); });
        // New strips take the current lock state; UpdateBlockLocked handles strips that already
        // exist.
        s->setEnabled(!BlockLocked());
        row->insertWidget(row->count() - 1, s);
        FStrips.push_back(s);
    }
    for (TDelaysObject* s : FStrips)
        ApplyUnitToStrip(s);
}

void TFormDelay::StripDelayChanged(QObject* ASender) {
    // RefreshForm sets this handler only on strips, so the sender is one.
    auto* s = static_cast<TDelaysObject*>(ASender);
    if (!FDelay || !s) return;
    // The block converts the value to samples, rounds it and limits it, and sends msgDelayChanged
    // only if the stored samples change.
    FDelay->setDelays(FUnit, s->Tag(), s->Delay());
}

void TFormDelay::StripSelectUnits(QObject* ASender) {
    auto* s = static_cast<TDelaysObject*>(ASender);
    // A second press on any units button closes the panel instead of moving it.
    if (UnitsMenuPanel->isVisible()) {
        UnitsMenuPanel->hide();
        return;
    }
    // Centred above the strip's units button. The panel stays a child of the form's layout
    // (a strip would clip it and take it along when it goes), placed where the button is.
    QWidget* parent = s->UnitsButton->parentWidget();
    const QRect b = s->UnitsButton->geometry();
    // Example: a button at x 50 with width 25, and the 110 by 96 panel, give x 7, with the panel's
    // bottom on the button's top.
    const QPoint at(b.x() + b.width() / 2 - UnitsMenuPanel->width() / 2,
                    b.y() - UnitsMenuPanel->height());
    UnitsMenuPanel->move(parent->mapTo(FullLayout(), at));
    UnitsMenuPanel->show();
    UnitsMenuPanel->raise();
}

void TFormDelay::UnitsListBoxChange() {
    const int row = UnitsListBox->currentRow();
    // Row -1 comes when the list has no current row, and it is ignored.
    if (row < 0 || row >= DelayUnitCount) return;
    // The unit is kept once for the whole form, so every strip switches together.
    FUnit = static_cast<TDelayUnit>(row);
    if (FDelay)
        for (TDelaysObject* s : FStrips)
            ApplyUnitToStrip(s);
    UnitsMenuPanel->hide();
}

void TFormDelay::UpdateBlockLocked() {
    // The strip's enabled state covers its bar, edit and units button together.
    TFormInstOwned::UpdateBlockLocked();
    for (TDelaysObject* s : FStrips)
        s->setEnabled(!BlockLocked());
}

QImage TFormDelay::GetIcon() {
    return IconImage->pixmap().toImage();
}

} // namespace korvel
