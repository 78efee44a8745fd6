/*
 * Stores a placement rule on each form and keeps an application-wide list of forms.
 * SetFormPosition saves the rule as a dynamic property. When an application event filter sees a
 * form shown, it centres the form on the main form, on its owner's window or on the screen. When a
 * window is activated with nothing inside focused, the window itself takes the focus. Centring and
 * keeping a form on screen both work on the frame rectangle: FrameMargins estimates the frame, and
 * PlaceFrame clamps the frame's top-left into the screen's available area before moving the client
 * geometry. A second filter adds each top-level form to a list of guarded pointers when it is
 * polished or shown.
 */
#include "ui/FMX.BugSolver.Forms.h"

#include "foundation/SafeCall.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {
const char* const kPositionProperty = "korvelFormPosition";
// Guarded pointers become null when their objects are destroyed; the two install functions test
// theirs so that each acts only once per application.
QPointer<QWidget> gMainForm;
QMargins gLeastFrame;
QPointer<TNewWindowService> gWindowService;
QPointer<TFormsList> gFormsList;

// Real forms: top-level windows and dialogs, not menus, tool tips or combo pop-ups.
bool IsForm(const QWidget* w) {
    if (!w || !w->isWindow()) return false;
    // Popups, tool tips and other window types return false, so menus and combo lists are neither
    // placed nor listed.
    const Qt::WindowType t = w->windowType();
    return t == Qt::Window || t == Qt::Dialog || t == Qt::Sheet || t == Qt::Tool;
}
} // namespace

void SetFormPosition(QWidget* AForm, TFormPosition APosition) {
    if (AForm) AForm->setProperty(kPositionProperty, int(APosition));
}

TFormPosition FormPosition(const QWidget* AForm) {
    if (!AForm) return poDesigned;
    const QVariant v = AForm->property(kPositionProperty);
    return v.isValid() ? TFormPosition(v.toInt()) : poDesigned;
}

void SetMainForm(QWidget* AForm) {
    gMainForm = AForm;
}

QWidget* MainForm() {
    return gMainForm;
}

