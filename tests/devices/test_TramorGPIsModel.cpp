// The GPI part of a Tramor model on a device that records its sends: what goes to the device
// (reliably or not) for each operation, what the device's answers change and announce, and the
// "GPIs" node. The model's own wiring (connection, synchronisation) is tested with the model.
#include "devices/ModelFootprints.h"
#include "devices/Tramor.GPIs.h"
#include "tests/blocks/ChannelTestSupport.h"
#include "tests/devcomm/OSCSimDevice.h"
#include "tests/devcomm/TramorSimMemory.h"
#include "tests/support/MsgRecorder.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using simtest::SimOscInt;
using simtest::SimOscMessage;

// Write(address, block) builds the "/osc/write" message sent for a list or for the serial port.
constexpr auto Be32 = &simtest::SimBe32;
constexpr auto SimBlob = &simtest::SimBlobArg;
constexpr auto Write = &simtest::SimOscWrite;

// One recorded send call: whether it went reliably, and the bytes of each of its messages in
// order.
struct TSend {
    bool Reliable;
    std::vector<QByteArray> Messages;
};

// An OSC device with the GPI part of a model of AGPIs GPIs aggregated on it.
class TGPIsHost : public blocktest::TFakeOSCDevice, public TTramorGPIs {
    KORVEL_INTERFACES(blocktest::TFakeOSCDevice, ITramor)
public:
    // AEventSize is the room a list may take on the device, in bytes.
    TGPIsHost(int AGPIs, int AEventSize) : TTramorGPIs(AGPIs, AEventSize) {}
    void SendMethods(const TOSCMethodArray& AMethods) override { Record(false, AMethods); }
    // The completion event is dropped; only the messages are recorded.
    void SendReliableMethods(const TOSCMethodArray& AMethods, TReliableMethodEvent) override {
        Record(true, AMethods);
    }
    // Must run before the host is used: it creates the instance announcements carry, binds the GPI
    // part to the footprints, and registers the handlers that Hear's datagrams reach.
    void Bind() {
        Inst = CreateInstance(this, GetMsgServer().get()).get();
        BindGPIs(this, Inst, TramorFootprints());
        RegisterGPIOSCHandlers(Receiver.get());
    }
    // A datagram from the device.
    void Hear(const QByteArray& ABytes) { Server->ReceiveOSCBytes(ABytes); }
    // One entry per GPI plus the LMI entry.
    std::size_t GPIsEntries() const { return FGPIs.size(); }

    // The instance every announcement must carry; set by Bind.
    IInstance* Inst = nullptr;
    std::vector<TSend> Sends;

private:
    void Record(bool AReliable, const TOSCMethodArray& AMethods) {
        TSend s{AReliable, {}};
        for (const auto& m : AMethods)
            s.Messages.push_back(m->AsOSCBytes());
        Sends.push_back(std::move(s));
    }
};

struct TModelShape {
    const char* Name;
    int GPIs;
    int EventSize;
};
// 422 and 1000 are the bytes a list may take on each model.
const TModelShape Shapes[] = {{"Tramor MX", 12, 422}, {"Tramor 8", 4, 1000}};

// Each host is bound before it is returned, so its handlers already answer Hear.
IntfPtr<TGPIsHost> NewHost(const TModelShape& AShape) {
    IntfPtr<TGPIsHost> h = TIaAObject::Create<TGPIsHost>(AShape.GPIs, AShape.EventSize);
    h->Bind();
    return h;
}

// A message from the recorder: its type and its int parameters after the instance.
struct TSeen {
    TGUID Type;
    IInstance* Instance;
    std::vector<int> Values;
};
// Records the three GPI message types. The decoding takes parameter 0 as pointing to an IInstance*
// and every later one as pointing to an int.
struct TSeenLog {
    explicit TSeenLog(TGPIsHost* AHost)
        : Rec(AHost->GetMsgServer().get(),
              {msgTramorGPIActions, msgTramorGPIState, msgTramorUART}) {
        Rec.OnMessage = [this](const TGUID& AType, TMsgParams AParams) {
            TSeen s{AType, *static_cast<IInstance**>(AParams[0]), {}};
            for (std::size_t i = 1; i < AParams.size(); ++i)
                s.Values.push_back(*static_cast<int*>(AParams[i]));
            Seen.push_back(s);
        };
    }
    test::TMsgRecorder Rec;
    std::vector<TSeen> Seen;
};

