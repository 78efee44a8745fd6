#include "blocks/EQU.Graphic.h"

#include "blocks/Globals.Intf.h"
#include "foundation/ScopeExit.h"

#include <QLogValueAxis>
#include <QValueAxis>

#include <numbers>

namespace korvel {

// Made with its chart: a view made without one makes a default chart it never frees.
TFilterGraph::TFilterGraph(QWidget* AParent) : QChartView(new TChart(), AParent) {
    FChart = static_cast<TChart*>(chart());
    FChart->legend()->hide();
    FChart->setBackgroundRoundness(0);
    FChart->setAnimationOptions(QChart::NoAnimation);
    FChart->setMargins(QMargins(2, 2, 2, 2));
    FAxisX = new QLogValueAxis(FChart);
    FAxisX->setBase(10);
    FAxisX->setMinorTickCount(8);
    FAxisX->setLabelFormat(QStringLiteral("%g"));
    FAxisX->setTitleText(QStringLiteral("Hz"));
    FAxisY = new QValueAxis(FChart);
    FAxisY->setTickCount(9);
    FAxisY->setTitleText(QStringLiteral("dB"));
    FAxisPhase = new QValueAxis(FChart);
    // Each maximum first, so that the minimum can be set.
    FAxisX->setMax(10000);
    FAxisX->setRange(20, 20000);
    FAxisY->setMax(10000);
    FAxisY->setRange(-40, 24);
    FAxisPhase->setMax(10000);
    FAxisPhase->setRange(-std::numbers::pi, std::numbers::pi);
    FAxisPhase->setVisible(false);
    FChart->addAxis(FAxisX, Qt::AlignBottom);
    FChart->addAxis(FAxisY, Qt::AlignLeft);
    FChart->addAxis(FAxisPhase, Qt::AlignRight);
    FZeroLine = new TLineSeries(FChart);
    FChart->addSeries(FZeroLine);
    FZeroLine->attachAxis(FAxisX);
    FZeroLine->attachAxis(FAxisY);
    FZeroLine->append(20, 0);
    FZeroLine->append(20000, 0);
    QPen zero(Qt::gray);
    zero.setStyle(Qt::DashLine);
    FZeroLine->setPen(zero);
    // The view follows its chart's own minimum (the axes' room) once resized; it starts from
    // the one that keeps the plot readable, and widens it once the chart has laid out its
    // labels, titles and legend and the room they take is known.
    setMinimumSize(minimumSizeHint());
    KeepMinimumPlot(this, FChart, [] { return QSize(MinPlotWidth, MinPlotHeight); });
    setRubberBand(QChartView::NoRubberBand);
    setRenderHint(QPainter::Antialiasing);
    if (GetGraphPainter)
        if (IntfPtr<IGraphPainter> painter = GetGraphPainter()) painter->PaintChart(FChart);
    SetNSeries(1);
}

TFilterGraph::~TFilterGraph() {
    GuardedCall("TFilterGraph.Destroy", [&] { Unregister(); });
}

QColor TFilterGraph::SeriesColor(int AIndex) {
    if (GetGraphPainter)
        if (IntfPtr<IGraphPainter> painter = GetGraphPainter())
            return painter->GetSeriesColor(AIndex, 0, -1);
    static const QColor own[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e),
                                 QColor(0x2c, 0xa0, 0x2c), QColor(0xd6, 0x27, 0x28)};
    return own[static_cast<std::size_t>(AIndex < 0 ? 0 : AIndex) % std::size(own)];
}

QSize TFilterGraph::minimumSizeHint() const {
    const QFontMetrics labels(FAxisY->labelsFont());
    const QFontMetrics titles(FAxisY->titleFont());
    // Left: the widest label and the title turned on its side; below: a label row and the
    // title; the chart's margins and the view's frame around it all.
    const int around = 2 * (frameWidth() + 12);
    return {MinPlotWidth + labels.horizontalAdvance(QStringLiteral("-40")) + titles.height() +
                around,
            MinPlotHeight + labels.height() + titles.height() + around};
}

void TFilterGraph::Unregister() {
    if (FServer) FServer->UnregisterMsgOwner(MsgOwner());
    FServer.reset();
}

TLineSeries* TFilterGraph::ResponseDB(int AIndex) const {
    if (AIndex < 0 || AIndex >= NSeries()) return nullptr;
    return FResponseDB[static_cast<std::size_t>(AIndex)];
}

