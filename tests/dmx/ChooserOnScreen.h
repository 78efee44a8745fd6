// The output-device chooser as the operator finds it on the screen: its whole frame, title bar
// included, inside the screen's available area, its three buttons shown and on the screen,
// room for three lines of device information, and a layout without faults.
//
// The offscreen platform draws no title bar; a test that reckons with a window manager's gives
// its frame as ALeast, the least frame on each side (the frame the platform tells counts where
// it is more).
#pragma once

#include "dmx/SearchDevs.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Operator.h"

#include <QListWidget>
#include <QMargins>
#include <QPushButton>
#include <QScreen>

#include <string>
#include <vector>

namespace korvel::test {

// AWindow's rectangle with its frame on the screen.
inline QRect OuterFrame(const QWidget* AWindow, const QMargins& ALeast) {
    return AWindow->frameGeometry().united(AWindow->geometry().marginsAdded(ALeast));
}

// Moves AWindow so that its frame's top-left corner is at ATopLeft.
inline void PlaceOuterFrame(QWidget* AWindow, QPoint ATopLeft, const QMargins& ALeast) {
    AWindow->move(AWindow->pos() + (ATopLeft - OuterFrame(AWindow, ALeast).topLeft()));
}

inline std::string Describe(const QRect& ARect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(ARect.x())
        .arg(ARect.y())
        .arg(ARect.width())
        .arg(ARect.height())
        .toStdString();
}

// What is wrong with how the shown chooser AChooser sits on its screen (nothing when all is
// well).
inline std::vector<std::string> ChooserScreenFaults(QWidget* AChooser, const QMargins& ALeast) {
    std::vector<std::string> faults;
    const QRect area = AChooser->screen()->availableGeometry();
    const QRect outer = OuterFrame(AChooser, ALeast);
    if (!area.contains(outer))
        faults.push_back("the dialog with its frame at " + Describe(outer) +
                         " leaves the screen's " + Describe(area));
    for (const char* name : {"ActivateButton", "RefreshButton", "UpdateButton"}) {
        auto* b = Find<QPushButton>(AChooser, name);
        const QRect inDialog(b->mapTo(AChooser, QPoint()), b->size());
        const QRect onScreen(b->mapToGlobal(QPoint()), b->size());
        if (!b->isVisible() || !AChooser->rect().contains(inDialog))
            faults.push_back(std::string(name) +
                             " is not wholly in the dialog: " + Describe(inDialog));
        if (!area.contains(onScreen))
            faults.push_back(std::string(name) + " at " + Describe(onScreen) +
                             " is not wholly on the screen");
    }
    auto* info = Find<QListWidget>(AChooser, "ListBox2");
    const int lines = TFormSearchDevs::MinInfoRows;
    if (info->viewport()->height() < lines * info->fontMetrics().height())
        faults.push_back("Device Info is " + std::to_string(info->viewport()->height()) +
                         " px high, less than " + std::to_string(lines) + " lines");
    for (const std::string& fault : LayoutFaults(AChooser))
        faults.push_back(fault);
    return faults;
}

} // namespace korvel::test
