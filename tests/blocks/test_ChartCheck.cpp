// The chart check of the layout tests (tests/support/ChartCheck.h) on small windows that show
// one fault each: a chart whole and readable passes; a chart its parent cuts, a chart a later
// widget covers, and a chart whose labels Qt Charts shortens (with "..." or "…") are reported.
#include "blocks/BlockForms.h"
#include "blocks/XOver.Chart.h"
#include "blocks/XOver.Form.h"
#include "blocks/XOver.Impl.h"
#include "tests/support/ChartCheck.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QTest>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QtMath>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace korvel;

namespace {

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
    }
}

// A chart of the transfer kind: both axes -80 .. 5 dB, a label every 10 dB.
QChartView* TransferChart(QWidget* AParent, const QString& AInputTitle = {}) {
    auto* chart = new QChart();
    auto* x = new QValueAxis(chart);
    auto* y = new QValueAxis(chart);
    for (QValueAxis* a : {x, y}) {
        a->setRange(-80, 5);
        a->setLabelFormat(QStringLiteral("%d"));
        a->setTickType(QValueAxis::TicksDynamic);
        a->setTickAnchor(0);
        a->setTickInterval(10);
    }
    x->setTitleText(AInputTitle);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    chart->legend()->hide();
    auto* view = new QChartView(chart, AParent);
    view->setObjectName(QStringLiteral("Transfer"));
    return view;
}

struct TCase {
    const char* Name;
    // Builds the window's content; the window is 700 x 500.
    std::function<void(QWidget* AWindow)> Build;
    // What the one fault says, or nothing for a window without faults.
    const char* Fault;
};

} // namespace

TEST(ChartCheck, SeesAChartCutCoveredOrShortened) {
    const TCase cases[] = {
        {"whole",
         [](QWidget* w) {
             auto* box = new QVBoxLayout(w);
             box->addWidget(new TXOverGraph(w));
         },
         nullptr},
        {"cut by its parent",
         [](QWidget* w) {
             // A page of fixed height, as a tab page is, holding a chart taller than itself.
             auto* page = new QWidget(w);
             page->setObjectName(QStringLiteral("Page"));
             page->setGeometry(0, 0, 700, 200);
             auto* chart = new TXOverGraph(page);
             chart->setGeometry(0, 0, 600, 400);
         },
         "lies outside its parents: 600 x 200 visible"},
        {"covered by a later sibling of its parent",
         [](QWidget* w) {
             auto* page = new QWidget(w);
             page->setGeometry(0, 0, 700, 500);
             auto* chart = new TXOverGraph(page);
             chart->setGeometry(0, 0, 600, 400);
             auto* panel = new QWidget(w);
             panel->setObjectName(QStringLiteral("ResponsePanel"));
             panel->setAutoFillBackground(true);
             panel->setGeometry(0, 300, 700, 200);
         },
         "is covered by ResponsePanel over 600 x 100"},
        {"labels shortened with three periods",
         [](QWidget* w) { TransferChart(w)->setGeometry(0, 0, 260, 400); }, "...\""},
        {"a title shortened with the ellipsis",
         [](QWidget* w) {
             TransferChart(w, QStringLiteral("Input\u2026"))->setGeometry(0, 0, 600, 400);
         },
         "cuts 1 of its texts, as \"Input\u2026\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto window = std::make_unique<QWidget>();
        window->resize(700, 500);
        c.Build(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        Settle();
        const std::vector<std::string> faults = test::ChartFaults(window.get());
        if (!c.Fault) {
            EXPECT_TRUE(faults.empty()) << faults.front();
            continue;
        }
        EXPECT_EQ(faults.size(), 1u) << (faults.empty() ? std::string() : faults.back());
        if (faults.empty()) continue;
        EXPECT_NE(faults.front().find(c.Fault), std::string::npos) << faults.front();
    }
}

// The crossover editor's chart keeps the room its plot needs with what it draws around it,
// measured when the chart has laid itself out: not more, whatever sizes its view went through
// before it did.
TEST(FilterChart, KeepsTheRoomItsPlotNeedsAndNoMore) {
    BindBlockForms();
    IntfPtr<IXOver> x = CreateXOver(DefaultVQCreators(), GetFrequencyGen());
    std::unique_ptr<QWidget> form(FindPart<IInstForm>(x.get())->CreateNewForm(true));
    auto* editor = dynamic_cast<TFormXOver*>(form.get());
    ASSERT_TRUE(editor);
    TFilterGraph* chart = editor->Chart();
    // Placed and sized while hidden, as a host places it, the chart lays itself out at the
    // size it was made with before its view is first shown at the form's size.
    Settle();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    Settle();
    for (const QSize size : {form->size(), QSize(300, 200), QSize(1400, 900)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        form->resize(size);
        Settle();
        const QRectF plot = chart->chart()->plotArea();
        const QSizeF around = chart->chart()->size() - plot.size();
        EXPECT_LE(chart->minimumHeight(), TFilterGraph::MinPlotHeight + qCeil(around.height()) + 1);
        EXPECT_LE(chart->minimumWidth(), TFilterGraph::MinPlotWidth + qCeil(around.width()) + 1);
        EXPECT_GE(plot.height(), TFilterGraph::MinPlotHeight - 1);
        EXPECT_GE(plot.width(), TFilterGraph::MinPlotWidth - 1);
    }
    form.reset();
}