TLineSeries* TFilterGraph::Phase(int AIndex) const {
    if (AIndex < 0 || AIndex >= NSeries()) return nullptr;
    return FPhase[static_cast<std::size_t>(AIndex)];
}

void TFilterGraph::SetNSeries(int Value) {
    if (Value < 0) Value = 0;
    while (NSeries() > Value) {
        delete FPhase.back();
        FPhase.pop_back();
        delete FResponseDB.back();
        FResponseDB.pop_back();
    }
    while (NSeries() < Value) {
        const int index = NSeries();
        auto* db = new TLineSeries(FChart);
        FChart->addSeries(db);
        db->attachAxis(FAxisX);
        db->attachAxis(FAxisY);
        db->setPen(QPen(SeriesColor(index), 2));
        auto* phase = new TLineSeries(FChart);
        FChart->addSeries(phase);
        phase->attachAxis(FAxisX);
        phase->attachAxis(FAxisPhase);
        phase->setPen(QPen(SeriesColor(index), 1, Qt::DotLine));
        phase->setVisible(FPhaseVisible);
        FResponseDB.push_back(db);
        FPhase.push_back(phase);
    }
    RedrawAll();
}

void TFilterGraph::SetPhaseVisible(bool Value) {
    FPhaseVisible = Value;
    FAxisPhase->setVisible(Value);
    for (TLineSeries* s : FPhase)
        s->setVisible(Value);
    if (Value) RedrawAll();
}

void TFilterGraph::SetChannel(int Value) {
    if (Value == FChannel) return;
    FChannel = Value;
    RedrawAll();
}

void TFilterGraph::SetInstOwner(IInstance* Value) {
    if (Value == FInstOwner) return;
    Unregister();
    FInstOwner = Value;
    if (FInstOwner) FServer = FInstOwner->MsgServer();
    if (FServer)
        FServer->RegisterMsgHandler(
            msgInstDestroying,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams AParams) {
                if (AParams.empty() || *static_cast<IInstance**>(AParams[0]) != FInstOwner) return;
                SetInstOwner(nullptr);
            },
            MsgOwner(), nullptr);
    OwnerChanged();
    RedrawAll();
}

void TFilterGraph::RedrawAll() {
    GuardedCall("TFilterGraph.RedrawAll", [&] {
        FChart->BeginUpdate();
        const TScopeExit end("TFilterGraph.RedrawAll", [chart = FChart] { chart->EndUpdate(); });
        for (int s = 0; s < NSeries(); ++s)
            DrawResponseDB(s);
        for (int s = 0; s < NSeries(); ++s)
            DrawPhase(s);
    });
}

QPointF TFilterGraph::ValueAt(const QPointF& APos) const {
    if (FResponseDB.empty()) return {};
    return FChart->mapToValue(FChart->mapFromScene(mapToScene(APos.toPoint())), FResponseDB[0]);
}

QPointF TFilterGraph::PositionOf(const QPointF& AValue) const {
    if (FResponseDB.empty()) return {};
    return mapFromScene(FChart->mapToScene(FChart->mapToPosition(AValue, FResponseDB[0])));
}

void TFilterGraph::paintEvent(QPaintEvent* AEvent) {
    // Whatever the chart kit raises while painting is swallowed.
    GuardedCall("TFilterGraph.Paint", [&] { QChartView::paintEvent(AEvent); });
}

void TEQGraph::OwnerChanged() {
    FEQ = InstOwner() ? FindPart<IEqualizer>(InstOwner()) : IntfPtr<IEqualizer>();
    IMsgServer* server = OwnerServer();
    if (!server) {
        MakeMarks(0);
        return;
    }
    server->RegisterMsgHandler(
        msgEqualizerNBandsChanged,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
            MakeMarks(FEQ ? FEQ->NBands() : 0);
        },
        MsgOwner(), nullptr);
    server->RegisterMsgHandler(
        msgInstUpdated,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
            MakeMarks(FEQ ? FEQ->NBands() : 0);
            RedrawAll();
        },
        MsgOwner(), nullptr);
    // The curves follow the response: a changed section is announced with its channel's new
    // response after it (after all of them when many change at once), and a new rate (channel
    // -1) moves every curve onto the new grid.
    server->RegisterMsgHandler(
        msgFreqResponseChanged,
        [this](IMsgServer*, const TGUID&, void*, TMsgParams) { RedrawAll(); }, MsgOwner(), nullptr);
    MakeMarks(FEQ ? FEQ->NBands() : 0);
}

} // namespace korvel
