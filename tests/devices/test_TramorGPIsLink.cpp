// The Tramor models' GPIs, LMI and serial port over loopback OSC to a simulated Tramor memory:
// on connection, on a fake clock, the listener registration, then after its gap the list reads
// with "/gpio/get", then after theirs the serial read; the model then mirrors the device. After
// a preset synchronisation every list, then the baud rate, goes again. The "GPIs" node
// round-trips through the model's own XML.
#include "devices/Tramor.h"
#include "tests/support/FakeClock.h"
#include "tests/devcomm/SimModelLink.h"
#include "tests/devcomm/TramorSimMemory.h"
#include "tests/support/MsgRecorder.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace simtest;

// The same builders as in the codec tests, used here to fill the simulated memory and check what
// lands in it.
constexpr auto Be32 = &simtest::SimBe32;
constexpr auto Entry = &simtest::SimActionEntry;

// MX picks the model class and device type; GPIs is both the GPI count and the LMI entry the
// simulated memory must report.
struct TLinkCase {
    const char* Name;
    bool MX;
    int GPIs;
};
const TLinkCase LinkCases[] = {{"Tramor MX", true, 12}, {"Tramor 8", false, 4}};

// Long enough for whatever a loaded machine delays; what must arrive ends the wait at once.
constexpr int ArrivalMs = 10000;

class TTramorLink : public TSimModelLink<TCustomTramor, TTramorSimDevice> {
public:
    // The device type is taken from the case before the model is attached, so the simulated device
    // matches the model class; Memory is built on the simulated device Sim.
    explicit TTramorLink(const TLinkCase& ACase)
        : TSimModelLink(ACase.MX ? TTramor::DevType : TTramor8::DevType), Memory(Sim) {
        if (ACase.MX)
            Attach(TIaAObject::Create<TTramor>());
        else
            Attach(TIaAObject::Create<TTramor8>());
        Unpaced();
    }
    ~TTramorLink() { Release(); }
    // The addresses of this part's vocabulary the device heard, in order.
    QStringList Heard() const {
        // Only the plain send log is scanned, and only for the four addresses of the listener,
        // memory reads and writes and the state query; other traffic is left out.
        QStringList r;
        for (const auto& m : Sim.Osc.Plain) {
            const QString a = m->OSCMethodAddress();
            if (a == "/osc/add" || a == "/osc/read" || a == "/gpio/get" || a == "/osc/write")
                r << a;
        }
        return r;
    }
    // Those addresses once at least ACount of them arrived, and a short while later, for any
    // that must not come.
    QStringList HeardSettled(int ACount) {
        // The wait ends as soon as ACount addresses are there, up to ArrivalMs; pumping 40 ms more
        // gives anything sent too early or too often the chance to show before the list is
        // returned.
        PumpUntil([&] { return Heard().size() >= ACount; }, ArrivalMs);
        PumpFor(40);
        return Heard();
    }

    korvel::test::TFakeClock Clock; // before the model: its connection steps use this clock
    TTramorSimMemory Memory;
};

