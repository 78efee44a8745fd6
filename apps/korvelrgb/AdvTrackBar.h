// The dial of the small consoles' stand and fade times: a round dial turned by dragging around
// its centre, with a pie that fills from its start angle up to the pointer, and a data value
// mapped linearly onto the angles between MinAngle and MaxAngle.
//
// Angles are in degrees. Value() is the dial's own angle, growing counter-clockwise (0..360);
// the pointer's clockwise angle is -Value (+360 when negative), measured on the dial from its
// positive X axis with Y downwards, before the dial's rotation is applied.
#pragma once

#include "ui/UIEvents.h"

#include <QWidget>

namespace korvel {

class TArcDial : public QWidget {
    Q_OBJECT
public:
    explicit TArcDial(QWidget* AParent = nullptr);

    // The dial's angle; setting it runs the change handler (and OnChange) when it differs.
    double Value() const { return FValue; }
    void SetValue(double AValue);
    // The whole dial turned clockwise by this many degrees on the screen (angles above are
    // the dial's own).
    double RotationAngle() const { return FRotationAngle; }
    void SetRotationAngle(double AValue);

    double MinAngle() const { return FMinAngle; }
    void SetMinAngle(double AValue);
    double MaxAngle() const { return FMaxAngle; }
    void SetMaxAngle(double AValue);
    double DataMin() const { return FDataMin; }
    void SetDataMin(double AValue);
    double DataMax() const { return FDataMax; }
    void SetDataMax(double AValue);
    double DataValue() const { return FData; }
    // Held within DataMin..DataMax; turns the dial without firing OnChange.
    void SetDataValue(double AValue);

    // The pointer's clockwise angle (0 <= a < 360).
    static double ClockwiseAngle(double AValue);
    // Where the pie starts and ends (degrees clockwise, before the rotation).
    double PieStartAngle() const { return FPieStart; }
    double PieEndAngle() const { return FPieEnd; }

    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

    // Fired when the operator turns the dial (or a MinAngle/MaxAngle write turns it).
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

    // The point of the widget at the given clockwise dial angle, ARadius (0..1) of the way out.
    QPointF PointAt(double AClockwiseAngle, double ARadius = 0.8) const;

protected:
    // Called after every turn by the operator, before OnChange; for descendants.
    virtual void DoAfterUserTurn() {}

    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void UpdatePie();
    void ValueChanged();
    void RecalcAngle();
    // The base dial's move: turns to the pointer's angle unless it is outside the dial's
    // range or on the far side of the gap.
    void MouseMove(const QPointF& APos);

    double FValue = 0;
    double FRotationAngle = 0;
    double FMinAngle = 30;
    double FMaxAngle = 330;
    double FDataMin = 0;
    double FData = 0;
    double FDataMax = 100;
    bool FRecalculatingAngle = false;
    bool FDragging = false;
    double FPieStart = 30;
    double FPieEnd = 0;
    int FTag = 0;
    TNotifyEvent FOnChange;
};

} // namespace korvel
