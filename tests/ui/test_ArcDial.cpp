// The editors' dial: held angles, the arc's limits, the offset, the pie and the data value
// that moves against the angle, turned by code and by real mouse events.
#include "ui/FMX.Knob.h"
#include "tests/support/Operator.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvel;

namespace {

struct Knob : ::testing::Test {
    TKnob knob;
    int dataChanges = 0;
    void SetUp() override {
        knob.resize(100, 100);
        knob.SetOnChangeValueData([this](QObject*) { ++dataChanges; });
    }
    // The widget point of a held angle, with the dial turned by its offset (counter-clockwise
    // on the screen), 40 px from the centre.
    QPointF At(double AHeld) const {
        const double a = (AHeld + knob.AngleOffset()) * std::numbers::pi / 180.0;
        return QPointF(50 + 40 * std::cos(a), 50 - 40 * std::sin(a));
    }
    void Drag(std::initializer_list<double> AHeld) {
        std::vector<QPointF> through;
        for (double a : AHeld)
            through.push_back(At(a));
        korvel::test::Drag(&knob, through.front(), through);
    }
};

} // namespace

TEST_F(Knob, CreationHoldsTheFullCircleTurnedByNinety) {
    EXPECT_EQ(knob.AngleMin(), 0);
    EXPECT_EQ(knob.AngleMax(), 360);
    EXPECT_EQ(knob.AngleOffset(), 90);
    EXPECT_EQ(knob.Value(), -180);
    EXPECT_EQ(knob.TickRotation(), -90);
    knob.SetAngleOffset(0);
    EXPECT_EQ(knob.TickRotation(), 0);
}

TEST_F(Knob, CasesByCodeAndByMouse) {
    knob.SetAngleMin(45);
    knob.SetAngleMax(315);
    knob.SetDataMax(10);
    knob.SetDataMin(1);
    dataChanges = 0;
    struct Case {
        const char* what;
        std::function<void()> act;
        double value; // held degrees
        double data;
        int changes; // OnChangeValueData
    };
    const Case cases[] = {
        {"half way", [&] { knob.SetDataValue(5.5); }, 0, 5.5, 0},
        {"a value below the arc is clamped", [&] { knob.SetValue(-170); }, -135, 10, 1},
        {"the data minimum turns to the maximum angle", [&] { knob.SetDataValue(1); }, 135, 1, 0},
        {"the data maximum turns to the minimum angle", [&] { knob.SetDataValue(10); }, -135, 10,
         0},
        {"a step of more than half a turn is refused", [&] { knob.SetValue(100); }, -135, 10, 0},
        {"a turn by code moves the data against it",
         [&] {
             knob.SetDataValue(5.5);
             knob.SetValue(67.5);
         },
         67.5, 3.25, 1},
        {"a drag turns the dial",
         [&] {
             Drag({60, 20, -30});
         },
         -30, 6.5, 3},
        {"a drag past the minimum's end stops at the end",
         [&] {
             Drag({-30, -100, -150});
         },
         -135, 10, 2},
        {"a drag from the maximum across the gap stays at the maximum side",
         [&] {
             knob.SetDataValue(1);
             Drag({134, 160, -160, -134});
         },
         135, 1, 2},
        {"no change of angle, no event", [&] { knob.SetValue(135); }, 135, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dataChanges = 0;
        c.act();
        EXPECT_NEAR(knob.Value(), c.value, 1e-6);
        EXPECT_NEAR(knob.DataValue(), c.data, 1e-6);
        EXPECT_EQ(dataChanges, c.changes);
        // The pie runs from the maximum angle to the value.
        EXPECT_NEAR(knob.FillerStartAngle(), -135 - 90, 1e-9);
        EXPECT_NEAR(knob.FillerEndAngle(), -c.value - 90, 1e-6);
    }
}

TEST_F(Knob, ValueDataCopiesARangeAndIgnoresNone) {
    TValueRange r{-40, 10, 0};
    knob.SetValueData(&r);
    EXPECT_EQ(knob.DataMin(), -40);
    EXPECT_EQ(knob.DataMax(), 10);
    EXPECT_EQ(knob.DataValue(), 0);
    // Data 0 of -40..10 is relative 0.8: the angle sits at 0.2 of -180..180.
    EXPECT_NEAR(knob.Value(), -180 + 0.2 * 360, 1e-9);
    knob.SetValueData(nullptr);
    EXPECT_EQ(knob.DataMax(), 10);
    EXPECT_EQ(dataChanges, 0);
}