TEST(TramorGPIsModel, StartsWithItsShape) {
    for (const TModelShape& shape : Shapes) {
        SCOPED_TRACE(shape.Name);
        IntfPtr<TGPIsHost> h = NewHost(shape);
        IntfPtr<ITramor> tramor;
        ASSERT_TRUE(Supports<ITramor>(static_cast<IDevice*>(h.get()), tramor));
        ITramor* t = tramor.get();
        EXPECT_EQ(t->GetGPICount(), shape.GPIs);
        EXPECT_EQ(h->GPIsEntries(), static_cast<std::size_t>(shape.GPIs + 1));
        EXPECT_EQ(t->GetGPIEventSize(), shape.EventSize);
        // 4800 is the rate before any device answer.
        EXPECT_EQ(t->GetUARTBaudRate(), 4800);
        EXPECT_EQ(t->GetLMIData(), TLMIData{});
        for (int g = 0; g < shape.GPIs; ++g)
            EXPECT_EQ(t->GetGPIState(g), gsInput);
        // Outside the model: empty and ignored.
        EXPECT_EQ(t->GetGPIState(shape.GPIs), gsInput);
        // Out-of-range indexes: entry GPIs + 1, list 2 and GPI -1; reading gives empty or input,
        // and setting changes nothing and sends nothing.
        EXPECT_TRUE(t->GetGPIActions(shape.GPIs + 1, 0).empty());
        t->SetGPIActions(shape.GPIs + 1, 0, {MakeTramorGPIOGet()});
        t->SetGPIActions(0, 2, {MakeTramorGPIOGet()});
        t->SetGPIState(-1, gsOutputActive);
        EXPECT_TRUE(h->Sends.empty());
    }
}

TEST(TramorGPIsModel, ListsGoReliablyToTheirAddressesTheLMIsWithItsData) {
    for (const TModelShape& shape : Shapes) {
        SCOPED_TRACE(shape.Name);
        IntfPtr<TGPIsHost> h = NewHost(shape);
        const TLMIData lmi{1, 100, 3900};
        h->SetLMIData(lmi);
        EXPECT_TRUE(h->Sends.empty()); // the data travels with the next LMI list
        // First field 1, then 0x0064 = 100 and 0x0f3c = 3900.
        const QByteArray lmiBytes =
            Be32(1) + QByteArray::fromHex("0064") + QByteArray::fromHex("0f3c");
        const QByteArray get = SimOscMessage("/gpio/get", "");
        // An entry is the four-byte message length followed by the message.
        const QByteArray oneAction = Be32(static_cast<std::uint32_t>(get.size())) + get;
        // 192 on the MX, 64 on the Tramor 8.
        const std::uint32_t lmiAt = static_cast<std::uint32_t>(shape.GPIs * 16);
        // The last GPI's list 1 sits at (GPIs - 1) * 16 + 1 = lmiAt - 15, 177 on the MX; an LMI
        // list set through SetLMIActions lands at lmiAt + Which and reads back as entry GPIs.
        struct Case {
            int Index, Which;
            bool ViaLMI, WithAction;
            std::uint32_t Address;
            QByteArray Block;
        } cases[] = {
            {0, 0, false, false, 0, Be32(0)},
            {0, 1, false, true, 1, oneAction + Be32(0)},
            {shape.GPIs - 1, 1, false, false, lmiAt - 15, Be32(0)},
            {shape.GPIs, 0, false, false, lmiAt, lmiBytes + Be32(0)},
            {shape.GPIs, 1, true, true, lmiAt + 1, lmiBytes + oneAction + Be32(0)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Address);
            // Cleared each time so only this case's send is counted.
            h->Sends.clear();
            const TGPIActions list =
                c.WithAction ? TGPIActions{MakeTramorGPIOGet()} : TGPIActions{};
            if (c.ViaLMI)
                h->SetLMIActions(c.Which, list);
            else
                h->SetGPIActions(c.Index, c.Which, list);
            // One reliable write per set, even for an empty list, whose block is the end marker
            // alone.
            ASSERT_EQ(h->Sends.size(), 1u);
            EXPECT_TRUE(h->Sends[0].Reliable);
            ASSERT_EQ(h->Sends[0].Messages.size(), 1u);
            EXPECT_EQ(h->Sends[0].Messages[0].toHex(), Write(c.Address, c.Block).toHex());
            EXPECT_EQ(h->GetGPIActions(c.Index, c.Which).size(), list.size());
        }
        // The last case left LMI list 1 with one action.
        EXPECT_EQ(h->GetLMIActions(1).size(), 1u);
    }
}

