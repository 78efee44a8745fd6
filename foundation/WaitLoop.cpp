/*
 * Runs a nested QEventLoop that a QTimer drives, checking done() and the deadline on each tick and
 * quitting once either decides the result. A thread-local counter records how many such waits are
 * under way, and it is restored on every exit.
 */
#include "foundation/WaitLoop.h"

#include "foundation/SafeCall.h"
#include "foundation/ScopeExit.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace korvel {

namespace {
thread_local int tDepth = 0;
}

int WaitProcessingMessagesDepth() {
    return tDepth;
}

TWaitResult WaitProcessingMessages(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    // A condition that already holds returns Done without starting a loop or changing the depth.
    if (done()) return TWaitResult::Done;
    ++tDepth;
    const TScopeExit depth("WaitProcessingMessages", [] { --tDepth; });

    // A negative timeout means no deadline, so only done() can end the wait.
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                          : QDeadlineTimer(qint64(timeoutMs)));
    QEventLoop loop;
    TWaitResult result = TWaitResult::TimedOut;
    bool finished = false;
    QTimer poll;
    // A pollMs of zero or less is raised to 1 ms.
    poll.setInterval(pollMs < 1 ? 1 : pollMs);
    // The poll may fire while an inner wait runs; this loop then ends when the inner one has
    // returned, with the result it saw.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Skips ticks that arrive after the result has been settled.
        if (finished) return;
        GuardedCall("WaitProcessingMessages", [&] {
            if (done()) {
                result = TWaitResult::Done;
                finished = true;
            } else if (deadline.hasExpired()) {
                result = TWaitResult::TimedOut;
                finished = true;
            }
        });
        if (finished) {
            poll.stop();
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return result;
}

} // namespace korvel
