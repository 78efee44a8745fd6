#include "foundation/WaitLoop.h"

#include "foundation/SafeCall.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace korvel {

namespace {
thread_local bool tWaiting = false;
}

bool IsWaitingProcessingMessages() {
    return tWaiting;
}

TWaitResult WaitProcessingMessages(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    if (done()) return TWaitResult::Done;
    if (tWaiting) return TWaitResult::Busy;
    tWaiting = true;
    struct Reset {
        ~Reset() { tWaiting = false; }
    } reset;

    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                          : QDeadlineTimer(qint64(timeoutMs)));
    QEventLoop loop;
    TWaitResult result = TWaitResult::TimedOut;
    QTimer poll;
    poll.setInterval(pollMs < 1 ? 1 : pollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        GuardedCall("WaitProcessingMessages", [&] {
            if (done()) {
                result = TWaitResult::Done;
                loop.quit();
            } else if (deadline.hasExpired()) {
                result = TWaitResult::TimedOut;
                loop.quit();
            }
        });
    });
    poll.start();
    loop.exec();
    return result;
}

} // namespace korvel
