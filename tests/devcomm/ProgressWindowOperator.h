// The operator at the programs' progress window during long device work: the windowed
// progress manager bound as the programs bind it, the window's appearances counted and the
// values its bar shows kept, and the window closed as from its title bar (the question that
// follows is answered at the dialogs, tests/support/RecordingDialogs.h).
#pragma once

#include "foundation/ProgressManager.h"
#include "ui/ProgressManagerForm.h"

#include <QEvent>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <vector>

namespace korvel::devtest {

class TProgressWindowOperator : public QObject {
public:
    TProgressWindowOperator() {
        InitializeProgressManagerForm(); // as the programs start
        FManager = GetProgressManager();
        auto* windowed = dynamic_cast<TProgressManagerForm*>(FManager.get());
        if (!windowed) {
            ADD_FAILURE() << "the windowed progress manager is not bound";
            return;
        }
        Window = windowed->Form();
        Bar = Window->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
        if (!Bar) {
            ADD_FAILURE() << "the progress window has no bar";
            return;
        }
        Window->installEventFilter(this);
        QObject::connect(Bar, &QProgressBar::valueChanged, this, [this](int AValue) {
            if (Window->isVisible()) Values.push_back(AValue);
        });
    }
    ~TProgressWindowOperator() override {
        if (Window) Window->removeEventFilter(this);
        Window = nullptr;
        FManager.reset();
        FreeProgressManager();
        BindProgressManager({}); // the manager without a window again
    }
    TProgressWindowOperator(const TProgressWindowOperator&) = delete;
    TProgressWindowOperator& operator=(const TProgressWindowOperator&) = delete;

    // Forgets what it saw.
    void Clear() {
        Shown = Hidden = Closes = 0;
        Values.clear();
        VisibleAfterClose = false;
    }
    bool IsVisible() const { return Window && Window->isVisible(); }
    QString Caption() const { return Window ? Window->windowTitle() : QString(); }

    // Closes the window as from its title bar; whether it is still there afterwards is kept.
    void Close() {
        ASSERT_TRUE(IsVisible()) << "no progress window to close";
        ++Closes;
        Window->close();
        VisibleAfterClose = Window->isVisible();
    }

    // The bar never went back while the window was up (but for the 0 it is reset to as the
    // window goes).
    void ExpectBarNeverWentBack() const {
        std::vector<int> v = Values;
        if (!v.empty() && v.back() == 0) v.pop_back();
        for (std::size_t i = 1; i < v.size(); ++i)
            EXPECT_GE(v[i], v[i - 1]) << "value " << i << " of " << v.size();
    }

    // One window for the whole update, gone with it: shown once and hidden once, no progress
    // left running, and a bar that never went back.
    void ExpectOneWindowForTheWholeUpdate() const {
        EXPECT_EQ(Shown, 1);
        EXPECT_EQ(Hidden, 1);
        EXPECT_FALSE(IsVisible());
        EXPECT_FALSE(IsProgressRunning());
        ExpectBarNeverWentBack();
    }

    TFormProgressManager* Window = nullptr;
    QProgressBar* Bar = nullptr;
    int Shown = 0;
    int Hidden = 0;
    int Closes = 0;
    bool VisibleAfterClose = false;
    std::vector<int> Values;

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override {
        if (AObject == Window && AEvent->type() == QEvent::Show) ++Shown;
        if (AObject == Window && AEvent->type() == QEvent::Hide) ++Hidden;
        return QObject::eventFilter(AObject, AEvent);
    }

private:
    IntfPtr<IProgressManager> FManager;
};

} // namespace korvel::devtest
