/*
 * Each operator action comes as real input delivered to one control, with QTest clicks and keys or
 * hand-built mouse events sent straight to it. Click and Drag check the control first and stop the
 * test on a failed check. ActivateInChooser works through the chooser dialog by the names of its
 * controls, and each failure it finds is reported and answered with false.
 */
#include "tests/support/Operator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace korvel::test {

std::string DescribeParent(const QObject* AParent) {
    const QString name = AParent->objectName();
    return std::string(AParent->metaObject()->className()) +
           (name.isEmpty() ? std::string() : " \"" + name.toStdString() + "\"");
}

QPoint ActivePoint(QWidget* AControl) {
    const bool check = qobject_cast<QCheckBox*>(AControl) != nullptr;
    if (check || qobject_cast<QRadioButton*>(AControl)) {
        QStyleOptionButton option;
        option.initFrom(AControl);
        // The style is asked where it draws the indicator; an invalid rect falls back to the
        // control's middle below.
        const QRect indicator = AControl->style()->subElementRect(
            check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option,
            AControl);
        if (indicator.isValid()) return indicator.center();
    }
    return AControl->rect().center();
}

void Click(QWidget* AControl) {
    // ASSERT_* returns from this void function on failure, so a hidden or disabled control is
    // never clicked.
    ASSERT_NE(AControl, nullptr);
    const std::string name = AControl->objectName().toStdString();
    ASSERT_TRUE(AControl->isVisible()) << "\"" << name << "\" is not shown";
    ASSERT_TRUE(AControl->isEnabled()) << "\"" << name << "\" is disabled";
    QTest::mouseClick(AControl, Qt::LeftButton, {}, ActivePoint(AControl));
}

void Type(QLineEdit* AEdit, const QString& AText) {
    ASSERT_NE(AEdit, nullptr);
    AEdit->setFocus();
    // Selecting everything and deleting it makes the typed text replace the old text; an empty
    // AText leaves the edit empty.
    AEdit->selectAll();
    QTest::keyClick(AEdit, Qt::Key_Delete);
    bool ascii = true;
    for (QChar c : AText)
        ascii = ascii && c.unicode() < 0x80;
    // For example, "Ä" (code 0xC4, not below 0x80) makes the whole text go in through insert().
    if (ascii)
        QTest::keyClicks(AEdit, AText);
    else
        AEdit->insert(AText);
}

void TypeEnter(QLineEdit* AEdit, const QString& AText) {
    Type(AEdit, AText);
    // Type stops early on a null edit, and this check keeps Enter from going to it.
    if (AEdit) QTest::keyClick(AEdit, Qt::Key_Return);
}

void Leave(QWidget* AControl) {
    ASSERT_NE(AControl, nullptr);
    // Only the event is sent, and focus itself is not moved, so the control handles it as though
    // Tab had taken focus away.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(AControl, &out);
}

namespace {

void Mouse(QWidget* AControl, QEvent::Type AType, QPointF APos, Qt::MouseButtons AHeld) {
    // A move carries NoButton as the button that changed, while AHeld says the left button is
    // still down; a release passes AHeld as NoButton.
    QMouseEvent e(AType, APos, AControl->mapToGlobal(APos),
                  AType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, AHeld,
                  Qt::NoModifier);
    QApplication::sendEvent(AControl, &e);
}

} // namespace

void Drag(QWidget* AControl, QPointF AFrom, const std::vector<QPointF>& AThrough) {
    ASSERT_NE(AControl, nullptr);
    QPointF at = AFrom;
    Mouse(AControl, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (QPointF p : AThrough) {
        at = p;
        Mouse(AControl, QEvent::MouseMove, at, Qt::LeftButton);
    }
    // With no points, at is still AFrom, so the release comes where the press did.
    Mouse(AControl, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

bool ActivateInChooser(QWidget* AChooser, const QString& AName, QStringList* AInfo) {
    auto* list = Find<QListWidget>(AChooser, "ListBox1");
    const auto items = list->findItems(AName, Qt::MatchExactly);
    // Exactly one entry must match: none or several of the same name are a failure.
    if (items.size() != 1) {
        ADD_FAILURE() << "the chooser lists " << items.size() << " devices named "
                      << AName.toStdString();
        return false;
    }
    // Item rects are in viewport coordinates, so the click goes to the viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(items.first()).center());
    if (AInfo) {
        auto* lines = Find<QListWidget>(AChooser, "ListBox2");
        for (int i = 0; i < lines->count(); ++i)
            *AInfo << lines->item(i)->text();
    }
    auto* activate = Find<QPushButton>(AChooser, "ActivateButton");
    if (!activate->isEnabled()) {
        ADD_FAILURE() << "Activate is disabled for " << AName.toStdString();
        return false;
    }
    QTest::mouseClick(activate, Qt::LeftButton);
    return Find<QLabel>(AChooser, "ActiveDevLabel")->text() ==
           QStringLiteral("Active Device: ") + AName;
}

} // namespace korvel::test
