// Work deferred until the call under way has returned: it runs after the call, in the order it
// was asked for, inside a nested wait too, reported at its edge when it fails, and never once
// its context has gone.
#include "foundation/AfterThisCall.h"
#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvel;

TEST(AfterThisCall, RunsAfterTheCallInOrderAndAtItsEdge) {
    std::vector<std::string> log;
    std::vector<std::string> reported;
    const TExceptionReporter saved = SetExceptionReporter(
        [&](const QString& AWhere, const QString&) { reported.push_back(AWhere.toStdString()); });
    QObject context;
    {
        RunAfterThisCall("first", &context, [&] { log.push_back("first"); });
        RunAfterThisCall("failing", &context, [&] {
            log.push_back("failing");
            throw std::runtime_error("deferred work failed");
        });
        RunAfterThisCall("on the application", [&] { log.push_back("application"); });
        log.push_back("call returns");
    }
    // A nested wait runs it, as the event loop does.
    WaitProcessingMessages([&] { return log.size() == 4; }, 5000);
    EXPECT_EQ(log, (std::vector<std::string>{"call returns", "first", "failing", "application"}));
    EXPECT_EQ(reported, std::vector<std::string>{"failing"});
    SetExceptionReporter(saved);
}

TEST(AfterThisCall, WorkWhoseContextWentIsDroppedAndWhatItHeldFreed) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    bool ran = false, after = false;
    auto context = std::make_unique<QObject>();
    RunAfterThisCall("dropped", context.get(),
                     [&ran, keep = std::move(held)] { ran = *keep == 7; });
    context.reset();
    RunAfterThisCall("after", [&] { after = true; });
    WaitProcessingMessages([&] { return after; }, 5000);
    EXPECT_TRUE(after);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}
