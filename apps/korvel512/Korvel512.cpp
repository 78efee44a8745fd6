// Korvel512: start-up of the DMX console.
//
// KORVEL512_GRAB=<file.png> starts the console, saves a picture of its window to that file
// once it is on screen, and quits (for looking at the console on a machine without a screen).
#include "apps/korvel512/AboutForm.h"
#include "apps/korvel512/EventsLauncherMainForm.h"
#include "apps/korvel512/FileExecuteIntf.h"
#include "apps/korvel512/Unit1.h"
#include "devices/ProgramServices.h"
#include "foundation/ProgramExports.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/OperatorDialogs.h"

#include <QApplication>
#include <QPixmap>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    using namespace korvel;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvel512"));
    QApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION_TEXT));
    if (QStyle* s = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(s);

    ReportToOperator(QStringLiteral("Korvel 512"));

    // Start-up in the order of the subsystems: foundation, controls, transports, OSC, device
    // layer, DMX, device models.
    KeepProgramExports();
    InitializeProgramServices();
    RegisterSchedulerEventTypes();
    int rc = 0;
    {
        auto form = std::make_unique<TForm1>();
        SetMainForm(form.get());
        SetFormPosition(form.get(), poScreenCenter);
        // Made with the main form, as the program always did; the menu makes its own.
        auto about = std::make_unique<TFormAbout>(form.get());
        form->show();

        const QString grab = qEnvironmentVariable("KORVEL512_GRAB");
        if (!grab.isEmpty()) {
            QTimer::singleShot(800, form.get(), [&form, grab] {
                const bool ok = form->grab().save(grab, "PNG");
                std::fprintf(stderr, "%s %s\n", ok ? "saved" : "could not save", qPrintable(grab));
                QApplication::exit(ok ? 0 : 1);
            });
        }
        rc = QApplication::exec();
        about.reset();
        FreeFormEventsLauncher();
        FinalizeFileExecute();
        SetMainForm(nullptr);
    }
    FinalizeProgramServices();
    return rc;
}
