// The Tramor GPI memory blocks: addresses, the action-list and baud-rate blocks both ways, and
// the refusal of malformed blocks from the device. Expected bytes are built with the simulated
// device's own OSC builders, not with the codec under test.
#include "devices/Tramor.GPIs.h"
#include "tests/devcomm/OSCSimDevice.h"
#include "tests/devcomm/TramorSimMemory.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using simtest::SimOscInt;
using simtest::SimOscMessage;
using simtest::SimOscString;

// Four-byte values for the expected blocks; Be32(0) alone is what the encoder writes for an empty
// list, as the size checks at the end of the first block test confirm.
constexpr auto Be32 = &simtest::SimBe32;
constexpr auto SimBlob = &simtest::SimBlobArg;
constexpr auto Entry = &simtest::SimActionEntry;
// Two bytes, most significant first, taken from the value's hex text padded to four digits: 1200
// is 0x4b0, padded to "04b0", giving the bytes 04 b0.
QByteArray Be16(std::uint16_t v) {
    return QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(4, '0'));
}

// The names fill the footprint's wildcard in order, so GainFootprint with {"2"} gives "/out2/gain"
// and the GPIO set footprint with {"3"} gives "/gpio/set3".
IntfPtr<IOSCMethod> Method(const TOSCMethodFootprint& AFootprint, const QStringList& ANames = {}) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AFootprint, ANames);
    return m;
}

// One wildcard in the address and the tags "fFF", so its messages carry one float and two flags;
// the decoding test relies on it to name "/out8/gain" and recover the wildcard's name.
const TOSCMethodFootprint GainFootprint{"/out*/gain",
                                        "fFF",
                                        "Output Gain",
                                        "Sets the gain of an output",
                                        "Gain;Live;Mute",
                                        "dB;live;muted",
                                        "",
                                        "Output",
                                        "Output number"};

// ---- addresses ----

TEST(TramorGPIAddress, ListsOfEachModelSitAtEntryTimesSixteenPlusList) {
    // LMIEntry is the model's GPI count, the entry just past its GPIs; lists sit at entry * 16 +
    // list, so 12 gives 192 and 193, and 4 gives 64 and 65.
    struct Case {
        const char* Model;
        int LMIEntry;
        std::uint32_t List0, List1;
    } cases[] = {{"Tramor MX", 12, 192, 193}, {"Tramor 8", 4, 64, 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Model);
        EXPECT_EQ(GPIActionsAddress(c.LMIEntry, 0), c.List0);
        EXPECT_EQ(GPIActionsAddress(c.LMIEntry, 1), c.List1);
        // Decoding the second list's address against the same LMI entry must give back the entry
        // and list it was built from.
        const TTramorMemoryAddress a = DecodeTramorAddress(c.List1, c.LMIEntry);
        EXPECT_EQ(a.Kind, tmActions);
        EXPECT_EQ(a.Entry, c.LMIEntry);
        EXPECT_EQ(a.List, 1);
        // The entry after the LMI is not the model's.
        EXPECT_EQ(DecodeTramorAddress(GPIActionsAddress(c.LMIEntry + 1, 0), c.LMIEntry).Kind,
                  tmIgnored);
    }
}

