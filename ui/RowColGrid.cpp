/*
 * Lays child widgets out in a grid of equal cells, and builds on that a grid of numbered checkable
 * buttons where one stays pressed. TRowColGrid recomputes every cell's geometry when it is
 * resized, when a child is added or removed, or when a count or the padding changes. A count
 * change first calls the virtual RealignRowCol, which TButtonsGrid uses to delete its buttons and
 * make one per cell. Each button's events pass through the grid's event filter: entering a button
 * starts the hint timer, and leaving it or rebuilding the buttons hides a shown hint. Clicks go
 * through ButtonClick, which keeps the pressed index and fires OnChange.
 */
#include "ui/RowColGrid.h"

#include "foundation/SafeCall.h"

#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace korvel {

// ---------------------------------------------------------------------------------------------
// TRowColGrid

TRowColGrid::TRowColGrid(QWidget* AOwner) : QWidget(AOwner) {}

void TRowColGrid::SetRowCount(int Value) {
    if (Value == FRowCount || Value < 1) return;
    FRowCount = Value;
    // The subclass rebuilds its cells first, so the Realign that follows places the new set.
    RealignRowCol();
    Realign();
}

void TRowColGrid::SetColCount(int Value) {
    if (Value == FColCount || Value < 1) return;
    FColCount = Value;
    RealignRowCol();
    Realign();
}

void TRowColGrid::SetCellPadding(int Value) {
    FCellPadding = std::max(0, Value);
    Realign();
}

void TRowColGrid::Realign() {
    // The flag makes a nested call, made while children are being placed, return at once instead
    // of starting a second pass.
    if (FRealigning) return;
    FRealigning = true;
    // Edges are rounded from cumulative positions so cells tile without gaps: a width of 100 with
    // 3 columns gives edges 0, 33, 67, 100 and widths 33, 34, 33.
    const double cellW = double(width()) / FColCount;
    const double cellH = double(height()) / FRowCount;
    int i = 0;
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow()) continue;
        const int row = i / FColCount;
        const int col = i % FColCount;
        const int x0 = int(std::lround(col * cellW));
        const int x1 = int(std::lround((col + 1) * cellW));
        const int y0 = int(std::lround(row * cellH));
        const int y1 = int(std::lround((row + 1) * cellH));
        // Small cells (a window scaled down) give up their padding before their text's room.
        const int p = std::min(FCellPadding, int(std::min(cellW, cellH) / 10));
        w->setGeometry(QRect(x0, y0, x1 - x0, y1 - y0).adjusted(p, p, -p, -p));
        ++i;
    }
    FRealigning = false;
}

void TRowColGrid::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Realign();
}

bool TRowColGrid::event(QEvent* e) {
    const bool r = QWidget::event(e);
    // The base handler runs first, so children() already reflects the added or removed child.
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved) Realign();
    return r;
}

// ---------------------------------------------------------------------------------------------
// TButtonsGrid

TButtonsGrid::TButtonsGrid(QWidget* AOwner) : TRowColGrid(AOwner) {
    SetCellPadding(2);
    FButtonHintTimer = new QTimer(this);
    FButtonHintTimer->setObjectName(QStringLiteral("ButtonHintTimer"));
    // The timer repeats, but HintTimerFired stops it, so each start gives one hint after
    // HintDelayMs.
    FButtonHintTimer->setSingleShot(false);
    FButtonHintTimer->setInterval(HintDelayMs);
    connect(FButtonHintTimer, &QTimer::timeout, this,
            [this] { GuardedCall("TButtonsGrid.HintTimer", [&] { HintTimerFired(); }); });
    // The base class never calls RealignRowCol itself, so the first button (one for the default 1
    // x 1 grid) is made here.
    RealignRowCol();
}

TButtonsGrid::~TButtonsGrid() {
    // The buttons go with the grid; nothing is told any more.
    FOnChange = nullptr;
    FOnButtonHint = nullptr;
    // The filter is removed from each button, so events those child buttons get while the grid
    // finishes destroying them no longer reach this object.
    for (QPushButton* b : FButtons)
        b->removeEventFilter(this);
}

