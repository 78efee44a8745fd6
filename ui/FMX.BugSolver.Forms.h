// Window behaviours every form of the programs relies on:
// - dialogs asking to be centred on the main form or on their owner appear there when shown,
//   whatever the window system would do, and an activated window takes the keyboard focus;
// - the list of the program's forms, in the order they appeared, with a notification for each
//   form added after the list was installed.
#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScreen;

namespace korvel {

enum TFormPosition { poDesigned, poScreenCenter, poMainFormCenter, poOwnerFormCenter };

// Where a form goes when shown (kept with the form; poDesigned when never set).
void SetFormPosition(QWidget* AForm, TFormPosition APosition);
TFormPosition FormPosition(const QWidget* AForm);

// The application's main form (the reference of poMainFormCenter).
void SetMainForm(QWidget* AForm);
QWidget* MainForm();

// Centres AForm on ARef: left = round(ref left + (ref width - form width) / 2), top likewise,
// both counted with their frames. A form that would then leave the available area of the screen
// goes back onto it, as little as it takes (its title bar first, when it is larger than it).
void CenterFormOn(QWidget* AForm, const QWidget* ARef);

// The frame the window system puts around AForm: its own once the window system has told it,
// else the main form's (a form not shown yet gets the same decoration), and on each side never
// less than the least frame set. The window system tells no frame before a window is shown,
// and none at all on some platforms.
QMargins FrameMargins(const QWidget* AForm);
// The least frame a form is reckoned with (none unless set): where a window manager's title
// bar and borders are known, and the window system tells less.
void SetLeastFrameMargins(const QMargins& AMargins);
// The screen AForm is on, or, while it is hidden, the one it opens on: that of the form it is
// centred on.
QScreen* FormScreen(const QWidget* AForm);
// Moves AForm, as little as it takes, so that its whole frame is inside the available area of
// its screen; when the form is taller or wider than that area its top-left stays on it.
void KeepFormOnScreen(QWidget* AForm);

// Watches every window being shown and activated (installed on the application).
class TNewWindowService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// Installs the window service once per application; later calls do nothing.
void InstallWindowServiceFix();

using TFormNotifyEvent = std::function<void(QWidget* AForm)>;

class TFormsList : public QObject {
    Q_OBJECT
public:
    explicit TFormsList(QObject* AParent = nullptr);

    // The forms that exist, in the order they appeared.
    QList<QWidget*> Forms() const;
    int Count() const { return static_cast<int>(Forms().size()); }
    TFormNotifyEvent Notify() const { return FNotify; }
    void SetNotify(TFormNotifyEvent Value) { FNotify = std::move(Value); }
    // Adds a form unless listed; tells Notify about it.
    void Add(QWidget* AForm);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QList<QPointer<QWidget>> FForms;
    TFormNotifyEvent FNotify;
};

// Takes the windows that exist into a new list and follows the ones that appear later.
// Returns the list (the same one on later calls).
TFormsList* InstallFormsListFix();
// The installed list, nullptr before InstallFormsListFix.
TFormsList* ScreenForms();

} // namespace korvel
