// The reliability layer over UDP on loopback, through a seeded relay that loses 30% of the
// datagrams, delays them up to 20 ms, reorders a quarter and duplicates 5%.
#include "OSCDeviceSimFixture.h"

#include "tests/support/QtPrinters.h"

#include <iostream>

using namespace korvel;
using namespace korvel::simtest;

namespace {

class OSCDeviceNetwork : public OSCSimFixture {};

QString Join(const QStringList& AList) {
    return AList.join(QLatin1Char(' '));
}

} // namespace

TEST_F(OSCDeviceNetwork, ConnectsToTheSimulatedDeviceAndLearnsItsSettings) {
    Make();
    Sim->Options = 0x15;
    Sim->PasswordFlags = 0x40;
    ASSERT_TRUE(Dev->Connect());
    ASSERT_TRUE(PumpUntil([&] { return Dev->GetOptions() == 0x15u; }, 2000));
    EXPECT_TRUE(PumpUntil([&] { return Dev->GetPasswordFlags() == 0x40u; }, 2000));
    EXPECT_EQ(Sim->Renegotiations, 1);
    Dev->Disconnect();
    EXPECT_EQ(Join(Sim->ReliableAddresses()), QStringLiteral("/osc/disconnect"));
    EXPECT_FALSE(Dev->IsConnected());
}

TEST_F(OSCDeviceNetwork, ReliableBundlesArriveOnceAndInOrderThroughALossyRelay) {
    // Loss is what is being survived here, not declared: give the head enough trials.
    OSCDeviceTiming.MaxTrials = 40;
    OSCDeviceTiming.RenegotiateAttempts = 30;
    Make(20261213);
    ASSERT_TRUE(Dev->Connect());
    constexpr int Bundles = 30;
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
    ASSERT_TRUE(PumpUntil([&] { return !Osc->IsSendingReliableData(); }, 30000));
    EXPECT_EQ(Join(Sim->ReliableAddresses()), Join(expected));
    std::vector<int> order(Bundles);
    for (int i = 0; i < Bundles; ++i)
        order[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(acknowledged, order);
    EXPECT_TRUE(Dev->IsConnected());
    EXPECT_FALSE(Dev->IsNotResponding());
    // The relay did its worst both ways, and the device saw repeats it did not act on.
    EXPECT_GT(Relay->ToDevice().Dropped, 0);
    EXPECT_GT(Relay->ToConsole().Dropped, 0);
    EXPECT_GT(Relay->ToDevice().Reordered + Relay->ToConsole().Reordered, 0);
    EXPECT_GT(Relay->ToDevice().Duplicated + Relay->ToConsole().Duplicated, 0);
    EXPECT_GT(Sim->RepeatedBundles, 0);
    EXPECT_EQ(Sim->OutOfOrderBundles, 0);
    std::cout << "relay to device: " << Relay->ToDevice().Received << " in, "
              << Relay->ToDevice().Dropped << " lost, " << Relay->ToDevice().Reordered
              << " reordered, " << Relay->ToDevice().Duplicated
              << " doubled; to console: " << Relay->ToConsole().Received << " in, "
              << Relay->ToConsole().Dropped << " lost; device: " << Sim->NumberedBundles
              << " numbered bundles heard, " << Sim->RepeatedBundles << " repeats, "
              << Sim->AcksSent << " answers\n";
}

TEST_F(OSCDeviceNetwork, AVanishedDeviceIsNotRespondingAndGetsEveryQueuedBundleWhenBack) {
    OSCDeviceTiming.MaxTrials = 12;
    OSCDeviceTiming.RenegotiateAttempts = 30;
    Make(7031);
    Dev->RefreshFromNetwork(Strings());
    ASSERT_TRUE(Dev->Connect());
    QStringList expected;
    std::vector<QString> acknowledged;
    auto send = [&](const QString& AName) {
        expected << AName;
        Osc->SendReliableMethods({Numbered(AName, 1)}, [&acknowledged](const TOSCMethodArray& m) {
            acknowledged.push_back(m[0]->OSCMethodAddress());
        });
    };
    for (int i = 0; i < 5; ++i)
        send(QStringLiteral("/before/%1").arg(i));
    ASSERT_TRUE(PumpUntil([&] { return !Osc->IsSendingReliableData(); }, 10000));

    Sim->SetPresent(false);
    for (int i = 0; i < 5; ++i)
        send(QStringLiteral("/lost/%1").arg(i));
    ASSERT_TRUE(PumpUntil([&] { return Dev->IsNotResponding(); }, 10000));
    EXPECT_FALSE(Dev->IsConnected());
    EXPECT_EQ(DeviceStateText(Dev.get()), QStringLiteral("Not Responding"));
    EXPECT_TRUE(Osc->IsSendingReliableData()); // kept for the device's return
    // While it is away, new bundles wait too; nothing is sent to it.
    PumpFor(50);
    const int heard = Relay->ToDevice().Received;
    for (int i = 0; i < 3; ++i)
        send(QStringLiteral("/away/%1").arg(i));
    PumpFor(100);
    EXPECT_EQ(Relay->ToDevice().Received, heard);

    // It comes back (after a power cycle) and discovery sees it.
    Sim->Reboot();
    Sim->SetPresent(true);
    Dev->RefreshFromNetwork(Strings());
    ASSERT_TRUE(
        PumpUntil([&] { return Dev->IsConnected() && !Osc->IsSendingReliableData(); }, 20000));
    EXPECT_EQ(DeviceStateText(Dev.get()), QStringLiteral("Connected"));
    EXPECT_EQ(Join(Sim->ReliableAddresses()), Join(expected));
    EXPECT_EQ(Join(QStringList(acknowledged.begin(), acknowledged.end())), Join(expected));
    EXPECT_EQ(Sim->Renegotiations >= 2, true);
}
