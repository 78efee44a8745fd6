/*
 * Maps child widgets from a fixed design area onto the widget's real size. Designed rectangles,
 * font sizes, fixed heights, margins and spacing are stored as dynamic properties on the children
 * and layouts themselves. Rescale can then work each value out again from its design value on
 * every resize, without rounding errors adding up. UpdateScale derives the two factors,
 * ContentRect places the scaled design area, and Rescale sets geometry, then fonts, heights and
 * layout spacing from the smaller factor. FollowParent and the event filter keep the widget at its
 * parent's size when FillParent is on. ReparentChildren uses RealignChildrens to turn present
 * geometry into designed places before it moves content.
 */
#include "ui/ScaledLayout.h"

#include <QEvent>
#include <QLayout>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {
// Names of the dynamic properties that hold the values at scale 1 on each widget or layout.
const char* const kDesignRect = "korvelDesignRect";
const char* const kDesignFont = "korvelDesignPointSize";
const char* const kDesignHeight = "korvelDesignHeight";
const char* const kDesignMargins = "korvelDesignMargins";
const char* const kDesignSpacing = "korvelDesignSpacing";

int Scaled(double AValue, double AScale) {
    // Negative results are clamped to 0; Scaled(2.4, 1.5) = lround(3.6) = 4.
    return std::max(0, int(std::lround(AValue * AScale)));
}

QList<QWidget*> ChildWidgets(const QWidget* w) {
    QList<QWidget*> r;
    // Only direct widget children count; top-level windows parented here are skipped.
    for (QObject* o : w->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow()) r.append(c);
    return r;
}

// Hidden on purpose, rather than not shown yet.
bool ExplicitlyHidden(const QWidget* w) {
    // A child that has never been shown is also hidden, but only an explicit show or hide call
    // sets WA_WState_ExplicitShowHide.
    return w->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
           w->testAttribute(Qt::WA_WState_Hidden);
}

} // namespace

TScaledLayout::TScaledLayout(QWidget* AParent) : QWidget(AParent), FDesignFont(font()) {
    // A font sized in pixels reports a point size of -1, so 9 pt is used; the negated test also
    // catches NaN.
    if (!(FDesignFont.pointSizeF() > 0)) FDesignFont.setPointSizeF(9);
}

void TScaledLayout::SetOriginalSize(double AWidth, double AHeight) {
    // Zero, negative, NaN and infinite sizes are ignored, so the scale divisions always have a
    // positive, finite divisor.
    if (!(AWidth > 0) || !(AHeight > 0) || !std::isfinite(AWidth) || !std::isfinite(AHeight))
        return;
    FOriginalWidth = AWidth;
    FOriginalHeight = AHeight;
    Rescale();
}

void TScaledLayout::SetFit(TScaleFit Value) {
    FFit = Value;
    Rescale();
}

void TScaledLayout::SetFillParent(bool Value) {
    FFillParent = Value;
    FollowParent();
}

void TScaledLayout::SetDesignFont(const QFont& Value) {
    FDesignFont = Value;
    if (!(FDesignFont.pointSizeF() > 0)) FDesignFont.setPointSizeF(9);
    Rescale();
}

void TScaledLayout::SetDesignFontSize(QWidget* AWidget, double APointSize) {
    if (!AWidget || !(APointSize > 0)) return;
    AWidget->setProperty(kDesignFont, APointSize);
    // The nearest enclosing scaled layout applies the size at once with its current font scale;
    // its later Rescale calls read the property again.
    for (QWidget* p = AWidget->parentWidget(); p; p = p->parentWidget())
        if (auto* l = qobject_cast<TScaledLayout*>(p)) {
            l->ApplyFont(AWidget, APointSize);
            break;
        }
}

void TScaledLayout::SetDesignHeight(QWidget* AWidget, double AHeight) {
    if (!AWidget || !(AHeight >= 0)) return;
    AWidget->setProperty(kDesignHeight, AHeight);
    // The height is set at scale 1 now; Rescale multiplies it by FFontScale.
    AWidget->setFixedHeight(Scaled(AHeight, 1));
}

