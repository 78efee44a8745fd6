// Channels and channel sets: names and their defaults, the blocks of a channel, the channel
// XML, the names' XML, and the OSC exchange of names with the device.
#include "ChannelTestSupport.h"

#include "devcomm/Intf.OT.Presets.h"
#include "tests/support/LogLines.h"
#include "tests/support/MsgRecorder.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

IntfPtr<IOSCMethod> NameMessage(const QString& AAddressNumber, bool AInput, const QString& AName) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AInput ? TOSCHasChannels::InSetName : TOSCHasChannels::OutSetName,
                     QStringList{AAddressNumber});
    m->Parameter(0)->SetAsString(AName);
    return m;
}

// Every test runs without the real pause, and counts it.
class ChannelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOldPause = THasChannels::NamesPause;
        THasChannels::NamesPause = [this](int AMs) { Pauses.push_back(AMs); };
    }
    void TearDown() override { THasChannels::NamesPause = FOldPause; }
    std::vector<int> Pauses;

private:
    std::function<void(int)> FOldPause;
};

} // namespace

TEST_F(ChannelsTest, NamesDefaultsAndNotices) {
    TChanneledDevice d(3, 2, false);
    IntfPtr<IChannel> other;
    d.Set->CreateChannel(nullptr, 0, other, true, ctOthers);
    EXPECT_EQ(d.Set->getInputs(2)->ChName(), "Input 3");
    EXPECT_EQ(d.Set->getOutputs(0)->ChName(), "Output 1");
    EXPECT_EQ(d.Set->OthersChannel().get(), other.get());
    EXPECT_TRUE(other->ChHasHWMute());
    EXPECT_EQ(d.Set->getInputs(0)->ChSignalLevel(), -100.0f);
    EXPECT_FALSE(d.Set->getInputs(0)->ChHWMute());
    EXPECT_EQ(d.Set->getInputs(3).get(), nullptr);
    EXPECT_EQ(d.Set->getOutputs(-1).get(), nullptr);

    test::TMsgRecorder rec(d.Inst->MsgServer().get(), {msgChannelNameChanged});
    IChannel* in2 = d.Set->getInputs(2).get();
    in2->SetChName("Vocal");
    EXPECT_EQ(rec.Count(msgChannelNameChanged), 1);
    in2->SetChName("Vocal"); // the same name: nothing
    EXPECT_EQ(rec.Count(msgChannelNameChanged), 1);
    in2->SetChName(""); // empty: the default again
    EXPECT_EQ(in2->ChName(), "Input 3");
    EXPECT_EQ(rec.Count(msgChannelNameChanged), 2);
    const QString before = other->ChName();
    other->SetChName(""); // the other channel keeps its name
    EXPECT_EQ(other->ChName(), before);
    EXPECT_EQ(rec.Count(msgChannelNameChanged), 2);
}

TEST_F(ChannelsTest, BlocksJoinOnceAndLeaveWhenDestroyed) {
    TChanneledDevice d(1, 1, false);
    IChannel* ch = d.Set->getOutputs(0).get();
    IntfPtr<TFakeBlock> a = TIaAObject::Create<TFakeBlock>();
    IntfPtr<TFakeBlock> b = TIaAObject::Create<TFakeBlock>();
    ch->AddBlock(a->Inst);
    ch->AddBlock(b->Inst);
    ch->AddBlock(a->Inst);
    ASSERT_EQ(ch->ChannelBlocksCount(), 2);
    EXPECT_EQ(ch->getChannelBlocks(1).get(), b->Inst);
    a = nullptr; // the block goes: the channel forgets it
    ASSERT_EQ(ch->ChannelBlocksCount(), 1);
    EXPECT_EQ(ch->getChannelBlocks(0).get(), b->Inst);
    ch->Clear();
    EXPECT_EQ(ch->ChannelBlocksCount(), 0);
}

// Loading a channel whose "BlockCount" differs from its blocks changes nothing.
TEST_F(ChannelsTest, ChannelXMLLoadsOnlyIntoTheSameBlocks) {
    TChanneledDevice d(0, 1, false);
    IChannel* ch = d.Set->getOutputs(0).get();
    IntfPtr<TFakeBlock> a = TIaAObject::Create<TFakeBlock>();
    ch->AddBlock(a->Inst);
    a->Inst->SetName("EQ one");
    IntfPtr<IXMLPersist> persist = FindPart<IXMLPersist>(ch);
    ASSERT_TRUE(persist);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    persist->SaveToXML(node.get());
    EXPECT_EQ(node->Attribute("BlockCount")->AsInt(), 1);
    ASSERT_TRUE(node->Child("Blocks"));
    EXPECT_TRUE(node->Child("Blocks")->Child("Block0"));

    a->Inst->SetName("renamed");
    node->Attribute("BlockCount")->SetAsInt(2);
    TVersion v{2, 0, 0, 1};
    persist->LoadFromXML(node.get(), TXMLParams{&v});
    EXPECT_EQ(a->Inst->Name(), "renamed");
}

