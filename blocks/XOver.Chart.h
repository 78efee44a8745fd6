// TXOverGraph: the response chart of a crossover block, one magnitude curve and one phase
// curve per way (a TFilterGraph with a series pair per way). The phase curves cover 19 to
// 20001 Hz and stay hidden unless PhaseVisible is set.
#pragma once

#include "blocks/EQU.Graphic.h"
#include "blocks/XOver.Intf.h"

namespace korvel {

class TXOverGraph : public TFilterGraph {
    Q_OBJECT
public:
    explicit TXOverGraph(QWidget* AParent = nullptr);

    IXOver* XOver() const { return FXOver; }
    // The magnitude and phase curve of way AIndex.
    void RedrawSeries(int AIndex);

protected:
    void OwnerChanged() override;
    void DrawResponseDB(int ASeries) override;
    void DrawPhase(int ASeries) override;

private:
    // One pair of curves a way, the magnitude curves named in the legend.
    void SetWays(int ACount);
    // Magnitude, or phase between 19 and 20001 Hz, of way AIndex into ASeries.
    void DrawCurve(TLineSeries* ASeries, int AIndex, bool APhase);

    IXOver* FXOver = nullptr; // not counted, as the owner
};

} // namespace korvel
