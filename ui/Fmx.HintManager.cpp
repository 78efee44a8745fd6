/*
 * Shows a single text balloon, with an optional image and a pointer, aimed at a point, a rectangle
 * or a control, as a child widget of the target's window. A THintItem on a control forwards Enter
 * and Leave to its manager. The manager stores the request in FNextHint and starts a show delay,
 * which is shorter while a sibling manager already shows a balloon. When the delay fires, the
 * request moves to FCurrentHint, every sibling's balloon is hidden and this manager lays out its
 * own. Siblings are managers with the same parent, so only one of them shows a balloon at a time.
 * Each style setter hides the current balloon first; a hide timer ends each showing, and an
 * optional fire mode animates the shadow.
 */
#include "ui/Fmx.HintManager.h"

#include "foundation/SafeCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

QPointer<THintManager>& DefaultManager() {
    // A function-local guarded pointer: the first manager constructed becomes the default, and the
    // pointer clears when that manager is destroyed, so the next one constructed takes over.
    static QPointer<THintManager> m;
    return m;
}

QString Translated(const QString& AText, bool ATranslate) {
    if (!ATranslate || AText.isEmpty()) return AText;
    // The text serves as the translation key in the THintManager context; text without a
    // translation comes back unchanged.
    return QCoreApplication::translate("THintManager", AText.toUtf8().constData());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// THintBalloon

THintBalloon::THintBalloon(THintManager* AManager) : QWidget(nullptr), FManager(AManager) {
    setObjectName(QStringLiteral("HintForm"));
    // Mouse events pass through the balloon to the widgets beneath it, and the translucent
    // background leaves only the painted outline visible.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    FHintLabel = new QLabel(this);
    FHintLabel->setObjectName(QStringLiteral("HintLabel"));
    FHintLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    FHintLabel->setStyleSheet(QStringLiteral("background: transparent; color: black;"));
    // There is one label per image slot; LayoutAndShow makes at most the one in use visible.
    for (int i = 0; i < 3; ++i) {
        FHintImage[i] = new QLabel(this);
        FHintImage[i]->setObjectName(QStringLiteral("HintImage%1").arg(i + 1));
        FHintImage[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        FHintImage[i]->setScaledContents(true);
        FHintImage[i]->hide();
    }
    hide();
}

QPointF THintBalloon::PointerTip() const {
    // The distance along the pointed edge to the tip is the pointer start plus half the callout
    // width, matching the apex drawn in paintEvent. The side names where the balloon lies relative
    // to the target, so hpBottom puts the tip on the top edge.
    const double along = FManager->FPointerOffset + FManager->FCalloutWidth / 2;
    const QPointF o = pos();
    switch (FSide) {
    case hpBottom:
        return o + QPointF(along, 0);
    case hpTop:
        return o + QPointF(along, height());
    case hpRight:
        return o + QPointF(0, along);
    default:
        return o + QPointF(width(), along);
    }
}

void THintBalloon::paintEvent(QPaintEvent*) {
    const THintManager& m = *FManager;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m.FStrokeThickness;
    const double len = m.FCalloutLength;
    const double cw = m.FCalloutWidth;
    // The body is inset by half the stroke so the pen stays inside the widget, then shortened by
    // the callout length on the side facing the target.
    QRectF body = QRectF(rect()).adjusted(t / 2, t / 2, -t / 2, -t / 2);
    switch (FSide) {
    case hpBottom:
        body.setTop(body.top() + len);
        break;
    case hpTop:
        body.setBottom(body.bottom() - len);
        break;
    case hpRight:
        body.setLeft(body.left() + len);
        break;
    default:
        body.setRight(body.right() - len);
        break;
    }
    QPainterPath path;
    path.addRoundedRect(body, 5, 5);
    const double a = m.FPointerOffset;
    QPainterPath tip;
    switch (FSide) {
    case hpBottom:
        // The triangle's base sits one pixel inside the body so that the two shapes overlap, and
        // its apex reaches the widget edge minus half the stroke.
        tip.moveTo(a, body.top() + 1);
        tip.lineTo(a + cw / 2, t / 2);
        tip.lineTo(a + cw, body.top() + 1);
        break;
    case hpTop:
        tip.moveTo(a, body.bottom() - 1);
        tip.lineTo(a + cw / 2, height() - t / 2);
        tip.lineTo(a + cw, body.bottom() - 1);
        break;
    case hpRight:
        tip.moveTo(body.left() + 1, a);
        tip.lineTo(t / 2, a + cw / 2);
        tip.lineTo(body.left() + 1, a + cw);
        break;
    default:
        tip.moveTo(body.right() - 1, a);
        tip.lineTo(width() - t / 2, a + cw / 2);
        tip.lineTo(body.right() - 1, a + cw);
        break;
    }
    tip.closeSubpath();
    // The union merges the triangle into the outline, so a single stroke runs around both body and
    // tip with no line across the base.
    path = path.united(tip);
    QPen pen(m.FStrokeColor, t);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(m.FFillColor);
    p.drawPath(path);
}

// ---------------------------------------------------------------------------------------------
// THintManager

THintManager::THintManager(QObject* AOwner) : QObject(AOwner) {
    FHintShowTimer = CreateTimer(TTimer::tkSingleShot, "THintManager.ShowTimer", [this] {
        // A show that throws is dropped entirely: the pending hint is cancelled and the current
        // one cleared.
        if (!GuardedCall("THintManager.ShowTimer", [this] { ShowNextNow(); })) {
            CancelNext();
            FCurrentHint = {};
        }
    });
    FHintHideTimer =
        CreateTimer(TTimer::tkRepeating, "THintManager.HideTimer", [this] { HideCurrent(); });
    FFireTimer = CreateTimer(TTimer::tkRepeating, "THintManager.FireTimer", [this] { FireStep(); });
    Random = [](int ARange) {
        return ARange > 0 ? int(QRandomGenerator::global()->bounded(ARange)) : 0;
    };
    // A manager created with an owner also adopts every THintItem among the owner's descendants
    // that has no manager yet.
    if (!DefaultManager()) DefaultManager() = this;
    if (AOwner)
        for (THintItem* item : AOwner->findChildren<THintItem*>())
            if (!item->Manager()) item->SetManager(this);
}

THintManager::~THintManager() {
    // The timers go with the manager; their handlers must not run into a half-gone object.
    FHintShowTimer.reset();
    FHintHideTimer.reset();
    FFireTimer.reset();
    delete FHintForm.data();
}

THintManager* THintManager::DefaultHintManager() {
    return DefaultManager().data();
}

QList<THintManager*> THintManager::Siblings() const {
    QList<THintManager*> all;
    // Siblings are the direct children of the same parent; a parentless manager is its own only
    // sibling, and this manager is always included.
    if (parent()) all = parent()->findChildren<THintManager*>(Qt::FindDirectChildrenOnly);
    if (!all.contains(const_cast<THintManager*>(this))) all.append(const_cast<THintManager*>(this));
    return all;
}

THintBalloon* THintManager::Balloon() {
    if (!FHintForm) FHintForm = new THintBalloon(this);
    return FHintForm;
}

bool THintManager::IsHintVisible() const {
    return FHintForm && FHintForm->isVisible();
}

void THintManager::WatchControl(QWidget* AControl) {
    if (AControl)
        connect(AControl, &QObject::destroyed, this, &THintManager::ControlGone,
                Qt::UniqueConnection);
}

void THintManager::ControlGone(QObject* AControl) {
    // A widget tells of its end before its guarded pointers are cleared: match either way.
    auto gone = [AControl](const THintData& h) {
        // Only control hints (mode 3) are matched, because the guarded Comp may already be null or
        // may still point at the dying object.
        return h.Mode == 3 && (!h.Comp || h.Comp.data() == AControl);
    };
    if (gone(FNextHint)) CancelNext();
    if (gone(FCurrentHint)) HideCurrent();
}

void THintManager::HideCurrent() {
    FHintHideTimer->Stop();
    FCurrentHint.Mode = 0;
    if (FHintForm && FHintForm->isVisible()) {
        FHintForm->hide();
        // The former parent is repainted so the area the balloon covered is redrawn.
        if (QWidget* p = FHintForm->parentWidget()) p->update();
    }
    FCurrentHint.Comp = nullptr;
    if (OnHideHint) OnHideHint(this);
    // Ending the fire animation puts fixed values back into the shadow; its Enabled flag stays as
    // it is.
    if (FFireTimer->IsActive()) {
        FFireTimer->Stop();
        FHintShadow.Opacity = 0.6;
        FHintShadow.Softness = 0.3;
        FHintShadow.Direction = 45;
        FHintShadow.Distance = 1;
        FHintShadow.Color = QColor::fromRgba(0xFF000000);
        ApplyEffect();
    }
}

void THintManager::CancelNext() {
    FHintShowTimer->Stop();
    FNextHint.Mode = 0;
    FNextHint.Comp = nullptr;
}

void THintManager::HideHint() {
    // Every sibling is hidden and cancelled, not only this manager.
    for (THintManager* m : Siblings()) {
        m->HideCurrent();
        m->CancelNext();
    }
}

void THintManager::ShowHint(QPointF AbsolutePos, const QString& Hint, THintImage Image,
                            bool Translate) {
    // Mode 1 is a point and mode 2 a rectangle; both show at once, without the delay.
    FNextHint = {1, AbsolutePos, {}, nullptr, Translated(Hint, Translate), Image};
    ShowNextNow();
}

void THintManager::ShowHint(QRectF AbsolutePos, const QString& Hint, THintImage Image,
                            bool Translate) {
    FNextHint = {2, {}, AbsolutePos, nullptr, Translated(Hint, Translate), Image};
    ShowNextNow();
}

void THintManager::ShowHint(QWidget* Component, const QString& Hint, THintImage Image,
                            bool Translate) {
    if (!Component) {
        CancelNext();
        return;
    }
    // A null control cancels the pending hint, while an empty text leaves everything unchanged.
    if (Hint.isEmpty()) return;
    FNextHint = {3, {}, {}, Component, Translated(Hint, Translate), Image};
    WatchControl(Component);
    ShowNextNow();
}

void THintManager::ControlEntered(QWidget* AControl, const QString& AText, THintImage AImage,
                                  bool ATranslate) {
    // Re-entering the control whose balloon is visible only restarts the hide countdown.
    if (FCurrentHint.Mode == 3 && FCurrentHint.Comp == AControl && IsHintVisible()) {
        FHintHideTimer->Start(FHintHidePause);
        return;
    }
    FNextHint = {3, {}, {}, AControl, Translated(AText, ATranslate), AImage};
    WatchControl(AControl);
    bool anyVisible = false;
    for (THintManager* m : Siblings())
        anyVisible = anyVisible || m->IsHintVisible();
    // The pause is shorter while any sibling shows a balloon, so moving between controls switches
    // hints quickly. A pause of zero shows at once, and a throw at that point cancels the pending
    // hint instead of propagating.
    const int pause = anyVisible ? FHintShortPause : FHintPause;
    if (pause <= 0) {
        FHintShowTimer->Stop();
        if (!GuardedCall("THintManager.ShowHint", [this] { ShowNextNow(); })) CancelNext();
        return;
    }
    FHintShowTimer->Start(pause);
}

void THintManager::ControlLeft(QWidget* AControl) {
    if (FCurrentHint.Mode == 3 && FCurrentHint.Comp == AControl) HideCurrent();
    if (FNextHint.Mode == 3 && FNextHint.Comp == AControl) CancelNext();
}

void THintManager::ShowNextNow() {
    FHintShowTimer->Stop();
    for (THintManager* m : Siblings())
        m->HideCurrent();
    if (FNextHint.Mode == 3 && !FNextHint.Comp) { // the control went meanwhile
        CancelNext();
        return;
    }
    // Siblings, this manager included, are hidden before the switch, so HideCurrent's clearing of
    // FCurrentHint cannot touch the new hint.
    FCurrentHint = FNextHint;
    FNextHint = {};
    LayoutAndShow();
}

void THintManager::LayoutAndShow() {
    const THintData& h = FCurrentHint;
    if (h.Hint.isEmpty()) {
        HideCurrent();
        return;
    }
    const THintImage image = h.Image == hiDefault ? FHintImage : h.Image;
    // hiDefault falls back to the manager's image; the label index is int(image) - 1 inside the
    // image range, and -1 otherwise.
    const int imageIndex = image >= hiImage1 && image <= hiImage3 ? int(image) - 1 : -1;

    // The form the balloon goes into, and the target in its coordinates.
    QWidget* form = nullptr;
    QRectF target;
    if (h.Mode == 3 && h.Comp) {
        // A control that is not placed on any window has no form to show the balloon in.
        form = h.Comp->parentWidget() ? h.Comp->parentWidget()->window() : nullptr;
        if (form)
            target = QRectF(QPointF(h.Comp->mapTo(form, QPoint(0, 0))), QSizeF(h.Comp->size()));
    } else {
        form = qobject_cast<QWidget*>(parent());
        if (form && !form->isWindow()) form = nullptr;
        target = h.Mode == 1 ? QRectF(h.Point, QSizeF(0, 0)) : h.Rect;
    }
    target = target.normalized();
    if (!form) {
        FCurrentHint = {};
        // The current hint is cleared before throwing, so the show timer's failure path starts
        // from no hint.
        throw Exception(QStringLiteral("Hint-ParentForm nicht gefunden."));
    }
    THintBalloon* b = Balloon();
    b->hide();
    // One balloon is reused and moved into whichever form needs it.
    if (b->parentWidget() != form) b->setParent(form);

    // When OnShowHint returns true it takes over the display: the balloon is neither sized nor
    // shown and no hide timer starts, while the hint stays current.
    if (OnShowHint && OnShowHint(this, form, target, h.Hint, image, h.Comp)) return;

    // Size.
    QFontMetricsF fm(FFont);
    QSizeF text;
    // Word wrap applies only when the maximum width is above 5; otherwise the text is measured as
    // one unbounded line.
    if (FFontWordWrap && FMaxWidth > 5)
        text = fm.boundingRect(QRectF(0, 0, FMaxWidth, 1e6), Qt::TextWordWrap, h.Hint).size();
    else
        text = fm.boundingRect(QRectF(0, 0, 1e6, 1e6), 0, h.Hint).size();
    // Example with stroke 1 and a 16x16 image: a 100.3x15.2 text gives a 105x20 label. The width
    // then becomes 105+21 = 126 and the height max(20, 20) = 20. Adding 8 and 6 gives 134x26, and
    // the callout length is then added along the pointer axis.
    QSizeF label(std::ceil(text.width()) + 4, std::ceil(text.height()) + 4);
    double w = label.width(), hgt = label.height();
    if (imageIndex >= 0) {
        w += FImageWidth[imageIndex] + 5;
        hgt = std::max(hgt, FImageHeight[imageIndex] + 4);
    }
    w += 6 + 2 * FStrokeThickness;
    hgt += 4 + 2 * FStrokeThickness;
    THintPos side = FHintPos == hpDefault ? hpTop : FHintPos;
    if (side == hpTop || side == hpBottom)
        hgt += FCalloutLength;
    else
        w += FCalloutLength;

    // Side.
    const double cw = form->width(), ch = form->height();
    // A side flips to its opposite only when the balloon would overflow the form on the preferred
    // side and fits on the other one.
    switch (side) {
    case hpBottom:
        if (target.bottom() + hgt >= ch && target.top() - hgt >= 0) side = hpTop;
        break;
    case hpRight:
        if (target.right() + w >= cw && target.left() - w >= 0) side = hpLeft;
        break;
    case hpTop:
        if (target.top() - hgt < 0 && target.bottom() + hgt < ch) side = hpBottom;
        break;
    default:
        if (target.left() - w < 0 && target.right() + w < cw) side = hpRight;
        break;
    }
    b->FSide = side;

    // Content.
    double cx = FStrokeThickness, cy = FStrokeThickness;
    if (side == hpBottom) cy += FCalloutLength;
    if (side == hpRight) cx += FCalloutLength;
    for (int i = 0; i < 3; ++i)
        b->FHintImage[i]->setVisible(i == imageIndex);
    double textLeft = cx + 3;
    if (imageIndex >= 0) {
        QLabel* img = b->FHintImage[imageIndex];
        img->setPixmap(FImageBitmap[imageIndex]);
        img->setGeometry(int(cx + 3), int(cy + 2), int(FImageWidth[imageIndex]),
                         int(FImageHeight[imageIndex]));
        textLeft += FImageWidth[imageIndex] + 5;
    }
    b->FHintLabel->setFont(FFont);
    b->FHintLabel->setWordWrap(FFontWordWrap && FMaxWidth > 5);
    b->FHintLabel->setAlignment(FFontAlign);
    b->FHintLabel->setText(h.Hint);
    b->FHintLabel->setGeometry(int(textLeft), int(cy + 1), int(label.width()), int(label.height()));

    // Across and along the pointer.
    double left = 0, top = 0, e = 0;
    if (side == hpTop || side == hpBottom) {
        // Across the pointer axis the balloon touches the target. Along it, the balloon is centred
        // on the target and shifted by e to stay inside the form, and the pointer offset moves by
        // the same e. Example: form width 300, target left 250 and centre 280, balloon width 100
        // give e = 30 and left = 200. The tip then lands at 200+80 = 280.
        top = side == hpBottom ? target.bottom() : target.top() - hgt;
        const double c = target.center().x();
        if (target.left() + w >= cw) e = c + w / 2 - cw;
        left = c - w / 2 - e;
        if (left < 0) {
            e += left;
            left = 0;
        }
        // The balloon reads this manager field in PointerTip and paintEvent, so it is set before
        // the balloon is shown.
        FPointerOffset = w / 2 - FCalloutWidth / 2 + e;
    } else {
        left = side == hpRight ? target.right() : target.left() - w;
        const double c = target.center().y();
        if (target.top() + hgt >= ch) e = c + hgt / 2 - ch;
        top = c - hgt / 2 - e;
        if (top < 0) {
            e += top;
            top = 0;
        }
        FPointerOffset = hgt / 2 - FCalloutWidth / 2 + e;
    }
    b->setGeometry(int(std::lround(left)), int(std::lround(top)), int(std::ceil(w)),
                   int(std::ceil(hgt)));

    if (FFire) {
        // Fire mode runs a 20 ms animation with fixed opacity and softness; calling FireStep here
        // sets the first frame at once.
        FFireTimer->Start(20);
        FHintShadow.Opacity = 0.6;
        FHintShadow.Softness = 0.8;
        FireStep();
    } else {
        ApplyEffect();
    }
    FHintHideTimer->Start(FHintHidePause);
    b->show();
    b->raise();
    b->update();
}

void THintManager::FireStep() {
    // On each tick the direction is drawn from 250..290 degrees, the distance from 5..20, and one
    // of three colours at odds 1:3:1.
    FHintShadow.Direction = 250 + Random(41);
    FHintShadow.Distance = 5 + Random(16);
    const int c = Random(5);
    FHintShadow.Color = QColor::fromRgba(c == 0 ? 0xFFFF4500 : c == 4 ? 0xFFFFFF00 : 0xFFFFA500);
    ApplyEffect();
}

void THintManager::ApplyEffect() {
    if (!FHintForm) return;
    // Glow takes precedence over shadow; with neither enabled, any effect is removed.
    const THintEffect* e = FHintGlow.Enabled     ? &FHintGlow
                           : FHintShadow.Enabled ? &FHintShadow
                                                 : nullptr;
    if (!e) {
        FHintForm->setGraphicsEffect(nullptr);
        return;
    }
    auto* fx = qobject_cast<QGraphicsDropShadowEffect*>(FHintForm->graphicsEffect());
    if (!fx) {
        fx = new QGraphicsDropShadowEffect;
        FHintForm->setGraphicsEffect(fx);
    }
    QColor c = e->Color;
    c.setAlphaF(float(std::clamp(e->Opacity, 0.0, 1.0)));
    fx->setColor(c);
    // Softness 0..1 maps to a blur of 4..20. Glow has no offset; a shadow is offset by three times
    // its distance along its direction, so direction 45 and distance 1 give about (2.12, 2.12).
    fx->setBlurRadius(4 + 16 * e->Softness);
    if (e == &FHintGlow) {
        fx->setOffset(0, 0);
    } else {
        const double rad = e->Direction * M_PI / 180;
        const double d = 3 * e->Distance;
        fx->setOffset(d * std::cos(rad), d * std::sin(rad));
    }
}

void THintManager::BeforeChange() {
    // Every setter calls this first, so the next showing is laid out with the new value.
    HideCurrent();
}

void THintManager::SetHintPause(int Value) {
    BeforeChange();
    FHintPause = std::max(0, Value);
}
void THintManager::SetHintHidePause(int Value) {
    BeforeChange();
    FHintHidePause = std::max(0, Value);
}
void THintManager::SetHintShortPause(int Value) {
    BeforeChange();
    FHintShortPause = std::max(0, Value);
}
void THintManager::SetCalloutPosition(THintPos Value) {
    BeforeChange();
    FHintPos = Value == hpDefault ? hpTop : Value;
}
void THintManager::SetCalloutLength(double Value) {
    BeforeChange();
    FCalloutLength = std::clamp(Value, 5.0, 50.0);
}
double THintManager::CalloutOffset() const {
    const double s = FCalloutOffset;
    if (s == 0) return 0;
    const double sign = s < 0 ? -1 : 1;
    // Outside ±1, setter and getter undo each other: 10 is stored as 11 and read back as 10. A
    // nonzero value of magnitude at most 1 reads back as its sign.
    return std::abs(s) < 1 ? sign : s - sign;
}
void THintManager::SetCalloutOffset(double Value) {
    BeforeChange();
    const double v = std::clamp(Value, -250.0, 250.0);
    const double sign = v < 0 ? -1 : 1;
    FCalloutOffset = v == 0 ? 0 : std::abs(v) <= 1 ? sign * 1e-21 : v + sign;
}
void THintManager::SetCalloutWidth(double Value) {
    BeforeChange();
    FCalloutWidth = std::clamp(Value, 3.0, 100.0);
}
void THintManager::SetFillColor(QColor Value) {
    BeforeChange();
    FFillColor = Value;
}
void THintManager::SetStrokeColor(QColor Value) {
    BeforeChange();
    FStrokeColor = Value;
}
void THintManager::SetStrokeThickness(double Value) {
    BeforeChange();
    FStrokeThickness = std::clamp(Value, 1.0, 30.0);
}
void THintManager::SetImage(THintImage Value) {
    BeforeChange();
    FHintImage = Value == hiDefault ? hiNone : Value;
}
QPixmap THintManager::ImageBitmap(int AIndex) const {
    return AIndex >= 0 && AIndex < 3 ? FImageBitmap[AIndex] : QPixmap();
}
void THintManager::SetImageBitmap(int AIndex, const QPixmap& Value) {
    BeforeChange();
    if (AIndex >= 0 && AIndex < 3) FImageBitmap[AIndex] = Value;
}
double THintManager::ImageWidth(int AIndex) const {
    return AIndex >= 0 && AIndex < 3 ? FImageWidth[AIndex] : 0;
}
void THintManager::SetImageWidth(int AIndex, double Value) {
    BeforeChange();
    if (AIndex >= 0 && AIndex < 3) FImageWidth[AIndex] = std::clamp(Value, 0.0, 200.0);
}
double THintManager::ImageHeight(int AIndex) const {
    return AIndex >= 0 && AIndex < 3 ? FImageHeight[AIndex] : 0;
}
void THintManager::SetImageHeight(int AIndex, double Value) {
    BeforeChange();
    if (AIndex >= 0 && AIndex < 3) FImageHeight[AIndex] = std::clamp(Value, 0.0, 200.0);
}
void THintManager::SetFontFamily(const QString& Value) {
    BeforeChange();
    FFont.setFamily(Value);
}
void THintManager::SetFontSize(double Value) {
    BeforeChange();
    FFont.setPointSizeF(std::clamp(Value, 8.0, 100.0));
}
void THintManager::SetFontStyle(bool ABold, bool AItalic) {
    BeforeChange();
    FFont.setBold(ABold);
    FFont.setItalic(AItalic);
}
void THintManager::SetFontAlign(Qt::Alignment Value) {
    BeforeChange();
    FFontAlign = Value;
}
void THintManager::SetFontWordWrap(bool Value) {
    BeforeChange();
    FFontWordWrap = Value;
}
void THintManager::SetFontMaxWidth(double Value) {
    BeforeChange();
    FMaxWidth = std::clamp(Value, 0.0, 500.0);
}
void THintManager::SetGlowEnabled(bool Value) {
    BeforeChange();
    // Glow and shadow exclude each other; in fire mode the glow cannot be enabled and the shadow
    // cannot be disabled.
    FHintGlow.Enabled = Value && !FFire;
    if (FHintGlow.Enabled) FHintShadow.Enabled = false;
    ApplyEffect();
}
void THintManager::SetGlowColor(QColor Value) {
    BeforeChange();
    FHintGlow.Color = Value;
}
void THintManager::SetGlowOpacity(double Value) {
    BeforeChange();
    FHintGlow.Opacity = std::clamp(Value, 0.3, 1.0);
}
void THintManager::SetGlowSoftness(double Value) {
    BeforeChange();
    FHintGlow.Softness = std::clamp(Value, 0.3, 1.0);
}
void THintManager::SetShadowEnabled(bool Value) {
    BeforeChange();
    FHintShadow.Enabled = Value || FFire;
    if (FHintShadow.Enabled) FHintGlow.Enabled = false;
    ApplyEffect();
}
void THintManager::SetShadowColor(QColor Value) {
    BeforeChange();
    FHintShadow.Color = Value;
}
void THintManager::SetShadowDirection(double Value) {
    BeforeChange();
    FHintShadow.Direction = std::clamp(Value, 0.0, 360.0);
}
void THintManager::SetShadowDistance(double Value) {
    BeforeChange();
    FHintShadow.Distance = std::clamp(Value, 0.1, 1.0);
}
void THintManager::SetShadowOpacity(double Value) {
    BeforeChange();
    FHintShadow.Opacity = std::clamp(Value, 0.3, 1.0);
}
void THintManager::SetShadowSoftness(double Value) {
    BeforeChange();
    FHintShadow.Softness = std::clamp(Value, 0.3, 1.0);
}
void THintManager::SetFire(bool Value) {
    BeforeChange();
    FFire = Value;
    if (FFire) {
        FHintShadow.Enabled = true;
        FHintGlow.Enabled = false;
    }
    ApplyEffect();
}

void THintManager::AddHintToComponent(QWidget* AControl) {
    if (!AControl) return;
    // The item is parented to the control even when no name is given. A named control's item gets
    // the first candidate name not used in its window, the later candidates adding the item's
    // address in hexadecimal.
    auto* item = new THintItem(AControl, this);
    const QString name = AControl->objectName();
    if (name.isEmpty()) return;
    QObject* scope = AControl->window();
    auto isFree = [&](const QString& n) { return !scope->findChild<QObject*>(n); };
    const QString address = QString::number(reinterpret_cast<quintptr>(item), 16).toUpper();
    for (const QString& candidate :
         {name + QStringLiteral("_Hint"), name + QStringLiteral("_Hint_") + address,
          QStringLiteral("Hint_") + address})
        if (isFree(candidate)) {
            item->setObjectName(candidate);
            break;
        }
}

// ---------------------------------------------------------------------------------------------
// THintItem

THintItem::THintItem(QWidget* AControl, THintManager* AManager) : QObject(AControl) {
    if (AControl) AControl->installEventFilter(this);
    // An explicit manager comes first, then a manager found in the control's window, and then the
    // default through Loaded.
    if (AManager)
        FManager = AManager;
    else if (AControl)
        FManager = AControl->window()->findChild<THintManager*>();
    Loaded();
}

void THintItem::Loaded() {
    if (!FManager) FManager = THintManager::DefaultHintManager();
}

void THintItem::Withdraw() {
    if (FManager && Control()) FManager->ControlLeft(Control());
}

void THintItem::Refresh() {
    QWidget* c = Control();
    if (!FManager || !c) return;
    // A text or image change re-shows a visible balloon at once, or re-queues a pending one with a
    // fresh delay; otherwise it waits for the next Enter.
    const bool shown = FManager->CurrentHint().Mode == 3 && FManager->CurrentHint().Comp == c &&
                       FManager->IsHintVisible();
    const bool pending = FManager->NextHint().Mode == 3 && FManager->NextHint().Comp == c;
    if (shown)
        FManager->ShowHint(c, FHintText, FHintImage, FTranslate);
    else if (pending)
        FManager->ControlEntered(c, FHintText, FHintImage, FTranslate);
}

void THintItem::SetManager(THintManager* Value) {
    Withdraw();
    FManager = Value;
}

void THintItem::SetControl(QWidget* Value) {
    if (Value == Control()) return;
    Withdraw();
    // The item lives as the control's child, so changing the control moves both the parent and the
    // event filter.
    if (QWidget* old = Control()) old->removeEventFilter(this);
    setParent(Value);
    if (Value) {
        Value->installEventFilter(this);
        if (!FManager) FManager = Value->window()->findChild<THintManager*>();
    }
}

bool THintItem::ControlHitTest() const {
    QWidget* c = Control();
    return c && !c->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void THintItem::SetControlHitTest(bool Value) {
    if (QWidget* c = Control()) c->setAttribute(Qt::WA_TransparentForMouseEvents, !Value);
}

void THintItem::SetHintText(const QString& Value) {
    FHintText = Value;
    Refresh();
}

void THintItem::SetHintImage(THintImage Value) {
    FHintImage = Value;
    Refresh();
}

void THintItem::SetHintVisible(bool Value) {
    Withdraw();
    FHintVisible = Value;
}

bool THintItem::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // The filter only observes: it always returns false so the control still receives its Enter
    // and Leave events.
    if (AWatched == parent() && FManager && FHintVisible) {
        QWidget* c = Control();
        if (AEvent->type() == QEvent::Enter)
            GuardedCall("THintItem.Enter",
                        [&] { FManager->ControlEntered(c, FHintText, FHintImage, FTranslate); });
        else if (AEvent->type() == QEvent::Leave)
            GuardedCall("THintItem.Leave", [&] { FManager->ControlLeft(c); });
    }
    return false;
}

} // namespace korvel
