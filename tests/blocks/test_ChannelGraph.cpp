// The channel graph on the offscreen platform: series and check boxes per channel, the sum it
// draws (each block's level for the channel's index, each response for channel 0), points
// beyond the axes dropped, names, selection and direction.
#include "ChannelTestSupport.h"

#include "blocks/ChannelGraph.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QChartView>
#include <QGroupBox>
#include <QLayout>
#include <QTest>
#include <QValueAxis>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

class ChannelGraphTest : public ::testing::Test {
protected:
    ChannelGraphTest() : Dev(2, 3) {}
    void SetUp() override { Graph.show(); }
    void TearDown() override { Graph.SetInstOwner(nullptr); }

    TChanneledDevice Dev;
    TChannelGraph Graph;
};

} // namespace

TEST(ChartEx, PointsBeyondTheAxesWidenedByOneAreDropped) {
    TChart chart;
    auto* x = new QValueAxis(&chart);
    x->setRange(20, 20000);
    auto* y = new QValueAxis(&chart);
    y->setRange(-40, 24);
    chart.addAxis(x, Qt::AlignBottom);
    chart.addAxis(y, Qt::AlignLeft);
    auto* s = new TLineSeries();
    chart.addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
    EXPECT_EQ(s->AddXY(1000, 30), -1); // a +30 dB point
    EXPECT_EQ(s->AddXY(1000, 25), 0);
    EXPECT_EQ(s->AddXY(18.5, 0), -1);
    EXPECT_EQ(s->AddXY(19, -41), 1);
    EXPECT_EQ(s->AddXY(20001, -41.5), -1);
    EXPECT_EQ(s->count(), 2);

    chart.BeginUpdate();
    chart.BeginUpdate();
    chart.EndUpdate();
    EXPECT_EQ(chart.Repaints(), 0);
    chart.EndUpdate();
    EXPECT_EQ(chart.Repaints(), 1);
}

TEST_F(ChannelGraphTest, FormAndControls) {
    EXPECT_EQ(Graph.size(), QSize(640, 480));
    auto* gb = Graph.findChild<QGroupBox*>("CheckBoxesGB");
    ASSERT_NE(gb, nullptr);
    EXPECT_EQ(gb->title(), "Channels");
    EXPECT_EQ(gb->width(), 116);
    ASSERT_NE(Graph.findChild<QChartView*>("ChannelChart"), nullptr);
    EXPECT_EQ(Graph.ChIndex(), -1);
    EXPECT_FALSE(Graph.Chart()->legend()->isVisible());
}

// Per channel: the levels of its blocks for the channel's index plus each response of
// channel 0, over the grid of the first block that has one; a point above 25 dB is dropped.
TEST_F(ChannelGraphTest, DrawsTheSumOfEachChannelsBlocks) {
    IntfPtr<TFakeGainBlock> gain = TIaAObject::Create<TFakeGainBlock>(2.0f);
    IntfPtr<TFakeResponseBlock> eq =
        TIaAObject::Create<TFakeResponseBlock>([](int j) { return j < 400 ? -1.0f : 27.0f; });
    IntfPtr<TFakeResponseBlock> xo =
        TIaAObject::Create<TFakeResponseBlock>([](int j) { return 0.5f * (j % 2); });
    IChannel* out1 = Dev.Set->getOutputs(1).get();
    out1->AddBlock(gain->Inst);
    out1->AddBlock(eq->Inst);
    out1->AddBlock(xo->Inst);
    Dev.Set->getOutputs(0)->AddBlock(gain->Inst); // no grid: an empty line

    Graph.SetInstOwner(Dev.Inst);
    Graph.SelectDirection(ctOutput);
    ASSERT_EQ(Graph.SeriesCount(), 3);
    EXPECT_EQ(Graph.Series(0)->count(), 0);
    EXPECT_EQ(Graph.Series(2)->count(), 0);
    TLineSeries* s = Graph.Series(1);
    // The gain block answers 2 + the index it is asked for: 3 for output 1.
    ASSERT_EQ(s->count(), 400) << "points at 3 + 27 = 30 dB are dropped";
    const float* f = eq->Grid->getResponseFrecArray();
    for (int j = 0; j < 400; ++j) {
        ASSERT_FLOAT_EQ(s->at(j).x(), f[j]);
        ASSERT_FLOAT_EQ(s->at(j).y(), 3.0f - 1.0f + 0.5f * (j % 2));
    }
    for (int c : eq->AskedChannels)
        ASSERT_EQ(c, 0);
    EXPECT_EQ(s->color(), TChannelGraph::SeriesColor(1));

    // A change redraws one channel.
    gain->GainDB = -10.0f;
    Graph.ChannelChanged(1);
    int inRange = 0; // the grid runs to 24 kHz, the axis to 20 kHz (+1)
    for (int j = 0; j < 500; ++j)
        inRange += f[j] <= 20001.0f;
    ASSERT_EQ(Graph.Series(1)->count(), inRange);
    ASSERT_GT(inRange, 400) << "the points past 400 are in range now";
    for (int j = 0; j < inRange; ++j) {
        ASSERT_FLOAT_EQ(Graph.Series(1)->at(j).x(), f[j]) << j;
        ASSERT_FLOAT_EQ(Graph.Series(1)->at(j).y(),
                        -9.0f + (j < 400 ? -1.0f : 27.0f) + 0.5f * (j % 2))
            << j;
    }
}

TEST_F(ChannelGraphTest, CheckBoxesFollowNamesAndShowOrHideTheirLine) {
    Graph.SetInstOwner(Dev.Inst);
    Graph.SelectDirection(ctInput);
    ASSERT_EQ(Graph.SeriesCount(), 2);
    auto* box1 = Graph.findChild<QCheckBox*>("ChannelCheckBox1");
    ASSERT_NE(box1, nullptr);
    EXPECT_EQ(box1->text(), "Output 2");
    EXPECT_TRUE(box1->isChecked());
    EXPECT_EQ(box1->property("Tag").toInt(), 1);
    // Made last first: the first channel's box is on top.
    QLayout* boxes = Graph.CheckBoxesGB->layout();
    EXPECT_LT(boxes->indexOf(Graph.CheckBox(0)), boxes->indexOf(box1));

    Dev.Set->getInputs(1)->SetChName("Bass DI");
    EXPECT_EQ(box1->text(), "Bass DI");
    Dev.Set->getOutputs(1)->SetChName("Other direction");
    EXPECT_EQ(box1->text(), "Bass DI");

    QTest::mouseClick(box1, Qt::LeftButton, {}, QPoint(5, box1->height() / 2));
    EXPECT_FALSE(box1->isChecked());
    EXPECT_FALSE(Graph.Series(1)->isVisible());
    EXPECT_TRUE(Graph.Series(0)->isVisible());
}

TEST_F(ChannelGraphTest, SelectionAndDirection) {
    Graph.SetInstOwner(Dev.Inst);
    Graph.SelectDirection(ctOutput);
    Graph.SelectChannel(2);
    EXPECT_EQ(Graph.ChIndex(), 2);
    EXPECT_EQ(Graph.Series(2)->pen().width(), 3);
    Graph.SelectChannel(0);
    EXPECT_EQ(Graph.Series(2)->pen().width(), 1);
    EXPECT_EQ(Graph.Series(0)->pen().width(), 3);
    Graph.SelectDirection(ctInput);
    EXPECT_EQ(Graph.SeriesCount(), 2);
    Graph.SelectDirection(ctOthers);
    EXPECT_EQ(Graph.SeriesCount(), 0);
    EXPECT_EQ(Graph.findChildren<QCheckBox*>().size(), 0);
}
