// "Waiting while processing messages": a nested event loop on the GUI thread that runs until
// a condition holds or a time-out passes. Waits nest: a wait asked for while another runs (a
// timer or a click that arrives during it) runs its own loop with its own time-out and then
// returns to the outer one, which goes on waiting for its own condition. What must not nest is
// one operation inside itself; each operation that waits guards that with a flag of its own.
#pragma once

#include <functional>

namespace korvel {

enum class TWaitResult { Done, TimedOut };

// Polls done() every pollMs until it answers true or timeoutMs passes (timeoutMs < 0: no
// limit; use only where the operator can cancel). done() is also asked once before waiting.
TWaitResult WaitProcessingMessages(const std::function<bool()>& done, int timeoutMs,
                                   int pollMs = 1);

// How many waits are under way on this thread (0 when none).
int WaitProcessingMessagesDepth();

} // namespace korvel