TEST(TramorGPIsModel, UnchangedBaudRateAndStateSendNothing) {
    IntfPtr<TGPIsHost> h = NewHost(Shapes[0]);
    // 4800 is already the rate and input already the state, so neither setter sends.
    h->SetUARTBaudRate(4800);
    h->SetGPIState(3, gsInput);
    EXPECT_TRUE(h->Sends.empty());

    h->SetUARTBaudRate(38400);
    ASSERT_EQ(h->Sends.size(), 1u);
    // The rate goes unreliably, as a write to the serial port address.
    EXPECT_FALSE(h->Sends[0].Reliable);
    EXPECT_EQ(h->Sends[0].Messages, std::vector<QByteArray>{Write(16777216, Be32(38400))});

    h->Sends.clear();
    h->SetGPIState(3, gsOutputInactive);
    // The repeat is unchanged and sends nothing.
    h->SetGPIState(3, gsOutputInactive);
    h->SetGPIState(11, gsOutputActive);
    ASSERT_EQ(h->Sends.size(), 2u);
    EXPECT_TRUE(h->Sends[0].Reliable && h->Sends[1].Reliable);
    // GPI 3 is addressed as "/gpio/set4", and output inactive is "TF".
    EXPECT_EQ(h->Sends[0].Messages, std::vector<QByteArray>{SimOscMessage("/gpio/set4", "TF")});
    EXPECT_EQ(h->Sends[1].Messages, std::vector<QByteArray>{SimOscMessage("/gpio/set12", "TT")});
    EXPECT_EQ(h->GetGPIState(3), gsOutputInactive);
}

