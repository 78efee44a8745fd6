/*
 * Implements TColorPanel, which keeps its colour both as 0xFFRRGGBB and as hue, saturation and
 * brightness in 0..1. A press picks the square or the hue strip. PickAt turns each position into
 * components for Pick, which rebuilds the RGB colour, repaints and fires OnChange. SetColor
 * derives the components from RGB without firing it.
 */
#include "apps/korvelrgb/ColorPanel.h"

#include "foundation/SafeCall.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// These are the pixel widths of the hue strip and of the gap before it; the square takes the rest.
constexpr int kHueWidth = 18;
constexpr int kGap = 6;

} // namespace

TColorPanel::TColorPanel(QWidget* AParent) : QWidget(AParent) {
    setMinimumSize(60, 40);
    setCursor(Qt::CrossCursor);
}

void TColorPanel::SetColor(std::uint32_t AColor) {
    AColor |= 0xFF000000u;
    if (AColor == FColor) return;
    FColor = AColor;
    const QColor c = QColor::fromRgb(AColor);
    float h = 0, s = 0, v = 0;
    c.getHsvF(&h, &s, &v);
    // Qt reports hue -1 for greys, and black or unsaturated colours carry no real hue. The
    // previous hue stays in those cases, so the strip marker does not jump.
    if (h >= 0 && s > 0 && v > 0) FHue = h;
    FSat = s;
    FVal = v;
    update();
}

QRect TColorPanel::QuadRect() const {
    // The square stays at least one pixel wide when the widget is narrower than the strip and gap.
    return QRect(0, 0, std::max(1, width() - kHueWidth - kGap), height());
}

QRect TColorPanel::HueRect() const {
    return QRect(width() - kHueWidth, 0, kHueWidth, height());
}

void TColorPanel::Pick(double AHue, double ASat, double AVal) {
    FHue = std::clamp(AHue, 0.0, 1.0);
    FSat = std::clamp(ASat, 0.0, 1.0);
    FVal = std::clamp(AVal, 0.0, 1.0);
    // Hue 1.0, at the bottom of the strip, is red again and is passed to Qt as 0.
    const QColor c = QColor::fromHsvF(float(FHue >= 1.0 ? 0.0 : FHue), float(FSat), float(FVal));
    FColor = 0xFF000000u | (c.rgb() & 0xFFFFFFu);
    update();
    if (FOnChange) FOnChange(this);
}

void TColorPanel::PickAt(const QPoint& APos) {
    if (FDrag == dpQuad) {
        const QRect q = QuadRect();
        // Converts a pixel position to 0..1 across the square. In a 101-pixel-wide square, x = 50
        // gives saturation 0.5, and the top row gives brightness 1. Points dragged outside the
        // square are clamped by Pick.
        const double s = q.width() > 1 ? double(APos.x() - q.left()) / (q.width() - 1) : 1.0;
        const double v = q.height() > 1 ? 1.0 - double(APos.y() - q.top()) / (q.height() - 1) : 1.0;
        Pick(FHue, s, v);
    } else if (FDrag == dpHue) {
        const QRect h = HueRect();
        const double hue = h.height() > 1 ? double(APos.y() - h.top()) / (h.height() - 1) : 0.0;
        Pick(hue, FSat, FVal);
    }
}

void TColorPanel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint p = e->position().toPoint();
    // The part is chosen only at press, so a drag that leaves it keeps editing the same component.
    FDrag = QuadRect().contains(p) ? dpQuad : HueRect().contains(p) ? dpHue : dpNone;
    GuardedCall("TColorPanel.MouseDown", [&] { PickAt(p); });
}

void TColorPanel::mouseMoveEvent(QMouseEvent* e) {
    if (FDrag == dpNone) return QWidget::mouseMoveEvent(e);
    GuardedCall("TColorPanel.MouseMove", [&] { PickAt(e->position().toPoint()); });
}

void TColorPanel::mouseReleaseEvent(QMouseEvent* e) {
    FDrag = dpNone;
    QWidget::mouseReleaseEvent(e);
}

void TColorPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect q = QuadRect();
    // Saturation grows to the right over the hue's full colour, brightness falls to black.
    QLinearGradient sat(q.topLeft(), q.topRight());
    sat.setColorAt(0, Qt::white);
    sat.setColorAt(1, QColor::fromHsvF(float(FHue >= 1.0 ? 0.0 : FHue), 1.0f, 1.0f));
    p.fillRect(q, sat);
    QLinearGradient val(q.topLeft(), q.bottomLeft());
    val.setColorAt(0, QColor(0, 0, 0, 0));
    val.setColorAt(1, QColor(0, 0, 0, 255));
    p.fillRect(q, val);
    const QRect h = HueRect();
    QLinearGradient hue(h.topLeft(), h.bottomLeft());
    for (int i = 0; i <= 6; ++i)
        hue.setColorAt(i / 6.0, QColor::fromHsvF(float(i % 6) / 6.0f, 1.0f, 1.0f));
    p.fillRect(h, hue);
    // The markers: a ring on the picked point, a bar on the hue.
    p.setRenderHint(QPainter::Antialiasing);
    // This inverts PickAt's mapping, so the ring sits on the picked pixel.
    const QPointF at(q.left() + FSat * (q.width() - 1), q.top() + (1.0 - FVal) * (q.height() - 1));
    p.setBrush(Qt::NoBrush);
    // The ring is black over the bright upper half and white over the dark lower half.
    p.setPen(QPen(FVal > 0.5 ? Qt::black : Qt::white, 1.5));
    p.drawEllipse(at, 5, 5);
    const double hy = h.top() + FHue * (h.height() - 1);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(h.left() - 1, hy - 2, h.width() + 1, 4));
    p.setPen(QPen(QColor(0x11, 0x11, 0x11), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(q.adjusted(0, 0, -1, -1));
}

} // namespace korvel
