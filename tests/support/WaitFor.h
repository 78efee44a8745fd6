// Waits for a condition with a time-out, running the event loop meanwhile (Qt Core only, so
// that code without widgets can use it too).
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

namespace korvel::test {

// Runs the event loop until ACondition answers true or ATimeoutMs passes; answers whether it
// came true. A plain event loop: the waits of the code under test run inside it as they would
// under the operator's hand.
inline bool WaitFor(const std::function<bool()>& ACondition, int ATimeoutMs = 5000) {
    if (ACondition()) return true;
    QDeadlineTimer deadline(ATimeoutMs);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ACondition() || deadline.hasExpired()) loop.quit();
    });
    poll.start();
    loop.exec();
    return ACondition();
}

} // namespace korvel::test
