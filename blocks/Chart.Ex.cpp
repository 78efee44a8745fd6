/*
 * Implements the range-checked series and the batched-repaint chart. A series' range comes from
 * the first horizontal and vertical axes attached to it, and points outside that range widened by
 * 1 are refused. TChart counts nested updates and repaints when the outermost one ends.
 */
#include "blocks/Chart.Ex.h"

#include "blocks/Globals.Intf.h"
#include "foundation/SafeCall.h"

#include <QLogValueAxis>
#include <QValueAxis>
#include <QWidget>
#include <QtMath>

namespace korvel {

namespace {

// Only value and log axes have a range. For any other kind the outputs stay untouched, and
// returning false lets SeriesRange keep looking.
bool AxisRange(const QAbstractAxis* AAxis, double& AMin, double& AMax) {
    if (auto* v = qobject_cast<const QValueAxis*>(AAxis)) {
        AMin = v->min();
        AMax = v->max();
        return true;
    }
    if (auto* l = qobject_cast<const QLogValueAxis*>(AAxis)) {
        AMin = l->min();
        AMax = l->max();
        return true;
    }
    return false;
}

// Appends the point to the series when it lies in its range.
template <class S> int AddInRange(S* ASeries, double AX, double AY) {
    if (!ASeries->Range().Contains(AX, AY)) return -1;
    ASeries->append(AX, AY);
    return static_cast<int>(ASeries->count() - 1);
}

} // namespace

int TSeriesFill::AddXY(double AX, double AY) {
    if (!FRange.Contains(AX, AY)) return -1;
    FPoints.append(QPointF(AX, AY));
    return static_cast<int>(FPoints.size() - 1);
}

// A direction with no such axis keeps 0..0, so only values between -1 and 1 pass on it.
TChartRange SeriesRange(QAbstractSeries* ASeries) {
    TChartRange r;
    bool x = false, y = false;
    for (QAbstractAxis* a : ASeries->attachedAxes()) {
        if (!x && a->orientation() == Qt::Horizontal) x = AxisRange(a, r.XMin, r.XMax);
        if (!y && a->orientation() == Qt::Vertical) y = AxisRange(a, r.YMin, r.YMax);
    }
    return r;
}

TChartRange TLineSeries::Range() const {
    return SeriesRange(const_cast<TLineSeries*>(this));
}

int TLineSeries::AddXY(double AX, double AY) {
    return AddInRange(this, AX, AY);
}

TChartRange TPointSeries::Range() const {
    return SeriesRange(const_cast<TPointSeries*>(this));
}

int TPointSeries::AddXY(double AX, double AY) {
    return AddInRange(this, AX, AY);
}

TChart::TChart() {
    if (GetGraphPainter)
        if (IntfPtr<IGraphPainter> painter = GetGraphPainter()) painter->PaintChart(this);
}

void TChart::EndUpdate() {
    // An unmatched EndUpdate is ignored. After two BeginUpdates, only the second EndUpdate
    // repaints and counts a repaint.
    if (FUpdating <= 0) return;
    if (--FUpdating == 0) {
        ++FRepaints;
        update();
    }
}

namespace {

void GrowMinimumForPlot(QWidget* AView, const QChart* AChart, const QRectF& APlot, QSize AMinPlot) {
    const QSizeF chart = AChart->size();
    if (APlot.isEmpty() || chart.isEmpty()) return;
    // Example: a 600x400 chart with a 520x340 plot draws 80x60 around it, so a 300x200 minimum
    // plot asks for at least 380x260.
    const QSize around(qCeil(chart.width() - APlot.width()),
                       qCeil(chart.height() - APlot.height()));
    const QSize wanted = (AMinPlot + around).expandedTo(AView->minimumSize());
    if (wanted != AView->minimumSize()) AView->setMinimumSize(wanted);
}

} // namespace

void KeepMinimumPlot(QWidget* AView, QChart* AChart, std::function<QSize()> AMinPlot) {
    QObject::connect(AChart, &QChart::plotAreaChanged, AView,
                     [AView, AChart, minPlot = std::move(AMinPlot)](const QRectF& APlot) {
                         GuardedCall("Chart plot room",
                                     [&] { GrowMinimumForPlot(AView, AChart, APlot, minPlot()); });
                     });
}

} // namespace korvel
