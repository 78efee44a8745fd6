/*
 * Places a combo box's drop-down list after the base class opens it, using a pure placement
 * function that the opening and tests can both use.
 */
#include "ui/FMX.BugSolver.ComboBox.h"

#include <QAbstractItemView>
#include <QScreen>

namespace korvel {

QRect TComboBox::PlacePopup(const QRect& AAnchor, const QSize& APopupSize, const QRect& AScreen) {
    QRect r(QPoint(AAnchor.left(), AAnchor.bottom() + 1), APopupSize);
    // The bottom test wins, and the right edge is checked only when the list fits below.
    if (r.bottom() > AScreen.bottom())
        r.moveBottom(AAnchor.top() - 1);
    else if (r.right() > AScreen.right())
        r.moveRight(AAnchor.right());
    return r;
}

void TComboBox::showPopup() {
    // The base class shows the list first, so the pop-up already has its size. A list with no
    // separate window is left alone.
    QComboBox::showPopup();
    QWidget* popup = view() ? view()->window() : nullptr;
    if (!popup || popup == window()) return;
    const QRect anchor(mapToGlobal(QPoint(0, 0)), size());
    QScreen* s = screen();
    const QRect area =
        s ? s->availableGeometry() : QRect(anchor.topLeft(), QSize(1 << 16, 1 << 16));
    QSize z = popup->size();
    if (z.width() < width()) z.setWidth(width());
    popup->setGeometry(PlacePopup(anchor, z, area));
}

QRect TComboBox::PopupGeometry() const {
    QWidget* popup = view() ? view()->window() : nullptr;
    if (!popup || popup == window()) return {};
    return popup->geometry();
}

} // namespace korvel
