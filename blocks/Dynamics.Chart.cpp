/*
 * Computes the transfer curve of a dynamics block in dB and draws it with Qt Charts, and lets the
 * operator drag the curve's points to change the block. ComputeDynamicCurve turns the block's
 * gain, thresholds and ratios into the polyline, the dashed compressor line and the four stage
 * points. Redraw copies that result into the series and keeps it in FCurve, which the mouse
 * handlers hit-test and DragTo reads back. SetInstOwner picks the block and registers handlers
 * that redraw on its messages, and the destructor unregisters them. A press holds the nearest
 * enabled point, moves feed DragTo at most once per timer interval, and release or leaving the
 * view drops the point.
 */
#include "blocks/Dynamics.Chart.h"

#include "foundation/SafeCall.h"

#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// Point colours; Redraw compares against HiddenColor to leave out the lineal point when its stage
// is not allowed.
const QColor EnabledColor(0xFF808080u);
const QColor DisabledColor(0xFFD3D3D3u);
const QColor HiddenColor(0xFFFFFFFFu);
// Fixed input levels for disabled placeholders: the compressor sits at CompShownLineal when a
// lineal stage is allowed, beside LinealShown, and at CompShown otherwise.
constexpr double LinealShown = -51.666667;
constexpr double CompShownLineal = -23.333333;
constexpr double CompShown = -37.5;
// Indexed by TDynamicCurve's pt constants; the lineal entry is empty, so Redraw never labels that
// point.
const char* const PointLabels[4] = {"Noise Gate", "", "Compressor", "Limiter"};

} // namespace