TEST(TramorGPIsModel, ReportedGPIStatesOnlyForTheModelsGPIs) {
    // On a Tramor 8 (GPIs 1 to 4 in addresses): ranges are clipped to the model, "[4,1]" is
    // announced in the listed order, and suffixes of 0, 5, negative, overflowing or non-numeric
    // match no GPI.
    struct Case {
        const char* Address;
        QByteArray Tags;
        std::vector<int> Changed; // 0-based, in the order announced
        TGPIOState State;
    } cases[] = {
        {"/gpio/set[1-4]", "TF", {0, 1, 2, 3}, gsOutputInactive},
        {"/gpio/set2", "TT", {1}, gsOutputActive},
        {"/gpio/set3", "FT", {2}, gsInput},
        {"/gpio/set[4,1]", "TT", {3, 0}, gsOutputActive},
        {"/gpio/set0", "TT", {}, gsInput},
        {"/gpio/set5", "TT", {}, gsInput},
        {"/gpio/set[3-9]", "TT", {2, 3}, gsOutputActive},
        {"/gpio/set-1", "TT", {}, gsInput},
        {"/gpio/set99999999999", "TT", {}, gsInput},
        {"/gpio/setx", "TT", {}, gsInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        IntfPtr<TGPIsHost> h = NewHost(Shapes[1]);
        // Where the answer should leave inputs, every GPI is first made an output so the change
        // shows; otherwise they start as inputs.
        if (c.State == gsInput)
            for (int g = 0; g < 4; ++g)
                h->SetGPIState(g, gsOutputActive);
        h->Sends.clear();
        TSeenLog log(h.get());
        h->Hear(SimOscMessage(c.Address, c.Tags));
        ASSERT_EQ(log.Seen.size(), c.Changed.size());
        for (std::size_t i = 0; i < c.Changed.size(); ++i) {
            EXPECT_EQ(log.Seen[i].Type, msgTramorGPIState);
            EXPECT_EQ(log.Seen[i].Instance, h->Inst);
            EXPECT_EQ(log.Seen[i].Values, std::vector<int>{c.Changed[i]});
            EXPECT_EQ(h->GetGPIState(c.Changed[i]), c.State);
        }
        // GPIs the address does not name keep their starting state.
        for (int g = 0; g < 4; ++g) {
            if (std::find(c.Changed.begin(), c.Changed.end(), g) != c.Changed.end()) continue;
            EXPECT_EQ(h->GetGPIState(g), c.State == gsInput ? gsOutputActive : gsInput) << g;
        }
        EXPECT_TRUE(h->Sends.empty()); // nothing echoed
    }
}

TEST(TramorGPIsModel, ReceivedBlocksReplaceListsOrAreDropped) {
    const QByteArray get = SimOscMessage("/gpio/get", "");
    const QByteArray gpioSet = SimOscMessage("/gpio/set1", "TT");
    const QByteArray twoActions = Be32(static_cast<std::uint32_t>(get.size())) + get +
                                  Be32(static_cast<std::uint32_t>(gpioSet.size())) + gpioSet +
                                  Be32(0);
    // Address 17 is entry 1 list 1; 64 and 65 are the Tramor 8's LMI lists; 18 is list 2 and 80
    // entry 5, both ignored; 33554432 is past the serial port; a string address ("sb") is not
    // taken.
    struct Case {
        const char* Name;
        QByteArray Datagram;
        int Entry, List;     // the list that must hold NewSize actions afterwards
        std::size_t NewSize; // 1 = as before
        bool Announced;
        TLMIData LMI;
    } cases[] = {
        {"two actions", Write(17, twoActions), 1, 1, 2, true, {}},
        {"first length 0", Write(0, Be32(0)), 0, 0, 0, true, {}},
        {"LMI with Enabled 5", Write(64, Be32(5) + QByteArray::fromHex("000a0fa0") + twoActions), 4,
         0, 2, true, TLMIData{1, 10, 4000}},
        {"no end marker", Write(17, twoActions.left(twoActions.size() - 4)), 1, 1, 1, false, {}},
        {"length past the end", Write(17, Be32(400) + get + Be32(0)), 1, 1, 1, false, {}},
        {"short LMI data", Write(65, Be32(1) + QByteArray::fromHex("0001")), 4, 1, 1, false, {}},
        {"list 2 of entry 1", Write(18, Be32(0)), 1, 1, 1, false, {}},
        {"entry past the LMI", Write(80, Be32(0)), 4, 0, 1, false, {}},
        {"above the serial port", Write(33554432, Be32(0)), 0, 0, 1, false, {}},
        {"address as a string",
         SimOscMessage("/osc/write", "sb", simtest::SimOscString("17") + SimBlob(Be32(0))),
         1,
         1,
         1,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        IntfPtr<TGPIsHost> h = NewHost(Shapes[1]);
        // Every list starts with one action, so NewSize 1 shows an untouched list.
        for (int e = 0; e <= 4; ++e)
            for (int l = 0; l < 2; ++l)
                h->SetGPIActions(e, l, {MakeTramorGPIOGet()});
        h->Sends.clear();
        TSeenLog log(h.get());
        h->Hear(c.Datagram);
        EXPECT_EQ(h->GetGPIActions(c.Entry, c.List).size(), c.NewSize);
        // Only the accepted LMI block changes the LMI data: 5 reads as 1, 0x000a = 10, 0x0fa0 =
        // 4000.
        EXPECT_EQ(h->GetLMIData(), c.LMI);
        if (c.Announced) {
            ASSERT_EQ(log.Seen.size(), 1u);
            EXPECT_EQ(log.Seen[0].Type, msgTramorGPIActions);
            EXPECT_EQ(log.Seen[0].Instance, h->Inst);
            // Announced with the entry and list as its ints.
            EXPECT_EQ(log.Seen[0].Values, (std::vector<int>{c.Entry, c.List}));
        } else {
            EXPECT_TRUE(log.Seen.empty());
        }
        // No answer is written back.
        EXPECT_TRUE(h->Sends.empty());
    }
}

TEST(TramorGPIsModel, ReportedBaudRateAnnouncedOnlyWhenItChanges) {
    IntfPtr<TGPIsHost> h = NewHost(Shapes[0]);
    TSeenLog log(h.get());
    // The same as the default 4800: no announcement.
    h->Hear(Write(16777216, Be32(4800)));
    // Two bytes are too few for a rate and are dropped.
    h->Hear(Write(16777216, QByteArray::fromHex("0000")));
    EXPECT_TRUE(log.Seen.empty());
    // 33554431 is the top of the serial range and still counts as the serial port.
    h->Hear(Write(33554431, Be32(19200)));
    ASSERT_EQ(log.Seen.size(), 1u);
    EXPECT_EQ(log.Seen[0].Type, msgTramorUART);
    EXPECT_EQ(log.Seen[0].Values, std::vector<int>{19200});
    EXPECT_EQ(h->GetUARTBaudRate(), 19200);
    EXPECT_TRUE(h->Sends.empty());
}

TEST(TramorGPIsModel, ReadBackAndResendCoverEveryList) {
    for (const TModelShape& shape : Shapes) {
        SCOPED_TRACE(shape.Name);
        IntfPtr<TGPIsHost> h = NewHost(shape);
        h->SendGPIReadRequests();
        h->SendUARTReadRequest();
        // The list reads with the state query go in one unreliable batch, the serial read in a
        // second.
        ASSERT_EQ(h->Sends.size(), 2u);
        EXPECT_FALSE(h->Sends[0].Reliable || h->Sends[1].Reliable);
        std::vector<QByteArray> reads;
        for (int e = 0; e <= shape.GPIs; ++e)
            for (int l = 0; l < 2; ++l)
                reads.push_back(
                    SimOscMessage("/osc/read", "ii", SimOscInt(e * 16 + l) + SimOscInt(0)));
        reads.push_back(SimOscMessage("/gpio/get", ""));
        EXPECT_EQ(h->Sends[0].Messages, reads);
        EXPECT_EQ(h->Sends[1].Messages,
                  std::vector<QByteArray>{
                      SimOscMessage("/osc/read", "ii", SimOscInt(16777216) + SimOscInt(0))});

        // Set so that the LMI entry's resent lists carry the bytes 00050006.
        h->SetLMIData(TLMIData{1, 5, 6});
        h->Sends.clear();
        h->ResendGPIs();
        // One send per list plus the rate: 27 on the MX, 11 on the Tramor 8.
        ASSERT_EQ(h->Sends.size(), static_cast<std::size_t>(2 * (shape.GPIs + 1) + 1));
        for (int e = 0; e <= shape.GPIs; ++e)
            for (int l = 0; l < 2; ++l) {
                const TSend& s = h->Sends[static_cast<std::size_t>(e * 2 + l)];
                EXPECT_TRUE(s.Reliable);
                const QByteArray block =
                    e == shape.GPIs ? Be32(1) + QByteArray::fromHex("00050006") + Be32(0) : Be32(0);
                EXPECT_EQ(s.Messages, std::vector<QByteArray>{
                                          Write(static_cast<std::uint32_t>(e * 16 + l), block)});
            }
        // The rate goes last, unreliably, with the current 4800.
        EXPECT_FALSE(h->Sends.back().Reliable);
        EXPECT_EQ(h->Sends.back().Messages, std::vector<QByteArray>{Write(16777216, Be32(4800))});
    }
}

TEST(TramorGPIsModel, GPIsNodeRoundTripsAndLoadsOnlyWhatFits) {
    IntfPtr<TGPIsHost> mx = NewHost(Shapes[0]);
    IntfPtr<IOSCMethod> rs = CreateOSCMethod();
    rs->FromFootprint(TramorFootprint_RS232Out);
    rs->Parameter(0)->SetAsBlob("HELLO");
    // List 1 of GPI 0, which the checks below find saved as "OnDeactivate".
    mx->SetGPIActions(0, 1, {MakeTramorGPIOSet(2, gsOutputActive), rs});
    mx->SetGPIActions(11, 0, {MakeTramorGPIOGet()});
    mx->SetLMIData(TLMIData{1, 250, 3000});
    mx->SetLMIActions(1, {MakeTramorGPIOSet(0, gsInput)});
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName("Tramor");
    mx->SaveGPIsToXML(node.get());

    IntfPtr<IXMLNode> gpis = node->Child("GPIs");
    ASSERT_TRUE(gpis);
    // 12 GPIs plus the LMI entry make 13.
    EXPECT_EQ(gpis->Attribute("Count")->AsInt(), 13);
    EXPECT_EQ(gpis->Child("GPI12")->Attribute("LMI_LowLevel")->AsInt(), 250);
    EXPECT_TRUE(gpis->Child("GPI12")->Attribute("LMI_Enabled")->AsBool());
    // Only the LMI entry carries the LMI attributes.
    EXPECT_FALSE(gpis->Child("GPI11")->Attribute("LMI_Enabled"));
    EXPECT_EQ(gpis->Child("GPI0")->Child("OnDeactivate")->Attribute("Count")->AsInt(), 2);
    // Action children are numbered from 0, so two actions give Action0 and Action1.
    EXPECT_TRUE(gpis->Child("GPI0")->Child("OnDeactivate")->Child("Action1"));

    // Lists are compared as encoded bytes, the LMI entry with its LMI data.
    auto blocks = [](TGPIsHost* h) {
        std::vector<QByteArray> r;
        const TLMIData lmi = h->GetLMIData();
        for (int e = 0; e <= h->GetGPICount(); ++e)
            for (int l = 0; l < 2; ++l)
                r.push_back(EncodeGPIActions(h->GetGPIActions(e, l),
                                             e == h->GetGPICount() ? &lmi : nullptr));
        return r;
    };
    IntfPtr<TGPIsHost> again = NewHost(Shapes[0]);
    // Loaded into a fresh MX; the actions get their footprint names back.
    again->LoadGPIsFromXML(node.get());
    EXPECT_EQ(blocks(again.get()), blocks(mx.get()));
    EXPECT_EQ(again->GetGPIActions(0, 1)[0]->OSCMethodName(), "GPIO Set State");
    EXPECT_TRUE(again->Sends.empty()); // loading sends nothing

    // A Tramor 8 takes the first five entries; entry 4 is a GPI of the saved model, so no LMI
    // data is read from it.
    IntfPtr<TGPIsHost> t8 = NewHost(Shapes[1]);
    t8->LoadGPIsFromXML(node.get());
    EXPECT_EQ(t8->GetGPIActions(0, 1).size(), 2u);
    EXPECT_EQ(t8->GetLMIData(), TLMIData{});

    // Counts beyond the children present load what is there.
    gpis->Child("GPI0")->Child("OnDeactivate")->Attribute("Count")->SetAsInt(1000000);
    // With Action0 gone and counts far above the children present, loading takes the children that
    // exist.
    gpis->Child("GPI0")->Child("OnDeactivate")->DeleteChild("Action0");
    gpis->Attribute("Count")->SetAsInt(2000000000);
    IntfPtr<TGPIsHost> partial = NewHost(Shapes[0]);
    partial->LoadGPIsFromXML(node.get());
    ASSERT_EQ(partial->GetGPIActions(0, 1).size(), 1u);
    // Action1, the RS232 action, is now the only one.
    EXPECT_EQ(partial->GetGPIActions(0, 1)[0]->OSCMethodName(), "RS232 Output Data");

    // No "GPIs" node: nothing changes.
    IntfPtr<IXMLNode> empty = CreateXMLNode(nullptr);
    // The model keeps the lists and LMI data it loaded before.
    partial->LoadGPIsFromXML(empty.get());
    EXPECT_EQ(partial->GetGPIActions(0, 1).size(), 1u);
    EXPECT_EQ(partial->GetLMIData(), (TLMIData{1, 250, 3000}));
}

TEST(TramorGPIsModel, ActionsReadBackWithWildcardsSaveAndLoadAsTheSameBytes) {
    // Actions the device holds with "*" or "?" in their addresses: three that footprints
    // match and one that none does.
    const QByteArray actions[] = {
        SimOscMessage("/out*/gain/mute", "T"),
        SimOscMessage("/gpio/set?", "FF"),
        SimOscMessage("/out?/matrix/in*/mute", "F"),
        SimOscMessage("/sim/*/x?", "i", SimOscInt(7)),
    };
    QByteArray block;
    for (const QByteArray& a : actions)
        block += simtest::SimActionEntry(a);
    block += Be32(0);
    for (const TModelShape& shape : Shapes) {
        SCOPED_TRACE(shape.Name);
        IntfPtr<TGPIsHost> h = NewHost(shape);
        // Address 1 is entry 0, list 1.
        h->Hear(Write(1, block));
        ASSERT_EQ(h->GetGPIActions(0, 1).size(), std::size(actions));
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->SetNodeName("Tramor");
        h->SaveGPIsToXML(node.get());

        IntfPtr<TGPIsHost> loaded = NewHost(shape);
        loaded->LoadGPIsFromXML(node.get());
        const TGPIActions list = loaded->GetGPIActions(0, 1);
        ASSERT_EQ(list.size(), std::size(actions));
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i]->AsOSCBytes(), actions[i]) << i;
        // Written back, the device gets the block it held.
        loaded->SetGPIActions(0, 1, list);
        ASSERT_EQ(loaded->Sends.size(), 1u);
        EXPECT_EQ(loaded->Sends[0].Messages, std::vector<QByteArray>{Write(1, block)});
    }
}

