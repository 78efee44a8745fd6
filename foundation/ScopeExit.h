// Runs an action when the scope it is made in ends, on every way out: the end of the block, a
// return, an exception.
//
// The action undoes what the scope did before it: puts a value back, ends an update, lowers a
// counter, starts a timer again. Guards of one scope run in the reverse order of their
// making. A destructor never throws, so an exception the action throws stops here and is
// reported under the name given, as GuardedCall does. A flag held against re-entry is
// TFlagGuard (FlagGuard.h).
//
//     ++FUpdating;
//     const TScopeExit done("TForm.Refresh", [this] { --FUpdating; });
#pragma once

#include "foundation/SafeCall.h"

#include <utility>

namespace korvel {

template <class F> class TScopeExit {
public:
    TScopeExit(const char* AWhere, F AOnExit) : FWhere(AWhere), FOnExit(std::move(AOnExit)) {}
    ~TScopeExit() { GuardedCall(FWhere, FOnExit); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    const char* FWhere;
    F FOnExit;
};

template <class F> TScopeExit(const char*, F) -> TScopeExit<F>;

} // namespace korvel