// A null block gives a default curve with no vertices. Otherwise every point is (input dB, output
// dB), and unity stretches have output = input + gain.
TDynamicCurve ComputeDynamicCurve(ILimiterCompressor* ABlock) {
    TDynamicCurve c;
    if (!ABlock) return c;
    const double g = ABlock->Gain();
    const bool gate = ABlock->GateNoise_Enabled();
    const bool allow = ABlock->Lineal_Allow();
    const bool lineal = allow && ABlock->Lineal_Enabled();
    const bool comp = ABlock->Comp_Enabled();
    const bool lim = ABlock->Limiter_Enabled();
    const double lt = ABlock->Lineal_Threshold();
    const double ct = ABlock->Comp_Threshold();
    const double ratio = ABlock->Comp_Ratio();
    const double limT = ABlock->Lim_Threshold();

    // 1. The first threshold and the gate's slope.
    const double a = lineal ? lt : comp ? ct : lim ? limT : 5.0;
    // The first threshold belongs to the first active stage in the order lineal, compressor,
    // limiter, or is the right edge at 5 dB; b is the output there. The gate slope is the ratio
    // clamped to at least 1.
    const double b = a + g;
    const double s = gate ? std::max(1.0, double(ABlock->GateNoise_Ratio())) : 1.0;
    c.FirstThreshold = a;
    // 2. The gate point, moved onto the left edge when it falls outside.
    QPointF p0(a - (b + 80) / s, -80);
    // p0 is where the gate segment, falling from (a, b) with slope s, reaches output -80. Example:
    // a = -20, gain 0, s = 2 gives x = -20 - 60 / 2 = -50. With s = 1 and gain 10, x = -90 lies
    // past the axis, so the point slides along the same line to x = -80: f = (-80 + 10) / (-90 +
    // 20) = 1, giving (-80, -70).
    if (p0.x() < -80) {
        const double e = a;
        const double f = (-80 - b) / (p0.x() - e);
        p0 = QPointF(-80, b + f * (-80 - e));
    }
    c.Points[TDynamicCurve::ptGate] = {p0, gate, gate ? EnabledColor : DisabledColor};
    // The gate point always starts the curve; with the gate off, s = 1 makes its segment unity
    // gain.
    c.Curve.push_back(p0);
    // 3. The lineal point.
    if (allow) {
        // Only an allowed and enabled lineal stage adds a vertex. Otherwise its point is a
        // placeholder at a fixed input, grey when allowed but off and hidden when not allowed.
        if (lineal) {
            c.Points[TDynamicCurve::ptLineal] = {QPointF(lt, lt + g), true, EnabledColor};
            c.Curve.emplace_back(lt, lt + g);
        } else {
            c.Points[TDynamicCurve::ptLineal] = {QPointF(LinealShown, g + LinealShown), false,
                                                 DisabledColor};
        }
    } else {
        c.Points[TDynamicCurve::ptLineal] = {QPointF(LinealShown, g + LinealShown), false,
                                             HiddenColor};
    }
    // 4. The compressor point.
    if (comp) {
        c.Points[TDynamicCurve::ptCompressor] = {QPointF(ct, ct + g), true, EnabledColor};
        c.Curve.emplace_back(ct, ct + g);
    } else {
        // A disabled compressor is shown at a fixed input and adds no vertex, so the curve runs
        // straight past it.
        const double x = allow ? CompShownLineal : CompShown;
        c.Points[TDynamicCurve::ptCompressor] = {QPointF(x, g + x), false, DisabledColor};
    }
    // 5. The limiter point: where the output reaches the limit.
    const double L = lim ? limT : 5.0;
    // r is the input level at which the compressed output reaches the limit L: above ct, each dB
    // of output takes ratio dB of input. Example: ct = -30, ratio 2, L = 0 gives r = 30 * 2 - 30 =
    // 30. Without a limiter, L is the right edge, 5.
    const double r = comp ? (L - ct) * ratio + ct : L;
    const double sl = g + L;
    const bool moved = r > 5;
    QPointF end(r, sl);
    // When r lies past the right edge, the end point moves to x = 5 along the line from the
    // compressor point to (r, sl). Continuing the example with gain 0: slope 30 / 60 = 0.5, so end
    // = (5, -30 + 0.5 * 35) = (5, -12.5), and no flat stretch follows.
    if (moved) {
        const double b2 = ct + g;
        end = QPointF(5, b2 + (sl - b2) / (r - ct) * (5 - ct));
    }
    if (!lim) {
        c.Points[TDynamicCurve::ptLimiter] = {QPointF(5, g + 5), false, DisabledColor};
        c.Curve.push_back(end);
    } else {
        // An enabled limiter point sits at its threshold on the input axis and at the limit on the
        // output axis. When the end was not moved, the curve runs flat at the limit out to x = 5.
        c.Points[TDynamicCurve::ptLimiter] = {QPointF(limT, sl), true, EnabledColor};
        c.Curve.push_back(end);
        if (!moved) c.Curve.emplace_back(5, sl);
    }
    // The dashed compressor line, from the compressor point on through the enabled limiter.
    if (comp && lim) {
        // Unity slope from the compressor point up to the limit, then along the limit to where the
        // compressed curve meets it, clipped at 5.
        c.Dashed.emplace_back(ct, ct + g);
        c.Dashed.emplace_back(L, sl);
        c.Dashed.emplace_back(std::min(r, 5.0), sl);
    }
    // Vertices were added by stage, not by input level, for example when a lineal threshold lies
    // above the compressor's. Sorting by x keeps the line monotone, and the stable sort keeps
    // equal-x points in the order they were added.
    std::stable_sort(c.Curve.begin(), c.Curve.end(),
                     [](const QPointF& x, const QPointF& y) { return x.x() < y.x(); });
    return c;
}

