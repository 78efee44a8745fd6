// The stand and fade dial: data mapped onto the angles between its ends, turns by the
// operator, and values set from the device that turn it without telling anybody.
#include "ui/FMX.BugSolver.ArcDial.h"
#include "tests/support/Operator.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

struct ArcDial : ::testing::Test {
    TArcDial dial;
    int changes = 0;
    void SetUp() override {
        dial.resize(100, 100);
        dial.SetRotationAngle(90);
        dial.SetOnChange([this](QObject*) { ++changes; });
        // As the consoles set it up.
        dial.SetMinAngle(30);
        dial.SetMaxAngle(330);
        dial.SetDataMax(10000);
        dial.SetDataMin(100);
        changes = 0;
    }
    double Pointer() const { return TArcDial::ClockwiseAngle(dial.Value()); }
    // Presses at the first angle, drags through the others, lets go at the last.
    void Drag(std::initializer_list<double> angles) {
        std::vector<QPointF> through;
        for (double a : angles)
            through.push_back(dial.PointAt(a));
        korvel::test::Drag(&dial, through.front(), through);
    }
};

} // namespace

TEST_F(ArcDial, DataAndAnglesMapOntoEachOther) {
    EXPECT_EQ(dial.DataValue(), 100);
    EXPECT_NEAR(Pointer(), 30, 1e-9);
    struct Case {
        double data, angle;
    };
    for (const Case c :
         {Case{10000, 330}, Case{100, 30}, Case{5050, 180}, Case{20000, 330}, Case{-5, 30}}) {
        SCOPED_TRACE(c.data);
        dial.SetDataValue(c.data);
        EXPECT_NEAR(Pointer(), c.angle, 1e-9);
        EXPECT_NEAR(dial.PieEndAngle(), c.angle, 1e-9);
        EXPECT_EQ(dial.PieStartAngle(), 30);
    }
    // Values from the device turn the dial without OnChange: nothing is sent back.
    EXPECT_EQ(changes, 0);
}

TEST_F(ArcDial, ATurnByTheOperatorGivesItsDataAndFiresOnChange) {
    Drag({40, 90, 180});
    EXPECT_NEAR(Pointer(), 180, 1e-6);
    EXPECT_NEAR(dial.DataValue(), 5050, 1e-6);
    EXPECT_EQ(changes, 3);
    // A drag past an end stops the pointer at the end and holds the data there.
    Drag({250, 320, 333});
    EXPECT_NEAR(Pointer(), 330, 1e-6);
    EXPECT_EQ(dial.DataValue(), 10000);
}

TEST_F(ArcDial, ADragNeverEntersTheGapNorJumpsAcrossIt) {
    dial.SetDataValue(10000);
    // Beyond 335 degrees, and into the gap at the bottom, the drag is ignored.
    Drag({336, 350, 5});
    EXPECT_NEAR(Pointer(), 330, 1e-6);
    EXPECT_EQ(changes, 0);
    // From the top end a jump to the other end (more than half a turn) is ignored too.
    Drag({31});
    EXPECT_NEAR(Pointer(), 330, 1e-6);
    EXPECT_EQ(dial.DataValue(), 10000);
}

TEST_F(ArcDial, RangeWritesKeepTheDialConsistent) {
    dial.SetDataValue(5050);
    // A smaller maximum pulls the data down to it.
    dial.SetDataMax(1000);
    EXPECT_EQ(dial.DataValue(), 1000);
    EXPECT_NEAR(Pointer(), 330, 1e-9);
    // A maximum under the minimum moves the minimum below it.
    dial.SetDataMax(50);
    EXPECT_EQ(dial.DataMin(), 49);
    EXPECT_EQ(dial.DataValue(), 50);
    dial.SetDataMin(60);
    EXPECT_EQ(dial.DataMax(), 61);
    EXPECT_EQ(dial.DataValue(), 60);
    EXPECT_EQ(changes, 0);
    // A narrower angle range turns the pointer into it, which is a change.
    dial.SetDataMax(10000);
    dial.SetDataValue(10000);
    dial.SetMaxAngle(300);
    EXPECT_NEAR(Pointer(), 300, 1e-9);
    EXPECT_EQ(changes, 1);
    // Equal ends would divide by zero: the data stays as it was.
    dial.SetMaxAngle(30);
    EXPECT_EQ(dial.MaxAngle(), 30);
    EXPECT_TRUE(std::isfinite(dial.DataValue()));
}