// Loading "InputCount" 4 names into a set of 2 inputs sets 2 names; a name set by loading is
// sent to the device.
TEST_F(ChannelsTest, ChannelNamesXML) {
    TChanneledDevice src(2, 3, false);
    src.Set->getInputs(1)->SetChName("Bass");
    src.Set->getOutputs(2)->SetChName("Sub");
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    SaveChannelNames(node.get(), src.Set);
    EXPECT_EQ(node->Attribute("InputCount")->AsInt(), 2);
    EXPECT_EQ(node->Attribute("OutputCount")->AsInt(), 3);
    EXPECT_EQ(node->Child("Inputs")->Attribute("InputName1")->AsStr(), "Bass");
    EXPECT_EQ(node->Child("Outputs")->Attribute("OutputName2")->AsStr(), "Sub");

    node->Attribute("InputCount")->SetAsInt(4);
    node->Child("Inputs")->AddAttribute("InputName2")->SetAsStr("x");
    node->Child("Inputs")->AddAttribute("InputName3")->SetAsStr("y");
    TChanneledDevice dst(2, 3);
    LoadChannelNames(node.get(), dst.Set);
    EXPECT_EQ(dst.Set->getInputs(1)->ChName(), "Bass");
    EXPECT_EQ(dst.Set->getOutputs(2)->ChName(), "Sub");
    EXPECT_EQ(dst.Device->Sent, (QStringList{"/in2/setName Bass", "/out3/setName Sub"}));

    LoadChannelNames(nullptr, dst.Set); // nothing
    IntfPtr<IXMLNode> broken = CreateXMLNode(nullptr);
    broken->AddAttribute("InputCount")->SetAsInt(1);
    EXPECT_THROW(LoadChannelNames(broken.get(), dst.Set), Exception);
}

// A received "/out3/setName" renames output index 2 and sends nothing back.
TEST_F(ChannelsTest, ReceivedNameRenamesWithoutEcho) {
    TChanneledDevice d(2, 3);
    d.Device->Receive(NameMessage("3", false, "Main L").get());
    EXPECT_EQ(d.Set->getOutputs(2)->ChName(), "Main L");
    d.Device->Receive(NameMessage("1", true, "Kick").get());
    EXPECT_EQ(d.Set->getInputs(0)->ChName(), "Kick");
    EXPECT_TRUE(d.Device->Sent.isEmpty());
    EXPECT_TRUE(d.Device->Server->IsTxAllowed());
    // A local change goes out.
    d.Set->getOutputs(0)->SetChName("Fill");
    EXPECT_EQ(d.Device->Sent, QStringList{"/out1/setName Fill"});
}

// Names for numbers outside 1..N, for channels not created and with non-decimal numbers are
// ignored, and transmission comes back every time.
TEST_F(ChannelsTest, ReceivedNamesForNoChannelAreIgnored) {
    TChanneledDevice d(2, 3, true, false);
    IntfPtr<IChannel> ch;
    d.Set->CreateChannel(nullptr, 0, ch, false, ctInput);
    d.Set->CreateChannel(nullptr, 1, ch, false, ctOutput);
    struct TCase {
        const char* Number;
        bool Input;
    };
    for (const TCase& c : {TCase{"0", false}, TCase{"4", false}, TCase{"3", true}, TCase{"2", true},
                           TCase{"1", false}, TCase{"x", false}, TCase{"+2", false},
                           TCase{"-1", true}, TCase{"99999999999", false}, TCase{"2a", false}}) {
        d.Device->Receive(NameMessage(c.Number, c.Input, "Nope").get());
        EXPECT_TRUE(d.Device->Server->IsTxAllowed()) << c.Number;
    }
    EXPECT_EQ(d.Set->getInputs(0)->ChName(), "Input 1");
    EXPECT_EQ(d.Set->getOutputs(1)->ChName(), "Output 2");
    EXPECT_TRUE(d.Device->Sent.isEmpty());
    d.Device->Receive(NameMessage("2", false, "Yes").get());
    EXPECT_EQ(d.Set->getOutputs(1)->ChName(), "Yes");
}

