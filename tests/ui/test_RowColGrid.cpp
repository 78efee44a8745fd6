// The button grid's selection rules and hover hint, acted on with the mouse.
#include "ui/RowColGrid.h"
#include "tests/support/Operator.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// Fixture owning a shown 400 x 150 grid; it counts change events and records each hint as the
// button text followed by on or off.
struct GridTest : ::testing::Test {
    TButtonsGrid grid;
    int changes = 0;
    QStringList hints;

    GridTest() {
        grid.resize(400, 150);
        // The sender must be the grid itself, so a change reported with a button as sender fails
        // here.
        grid.SetOnChange([this](QObject* s) {
            EXPECT_EQ(s, &grid);
            ++changes;
        });
        grid.SetOnButtonHint([this](QObject*, QPushButton* b, bool show) {
            hints << QStringLiteral("%1 %2").arg(b->text(), show ? "on" : "off");
        });
        grid.show();
    }
    // Presses through the shared operator helper, so the selection changes the way a mouse click
    // makes it.
    void Click(int i) { korvel::test::Click(grid.Buttons(i)); }
    std::vector<int> Pressed() const {
        std::vector<int> r;
        for (int i = 0; i < grid.ButtonsCount(); ++i)
            if (grid.Buttons(i)->isChecked()) r.push_back(i);
        return r;
    }
    // Enter and Leave send the events straight to the button, so hover hints are tested without
    // moving a real cursor.
    static void Enter(QPushButton* b) {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), b->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(b, &e);
    }
    static void Leave(QPushButton* b) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(b, &e);
    }
};

} // namespace

TEST_F(GridTest, CountsMakeNumberedButtonsInCells) {
    EXPECT_EQ(grid.ButtonsCount(), 1) << "a new grid has one button";
    grid.SetRowCount(3);
    grid.SetColCount(8);
    // Three rows of eight give 24 checkable buttons, numbered from 1 in row order.
    ASSERT_EQ(grid.ButtonsCount(), 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(grid.Buttons(i)->text(), QString::number(i + 1));
        EXPECT_TRUE(grid.Buttons(i)->isCheckable());
    }
    // A zero or negative count is ignored, and the grid keeps its 24 buttons.
    grid.SetColCount(0);
    grid.SetRowCount(-1);
    EXPECT_EQ(grid.ButtonsCount(), 24);
    EXPECT_EQ(grid.Buttons(24), nullptr);
    EXPECT_EQ(grid.Buttons(-1), nullptr);
    // Cells of 50 x 50 with 2 free on each side, row by row.
    EXPECT_EQ(grid.Buttons(0)->geometry(), QRect(2, 2, 46, 46));
    // Index 9 is row 1, column 1 of eight columns, so its cell starts at 50,50 and the button, 2
    // inside it, at 52,52.
    EXPECT_EQ(grid.Buttons(9)->geometry(), QRect(52, 52, 46, 46));
    // Index 23 is row 2, column 7, so its cell starts at 350,100.
    EXPECT_EQ(grid.Buttons(23)->geometry(), QRect(352, 102, 46, 46));
}

TEST_F(GridTest, OneButtonPressedAtATime) {
    grid.SetRowCount(3);
    grid.SetColCount(8);
    grid.SetButtonPressed(5);
    EXPECT_EQ(changes, 0) << "setting from code tells nobody";
    EXPECT_EQ(Pressed(), std::vector<int>{5});
    Click(2);
    EXPECT_EQ(grid.ButtonPressed(), 2);
    EXPECT_EQ(Pressed(), std::vector<int>{2});
    EXPECT_EQ(changes, 1);

    // A second click on the pressed button keeps it pressed, drawn and selected.
    Click(2);
    EXPECT_EQ(grid.ButtonPressed(), 2);
    EXPECT_EQ(Pressed(), std::vector<int>{2});
    EXPECT_EQ(changes, 1);

    // Indices past the last button or below -1 leave the selection as it is; only -1 clears it.
    for (int ignored : {24, 100, -2})
        grid.SetButtonPressed(ignored);
    EXPECT_EQ(grid.ButtonPressed(), 2);
    grid.SetButtonPressed(-1);
    EXPECT_EQ(grid.ButtonPressed(), -1);
    EXPECT_TRUE(Pressed().empty());

    // A new count rebuilds the buttons, none pressed.
    grid.SetButtonPressed(7);
    grid.SetRowCount(2);
    EXPECT_EQ(grid.ButtonPressed(), -1);
    EXPECT_TRUE(Pressed().empty());
}

TEST_F(GridTest, HoverHintAfterOneSecond) {
    grid.SetColCount(4);
    QPushButton* b = grid.Buttons(1);
    Enter(b);
    Leave(b);
    // Leaving before the delay cancels the pending hint, so nothing arrives even after a short
    // wait.
    QTest::qWait(50);
    EXPECT_TRUE(hints.isEmpty()) << "left before the hint was due";

    Enter(b);
    // Allows up to 10 seconds for a hint that is due after one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hints.isEmpty(); }, 10000));
    EXPECT_EQ(hints, QStringList{"2 on"});
    EXPECT_TRUE(grid.ShowingHint());
    Leave(b);
    // Leaving a hinted button reports the hint off at once, without a delay.
    EXPECT_EQ(hints, (QStringList{"2 on", "2 off"}));
    EXPECT_FALSE(grid.ShowingHint());
}