namespace {

// The frame the window system told for AForm (none before it is shown).
QMargins ToldFrame(const QWidget* AForm) {
    // geometry is the client area and frameGeometry adds the decoration: a client at (108,131)
    // inside a frame at (100,100) gives left 8 and top 31.
    const QRect inner = AForm->geometry();
    const QRect outer = AForm->frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Puts AForm's frame at AFrameTopLeft, moved as little as it takes into AArea (when valid).
void PlaceFrame(QWidget* AForm, QPoint AFrameTopLeft, const QRect& AArea) {
    const QMargins frame = FrameMargins(AForm);
    const QSize outer = AForm->size().grownBy(frame);
    int left = AFrameTopLeft.x();
    int top = AFrameTopLeft.y();
    if (AArea.isValid()) {
        // For an area spanning 0..1919 and an outer width of 800, a left of 1500 becomes min(1500,
        // 1120) = 1120, and a left of -50 becomes 0; max is applied last, so a frame wider than
        // the area keeps its left edge on the area.
        left = std::max(AArea.left(), std::min(left, AArea.right() + 1 - outer.width()));
        top = std::max(AArea.top(), std::min(top, AArea.bottom() + 1 - outer.height()));
    }
    // The client area is placed: the frame reckoned with may be more than the one told.
    const QPoint client(left + frame.left(), top + frame.top());
    if (AForm->geometry().topLeft() != client) AForm->setGeometry(QRect(client, AForm->size()));
}
} // namespace

QMargins FrameMargins(const QWidget* AForm) {
    if (!AForm) return gLeastFrame;
    QMargins told = ToldFrame(AForm);
    // A framed form that reports no frame, such as one not yet shown, borrows the visible main
    // form's frame; a frameless form keeps zero.
    if (told.isNull() && !AForm->windowFlags().testFlag(Qt::FramelessWindowHint) && gMainForm &&
        gMainForm != AForm && gMainForm->isVisible())
        told = ToldFrame(gMainForm);
    // On each side the larger value wins: a told top of 0 with a least top of 30 gives 30.
    return {std::max(told.left(), gLeastFrame.left()), std::max(told.top(), gLeastFrame.top()),
            std::max(told.right(), gLeastFrame.right()),
            std::max(told.bottom(), gLeastFrame.bottom())};
}

void SetLeastFrameMargins(const QMargins& AMargins) {
    gLeastFrame = AMargins;
}

QScreen* FormScreen(const QWidget* AForm) {
    if (!AForm) return QGuiApplication::primaryScreen();
    if (!AForm->isVisible()) {
        const QWidget* ref = nullptr;
        if (FormPosition(AForm) == poMainFormCenter) ref = MainForm();
        if (FormPosition(AForm) == poOwnerFormCenter)
            ref = AForm->parentWidget() ? AForm->parentWidget()->window() : MainForm();
        // The check stops a hidden main form set to poMainFormCenter from recursing into itself.
        if (ref && ref != AForm) return FormScreen(ref);
    }
    return AForm->screen();
}

void KeepFormOnScreen(QWidget* AForm) {
    if (!AForm || !AForm->isWindow()) return;
    QScreen* screen = FormScreen(AForm);
    const QMargins frame = FrameMargins(AForm);
    PlaceFrame(AForm, AForm->geometry().topLeft() - QPoint(frame.left(), frame.top()),
               screen ? screen->availableGeometry() : QRect());
}

void CenterFormOn(QWidget* AForm, const QWidget* ARef) {
    if (!AForm || !ARef || AForm == ARef) return;
    // Both rectangles include their frames: a reference frame at (100,100) sized 800x600 and a
    // form whose outer size is 400x300 give left 300 and top 250.
    const QRect ref = ARef->geometry().marginsAdded(FrameMargins(ARef));
    const QSize size = AForm->size().grownBy(FrameMargins(AForm));
    const int left = int(std::lround(ref.left() + (ref.width() - size.width()) / 2.0));
    const int top = int(std::lround(ref.top() + (ref.height() - size.height()) / 2.0));
    QScreen* screen = QGuiApplication::screenAt(ref.center());
    if (!screen) screen = ARef->screen();
    PlaceFrame(AForm, QPoint(left, top), screen ? screen->availableGeometry() : QRect());
}

bool TNewWindowService::eventFilter(QObject* watched, QEvent* e) {
    // Placement runs inside GuardedCall, and the event is always passed on to the base filter,
    // never consumed.
    if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (IsForm(w)) {
            GuardedCall("TNewWindowService", [&] {
                if (e->type() == QEvent::Show) {
                    switch (FormPosition(w)) {
                    case poMainFormCenter:
                        CenterFormOn(w, MainForm());
                        break;
                    case poOwnerFormCenter: {
                        QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
                        CenterFormOn(w, owner ? owner : MainForm());
                        break;
                    }
                    case poScreenCenter:
                        // Screen centring moves the frame directly, using integer division: an
                        // available area of 1920x1040 and a frame of 800x600 give (560,220).
                        if (QScreen* s = w->screen()) {
                            const QRect a = s->availableGeometry();
                            const QSize z = w->frameGeometry().size();
                            w->move(a.left() + (a.width() - z.width()) / 2,
                                    a.top() + (a.height() - z.height()) / 2);
                        }
                        break;
                    case poDesigned:
                        break;
                    }
                } else if (!w->focusWidget() && w->focusPolicy() != Qt::NoFocus) {
                    // This applies only when no child has focus and the window itself accepts
                    // focus, so an existing focus is kept.
                    w->setFocus(Qt::ActiveWindowFocusReason);
                }
            });
        }
    }
    return QObject::eventFilter(watched, e);
}

void InstallWindowServiceFix() {
    if (gWindowService || !qApp) return;
    gWindowService = new TNewWindowService(qApp);
    qApp->installEventFilter(gWindowService);
}

// ---------------------------------------------------------------------------------------------
// TFormsList

TFormsList::TFormsList(QObject* AParent) : QObject(AParent) {}

QList<QWidget*> TFormsList::Forms() const {
    QList<QWidget*> r;
    for (const auto& f : FForms)
        if (f) r.append(f);
    return r;
}

void TFormsList::Add(QWidget* AForm) {
    if (!AForm) return;
    // A form that is already listed returns before pruning and gets no second notification.
    for (const auto& f : FForms)
        if (f == AForm) return;
    // Forms that went are dropped here, so the list does not grow without end.
    FForms.removeIf([](const QPointer<QWidget>& f) { return f.isNull(); });
    FForms.append(AForm);
    // Notify runs after the append, so a call to Forms() inside it already includes the new form.
    if (FNotify) FNotify(AForm);
}

bool TFormsList::eventFilter(QObject* watched, QEvent* e) {
    // A widget's polish request is posted at its creation, so a form is listed once it is
    // whole, shown or not; a form shown before that is listed by its show.
    if (e->type() == QEvent::PolishRequest || e->type() == QEvent::Show) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (IsForm(w)) GuardedCall("TFormsList", [&] { Add(w); });
    }
    return QObject::eventFilter(watched, e);
}

TFormsList* InstallFormsListFix() {
    if (gFormsList || !qApp) return gFormsList;
    gFormsList = new TFormsList(qApp);
    // Forms that already exist are added while Notify is still empty, so only forms added later
    // are notified.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsForm(w)) gFormsList->Add(w);
    qApp->installEventFilter(gFormsList);
    return gFormsList;
}

TFormsList* ScreenForms() {
    return gFormsList;
}

} // namespace korvel
