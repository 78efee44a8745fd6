// The fader: logarithmic value, ranges in real numbers, dragging and keys, the filled track,
// and the view that ties it to its value label.
#include "ui/AdvTrackBar.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvel;

// A value at relative position p of Min..Max reads as Min * (Max / Min)^p. At 10010, p is 0.5,
// giving 20 * sqrt(1000), about 632.5. Writing 2000 gives p = log(100) / log(1000) = 2/3, so Value
// becomes 20 + 19980 * 2/3.
TEST(AdvTrackBar, ValueLog) {
    TTrackBar t(Qt::Horizontal);
    t.SetRange(20, 20000);
    t.SetValue(10010); // half-way
    EXPECT_NEAR(t.ValueLog(), 20 * std::sqrt(1000.0), 0.1);
    t.SetValueLog(2000);
    EXPECT_NEAR(t.Value(), 20 + 19980 * 2.0 / 3.0, 1);
    t.SetValue(20);
    EXPECT_FLOAT_EQ(t.ValueLog(), 20) << "at Min the log value is Min";

    // A write that cannot be mapped leaves the value unchanged: a non-positive or non-finite X,
    // Min <= 0, or Max = Min. For 0.1..10, writing 1 gives p = log(10) / log(100) = 0.5, so Value
    // becomes 0.1 + 9.9 * 0.5 = 5.05.
    const struct {
        double min, max;
        float write;
        double valueAfter;
    } cases[] = {
        {20, 20000, 0, 500},       // X <= 0 ignored
        {20, 20000, -5, 500},      //
        {0, 100, 50, 500 / 200.0}, // Min <= 0: ignored
        {5, 5, 7, 5},              // Max = Min: no division by zero, stays at Min
        {20, 20000, std::numeric_limits<float>::infinity(), 500},
        {20, 20000, std::numeric_limits<float>::quiet_NaN(), 500},
        {0.1, 10, 1, 5.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " <- " << c.write);
        TTrackBar b(Qt::Horizontal);
        b.SetRange(c.min, c.max, 1000);
        // For the 0..100 range the start is 2.5, because 500 would be clamped to Max and the
        // unchanged-value check would then prove nothing.
        b.SetValue(c.min == 0 ? 2.5 : 500);
        b.SetValueLog(c.write);
        EXPECT_NEAR(b.Value(), c.valueAfter, 0.001);
        EXPECT_TRUE(std::isfinite(b.ValueLog()));
    }
    TTrackBar flat(Qt::Horizontal);
    flat.SetRange(5, 5);
    EXPECT_FLOAT_EQ(flat.ValueLog(), 5);
}

// SetValue clamps to Max and ignores NaN. The change event fires for 1 and for the clamp to 10 but
// not for NaN, giving 2 changes.
TEST(AdvTrackBar, RealRangesAndChangeEvent) {
    TTrackBar t(Qt::Horizontal);
    t.SetRange(0.1, 10, 1000);
    int changes = 0;
    t.SetOnChange([&](QObject* s) {
        EXPECT_EQ(s, &t);
        ++changes;
    });
    t.SetValue(1);
    EXPECT_DOUBLE_EQ(t.Value(), 1);
    EXPECT_EQ(changes, 1);
    t.SetValue(50); // held at Max
    EXPECT_DOUBLE_EQ(t.Value(), 10);
    t.SetValue(std::nan(""));
    EXPECT_DOUBLE_EQ(t.Value(), 10);
    EXPECT_EQ(changes, 2);
}

// With range 0..255 and a height of 277, the cap starts at the bottom. A drag of 127 px upward is
// expected to give a value of about 128. A press above the cap adds the page step, and each arrow
// key moves the value by 1.
TEST(AdvTrackBar, DragUpAndKeysRaiseAVerticalFader) {
    TTrackBar t(Qt::Vertical);
    t.SetRange(0, 255);
    t.resize(20, 277);
    t.show();
    const QRect cap = t.ThumbRect();
    EXPECT_EQ(cap.bottom(), t.height() - 1) << "at 0 the cap sits at the bottom";
    QPoint p = cap.center();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), t.mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(&t, &e);
    };
    send(QEvent::MouseButtonPress, p, Qt::LeftButton);
    p.ry() -= 127;
    send(QEvent::MouseMove, p, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, p, Qt::NoButton);
    EXPECT_NEAR(t.value(), 128, 1);
    EXPECT_NEAR(t.ThumbRect().center().y(), p.y(), 1) << "the cap follows the mouse";

    // A press above the cap steps a page up.
    t.setPageStep(16);
    const int before = t.value();
    send(QEvent::MouseButtonPress, QPoint(10, 2), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(10, 2), Qt::NoButton);
    EXPECT_EQ(t.value(), before + 16);

    t.setFocus();
    QTest::keyClick(&t, Qt::Key_Up);
    EXPECT_EQ(t.value(), before + 17);
    QTest::keyClick(&t, Qt::Key_Down);
    QTest::keyClick(&t, Qt::Key_Down);
    EXPECT_EQ(t.value(), before + 15);
}

TEST(AdvTrackBar, ChannelViewShowsTheValue) {
    TTrackBar t(Qt::Vertical);
    t.SetRange(0, 255);
    QLabel label;
    // The view ties the fader to the label. Its SetValue moves the fader, writes the label and
    // fires the fader's OnChange. A direct setValue on the fader also updates the label.
    const TChannelView v = TChannelView::Create(&t, &label);
    int changes = 0;
    t.SetOnChange([&](QObject*) { ++changes; });
    v.SetValue(77);
    EXPECT_EQ(t.value(), 77);
    EXPECT_EQ(label.text(), "77");
    EXPECT_EQ(changes, 1) << "the fader's change handler runs as for an operator's move";
    t.setValue(12); // a move of the fader itself
    EXPECT_EQ(label.text(), "12");
}
