/*
 * Implements TArcDial, a round dial turned by dragging around its centre that keeps a data value
 * linearly tied to its angle. SetValue stores the counter-clockwise angle and runs ValueChanged.
 * ValueChanged redraws the pie and, unless RecalcAngle is driving it, maps the pointer's clockwise
 * angle to data, calls DoAfterUserTurn and fires OnChange. The data setters clamp FData and call
 * RecalcAngle, which sets the angle under FRecalculatingAngle so that no OnChange fires.
 * paintEvent draws everything from the stored angles.
 */
#include "apps/korvelrgb/AdvTrackBar.h"

#include "foundation/SafeCall.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel {

namespace {

// Wraps an angle into 0 <= a < 360. std::fmod keeps the sign of its first argument, so -30 stays
// -30 and is lifted to 330, while 725 gives 5.
double Normalized(double a) {
    a = std::fmod(a, 360.0);
    if (a < 0) a += 360.0;
    return a;
}

} // namespace

TArcDial::TArcDial(QWidget* AParent) : QWidget(AParent) {
    setMinimumSize(24, 24);
    setFocusPolicy(Qt::StrongFocus);
    UpdatePie();
}

// For values in 0..360 this flips the direction: 90 gives 270 and 330 gives 30. Applying it twice
// returns the angle, which the angle setters and MouseMove rely on.
double TArcDial::ClockwiseAngle(double AValue) {
    double a = -AValue;
    if (a < 0) a += 360.0;
    return a;
}

void TArcDial::SetValue(double AValue) {
    if (!std::isfinite(AValue)) return;
    const double v = Normalized(AValue);
    if (v == FValue) return;
    FValue = v;
    ValueChanged();
}

void TArcDial::SetRotationAngle(double AValue) {
    if (!std::isfinite(AValue)) return;
    FRotationAngle = AValue;
    update();
}

void TArcDial::UpdatePie() {
    FPieEnd = ClockwiseAngle(FValue);
    FPieStart = FMinAngle;
    update();
}

void TArcDial::ValueChanged() {
    UpdatePie();
    // The flag is set while RecalcAngle turns the dial. A data write therefore neither recomputes
    // FData from the angle nor fires DoAfterUserTurn or OnChange.
    if (FRecalculatingAngle) return;
    const double a = ClockwiseAngle(FValue);
    // Maps MinAngle to DataMin and MaxAngle to DataMax. With 30..330 and 0..100, k is 1/3, and a
    // pointer at 180 gives 50. Angles outside the range are clamped. Equal angle ends make d
    // non-finite, which leaves FData as it was.
    const double k = (FDataMax - FDataMin) / (FMaxAngle - FMinAngle);
    const double d = k * a + (FDataMax - FMaxAngle * k);
    if (std::isfinite(d)) FData = std::clamp(d, FDataMin, FDataMax);
    DoAfterUserTurn();
    if (FOnChange) FOnChange(this);
}

void TArcDial::RecalcAngle() {
    const bool old = FRecalculatingAngle;
    FRecalculatingAngle = true;
    // This is the inverse of the map in ValueChanged. With the defaults, FData 50 gives a
    // clockwise angle of 180, and FData 0 gives 30, which is stored as Value 330.
    const double k = (FMaxAngle - FMinAngle) / (FDataMax - FDataMin);
    const double a = k * FData + (FMaxAngle - FDataMax * k);
    if (std::isfinite(a)) {
        double v = -a;
        if (v < 0) v += 360.0;
        SetValue(v);
    }
    FRecalculatingAngle = old;
}

void TArcDial::SetDataValue(double AValue) {
    if (!std::isfinite(AValue)) return;
    const double x = std::clamp(AValue, FDataMin, FDataMax);
    if (x == FData) return;
    FData = x;
    RecalcAngle();
}

void TArcDial::SetDataMax(double AValue) {
    if (!std::isfinite(AValue) || AValue == FDataMax) return;
    FDataMax = AValue;
    // A new maximum below the minimum pushes the minimum to one under it, so DataMin stays below
    // DataMax.
    if (AValue < FDataMin) FDataMin = AValue - 1;
    if (FData > FDataMax) FData = FDataMax;
    RecalcAngle();
}

void TArcDial::SetDataMin(double AValue) {
    if (!std::isfinite(AValue) || AValue == FDataMin) return;
    FDataMin = AValue;
    if (AValue > FDataMax) FDataMax = AValue + 1;
    if (FData < FDataMin) FData = FDataMin;
    RecalcAngle();
}

