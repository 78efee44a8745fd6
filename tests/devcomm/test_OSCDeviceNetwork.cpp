// The reliability layer over UDP on loopback, through seeded relays that lose, delay, reorder
// and duplicate datagrams both ways.
//
// The device's timers run on the one fake clock at the device's own times, and the test moves
// that time on one resend interval at a time, each only once nothing is on its way any more
// (the relay holds nothing back and the console has taken in what reached it): a datagram is
// given up for lost only when it is, however busy the machine.
#include "OSCDeviceSimFixture.h"

#include "osc/OSC.UDPCustom.h"
#include "tests/support/FakeClock.h"
#include "tests/support/QtPrinters.h"

#include <iostream>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// The device's own times, on the fake clock made before it.
class OSCSimOnTheClock : public OSCSimFixture {
protected:
    OSCSimOnTheClock() {
        Timings.Change([](TDeviceTiming& t) { t = TDeviceTiming{}; });
    }
    void MakeOnTheClock(std::uint32_t ASeed = 0, TRelayFaults AFaults = {}) {
        Make(ASeed, AFaults);
        // Each datagram goes when the device sends it, not a pause of the clock later.
        Link->GetOSCServer()->SetOSCTxDelay(0);
    }
    // Nothing on its way: every datagram the relay took has left it, and the console has
    // handed on every one it received.
    bool NothingOnItsWay() {
        if (Relay) {
            for (const TRelayStats* r : {&Relay->ToDevice(), &Relay->ToConsole()})
                if (r->Received - r->Dropped + r->Duplicated != r->Delivered) return false;
        }
        auto* udp = dynamic_cast<TOSCServerUDPCustom*>(Link->GetOSCServer().get());
        return !udp || udp->QueuedCount() == 0;
    }
    // Runs the event loop until nothing has been on its way for a few turns of it (a datagram
    // on loopback is readable at the next turn, and each hop takes one).
    void Settle() {
        int quiet = 0;
        korvel::test::WaitFor(
            [&] {
                quiet = NothingOnItsWay() ? quiet + 1 : 0;
                return quiet >= 5;
            },
            30000);
    }
    // Moves the device's time on one resend interval at a time, each once everything on its
    // way has arrived, until ADone holds or AMaxMs of the device's time have passed.
    bool RunUntil(const std::function<bool()>& ADone, std::int64_t AMaxMs) {
        const std::int64_t start = ClockMs();
        for (;;) {
            Settle();
            if (ADone()) return true;
            if (ClockMs() - start >= AMaxMs) return false;
            Clock.Advance(Timing<TDeviceTiming>().ResendMs);
        }
    }

    korvel::test::TFakeClock Clock{1000};
};

class OSCDeviceNetwork : public OSCSimOnTheClock {};

QString Join(const QStringList& AList) {
    return AList.join(QLatin1Char(' '));
}

} // namespace

TEST_F(OSCDeviceNetwork, ConnectsToTheSimulatedDeviceAndLearnsItsSettings) {
    // However late the device's answer comes, the first negotiation waits for it.
    Timings.Change([](TDeviceTiming& t) { t.RenegotiateWaitMs = 10000; });
    MakeOnTheClock();
    Sim->Options = 0x15;
    Sim->PasswordFlags = 0x40;
    ASSERT_TRUE(Dev->Connect());
    ASSERT_TRUE(PumpUntil([&] { return Dev->GetOptions() == 0x15u; }, 10000));
    EXPECT_TRUE(PumpUntil([&] { return Dev->GetPasswordFlags() == 0x40u; }, 10000));
    EXPECT_EQ(Sim->Renegotiations, 1);
    Dev->Disconnect();
    EXPECT_EQ(Join(Sim->ReliableAddresses()), QStringLiteral("/osc/disconnect"));
    EXPECT_FALSE(Dev->IsConnected());
}

// Seeds of the lossy relay; each run is replayable from its seed.
class OSCDeviceLossyRelay : public OSCSimOnTheClock,
                            public ::testing::WithParamInterface<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Seeds, OSCDeviceLossyRelay, ::testing::Values(20261213u, 7u, 4242u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& i) {
                             return "Seed" + std::to_string(i.param);
                         });

