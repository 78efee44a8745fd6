// The GUI application the benchmarks' models need, on the offscreen platform: made on the first
// call and living to the end of the program, as a program's does. And its event loop run with a
// timer of 1 ms standing for the operator's events, whose longest gap between two ticks is how
// long the GUI thread went without getting to them.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace korvel::bench {

// Makes the application under the program's name AName; true on the call that made it.
inline bool EnsureApp(const char* AName) {
    static QApplication* app = nullptr;
    if (app) return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static QByteArray name(AName);
    static char* argv[] = {name.data(), nullptr};
    app = new QApplication(argc, argv);
    return true;
}

// Runs the event loop with the 1 ms tick until ADone (asked at every tick) answers true. AClock
// starts with the loop; the longest gap between two ticks (the first from the start) in ns.
inline qint64 RunTicking(QElapsedTimer& AClock, const std::function<bool()>& ADone) {
    qint64 last = 0, longest = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = AClock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (ADone()) loop.quit();
    });
    AClock.start();
    tick.start();
    loop.exec();
    return longest;
}

} // namespace korvel::bench
