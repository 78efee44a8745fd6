// The GUI application the benchmarks' models need, on the offscreen platform: made on the first
// call and living to the end of the program, as a program's does.
#pragma once

#include <QApplication>
#include <QByteArray>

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

} // namespace korvel::bench