TEST(TramorGPIsModel, AListLongerThanTheDevicesRoomIsNeverWritten) {
    // A Tramor MX has 422 bytes a list: an action of a 400-byte blob leaves no room for a
    // second one.
    IntfPtr<TGPIsHost> big = NewHost(Shapes[0]);
    auto output = [](int ABytes) {
        IntfPtr<IOSCMethod> rs = CreateOSCMethod();
        rs->FromFootprint(TramorFootprint_RS232Out);
        rs->Parameter(0)->SetAsBlob(QByteArray(ABytes, 'x'));
        return rs;
    };
    // One 200-byte blob fits in 422 bytes; two do not.
    const TGPIActions fits{output(200)};
    const TGPIActions tooLong{output(200), output(200)};
    big->SetGPIActions(2, 0, fits);
    big->Sends.clear();
    // Set by the operator: refused with the operator's message, the list kept, nothing sent.
    try {
        // A list set by the operator that does not fit throws the Exception checked below.
        big->SetGPIActions(2, 0, tooLong);
        ADD_FAILURE() << "an over-long list was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Not enough space to store GPI data. Remove GPI commands."));
    }
    // The list that fitted stays in the model.
    EXPECT_EQ(big->GetGPIActions(2, 0).size(), 1u);
    EXPECT_TRUE(big->Sends.empty());

    // Read from a file (a Tramor 8 has 1000 bytes a list) and resent to a Tramor MX: that list
    // alone stays in the model and away from the device; every other list still goes.
    IntfPtr<TGPIsHost> t8 = NewHost(Shapes[1]);
    // The Tramor 8's 1000 bytes hold both actions.
    t8->SetGPIActions(2, 0, tooLong);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName("Tramor");
    t8->SaveGPIsToXML(node.get());
    // Loading keeps both actions although they do not fit the MX.
    big->LoadGPIsFromXML(node.get());
    ASSERT_EQ(big->GetGPIActions(2, 0).size(), 2u);
    std::vector<QString> reported;
    // The reporter collects the text of each reported exception; the old one is put back after the
    // resend.
    const TExceptionReporter old = SetExceptionReporter(
        [&](const QString&, const QString& AText) { reported.push_back(AText); });
    big->Sends.clear();
    big->ResendGPIs();
    SetExceptionReporter(old);
    EXPECT_EQ(reported, std::vector<QString>{QStringLiteral(
                            "Not enough space to store GPI data. Remove GPI commands.")});
    // 26 lists minus the one refused, plus the rate write: 26 sends.
    EXPECT_EQ(big->Sends.size(), static_cast<std::size_t>(2 * (Shapes[0].GPIs + 1)));
    for (const TSend& sent : big->Sends)
        for (const QByteArray& m : sent.Messages)
            EXPECT_NE(m, Write(2 * 16 + 0, EncodeGPIActions(tooLong, nullptr)));
}

} // namespace
} // namespace korvel
