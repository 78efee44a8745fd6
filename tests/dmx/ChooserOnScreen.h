// The output-device chooser as the operator finds it on the screen: its whole frame, title bar
// included, inside the screen's available area, its three buttons shown and on the screen,
// room for three lines of device information, and a layout without faults.
//
// The offscreen platform draws no title bar; a test that reckons with a window manager's gives
// its frame as ALeast, the least frame on each side (the frame the platform tells counts where
// it is more).
#pragma once

#include "devcomm/OT.Server.h"
#include "dmx/SearchDevs.h"
#include "tests/dmx/DMXDeviceModel.h"
#include "tests/dmx/RecordingDelegate.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Operator.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMargins>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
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

// ACount devices found by discovery, named "Pel5 001" on from AFirst + 1, each with a
// recording DMX interface that logs to ALog.
inline std::vector<IntfPtr<TDMXDeviceModel>> FindDevices(int AFirst, int ACount,
                                                         QStringList* ALog) {
    std::vector<IntfPtr<TDMXDeviceModel>> found;
    for (int i = AFirst; i < AFirst + ACount; ++i) {
        const QString name = QStringLiteral("Pel5 %1").arg(i + 1, 3, 10, QChar('0'));
        auto m = TIaAObject::Create<TDMXDeviceModel>(
            name, TDMXDeviceModel::dkPlain, [ALog, name](IInterface* c) {
                return IntfPtr<IDMXInterfaceDelegate>(
                    TIaAObject::Create<TRecordingDelegate>(ALog, name, 0, 0, c));
            });
        m->SetState(TDeviceState{});
        GetOTServer()->AddDevice(m.get());
        found.push_back(m);
    }
    return found;
}

// Whether the shown chooser is centred on the main window AMain as far as the screen lets it
// be: where centring would take it off the screen, it is as near as the screen lets it be.
inline std::vector<std::string> CentringFaults(QWidget* AChooser, QWidget* AMain,
                                               const QMargins& ALeast) {
    const QRect area = AChooser->screen()->availableGeometry();
    const QRect main = OuterFrame(AMain, ALeast);
    const QRect outer = OuterFrame(AChooser, ALeast);
    auto nearest = [](double ACentred, int AFirst, int ALast, int ASize) {
        return std::max(AFirst, std::min(int(std::lround(ACentred)), ALast + 1 - ASize));
    };
    const QPoint expected(nearest(main.left() + (main.width() - outer.width()) / 2.0, area.left(),
                                  area.right(), outer.width()),
                          nearest(main.top() + (main.height() - outer.height()) / 2.0, area.top(),
                                  area.bottom(), outer.height()));
    if (outer.topLeft() == expected) return {};
    return {"the dialog at " + Describe(outer) + " is not centred on the main window at " +
            Describe(main) + " as far as the screen " + Describe(area) +
            " lets it be: its frame's top-left would be " + std::to_string(expected.x()) + "," +
            std::to_string(expected.y())};
}

// Opens the chooser with AOpen ("Devices") as the operator does, and looks at it while it is up:
// on the screen, and centred on the main window AMain as far as the screen lets it be (its size
// into ASize); then closes it.
inline std::vector<std::string> OpenChooserAndLook(QAction* AOpen, QWidget* AMain,
                                                   const QMargins& AFrame, QSize* ASize = nullptr) {
    std::vector<std::string> faults;
    bool seen = false;
    auto* poll = new QTimer(AMain);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, AMain, [&, poll] {
        auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!chooser || chooser->objectName() != QStringLiteral("FormSearchDevs")) return;
        poll->stop();
        poll->deleteLater();
        QApplication::processEvents();
        seen = true;
        faults = ChooserScreenFaults(chooser, AFrame);
        for (const std::string& fault : CentringFaults(chooser, AMain, AFrame))
            faults.push_back(fault);
        if (ASize) *ASize = chooser->size();
        chooser->reject();
    });
    poll->start();
    AOpen->trigger();
    if (!seen) faults.push_back("the chooser did not open");
    return faults;
}

// Puts the main window AMain, with its frame, in the middle of the screen's width, at the top of
// its available area or (ALow) at the bottom.
inline void PlaceMainWindow(QWidget* AMain, bool ALow, const QMargins& AFrame) {
    const QRect area = AMain->screen()->availableGeometry();
    const QRect outer = OuterFrame(AMain, AFrame);
    PlaceOuterFrame(
        AMain,
        QPoint(area.left() + std::max(0, (area.width() - outer.width()) / 2),
               ALow ? std::max(area.top(), area.bottom() + 1 - outer.height()) : area.top()),
        AFrame);
    QApplication::processEvents();
}

} // namespace korvel::test