TDyanmicChart::TDyanmicChart(QWidget* AParent) : QChartView(AParent) {
    setObjectName(QStringLiteral("DynamicChart"));
    FChart = new TChart();
    FChart->legend()->hide();
    FChart->setBackgroundRoundness(0);
    FChart->setAnimationOptions(QChart::NoAnimation);
    // The axes' labels need little beyond them; above and right of the plot the points'
    // labels ("Limiter" at the top corner) keep the chart's usual room.
    {
        const QMargins usual = FChart->margins();
        FChart->setMargins(QMargins(6, usual.top(), usual.right(), 6));
    }
    FAxisX = new QValueAxis(FChart);
    // Both axes span -80..5 with ticks every 10 anchored at 0: nine labels, -80 to 0.
    FAxisX->setRange(-80, 5);
    FAxisY = new QValueAxis(FChart);
    FAxisY->setRange(-80, 5);
    for (QValueAxis* a : {FAxisX, FAxisY}) {
        a->setLabelFormat(QStringLiteral("%d"));
        a->setTickType(QValueAxis::TicksDynamic);
        a->setTickAnchor(0);
        a->setTickInterval(10);
    }
    FChart->addAxis(FAxisX, Qt::AlignBottom);
    FChart->addAxis(FAxisY, Qt::AlignLeft);
    // Every series shares both axes, which lets ValueAt and PositionOf map through FCurveSeries
    // alone.
    auto attach = [this](QAbstractSeries* s) {
        FChart->addSeries(s);
        s->attachAxis(FAxisX);
        s->attachAxis(FAxisY);
    };
    FIdentity = new TLineSeries(FChart);
    FIdentity->setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1));
    attach(FIdentity);
    // Output equal to input across the plot, as a reference line.
    FIdentity->replace(QList<QPointF>{QPointF(-80, -80), QPointF(5, 5)});
    FCurveSeries = new TLineSeries(FChart);
    FCurveSeries->setPen(QPen(QColor(0x1f, 0x77, 0xb4), 2));
    attach(FCurveSeries);
    FDashed = new TLineSeries(FChart);
    FDashed->setPen(QPen(QColor(0xff, 0x7f, 0x0e), 1, Qt::DashLine));
    attach(FDashed);
    // One scatter series per point, indexed like TDynamicCurve::Points. The label format is the
    // plain name, so labels show text rather than coordinates.
    for (int i = 0; i < 4; ++i) {
        auto* s = new QScatterSeries(FChart);
        s->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        s->setMarkerSize(11);
        s->setPointLabelsFormat(QString::fromLatin1(PointLabels[i]));
        s->setPointLabelsClipping(false);
        attach(s);
        FPointSeries[std::size_t(i)] = s;
    }
    // The view's own first chart is released, not freed, when it takes another.
    QChart* first = chart();
    setChart(FChart);
    delete first;
    // The view starts from a minimum that holds the plot's labels and widens it once the chart
    // has laid out its axes and the room they take is known.
    setMinimumSize(minimumSizeHint());
    KeepMinimumPlot(this, FChart, [this] { return MinPlot(); });
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
    setMouseTracking(true);
    // Drag throttle: mouseMoveEvent applies a move only while this single-shot timer is idle, then
    // starts it.
    FMoveTimer = new QTimer(this);
    FMoveTimer->setInterval(50);
    FMoveTimer->setSingleShot(true);
    // Draws the empty state until SetInstOwner supplies a block.
    Redraw();
}

TDyanmicChart::~TDyanmicChart() {
    // Removes the server's handlers, since they capture this.
    GuardedCall("TDyanmicChart.Destroy", [&] { Unregister(); });
}

void TDyanmicChart::Unregister() {
    // All three handlers were registered under TMsgOwner(this), so one call drops them; the server
    // reference is then released.
    if (FServer) FServer->UnregisterMsgOwner(TMsgOwner(this));
    FServer.reset();
}