TEST(TramorGPIsLink, ConnectingReadsEverythingBackWithTheGapsAndMirrorsTheDevice) {
    for (const TLinkCase& c : LinkCases) {
        SCOPED_TRACE(c.Name);
        TTramorLink link(c);
        // The LMI entry follows the GPIs: 12 on the MX, 4 on the Tramor 8.
        const int lmi = c.GPIs;
        ASSERT_EQ(link.Memory.LMIEntry(), lmi);
        const QByteArray get = SimOscMessage("/gpio/get", "");
        const QByteArray set = SimOscMessage("/gpio/set1", "TT");
        // Address 1 is list 1 of entry 0.
        link.Memory.Memory[1] = Entry(get) + Entry(set) + Be32(0);
        // First field 9, levels 0x64 = 100 and 0x12c = 300; the model must mirror them as {1, 100,
        // 300}.
        link.Memory.LMIData = Be32(9) + QByteArray::fromHex("0064012c");
        // The LMI entry's list 0, at lmi * 16 (192 or 64), starts with the LMI data.
        link.Memory.Memory[static_cast<std::uint32_t>(lmi * 16)] =
            link.Memory.LMIData + Entry(set) + Be32(0);
        link.Memory.BaudRate = 57600;
        // GPI 1 with the output flag set and the active flag clear, which the model must mirror as
        // gsOutputInactive.
        link.Memory.GPIs[1] = {true, false};
        test::TMsgRecorder log(link.Model->Device()->GetMsgServer().get(),
                               {msgTramorGPIActions, msgTramorGPIState, msgTramorUART});

        ASSERT_TRUE(link.Model->Device()->Connect());
        // Right after Connect only the listener registration goes; the fake clock has not moved
        // yet.
        EXPECT_EQ(link.HeardSettled(1), QStringList{"/osc/add"});
        // 199 ms is one short of the gap, so nothing new may be sent.
        link.Clock.Advance(199);
        EXPECT_EQ(link.HeardSettled(1), QStringList{"/osc/add"});

        // At 200 ms every list read goes, two per entry including the LMI, then the state query.
        link.Clock.Advance(1);
        QStringList expected{"/osc/add"};
        for (int i = 0; i < 2 * (lmi + 1); ++i)
            expected << "/osc/read";
        expected << "/gpio/get";
        // One state announcement per GPI means the answer to "/gpio/get" has been mirrored.
        ASSERT_TRUE(PumpUntil([&] { return log.Count(msgTramorGPIState) == c.GPIs; }, ArrivalMs));
        EXPECT_EQ(link.Heard(), expected);
        // The serial read waits a further 600 ms; at 599 it must not have gone.
        link.Clock.Advance(599);
        EXPECT_EQ(link.HeardSettled(expected.size()), expected);
        link.Clock.Advance(1);
        ASSERT_TRUE(PumpUntil([&] { return log.Count(msgTramorUART) == 1; }, ArrivalMs));
        // The only extra read is the serial one, at the serial port address 16777216.
        EXPECT_EQ(link.Heard(), expected << "/osc/read");
        EXPECT_EQ(link.Memory.Reads.back(), 16777216u);
        link.Clock.Advance(100);

        ITramor* t = link.Model.get();
        const TGPIActions list = t->GetGPIActions(0, 1);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]->AsOSCBytes(), get);
        EXPECT_EQ(list[1]->OSCMethodAddress(), "/gpio/set1");
        EXPECT_EQ(t->GetLMIData(), (TLMIData{1, 100, 300}));
        EXPECT_EQ(t->GetLMIActions(0).size(), 1u);
        EXPECT_EQ(t->GetUARTBaudRate(), 57600);
        EXPECT_EQ(t->GetGPIState(1), gsOutputInactive);
        EXPECT_EQ(t->GetGPIState(0), gsInput);
        // One actions announcement per list read.
        EXPECT_EQ(log.Count(msgTramorGPIActions), 2 * (lmi + 1));
        // The device's answers are not written back to it.
        EXPECT_FALSE(link.Heard().contains("/osc/write"));
        // Nothing went reliably either.
        EXPECT_TRUE(link.Sim.Osc.Reliable.empty());
    }
}

TEST(TramorGPIsLink, TheListenerAndTheReadBackGoFirstThenTheChannelNamesAndThePresets) {
    for (const TLinkCase& c : LinkCases) {
        SCOPED_TRACE(c.Name);
        TTramorLink link(c);
        ASSERT_TRUE(link.Model->Device()->Connect());
        // 200 + 600 ms reaches the serial read.
        link.Clock.Advance(800);
        ASSERT_TRUE(PumpUntil(
            [&] {
                return !link.Memory.Reads.empty() &&
                       link.Memory.Reads.back() == TTramorSimMemory::UARTAddress;
            },
            10000));
        link.Clock.Advance(100);
        // "/osc/flow" entries are taken out so that only the requests' order is compared.
        const auto heard = [&] {
            QStringList r = link.Sim.Osc.HeardAddresses();
            r.removeAll(QStringLiteral("/osc/flow"));
            return r;
        };
        ASSERT_TRUE(PumpUntil([&] { return heard().contains("/presets/onstart/get"); }, ArrivalMs));
        // The handshake addresses come before the listener registration.
        QStringList expected{"/osc/fport", "/osc/passGet", "/osc/getOptions", "/osc/add"};
        for (int i = 0; i < 2 * (c.GPIs + 1); ++i)
            expected << "/osc/read";
        expected << "/gpio/get"
                 << "/osc/read"
                 << "/ch/getNames"
                 << "/presets/edit/getNames"
                 << "/presets/edit/exec/get"
                 << "/presets/onstart/get";
        // Only the prefix is compared; what follows the preset query is not checked.
        EXPECT_EQ(heard().mid(0, expected.size()), expected);
    }
}

