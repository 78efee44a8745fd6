// A panel with a header text. Panels nested in panels alternate their backgrounds: one inside
// an odd number of header panels shows the second background, otherwise the first; this is
// decided again whenever a panel is moved to another parent. The captions on a panel take the
// text colour that contrasts with its background.
#pragma once

#include <QColor>
#include <QFrame>

class QLabel;

namespace korvel {

class THeaderPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int HeaderHeight = 20;

    explicit THeaderPanel(QWidget* AParent = nullptr);

    QString Text() const { return FText; }
    void SetText(const QString& Value);
    QLabel* Header() const { return FHeader; }

    // The number of header panels this one sits in.
    int NestingDepth() const;
    bool Background1Visible() const { return !FSecondBackground; }
    bool Background2Visible() const { return FSecondBackground; }

    // A solid fill of the background in place of the alternating ones (invalid: none).
    QColor BackgroundFill() const { return FBackgroundFill; }
    void SetBackgroundFill(const QColor& Value);

    // The colour the background is drawn with now.
    QColor BackgroundColor() const;
    // The text colour that reads best on ABackground.
    static QColor TextColorOn(const QColor& ABackground);

    static QColor Background1Color() { return {0x34, 0x35, 0x39}; }
    static QColor Background2Color() { return {0x2A, 0x2B, 0x2E}; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void UpdateBackground();
    void UpdateTextColor();
    QLabel* FHeader = nullptr;
    QString FText;
    bool FSecondBackground = false;
    QColor FBackgroundFill;
};

} // namespace korvel
