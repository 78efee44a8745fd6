// The dynamics editor driven as an operator drives it: enable buttons, knobs, edits with
// Enter and exit, and a drag of the compressor point on the transfer-curve chart.
#include "blocks/BlockForms.h"
#include "blocks/Dynamics.Chart.h"
#include "blocks/Dynamics.Form.h"
#include "blocks/Dynamics.Impl.h"
#include "foundation/WaitLoop.h"
#include "ui/FMX.Knob.h"
#include "tests/support/ChartCheck.h"
#include "tests/support/Operator.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace korvel;

namespace {

struct DynamicsForm : ::testing::Test {
    IntfPtr<ILimiterCompressor> Block;
    std::unique_ptr<TFormLimiterCompressor> Form;
    void Open(bool AAllowLineal) {
        BindBlockForms();
        Block = CreateLimiterCompressor(AAllowLineal, DefaultVQCreators());
        QWidget* w = FindPart<IInstForm>(Block)->CreateNewForm(true);
        Form.reset(dynamic_cast<TFormLimiterCompressor*>(w));
        ASSERT_TRUE(Form);
        Form->resize(700, 420);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QApplication::processEvents();
    }
    void TearDown() override { Form.reset(); }
    template <class T> T* Find(const char* AName) {
        return korvel::test::Find<T>(Form.get(), AName);
    }
    void Type(const char* AEdit, const QString& AText, bool AEnter) {
        auto* e = Find<QLineEdit>(AEdit);
        e->setText(AText);
        if (AEnter) QTest::keyClick(e, Qt::Key_Return);
    }
    void Mouse(QWidget* AWidget, QEvent::Type AType, QPoint APos) {
        QMouseEvent e(AType, APos, AWidget->mapToGlobal(APos), Qt::LeftButton,
                      AType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(AWidget, &e);
    }
};

} // namespace

TEST_F(DynamicsForm, ControlsShowTheBlockAndApplyWhatTheOperatorDoes) {
    Open(false);
    EXPECT_TRUE(Find<QPushButton>("Lineal_EnableButton")->isHidden());
    EXPECT_FALSE(Find<QWidget>("ThresholdPanel")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>("AttackEdit")->text(), QStringLiteral("10.00"));
    EXPECT_EQ(Find<QPushButton>("Limiter_EnableButton")->text(), QStringLiteral("Enable Limiter"));

    QTest::mouseClick(Find<QPushButton>("Limiter_EnableButton"), Qt::LeftButton);
    EXPECT_TRUE(Block->Limiter_Enabled());
    EXPECT_TRUE(Find<QPushButton>("Limiter_EnableButton")->isChecked());
    EXPECT_TRUE(Find<QWidget>("ThresholdPanel")->isEnabled());

    // Edits apply on Enter by their tag; unreadable text is ignored.
    Type("ThresholdEdit", QStringLiteral("-12.5"), true);
    EXPECT_EQ(Block->Lim_Threshold(), -12.5f);
    EXPECT_EQ(Find<QLineEdit>("ThresholdEdit")->text(), QStringLiteral("-12.50"));
    EXPECT_EQ(Find<TKnob>("ThresholdAD")->DataValue(), -12.5);
    Type("ReleaseEdit", QStringLiteral("250"), true);
    Type("AttackEdit", QStringLiteral("0"), true);
    Type("GateNoiseEdit", QStringLiteral("4"), true);
    Type("CompressionEdit", QStringLiteral("abc"), true);
    EXPECT_EQ(Block->TRelease(), 250);
    EXPECT_EQ(Block->TAttack(), 2);
    EXPECT_EQ(Find<QLineEdit>("AttackEdit")->text(), QStringLiteral("2.00"));
    EXPECT_EQ(Block->GateNoise_Ratio(), 4);
    EXPECT_EQ(Block->Comp_Ratio(), 1);
    EXPECT_EQ(Find<QLineEdit>("CompressionEdit")->text(), QStringLiteral("1.00"));
    // Text left without Enter is discarded on exit.
    Type("ReleaseEdit", QStringLiteral("999"), false);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(Find<QLineEdit>("ReleaseEdit"), &out);
    EXPECT_EQ(Find<QLineEdit>("ReleaseEdit")->text(), QStringLiteral("250.00"));
    EXPECT_EQ(Block->TRelease(), 250);

    // A press at the top of the compression knob is half way: ratio 5.5.
    QTest::mouseClick(Find<QPushButton>("Compressor_EnableButton"), Qt::LeftButton);
    EXPECT_TRUE(Find<QWidget>("CompressionPanel")->isEnabled());
    auto* knob = Find<TKnob>("CompressionRatioAD");
    Mouse(knob, QEvent::MouseButtonPress, QPoint(knob->width() / 2, 4));
    Mouse(knob, QEvent::MouseButtonRelease, QPoint(knob->width() / 2, 4));
    EXPECT_NEAR(Block->Comp_Ratio(), 5.5, 0.05);
    EXPECT_EQ(Find<QLineEdit>("CompressionEdit")->text(),
              QLocale().toString(double(Block->Comp_Ratio()), 'f', 2));

    // Changes made elsewhere show at once.
    Block->SetTAttack(33);
    EXPECT_EQ(Find<QLineEdit>("AttackEdit")->text(), QStringLiteral("33.00"));
    EXPECT_EQ(Find<TKnob>("AttackAD")->DataValue(), 33);
}

// At the smallest size its layout allows, the editor's chart is whole and every label of its
// axes reads whole (Qt Charts would shorten the input axis' labels to "-...").
TEST_F(DynamicsForm, AtItsSmallestTheChartShowsEveryLabelWhole) {
    for (const bool lineal : {false, true}) {
        SCOPED_TRACE(lineal ? "with the lineal range" : "without the lineal range");
        Open(lineal);
        const QSize smallest = Form->FullLayout()->layout()->minimumSize();
        Form->resize(smallest);
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents();
        }
        EXPECT_EQ(Form->size(), smallest);
        for (const std::string& fault : korvel::test::ChartFaults(Form.get()))
            ADD_FAILURE() << fault;
        Form.reset();
    }
}

