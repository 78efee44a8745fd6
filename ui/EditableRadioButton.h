// In-place editing of a control's caption: TCustomEditableLayout shows a control (its
// "EditObject") and, on a double-click on it, an edit over it holding its text. Enter commits
// a text that differs (the control takes it and OnSetText fires); Escape and the loss of the
// focus end editing without change.
//
// TEditableLabel edits a label; TEditableAdvTabRadioButton edits a tab button, and is itself
// a tab (ITab) whose control is the whole layout.
#pragma once

#include "ui/FMX.AdvTabControl.h"
#include "ui/FMX.BugSolver.Edit.h"

#include <QLabel>
#include <QWidget>

#include <functional>

namespace korvel {

class TCustomEditLayout;

// The edit of an editable layout.
class TCustomEditableEdit : public TEdit {
    Q_OBJECT
public:
    explicit TCustomEditableEdit(TCustomEditLayout* AOwner);
    TCustomEditLayout* CustomEditLayout() const { return FCustomEditLayout; }

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    TCustomEditLayout* FCustomEditLayout; // the owner
};

class TCustomEditLayout : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TCustomEditLayout(QWidget* AParent = nullptr);

    QWidget* EditObject() const { return FObject; }
    TCustomEditableEdit* Edit() const { return FEdit; }
    virtual QString Text() const = 0;
    virtual void SetText(const QString& AText) = 0;
    int MaxLength() const;
    void SetMaxLength(int AValue);
    TNotifyEvent OnSetText() const { return FOnSetText; }
    void SetOnSetText(TNotifyEvent AValue) { FOnSetText = std::move(AValue); }
    // The shown control's own double-click handler, run before editing begins.
    void SetOnObjectDoubleClick(TNotifyEvent AValue) { FOnObjectDoubleClick = std::move(AValue); }

    bool IsEditing() const;
    void BeginEdit();
    // Commits (when AApply and the text differs) and hides the edit.
    void EndEdit(bool AApply);

protected:
    // Takes AObject as the shown control (filling the layout).
    void SetObject(QWidget* AObject);
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    TCustomEditableEdit* FEdit = nullptr;
    QWidget* FObject = nullptr;
    TNotifyEvent FOnSetText;
    TNotifyEvent FOnObjectDoubleClick;
    bool FEnding = false;
};

template <class T> class TCustomEditableLayout : public TCustomEditLayout {
public:
    explicit TCustomEditableLayout(QWidget* AParent = nullptr) : TCustomEditLayout(AParent) {
        FTypedObject = new T(this);
        SetObject(FTypedObject);
    }
    T* Object() const { return FTypedObject; }
    QString Text() const override { return FTypedObject->text(); }
    void SetText(const QString& AText) override { FTypedObject->setText(AText); }

private:
    T* FTypedObject;
};

class TEditableLabel : public TCustomEditableLayout<QLabel> {
    Q_OBJECT
public:
    explicit TEditableLabel(QWidget* AParent = nullptr);
};

// A tab whose caption is edited in place; the tab control places the whole layout.
class TEditableAdvTabRadioButton : public TCustomEditableLayout<TAdvTabRadioButton>, public ITab {
    Q_OBJECT
public:
    explicit TEditableAdvTabRadioButton(QWidget* AParent = nullptr);
    ~TEditableAdvTabRadioButton() override;

    // ITab, answered by the button inside.
    QWidget* GetControl() override { return this; }
    QWidget* GetContent() override { return Object()->GetContent(); }
    void setActive(bool AActive) override { Object()->setActive(AActive); }
    ITabbedControl* getTabControl() override { return Object()->getTabControl(); }
    void setTabcontrol(ITabbedControl* AControl) override { Object()->setTabcontrol(AControl); }
};

} // namespace korvel
