// TDyanmicChart: the transfer curve of a dynamics block, output level against input level
// (both axes -80..5 dB, make-up gain included), with the gate, lineal, compressor and limiter
// points. The operator drags an active point with the left button; the block limits the value
// and the chart redraws on its message. At most one move is applied per 50 ms.
#pragma once

#include "blocks/Chart.Ex.h"
#include "blocks/Dynamics.Intf.h"

#include <QChartView>
#include <QColor>
#include <QTimer>

#include <array>
#include <vector>

class QValueAxis;

namespace korvel {

// The drawing of one block's curve.
struct TDynamicCurve {
    enum { ptGate = 0, ptLineal = 1, ptCompressor = 2, ptLimiter = 3 };
    struct TPoint {
        QPointF Pos;
        bool Enabled = false; // its stage is active: drawn grey, labelled, draggable
        QColor Color;
    };
    std::array<TPoint, 4> Points;
    std::vector<QPointF> Curve;
    std::vector<QPointF> Dashed; // the compressor line, with compressor and limiter enabled
    // The first threshold (input level where the gate segment ends), without the gain.
    double FirstThreshold = 5;
};

TDynamicCurve ComputeDynamicCurve(ILimiterCompressor* ABlock);

class TDyanmicChart : public QChartView {
    Q_OBJECT
public:
    explicit TDyanmicChart(QWidget* AParent = nullptr);
    ~TDyanmicChart() override;

    // The block to draw (its ILimiterCompressor part); the chart redraws on msgDynamicChanged
    // and msgInstUpdated of the instance.
    void SetInstOwner(IInstance* AOwner);
    ILimiterCompressor* Block() const { return FBlock.get(); }
    void Redraw();

    const TDynamicCurve& Curve() const { return FCurve; }
    // -1 when no point is held.
    int SelectedPoint() const { return FSelected; }
    // The widget position of a point given in axis values.
    QPoint PositionOf(const QPointF& AValue);
    QTimer* MoveTimer() const { return FMoveTimer; }

    // Applies a drag of the held point to the pointer at AValue (axis values): a threshold, or
    // the gate's ratio, which the block then limits.
    void DragTo(const QPointF& AValue);

    // Room for a plot whose axes show every label whole (MinPlot) with what the chart draws
    // around it: a form never squeezes the chart below it.
    QSize MinPlot() const;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void Unregister();
    QPointF ValueAt(const QPointF& APos);

    TChart* FChart = nullptr;
    QValueAxis* FAxisX = nullptr;
    QValueAxis* FAxisY = nullptr;
    TLineSeries* FIdentity = nullptr;
    TLineSeries* FCurveSeries = nullptr;
    TLineSeries* FDashed = nullptr;
    std::array<QScatterSeries*, 4> FPointSeries{};
    TDynamicCurve FCurve;
    IInstance* FInstance = nullptr; // not counted: the form that holds the chart watches it
    IntfPtr<IMsgServer> FServer;
    IntfPtr<ILimiterCompressor> FBlock;
    int FSelected = -1;
    QTimer* FMoveTimer = nullptr;
};

} // namespace korvel
