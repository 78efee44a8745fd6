// The GPI part of a Tramor model over loopback OSC to a simulated Tramor's memory: the
// read-back mirrors what the device holds, and what the operator sets lands in the device's
// memory and GPIs (lists and states reliably, the baud rate plainly).
#include "devices/ModelFootprints.h"
#include "devices/Tramor.GPIs.h"
#include "blocks/VQ.Instance.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "tests/devcomm/TramorSimMemory.h"
#include "tests/support/MsgRecorder.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace simtest;

// Every list in the simulated memory is a run of entries closed by Be32(0), and the expected bytes
// below are built the same way.
constexpr auto Be32 = &simtest::SimBe32;
constexpr auto Entry = &simtest::SimActionEntry;

// The GPI part on its own object, talking through a device it does not own.
class TGPIsOnly : public TIaAObject, public TTramorGPIs {
    KORVEL_INTERFACES(TIaAObject, ITramor)
public:
    // The instance is made on the device's message server before BindGPIs, which is handed that
    // instance together with the device and the MX footprints.
    TGPIsOnly(int AGPIs, int AEventSize, IOSCDevice* ADevice, IOSCMethodReceiverDefault* AReceiver)
        : TTramorGPIs(AGPIs, AEventSize), FReceiver(AReceiver) {
        Inst = CreateInstance(this, ADevice->GetMsgServer().get()).get();
        BindGPIs(ADevice, Inst, TramorMXFootprints());
        RegisterGPIOSCHandlers(AReceiver);
    }
    IInstance* Inst = nullptr;

protected:
    // The receiver belongs to the fixture and outlives this part, and a second part registers on
    // it later, so both handlers are taken off before the object goes.
    void BeforeDestruction() override {
        FReceiver->DeleteOSCMethod(TramorFootprint_OSCWrite);
        FReceiver->DeleteOSCMethod(TramorFootprint_GPIOSet);
        TIaAObject::BeforeDestruction();
    }

private:
    IOSCMethodReceiverDefault* FReceiver;
};

class TramorGPIsSim : public ::testing::Test {
protected:
    // Twelve GPIs choose event size 422, the twelve-GPI vocabulary and test info 12; any other
    // count chooses event size 1000 and test info 9.
    void Make(int AGPIs) {
        Sim = std::make_unique<TOSCSimDevice>();
        Sim->Vocabulary = SimTramorVocabulary(AGPIs, AGPIs == 12 ? 422 : 1000, AGPIs == 12);
        Memory = std::make_unique<TTramorSimMemory>(*Sim, AGPIs);
        Receiver = CreateOSCMethodReceiver();
        Dev = CreateOSCDevice(nullptr, devtest::TestInfo(AGPIs == 12 ? 12 : 9), CreateMsgServer(),
                              {}, Receiver);
        Osc = Dev.As<IOSCDevice>();
        // The link to the simulator's port is added before Connect, so the connection runs over
        // it.
        Link = TIaAObject::Create<TSimLinkIntf>(Dev.get(), Sim->Port());
        Dev->AddHwIntf(Link.get());
        GPIs = TIaAObject::Create<TGPIsOnly>(AGPIs, AGPIs == 12 ? 422 : 1000, Osc.get(),
                                             Receiver.get());
        ASSERT_TRUE(Dev->Connect());
    }
    // Users go before what they use: the part first, and the memory before the simulator it was
    // built on.
    void TearDown() override {
        GPIs.reset();
        Osc.reset();
        Dev.reset();
        Link.reset();
        Receiver.reset();
        Memory.reset();
        Sim.reset();
    }
    // Waits up to 3000 for the reliable queue to drain; the baud rate is not sent that way, so it
    // needs its own wait.
    bool Settled() {
        return PumpUntil([&] { return !Osc->IsSendingReliableData(); }, 3000);
    }

    TShortTimings Timings;
    std::unique_ptr<TOSCSimDevice> Sim;
    std::unique_ptr<TTramorSimMemory> Memory;
    IntfPtr<IOSCMethodReceiverDefault> Receiver;
    IntfPtr<IDevice> Dev;
    IntfPtr<IOSCDevice> Osc;
    IntfPtr<TSimLinkIntf> Link;
    IntfPtr<TGPIsOnly> GPIs;
};

