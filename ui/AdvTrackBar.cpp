/*
 * Implements the console fader on top of QSlider: real values are stored as integer slider steps
 * (value times StepsPerUnit, rounded) and read back by dividing. ThumbLength and ThumbRect give
 * the cap geometry used by painting, hit testing and dragging alike, so changing one changes all
 * three. The mouse handlers replace the slider's own: a press on the cap starts a drag tracked by
 * FDragOffset, while a press beside it pages with auto-repeat. TChannelView ties a fader to a
 * label showing its rounded value.
 */
#include "ui/AdvTrackBar.h"

#include "foundation/SafeCall.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

// Rounds value times steps per unit to an int. The product is clamped to half the int range first,
// so lround cannot overflow. For example, 127.6 at 1 step per unit gives 128, and 1e12 gives the
// clamp limit.
int ToSteps(double AValue, double AStepsPerUnit) {
    const double s = AValue * AStepsPerUnit;
    constexpr double lim = std::numeric_limits<int>::max() / 2;
    return int(std::lround(std::clamp(s, -lim, lim)));
}
} // namespace

TTrackBar::TTrackBar(Qt::Orientation AOrientation, QWidget* AParent)
    : QSlider(AOrientation, AParent) {
    setRange(0, 100);
    // Every value change, from the operator or from code, runs FOnChange inside GuardedCall under
    // the name given here.
    connect(this, &QSlider::valueChanged, this, [this] {
        GuardedCall("TTrackBar.Change", [&] {
            if (FOnChange) FOnChange(this);
        });
    });
}

// Converted with the current StepsPerUnit; non-finite values are ignored.
void TTrackBar::SetMin(double Value) {
    if (!std::isfinite(Value)) return;
    setMinimum(ToSteps(Value, FStepsPerUnit));
}

void TTrackBar::SetMax(double Value) {
    if (!std::isfinite(Value)) return;
    setMaximum(ToSteps(Value, FStepsPerUnit));
}

void TTrackBar::SetValue(double AValue) {
    if (!std::isfinite(AValue)) return;
    // Clamped in steps, so 300 on a 0..255 bar becomes 255.
    setValue(std::clamp(ToSteps(AValue, FStepsPerUnit), minimum(), maximum()));
}

void TTrackBar::SetRange(double AMin, double AMax, double AStepsPerUnit) {
    // The whole call is ignored if any input is non-finite or the step count is not positive.
    if (!std::isfinite(AMin) || !std::isfinite(AMax) || !(AStepsPerUnit > 0) ||
        !std::isfinite(AStepsPerUnit))
        return;
    // Stored before the conversion, so Min, Max and Value read back in the new units. The slider's
    // current step value is not rescaled.
    FStepsPerUnit = AStepsPerUnit;
    setRange(ToSteps(AMin, AStepsPerUnit), ToSteps(AMax, AStepsPerUnit));
}

float TTrackBar::ValueLog() const {
    const float mn = float(Min());
    const float mx = float(Max());
    const float v = float(Value());
    if (mn <= 0 || v <= mn || mx <= mn) return mn;
    const float t = (v - mn) / (mx - mn);
    return mn * std::pow(mx / mn, t);
}

// Inverse of ValueLog: X is placed linearly by its log10 between log10 Min and log10 Max. With Min
// 10, Max 1000 and X 100, the factor is (2 - 1) / (3 - 1) = 0.5, so the value becomes 10 + 990 *
// 0.5 = 505 before SetValue rounds it to steps.
void TTrackBar::SetValueLog(float X) {
    const float mn = float(Min());
    const float mx = float(Max());
    if (!(mn > 0) || !(X > 0) || !std::isfinite(X)) return;
    if (mx <= mn) {
        SetValue(mn);
        return;
    }
    const float lmn = std::log10(mn);
    SetValue(mn + (mx - mn) * (std::log10(X) - lmn) / (std::log10(mx) - lmn));
}

void TTrackBar::SetTrackColor(const QColor& Value) {
    FTrackColor = Value;
    update();
}

