#include "blocks/XOver.Chart.h"

#include "blocks/ChannelGraph.h"
#include "foundation/SafeCall.h"

#include <QLogValueAxis>
#include <QValueAxis>

#include <numbers>

namespace korvel {

namespace {

struct TUpdate {
    TChart* C;
    explicit TUpdate(TChart* AChart) : C(AChart) { C->BeginUpdate(); }
    ~TUpdate() { C->EndUpdate(); }
};

} // namespace

TXOverGraph::TXOverGraph(QWidget* AParent) : QChartView(AParent) {
    setObjectName(QStringLiteral("XOverGraph"));
    FChart = new TChart();
    FChart->legend()->hide();
    FChart->setBackgroundRoundness(0);
    FChart->setAnimationOptions(QChart::NoAnimation);
    FAxisX = new QLogValueAxis(FChart);
    FAxisX->setBase(10);
    FAxisX->setRange(20, 20000);
    FAxisX->setLabelFormat(QStringLiteral("%g"));
    FAxisX->setMinorTickCount(8);
    FAxisY = new QValueAxis(FChart);
    FAxisY->setRange(-40, 24);
    FAxisY->setTickCount(9);
    FAxisPhase = new QValueAxis(FChart);
    FAxisPhase->setRange(-std::numbers::pi, std::numbers::pi);
    FAxisPhase->setVisible(false);
    FChart->addAxis(FAxisX, Qt::AlignBottom);
    FChart->addAxis(FAxisY, Qt::AlignLeft);
    FChart->addAxis(FAxisPhase, Qt::AlignRight);
    FZeroLine = new TLineSeries();
    FZeroLine->setObjectName(QStringLiteral("ZeroLine"));
    FChart->addSeries(FZeroLine);
    FZeroLine->attachAxis(FAxisX);
    FZeroLine->attachAxis(FAxisY);
    FZeroLine->setColor(Qt::gray);
    FZeroLine->append(20, 0);
    FZeroLine->append(20000, 0);
    // The view made a chart of its own; it is handed back, not freed, when ours takes its place.
    QChart* own = chart();
    setChart(FChart);
    delete own;
    setRubberBand(QChartView::NoRubberBand);
    setRenderHint(QPainter::Antialiasing);
}

TXOverGraph::~TXOverGraph() {
    Unregister();
    SetNSeries(0);
}

TLineSeries* TXOverGraph::ResponseDB(int AIndex) const {
    if (AIndex < 0 || AIndex >= NSeries()) return nullptr;
    return FResponseDB[static_cast<std::size_t>(AIndex)];
}

TLineSeries* TXOverGraph::Phase(int AIndex) const {
    if (AIndex < 0 || AIndex >= NSeries()) return nullptr;
    return FPhase[static_cast<std::size_t>(AIndex)];
}

void TXOverGraph::Unregister() {
    if (FServer) FServer->UnregisterMsgOwner(TMsgOwner(this));
    FServer = nullptr;
}

void TXOverGraph::SetInstOwner(IInstance* AValue) {
    if (AValue == FInstOwner) return;
    Unregister();
    FInstOwner = AValue;
    FXOver = AValue ? FindPart<IXOver>(AValue).get() : nullptr;
    if (!AValue) {
        SetNSeries(0);
        return;
    }
    FServer = AValue->MsgServer();
    if (FServer) {
        const TMsgOwner me(this);
        FServer->RegisterMsgHandler(
            msgXOverViaChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                if (AParams.size() < 3 || !AParams[2]) return;
                RedrawSeries(*static_cast<const int*>(AParams[2]));
            },
            me, nullptr);
        FServer->RegisterMsgHandler(
            msgXOverNViasChanged,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                if (FXOver) SetNSeries(FXOver->GetNVias());
            },
            me, nullptr);
        FServer->RegisterMsgHandler(
            msgInstUpdated,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                if (FXOver) SetNSeries(FXOver->GetNVias());
                RedrawAll();
            },
            me, nullptr);
        FServer->RegisterMsgHandler(
            msgInstDestroying,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                if (!AParams.empty() && AParams[0] &&
                    *static_cast<IInstance* const*>(AParams[0]) == FInstOwner)
                    SetInstOwner(nullptr);
            },
            me, nullptr);
    }
    SetNSeries(FXOver ? FXOver->GetNVias() : 0);
    RedrawAll();
}

void TXOverGraph::SetNSeries(int AValue) {
    AValue = std::max(AValue, 0);
    TUpdate update(FChart);
    while (NSeries() > AValue) {
        TLineSeries* db = FResponseDB.back();
        TLineSeries* ph = FPhase.back();
        FResponseDB.pop_back();
        FPhase.pop_back();
        FChart->removeSeries(ph);
        FChart->removeSeries(db);
        delete ph;
        delete db;
    }
    while (NSeries() < AValue) {
        const int i = NSeries();
        auto* db = new TLineSeries();
        db->setObjectName(QStringLiteral("ResponseDB%1").arg(i));
        FChart->addSeries(db);
        db->attachAxis(FAxisX);
        db->attachAxis(FAxisY);
        auto* ph = new TLineSeries();
        ph->setObjectName(QStringLiteral("Phase%1").arg(i));
        FChart->addSeries(ph);
        ph->attachAxis(FAxisX);
        ph->attachAxis(FAxisPhase);
        ph->setVisible(FPhaseVisible);
        FResponseDB.push_back(db);
        FPhase.push_back(ph);
    }
    RedrawAll();
}

void TXOverGraph::SetPhaseVisible(bool AValue) {
    FPhaseVisible = AValue;
    FAxisPhase->setVisible(AValue);
    for (TLineSeries* s : FPhase)
        s->setVisible(AValue);
}

void TXOverGraph::SetChannel(int AValue) {
    if (AValue == FChannel) return;
    FChannel = AValue;
    RedrawAll();
}

void TXOverGraph::RedrawAll() {
    TUpdate update(FChart);
    for (int i = 0; i < NSeries(); ++i)
        DrawMagnitude(i);
    for (int i = 0; i < NSeries(); ++i)
        DrawPhase(i);
}

void TXOverGraph::RedrawSeries(int AIndex) {
    TUpdate update(FChart);
    DrawMagnitude(AIndex);
    DrawPhase(AIndex);
}

void TXOverGraph::DrawCurve(TLineSeries* ASeries, int AIndex, bool APhase) {
    if (!ASeries) return;
    TSeriesFill fill(ASeries->Range());
    IntfPtr<IFrequencyHandler> grid = FXOver ? FXOver->GetFrequencyHandler() : nullptr;
    if (grid) {
        const int n = grid->getResponsePointCount();
        const float* f = grid->getResponseFrecArray();
        fill.Reserve(n);
        for (int i = 0; i < n; ++i) {
            if (!APhase)
                fill.AddXY(f[i], FXOver->getResponseDB(AIndex, i));
            else if (f[i] >= 19.0f && f[i] <= 20001.0f)
                fill.AddXY(f[i], FXOver->getResponsePhase(AIndex, i));
        }
    }
    ASeries->setColor(TChannelGraph::SeriesColor(AIndex));
    ASeries->Fill(fill);
}

void TXOverGraph::DrawMagnitude(int AIndex) {
    DrawCurve(ResponseDB(AIndex), AIndex, false);
}

void TXOverGraph::DrawPhase(int AIndex) {
    DrawCurve(Phase(AIndex), AIndex, true);
}

} // namespace korvel
