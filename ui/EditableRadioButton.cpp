/*
 * Implements in-place caption editing: the layout keeps a hidden edit over its shown control, an
 * event filter turns a double-click on the control into BeginEdit, and Enter, Escape or the loss
 * of focus lead to EndEdit. EndEdit reads and hides the edit first, and only then applies a
 * changed text through the virtual SetText and fires OnSetText. The tab variant makes its inner
 * button name the layout as its tab and its control.
 */
#include "ui/EditableRadioButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace korvel {

TCustomEditableEdit::TCustomEditableEdit(TCustomEditLayout* AOwner)
    : TEdit(AOwner), FCustomEditLayout(AOwner) {}

void TCustomEditableEdit::keyPressEvent(QKeyEvent* AEvent) {
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return and keypad Enter both commit; the key is not passed on to TEdit.
        FCustomEditLayout->EndEdit(true);
        return;
    case Qt::Key_Escape:
        FCustomEditLayout->EndEdit(false);
        return;
    default:
        TEdit::keyPressEvent(AEvent);
    }
}

void TCustomEditableEdit::focusOutEvent(QFocusEvent* AEvent) {
    TEdit::focusOutEvent(AEvent);
    // Hiding the edit in EndEdit can move the focus and bring a second call here; the visibility
    // check and FEnding stop it.
    if (isVisible()) FCustomEditLayout->EndEdit(false);
}

TCustomEditLayout::TCustomEditLayout(QWidget* AParent) : QWidget(AParent) {
    FEdit = new TCustomEditableEdit(this);
    FEdit->setObjectName(QStringLiteral("Edit"));
    FEdit->hide();
}

void TCustomEditLayout::SetObject(QWidget* AObject) {
    FObject = AObject;
    // The control passed in is renamed.
    FObject->setObjectName(QStringLiteral("EditObject"));
    FObject->installEventFilter(this);
    FObject->setGeometry(rect());
}

int TCustomEditLayout::MaxLength() const {
    return FEdit->maxLength();
}

void TCustomEditLayout::SetMaxLength(int AValue) {
    FEdit->setMaxLength(AValue);
}

bool TCustomEditLayout::IsEditing() const {
    return FEdit->isVisible();
}

void TCustomEditLayout::BeginEdit() {
    // The edit covers the object, less one pixel on every side.
    FEdit->setGeometry(rect().adjusted(1, 1, -1, -1));
    FEdit->setText(Text());
    FEdit->show();
    FEdit->raise();
    FEdit->setFocus(Qt::OtherFocusReason);
    FEdit->selectAll();
}

void TCustomEditLayout::EndEdit(bool AApply) {
    // Does nothing when the edit is already hidden or an end is under way.
    if (FEnding || !FEdit->isVisible()) return;
    FEnding = true;
    const QString text = FEdit->text();
    FEdit->hide();
    FEnding = false;
    // Escape, or an unchanged text, ends without SetText and without OnSetText.
    if (AApply && text != Text()) {
        SetText(text);
        if (FOnSetText) FOnSetText(this);
    }
}

bool TCustomEditLayout::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == FObject && AEvent->type() == QEvent::MouseButtonDblClick) {
        // The event is consumed, so the control itself never sees the double-click.
        if (FOnObjectDoubleClick) FOnObjectDoubleClick(FObject);
        BeginEdit();
        return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TCustomEditLayout::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    if (FObject) FObject->setGeometry(rect());
    if (FEdit->isVisible()) FEdit->setGeometry(rect().adjusted(1, 1, -1, -1));
}

TEditableLabel::TEditableLabel(QWidget* AParent) : TCustomEditableLayout<QLabel>(AParent) {
    setFixedHeight(19);
}

TEditableAdvTabRadioButton::TEditableAdvTabRadioButton(QWidget* AParent)
    : TCustomEditableLayout<TAdvTabRadioButton>(AParent) {
    // The button then adds and removes the layout, not itself, with its tab control, and
    // GetControl answers the layout.
    Object()->SetOwnerTab(this);
    Object()->SetOnGetControl([this](QObject*) { return static_cast<QWidget*>(this); });
}

TEditableAdvTabRadioButton::~TEditableAdvTabRadioButton() {
    // Detaches while the layout is still whole, so the tab control drops the layout's entry.
    Object()->setTabcontrol(nullptr);
}

} // namespace korvel
