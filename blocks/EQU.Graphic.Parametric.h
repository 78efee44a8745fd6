// TEQGraphParam: the equaliser chart the operator edits with the mouse. Each band of each
// series has a frequency mark (green) at (frequency, gain) and a Q mark (brown) at
// (f + f/(2Q), gain + 1). Dragging a frequency mark sets the band's frequency (20 .. 20000 Hz)
// and gain (-40 .. 20 dB); dragging a Q mark sets Q = f/(2(x - f)) from the pointer's
// frequency x (a negative Q becomes 10; 0.01 .. 10). A bypass band given a gain takes a type:
// low shelf for the first band, high shelf for the last, a peak of Q 2 otherwise. At most one
// move is applied per 50 ms. The selected band's own curve is drawn on top.
#pragma once

#include "blocks/EQU.Graphic.h"

#include <QTimer>

#include <functional>

namespace korvel {

class TEQGraphParam : public TEQGraph {
    Q_OBJECT
public:
    enum TSelectedBubble { sbFrequency, sbQ };
    static constexpr int RepaintingMs = 50;

    explicit TEQGraphParam(QWidget* AParent = nullptr);

    int SelectedBand() const { return FSelectedBand; }
    void SetSelectedBand(int Value);
    TSelectedBubble SelectedBubble() const { return FSelectedBubble; }
    std::function<void(QObject* Sender)> OnSelectBand;
    void ReleaseMouse() { FIsPressed = false; }
    bool IsPressed() const { return FIsPressed; }

    TPointSeries* FrecMarks(int ASeries) const;
    TPointSeries* QMarks(int ASeries) const;
    TLineSeries* SelectedBandLine() const { return FSelectedBandLine; }
    QTimer* RepaintingTimer() const { return FRepaintingTimer; }

    // Where the marks of band ABand of series ASeries stand (chart values).
    QPointF FrecMarkValue(int ASeries, int ABand);
    QPointF QMarkValue(int ASeries, int ABand);

protected:
    void DrawResponseDB(int ASeries) override;
    void DrawPhase(int ASeries) override;
    void MakeMarks(int ABands) override;
    void OwnerChanged() override;

    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;

private:
    void PlaceMarks(int ASeries);
    void DrawSelectedBand();
    void EnsureMarkSeries();
    void ApplyMove(const QPointF& APos);

    std::vector<TPointSeries*> FFrecMarks;
    std::vector<TPointSeries*> FQMarks;
    TLineSeries* FSelectedBandLine = nullptr;
    int FSelectedBand = -1;
    TSelectedBubble FSelectedBubble = sbFrequency;
    QPointF FMousePoint;
    QTimer* FRepaintingTimer = nullptr;
    bool FIsPressed = false;
    int FNMarks = 0;
};

} // namespace korvel
