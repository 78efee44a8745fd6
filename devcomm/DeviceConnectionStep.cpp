/*
 * Runs the steps a device model takes after it connects. Begin starts a single-shot timer for the
 * gap. Then queues a step while that timer is active, or runs it at once when it is not. GapEnded
 * drains the queue when the timer fires. A shared generation counter, bumped by Cancel and by the
 * destructor, lets a drain still on the stack notice through a weak pointer that it was cancelled
 * or that the object went, so it stops without touching the object.
 */
#include "devcomm/DeviceConnectionStep.h"

#include "foundation/Clock.h"
#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"
#include "foundation/System.IntfClasses.h"

namespace korvel {

TDeviceConnectionStep::TDeviceConnectionStep(std::function<bool()> AConnected)
    : FConnected(std::move(AConnected)),
      FTimer(CreateTimer(TTimer::tkSingleShot, "Device connection step", [this] { GapEnded(); })) {}

TDeviceConnectionStep::~TDeviceConnectionStep() {
    // Bumped just before the counter itself is released, so a drain still running sees both the
    // change and, once this object is gone, an expired pointer.
    ++*FGeneration;
}

void TDeviceConnectionStep::Begin(int AGapMs) {
    // FRunning is true only inside GapEnded's drain; there the rest of the queue must be kept so
    // that it waits behind this new gap.
    if (!FRunning) FSteps.clear();
    FTimer->Start(AGapMs);
}

void TDeviceConnectionStep::Then(std::function<void()> AStep) {
    if (!AStep) return;
    if (Pending()) {
        FSteps.push_back(std::move(AStep));
        return;
    }
    AStep();
}

void TDeviceConnectionStep::Cancel() {
    ++*FGeneration;
    FTimer->Stop();
    FSteps.clear();
}

bool TDeviceConnectionStep::Pending() const {
    return FTimer->IsActive();
}

void AfterDeviceConnectionSteps(IInterface* ADevice, std::function<void()> AStep) {
    if (!AStep) return;
    IntfPtr<IDeviceConnectionSteps> steps;
    if (ADevice && Supports<IDeviceConnectionSteps>(ADevice, steps))
        steps->AfterConnectionSteps(std::move(AStep));
    else
        AStep();
}

void TDeviceConnectionStep::GapEnded() {
    // When the device is no longer connected at the end of the gap, the whole queue is dropped and
    // nothing runs.
    if (FConnected && !FConnected()) {
        FSteps.clear();
        return;
    }
    const std::weak_ptr<int> alive = FGeneration;
    const int generation = *FGeneration;
    FRunning = true;
    // Clears FRunning on every exit from the drain, a throw included, but only while the object
    // still exists.
    const TScopeExit end("TDeviceConnectionStep.GapEnded", [alive, this] {
        if (!alive.expired()) FRunning = false;
    });
    // Stops as soon as a step begins a new gap; the remaining steps then run from the next
    // GapEnded.
    while (!FSteps.empty() && !Pending()) {
        std::function<void()> step = std::move(FSteps.front());
        FSteps.pop_front();
        try {
            step();
        } catch (...) {
            // A failed step ends the sequence, as it would have ended a sequential one.
            if (!alive.expired() && *alive.lock() == generation) FSteps.clear();
            throw;
        }
        // The step disconnected the device or let the model go: nothing more runs.
        if (alive.expired() || *alive.lock() != generation) return;
    }
}

} // namespace korvel
