// Sets a flag for the life of a scope and puts back what it was, also on an exception.
//
// Waits nest (WaitLoop.h), so an operation that waits can be asked for again from inside its
// own wait: each such operation keeps a flag of its own, checks it on entry and holds it with
// this guard while it runs. The consoles hold their "applying device feedback" flag with it.
#pragma once

namespace korvel {

class TFlagGuard {
public:
    explicit TFlagGuard(bool& AFlag) : FFlag(AFlag), FOld(AFlag) { FFlag = true; }
    ~TFlagGuard() { FFlag = FOld; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

} // namespace korvel
