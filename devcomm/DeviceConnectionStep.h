// The steps a device model takes after its device has connected, spaced as the device needs
// them, without holding the GUI thread: a model sends its first message, begins a gap and
// queues what follows; the queue runs when the gap ends, in the order it was given.
//
// The gap and the queue are dropped when the model cancels them (its device disconnected), when
// the device is no longer connected at the end of the gap, and when the step object goes.
// A queued step may begin a new gap: the steps queued after it then wait for that gap too.
//
// A model offers its steps to its parts through IDeviceConnectionSteps: a part that asks the
// device for something when it connects queues that behind the model's own steps.
//
// GUI thread only. The gap runs on a timer of the clock (foundation/Clock.h), which tests drive
// with the fake clock.
#pragma once

#include "foundation/System.Interfaces.h"

#include <deque>
#include <functional>
#include <memory>

namespace korvel {

class TTimer;

class TDeviceConnectionStep {
public:
    // AConnected answers whether the device is still connected when a gap ends.
    explicit TDeviceConnectionStep(std::function<bool()> AConnected);
    ~TDeviceConnectionStep();
    TDeviceConnectionStep(const TDeviceConnectionStep&) = delete;
    TDeviceConnectionStep& operator=(const TDeviceConnectionStep&) = delete;

    // Begins a gap of AGapMs. Outside a running step, what was queued before is dropped (a new
    // connection starts afresh); inside one, the steps still queued wait for this gap.
    void Begin(int AGapMs);
    // Runs AStep when the gap ends; at once when no gap is under way.
    void Then(std::function<void()> AStep);
    // Drops the gap and every queued step.
    void Cancel();
    // A gap is under way.
    bool Pending() const;
    int QueuedSteps() const { return static_cast<int>(FSteps.size()); }

private:
    void GapEnded();

    std::function<bool()> FConnected;
    std::unique_ptr<TTimer> FTimer;
    std::deque<std::function<void()>> FSteps;
    bool FRunning = false;
    // Tells a running drain that the object was cancelled or went.
    std::shared_ptr<int> FGeneration = std::make_shared<int>(0);
};

// The connection steps of a device model, answered by the model's aggregate. The model's own
// connection handler runs before those of its parts (it registers last), so what a part queues
// here follows everything the model takes on connection.
class IDeviceConnectionSteps : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{CE3BA361-1D9A-4FFF-A310-62ECCF9B9857}");
    // Runs AStep after the steps under way; at once when none is.
    virtual void AfterConnectionSteps(std::function<void()> AStep) = 0;
};

// Runs AStep after the connection steps of ADevice's model (asked through the device, which
// answers for its aggregate), at once when there is no such model.
void AfterDeviceConnectionSteps(IInterface* ADevice, std::function<void()> AStep);

} // namespace korvel