void TArcDial::SetMaxAngle(double AValue) {
    if (!std::isfinite(AValue) || AValue == FMaxAngle) return;
    FMaxAngle = AValue;
    if (AValue < FMinAngle) FMinAngle = AValue - 1;
    UpdatePie();
    // Pulls a pointer left beyond the new end back onto it. This SetValue runs outside
    // RecalcAngle, so it updates FData and fires OnChange.
    if (ClockwiseAngle(FValue) > FMaxAngle) SetValue(ClockwiseAngle(FMaxAngle));
}

void TArcDial::SetMinAngle(double AValue) {
    if (!std::isfinite(AValue) || AValue == FMinAngle) return;
    FMinAngle = AValue;
    if (AValue > FMaxAngle) FMaxAngle = AValue + 1;
    UpdatePie();
    if (ClockwiseAngle(FValue) < FMinAngle) SetValue(ClockwiseAngle(FMinAngle));
}

QPointF TArcDial::PointAt(double AClockwiseAngle, double ARadius) const {
    const double r = std::min(width(), height()) / 2.0 * ARadius;
    // Y grows downwards, so a growing angle turns clockwise on screen. With RotationAngle 90, the
    // clockwise angle 0 points straight down.
    const double rad = (AClockwiseAngle + FRotationAngle) * std::numbers::pi / 180.0;
    return QPointF(width() / 2.0 + r * std::cos(rad), height() / 2.0 + r * std::sin(rad));
}

void TArcDial::MouseMove(const QPointF& APos) {
    const double dx = APos.x() - width() / 2.0;
    const double dy = APos.y() - height() / 2.0;
    if (dx == 0 && dy == 0) return;
    const double p = Normalized(std::atan2(dy, dx) * 180.0 / std::numbers::pi - FRotationAngle);
    // Allows 5 degrees past either end. With 30..330, a pointer at 26 is taken and then clamped to
    // DataMin by ValueChanged, while one at 20 is ignored.
    if (p < FMinAngle - 5 || p > FMaxAngle + 5) return;
    // Rejects a jump of half a turn or more, so the pointer cannot cross the gap: a move from 40
    // to 320 in one event is ignored.
    if (std::abs(ClockwiseAngle(FValue) - p) >= 180) return;
    SetValue(ClockwiseAngle(p));
}

void TArcDial::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    FDragging = true;
    GuardedCall("TArcDial.MouseDown", [&] { MouseMove(e->position()); });
}

void TArcDial::mouseMoveEvent(QMouseEvent* e) {
    if (!FDragging) return QWidget::mouseMoveEvent(e);
    GuardedCall("TArcDial.MouseMove", [&] { MouseMove(e->position()); });
}

void TArcDial::mouseReleaseEvent(QMouseEvent* e) {
    FDragging = false;
    QWidget::mouseReleaseEvent(e);
}

void TArcDial::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double d = std::min(width(), height()) - 4.0;
    const QRectF r((width() - d) / 2, (height() - d) / 2, d, d);
    // The body.
    QRadialGradient body(r.center(), d / 2, r.center() - QPointF(d / 6, d / 6));
    body.setColorAt(0, QColor(0x5a, 0x5c, 0x63));
    body.setColorAt(1, QColor(0x2a, 0x2b, 0x30));
    p.setPen(QPen(QColor(0x11, 0x11, 0x11), 1));
    p.setBrush(body);
    p.drawEllipse(r);
    // The range as a ring and the pie up to the pointer over it. Qt counts angles
    // counter-clockwise in sixteenths of a degree.
    const QRectF inner = r.adjusted(d * 0.1, d * 0.1, -d * 0.1, -d * 0.1);
    // Converts a clockwise dial angle, with the rotation added, into Qt's counter-clockwise
    // sixteenths: 30 with rotation 90 gives -1920.
    auto qtAngle = [this](double cw) { return int(std::lround(-(cw + FRotationAngle) * 16)); };
    const double ring = std::max(3.0, d * 0.09);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x17, 0x18, 0x1b), ring, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(inner, qtAngle(FMinAngle), -int(std::lround((FMaxAngle - FMinAngle) * 16)));
    const double sweep = std::clamp(FPieEnd - FPieStart, 0.0, 360.0);
    if (sweep > 0) {
        p.setPen(QPen(isEnabled() ? QColor(0x5b, 0x9b, 0xd5) : QColor(0x4a, 0x4f, 0x57), ring,
                      Qt::SolidLine, Qt::FlatCap));
        p.drawArc(inner, qtAngle(FPieStart), -int(std::lround(sweep * 16)));
    }
    // The pointer.
    p.setPen(QPen(QColor(0xf2, 0xc1, 0x4e), std::max(2.0, d / 30)));
    p.drawLine(PointAt(FPieEnd, 0.2), PointAt(FPieEnd, 0.7));
}

} // namespace korvel
