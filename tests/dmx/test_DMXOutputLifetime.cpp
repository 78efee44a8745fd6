// The output object's own life (a process-wide object: this file runs in its own executable).
#include "dmx/DMXOutput.h"
#include "tests/dmx/RecordingDelegate.h"

#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::TRecordingDelegate;

TEST(DMXOutputLifetime, FreedByTheLastRemovalAfterFinalisation) {
    QStringList log;
    InitializeDMXOutput();
    ASSERT_NE(GetDMXOutput(), nullptr);
    auto d = TIaAObject::Create<TRecordingDelegate>(&log);
    auto a = CreateDMXInterface(d.get());
    auto b = CreateDMXInterface(d.get());
    a->SetActive(true);

    FinalizeDMXOutput();
    // Interfaces remain: the output stays until the last one goes.
    ASSERT_NE(GetDMXOutput(), nullptr);
    EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 2);
    a.reset();
    ASSERT_NE(GetDMXOutput(), nullptr);
    b.reset();
    EXPECT_EQ(GetDMXOutput(), nullptr);
    // Interfaces created after the end have no output to join, and do no harm.
    auto late = CreateDMXInterface(d.get());
    late->SetActive(true);
    late.reset();
    EXPECT_EQ(GetDMXOutput(), nullptr);

    // A new start brings a new, empty output.
    InitializeDMXOutput();
    ASSERT_NE(GetDMXOutput(), nullptr);
    EXPECT_EQ(GetDMXOutput()->DMXInterfaceCount(), 0);
    FinalizeDMXOutput(); // empty: freed at once
    EXPECT_EQ(GetDMXOutput(), nullptr);
    // The tests after this one find the output as the program has it running.
    InitializeDMXOutput();
}