// Decoded for a model of 4 GPIs: only lists 0 and 1 of entries 0 to 4 are action lists, 16777216
// to 33554431 is the serial port, and every other address is ignored, including the all-ones one.
TEST(TramorGPIAddress, ReceivedAddressesAreSortedByRange) {
    struct Case {
        std::uint32_t Address;
        TTramorMemoryKind Kind;
        int Entry, List;
    } cases[] = {
        {0, tmActions, 0, 0},           {1, tmActions, 0, 1},
        {2, tmIgnored, 0, 0},  // list 2
        {15, tmIgnored, 0, 0}, // list 15
        {17, tmActions, 1, 1},          {65, tmActions, 4, 1},
        {80, tmIgnored, 0, 0}, // entry 5 of a 4-GPI model
        {16777215, tmIgnored, 0, 0},    {16777216, tmUART, 0, 0},
        {33554431, tmUART, 0, 0},       {33554432, tmIgnored, 0, 0},
        {0xFFFFFFFFu, tmIgnored, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        const TTramorMemoryAddress a = DecodeTramorAddress(c.Address, 4);
        EXPECT_EQ(a.Kind, c.Kind);
        // Entry and List are only compared for action addresses; the other kinds leave them
        // unchecked.
        if (c.Kind == tmActions) {
            EXPECT_EQ(a.Entry, c.Entry);
            EXPECT_EQ(a.List, c.List);
        }
    }
}

// ---- action-list blocks out ----

TEST(TramorGPIBlock, EncodesLengthsMessagesAndEndMarker) {
    // Written as a four-byte first field, then two two-byte levels: eight bytes in all.
    const TLMIData lmi{1, 1200, 3400};
    IntfPtr<IOSCMethod> set = Method(TramorFootprint_GPIOSet, {"3"});
    // Setting parameter 0 gives the tags "TF", which the expected bytes spell out.
    set->Parameter(0)->SetAsBool(true);
    IntfPtr<IOSCMethod> gain = Method(GainFootprint, {"2"});
    gain->Parameter(0)->SetAsFloat(-6.0f);
    const QByteArray setBytes = SimOscMessage("/gpio/set3", "TF");
    // 0xc0c00000 is -6.0 as an IEEE-754 single-precision float, the value given to the gain's
    // parameter 0.
    const QByteArray gainBytes =
        SimOscMessage("/out2/gain", "fFF", QByteArray::fromHex("c0c00000"));
    const QByteArray lmiBytes = Be32(1) + Be16(1200) + Be16(3400);

    struct Case {
        const char* Name;
        TGPIActions Actions;
        bool WithLMI;
        QByteArray Expected;
    } cases[] = {
        {"empty list", {}, false, Be32(0)},
        {"empty LMI list", {}, true, lmiBytes + Be32(0)},
        {"one action", {set}, false, Entry(setBytes) + Be32(0)},
        {"two actions in order", {gain, set}, false, Entry(gainBytes) + Entry(setBytes) + Be32(0)},
        {"LMI with an action", {set}, true, lmiBytes + Entry(setBytes) + Be32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A null LMI pointer writes no prefix; with one, the eight LMI bytes come before the
        // entries. Comparing hex text keeps a mismatch readable in the failure output.
        EXPECT_EQ(EncodeGPIActions(c.Actions, c.WithLMI ? &lmi : nullptr).toHex(),
                  c.Expected.toHex());
    }
    // The end marker alone is 4 bytes, and 4 + 8 = 12 with the LMI prefix.
    EXPECT_EQ(EncodeGPIActions({}).size(), 4);
    EXPECT_EQ(EncodeGPIActions({}, &lmi).size(), 12);
}

TEST(TramorGPIBlock, MessagesCarryAddressAndBlobOrSize) {
    const QByteArray block = QByteArray::fromHex("0102030405");
    // A write carries the address as an int, then the block as a blob.
    EXPECT_EQ(MakeTramorOSCWrite(193, block)->AsOSCBytes().toHex(),
              SimOscMessage("/osc/write", "ib", SimOscInt(193) + SimBlob(block)).toHex());
    // A read carries the address and a second int of 0; TramorUARTAddress must equal 16777216.
    EXPECT_EQ(MakeTramorOSCRead(TramorUARTAddress)->AsOSCBytes().toHex(),
              SimOscMessage("/osc/read", "ii", SimOscInt(16777216) + SimOscInt(0)).toHex());
    EXPECT_EQ(EncodeUARTBaudRate(115200).toHex(), Be32(115200).toHex());

    struct StateCase {
        TGPIOState State;
        QByteArray Tags;
    } states[] = {{gsInput, "FF"}, {gsOutputActive, "TT"}, {gsOutputInactive, "TF"}};
    for (const StateCase& s : states) {
        SCOPED_TRACE(s.Tags.constData());
        // GPI indexes are 0-based in the model and 1-based in the address, so index 11 gives
        // "/gpio/set12".
        EXPECT_EQ(MakeTramorGPIOSet(11, s.State)->AsOSCBytes(),
                  SimOscMessage("/gpio/set12", s.Tags));
    }
}

TEST(TramorGPIBlock, ReadRequestsAskForEveryListThenTheGPIStates) {
    // Four GPIs give five entries of two lists, ten reads, and one "/gpio/get" after them: eleven
    // messages.
    const TOSCMethodArray reads = TramorGPIReadRequests(4);
    ASSERT_EQ(reads.size(), 11u);
    for (int e = 0; e <= 4; ++e)
        for (int l = 0; l < 2; ++l) {
            SCOPED_TRACE(e * 16 + l);
            // Read e * 2 + l asks for address e * 16 + l, so the reads go entry by entry, list 0
            // before list 1.
            EXPECT_EQ(reads[static_cast<std::size_t>(e * 2 + l)]->AsOSCBytes(),
                      SimOscMessage("/osc/read", "ii", SimOscInt(e * 16 + l) + SimOscInt(0)));
        }
    EXPECT_EQ(reads.back()->AsOSCBytes(), SimOscMessage("/gpio/get", ""));
}

// ---- action-list blocks in ----

TEST(TramorGPIBlock, DecodedActionsTakeTheirFootprintsNamesOrStayAsDecoded) {
    // A footprint that does not name its wildcard would lose "other" in a rebuild.
    const TOSCMethodFootprint unnamed{"/sim/*", "i", "", "", "", "", "", "", ""};
    // Only the unnamed footprint matches "/sim/other", so that action must come back without a
    // name.
    const std::vector<POSCMethodFootprint> footprints{&unnamed, &GainFootprint,
                                                      &TramorFootprint_GPIOSet};
    const QByteArray unknown = SimOscMessage("/sim/other", "i", SimOscInt(7));
    // The first field is 5 and the levels are 10 and 4000; the bytes after the end marker must not
    // be read.
    const QByteArray block =
        Be32(5) + Be16(10) + Be16(4000) + Entry(SimOscMessage("/gpio/set2", "TT")) +
        Entry(unknown) +
        Entry(SimOscMessage("/out8/gain", "fFF", QByteArray::fromHex("3f800000"))) + Be32(0) +
        QByteArray("trailing memory");
    TGPIActionsBlock out;
    QString error;
    ASSERT_TRUE(DecodeGPIActions(block, true, footprints, out, &error)) << error.toStdString();
    EXPECT_EQ(out.LMI, (TLMIData{1, 10, 4000})); // a non-zero Enabled reads as 1
    ASSERT_EQ(out.Actions.size(), 3u);
    EXPECT_EQ(out.Actions[0]->OSCMethodName(), "GPIO Set State");
    EXPECT_EQ(out.Actions[0]->OSCMethodAddress(), "/gpio/set2");
    EXPECT_EQ(out.Actions[0]->getParametersS("IsActive")->ParamType(), opTrue);
    EXPECT_EQ(out.Actions[1]->OSCMethodName(), "");
    // With no name, the action is kept as it was decoded and re-encodes to the bytes it was read
    // from.
    EXPECT_EQ(out.Actions[1]->AsOSCBytes(), unknown);
    EXPECT_EQ(out.Actions[2]->OSCMethodName(), "Output Gain");
    // The wildcard's name is recovered from "/out8/gain"; 0x3f800000 is 1.0 as a float.
    EXPECT_EQ(out.Actions[2]->getNameParametersvalueTx(0), "8");
    EXPECT_FLOAT_EQ(out.Actions[2]->Parameter(0)->AsFloat(), 1.0f);
    // What was decoded encodes to the same list again.
    EXPECT_EQ(EncodeGPIActions(out.Actions, &out.LMI).toHex(),
              (Be32(1) + block.mid(4, block.indexOf("trailing") - 4)).toHex());
}

// A length above 16777215 is taken, like 0, as the end of the list, and decoding still succeeds;
// 16777215 itself is a real length and is refused when it runs past the block.
TEST(TramorGPIBlock, EndsAtAZeroOrOversizedLength) {
    struct Case {
        const char* Name;
        QByteArray Block;
        std::size_t Actions;
    } cases[] = {
        {"first length 0", Be32(0), 0},
        {"length above 16777215 ends the list", Be32(0xFFFFFFFF) + QByteArray(8, '\xFF'), 0},
        {"one action then erased memory", Entry(SimOscMessage("/gpio/get", "")) + Be32(16777216),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGPIActionsBlock out;
        // With no footprints the actions are decoded without names, which is enough to count them.
        ASSERT_TRUE(DecodeGPIActions(c.Block, false, {}, out));
        EXPECT_EQ(out.Actions.size(), c.Actions);
    }
}

// Each refusal must leave the output as it was, so it is filled beforehand with one action and LMI
// {1, 7, 8}.
TEST(TramorGPIBlock, MalformedBlocksAreRefusedAndChangeNothing) {
    const QByteArray action = SimOscMessage("/gpio/get", "");
    // Eight bytes, so left(7) cuts the second level short.
    const QByteArray lmi = Be32(1) + Be16(1) + Be16(2);
    struct Case {
        const char* Name;
        QByteArray Block;
        bool WithLMI;
    } cases[] = {
        {"empty block", {}, false},
        {"LMI data cut short", lmi.left(7), true},
        {"LMI data without a list", lmi, true},
        {"length cut short", QByteArray::fromHex("0000"), false},
        {"no end marker", Entry(action), false},
        {"end marker cut short", Entry(action) + QByteArray::fromHex("000000"), false},
        {"length past the end", Be32(static_cast<std::uint32_t>(action.size()) + 1) + action,
         false},
        {"largest length with little behind it", Be32(16777215) + action + Be32(0), false},
        {"action that is no OSC message", Be32(4) + QByteArray("abcd") + Be32(0), false},
        // The message goes on past its own length: it is read from its own bytes only.
        {"action whose argument runs past its length",
         Be32(8) + SimOscMessage("/a", "i", SimOscInt(0)) + Be32(0), false},
    };
    // In the last case Be32(8) covers "/a" padded to four bytes and ",i" padded to four, but not
    // the int's four bytes, so the message cannot be read from its eight bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGPIActionsBlock out;
        out.Actions.push_back(MakeTramorGPIOGet());
        out.LMI = TLMIData{1, 7, 8};
        QString error;
        // A refusal must also come with a non-empty error text.
        EXPECT_FALSE(DecodeGPIActions(c.Block, c.WithLMI, {}, out, &error));
        EXPECT_FALSE(error.isEmpty());
        ASSERT_EQ(out.Actions.size(), 1u);
        EXPECT_EQ(out.LMI, (TLMIData{1, 7, 8}));
    }
}

TEST(TramorGPIBlock, BaudRateBlockNeedsFourBytes) {
    std::int32_t rate = 1;
    // Three bytes are too few, and the rate keeps its earlier value of 1.
    EXPECT_FALSE(DecodeUARTBaudRate(QByteArray::fromHex("000025"), rate));
    EXPECT_EQ(rate, 1);
    // Bytes after the first four are ignored.
    ASSERT_TRUE(DecodeUARTBaudRate(Be32(9600) + QByteArray("xx"), rate));
    EXPECT_EQ(rate, 9600);
}

TEST(TramorGPIState, FlagsGiveTheState) {
    // The first flag chooses output over input; the second only matters for an output, choosing
    // active or inactive.
    EXPECT_EQ(GPIOStateFromFlags(false, false), gsInput);
    EXPECT_EQ(GPIOStateFromFlags(false, true), gsInput);
    EXPECT_EQ(GPIOStateFromFlags(true, true), gsOutputActive);
    EXPECT_EQ(GPIOStateFromFlags(true, false), gsOutputInactive);
}

} // namespace
} // namespace korvel
