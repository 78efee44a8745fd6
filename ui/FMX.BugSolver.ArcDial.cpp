/*
 * A rotary dial widget that keeps a held angle FValue inside the arc FAngleMin..FAngleMax, mirrors
 * it into FAngleRange and couples it inversely to the data range FValueDataRange. Operator turns
 * run mouse press or move, then MouseAt, ChangeAngle and AngleChanged, which updates the data
 * value and fires OnChangeValueData, DoAfterUserTurn and OnChange. Data writes run through
 * AngleFromData with FValueDataChanging raised, so AngleChanged only repaints and fires nothing.
 * Limit setters go through KeepValueInArc. The offset's cached cosine and sine serve MouseAt, and
 * paintEvent draws the track, the filled arc and the pointer from the same fields.
 */
#include "ui/FMX.BugSolver.ArcDial.h"

#include "foundation/FlagGuard.h"
#include "foundation/SafeCall.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel {

namespace {

// Multiplying converts degrees to radians; MouseAt divides by it to get degrees back from atan2.
constexpr double DegToRad = std::numbers::pi / 180.0;

// The angle in -180 < a <= 180.
double Wrapped(double a) {
    // fmod keeps the sign of a, so the result lies in (-360, 360) and at most one of the two
    // corrections applies; Wrapped(-270) is 90, Wrapped(540) is 180.
    a = std::fmod(a, 360.0);
    if (a <= -180.0) a += 360.0;
    if (a > 180.0) a -= 360.0;
    return a;
}

} // namespace

double TValueRange::Relative() const {
    const double span = Max - Min;
    // The negated test also rejects a NaN span. A zero or reversed span reads as 0, so the dial
    // sits at that end.
    if (!(span > 0) || !std::isfinite(span)) return 0;
    // Min 0, Max 100, Value 25 gives 0.25; values outside the range are pinned to 0 or 1.
    return std::clamp((Value - Min) / span, 0.0, 1.0);
}

void TValueRange::SetRelative(double ARelative) {
    if (!std::isfinite(ARelative)) return;
    // With Min -180 and Max 180, a relative 0.25 gives -90.
    Value = Min + std::clamp(ARelative, 0.0, 1.0) * (Max - Min);
}

TArcDial::TArcDial(QWidget* AParent) : QWidget(AParent) {
    setMinimumSize(24, 24);
    setFocusPolicy(Qt::StrongFocus);
    // The field starts at 90, and SetAngleOffset(90) would return early on equal values, leaving
    // cosine and sine at 0. MouseAt would then map every point to the centre and ignore every
    // click.
    FAngleOffset = 0;
    SetAngleOffset(90.0);
}

double TArcDial::ClockwiseAngle(double AValue) {
    // Held 90 reads 90 clockwise, and held -180 reads 360.
    return 180.0 - AValue;
}

void TArcDial::SetValue(double AValue) {
    ChangeAngle(AValue);
}

void TArcDial::ChangeAngle(double AValue) {
    // Turns from code are also refused beyond half a turn, so SetValue from the initial -180 to 90
    // (a step of 270) is ignored.
    if (!std::isfinite(AValue)) return;
    const double v = std::clamp(AValue, FAngleMin, FAngleMax);
    // A step of more than half a turn is a jump across the ends of the arc.
    if (!FValueDataChanging && std::abs(v - FValue) > 180.0) return;
    // Equal values stop here, so there is no repaint and no event without a change.
    if (v == FValue) return;
    FValue = v;
    AngleChanged();
}

void TArcDial::AngleChanged() {
    FAngleRange.Value = FValue;
    update();
    if (FValueDataChanging) return;
    const double old = FValueDataRange.Value;
    // Inverse coupling: in the arc -180..180, FValue 90 is relative 0.75, so the data value
    // becomes 0.25 of its range, which is 25 in 0..100.
    FValueDataRange.SetRelative(1.0 - FAngleRange.Relative());
    // OnChangeValueData fires only when the data value moved. DoAfterUserTurn and OnChange follow
    // on every non-data change.
    if (FValueDataRange.Value != old && FOnChangeValueData) FOnChangeValueData(this);
    DoAfterUserTurn();
    if (FOnChange) FOnChange(this);
}

void TArcDial::AngleFromData() {
    TFlagGuard changing(FValueDataChanging);
    // Data 25 in 0..100 is relative 0.25, so the angle is relative 0.75 of the arc, or 90 in
    // -180..180. FValue is set directly, bypassing ChangeAngle's clamp and half-turn check.
    FAngleRange.SetRelative(1.0 - FValueDataRange.Relative());
    if (FAngleRange.Value != FValue && std::isfinite(FAngleRange.Value)) {
        FValue = FAngleRange.Value;
        AngleChanged();
    }
}