void TDyanmicChart::SetInstOwner(IInstance* AOwner) {
    // Drops the previous server's handlers, and any held point, before taking the new instance.
    Unregister();
    FInstance = AOwner;
    FBlock = FindPart<ILimiterCompressor>(AOwner);
    FSelected = -1;
    if (FInstance) FServer = FInstance->MsgServer();
    if (FServer) {
        // Reads the first parameter as a pointer to a pointer and redraws only when it names this
        // chart's block or instance, so messages for other blocks on the same server are ignored.
        auto redraw = [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
            if (AParams.empty() || !AParams[0]) return;
            const void* p = *static_cast<void* const*>(AParams[0]);
            if (p == static_cast<void*>(FBlock.get()) || p == static_cast<void*>(FInstance))
                Redraw();
        };
        FServer->RegisterMsgHandler(msgDynamicChanged, redraw, TMsgOwner(this), nullptr);
        FServer->RegisterMsgHandler(msgInstUpdated, redraw, TMsgOwner(this), nullptr);
        FServer->RegisterMsgHandler(
            msgInstDestroying,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                if (!AParams.empty() && AParams[0] &&
                    *static_cast<IInstance* const*>(AParams[0]) == FInstance) {
                    // The block reference and the uncounted instance pointer are dropped before
                    // they go stale, and the chart redraws empty.
                    FBlock.reset();
                    FInstance = nullptr;
                    Redraw();
                }
            },
            TMsgOwner(this), nullptr);
    }
    // Redraws at once, for the new block or empty when there is none.
    Redraw();
}

namespace {

// How many labels a value axis with dynamic ticks shows.
int LabelCount(const QValueAxis* AAxis) {
    // Counts the multiples of the interval, measured from the anchor, that fall within the range;
    // the 1e-9 margins keep an end lying exactly on a tick from being lost to rounding. Example:
    // -80..5, anchor 0, step 10: floor(0.5) = 0 and ceil(-8) = -8, giving 9. A non-positive
    // interval counts only the two ends.
    const double step = AAxis->tickInterval();
    if (step <= 0) return 2;
    const double anchor = AAxis->tickAnchor();
    return static_cast<int>(std::floor((AAxis->max() - anchor) / step + 1e-9) -
                            std::ceil((AAxis->min() - anchor) / step - 1e-9)) +
           1;
}

// Qt Charts gives each label its share of the axis' length less a padding of 4 on either
// side, and shortens the label to fit that share.
constexpr int LabelPadding = 4;

} // namespace

QSize TDyanmicChart::MinPlot() const {
    const QFontMetrics x(FAxisX->labelsFont());
    const QFontMetrics y(FAxisY->labelsFont());
    // The widest label of an axis from -80 to 5 dB, with a pixel either side for rounding.
    const QString widest = QStringLiteral("-80");
    // One share per label: text width, padding on both sides and 2 pixels across; one line plus
    // padding per label down. Example: "-80" 18 pixels wide gives 9 * (18 + 8 + 2) = 252.
    return {LabelCount(FAxisX) * (x.horizontalAdvance(widest) + 2 * LabelPadding + 2),
            LabelCount(FAxisY) * (y.height() + LabelPadding)};
}

QSize TDyanmicChart::minimumSizeHint() const {
    // Beside the plot: the widest label of the left axis, the chart's margins and paddings;
    // below it a label row.
    const QFontMetrics labels(FAxisY->labelsFont());
    const QMargins m = FChart->margins();
    const int sides = m.left() + m.right() + 2 * (frameWidth() + 2 * LabelPadding);
    const int ends = m.top() + m.bottom() + 2 * (frameWidth() + 2 * LabelPadding);
    return MinPlot() +
           QSize(labels.horizontalAdvance(QStringLiteral("-80")) + sides, labels.height() + ends);
}

void TDyanmicChart::Redraw() {
    FChart->BeginUpdate();
    // FCurve is kept as well as drawn, because the mouse handlers hit-test its Points and DragTo
    // reads its FirstThreshold.
    FCurve = ComputeDynamicCurve(FBlock.get());
    const bool has = bool(FBlock);
    // Without a block the curve is cleared; Dashed is already empty then, since the curve of a
    // null block is the default one.
    FCurveSeries->replace(has ? QList<QPointF>(FCurve.Curve.begin(), FCurve.Curve.end())
                              : QList<QPointF>());
    FDashed->replace(QList<QPointF>(FCurve.Dashed.begin(), FCurve.Dashed.end()));
    for (int i = 0; i < 4; ++i) {
        QScatterSeries* s = FPointSeries[std::size_t(i)];
        const TDynamicCurve::TPoint& p = FCurve.Points[std::size_t(i)];
        s->setColor(p.Color);
        s->setBorderColor(QColor(0x40, 0x40, 0x40));
        // Labels show only for enabled stages with a non-empty name.
        s->setPointLabelsVisible(p.Enabled && *PointLabels[i]);
        // The hidden point keeps its place but is not drawn: a white disc would cut the curve
        // (and the chart's background need not be white).
        const bool drawn = has && p.Color != HiddenColor;
        s->replace(drawn ? QList<QPointF>{p.Pos} : QList<QPointF>());
    }
    FChart->EndUpdate();
}

