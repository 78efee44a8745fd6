// A combo box whose list opens below it, or above it when there is no room below the screen's
// bottom, or aligned to its right edge when it would pass the screen's right edge. Each opening
// decides afresh, so a combo near the bottom opens upwards and the same combo moved to the top
// opens downwards again.
#pragma once

#include <QComboBox>

namespace korvel {

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;
    // Where the list went at the last opening, in screen coordinates.
    QRect PopupGeometry() const;

    // Places a pop-up of APopupSize next to AAnchor (both in screen coordinates) inside AScreen:
    // below; mirrored above when it passes the bottom; otherwise mirrored to the anchor's right
    // edge when it passes the right side.
    static QRect PlacePopup(const QRect& AAnchor, const QSize& APopupSize, const QRect& AScreen);
};

} // namespace korvel