void TScaledLayout::SetDesignSpacing(QLayout* ALayout, const QMarginsF& AMargins, double ASpacing) {
    if (!ALayout) return;
    // The QRectF fields hold left, top, right and bottom, not a rectangle; Rescale reads them back
    // in that order.
    ALayout->setProperty(kDesignMargins, QRectF(AMargins.left(), AMargins.top(), AMargins.right(),
                                                AMargins.bottom()));
    ALayout->setProperty(kDesignSpacing, ASpacing);
    ALayout->setContentsMargins(AMargins.toMargins());
    ALayout->setSpacing(Scaled(ASpacing, 1));
}

void TScaledLayout::Place(QWidget* AChild, const QRectF& ARect) {
    if (!AChild) return;
    // Rescale places every child with a designed rectangle.
    if (AChild->parentWidget() != this) AChild->setParent(this);
    AChild->setProperty(kDesignRect, ARect);
    Rescale();
}

QRectF TScaledLayout::DesignRect(const QWidget* AChild) const {
    return AChild ? AChild->property(kDesignRect).toRectF() : QRectF();
}

void TScaledLayout::UpdateScale() {
    // A zero size, before the widget is laid out, keeps the last factors, which RealignChildrens
    // divides by.
    if (width() <= 0 || height() <= 0) return;
    double sx = width() / FOriginalWidth;
    double sy = height() / FOriginalHeight;
    // Fit and FitLeft use the smaller factor for both: a 400 x 200 widget with a 100 x 100 design
    // gives 4 and 2, so both become 2.
    if (FFit != TScaleFit::Stretch) sx = sy = std::min(sx, sy);
    FScaleX = sx;
    FScaleY = sy;
}

void TScaledLayout::RealignChildrens() {
    UpdateScale();
    const QRect content = ContentRect();
    for (QWidget* c : ChildWidgets(this)) {
        // A child that already has a designed place keeps it.
        if (c->property(kDesignRect).isValid()) continue;
        const QRect g = c->geometry();
        // The inverse of Rescale's mapping: subtract the content origin, then divide by the scale.
        c->setProperty(kDesignRect,
                       QRectF((g.x() - content.x()) / FScaleX, (g.y() - content.y()) / FScaleY,
                              g.width() / FScaleX, g.height() / FScaleY));
    }
    Rescale();
}

QRect TScaledLayout::ContentRect() const {
    const double w = FOriginalWidth * FScaleX;
    const double h = FOriginalHeight * FScaleY;
    double x = 0;
    double y = 0;
    // Fit centres the scaled area on both axes, FitLeft only vertically, and Stretch fills the
    // widget from 0, 0: in the example above, w = h = 200, so Fit gives x = 100 and FitLeft x = 0.
    if (FFit == TScaleFit::Fit) {
        x = (width() - w) / 2;
        y = (height() - h) / 2;
    } else if (FFit == TScaleFit::FitLeft) {
        y = (height() - h) / 2;
    }
    return QRect(int(std::lround(x)), int(std::lround(y)), int(std::lround(w)),
                 int(std::lround(h)));
}

void TScaledLayout::Rescale() {
    if (width() <= 0 || height() <= 0) return;
    UpdateScale();
    const double sx = FScaleX;
    const double sy = FScaleY;
    const QRect content = ContentRect();
    for (QWidget* c : ChildWidgets(this)) {
        const QVariant v = c->property(kDesignRect);
        // Children without a designed rectangle keep whatever geometry they have.
        if (!v.isValid()) continue;
        const QRectF d = v.toRectF();
        // Each edge is rounded on its own, so designed rectangles that touch still touch after
        // scaling.
        const int x0 = content.x() + int(std::lround(d.left() * sx));
        const int y0 = content.y() + int(std::lround(d.top() * sy));
        const int x1 = content.x() + int(std::lround(d.right() * sx));
        const int y1 = content.y() + int(std::lround(d.bottom() * sy));
        c->setGeometry(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }
    // Text scales with the smaller of the two factors, so it always fits its controls. Each
    // widget gets its font set on itself: style sheets cut the inheritance of fonts.
    FFontScale = std::min(sx, sy);
    ApplyFont(this, FDesignFont.pointSizeF());
    // findChildren is recursive, so widgets inside grandchildren and nested layouts get their
    // fonts and heights too.
    for (QWidget* c : findChildren<QWidget*>()) {
        const QVariant own = c->property(kDesignFont);
        ApplyFont(c, own.isValid() ? own.toDouble() : FDesignFont.pointSizeF());
        const QVariant h = c->property(kDesignHeight);
        // The height is set only when it differs, so an unchanged size does not disturb the
        // layout.
        if (h.isValid() && c->height() != Scaled(h.toDouble(), FFontScale))
            c->setFixedHeight(Scaled(h.toDouble(), FFontScale));
    }
    for (QLayout* l : findChildren<QLayout*>()) {
        const QVariant m = l->property(kDesignMargins);
        if (!m.isValid()) continue;
        const QRectF d = m.toRectF(); // left, top, right, bottom
        l->setContentsMargins(Scaled(d.x(), FFontScale), Scaled(d.y(), FFontScale),
                              Scaled(d.width(), FFontScale), Scaled(d.height(), FFontScale));
        l->setSpacing(Scaled(l->property(kDesignSpacing).toDouble(), FFontScale));
    }
}

void TScaledLayout::ApplyFont(QWidget* AWidget, double ADesignSize) const {
    QFont f = AWidget->font();
    // Only family, stretch and size come from the design font; the widget's own weight and style
    // stay.
    f.setFamilies(FDesignFont.families());
    f.setStretch(FDesignFont.stretch());
    // Fonts never go below 1 pt, however small the scale.
    f.setPointSizeF(std::max(1.0, ADesignSize * FFontScale));
    // The resolve mask is compared as well, so a widget that only inherits an equal font still
    // gets the font set on itself.
    if (f != AWidget->font() || f.resolveMask() != AWidget->font().resolveMask())
        AWidget->setFont(f);
}

void TScaledLayout::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Rescale();
}

