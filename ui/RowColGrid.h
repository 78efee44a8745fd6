// A grid that sizes its cells from a row and a column count, and a grid of numbered toggle
// buttons of which at most one is pressed (the show and scene selectors of the consoles), with
// a delayed hover hint per button.
#pragma once

#include "ui/UIEvents.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;
class QTimer;

namespace korvel {

class TRowColGrid : public QWidget {
    Q_OBJECT
public:
    explicit TRowColGrid(QWidget* AOwner = nullptr);

    int RowCount() const { return FRowCount; }
    // Values below 1 and the current value are ignored.
    void SetRowCount(int Value);
    int ColCount() const { return FColCount; }
    void SetColCount(int Value);
    // Space left free on each side of every cell's control.
    int CellPadding() const { return FCellPadding; }
    void SetCellPadding(int Value);

    // Places the child controls in the cells, row by row, in the order they were added.
    void Realign();

protected:
    // Runs after construction and whenever a count changes.
    virtual void RealignRowCol() {}

    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    int FRowCount = 1;
    int FColCount = 1;
    int FCellPadding = 0;
    bool FRealigning = false;
};

// Sender, the hovered button, and whether the hint is to be shown or hidden.
using TButtonHintEvent = std::function<void(QObject* Sender, QPushButton* AButton, bool ShowHint)>;

class TButtonsGrid : public TRowColGrid {
    Q_OBJECT
public:
    static constexpr int HintDelayMs = 1000;

    explicit TButtonsGrid(QWidget* AOwner = nullptr);
    ~TButtonsGrid() override;

    QPushButton* Buttons(int Index) const;
    int ButtonsCount() const { return static_cast<int>(FButtons.size()); }
    int ButtonPressed() const { return FButtonPressed; }
    // Ignored when equal, beyond the last button or below -1; -1 releases the pressed button.
    // Does not fire OnChange.
    void SetButtonPressed(int Value);

    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
    TButtonHintEvent OnButtonHint() const { return FOnButtonHint; }
    void SetOnButtonHint(TButtonHintEvent Value) { FOnButtonHint = std::move(Value); }
    bool ShowingHint() const { return FShowingHint; }

protected:
    void RealignRowCol() override;
    virtual void DoChange();
    virtual void DoButtonHint(QPushButton* AButton, bool AShow);
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ButtonClick(QPushButton* AButton);
    void HintTimerFired();
    void ClearButtons();

    std::vector<QPushButton*> FButtons;
    int FButtonPressed = -1;
    TNotifyEvent FOnChange;
    TButtonHintEvent FOnButtonHint;
    QTimer* FButtonHintTimer = nullptr;
    QPointer<QPushButton> FHintButton;
    bool FShowingHint = false;
};

} // namespace korvel