void TArcDial::KeepValueInArc() {
    // FAngleRange's limits are updated only here, so Relative and SetRelative always see the
    // current arc.
    FAngleRange.Min = FAngleMin;
    FAngleRange.Max = FAngleMax;
    const double v = std::clamp(FValue, FAngleMin, FAngleMax);
    // A clamp that moves the value goes through AngleChanged, so the data value and events follow.
    // Otherwise only the mirror and the picture are refreshed.
    if (v != FValue) {
        FValue = v;
        AngleChanged();
    } else {
        FAngleRange.Value = FValue;
        update();
    }
}

void TArcDial::SetAngleMin(double AValue) {
    if (!std::isfinite(AValue)) return;
    // The published 0..360 is held 180 lower, so SetAngleMin(45) holds -135. A maximum below it is
    // pulled up, leaving an empty arc rather than a reversed one.
    const double held = AValue - 180.0;
    if (held == FAngleMin) return;
    FAngleMin = held;
    if (FAngleMax < FAngleMin) FAngleMax = FAngleMin;
    KeepValueInArc();
}

void TArcDial::SetAngleMax(double AValue) {
    if (!std::isfinite(AValue)) return;
    const double held = AValue - 180.0;
    if (held == FAngleMax) return;
    FAngleMax = held;
    if (FAngleMin > FAngleMax) FAngleMin = FAngleMax;
    KeepValueInArc();
}

void TArcDial::SetAngleOffset(double AValue) {
    if (!std::isfinite(AValue) || AValue == FAngleOffset) return;
    FAngleOffset = AValue;
    // The cosine and sine of minus the offset are cached for MouseAt. Offset 90 gives cosine 0 and
    // sine -1.
    FAngleOffsetRad = AValue * DegToRad;
    FAngleOffsetCos = std::cos(-FAngleOffsetRad);
    FAngleOffsetSin = std::sin(-FAngleOffsetRad);
    update();
}

void TArcDial::SetValueData(const TValueRange* AValue) {
    if (!AValue) return;
    if (!std::isfinite(AValue->Min) || !std::isfinite(AValue->Max) || !std::isfinite(AValue->Value))
        return;
    FValueDataRange.Min = AValue->Min;
    // A maximum below the minimum collapses the range onto the minimum. Relative then reads 0, so
    // the dial sits at its maximum angle.
    FValueDataRange.Max = std::max(AValue->Min, AValue->Max);
    FValueDataRange.Value = std::clamp(AValue->Value, FValueDataRange.Min, FValueDataRange.Max);
    AngleFromData();
}

void TArcDial::SetDataValue(double AValue) {
    if (!std::isfinite(AValue)) return;
    const double x = std::clamp(AValue, FValueDataRange.Min, FValueDataRange.Max);
    if (x == FValueDataRange.Value) return;
    FValueDataRange.Value = x;
    AngleFromData();
}

void TArcDial::SetDataMax(double AValue) {
    if (!std::isfinite(AValue) || AValue == FValueDataRange.Max) return;
    FValueDataRange.Max = AValue;
    // Moving the minimum to the new maximum minus 1 keeps the range non-empty. With Min 10 and Max
    // 100, SetDataMax(5) gives Min 4, and the value is pinned into 4..5.
    if (AValue < FValueDataRange.Min) FValueDataRange.Min = AValue - 1;
    if (FValueDataRange.Value > AValue) FValueDataRange.Value = AValue;
    if (FValueDataRange.Value < FValueDataRange.Min) FValueDataRange.Value = FValueDataRange.Min;
    AngleFromData();
}

void TArcDial::SetDataMin(double AValue) {
    if (!std::isfinite(AValue) || AValue == FValueDataRange.Min) return;
    FValueDataRange.Min = AValue;
    // Mirrors SetDataMax: a minimum above the maximum pushes the maximum to it plus 1.
    if (AValue > FValueDataRange.Max) FValueDataRange.Max = AValue + 1;
    if (FValueDataRange.Value < AValue) FValueDataRange.Value = AValue;
    if (FValueDataRange.Value > FValueDataRange.Max) FValueDataRange.Value = FValueDataRange.Max;
    AngleFromData();
}

void TArcDial::SetMinAngle(double AValue) {
    if (!std::isfinite(AValue) || AValue == MinAngle()) return;
    // MinAngle is 360 - AngleMax. When the new minimum passes MaxAngle, AngleMin is moved first so
    // that MaxAngle becomes a+1. Setting AngleMax first would drag FAngleMin down and empty the
    // arc. For a=300: AngleMin becomes 59 and AngleMax 60, so MinAngle is 300 and MaxAngle 301.
    if (AValue > MaxAngle()) SetAngleMin(360.0 - (AValue + 1));
    SetAngleMax(360.0 - AValue);
}

void TArcDial::SetMaxAngle(double AValue) {
    if (!std::isfinite(AValue) || AValue == MaxAngle()) return;
    // Symmetric to SetMinAngle: MaxAngle below MinAngle first moves AngleMax so that MinAngle
    // becomes a-1.
    if (AValue < MinAngle()) SetAngleMax(360.0 - (AValue - 1));
    SetAngleMin(360.0 - AValue);
}

