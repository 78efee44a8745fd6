// TXOverGraph: the response chart of a crossover block, one magnitude curve and one phase
// curve per way, over a logarithmic frequency axis. The phase curves live on a hidden right
// axis and stay hidden unless PhaseVisible is set.
#pragma once

#include "blocks/Chart.Ex.h"
#include "blocks/XOver.Intf.h"

#include <QChartView>

#include <vector>

class QLogValueAxis;
class QValueAxis;

namespace korvel {

class TXOverGraph : public QChartView {
    Q_OBJECT
public:
    explicit TXOverGraph(QWidget* AParent = nullptr);
    ~TXOverGraph() override;

    IInstance* InstOwner() const { return FInstOwner; }
    // Unregisters from the old owner, takes the new owner's IXOver and registers on its
    // message server, then redraws.
    void SetInstOwner(IInstance* AValue);
    int NSeries() const { return static_cast<int>(FResponseDB.size()); }
    // Frees the pairs above the count, makes the missing ones, redraws all.
    void SetNSeries(int AValue);
    bool PhaseVisible() const { return FPhaseVisible; }
    void SetPhaseVisible(bool AValue);
    int Channel() const { return FChannel; }
    void SetChannel(int AValue);

    TLineSeries* ResponseDB(int AIndex) const;
    TLineSeries* Phase(int AIndex) const;
    TLineSeries* ZeroLine() const { return FZeroLine; }
    TChart* Chart() const { return FChart; }
    IXOver* XOver() const { return FXOver; }

    void RedrawAll();
    // The magnitude and phase curve of way AIndex.
    void RedrawSeries(int AIndex);

private:
    void Unregister();
    void DrawMagnitude(int AIndex);
    void DrawPhase(int AIndex);
    // Magnitude, or phase between 19 and 20001 Hz, of way AIndex into ASeries.
    void DrawCurve(TLineSeries* ASeries, int AIndex, bool APhase);

    TChart* FChart = nullptr;
    QLogValueAxis* FAxisX = nullptr;
    QValueAxis* FAxisY = nullptr;
    QValueAxis* FAxisPhase = nullptr;
    TLineSeries* FZeroLine = nullptr;
    std::vector<TLineSeries*> FResponseDB;
    std::vector<TLineSeries*> FPhase;
    IInstance* FInstOwner = nullptr; // not counted: the form lets go before its instance goes
    IntfPtr<IMsgServer> FServer;
    IXOver* FXOver = nullptr; // not counted, as the owner
    bool FPhaseVisible = false;
    int FChannel = 0;
};

} // namespace korvel
