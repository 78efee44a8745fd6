/*
 * Draws a crossover block's response as one magnitude curve and one phase curve per way, reading
 * each point from the block that the owner instance holds. OwnerChanged looks that block up,
 * registers handlers on the owner's message server and sets the series count. A way change redraws
 * only that way's pair of curves; a count change or an instance update resets the series, and an
 * update also redraws all of them. Drawing takes the frequency grid from the block's frequency
 * handler and the values from getResponseDB or getResponsePhase.
 */
#include "blocks/XOver.Chart.h"

#include "foundation/ScopeExit.h"

#include <QLegend>
#include <QLegendMarker>
#include <QLogValueAxis>

namespace korvel {

TXOverGraph::TXOverGraph(QWidget* AParent) : TFilterGraph(AParent) {
    setObjectName(QStringLiteral("XOverGraph"));
    // A legend names the ways' curves; the zero line and the phase curves stay out of it.
    Chart()->legend()->setAlignment(Qt::AlignTop);
    Chart()->legend()->setLabelColor(AxisX()->labelsColor());
    Chart()->legend()->show();
    // The chart has no series until an owner gives a way count.
    SetWays(0);
}

void TXOverGraph::SetWays(int ACount) {
    SetNSeries(ACount);
    // Every marker is hidden first, so only the magnitude markers shown again below stay in the
    // legend.
    for (QLegendMarker* marker : Chart()->legend()->markers())
        marker->setVisible(false);
    for (int w = 0; w < NSeries(); ++w) {
        ResponseDB(w)->setName(QStringLiteral("Way %1").arg(w + 1));
        for (QLegendMarker* marker : Chart()->legend()->markers(ResponseDB(w)))
            marker->setVisible(true);
    }
}

void TXOverGraph::OwnerChanged() {
    FXOver = InstOwner() ? FindPart<IXOver>(InstOwner()).get() : nullptr;
    IMsgServer* server = OwnerServer();
    if (server) {
        server->RegisterMsgHandler(
            msgXOverViaChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                // The way index is the third parameter, since the block sends self, channel and
                // index; a shorter list or a null entry is ignored.
                if (AParams.size() < 3 || !AParams[2]) return;
                RedrawSeries(*static_cast<const int*>(AParams[2]));
            },
            MsgOwner(), nullptr);
        server->RegisterMsgHandler(
            msgXOverNViasChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                SetWays(FXOver ? FXOver->GetNVias() : 0);
            },
            MsgOwner(), nullptr);
        server->RegisterMsgHandler(
            msgInstUpdated,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                SetWays(FXOver ? FXOver->GetNVias() : 0);
                RedrawAll();
            },
            MsgOwner(), nullptr);
    }
    SetWays(FXOver ? FXOver->GetNVias() : 0);
}

void TXOverGraph::RedrawSeries(int AIndex) {
    GuardedCall("TXOverGraph.RedrawSeries", [&] {
        Chart()->BeginUpdate();
        // EndUpdate runs even when drawing throws, so an exception caught by GuardedCall does not
        // leave the chart inside an update.
        const TScopeExit end("TXOverGraph.RedrawSeries", [chart = Chart()] { chart->EndUpdate(); });
        DrawResponseDB(AIndex);
        DrawPhase(AIndex);
    });
}

void TXOverGraph::DrawResponseDB(int ASeries) {
    DrawCurve(ResponseDB(ASeries), ASeries, false);
}

void TXOverGraph::DrawPhase(int ASeries) {
    DrawCurve(Phase(ASeries), ASeries, true);
}

void TXOverGraph::DrawCurve(TLineSeries* ASeries, int AIndex, bool APhase) {
    if (!ASeries) return;
    TSeriesFill fill(ASeries->Range());
    // With no block or no grid, the fill stays empty and the series is filled with no points.
    IntfPtr<IFrequencyHandler> grid = FXOver ? FXOver->GetFrequencyHandler() : nullptr;
    if (grid) {
        const int n = grid->getResponsePointCount();
        const float* f = grid->getResponseFrecArray();
        fill.Reserve(n);
        for (int i = 0; i < n; ++i) {
            // A 10 Hz grid point lands in the magnitude curve but not in the phase curve.
            if (!APhase)
                fill.AddXY(f[i], FXOver->getResponseDB(AIndex, i));
            else if (f[i] >= 19.0f && f[i] <= 20001.0f)
                fill.AddXY(f[i], FXOver->getResponsePhase(AIndex, i));
        }
    }
    ASeries->setColor(SeriesColor(AIndex));
    ASeries->Fill(fill);
}

} // namespace korvel
