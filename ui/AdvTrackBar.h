// The console's fader: a track bar whose track fills from its start up to the thumb, with a
// logarithmic view of its value, and the record that ties one fader to the label showing its
// value.
//
// Values are real numbers between Min and Max; the bar moves in steps of 1 / StepsPerUnit
// (1 for the 0..255 channel faders).
#pragma once

#include "ui/UIEvents.h"

#include <QColor>
#include <QSlider>

class QLabel;

namespace korvel {

class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(Qt::Orientation AOrientation = Qt::Horizontal, QWidget* AParent = nullptr);

    double Min() const { return minimum() / FStepsPerUnit; }
    double Max() const { return maximum() / FStepsPerUnit; }
    double Value() const { return value() / FStepsPerUnit; }
    void SetMin(double Value);
    void SetMax(double Value);
    // Held within Min..Max; not-a-number and infinite values are ignored.
    void SetValue(double AValue);
    void SetRange(double AMin, double AMax, double AStepsPerUnit = 1);
    double StepsPerUnit() const { return FStepsPerUnit; }

    // Min * (Max / Min) ^ ((Value - Min) / (Max - Min)); Min when Min <= 0 or Value <= Min.
    float ValueLog() const;
    // Ignored unless Min > 0 and X > 0; with Max equal to Min the value stays at Min.
    void SetValueLog(float X);

    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

    // Fired on every change of the value, by the operator or by code.
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

    QColor TrackColor() const { return FTrackColor; }
    void SetTrackColor(const QColor& Value);

    // The thumb (the fader's cap) in widget coordinates; the track fills up to its centre.
    QRect ThumbRect() const;
    int ThumbLength() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    // Dragging the cap moves the fader; a press beside it steps a page towards the press.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // The value for a thumb whose top-left corner is at the given point.
    int ValueAt(const QPoint& AThumbTopLeft) const;

    double FStepsPerUnit = 1;
    bool FDragging = false;
    QPoint FDragOffset;
    int FTag = 0;
    TNotifyEvent FOnChange;
    QColor FTrackColor{0xE0, 0x9A, 0x2A};
};

// One fader and the label that shows its value. The label follows the fader from creation on.
struct TChannelView {
    TTrackBar* ChTrackBar = nullptr;
    QLabel* ChValueLabel = nullptr;

    static TChannelView Create(TTrackBar* ATrackBar, QLabel* ALabel);
    // Shows AValue in the label and moves the fader there (its change handler runs as for an
    // operator's move).
    void SetValue(int AValue) const;
};

} // namespace korvel
