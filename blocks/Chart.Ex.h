// The chart classes every response chart of the device editors uses in place of Qt Charts'
// own: series that drop points outside the axes (widened by 1 on each side) and are filled
// with one replace() per redraw, and a chart that takes the host's look and repaints once
// when its last update ends.
#pragma once

#include <QChart>
#include <QLineSeries>
#include <QList>
#include <QPointF>
#include <QScatterSeries>
#include <QSize>

#include <functional>

class QWidget;

namespace korvel {

// The ranges a point must lie in: the axes' ranges widened by 1 on each side.
struct TChartRange {
    double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
    bool Contains(double AX, double AY) const {
        return AX >= XMin - 1 && AX <= XMax + 1 && AY >= YMin - 1 && AY <= YMax + 1;
    }
};

// Points collected for one series and handed to it at once.
class TSeriesFill {
public:
    explicit TSeriesFill(const TChartRange& ARange) : FRange(ARange) {}
    // The point's index, or -1 when it lies outside the range and is dropped.
    int AddXY(double AX, double AY);
    const QList<QPointF>& Points() const { return FPoints; }
    void Clear() { FPoints.clear(); }
    void Reserve(qsizetype ACount) { FPoints.reserve(ACount); }

private:
    TChartRange FRange;
    QList<QPointF> FPoints;
};

class TChart;

class TLineSeries : public QLineSeries {
    Q_OBJECT
public:
    explicit TLineSeries(QObject* AParent = nullptr) : QLineSeries(AParent) {}
    // The range of the axes the series is attached to (bottom and left).
    TChartRange Range() const;
    // Adds one point when it lies in the range (-1 otherwise): a replace() of its own; fill
    // many points through Fill().
    int AddXY(double AX, double AY);
    // Replaces all points by AFill's in one step.
    void Fill(const TSeriesFill& AFill) { replace(AFill.Points()); }
};

class TPointSeries : public QScatterSeries {
    Q_OBJECT
public:
    explicit TPointSeries(QObject* AParent = nullptr) : QScatterSeries(AParent) {}
    TChartRange Range() const;
    int AddXY(double AX, double AY);
    void Fill(const TSeriesFill& AFill) { replace(AFill.Points()); }
};

class TChart : public QChart {
    Q_OBJECT
public:
    TChart();
    void BeginUpdate() { ++FUpdating; }
    // Repaints when no update is pending any more.
    void EndUpdate();
    bool IsUpdating() const { return FUpdating > 0; }
    int Repaints() const { return FRepaints; }

private:
    int FUpdating = 0;
    int FRepaints = 0;
};

// The range of the first horizontal and vertical axes of ASeries.
TChartRange SeriesRange(QAbstractSeries* ASeries);

// Keeps AView's minimum size large enough for a plot of AMinPlot() with what AChart draws around
// its plot (axes, labels, titles, margins), as the chart lays it out: each time the plot area
// changes the minimum grows when it must, never shrinks. The chart's own size is the measure,
// since the view may already have a new size the chart has not laid out yet.
void KeepMinimumPlot(QWidget* AView, QChart* AChart, std::function<QSize()> AMinPlot);

} // namespace korvel