QPushButton* TButtonsGrid::Buttons(int Index) const {
    // Out-of-range indexes, -1 included, give nullptr, so callers may pass FButtonPressed directly
    // when nothing is pressed.
    if (Index < 0 || Index >= ButtonsCount()) return nullptr;
    return FButtons[static_cast<std::size_t>(Index)];
}

void TButtonsGrid::ClearButtons() {
    FButtonHintTimer->stop();
    // A shown hint is hidden while its button still exists; FHintButton is a QPointer and would be
    // null once the button is deleted.
    if (FShowingHint && FHintButton) DoButtonHint(FHintButton, false);
    FShowingHint = false;
    FHintButton = nullptr;
    for (QPushButton* b : FButtons) {
        b->removeEventFilter(this);
        delete b;
    }
    FButtons.clear();
}

void TButtonsGrid::RealignRowCol() {
    ClearButtons();
    // For 3 rows and 4 columns this makes 12 buttons captioned 1 to 12, whose Tag holds the
    // zero-based index 0 to 11 that ButtonClick reads.
    const int n = RowCount() * ColCount();
    FButtons.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto* b = new QPushButton(QString::number(i + 1), this);
        b->setCheckable(true);
        b->setProperty("Tag", i);
        b->setFocusPolicy(Qt::NoFocus);
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this,
                [this, b] { GuardedCall("TButtonsGrid.ButtonClick", [&] { ButtonClick(b); }); });
        b->show();
        FButtons.push_back(b);
    }
    // The new buttons start released; OnChange is not fired for this reset.
    FButtonPressed = -1;
    Realign();
}

void TButtonsGrid::ButtonClick(QPushButton* AButton) {
    const int index = AButton->property("Tag").toInt();
    if (index == FButtonPressed) {
        // A second click on the selected button leaves it selected: keep it drawn pressed.
        AButton->setChecked(true);
        return;
    }
    // The previous button is released first; Buttons(-1) gives nullptr when nothing was pressed.
    if (QPushButton* old = Buttons(FButtonPressed)) old->setChecked(false);
    FButtonPressed = index;
    AButton->setChecked(true);
    // OnChange fires after the new index is stored, so a handler reading ButtonPressed sees the
    // clicked button.
    DoChange();
}

void TButtonsGrid::SetButtonPressed(int Value) {
    // Accepted values are -1 to ButtonsCount() - 1.
    if (Value == FButtonPressed || Value >= ButtonsCount() || Value < -1) return;
    if (QPushButton* old = Buttons(FButtonPressed)) old->setChecked(false);
    FButtonPressed = Value;
    if (QPushButton* b = Buttons(Value)) b->setChecked(true);
}

void TButtonsGrid::DoChange() {
    if (FOnChange) FOnChange(this);
}

void TButtonsGrid::DoButtonHint(QPushButton* AButton, bool AShow) {
    // The state is stored before the handler runs, so ShowingHint is already current inside it.
    FShowingHint = AShow;
    if (FOnButtonHint) FOnButtonHint(this, AButton, AShow);
}

void TButtonsGrid::HintTimerFired() {
    FButtonHintTimer->stop();
    if (FHintButton) DoButtonHint(FHintButton, true);
}

bool TButtonsGrid::eventFilter(QObject* watched, QEvent* e) {
    auto* b = qobject_cast<QPushButton*>(watched);
    // Only this grid's own buttons are handled; everything else passes straight to the base
    // filter.
    if (b && b->parent() == this) {
        if (e->type() == QEvent::Enter) {
            GuardedCall("TButtonsGrid.MouseEnter", [&] {
                FHintButton = b;
                // start() restarts the delay, so moving to another button times its hint afresh.
                FButtonHintTimer->start();
            });
        } else if (e->type() == QEvent::Leave) {
            GuardedCall("TButtonsGrid.MouseLeave", [&] {
                FButtonHintTimer->stop();
                if (FShowingHint && FHintButton) DoButtonHint(FHintButton, false);
                FShowingHint = false;
                FHintButton = nullptr;
            });
        }
    }
    return TRowColGrid::eventFilter(watched, e);
}

} // namespace korvel
