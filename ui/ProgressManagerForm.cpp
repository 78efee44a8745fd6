#include "ui/ProgressManagerForm.h"

#include "foundation/SafeCall.h"
#include "ui/FMX.BugSolver.Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStackedLayout>
#include <QWindow>

namespace korvel {

TFormProgressManager::TFormProgressManager(TProgressManager* AManager)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FManager(AManager) {
    setObjectName(QStringLiteral("FormProgressManager"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(475, 54);
    auto* layout = new QStackedLayout(this);
    layout->setStackingMode(QStackedLayout::StackAll);
    FLabel = new QLabel(QStringLiteral("0 %"), this);
    FLabel->setObjectName(QStringLiteral("Label1"));
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    FBar = new QProgressBar(this);
    FBar->setObjectName(QStringLiteral("ProgressBar1"));
    FBar->setRange(0, 100);
    FBar->setValue(0);
    FBar->setTextVisible(false);
    layout->addWidget(FLabel);
    layout->addWidget(FBar);
    FLabel->raise();
}

void TFormProgressManager::SetPercent(int APercent) {
    FBar->setValue(APercent);
    FLabel->setText(QStringLiteral("%1 %").arg(APercent));
}

void TFormProgressManager::closeEvent(QCloseEvent* event) {
    bool stopped = false;
    GuardedCall("TFormProgressManager.Close", [&] { stopped = FManager->RequestInterrupt(); });
    if (stopped) {
        event->accept();
    } else {
        event->ignore();
        raise();
        activateWindow();
    }
}

void TFormProgressManager::reject() {
    close();
}

TProgressManagerForm::TProgressManagerForm()
    : FForm(std::make_unique<TFormProgressManager>(this)) {}

TProgressManagerForm::~TProgressManagerForm() = default;

void TProgressManagerForm::ShowProgress() {
    // Over the window that started the work (a modal dialog, else the active window, else the
    // main form), and tied to it, so a window manager places it there and keeps it above.
    QWidget* starter = QApplication::activeModalWidget();
    if (!starter || starter == FForm.get()) starter = QApplication::activeWindow();
    if (!starter || starter == FForm.get()) starter = MainForm();
    if (starter && starter != FForm.get()) {
        starter = starter->window();
        FForm->winId(); // the window handle, made now so it can take its parent window
        if (QWindow* own = FForm->windowHandle()) own->setTransientParent(starter->windowHandle());
        CenterFormOn(FForm.get(), starter);
    }
    FForm->show();
}

void TProgressManagerForm::HideProgress() {
    FForm->hide();
}

void TProgressManagerForm::PercentChanged(int APercent) {
    FForm->SetPercent(APercent);
    // One pass of message processing, so the window repaints during blocking work.
    if (FForm->isVisible()) QCoreApplication::processEvents();
}

void TProgressManagerForm::CaptionChanged(const QString& ACaption) {
    FForm->setWindowTitle(ACaption);
}

void InitializeProgressManagerForm() {
    BindProgressManager(
        [] { return IntfPtr<TProgressManager>(TIaAObject::Create<TProgressManagerForm>()); });
}

} // namespace korvel
