// The progress window: one percentage for all open tickets, shown while any is open, modal
// over the rest of the program, and cancellable when every open ticket allows it.
#pragma once

#include "foundation/ProgressManager.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;

namespace korvel {

class TFormProgressManager : public QDialog {
    Q_OBJECT
public:
    explicit TFormProgressManager(TProgressManager* AManager);
    void SetPercent(int APercent);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override; // Escape asks the same as the close button

private:
    TProgressManager* FManager; // weak: the manager owns this window
    QProgressBar* FBar;
    QLabel* FLabel;
};

class TProgressManagerForm : public TProgressManager {
public:
    TProgressManagerForm();
    ~TProgressManagerForm() override;
    TFormProgressManager* Form() const { return FForm.get(); }
    bool OperatorCanInterrupt() const override { return true; }

protected:
    void ShowProgress() override;
    void HideProgress() override;
    void PercentChanged(int APercent) override;
    void CaptionChanged(const QString& ACaption) override;

private:
    std::unique_ptr<TFormProgressManager> FForm;
};

// Binds the progress manager routines to the windowed manager (program start-up).
void InitializeProgressManagerForm();

} // namespace korvel