TEST_F(DynamicsForm, TheLinealButtonShowsWithTheRange) {
    Open(true);
    EXPECT_FALSE(Find<QPushButton>("Lineal_EnableButton")->isHidden());
    QTest::mouseClick(Find<QPushButton>("Lineal_EnableButton"), Qt::LeftButton);
    EXPECT_TRUE(Block->Lineal_Enabled());
    EXPECT_TRUE(Form->Chart()->Curve().Points[TDynamicCurve::ptLineal].Enabled);
}

TEST_F(DynamicsForm, TheHiddenLinealPointLeavesTheCurveWhole) {
    Open(false);
    TDyanmicChart* chart = Form->Chart();
    ASSERT_EQ(chart->Curve().Points[TDynamicCurve::ptLineal].Color, QColor(0xFFFFFFFFu));
    // With no stage enabled the curve runs straight through the hidden point's place.
    const QPoint at = chart->PositionOf(chart->Curve().Points[TDynamicCurve::ptLineal].Pos);
    const QImage img = chart->grab().toImage();
    int darkest = 255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            darkest = std::min(darkest, img.pixelColor(at + QPoint(dx, dy)).lightness());
    EXPECT_LT(darkest, 200) << "the curve is drawn where the hidden point is";
}

TEST_F(DynamicsForm, DraggingTheCompressorPointMovesItsThresholdAtMostOncePer50ms) {
    Open(false);
    Block->SetComp_Enabled(true);
    TDyanmicChart* chart = Form->Chart();
    QWidget* vp = chart->viewport();
    const QPointF start = chart->Curve().Points[TDynamicCurve::ptCompressor].Pos;
    EXPECT_EQ(start, QPointF(-37.5, -37.5));
    auto at = [&](double x, double y) { return chart->PositionOf(QPointF(x, y)); };
    // One axis unit in pixels, for the rounding of the pointer.
    const double unit = std::abs(at(-37.5, -20).y() - at(-37.5, -21).y());
    ASSERT_GT(unit, 1.0);

    Mouse(vp, QEvent::MouseButtonPress, at(-36, -36));
    EXPECT_EQ(chart->SelectedPoint(), TDynamicCurve::ptCompressor);
    Mouse(vp, QEvent::MouseMove, at(-37.5, -20));
    EXPECT_NEAR(Block->Comp_Threshold(), -20, 1.0 / unit + 0.01);
    EXPECT_TRUE(chart->MoveTimer()->isActive());
    // A move within the 50 ms is not applied.
    Mouse(vp, QEvent::MouseMove, at(-37.5, -30));
    EXPECT_NEAR(Block->Comp_Threshold(), -20, 1.0 / unit + 0.01);
    EXPECT_EQ(WaitProcessingMessages([&] { return !chart->MoveTimer()->isActive(); }, 2000),
              TWaitResult::Done);
    Mouse(vp, QEvent::MouseMove, at(-37.5, -30));
    EXPECT_NEAR(Block->Comp_Threshold(), -30, 1.0 / unit + 0.01);
    // The chart redrew on the block's message.
    EXPECT_NEAR(chart->Curve().Points[TDynamicCurve::ptCompressor].Pos.y(), Block->Comp_Threshold(),
                1e-6);
    // Let go: later moves do nothing.
    Mouse(vp, QEvent::MouseButtonRelease, at(-37.5, -30));
    EXPECT_EQ(chart->SelectedPoint(), -1);
    const float kept = Block->Comp_Threshold();
    EXPECT_EQ(WaitProcessingMessages([&] { return !chart->MoveTimer()->isActive(); }, 2000),
              TWaitResult::Done);
    Mouse(vp, QEvent::MouseMove, at(-37.5, -50));
    EXPECT_EQ(Block->Comp_Threshold(), kept);
    // Only active points can be taken: with every stage off nothing is selected.
    Block->SetComp_Enabled(false);
    Mouse(vp, QEvent::MouseButtonPress, at(-36, -36));
    EXPECT_EQ(chart->SelectedPoint(), -1);
}