TEST_F(TramorGPIsSim, ReadBackMirrorsTheDevicesMemoryAndGPIs) {
    Make(4);
    const QByteArray gain = SimOscMessage("/out2/gain", "fFF", QByteArray::fromHex("c0000000"));
    const QByteArray get = SimOscMessage("/gpio/get", "");
    // Address 1 is GPI 0, list 1, which GetGPIActions(0, 1) reads back.
    Memory->Memory[1] = Entry(gain) + Entry(get) + Be32(0);
    // The LMI data is Be32(1), then 0x01f4 = 500 and 0x0dac = 3500, giving TLMIData{1, 500, 3500}.
    Memory->LMIData = Be32(1) + QByteArray::fromHex("01f40dac");
    // With four GPIs, entry 4 at address 64 holds the LMI data followed by its action list.
    Memory->Memory[64] = Memory->LMIData + Entry(get) + Be32(0);
    // Be32(12) promises 12 bytes but only 3 follow.
    Memory->Memory[48] = Be32(12) + QByteArray("bad"); // a broken list stays as it was
    Memory->BaudRate = 19200;
    // {true, true} reads as gsOutputActive and {true, false} as gsOutputInactive; GPIs left
    // untouched read as gsInput.
    Memory->GPIs[0] = {true, true};
    Memory->GPIs[2] = {true, false};
    test::TMsgRecorder log(Dev->GetMsgServer().get(),
                           {msgTramorGPIActions, msgTramorGPIState, msgTramorUART});

    GPIs->SendGPIReadRequests();
    ASSERT_TRUE(PumpUntil([&] { return log.Count(msgTramorGPIState) == 4; }, 10000));
    GPIs->SendUARTReadRequest();
    ASSERT_TRUE(PumpUntil([&] { return log.Count(msgTramorUART) == 1; }, 10000));

    // Each entry e has two lists at e * 16 and e * 16 + 1: four GPIs plus the LMI entry make 10
    // reads, and 16777216 (0x01000000) is the baud rate.
    std::vector<std::uint32_t> reads;
    for (std::uint32_t e = 0; e <= 4; ++e)
        for (std::uint32_t l = 0; l < 2; ++l)
            reads.push_back(e * 16 + l);
    reads.push_back(16777216);
    EXPECT_EQ(Memory->Reads, reads);
    EXPECT_EQ(Memory->GPIGets, 1);
    // Nine of the ten lists parse; the one at 48 does not.
    EXPECT_EQ(log.Count(msgTramorGPIActions), 9); // the broken list is not announced

    const TGPIActions list = GPIs->GetGPIActions(0, 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->OSCMethodAddress(), "/out2/gain");
    EXPECT_EQ(list[1]->AsOSCBytes(), get);
    EXPECT_EQ(GPIs->GetLMIData(), (TLMIData{1, 500, 3500}));
    EXPECT_EQ(GPIs->GetLMIActions(0).size(), 1u);
    EXPECT_EQ(GPIs->GetUARTBaudRate(), 19200);
    const TGPIOState states[] = {gsOutputActive, gsInput, gsOutputInactive, gsInput};
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(GPIs->GetGPIState(g), states[g]) << g;
    // What came from the device went nowhere else.
    EXPECT_TRUE(Sim->Reliable.empty());
}