double TArcDial::RotationAngle() const {
    // Maps the offset into [0, 360). The default offset 90 gives fmod(-270) = -270, then 90.
    // SetRotationAngle(90) wraps -270 back to offset 90.
    double r = std::fmod(-180.0 - FAngleOffset, 360.0);
    if (r < 0) r += 360.0;
    return r;
}

void TArcDial::SetRotationAngle(double AValue) {
    if (!std::isfinite(AValue)) return;
    SetAngleOffset(Wrapped(-180.0 - AValue));
}

QPointF TArcDial::PointAt(double AClockwiseAngle, double ARadius) const {
    const double r = std::min(width(), height()) / 2.0 * ARadius;
    // Qt's y axis points down, so growing angles turn clockwise on screen. With rotation 90, held
    // value 90 has clockwise angle 90 and lands at 180, left of centre.
    const double rad = (AClockwiseAngle + RotationAngle()) * DegToRad;
    return QPointF(width() / 2.0 + r * std::cos(rad), height() / 2.0 + r * std::sin(rad));
}

void TArcDial::MouseAt(const QPointF& APos) {
    const double dx = APos.x() - width() / 2.0;
    // y is flipped to grow upwards, then the point is turned by minus the offset so the unturned
    // dial can read it. With offset 90, a click left of centre gives rx 0 and ry 1, which is 90°.
    const double dy = height() / 2.0 - APos.y();
    const double x = width() / 2.0 + dx * FAngleOffsetCos - dy * FAngleOffsetSin;
    const double y = height() / 2.0 - (dx * FAngleOffsetSin + dy * FAngleOffsetCos);
    const double rx = x - width() / 2.0;
    const double ry = height() / 2.0 - y;
    // The exact centre has no direction, so it is ignored.
    if (rx == 0 && ry == 0) return;
    ChangeAngle(std::atan2(ry, rx) / DegToRad);
}

void TArcDial::mousePressEvent(QMouseEvent* e) {
    // Other buttons go to the base class and start no drag.
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    FDragging = true;
    GuardedCall("TArcDial.MouseDown", [&] { MouseAt(e->position()); });
}

void TArcDial::mouseMoveEvent(QMouseEvent* e) {
    // Moves without a prior left press are not turns.
    if (!FDragging) return QWidget::mouseMoveEvent(e);
    GuardedCall("TArcDial.MouseMove", [&] { MouseAt(e->position()); });
}

void TArcDial::mouseReleaseEvent(QMouseEvent* e) {
    // Any button's release ends the drag.
    FDragging = false;
    QWidget::mouseReleaseEvent(e);
}

void TArcDial::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4-pixel margin keeps the 1-pixel outline inside the widget.
    const double d = std::min(width(), height()) - 4.0;
    const QRectF r((width() - d) / 2, (height() - d) / 2, d, d);
    QRadialGradient body(r.center(), d / 2, r.center() - QPointF(d / 6, d / 6));
    body.setColorAt(0, QColor(0x5a, 0x5c, 0x63));
    body.setColorAt(1, QColor(0x2a, 0x2b, 0x30));
    p.setPen(QPen(QColor(0x11, 0x11, 0x11), 1));
    p.setBrush(body);
    p.drawEllipse(r);
    // Qt counts angles counter-clockwise in sixteenths of a degree; the screen angle of a
    // held angle v is v + the offset.
    auto sixteenths = [](double a) { return int(std::lround(a * 16)); };
    // The ring is inset 10% on each side and is at least 3 pixels thick.
    const QRectF inner = r.adjusted(d * 0.1, d * 0.1, -d * 0.1, -d * 0.1);
    const double ring = std::max(3.0, d * 0.09);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x17, 0x18, 0x1b), ring, Qt::SolidLine, Qt::FlatCap));
    // The track starts at the minimum's screen angle and sweeps counter-clockwise across the arc's
    // width.
    p.drawArc(inner, sixteenths(FAngleMin + FAngleOffset), sixteenths(FAngleMax - FAngleMin));
    const double sweep = FAngleMax - FAngleRange.Value;
    if (sweep > 0) {
        p.setPen(QPen(isEnabled() ? QColor(0x5b, 0x9b, 0xd5) : QColor(0x4a, 0x4f, 0x57), ring,
                      Qt::SolidLine, Qt::FlatCap));
        // The fill starts at the maximum's screen angle with a negative span, so it runs clockwise
        // down to the current value. In the arc -180..180 with value 90, it covers 90°.
        p.drawArc(inner, sixteenths(FAngleMax + FAngleOffset), -sixteenths(sweep));
    }
    const double cw = ClockwiseAngle(FAngleRange.Value);
    p.setPen(QPen(QColor(0xf2, 0xc1, 0x4e), std::max(2.0, d / 30)));
    // The pointer runs from 20% to 70% of the radius at the value's clockwise angle.
    p.drawLine(PointAt(cw, 0.2), PointAt(cw, 0.7));
}

} // namespace korvel