bool TScaledLayout::event(QEvent* e) {
    const bool r = QWidget::event(e);
    // A new parent is watched instead of the old one.
    if (e->type() == QEvent::ParentChange) FollowParent();
    return r;
}

void TScaledLayout::FollowParent() {
    if (FWatchedParent) FWatchedParent->removeEventFilter(this);
    FWatchedParent = nullptr;
    if (!FFillParent || !parentWidget()) return;
    FWatchedParent = parentWidget();
    FWatchedParent->installEventFilter(this);
    // A parent with a QLayout sizes this widget through that layout, so the geometry is set only
    // when there is none.
    if (!FWatchedParent->layout()) setGeometry(FWatchedParent->rect());
}

bool TScaledLayout::eventFilter(QObject* watched, QEvent* e) {
    if (watched == FWatchedParent && e->type() == QEvent::Resize && !FWatchedParent->layout())
        setGeometry(FWatchedParent->rect());
    return QWidget::eventFilter(watched, e);
}

void ReparentChildren(QWidget* ASource, QWidget* ADest, bool AWrap) {
    if (!ASource || !ADest || ASource == ADest) return;
    QList<QWidget*> kids = ChildWidgets(ASource);
    if (AWrap &&
        (kids.size() >= 2 || (kids.size() == 1 && !qobject_cast<TScaledLayout*>(kids.front())))) {
        auto* wrap = new TScaledLayout(ASource);
        wrap->setObjectName(ASource->objectName() + QStringLiteral("ScaledLayout"));
        const QSize z = ASource->size();
        // Each side is at least 1, because SetOriginalSize ignores a zero size.
        wrap->SetOriginalSize(std::max(1, z.width()), std::max(1, z.height()));
        wrap->setGeometry(0, 0, std::max(1, z.width()), std::max(1, z.height()));
        for (QWidget* k : kids) {
            const QRect g = k->geometry();
            // Visibility is read before setParent, which hides the widget, and is restored after
            // the move.
            const bool shown = !ExplicitlyHidden(k);
            k->setParent(wrap);
            // The wrapper sits at 0, 0 with the source's size, so the old geometry is still
            // correct in its coordinates.
            k->setGeometry(g);
            k->setVisible(shown);
        }
        // Widget size and design size are equal here, so scale 1 turns each child's geometry into
        // its designed rectangle before the fit mode changes.
        wrap->RealignChildrens();
        wrap->SetFit(TScaleFit::FitLeft);
        wrap->SetFillParent(true);
        kids = {wrap};
    }
    for (QWidget* k : kids) {
        const bool shown = !ExplicitlyHidden(k);
        k->setParent(ADest);
        // With a layout the child is added to it; without one it keeps its geometry in ADest.
        if (QLayout* l = ADest->layout()) l->addWidget(k);
        k->setVisible(shown);
    }
}

} // namespace korvel
