// What the whole-frame output delegates (Art-Net, USB DMX widget) share: finding the
// interface they serve, writing to it under its DelegateUpdating flag, and reporting failed
// sends without flooding the operator.
#pragma once

#include "dmx/Intf.DMX.h"

#include <QString>

#include <functional>

namespace korvel {

// The interface that ADelegate serves: the first one listed by the output whose delegate it
// is, or nullptr. Looked up at each use instead of kept, so a delegate never touches an
// interface that has gone (an interface unregisters before it is freed).
IDMXInterface* FindDelegatedInterface(IDMXInterfaceDelegate* ADelegate);

// Sets the interface's DelegateUpdating flag for the guard's life and restores the value it
// had, also when a console handler throws.
class TDelegateUpdatingGuard {
public:
    explicit TDelegateUpdatingGuard(IDMXInterface* AInterface) : FInterface(AInterface) {
        if (FInterface) {
            FWas = FInterface->DelegateUpdating();
            FInterface->SetDelegateUpdating(true);
        }
    }
    ~TDelegateUpdatingGuard() {
        if (FInterface) FInterface->SetDelegateUpdating(FWas);
    }
    TDelegateUpdatingGuard(const TDelegateUpdatingGuard&) = delete;
    TDelegateUpdatingGuard& operator=(const TDelegateUpdatingGuard&) = delete;

private:
    IDMXInterface* FInterface;
    bool FWas = false;
};

// The send failures of one output. Every failure is counted and given to OnSendError; the
// first failure after a success (or the first ever) also goes to the program's exception
// reporter, so that a link that stays down is reported once, not on every frame.
class TOutputFailures {
public:
    explicit TOutputFailures(const char* AWhere) : FWhere(AWhere) {}

    void Succeeded() noexcept { FFailing = false; }
    void Failed(const QString& AMessage) noexcept;

    bool Failing() const { return FFailing; }
    int FailureCount() const { return FFailureCount; }
    const QString& LastError() const { return FLastError; }
    std::function<void(const QString&)> OnSendError;

private:
    const char* FWhere;
    bool FFailing = false;
    int FFailureCount = 0;
    QString FLastError;
};

} // namespace korvel
