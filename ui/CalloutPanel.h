// A panel drawn as a speech balloon with its pointer at the bottom: centred when CalloutOffset
// is 0, otherwise its left edge CalloutOffset pixels from the left side (from the right side
// when negative).
#pragma once

#include <QWidget>

namespace korvel {

class TCalloutPanel : public QWidget {
    Q_OBJECT
public:
    explicit TCalloutPanel(QWidget* AParent = nullptr);

    double CalloutOffset() const { return FCalloutOffset; }
    void SetCalloutOffset(double Value);
    double CalloutLength() const { return FCalloutLength; }
    void SetCalloutLength(double Value);
    double CalloutWidth() const { return FCalloutWidth; }
    void SetCalloutWidth(double Value);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    double FCalloutOffset = 0;
    double FCalloutLength = 11;
    double FCalloutWidth = 23;
};

} // namespace korvel
