// A colour panel: a square of saturation (left to right) and brightness (bottom to top) for
// the current hue, and a hue strip beside it. Picking in either changes the colour and fires
// OnChange; setting the colour from code does not fire it. The colour is opaque (0xFFRRGGBB).
#pragma once

#include "ui/UIEvents.h"

#include <QWidget>

#include <cstdint>

namespace korvel {

class TColorPanel : public QWidget {
    Q_OBJECT
public:
    explicit TColorPanel(QWidget* AParent = nullptr);

    std::uint32_t Color() const { return FColor; }
    // Alpha is ignored: the panel keeps opaque colours.
    void SetColor(std::uint32_t AColor);

    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

    // The saturation-brightness square and the hue strip, in widget coordinates.
    QRect QuadRect() const;
    QRect HueRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    enum TDragPart { dpNone, dpQuad, dpHue };
    void PickAt(const QPoint& APos);
    void Pick(double AHue, double ASat, double AVal);

    std::uint32_t FColor = 0xFFFFFFFF;
    // Hue is kept apart: black, white and greys have none of their own.
    double FHue = 0;
    double FSat = 0;
    double FVal = 1;
    TDragPart FDrag = dpNone;
    TNotifyEvent FOnChange;
};

} // namespace korvel