int TTrackBar::ThumbLength() const {
    const int along = orientation() == Qt::Vertical ? height() : width();
    // The cap grows with the text around it (22 and 14 px beside 9 pt text), so a fader keeps
    // its shape when a scaled layout enlarges the whole console.
    const QFont f = font();
    // A pixel-sized font is converted at 0.75 pt per pixel; when neither size is known the scale
    // stays 1.
    const double points = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 0.75;
    const double scale = points > 0 ? points / 9.0 : 1.0;
    const int wanted = int(std::lround((orientation() == Qt::Vertical ? 22 : 14) * scale));
    // The cap is a fifth of the bar's length, at least 4 px and at most the font-scaled size. A
    // 300 px vertical bar with 9 pt text gives min(60, 22) = 22.
    return std::clamp(along / 5, 4, std::max(4, wanted));
}

QRect TTrackBar::ThumbRect() const {
    const int len = ThumbLength();
    const bool vertical = orientation() == Qt::Vertical;
    const int span = std::max(0, (vertical ? height() : width()) - len);
    // The cap's top-left moves over the bar length minus the cap. Vertical bars are flipped,
    // unless the appearance is inverted, so the maximum sits at the top.
    const int pos = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), span,
                                                    vertical != invertedAppearance());
    return vertical ? QRect(0, pos, width(), len) : QRect(pos, 0, len, height());
}

int TTrackBar::ValueAt(const QPoint& AThumbTopLeft) const {
    const bool vertical = orientation() == Qt::Vertical;
    const int span = std::max(0, (vertical ? height() : width()) - ThumbLength());
    // Positions off the track are clamped to its ends, so dragging past an end holds the extreme
    // value.
    const int pos = std::clamp(vertical ? AThumbTopLeft.y() : AThumbTopLeft.x(), 0, span);
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pos, span,
                                           vertical != invertedAppearance());
}

void TTrackBar::mousePressEvent(QMouseEvent* e) {
    // Presses other than the left button, and any press on a bar with no range, are passed on to
    // the parent.
    if (e->button() != Qt::LeftButton || maximum() == minimum()) {
        e->ignore();
        return;
    }
    e->accept();
    const QRect thumb = ThumbRect();
    if (thumb.contains(e->position().toPoint())) {
        // The offset of the press inside the cap is kept, so the cap does not jump under the
        // pointer while it is dragged.
        FDragOffset = e->position().toPoint() - thumb.topLeft();
        FDragging = true;
        setSliderDown(true);
        return;
    }
    // A press beside the thumb steps a page towards the press.
    const bool vertical = orientation() == Qt::Vertical;
    // Above a vertical thumb or right of a horizontal one counts as towards the maximum; an
    // inverted appearance flips it again.
    const bool towardsMax =
        vertical ? e->position().y() < thumb.top() : e->position().x() > thumb.right();
    // The first page step happens at once; repeats start after 500 ms and follow every 60 ms until
    // release.
    triggerAction(towardsMax != invertedAppearance() ? SliderPageStepAdd : SliderPageStepSub);
    setRepeatAction(towardsMax != invertedAppearance() ? SliderPageStepAdd : SliderPageStepSub, 500,
                    60);
}

void TTrackBar::mouseMoveEvent(QMouseEvent* e) {
    if (!FDragging) {
        e->ignore();
        return;
    }
    e->accept();
    // The pointer minus the kept offset is the cap's top-left; with tracking on, QSlider also sets
    // the value and emits valueChanged.
    setSliderPosition(ValueAt(e->position().toPoint() - FDragOffset));
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* e) {
    // Page repeat stops on any button's release; only a left release ends a drag.
    setRepeatAction(SliderNoAction);
    if (FDragging && e->button() == Qt::LeftButton) {
        FDragging = false;
        setSliderDown(false);
    }
    e->accept();
}

void TTrackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool vertical = orientation() == Qt::Vertical;
    const QRect thumb = ThumbRect();
    const QRectF area = rect();
    // The groove is 22% of the cross size, at least 4 px.
    const double groove =
        vertical ? std::max(4.0, area.width() * 0.22) : std::max(4.0, area.height() * 0.22);
    const double half =
        thumb.isValid() ? (vertical ? thumb.height() / 2.0 : thumb.width() / 2.0) : 4.0;
    QRectF track;
    QRectF fill;
    if (vertical) {
        const double x = area.center().x() - groove / 2;
        // Inset by half the cap at each end, so the track spans the centre positions the thumb can
        // reach.
        track = QRectF(x, area.top() + half, groove, area.height() - 2 * half);
        // The fill runs from the bottom (the start of a raised fader) to the thumb's centre.
        const double c = thumb.center().y() + 0.5;
        fill = QRectF(x, c, groove, track.bottom() - c);
    } else {
        const double y = area.center().y() - groove / 2;
        track = QRectF(area.left() + half, y, area.width() - 2 * half, groove);
        const double c = thumb.center().x() + 0.5;
        // Horizontal bars fill from the left end of the track to the cap's centre.
        fill = QRectF(track.left(), y, c - track.left(), groove);
    }
    const bool on = isEnabled();
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    p.setBrush(QColor(0x17, 0x17, 0x19));
    p.drawRoundedRect(track, groove / 2, groove / 2);
    // When the cap sits at the start, the fill has no extent and is not drawn.
    if (fill.width() > 0 && fill.height() > 0) {
        // A disabled fader keeps its hue but is drawn darker.
        QColor c = on ? FTrackColor : FTrackColor.darker(220);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(fill, groove / 2, groove / 2);
    }
    // An invalid thumb rectangle leaves only the track drawn.
    if (!thumb.isValid()) return;
    // The cap: a ridged block across the track, with a line marking the value.
    QRectF cap = thumb;
    if (vertical)
        cap = QRectF(area.left() + 1, thumb.top() + 1, area.width() - 2, thumb.height() - 2);
    else
        cap = QRectF(thumb.left() + 1, area.top() + 1, thumb.width() - 2, area.height() - 2);
    // The gradient runs along the cap light, dark, light, giving its ridged look.
    QLinearGradient g(cap.topLeft(), vertical ? cap.bottomLeft() : cap.topRight());
    const QColor top = on ? QColor(0xD8, 0xD8, 0xDC) : QColor(0x70, 0x70, 0x74);
    const QColor bottom = on ? QColor(0x8C, 0x8C, 0x92) : QColor(0x4C, 0x4C, 0x50);
    g.setColorAt(0, top);
    g.setColorAt(0.5, bottom);
    g.setColorAt(1, top);
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
    p.setBrush(g);
    p.drawRoundedRect(cap, 2, 2);
    p.setPen(QPen(on ? QColor(0x20, 0x20, 0x20) : QColor(0x30, 0x30, 0x30), 1.5));
    if (vertical)
        p.drawLine(QPointF(cap.left() + 2, cap.center().y()),
                   QPointF(cap.right() - 2, cap.center().y()));
    else
        p.drawLine(QPointF(cap.center().x(), cap.top() + 2),
                   QPointF(cap.center().x(), cap.bottom() - 2));
    // Keyboard focus is shown as an outline one pixel outside the cap, in the palette's highlight
    // colour.
    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(cap.adjusted(-1, -1, 1, 1), 3, 3);
    }
}

// ---------------------------------------------------------------------------------------------
// TChannelView

TChannelView TChannelView::Create(TTrackBar* ATrackBar, QLabel* ALabel) {
    // Either pointer may be null and is stored as given; the label is then left untouched.
    TChannelView v;
    v.ChTrackBar = ATrackBar;
    v.ChValueLabel = ALabel;
    if (ATrackBar && ALabel) {
        ALabel->setText(QString::number(std::lround(ATrackBar->Value())));
        // The connection's context is the label, so it ends when either the label or the fader is
        // destroyed.
        QObject::connect(ATrackBar, &QSlider::valueChanged, ALabel, [ATrackBar, ALabel] {
            ALabel->setText(QString::number(std::lround(ATrackBar->Value())));
        });
    }
    return v;
}

// The label is written before the fader moves. If the fader's value changes, the connection from
// Create then rewrites the label with the fader's rounded value.
void TChannelView::SetValue(int AValue) const {
    if (ChValueLabel) ChValueLabel->setText(QString::number(AValue));
    if (ChTrackBar) ChTrackBar->SetValue(AValue);
}

} // namespace korvel
