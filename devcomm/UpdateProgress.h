// The progress of a firmware update, told through tickets of the progress manager
// (foundation/Intf.ProgressManager.h), for both protocols and for an older device's update
// that goes on under the newer layer.
//
// Every ticket of an update lets the operator cancel it after the question "Are you sure you
// want to cancel the update?". Closing the progress window asks it once, however many tickets
// of the update are open: the newest one asks, and the ones around it take its answer (the
// manager asks the newest first and stops at the first refusal, so an older ticket asked at all
// knows the newer one was allowed). A Yes tells every open ticket; each step of the update
// reads Interrupted() of its own ticket.
//
// A ticket is released once: by its owner (Release, or the end of its scope), by the manager
// when it reaches its last step or when an older ticket of the update goes, or by the manager
// after a cancel.
// Whichever comes first, the ticket then leaves the manager alone, so a ticket number that has
// since gone to other work is never released by mistake.
//
// GUI thread only.
#pragma once

#include "foundation/Intf.ProgressManager.h"

#include <memory>

namespace korvel {

// The question asked before an update is cancelled.
QString CancelUpdateQuestion();

class TUpdateProgress {
public:
    // A ticket of ASteps steps (none when no progress manager exists or ASteps is not
    // positive: then nothing is shown and nothing can interrupt).
    TUpdateProgress(int ASteps, const QString& ATitle);
    ~TUpdateProgress();
    TUpdateProgress(const TUpdateProgress&) = delete;
    TUpdateProgress& operator=(const TUpdateProgress&) = delete;

    // The operator cancelled while this ticket was open.
    bool Interrupted() const;
    // Still open in the manager.
    bool IsOpen() const;

    // Advances the ticket; at its last step the manager releases it.
    void Step(int ASteps = 1);
    // Moves it to APosition (held below its last step, as the manager does).
    void SetPosition(int APosition);
    void Release();
    // Releases it and advances the ticket it subdivides by ASteps.
    void ReleaseAndIncParent(int ASteps);

    struct TState;

private:
    std::shared_ptr<TState> FState;
};

} // namespace korvel
