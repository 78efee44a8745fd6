// The rotary control of the consoles and of the processing-block editors: a round dial turned
// by dragging around its centre, limited to an arc, turned as a whole by an offset, with a pie
// that fills the travelled arc and a data value coupled to the angle.
//
// Angles are held in degrees growing counter-clockwise. The published limits AngleMin and
// AngleMax run 0..360 and are held 180 lower (-180..180), so Value() is a held angle. The data
// value moves against the angle: the minimum angle gives the data maximum and the maximum
// angle the data minimum (turning clockwise raises the data).
//
// The consoles read the same dial in clockwise degrees: the clockwise angle of a held value v
// is 180 - v (0..360), MinAngle and MaxAngle are the clockwise ends of the arc (MinAngle
// holds the data minimum) and RotationAngle turns the dial clockwise on the screen.
#pragma once

#include "ui/UIEvents.h"

#include <QWidget>

namespace korvel {

// A value range with a relative position (0 at Min, 1 at Max; 0 for an empty range).
struct TValueRange {
    double Min = 0;
    double Max = 100;
    double Value = 0;
    double Relative() const;
    void SetRelative(double ARelative);
};

class TArcDial : public QWidget {
    Q_OBJECT
public:
    explicit TArcDial(QWidget* AParent = nullptr);

    // The held angle (FAngleMin..FAngleMax). Setting it is a turn by code: clamped into the
    // arc, refused when it is a step of more than half a turn, coupled to the data value.
    double Value() const { return FValue; }
    void SetValue(double AValue);

    // The published limits (0..360).
    double AngleMin() const { return FAngleMin + 180.0; }
    void SetAngleMin(double AValue);
    double AngleMax() const { return FAngleMax + 180.0; }
    void SetAngleMax(double AValue);
    // The dial turned counter-clockwise on the screen by this many degrees.
    double AngleOffset() const { return FAngleOffset; }
    void SetAngleOffset(double AValue);

    // The data range and value. SetValueData copies a range (nullptr is ignored); the data
    // writes below turn the dial without firing OnChange or OnChangeValueData.
    const TValueRange& ValueData() const { return FValueDataRange; }
    void SetValueData(const TValueRange* AValue);
    double DataValue() const { return FValueDataRange.Value; }
    void SetDataValue(double AValue);
    double DataMin() const { return FValueDataRange.Min; }
    // A minimum above the maximum moves the maximum to it + 1 (and the maximum's write moves
    // the minimum to it - 1); the data value is kept inside.
    void SetDataMin(double AValue);
    double DataMax() const { return FValueDataRange.Max; }
    void SetDataMax(double AValue);

    // Fired when the operator or code turns the dial and the data value changes with it.
    TNotifyEvent OnChangeValueData() const { return FOnChangeValueData; }
    void SetOnChangeValueData(TNotifyEvent AValue) { FOnChangeValueData = std::move(AValue); }
    // Fired on every turn that does not come from the data side.
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent AValue) { FOnChange = std::move(AValue); }

    // The consoles' clockwise view.
    static double ClockwiseAngle(double AValue);
    double MinAngle() const { return 360.0 - AngleMax(); }
    void SetMinAngle(double AValue);
    double MaxAngle() const { return 360.0 - AngleMin(); }
    void SetMaxAngle(double AValue);
    double RotationAngle() const;
    void SetRotationAngle(double AValue);
    // Where the pie starts (the data minimum's end) and ends (the pointer), clockwise.
    double PieStartAngle() const { return 180.0 - FAngleMax; }
    double PieEndAngle() const { return 180.0 - FAngleRange.Value; }

    // The pie and the tick as drawn on the screen (degrees clockwise): the pie runs from the
    // maximum angle to the current one; the tick is turned by minus the offset.
    double FillerStartAngle() const { return -FAngleMax - FAngleOffset; }
    double FillerEndAngle() const { return -FAngleRange.Value - FAngleOffset; }
    double TickRotation() const { return -FAngleOffset; }
    // The point of the widget at the given clockwise dial angle, ARadius (0..1) of the way out.
    QPointF PointAt(double AClockwiseAngle, double ARadius = 0.8) const;

    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

protected:
    // Called after every turn that does not come from the data side, before OnChange.
    virtual void DoAfterUserTurn() {}

    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // A turn by the operator or by code.
    void ChangeAngle(double AValue);
    // After the angle changed (not from the data side).
    void AngleChanged();
    // The angle follows the data value.
    void AngleFromData();
    // Puts the value inside the arc without counting it as a turn by the operator.
    void KeepValueInArc();
    // The base dial's reading of a pointer position, after turning it by minus the offset.
    void MouseAt(const QPointF& APos);

    double FValue = -180.0;
    double FAngleMin = -180.0;
    double FAngleMax = 180.0;
    double FAngleOffset = 90.0;
    double FAngleOffsetRad = 0;
    double FAngleOffsetCos = 0;
    double FAngleOffsetSin = 0;
    TValueRange FAngleRange{-180.0, 180.0, -180.0};
    TValueRange FValueDataRange;
    TNotifyEvent FOnChangeValueData;
    TNotifyEvent FOnChange;
    bool FValueDataChanging = false;
    bool FDragging = false;
    int FTag = 0;
};

} // namespace korvel
