// Hints shown as a callout balloon drawn inside the window: a rounded rectangle whose pointer
// aims at the control, with an optional image and a shadow or a glow. A THintManager on a form
// owns one balloon; a THintItem made a child of a control gives that control its hint text.
// Moving from one control to the next while a hint is up shows the next one after the short
// pause instead of the long one.
#pragma once

#include "foundation/Clock.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace korvel {

enum THintPos { hpBottom, hpRight, hpTop, hpLeft, hpDefault };
enum THintImage { hiNone, hiImage1, hiImage2, hiImage3, hiDefault };

class THintManager;

// The balloon itself, named "HintForm": a rounded rectangle with a pointer on the side facing
// the target. Its pointer offset is the distance of the pointer's near edge from the balloon's
// left (top/bottom sides) or top (left/right sides); 0 centres it.
class THintBalloon : public QWidget {
    Q_OBJECT
public:
    explicit THintBalloon(THintManager* AManager);

    THintPos Side() const { return FSide; }
    // Where the pointer's tip is, in the parent's coordinates.
    QPointF PointerTip() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    friend class THintManager;
    THintManager* FManager;
    THintPos FSide = hpTop;
    QLabel* FHintLabel = nullptr;
    QLabel* FHintImage[3] = {nullptr, nullptr, nullptr};
};

// Parameters of the balloon's glow and of its shadow (only one of the two is on).
struct THintEffect {
    bool Enabled = false;
    QColor Color;
    double Opacity = 0.6;
    double Softness = 0.3;
    double Direction = 45; // shadow only, degrees
    double Distance = 1;   // shadow only
};

class THintManager : public QObject {
    Q_OBJECT
public:
    struct THintData {
        int Mode = 0; // 0 none, 1 at a point, 2 at a rectangle, 3 at a control
        QPointF Point;
        QRectF Rect;
        QPointer<QWidget> Comp;
        QString Hint;
        THintImage Image = hiDefault;
    };
    // True when the handler showed the hint itself.
    using THintEvent =
        std::function<bool(THintManager* Sender, QWidget* Form, const QRectF& Position,
                           const QString& Text, THintImage Image, QWidget* AssignedComp)>;

    explicit THintManager(QObject* AOwner);
    ~THintManager() override;

    // The first manager made; cleared when it goes.
    static THintManager* DefaultHintManager();

    void ShowHint(QPointF AbsolutePos, const QString& Hint, THintImage Image = hiDefault,
                  bool Translate = true);
    void ShowHint(QRectF AbsolutePos, const QString& Hint, THintImage Image = hiDefault,
                  bool Translate = true);
    void ShowHint(QWidget* Component, const QString& Hint, THintImage Image = hiDefault,
                  bool Translate = true);
    // Hides the current and pending hints of every manager of this manager's owner.
    void HideHint();
    bool IsHintVisible() const;
    void AddHintToComponent(QWidget* AControl);

    // The hover notices a hint item passes on from its control.
    void ControlEntered(QWidget* AControl, const QString& AText, THintImage AImage,
                        bool ATranslate);
    void ControlLeft(QWidget* AControl);

    // Properties. Writing any of them first hides the current hint; numbers are clamped.
    int HintPause() const { return FHintPause; }
    void SetHintPause(int Value);
    int HintHidePause() const { return FHintHidePause; }
    void SetHintHidePause(int Value);
    int HintShortPause() const { return FHintShortPause; }
    void SetHintShortPause(int Value);
    THintPos CalloutPosition() const { return FHintPos; }
    void SetCalloutPosition(THintPos Value);
    double CalloutLength() const { return FCalloutLength; }
    void SetCalloutLength(double Value);
    double CalloutOffset() const;
    void SetCalloutOffset(double Value);
    double StoredCalloutOffset() const { return FCalloutOffset; }
    double CalloutWidth() const { return FCalloutWidth; }
    void SetCalloutWidth(double Value);
    QColor FillColor() const { return FFillColor; }
    void SetFillColor(QColor Value);
    QColor StrokeColor() const { return FStrokeColor; }
    void SetStrokeColor(QColor Value);
    double StrokeThickness() const { return FStrokeThickness; }
    void SetStrokeThickness(double Value);
    THintImage Image() const { return FHintImage; }
    void SetImage(THintImage Value);
    // Images 1 to 3 (AIndex 0..2).
    QPixmap ImageBitmap(int AIndex) const;
    void SetImageBitmap(int AIndex, const QPixmap& Value);
    double ImageWidth(int AIndex) const;
    void SetImageWidth(int AIndex, double Value);
    double ImageHeight(int AIndex) const;
    void SetImageHeight(int AIndex, double Value);
    double Image1Width() const { return ImageWidth(0); }
    void SetImage1Width(double Value) { SetImageWidth(0, Value); }
    double Image2Width() const { return ImageWidth(1); }
    void SetImage2Width(double Value) { SetImageWidth(1, Value); }
    double Image3Width() const { return ImageWidth(2); }
    void SetImage3Width(double Value) { SetImageWidth(2, Value); }
    double Image1Height() const { return ImageHeight(0); }
    void SetImage1Height(double Value) { SetImageHeight(0, Value); }
    double Image2Height() const { return ImageHeight(1); }
    void SetImage2Height(double Value) { SetImageHeight(1, Value); }
    double Image3Height() const { return ImageHeight(2); }
    void SetImage3Height(double Value) { SetImageHeight(2, Value); }
    QString FontFamily() const { return FFont.family(); }
    void SetFontFamily(const QString& Value);
    double FontSize() const { return FFont.pointSizeF(); }
    void SetFontSize(double Value);
    bool FontBold() const { return FFont.bold(); }
    bool FontItalic() const { return FFont.italic(); }
    void SetFontStyle(bool ABold, bool AItalic);
    Qt::Alignment FontAlign() const { return FFontAlign; }
    void SetFontAlign(Qt::Alignment Value);
    bool FontWordWrap() const { return FFontWordWrap; }
    void SetFontWordWrap(bool Value);
    double FontMaxWidth() const { return FMaxWidth; }
    void SetFontMaxWidth(double Value);
    bool GlowEnabled() const { return FHintGlow.Enabled; }
    void SetGlowEnabled(bool Value);
    QColor GlowColor() const { return FHintGlow.Color; }
    void SetGlowColor(QColor Value);
    double GlowOpacity() const { return FHintGlow.Opacity; }
    void SetGlowOpacity(double Value);
    double GlowSoftness() const { return FHintGlow.Softness; }
    void SetGlowSoftness(double Value);
    bool ShadowEnabled() const { return FHintShadow.Enabled; }
    void SetShadowEnabled(bool Value);
    QColor ShadowColor() const { return FHintShadow.Color; }
    void SetShadowColor(QColor Value);
    double ShadowDirection() const { return FHintShadow.Direction; }
    void SetShadowDirection(double Value);
    double ShadowDistance() const { return FHintShadow.Distance; }
    void SetShadowDistance(double Value);
    double ShadowOpacity() const { return FHintShadow.Opacity; }
    void SetShadowOpacity(double Value);
    double ShadowSoftness() const { return FHintShadow.Softness; }
    void SetShadowSoftness(double Value);
    bool Fire() const { return FFire; }
    void SetFire(bool Value);