// A name from the device keeps its bytes, UTF-8 or not, on its way in and back out with the
// next synchronisation: only C0 controls and DEL are dropped, and a name is cut at 64 bytes,
// never inside a UTF-8 sequence. One of control characters only gives the default name. A
// name for no channel is logged with its address cut short.
TEST_F(ChannelsTest, ReceivedNamesKeepTheirBytesOnTheWayBack) {
    TChanneledDevice d(2, 3);
    const QByteArray a60(60, 'a'), a61(61, 'a'), a62(62, 'a'), a63(63, 'a');
    const QByteArray guitar("\xF0\x9F\x8E\xB8"); // a 4-byte sequence
    struct TCase {
        const char* What;
        QByteArray Sent; // the string argument's bytes
        QByteArray Kept; // the name's bytes as kept and sent back
    } cases[] = {
        {"U umlaut", "Bass \xC3\x9C", "Bass \xC3\x9C"},
        {"sharp s", "Ma\xC3\x9F", "Ma\xC3\x9F"},
        {"euro", "Bar \xE2\x82\xAC", "Bar \xE2\x82\xAC"},
        {"Latin-1 letters", "Caf\xE9 \xBD", "Caf\xE9 \xBD"},
        {"C1 bytes", "Bass\x85\x9F DI", "Bass\x85\x9F DI"},
        {"C0 controls and DEL", "Kick\r\n\tDrum\x01\x7F", "KickDrum"},
        {"controls only", "\x1B\x07", "Output 2"},
        {"4 bytes ending at 64", a60 + guitar, a60 + guitar},
        {"4 bytes across 64", a61 + guitar + "z", a61},
        {"4 bytes from 64", QByteArray(64, 'a') + guitar, QByteArray(64, 'a')},
        {"4 bytes starting at 64th", a63 + guitar, a63},
        {"2 bytes ending at 64", a62 + "\xC3\xA9", a62 + "\xC3\xA9"},
        {"2 bytes across 64", a63 + "\xC3\xA9", a63},
        {"3 bytes across 64", a62 + "\xE2\x82\xAC", a62},
        {"controls before the cut", "\x01\x02" + a62 + "\xC3\xA9", a62 + "\xC3\xA9"},
        {"60,000 bytes", QByteArray(60000, 'n'), QByteArray(64, 'n')},
    };
    IChannel* out2 = d.Set->getOutputs(1).get();
    for (const TCase& c : cases) {
        IntfPtr<IOSCMethod> m = NameMessage("2", false, QString());
        m->Parameter(0)->SetAsAnsiString(c.Sent);
        d.Device->Receive(m.get());
        EXPECT_EQ(out2->ChName().toLatin1(), c.Kept) << c.What;
        EXPECT_TRUE(d.Device->Sent.isEmpty()) << c.What;
        // The preset synchronisation sends every name again: this one with its bytes.
        d.Device->GetMsgServer()->NotifyMsg(TMsgOwner(d.Device.get()), msgPresetSynchronized, {});
        const QStringList back = d.Device->Sent.filter(QStringLiteral("/out2/setName "));
        ASSERT_EQ(back.size(), 1) << c.What;
        EXPECT_EQ(back[0].mid(14).toLatin1(), c.Kept) << c.What;
        d.Device->Sent.clear();
    }

    const test::TLogLines log;
    d.Device->Receive(NameMessage(QString(65000, QLatin1Char('9')), true, "Nope").get());
    ASSERT_FALSE(log.Lines().isEmpty());
    EXPECT_LE(log.Longest(), 2 * OSCLogTextMax);
}

// A name the operator types (or a file holds) is stored as it is given.
TEST_F(ChannelsTest, ATypedNameIsStoredAsTyped) {
    TChanneledDevice d(2, 3);
    IntfPtr<IChannel> in = d.Set->getInputs(0);
    const QString guitar = QString::fromUtf8("\xF0\x9F\x8E\xB8");
    for (const QString& name : {QString(63, QLatin1Char('a')) + guitar,
                                QStringLiteral("Gtr ") + guitar, QString(100, QLatin1Char('b')),
                                QStringLiteral("Bass") + QChar(0x85) + QStringLiteral(" DI")}) {
        in->SetChName(name);
        EXPECT_EQ(in->ChName(), name);
    }
}

// "/ch/getNames" goes out once per connect (then a pause for the answers), unless the device
// is taking the local presets.
TEST_F(ChannelsTest, NamesAreAskedForOncePerConnect) {
    TChanneledDevice d(1, 1);
    d.Device->SetConnected(true);
    EXPECT_EQ(d.Device->Sent, QStringList{"/ch/getNames"});
    EXPECT_EQ(Pauses, std::vector<int>{50});
    d.Device->SetConnected(false);
    d.Device->SetConnected(true, true); // synchronising local presets
    EXPECT_EQ(d.Device->Sent.size(), 1);
    d.Device->SetConnected(false);
    d.Device->SetConnected(true);
    EXPECT_EQ(d.Device->Sent, (QStringList{"/ch/getNames", "/ch/getNames"}));
    EXPECT_EQ(Pauses.size(), 2u);
}

// After the local presets were sent, every name goes again: outputs first, then inputs.
TEST_F(ChannelsTest, AllNamesGoAgainAfterPresetSynchronisation) {
    TChanneledDevice d(2, 2);
    d.Set->getInputs(1)->SetChName("Guitar");
    d.Device->Sent.clear();
    d.Device->GetMsgServer()->NotifyMsg(TMsgOwner(d.Device.get()), msgPresetSynchronized, {});
    EXPECT_EQ(d.Device->Sent, (QStringList{"/out1/setName Output 1", "/out2/setName Output 2",
                                           "/in1/setName Input 1", "/in2/setName Guitar"}));
}

TEST_F(ChannelsTest, FootprintsOfTheNameMethods) {
    EXPECT_EQ(TOSCHasChannels::InSetName.Address, "/in*/setName");
    EXPECT_EQ(TOSCHasChannels::InSetName.MethodName, "Channels: Set Input Name");
    EXPECT_EQ(TOSCHasChannels::OutSetName.ArgNameDescriptions, "Output Channel");
    EXPECT_EQ(TOSCHasChannels::GetNames.Description, "Asks for all the channels' names");
}
