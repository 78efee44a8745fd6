/*
 * Draws the parametric equaliser's graph. Each series shows its channel's summed response, series
 * 0 also shows the phase, and the selected band has its own curve that is always moved to the top.
 * Every band gets two marks: a frequency mark at (frequency, gain) and a Q mark placed right of it
 * by frequency/(2Q) and 1 dB higher. A press selects the nearest visible mark, and dragging
 * changes that band's frequency and gain, or its Q, inside one section update. A single-shot timer
 * limits the drag to one change per RepaintingMs, and releasing the button clears the selection.
 */
#include "blocks/EQU.Graphic.Parametric.h"

#include <QLogValueAxis>
#include <QMouseEvent>
#include <QValueAxis>

#include <algorithm>

namespace korvel {

namespace {
const QColor FrecMarkColor(0x00, 0x80, 0x00);
const QColor QMarkColor(0xA5, 0x2A, 0x2A);
} // namespace

TEQGraphParam::TEQGraphParam(QWidget* AParent) : TEQGraph(AParent) {
    setObjectName(QStringLiteral("EQGraphParam"));
    setMouseTracking(true);
    FSelectedBandLine = new TLineSeries(Chart());
    Chart()->addSeries(FSelectedBandLine);
    FSelectedBandLine->attachAxis(AxisX());
    FSelectedBandLine->attachAxis(AxisY());
    FSelectedBandLine->setPen(QPen(QColor(0xff, 0xa5, 0x00), 2));
    FRepaintingTimer = new QTimer(this);
    FRepaintingTimer->setObjectName(QStringLiteral("RepaintingTimer"));
    // ApplyMove starts this timer, and mouseMoveEvent ignores moves while it runs.
    FRepaintingTimer->setInterval(RepaintingMs);
    FRepaintingTimer->setSingleShot(true);
    EnsureMarkSeries();
}

TPointSeries* TEQGraphParam::FrecMarks(int ASeries) const {
    if (ASeries < 0 || ASeries >= static_cast<int>(FFrecMarks.size())) return nullptr;
    return FFrecMarks[static_cast<std::size_t>(ASeries)];
}

TPointSeries* TEQGraphParam::QMarks(int ASeries) const {
    if (ASeries < 0 || ASeries >= static_cast<int>(FQMarks.size())) return nullptr;
    return FQMarks[static_cast<std::size_t>(ASeries)];
}

void TEQGraphParam::EnsureMarkSeries() {
    auto make = [&](const QColor& AColor) {
        auto* s = new TPointSeries(Chart());
        s->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        s->setMarkerSize(11);
        s->setColor(AColor);
        s->setBorderColor(AColor.darker(140));
        Chart()->addSeries(s);
        s->attachAxis(AxisX());
        s->attachAxis(AxisY());
        return s;
    };
    // Frequency and Q series are added and removed in pairs, so index s always addresses both of
    // them.
    while (static_cast<int>(FFrecMarks.size()) > NSeries()) {
        delete FFrecMarks.back();
        FFrecMarks.pop_back();
        delete FQMarks.back();
        FQMarks.pop_back();
    }
    while (static_cast<int>(FFrecMarks.size()) < NSeries()) {
        FFrecMarks.push_back(make(FrecMarkColor));
        FQMarks.push_back(make(QMarkColor));
    }
}

void TEQGraphParam::OwnerChanged() {
    // Cleared before the base handler runs, so no band index from the previous equaliser is kept.
    FSelectedBand = -1;
    FIsPressed = false;
    TEQGraph::OwnerChanged();
}

QPointF TEQGraphParam::FrecMarkValue(int ASeries, int ABand) {
    IntfPtr<ISOS> s = FEQ->getSOS(ASeries, ABand);
    return QPointF(s->frec(), s->GdB());
}

QPointF TEQGraphParam::QMarkValue(int ASeries, int ABand) {
    IntfPtr<ISOS> s = FEQ->getSOS(ASeries, ABand);
    // With a frequency of 1000 Hz and Q 2 the mark sits at 1250 Hz. ApplyMove inverts this: 1000 /
    // (2 * 250) gives back 2.
    return QPointF(s->frec() + s->frec() / (2.0 * s->Q()), s->GdB() + 1.0);
}

void TEQGraphParam::MakeMarks(int ABands) {
    FNMarks = std::max(ABands, 0);
    EnsureMarkSeries();
    for (int s = 0; s < static_cast<int>(FFrecMarks.size()); ++s)
        PlaceMarks(s);
}

void TEQGraphParam::PlaceMarks(int ASeries) {
    TPointSeries* f = FrecMarks(ASeries);
    TPointSeries* q = QMarks(ASeries);
    if (!f || !q) return;
    QList<QPointF> fp, qp;
    // Capped by the current band count as well, so a mark count left over from a larger equaliser
    // never reads past its bands.
    const int bands = FEQ ? std::min(FNMarks, FEQ->NBands()) : 0;
    // Channel 1 has bands of its own only in dual mode.
    const bool has = FEQ && (ASeries == 0 || FEQ->StereoMode() == smDual);
    for (int k = 0; has && k < bands; ++k) {
        fp.append(FrecMarkValue(ASeries, k));
        qp.append(QMarkValue(ASeries, k));
    }
    f->replace(fp);
    q->replace(qp);
}

void TEQGraphParam::DrawResponseDB(int ASeries) {
    TLineSeries* line = ResponseDB(ASeries);
    if (!line) return;
    if (ASeries == 0) DrawSelectedBand();
    TSeriesFill fill(line->Range());
    if (FEQ) {
        IntfPtr<IFrequencyHandler> grid = FEQ->GetFrequencyHandler();
        const int n = grid ? grid->ResponsePointCount() : 0;
        fill.Reserve(n);
        const float* f = n ? grid->getResponseFrecArray() : nullptr;
        for (int i = 0; i < n; ++i)
            fill.AddXY(f[i], FEQ->getResponseDB(Channel() + ASeries, i));
    }
    line->Fill(fill);
    PlaceMarks(ASeries);
}

void TEQGraphParam::DrawPhase(int ASeries) {
    TLineSeries* line = Phase(ASeries);
    if (!line || ASeries != 0 || !PhaseVisible()) return;
    QList<QPointF> points;
    if (FEQ) {
        IntfPtr<IFrequencyHandler> grid = FEQ->GetFrequencyHandler();
        const int n = grid ? grid->ResponsePointCount() : 0;
        for (int i = 0; i < n; ++i)
            points.append(QPointF(grid->getResponseFrec(i), FEQ->getResponsePhase(Channel(), i)));
    }
    line->replace(points);
}

void TEQGraphParam::DrawSelectedBand() {
    QList<QPointF> points;
    if (FEQ && FSelectedBand >= 0 && FSelectedBand < FEQ->NBands()) {
        IntfPtr<IFrequencyHandler> grid = FEQ->GetFrequencyHandler();
        const int n = grid ? grid->ResponsePointCount() : 0;
        std::vector<float> db(static_cast<std::size_t>(n)), phase(static_cast<std::size_t>(n));
        // db and phase start at zero, so the curve shows this band alone and not the channel's
        // sums.
        FEQ->getSOS(Channel(), FSelectedBand)
            ->AggregateResponse(
                std::span<const float>(grid->getResponseHwArray(), static_cast<std::size_t>(n)),
                db.data(), phase.data(), false);
        TSeriesFill fill(FSelectedBandLine->Range());
        for (int i = 0; i < n; ++i)
            fill.AddXY(grid->getResponseFrec(i), db[static_cast<std::size_t>(i)]);
        points = fill.Points();
    }
    FSelectedBandLine->replace(points);
    // Drawn last, so that it stays on top of the other curves.
    if (Chart()->series().constLast() == FSelectedBandLine) return;
    Chart()->removeSeries(FSelectedBandLine);
    Chart()->addSeries(FSelectedBandLine);
    FSelectedBandLine->attachAxis(AxisX());
    FSelectedBandLine->attachAxis(AxisY());
}

void TEQGraphParam::SetSelectedBand(int Value) {
    if (Value == FSelectedBand) return;
    FSelectedBand = Value;
    DrawSelectedBand();
}

void TEQGraphParam::mousePressEvent(QMouseEvent* AEvent) {
    GuardedCall("TEQGraphParam.MouseDown", [&] {
        FIsPressed = true;
        if (!FEQ) return;
        const QPointF pos = AEvent->position();
        // Compares squared pixel distances, so any mark closer than 10000 pixels can win.
        double best = 1e8;
        int band = -1;
        TSelectedBubble bubble = sbFrequency;
        const int bands = std::min(FNMarks, FEQ->NBands());
        for (int s = 0; s < NSeries(); ++s) {
            // Matches PlaceMarks: series above 0 have marks only in dual mode.
            if (s > 0 && FEQ->StereoMode() != smDual) continue;
            if (!FrecMarks(s)->isVisible()) continue;
            for (int k = 0; k < bands; ++k) {
                const QPointF marks[2] = {PositionOf(FrecMarkValue(s, k)),
                                          PositionOf(QMarkValue(s, k))};
                for (int m = 0; m < 2; ++m) {
                    const QPointF d = marks[m] - pos;
                    const double dist = d.x() * d.x() + d.y() * d.y();
                    if (dist < best) {
                        best = dist;
                        band = k;
                        bubble = m == 0 ? sbFrequency : sbQ;
                    }
                }
            }
        }
        // A new band stores the press point, notifies OnSelectBand and redraws. Pressing the same
        // band again only switches between dragging the frequency and dragging the Q.
        if (band >= 0 && band != FSelectedBand) {
            FSelectedBubble = bubble;
            FSelectedBand = band;
            FMousePoint = pos;
            if (OnSelectBand) OnSelectBand(this);
            DrawSelectedBand();
        } else if (band >= 0) {
            FSelectedBubble = bubble;
        }
    });
}

void TEQGraphParam::mouseMoveEvent(QMouseEvent* AEvent) {
    GuardedCall("TEQGraphParam.MouseMove", [&] {
        if (!FIsPressed || FSelectedBand < 0 || !FEQ || FRepaintingTimer->isActive()) return;
        ApplyMove(AEvent->position());
    });
}

void TEQGraphParam::ApplyMove(const QPointF& APos) {
    // The band count may have shrunk since this band was selected.
    if (FSelectedBand >= FEQ->NBands()) return;
    const QPointF v = ValueAt(APos);
    const double f = v.x();
    const double g = v.y();
    IntfPtr<ISOS> sos = FEQ->getSOS(Channel(), FSelectedBand);
    {
        // All the setters below run within one update scope, which closes before the timer starts.
        TSOSUpdate update(sos.get());
        if (FSelectedBubble == sbQ) {
            const double a = sos->frec();
            if (f != a) {
                // Dragging to 1250 Hz with a centre of 1000 Hz gives Q 2. A point left of the
                // centre gives a negative q, which becomes 10. The f != a test avoids a division
                // by zero.
                double q = a / (2.0 * (f - a));
                if (q < 0) q = 10;
                sos->SetQ(static_cast<float>(std::clamp(q, 0.01, 10.0)));
            }
        } else {
            sos->Setfrec(static_cast<float>(std::clamp(f, 20.0, 20000.0)));
            sos->SetGdB(static_cast<float>(std::clamp(g, -40.0, 20.0)));
        }
        // A bypass band given a gain becomes a low shelf (band 0) or a high shelf (the last band)
        // with Q 0.707, and any other band becomes a peak with Q 2.
        if (sos->TipoFiltro() == FBypass && sos->GdB() != 0.0f) {
            if (FSelectedBand == 0) {
                sos->SetTipoFiltro(FLowShelving);
                sos->SetQ(0.707f);
            } else if (FSelectedBand == FEQ->NBands() - 1) {
                sos->SetTipoFiltro(FHighShelving);
                sos->SetQ(0.707f);
            } else {
                sos->SetTipoFiltro(FPeak);
                sos->SetQ(2.0f);
            }
        }
    }
    FRepaintingTimer->start();
}

void TEQGraphParam::mouseReleaseEvent(QMouseEvent*) {
    FIsPressed = false;
    // Clears the highlighted curve through DrawSelectedBand, unless no band was selected.
    SetSelectedBand(-1);
}

void TEQGraphParam::leaveEvent(QEvent*) {
    // Leaving the widget ends the drag but keeps the selection.
    FIsPressed = false;
}

} // namespace korvel