    THintEvent OnShowHint;
    std::function<void(THintManager*)> OnHideHint;
    // random(0..ARange-1) for the fire animation; the default uses the global generator.
    std::function<int(int ARange)> Random;

    // For tests and callers that look at the balloon.
    THintBalloon* HintForm() const { return FHintForm; }
    const THintData& CurrentHint() const { return FCurrentHint; }
    const THintData& NextHint() const { return FNextHint; }
    // The timers (of the clock, foundation/Clock.h).
    TTimer* ShowTimer() const { return FHintShowTimer.get(); }
    TTimer* HideTimer() const { return FHintHideTimer.get(); }
    TTimer* FireTimer() const { return FFireTimer.get(); }

private:
    friend class THintBalloon;
    void BeforeChange();
    void HideCurrent();
    void CancelNext();
    void ShowNextNow();
    void LayoutAndShow();
    void FireStep();
    void ApplyEffect();
    void WatchControl(QWidget* AControl);
    void ControlGone(QObject* AControl);
    QList<THintManager*> Siblings() const;
    THintBalloon* Balloon();

    QPointer<THintBalloon> FHintForm;
    std::unique_ptr<TTimer> FHintShowTimer;
    std::unique_ptr<TTimer> FHintHideTimer;
    std::unique_ptr<TTimer> FFireTimer;
    int FHintPause = 500;
    int FHintHidePause = 2500;
    int FHintShortPause = 50;
    THintPos FHintPos = hpTop;
    THintImage FHintImage = hiNone;
    double FCalloutLength = 10;
    double FCalloutOffset = 15; // as stored on the balloon
    double FCalloutWidth = 20;
    double FPointerOffset = 0; // set by the layout
    QColor FFillColor = QColor::fromRgba(0xFFF5F5DC);
    QColor FStrokeColor = QColor::fromRgba(0xFF000000);
    double FStrokeThickness = 1;
    QPixmap FImageBitmap[3];
    double FImageWidth[3] = {16, 16, 16};
    double FImageHeight[3] = {16, 16, 16};
    QFont FFont;
    Qt::Alignment FFontAlign = Qt::AlignLeft | Qt::AlignTop;
    bool FFontWordWrap = false;
    double FMaxWidth = 0;
    THintEffect FHintGlow{false, QColor::fromRgba(0xFFFFD700), 0.9, 0.4, 0, 0};
    THintEffect FHintShadow{true, QColor::fromRgba(0xFF000000), 0.6, 0.3, 45, 1};
    bool FFire = false;
    THintData FNextHint;
    THintData FCurrentHint;
};

// Gives its parent control a hint. Follows the control (it is its child) and forgets its
// manager when that goes.
class THintItem : public QObject {
    Q_OBJECT
public:
    explicit THintItem(QWidget* AControl, THintManager* AManager = nullptr);

    THintManager* Manager() const { return FManager; }
    void SetManager(THintManager* Value);
    QWidget* Control() const { return qobject_cast<QWidget*>(parent()); }
    void SetControl(QWidget* Value);
    bool ControlHitTest() const;
    void SetControlHitTest(bool Value);
    QString HintText() const { return FHintText; }
    void SetHintText(const QString& Value);
    THintImage HintImage() const { return FHintImage; }
    void SetHintImage(THintImage Value);
    bool HintVisible() const { return FHintVisible; }
    void SetHintVisible(bool Value);
    bool AutoTranslate() const { return FTranslate; }
    void SetAutoTranslate(bool Value) { FTranslate = Value; }
    // Takes the default manager when the item has none.
    void Loaded();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Withdraw();
    void Refresh();
    QPointer<THintManager> FManager;
    QString FHintText;
    THintImage FHintImage = hiDefault;
    bool FHintVisible = true;
    bool FTranslate = true;
};

} // namespace korvel
