/*
 * The panel paints its own background and a lighter header strip, and keeps a bold label stretched
 * over that strip. The background is the solid fill when one is valid; otherwise it alternates
 * with the number of header panels around this one. A change of parent or a polish works out that
 * choice again, for this panel and for every panel inside it. Each such pass also sets the
 * palette's caption colour to the one that contrasts with the fill.
 */
#include "ui/HeaderPanel.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace korvel {

THeaderPanel::THeaderPanel(QWidget* AParent)
    : QFrame(AParent), FText(QStringLiteral("Header Panel")) {
    FHeader = new QLabel(FText, this);
    FHeader->setObjectName(QStringLiteral("header"));
    // Mouse events pass through the label to the panel under it.
    FHeader->setAttribute(Qt::WA_TransparentForMouseEvents);
    FHeader->setIndent(6);
    FHeader->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f = FHeader->font();
    f.setBold(true);
    FHeader->setFont(f);
    // Sets the palette's text colour at once, before any parent change or polish has happened.
    UpdateBackground();
}

void THeaderPanel::SetText(const QString& Value) {
    FText = Value;
    FHeader->setText(Value);
}

void THeaderPanel::SetBackgroundFill(const QColor& Value) {
    // An equal colour returns here, with no palette work and no repaint.
    if (Value == FBackgroundFill) return;
    FBackgroundFill = Value;
    UpdateTextColor();
    update();
}

QColor THeaderPanel::BackgroundColor() const {
    return FBackgroundFill.isValid() ? FBackgroundFill
           : FSecondBackground       ? Background2Color()
                                     : Background1Color();
}

QColor THeaderPanel::TextColorOn(const QColor& ABackground) {
    // Relative luminance (sRGB): light text on fills darker than the point where white and
    // black contrast alike, dark text on the others.
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * channel(ABackground.redF()) + 0.7152 * channel(ABackground.greenF()) +
                     0.0722 * channel(ABackground.blueF());
    // Example: Background1Color has channels near 0x34/255 ≈ 0.20, each linearising to about
    // 0.034, so l ≈ 0.034 < 0.179 and the text is light.
    return l < 0.179 ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x10, 0x10, 0x10);
}

void THeaderPanel::UpdateTextColor() {
    // The panel's own texts and those of the captions inside it (labels, boxes, group titles)
    // stand on its fill.
    const QColor bg = BackgroundColor();
    const QColor text = TextColorOn(bg);
    QPalette p = palette();
    // When the active caption colour is already set to this value, setPalette is skipped, so
    // repeated passes raise no palette change.
    if (p.color(QPalette::Active, QPalette::WindowText) == text &&
        p.isBrushSet(QPalette::Active, QPalette::WindowText))
        return;
    p.setColor(QPalette::Active, QPalette::WindowText, text);
    p.setColor(QPalette::Inactive, QPalette::WindowText, text);
    // Disabled captions stay dim: halfway to the fill.
    p.setColor(QPalette::Disabled, QPalette::WindowText,
               QColor((text.red() + bg.red()) / 2, (text.green() + bg.green()) / 2,
                      (text.blue() + bg.blue()) / 2));
    setPalette(p);
}

int THeaderPanel::NestingDepth() const {
    int depth = 0;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<THeaderPanel*>(p)) ++depth;
    return depth;
}

void THeaderPanel::UpdateBackground() {
    // A depth of 1 gives the second background; a depth of 0 or 2 gives the first.
    const bool second = NestingDepth() % 2 == 1;
    if (second != FSecondBackground) {
        FSecondBackground = second;
        update();
    }
    UpdateTextColor();
}

bool THeaderPanel::event(QEvent* e) {
    // The base handler runs first, so on ParentChange the new parent chain is already in place
    // when the depth is counted.
    const bool r = QFrame::event(e);
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Polish) {
        UpdateBackground();
        // Panels inside this one moved with it.
        for (THeaderPanel* inner : findChildren<THeaderPanel*>())
            inner->UpdateBackground();
    }
    return r;
}

void THeaderPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // The header label is as wide as the panel and HeaderHeight tall, and is fitted again on each
    // resize.
    FHeader->setGeometry(0, 0, width(), HeaderHeight);
}

void THeaderPanel::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QColor bg = BackgroundColor();
    p.fillRect(rect(), bg);
    p.fillRect(QRect(0, 0, width(), HeaderHeight), bg.lighter(125));
    p.setPen(bg.darker(160));
    // Shrinking the rectangle by one pixel keeps the right and bottom border lines inside the
    // widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QFrame::paintEvent(e);
}

} // namespace korvel
