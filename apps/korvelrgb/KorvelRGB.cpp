// KorvelRGB and Korvel6: start-up of the six-channel console. One source for both programs;
// Korvel6 is built from it with KORVEL_CONSOLE_KORVEL6 defined.
//
// <PROGRAM>_GRAB=<file.png> (KORVELRGB_GRAB or KORVEL6_GRAB) starts the console, saves a
// picture of its window with the PLAY tab to that file and one with the PROGRAM tab to
// <file>.program.png once it is on screen, and quits (for looking at the console on a machine
// without a screen).
#include "apps/korvelrgb/ChooserBinding.h"
#include "apps/korvelrgb/Main.h"
#include "apps/korvelrgb/System.ExtendedPath.h"
#include "devices/ProgramServices.h"
#include "foundation/ProgramExports.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/OperatorDialogs.h"

#include <QApplication>
#include <QPixmap>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

#ifdef KORVEL_CONSOLE_KORVEL6
constexpr auto kKind = korvel::TConsoleKind::Korvel6;
constexpr const char* kProgram = "Korvel6";
constexpr const char* kGrabVariable = "KORVEL6_GRAB";
#else
constexpr auto kKind = korvel::TConsoleKind::KorvelRGB;
constexpr const char* kProgram = "KorvelRGB";
constexpr const char* kGrabVariable = "KORVELRGB_GRAB";
#endif

bool Grab(QWidget* AForm, const QString& AFile) {
    const bool ok = AForm->grab().save(AFile, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "could not save", qPrintable(AFile));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    using namespace korvel;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgram));
    QApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION_TEXT));
    if (QStyle* s = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(s);

    ReportToOperator(QString::fromLatin1(kProgram));

    // Start-up in the order of the subsystems: foundation, controls, transports, OSC, device
    // layer, DMX, device models.
    KeepProgramExports();
    KeepExtendedPathExports();
    InitializeProgramServices();
    BindDeviceChooser();
    int rc = 0;
    {
        auto form = std::make_unique<TForm1>(kKind);
        SetMainForm(form.get());
        SetFormPosition(form.get(), poScreenCenter);
        form->show();

        const QString grab = qEnvironmentVariable(kGrabVariable);
        if (!grab.isEmpty()) {
            QTimer::singleShot(800, form.get(), [&form, grab] {
                bool ok = Grab(form.get(), grab);
                if (auto* tabs = form->findChild<QTabWidget*>(QStringLiteral("TabControl"))) {
                    tabs->setCurrentIndex(1);
                    QString second = grab;
                    if (second.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
                        second.chop(4);
                    ok = Grab(form.get(), second + QStringLiteral(".program.png")) && ok;
                }
                QApplication::exit(ok ? 0 : 1);
            });
        }
        rc = QApplication::exec();
        SetMainForm(nullptr);
    }
    SetDeviceChooserSeam({});
    FinalizeProgramServices();
    return rc;
}
