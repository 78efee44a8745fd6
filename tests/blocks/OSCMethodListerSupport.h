// The OSC method forms driven as an operator: a small vocabulary, the controls found by name,
// cells typed through the grid's own editor, and the errors the forms report.
#pragma once

#include "blocks/Intf.OSC.Forms.h"

#include "foundation/FMXClipboard.h"
#include "foundation/SafeCall.h"
#include "tests/support/Operator.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <vector>

namespace korvel::osclistertest {

// Address, types, name, description, argument names, descriptions, visibility, name-parameter
// names and descriptions.
inline const TOSCMethodFootprint kGain{
    "/ch/*/gain", "f",       "Channel Gain",  "Sets the gain of a channel", "Gain", "Linear gain",
    "m",          "Channel", "Output channel"};
inline const TOSCMethodFootprint kMute{"/ch/*/mute", "i", "Channel Mute", "Mutes a channel", "Mute",
                                       "0 or 1",     "m", "Channel",      "Output channel"};
// The first argument is hidden.
inline const TOSCMethodFootprint kLevel{
    "/level", "ifi", "Level", "Sets the level", "Key;Level;Count", "k;l;c", "oh;m;m", "", ""};
inline const TOSCMethodFootprint kPing{"/ping", "", "Ping", "Asks for an answer", "", "",
                                       "",      "", ""};
inline const std::vector<POSCMethodFootprint> kVocabulary{&kGain, &kMute, &kLevel, &kPing};

inline IntfPtr<IOSCMethod> Method(const TOSCMethodFootprint& AFootprint,
                                  const QStringList& ANames = {}) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AFootprint, ANames);
    return m;
}

// Collects what the forms report to the operator.
class TReported {
public:
    TReported() {
        FSaved = SetExceptionReporter(
            [this](const QString&, const QString& AMessage) { Messages << AMessage; });
    }
    ~TReported() { SetExceptionReporter(FSaved); }
    QStringList Messages;

private:
    TExceptionReporter FSaved;
};

using korvel::test::Click;
using korvel::test::Find;

// Waits for the editor's first fill.
inline void WaitForEditor(QWidget* AForm) {
    QTimer* timer = Find<QTimer>(AForm, "InitialTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer->isActive(); }, 10000));
}

// Picks a command in the combo box with the keyboard, as the operator would.
inline void ChooseCommand(QWidget* AForm, const QString& AName) {
    auto* cb = Find<QComboBox>(AForm, "MethodsCB");
    const int target = cb->findText(AName);
    ASSERT_GE(target, 0) << AName.toStdString();
    cb->setFocus();
    while (cb->currentIndex() < target)
        QTest::keyClick(cb, Qt::Key_Down);
    while (cb->currentIndex() > target)
        QTest::keyClick(cb, Qt::Key_Up);
    ASSERT_EQ(cb->currentIndex(), target);
}

// Opens the value cell of the row with F2, types the text and presses Enter.
inline void TypeCell(QWidget* AForm, int ARow, const QString& AText) {
    auto* grid = Find<QTableWidget>(AForm, "ParametersSG");
    ASSERT_LT(ARow, grid->rowCount());
    grid->setFocus();
    grid->setCurrentCell(ARow, 3);
    QTest::keyClick(grid, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr) << "the cell did not open for typing";
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, AText);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

inline QString Cell(QWidget* AForm, int ARow, int AColumn) {
    auto* grid = Find<QTableWidget>(AForm, "ParametersSG");
    QTableWidgetItem* item = grid->item(ARow, AColumn);
    return item ? item->text() : QString();
}

inline void ClickLine(QWidget* AForm, int ARow) {
    auto* list = Find<QListWidget>(AForm, "OSCMethodsList");
    ASSERT_LT(ARow, list->count());
    const QRect r = list->visualItemRect(list->item(ARow));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

inline QStringList Lines(QWidget* AForm) {
    QStringList lines;
    auto* list = Find<QListWidget>(AForm, "OSCMethodsList");
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

} // namespace korvel::osclistertest
