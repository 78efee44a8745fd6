// Waits nest (WaitLoop.h), so an operation that waits can be asked for again from inside its
// own wait. Each such operation keeps a flag of its own, checks it on entry and holds it with
// this guard while it runs.
#pragma once

namespace korvel {

class TReentryGuard {
public:
    explicit TReentryGuard(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
    ~TReentryGuard() { FFlag = false; }
    TReentryGuard(const TReentryGuard&) = delete;
    TReentryGuard& operator=(const TReentryGuard&) = delete;

private:
    bool& FFlag;
};

} // namespace korvel
