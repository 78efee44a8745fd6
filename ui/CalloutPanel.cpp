/*
 * Draws a speech-balloon panel: a rounded body above a triangular pointer whose place and size
 * come from three properties. The bottom contents margin is kept at the pointer length plus 4 px,
 * so child widgets stay inside the body; each setter repaints.
 */
#include "ui/CalloutPanel.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace korvel {

TCalloutPanel::TCalloutPanel(QWidget* AParent) : QWidget(AParent) {
    // Translucent, so the area outside the rounded body and around the pointer shows what lies
    // beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    setContentsMargins(6, 4, 6, int(FCalloutLength) + 4);
}

void TCalloutPanel::SetCalloutOffset(double Value) {
    FCalloutOffset = Value;
    update();
}

void TCalloutPanel::SetCalloutLength(double Value) {
    // Negative lengths and widths become 0. The margin follows the length, truncated to whole
    // pixels.
    FCalloutLength = std::max(0.0, Value);
    setContentsMargins(6, 4, 6, int(FCalloutLength) + 4);
    update();
}

void TCalloutPanel::SetCalloutWidth(double Value) {
    FCalloutWidth = std::max(0.0, Value);
    update();
}

void TCalloutPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half-pixel inset, so the 1 px outline falls on whole pixel rows.
    const QRectF body(0.5, 0.5, width() - 1.0, height() - 1.0 - FCalloutLength);
    // Offset 0 centres the pointer; a positive offset puts its left edge that far from the
    // left side, a negative one its right edge that far from the right side.
    double cx = width() / 2.0;
    if (FCalloutOffset > 0)
        cx = FCalloutOffset + FCalloutWidth / 2;
    else if (FCalloutOffset < 0)
        cx = width() + FCalloutOffset - FCalloutWidth / 2;
    // The pointer centre stays at least half its width plus 2 px from either side; on a panel too
    // narrow for that, the lower bound wins. Width 100, pointer 23, offset 10: cx = 21.5, inside
    // 13.5..86.5; offset -10: cx = 78.5.
    cx = std::clamp(cx, FCalloutWidth / 2 + 2,
                    std::max(FCalloutWidth / 2 + 2, width() - FCalloutWidth / 2 - 2));
    QPainterPath path;
    path.addRoundedRect(body, 5, 5);
    QPainterPath tip;
    // The triangle starts 1 px inside the body, so the union merges the two into one outline.
    tip.moveTo(cx - FCalloutWidth / 2, body.bottom() - 1);
    tip.lineTo(cx, body.bottom() + FCalloutLength);
    tip.lineTo(cx + FCalloutWidth / 2, body.bottom() - 1);
    tip.closeSubpath();
    path = path.united(tip);
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
    p.setBrush(QColor(0xFF, 0xF4, 0xC8));
    p.drawPath(path);
}

} // namespace korvel
