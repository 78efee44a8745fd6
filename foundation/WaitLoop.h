// "Waiting while processing messages": a nested event loop on the GUI thread that runs until
// a condition holds or a time-out passes. Only one such wait runs at a time; a second one
// asked for while the first is under way (a timer or a click that arrives during the wait)
// is refused at once instead of nesting without end.
#pragma once

#include <functional>

namespace korvel {

enum class TWaitResult { Done, TimedOut, Busy };

// Polls done() every pollMs until it answers true or timeoutMs passes (timeoutMs < 0: no
// limit; use only where the operator can cancel). done() is also asked once before waiting.
TWaitResult WaitProcessingMessages(const std::function<bool()>& done, int timeoutMs,
                                   int pollMs = 1);

// True while a wait is under way on this thread.
bool IsWaitingProcessingMessages();

} // namespace korvel
