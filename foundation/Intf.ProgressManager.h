// Progress of long operations (firmware updates, preset and memory transfers), told through
// nested tickets to one shared progress window.
//
// A ticket is a number of steps. A ticket taken while another is open subdivides the current
// step of the one before it, so inner work moves the bar smoothly inside one outer step.
// Ticket numbers are positions in the list of open tickets (0 is the outermost); -1 and any
// number that is not an open ticket are ignored.
#pragma once

#include "foundation/System.IntfClasses.h"

#include <QString>

#include <functional>

namespace korvel {

// Asked before a cancel; CanInterrupt arrives true.
using TCanInterruptEvent = std::function<void(bool& CanInterrupt)>;
// Told to stop the work.
using TInterruptEvent = std::function<void()>;

class IProgressManager : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{32C40C31-9B25-4E68-9118-4AD7A176D55A}");
    // A ticket the operator cannot cancel.
    virtual int getTicket(int ANumSteps, const QString& ATitle) = 0;
    // A ticket the operator can cancel without being asked.
    virtual int getTicket(int ANumSteps, TInterruptEvent AOnInterrupt, const QString& ATitle) = 0;
    // -1 (and nothing else happens) when ANumSteps is not positive.
    virtual int getTicket(int ANumSteps, TCanInterruptEvent AOnCanInterrupt,
                          TInterruptEvent AOnInterrupt, const QString& ATitle) = 0;
    virtual void incTicket(int AIncTicket, int ANumStepsToIncrease) = 0;
    virtual void setTicket(int ATicket, int APosition) = 0;
    virtual void releaseTicket(int ATicket) = 0;
    virtual void releaseAndIncTicket(int ATicket, int ANumStepsToIncrease) = 0;
};

// The manager of the process, created on first use. Without a window (tests, a program with
// no progress form) the manager keeps the tickets and shows nothing; the program's start-up
// binds the windowed one.
extern std::function<IntfPtr<IProgressManager>()> GetProgressManager;
// True while the manager exists and has open tickets.
extern std::function<bool()> IsProgressRunning;
extern std::function<void()> FreeProgressManager;
// True when the manager in use shows a window the operator can close to interrupt the work.
// Without one, tickets are still kept, but nobody can cancel them: work that waits until the
// operator ends it must not start.
extern std::function<bool()> CanOperatorInterruptProgress;

} // namespace korvel