TEST_F(TramorGPIsSim, WhatTheOperatorSetsLandsInTheDevice) {
    Make(12);
    IntfPtr<IOSCMethod> rs = CreateOSCMethod();
    rs->FromFootprint(TramorFootprint_RS232Out);
    rs->Parameter(0)->SetAsBlob("PING\r\n");
    // List 1 of GPI 3 is written to 3 * 16 + 1 = 49.
    GPIs->SetGPIActions(3, 1, {rs, MakeTramorGPIOSet(4, gsOutputActive)});
    GPIs->SetLMIData(TLMIData{1, 0, 4000});
    GPIs->SetLMIActions(0, {});
    GPIs->SetGPIState(7, gsOutputActive);
    GPIs->SetUARTBaudRate(115200);
    ASSERT_TRUE(Settled());
    // The baud rate goes out plainly, outside the reliable queue, so its arrival is awaited in
    // memory.
    ASSERT_TRUE(PumpUntil([&] { return Memory->Memory.count(16777216) == 1; }, 10000));

    // OSC pads the 6-byte blob to 8.
    const QByteArray rsBytes =
        SimOscMessage("/rs232/out", "b", Be32(6) + QByteArray("PING\r\n") + QByteArray(2, '\0'));
    EXPECT_EQ(Memory->Memory[49].toHex(),
              (Entry(rsBytes) + Entry(SimOscMessage("/gpio/set5", "TT")) + Be32(0)).toHex());
    // With twelve GPIs the LMI entry is 12, at 12 * 16 = 192; 0x0fa0 is 4000, and Be32(0) closes
    // the empty action list.
    EXPECT_EQ(Memory->Memory[192].toHex(),
              (Be32(1) + QByteArray::fromHex("00000fa0") + Be32(0)).toHex());
    EXPECT_EQ(Memory->Memory[16777216].toHex(), Be32(115200).toHex());
    EXPECT_EQ(Memory->GPIs[7], std::make_pair(true, true));
    // Only the two lists and the GPI state are sent reliably.
    EXPECT_EQ(Sim->ReliableAddresses(), (QStringList{"/osc/write", "/osc/write", "/gpio/set8"}));

    // Read back by a fresh part, the device's memory gives the same lists.
    GPIs.reset();
    // The new part reuses the same device and receiver, which works because the old one removed
    // its handlers.
    IntfPtr<TGPIsOnly> other = TIaAObject::Create<TGPIsOnly>(12, 422, Osc.get(), Receiver.get());
    test::TMsgRecorder log(Dev->GetMsgServer().get(), {msgTramorGPIActions});
    other->SendGPIReadRequests();
    // Twelve GPIs plus the LMI entry, two lists each, make 26 announcements.
    ASSERT_TRUE(PumpUntil([&] { return log.Count(msgTramorGPIActions) == 26; }, 10000));
    const TGPIActions list = other->GetGPIActions(3, 1);
    ASSERT_EQ(list.size(), 2u);
    // Rebuilt from its footprint, it carries the footprint's names.
    EXPECT_EQ(list[0]->OSCMethodName(), "RS232 Output Data");
    EXPECT_EQ(list[0]->Parameter(0)->AsBlob(), "PING\r\n");
    EXPECT_EQ(other->GetLMIData(), (TLMIData{1, 0, 4000}));
    other.reset();
}

TEST_F(TramorGPIsSim, ResendRewritesEveryListThenTheBaudRate) {
    Make(4);
    GPIs->SetGPIActions(1, 0, {MakeTramorGPIOGet()});
    ASSERT_TRUE(Settled());
    Memory->Memory.clear(); // as a device whose memory was wiped by a preset synchronisation
    Sim->Reliable.clear();
    GPIs->ResendGPIs();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(PumpUntil([&] { return Memory->Memory.count(16777216) == 1; }, 10000));
    // Ten lists plus the baud rate.
    EXPECT_EQ(Memory->Memory.size(), 11u);
    EXPECT_EQ(Memory->Memory[16].toHex(),
              (Entry(SimOscMessage("/gpio/get", "")) + Be32(0)).toHex());
    // LMI data that was never set is written as zeros: three zero words, its data and then the
    // list's closing terminator.
    EXPECT_EQ(Memory->Memory[65].toHex(), QByteArray(12, '\0').toHex());
    std::vector<std::uint32_t> order;
    for (const auto& m : Sim->Reliable)
        order.push_back(m->Parameter(0)->AsUInt());
    // Reliable writes come in ascending address order, and the baud rate, sent plainly, is not
    // among them.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 1, 16, 17, 32, 33, 48, 49, 64, 65}));
}

} // namespace
} // namespace korvel
