// A layout whose children keep the places they were designed at and scale with it: each child
// has a designed rectangle in a design area of OriginalWidth x OriginalHeight, and the layout
// maps that area onto its own size, stretched or (Fit, FitLeft) keeping the design's aspect.
// Fonts scale with the content.
//
// ReparentChildren moves the content of one widget into another, optionally wrapping it in a
// scaled layout first, so a sub-form's content can be embedded in another window.
#pragma once

#include <QFont>
#include <QLayout>
#include <QMarginsF>
#include <QRectF>
#include <QWidget>

namespace korvel {

enum class TScaleFit { Stretch, Fit, FitLeft };

class TScaledLayout : public QWidget {
    Q_OBJECT
public:
    explicit TScaledLayout(QWidget* AParent = nullptr);

    double OriginalWidth() const { return FOriginalWidth; }
    double OriginalHeight() const { return FOriginalHeight; }
    void SetOriginalSize(double AWidth, double AHeight);
    TScaleFit Fit() const { return FFit; }
    void SetFit(TScaleFit Value);
    // Follows the parent's size (fills its parent), as a layout aligned to the client area.
    bool FillParent() const { return FFillParent; }
    void SetFillParent(bool Value);

    // Puts AChild at ARect of the design area.
    void Place(QWidget* AChild, const QRectF& ARect);
    QRectF DesignRect(const QWidget* AChild) const;
    // Every child without a designed place keeps the place it has now as its designed one.
    void RealignChildrens();

    // Design area -> own coordinates.
    double ScaleX() const { return FScaleX; }
    double ScaleY() const { return FScaleY; }
    QRect ContentRect() const;
    // The content's font at scale 1 (the widget's font at creation unless set).
    QFont DesignFont() const { return FDesignFont; }
    void SetDesignFont(const QFont& Value);
    double FontScale() const { return FFontScale; }

    // A widget of the content whose text has its own size at scale 1 (others take the
    // layout's).
    static void SetDesignFontSize(QWidget* AWidget, double APointSize);

    // A fixed height (a widget) or margins and spacing (a layout) given at scale 1: they scale
    // with the content's text, so the whole design keeps its shape at any size.
    static void SetDesignHeight(QWidget* AWidget, double AHeight);
    static void SetDesignSpacing(QLayout* ALayout, const QMarginsF& AMargins, double ASpacing);

    // Lays the children out for the current size.
    void Rescale();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FollowParent();
    void UpdateScale();
    void ApplyFont(QWidget* AWidget, double ADesignSize) const;
    double FOriginalWidth = 100;
    double FOriginalHeight = 100;
    TScaleFit FFit = TScaleFit::Stretch;
    bool FFillParent = false;
    double FScaleX = 1;
    double FScaleY = 1;
    QFont FDesignFont;
    double FFontScale = 1;
    QWidget* FWatchedParent = nullptr;
};

// Moves every child of ASource to ADest in order. With AWrap, when ASource has two or more
// children or one that is not a scaled layout, the children are first put in a new scaled
// layout (design size = ASource's size, keeping their places, filling its parent while keeping
// the aspect, from the left), which is then what moves.
void ReparentChildren(QWidget* ASource, QWidget* ADest, bool AWrap);

} // namespace korvel