QPointF TDyanmicChart::ValueAt(const QPointF& APos) {
    // Widget position to scene to axis values, using the axes FCurveSeries shares with the others.
    return FChart->mapToValue(mapToScene(APos.toPoint()), FCurveSeries);
}

QPoint TDyanmicChart::PositionOf(const QPointF& AValue) {
    return mapFromScene(FChart->mapToPosition(AValue, FCurveSeries));
}

void TDyanmicChart::DragTo(const QPointF& AValue) {
    // Nothing happens without a block or a held point.
    if (!FBlock || FSelected < 0) return;
    const double g = FBlock->Gain();
    // A point's height is its threshold plus the gain, so the gain is taken off; for threshold
    // points only the pointer's height counts.
    const double y = AValue.y() - g;
    switch (FSelected) {
    case TDynamicCurve::ptLineal:
        FBlock->SetLineal_Threshold(float(y));
        break;
    case TDynamicCurve::ptCompressor:
        FBlock->SetComp_Threshold(float(y));
        break;
    case TDynamicCurve::ptLimiter:
        FBlock->SetLim_Threshold(float(y));
        break;
    case TDynamicCurve::ptGate: {
        // Inverts the gate point's formula: with b = a + g, x = a - (a + g + 80) / s gives s = (a
        // + g + 80) / (a - x). Example: a = -20, g = 0, pointer at -50: s = 60 / 30 = 2. A pointer
        // at or right of the threshold uses d = 0.01, a steep ratio. a comes from the last redraw.
        const double a = FCurve.FirstThreshold;
        double d = a - AValue.x();
        if (!(d > 0)) d = 0.01;
        FBlock->SetGateNoise_Ratio(float((a + g + 80) / d));
        break;
    }
    default:
        break;
    }
}

void TDyanmicChart::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !FBlock) return QChartView::mousePressEvent(e);
    GuardedCall("TDyanmicChart.MouseDown", [&] {
        const QPointF v = ValueAt(e->position());
        // Holds the enabled point nearest the press in dB. No distance on the -80..5 plot reaches
        // 10000, so a point is held unless no stage is enabled. The left press is not passed on to
        // the base class.
        double best = 10000;
        FSelected = -1;
        for (int i = 0; i < 4; ++i) {
            const TDynamicCurve::TPoint& p = FCurve.Points[std::size_t(i)];
            if (!p.Enabled) continue;
            const double d = std::hypot(p.Pos.x() - v.x(), p.Pos.y() - v.y());
            if (d < best) {
                best = d;
                FSelected = i;
            }
        }
    });
}

void TDyanmicChart::mouseMoveEvent(QMouseEvent* e) {
    if (FSelected < 0 || !(e->buttons() & Qt::LeftButton)) return QChartView::mouseMoveEvent(e);
    // Moves arriving while the timer runs are dropped, not deferred.
    if (FMoveTimer->isActive()) return;
    GuardedCall("TDyanmicChart.MouseMove", [&] {
        DragTo(ValueAt(e->position()));
        FMoveTimer->start();
    });
}

void TDyanmicChart::mouseReleaseEvent(QMouseEvent* e) {
    // Releasing the button, or leaving the view, ends the drag.
    FSelected = -1;
    QChartView::mouseReleaseEvent(e);
}

void TDyanmicChart::leaveEvent(QEvent* e) {
    FSelected = -1;
    QChartView::leaveEvent(e);
}

} // namespace korvel
