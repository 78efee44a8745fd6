// The connection steps of a device model on the fake clock: a gap, the steps queued
// behind it in their order, a gap begun by a step holding back the steps after it, and the
// ways the queue is dropped (cancel, device gone, a failing step, a new connection).
#include "devcomm/DeviceConnectionStep.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace korvel;
using korvel::test::TFakeClock;

namespace {

struct DeviceConnectionStep : ::testing::Test {
    TFakeClock Clock;
    bool Connected = true;
    std::vector<std::string> Log;
    std::function<void()> Note(const char* AText) {
        return [this, AText] { Log.push_back(std::to_string(Clock.NowMs()) + " " + AText); };
    }
};

TEST_F(DeviceConnectionStep, StepsRunInOrderWhenTheGapEnds) {
    TDeviceConnectionStep step([this] { return Connected; });
    step.Then(Note("at once")); // no gap: runs now
    step.Begin(200);
    step.Then(Note("a"));
    step.Then(Note("b"));
    Clock.Advance(199);
    EXPECT_EQ(Log, (std::vector<std::string>{"0 at once"}));
    Clock.Advance(1);
    EXPECT_EQ(Log, (std::vector<std::string>{"0 at once", "200 a", "200 b"}));
    EXPECT_FALSE(step.Pending());
}

TEST_F(DeviceConnectionStep, AGapBegunByAStepHoldsBackTheStepsAfterIt) {
    TDeviceConnectionStep step([this] { return Connected; });
    step.Begin(200);
    step.Then([&] {
        Note("first")();
        step.Begin(100);
    });
    step.Then(Note("second"));
    step.Then([&] {
        Note("third")();
        step.Then(Note("nested")); // no gap under way: at once, in place
    });
    step.Then(Note("fourth"));
    Clock.Advance(250);
    EXPECT_EQ(Log, (std::vector<std::string>{"200 first"}));
    Clock.Advance(50);
    EXPECT_EQ(Log, (std::vector<std::string>{"200 first", "300 second", "300 third", "300 nested",
                                             "300 fourth"}));
}

TEST_F(DeviceConnectionStep, WhatIsQueuedIsDropped) {
    struct TCase {
        const char* What;
        std::function<void(std::unique_ptr<TDeviceConnectionStep>&)> Act;
        std::vector<std::string> Expected;
    };
    const TCase table[] = {
        {"cancelled", [](auto& s) { s->Cancel(); }, {}},
        {"device disconnected", [this](auto&) { Connected = false; }, {}},
        {"model gone", [](auto& s) { s.reset(); }, {}},
        {"a new connection", [](auto& s) { s->Begin(200); }, {}},
        {"after a failing step",
         [this](auto& s) {
             s->Then([] { throw std::runtime_error("step failed"); });
             s->Then(Note("b"));
         },
         {"200 a"}},
    };
    for (const auto& c : table) {
        Log.clear();
        Connected = true;
        auto step = std::make_unique<TDeviceConnectionStep>([this] { return Connected; });
        step->Begin(200);
        step->Then(Note("a"));
        c.Act(step);
        const std::int64_t start = Clock.NowMs();
        Clock.Advance(400);
        std::vector<std::string> expected;
        for (const auto& e : c.Expected)
            expected.push_back(std::to_string(start + std::stoi(e)) + e.substr(e.find(' ')));
        EXPECT_EQ(Log, expected) << c.What;
        if (step) {
            EXPECT_EQ(step->QueuedSteps(), 0) << c.What;
            EXPECT_FALSE(step->Pending()) << c.What;
        }
    }
}

} // namespace
