// The progress manager without a window: ticket bookkeeping and the percentage shown. The
// progress window derives from it and draws what the hooks tell it.
#pragma once

#include "foundation/Intf.ProgressManager.h"

#include <vector>

namespace korvel {

struct TTicket {
    int Steps = 1;
    int Position = 0;
    QString Title;
    TInterruptEvent OnInterrupt;
    TCanInterruptEvent OnCanInterrupt;
};

class TProgressManager : public TIaAObject, public virtual IProgressManager {
    KORVEL_INTERFACES(TIaAObject, IProgressManager)
public:
    int getTicket(int ANumSteps, const QString& ATitle) override;
    int getTicket(int ANumSteps, TInterruptEvent AOnInterrupt, const QString& ATitle) override;
    int getTicket(int ANumSteps, TCanInterruptEvent AOnCanInterrupt, TInterruptEvent AOnInterrupt,
                  const QString& ATitle) override;
    void incTicket(int AIncTicket, int ANumStepsToIncrease) override;
    void setTicket(int ATicket, int APosition) override;
    void releaseTicket(int ATicket) override;
    void releaseAndIncTicket(int ATicket, int ANumStepsToIncrease) override;

    int TicketCount() const { return static_cast<int>(FTicketList.size()); }
    // The percentage shown last (0..100).
    int Percent() const { return FMaxPercent; }
    QString Caption() const { return FCaption; }

    // The operator asks to cancel: every ticket that asks is asked, newest first; the first
    // that refuses keeps the work going (false). Otherwise every ticket is told to stop,
    // newest first, and all are released (true).
    bool RequestInterrupt();
    // Whether the operator has a way to ask for that: a window to close. This manager shows
    // nothing, so work that only the operator can end must not rely on it.
    virtual bool OperatorCanInterrupt() const { return false; }

    // Percentage of the whole for the given tickets, before raising and rounding.
    static double ComputePercent(const std::vector<TTicket>& tickets);

protected:
    // Hooks for the window.
    virtual void ShowProgress() {}
    virtual void HideProgress() {}
    virtual void PercentChanged(int /*APercent*/) {}
    virtual void CaptionChanged(const QString& /*ACaption*/) {}

private:
    bool IsOpen(int ATicket) const { return ATicket >= 0 && ATicket < TicketCount(); }
    void ReleaseFrom(int ATicket);
    void UpdateCaption();
    void Recompute();

    std::vector<TTicket> FTicketList;
    int FMaxPercent = 0;
    QString FCaption;
};

// Binds the routine variables to a manager created by the given constructor (the program's
// start-up passes the windowed one); an empty one binds the manager without a window again.
void BindProgressManager(std::function<IntfPtr<TProgressManager>()> ACreate);

} // namespace korvel
