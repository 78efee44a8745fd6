// TFilterGraph: a response chart of a block: magnitude in dB over a logarithmic frequency
// axis (20 Hz .. 20 kHz, -40 .. 24 dB) and, when shown, the phase on a right axis (-pi .. pi),
// one pair of curves per series. Descendants fill the curves. TEQGraph binds the chart to an
// equaliser and redraws it as the equaliser's sections change.
#pragma once

#include "blocks/Chart.Ex.h"
#include "blocks/EQU.Intf.h"

#include <QChartView>

#include <vector>

class QLogValueAxis;
class QValueAxis;

namespace korvel {

class TFilterGraph : public QChartView {
    Q_OBJECT
public:
    explicit TFilterGraph(QWidget* AParent = nullptr);
    ~TFilterGraph() override;

    int Channel() const { return FChannel; }
    void SetChannel(int Value);
    IInstance* InstOwner() const { return FInstOwner; }
    void SetInstOwner(IInstance* Value);
    int NSeries() const { return static_cast<int>(FResponseDB.size()); }
    void SetNSeries(int Value);
    TLineSeries* ResponseDB(int AIndex) const;
    TLineSeries* Phase(int AIndex) const;
    TLineSeries* ZeroLine() const { return FZeroLine; }
    bool PhaseVisible() const { return FPhaseVisible; }
    void SetPhaseVisible(bool Value);
    TChart* Chart() const { return FChart; }
    QLogValueAxis* AxisX() const { return FAxisX; }
    QValueAxis* AxisY() const { return FAxisY; }

    // Every series' magnitude curve, then every series' phase curve, in one chart update.
    void RedrawAll();

    // The point of the chart's axes at widget position APos, and back.
    QPointF ValueAt(const QPointF& APos) const;
    QPointF PositionOf(const QPointF& AValue) const;

    // The series colour AIndex: the host's, else one of our own.
    static QColor SeriesColor(int AIndex);

    // Room for a plot that can be read (MinPlotWidth x MinPlotHeight) with the axes' labels
    // and titles around it: a form never squeezes its chart below it.
    static constexpr int MinPlotWidth = 200;
    static constexpr int MinPlotHeight = 120;
    QSize minimumSizeHint() const override;

protected:
    virtual void DrawResponseDB(int /*ASeries*/) {}
    virtual void DrawPhase(int /*ASeries*/) {}
    // The descendant's part of taking a new owner (registrations, its own state).
    virtual void OwnerChanged() {}
    TMsgOwner MsgOwner() const { return TMsgOwner(this); }
    IMsgServer* OwnerServer() const { return FServer.get(); }
    void paintEvent(QPaintEvent* AEvent) override;

private:
    void Unregister();

    int FChannel = 0;
    IInstance* FInstOwner = nullptr; // not counted: the owner's form outlives no owner
    IntfPtr<IMsgServer> FServer;
    std::vector<TLineSeries*> FResponseDB;
    std::vector<TLineSeries*> FPhase;
    TLineSeries* FZeroLine = nullptr;
    bool FPhaseVisible = false;
    TChart* FChart = nullptr;
    QLogValueAxis* FAxisX = nullptr;
    QValueAxis* FAxisY = nullptr;
    QValueAxis* FAxisPhase = nullptr;
};

class TEQGraph : public TFilterGraph {
    Q_OBJECT
public:
    explicit TEQGraph(QWidget* AParent = nullptr) : TFilterGraph(AParent) {}
    IEqualizer* EQ() const { return FEQ.get(); }

protected:
    void OwnerChanged() override;
    // The marks of ABands bands (TEQGraphParam); nothing here.
    virtual void MakeMarks(int /*ABands*/) {}

    IntfPtr<IEqualizer> FEQ;
};

} // namespace korvel