TEST(TramorGPIsLink, AfterAPresetSynchronisationEveryListThenTheBaudRateGoesAgain) {
    for (const TLinkCase& c : LinkCases) {
        SCOPED_TRACE(c.Name);
        TTramorLink link(c);
        test::TMsgRecorder log(link.Model->Device()->GetMsgServer().get(), {msgTramorUART});
        // 2400 in memory differs from the 9600 set below, so the mirrored rate changes.
        link.Memory.BaudRate = 2400;
        ASSERT_TRUE(link.Model->Device()->Connect());
        // 1000 ms passes both gaps.
        link.Clock.Advance(1000);
        // The read-back is over once the device's baud rate is mirrored.
        ASSERT_TRUE(PumpUntil([&] { return log.Count(msgTramorUART) == 1; }, ArrivalMs));
        ITramor* t = link.Model.get();
        // The model now holds a one-action list 0 of entry 0 and a rate of 9600, both sent at
        // once.
        t->SetGPIActions(0, 0, {MakeTramorGPIOGet()});
        t->SetUARTBaudRate(9600);
        // Waiting until the reliable sends drain lets the memory and the reliable log be cleared
        // without catching part of these sends.
        ASSERT_TRUE(
            PumpUntil([&] { return !link.Model->Device()->IsSendingReliableData(); }, ArrivalMs));
        link.Memory.Memory.clear();
        link.Sim.Osc.Reliable.clear();

        IMsgServer* server = link.Model->Device()->GetMsgServer().get();
        // A preset synchronisation announced with no sender starts the resend.
        server->NotifyMsg(nullptr, msgPresetSynchronized, {});
        // Every list plus the serial port: 2 * 13 + 1 = 27 addresses on the MX, 2 * 5 + 1 = 11 on
        // the Tramor 8.
        ASSERT_TRUE(PumpUntil(
            [&] { return link.Memory.Memory.size() == std::size_t(2 * (c.GPIs + 1) + 1); },
            ArrivalMs));
        std::vector<std::uint32_t> order;
        // Parameter 0 of each reliable write is its address; the baud rate write is not in this
        // log, so only the lists are ordered.
        for (const auto& m : link.Sim.Osc.Reliable)
            order.push_back(m->Parameter(0)->AsUInt());
        std::vector<std::uint32_t> expected;
        for (int e = 0; e <= c.GPIs; ++e)
            for (int l = 0; l < 2; ++l)
                expected.push_back(static_cast<std::uint32_t>(e * 16 + l));
        EXPECT_EQ(order, expected);
        // The memory holds what the model had, since it was cleared before the resend.
        EXPECT_EQ(link.Memory.Memory[0], Entry(SimOscMessage("/gpio/get", "")) + Be32(0));
        EXPECT_EQ(link.Memory.Memory[16777216], Be32(9600));
    }
}

TEST(TramorGPIsLink, TheGPIsNodeRoundTripsThroughTheModel) {
    for (const TLinkCase& c : LinkCases) {
        SCOPED_TRACE(c.Name);
        // Two fresh models of the same class: a is filled and saved, b loads.
        IntfPtr<TCustomTramor> a, b;
        if (c.MX) {
            a = TIaAObject::Create<TTramor>();
            b = TIaAObject::Create<TTramor>();
        } else {
            a = TIaAObject::Create<TTramor8>();
            b = TIaAObject::Create<TTramor8>();
        }
        // List 1 of the last GPI, the entry just before the LMI.
        a->SetGPIActions(c.GPIs - 1, 1,
                         {MakeTramorGPIOSet(0, gsOutputActive), MakeTramorGPIOGet()});
        a->SetLMIData(TLMIData{1, 1000, 2000});
        a->SetLMIActions(0, {MakeTramorGPIOSet(1, gsInput)});
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->SetNodeName("Model");
        a->SaveToXML(node.get());
        ASSERT_TRUE(node->Child("GPIs"));
        // Count is the GPI count plus one for the LMI entry.
        EXPECT_EQ(node->Child("GPIs")->Attribute("Count")->AsInt(), c.GPIs + 1);

        TVersion version = XMLCurrentFormVersion;
        b->LoadFromXML(node.get(), TXMLParams{&version});
        for (int e = 0; e <= c.GPIs; ++e)
            for (int l = 0; l < 2; ++l) {
                const TLMIData lmi = b->GetLMIData();
                // Both sides encode every list with their LMI data, so a difference in either the
                // actions or the LMI data shows on some list.
                EXPECT_EQ(EncodeGPIActions(b->GetGPIActions(e, l), &lmi),
                          [&] {
                              const TLMIData la = a->GetLMIData();
                              return EncodeGPIActions(a->GetGPIActions(e, l), &la);
                          }())
                    << e << " " << l;
            }
        EXPECT_EQ(b->GetLMIData(), (TLMIData{1, 1000, 2000}));
    }
}

} // namespace
} // namespace korvel