TEST(DynamicCurve, PointsAndSegmentsFollowTheStages) {
    auto b = CreateLimiterCompressor(false, DefaultVQCreators());
    b->SetGain(2);
    TDynamicCurve c = ComputeDynamicCurve(b.get());
    // Nothing enabled: a straight line shifted by the gain, moved onto the left edge.
    EXPECT_EQ(c.Points[TDynamicCurve::ptGate].Pos, QPointF(-80, -78));
    EXPECT_EQ(c.Points[TDynamicCurve::ptLimiter].Pos, QPointF(5, 7));
    EXPECT_EQ(c.Points[TDynamicCurve::ptCompressor].Pos, QPointF(-37.5, -35.5));
    EXPECT_EQ(c.Points[TDynamicCurve::ptLineal].Color, QColor(0xFFFFFFFFu));
    EXPECT_EQ(c.Curve.front(), QPointF(-80, -78));
    EXPECT_EQ(c.Curve.back(), QPointF(5, 7));
    EXPECT_TRUE(c.Dashed.empty());
    // Compressor 1:4 at -20 and limiter at -10: the limit is reached at r = 20, beyond the
    // chart, so the curve ends on the compressor segment at X = 5.
    b->SetGain(0);
    b->SetComp_Threshold(-20);
    b->SetComp_Ratio(4);
    b->SetComp_Enabled(true);
    b->SetLim_Threshold(-10);
    b->SetLimiter_Enabled(true);
    b->SetGateNoise_Ratio(2);
    b->SetGateNoise_Enabled(true);
    c = ComputeDynamicCurve(b.get());
    EXPECT_EQ(c.Points[TDynamicCurve::ptGate].Pos, QPointF(-50, -80));
    EXPECT_EQ(c.Points[TDynamicCurve::ptCompressor].Pos, QPointF(-20, -20));
    EXPECT_EQ(c.Points[TDynamicCurve::ptLimiter].Pos, QPointF(-10, -10));
    EXPECT_EQ(c.Curve.back(), QPointF(5, -20 + 0.25 * 25));
    EXPECT_EQ(c.Dashed, (std::vector<QPointF>{{-20, -20}, {-10, -10}, {5, -10}}));
    for (int i : {0, 2, 3})
        EXPECT_EQ(c.Points[std::size_t(i)].Color, QColor(0xFF808080u));
    // The dashed line belongs to the enabled limiter: without it there is none.
    b->SetLimiter_Enabled(false);
    c = ComputeDynamicCurve(b.get());
    EXPECT_EQ(c.Points[TDynamicCurve::ptCompressor].Pos, QPointF(-20, -20));
    EXPECT_TRUE(c.Dashed.empty());
}

TEST_F(DynamicsForm, CopyAndPasteCarryTheBlockAndAPictureOfTheChart) {
    InitializeClipboard();
    Clipboard()->Clear();
    Open(false);
    Block->SetComp_Threshold(-20);
    Block->SetComp_Ratio(3);
    Block->SetComp_Enabled(true);
    QTest::mouseClick(Find<QPushButton>("FCopyButton"), Qt::LeftButton);
    EXPECT_TRUE(Clipboard()->HasFormat(FindPart<IXMLEdit>(Block)->ClipboardFormat()));
    EXPECT_TRUE(Clipboard()->HasFormat(ClipboardBitmapFormat));

    IntfPtr<ILimiterCompressor> source = Block;
    std::unique_ptr<TFormLimiterCompressor> first = std::move(Form);
    Open(false);
    ASSERT_TRUE(Find<QPushButton>("FPasteButton")->isEnabled());
    QTest::mouseClick(Find<QPushButton>("FPasteButton"), Qt::LeftButton);
    EXPECT_EQ(Block->Comp_Threshold(), -20);
    EXPECT_EQ(Block->Comp_Ratio(), 3);
    EXPECT_TRUE(Block->Comp_Enabled());
    EXPECT_EQ(Find<QLineEdit>("CompressionEdit")->text(), QStringLiteral("3.00"));
    first.reset();
    Clipboard()->Clear();
}