TEST_P(OSCDeviceLossyRelay, ReliableBundlesArriveOnceAndInOrderAndAreAcknowledgedOnce) {
    // Loss is what is being survived here, not declared: give the head enough trials.
    Timings.Change([](TDeviceTiming& t) {
        t.MaxTrials = 60;
        t.RenegotiateAttempts = 30;
    });
    TRelayFaults faults;
    faults.Loss = 0.2;
    faults.MaxDelayMs = 8;
    faults.Reorder = 0.25;
    faults.Duplicate = 0.05;
    MakeOnTheClock(GetParam(), faults);
    ASSERT_TRUE(Dev->Connect());
    constexpr int Bundles = 250;
    QStringList expected;
    std::vector<int> acknowledged;
    for (int i = 0; i < Bundles; ++i) {
        TOSCMethodArray ms;
        for (int k = 0; k <= i % 3; ++k) {
            ms.push_back(Numbered(QStringLiteral("/seq/%1/%2").arg(i).arg(k), i));
            expected << ms.back()->OSCMethodAddress();
        }
        Osc->SendReliableMethods(
            ms, [&acknowledged, i](const TOSCMethodArray&) { acknowledged.push_back(i); });
    }
    ASSERT_TRUE(RunUntil([&] { return !Osc->IsSendingReliableData(); }, 3600 * 1000));
    // Towards the device: every bundle acted on once, in order.
    EXPECT_EQ(Join(Sim->ReliableAddresses()), Join(expected));
    // Towards the console: every acknowledgement taken once, in order, also when the device's
    // answers come late, twice or out of turn.
    std::vector<int> order(Bundles);
    for (int i = 0; i < Bundles; ++i)
        order[static_cast<std::size_t>(i)] = i;
    Settle(); // late copies still on their way
    EXPECT_EQ(acknowledged, order);
    EXPECT_TRUE(Dev->IsConnected());
    EXPECT_FALSE(Dev->IsNotResponding());
    // The relay did its worst both ways, and the device saw repeats it did not act on.
    EXPECT_GT(Relay->ToDevice().Dropped, 0);
    EXPECT_GT(Relay->ToConsole().Dropped, 0);
    EXPECT_GT(Relay->ToDevice().Reordered, 0);
    EXPECT_GT(Relay->ToConsole().Reordered, 0);
    EXPECT_GT(Relay->ToDevice().Duplicated + Relay->ToConsole().Duplicated, 0);
    EXPECT_GT(Sim->RepeatedBundles, 0);
    EXPECT_EQ(Sim->OutOfOrderBundles, 0);
    std::cout << "seed " << GetParam() << ", " << Bundles
              << " bundles; relay to device: " << Relay->ToDevice().Received << " in, "
              << Relay->ToDevice().Dropped << " lost, " << Relay->ToDevice().Reordered
              << " reordered, " << Relay->ToDevice().Duplicated
              << " doubled; to console: " << Relay->ToConsole().Received << " in, "
              << Relay->ToConsole().Dropped << " lost, " << Relay->ToConsole().Reordered
              << " reordered; device: " << Sim->NumberedBundles << " numbered bundles heard, "
              << Sim->RepeatedBundles << " repeats, " << Sim->AcksSent << " answers\n";
}

TEST_F(OSCDeviceNetwork, AVanishedDeviceDropsItsQueueAndTakesOnlyWhatIsSentAfterItsReturn) {
    Timings.Change([](TDeviceTiming& t) {
        t.MaxTrials = 12;
        t.RenegotiateAttempts = 30;
    });
    MakeOnTheClock(7031);
    const TDeviceTiming& timing = Timing<TDeviceTiming>();
    Dev->RefreshFromNetwork(Strings());
    ASSERT_TRUE(Dev->Connect());
    QStringList expected;
    std::vector<QString> acknowledged;
    auto send = [&](const QString& AName) {
        Osc->SendReliableMethods({Numbered(AName, 1)}, [&acknowledged](const TOSCMethodArray& m) {
            acknowledged.push_back(m[0]->OSCMethodAddress());
        });
    };
    for (int i = 0; i < 5; ++i) {
        expected << QStringLiteral("/before/%1").arg(i);
        send(expected.back());
    }
    ASSERT_TRUE(RunUntil([&] { return !Osc->IsSendingReliableData(); }, 3600 * 1000));

    Sim->SetPresent(false);
    for (int i = 0; i < 5; ++i)
        send(QStringLiteral("/lost/%1").arg(i));
    ASSERT_TRUE(RunUntil([&] { return Dev->IsNotResponding(); }, timing.LossBoundMs()));
    EXPECT_FALSE(Dev->IsConnected());
    EXPECT_EQ(DeviceStateText(Dev.get()), QStringLiteral("Not Responding"));
    EXPECT_FALSE(Osc->IsSendingReliableData()); // declared lost: the queue is dropped
    // While it is away, each reliable send goes at once as one plain bundle; nothing waits.
    Settle();
    const int heard = Relay->ToDevice().Received;
    for (int i = 0; i < 3; ++i)
        send(QStringLiteral("/away/%1").arg(i));
    EXPECT_FALSE(Osc->IsSendingReliableData());
    Settle();
    EXPECT_EQ(Relay->ToDevice().Received, heard + 3);

    // It comes back (after a power cycle) and discovery sees it: responding again, but not
    // connected by itself, and nothing of the dropped queue goes to it.
    Sim->Reboot();
    Sim->SetPresent(true);
    Dev->RefreshFromNetwork(Strings());
    EXPECT_FALSE(Dev->IsNotResponding());
    Clock.Advance(timing.LossBoundMs());
    Settle();
    EXPECT_FALSE(Dev->IsConnected());
    EXPECT_EQ(Join(Sim->ReliableAddresses()), Join(expected));

    // Connected again, it takes what is sent from now on.
    ASSERT_TRUE(Dev->Connect());
    for (int i = 0; i < 3; ++i) {
        expected << QStringLiteral("/after/%1").arg(i);
        send(expected.back());
    }
    ASSERT_TRUE(RunUntil([&] { return !Osc->IsSendingReliableData(); }, 3600 * 1000));
    EXPECT_EQ(DeviceStateText(Dev.get()), QStringLiteral("Connected"));
    EXPECT_EQ(Join(Sim->ReliableAddresses()), Join(expected));
    EXPECT_EQ(Join(QStringList(acknowledged.begin(), acknowledged.end())), Join(expected));
    EXPECT_GE(Sim->Renegotiations, 2);
}
