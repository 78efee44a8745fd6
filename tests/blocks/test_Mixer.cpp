// The mixer block: its matrix and pins, XML in both forms and the size cap, its messages
// over OSC (liblo as the peer), and its form driven as an operator would.
#include "BlockTestSupport.h"

#include "blocks/BlockForms.h"
#include "blocks/Gains.LinearGain.h"
#include "blocks/Mixer.Form.h"
#include "blocks/Mixer.h"
#include "osc/OSC.ServerList.h"
#include "ui/EditableRadioButton.h"

#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace korvel;
using namespace korvel::blocktest;

namespace {

// Builds a mixer whose cross-points come from the gain factory, setting inputs before outputs.
// Arguments are outputs first, then inputs, so NewMixer(2, 4) gives 2 output rows of 4 inputs
// each.
IntfPtr<TMixer> NewMixer(int AOutputs = 1, int AInputs = 1) {
    auto m = TIaAObject::Create<TMixer>(DefaultVQCreators(), [] { return CreateGain(); });
    m->SetNInputs(AInputs);
    m->SetNOutputs(AOutputs);
    return m;
}

// Splits the text at each newline and loads the pieces as lines, so every XML string in these
// tests marks its line breaks with "\n".
IntfPtr<IXMLNode> Node(const QString& AText) {
    IntfPtr<IXMLNode> n = CreateXMLNode(nullptr);
    n->LoadFromStrings(AText.split(QLatin1Char('\n')));
    return n;
}

// Serialises a liblo message under APath into raw OSC bytes and copies them into a QByteArray. It
// then frees both the liblo buffer and the message, so the caller hands over ownership of
// AMessage.
QByteArray LoBytes(const char* APath, lo_message AMessage) {
    std::size_t size = 0;
    void* data = lo_message_serialise(AMessage, APath, nullptr, &size);
    QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    std::free(data);
    lo_message_free(AMessage);
    return bytes;
}

// A parse failure is recorded as a non-fatal expectation, and the method object is still returned
// so the test can go on.
IntfPtr<IOSCMethod> Decode(const QByteArray& ABytes) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    EXPECT_TRUE(m->FromOSCBytes(ABytes, false));
    return m;
}

// Builds the value/mute/invert argument list: a float, then two OSC booleans sent as the T or F
// type tags.
lo_message LoValueMuteInvert(float AValue, bool AMute, bool AInvert) {
    lo_message m = lo_message_new();
    lo_message_add_float(m, AValue);
    AMute ? lo_message_add_true(m) : lo_message_add_false(m);
    AInvert ? lo_message_add_true(m) : lo_message_add_false(m);
    return m;
}

// Collects the (output, input) places of every muted cross-point, outputs in the outer loop, so
// the list comes out row by row. An unmuted mixer gives an empty list.
std::vector<std::pair<int, int>> Muted(IMixer* AMixer) {
    std::vector<std::pair<int, int>> r;
    for (int o = 0; o < AMixer->NOutputs(); ++o)
        for (int i = 0; i < AMixer->NInputs(); ++i)
            if (AMixer->getOutputChannels(o, i)->Mute()) r.emplace_back(o, i);
    return r;
}

// Holds a server list and a server whose getter lambda keeps a raw pointer to that list. List is
// declared first, so it is destroyed after the Server that points to it.
struct TServer {
    TServer() {
        List = TIaAObject::Create<TOSCServerList>();
        IOSCServerList* l = List.get();
        Server = CreateOSCServer([l] { return l; });
    }
    IntfPtr<TOSCServerList> List;
    IntfPtr<IOSCServer> Server;
};

// A new mixer is 1 by 1 at 0 dB, and its master cannot invert. Each resize call sends one size
// message, so two calls give a count of 2. After the resize, valid places are outputs 0..1 and
// inputs 0..3, so (2,0) and (0,4) throw. Dual mode is refused on this mixer: it stays mono and
// sends no message. In a gain message, parameters 2 and 3 point to the output and input index, and
// the master reports -1, -1.
TEST(Mixer, ANewMixerIsOneByOneAndTheMatrixAndPinsFollowTheSize) {
    auto m = TIaAObject::Create<TMixer>(DefaultVQCreators(), [] { return CreateGain(); });
    EXPECT_EQ(m->NInputs(), 1);
    EXPECT_EQ(m->NOutputs(), 1);
    EXPECT_EQ(m->getOutputChannels(0, 0)->ValueDB(), 0.0f);
    EXPECT_FALSE(m->Master()->CanInvert());
    EXPECT_EQ(m->Instance()->InstanceTypeName(), "Mixer");
    EXPECT_EQ(m->Instance()->InstanceDescription(), "N by M Channels Mixer");
    TMsgLog log(m->Instance()->MsgServer().get(), {msgMixerSizeChanged, msgMixerStereoModeChanged});
    m->SetNInputs(4);
    m->SetNOutputs(2);
    EXPECT_EQ(log.Count(msgMixerSizeChanged), 2);
    EXPECT_EQ(m->Block()->NInputs(), 4);
    EXPECT_EQ(m->Block()->NOutputs(), 2);
    EXPECT_NO_THROW(m->getOutputChannels(1, 3));
    EXPECT_THROW(m->getOutputChannels(2, 0), EBlocksException);
    EXPECT_THROW(m->getOutputChannels(0, 4), EBlocksException);
    m->SetStereoMode(smDual);
    EXPECT_EQ(m->StereoMode(), smMono);
    EXPECT_EQ(log.Count(msgMixerStereoModeChanged), 0);
    std::vector<int> where;
    log.OnMessage = [&](const TGUID&, TMsgParams) {};
    TMsgLog gains(m->Instance()->MsgServer().get(), {msgMixerGainChanged});
    // p[2] and p[3] are read as pointers to int holding the output and input index of the changed
    // gain.
    gains.OnMessage = [&](const TGUID&, TMsgParams p) {
        where.push_back(*static_cast<int*>(p[2]));
        where.push_back(*static_cast<int*>(p[3]));
    };
    m->getOutputChannels(1, 2)->SetMute(true);
    m->Master()->SetValueDB(-3.0f);
    EXPECT_EQ(where, (std::vector<int>{1, 2, -1, -1}));
}

// A changed cell is reported by its place through every resize: rows and columns made, dropped
// and made again; a gain dropped from the matrix but still held elsewhere reports nothing.
TEST(Mixer, AChangedCellIsReportedByItsPlaceThroughResizes) {
    auto m = NewMixer(1, 1);
    m->SetNInputs(3);
    m->SetNOutputs(4);
    // Keeps a reference to cross-point (3,2), which the next resize removes from the matrix while
    // this pointer still holds it.
    IntfPtr<IGain> dropped = m->getOutputChannels(3, 2);
    // Shape goes 4x3, 2x3, 2x2, 2x5, then 3x5. The cells below mix a cell that survived, a
    // re-created row 2, and re-created columns 2..4.
    m->SetNOutputs(2);
    m->SetNInputs(2);
    m->SetNInputs(5);
    m->SetNOutputs(3);
    std::vector<std::pair<int, int>> where;
    TMsgLog gains(m->Instance()->MsgServer().get(), {msgMixerGainChanged});
    gains.OnMessage = [&](const TGUID&, TMsgParams p) {
        where.emplace_back(*static_cast<int*>(p[2]), *static_cast<int*>(p[3]));
    };
    const std::vector<std::pair<int, int>> cells = {{0, 0}, {0, 4}, {1, 2}, {2, 0}, {2, 4}, {1, 3}};
    for (const auto& [o, i] : cells)
        m->getOutputChannels(o, i)->SetMute(true);
    // The dropped gain must not add an entry, so the list equals the cells exactly.
    dropped->SetMute(true);
    EXPECT_EQ(where, cells);
}

// Paths are 1-based against a 2 by 4 mixer. For example, "/out[0,2,3]/matrix/in[4,5,1]" keeps only
// out2 (index 1) and in4 and in1 (indices 3 and 0), giving {1,0} and {1,3}. Out-of-matrix numbers,
// a negative number and "z" match nothing. A huge range is clamped to the matrix, and repeated
// numbers mute a cell only once.
TEST(Mixer, ReceivedNumbersAreAppliedInsideTheMatrixOnly) {
    struct TCase {
        const char* Path;
        std::vector<std::pair<int, int>> Muted;
    } cases[] = {
        {"/out*/matrix/in2", {{0, 1}, {1, 1}}},
        {"/out[0,2,3]/matrix/in[4,5,1]", {{1, 0}, {1, 3}}},
        {"/out-1/matrix/in1", {}},
        {"/out[1-2000000000]/matrix/in[1-2000000000]",
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {"/out[1,1,1,1,1,1,1,1]/matrix/in[2,2,2,2]", {{0, 1}}},
        {"/outz/matrix/in1", {}},
    };
    for (const auto& c : cases) {
        TServer s;
        auto m = NewMixer(2, 4);
        const auto start = std::chrono::steady_clock::now();
        OSCToMixer(s.Server.get(), m.get(),
                   Decode(LoBytes(c.Path, LoValueMuteInvert(-6.0f, true, false))).get());
        // The two-second limit makes the huge range fail the test if its numbers are walked one by
        // one.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.Path;
        EXPECT_EQ(Muted(m.get()), c.Muted) << c.Path;
        // After applying a message, the server must again allow sending.
        EXPECT_TRUE(s.Server->IsTxAllowed()) << c.Path;
    }
}

TEST(Mixer, OurMessageDecodesInLibloAndLiblosFormsApply) {
    auto m = NewMixer(2, 4);
    m->getOutputChannels(1, 2)->SetValueDB(-9.5f);
    m->getOutputChannels(1, 2)->SetInvert(true);
    IntfPtr<IOSCMethod> out;
    // Indices 1 and 2 come out 1-based in the path as out2 and in3.
    MixerToOSC(m.get(), 1, 2, out);
    const QByteArray bytes = out->AsOSCBytes();
    int result = 0;
    lo_message lm = lo_message_deserialise(const_cast<char*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()), &result);
    ASSERT_TRUE(lm) << result;
    EXPECT_STREQ(lo_get_path(const_cast<char*>(bytes.constData()), bytes.size()),
                 "/out2/matrix/in3");
    // The arguments come in the order T, f, F, T. The float at argv[1] carries the dB value, and
    // its 4 bytes are copied out rather than read through a cast.
    EXPECT_STREQ(lo_message_get_types(lm), "TfFT");
    float v;
    std::memcpy(&v, static_cast<const void*>(lo_message_get_argv(lm)[1]), 4);
    EXPECT_NEAR(v, -9.5f, 1e-4);
    lo_message_free(lm);

    TServer s;
    // Counts changes at (0,0) that happen while the server allows sending. A zero count shows the
    // mute is applied with sending held off, and the last check shows sending is allowed again
    // afterwards. Only (0,0) has the callback, so the value change at (1,3) is not counted.
    int whileAllowed = 0;
    m->getOutputChannels(0, 0)->SetOnChanged(
        [&](IGain*) { whileAllowed += s.Server->IsTxAllowed(); });
    lo_message mute = lo_message_new();
    lo_message_add_true(mute);
    OSCToMixerMute(s.Server.get(), m.get(), Decode(LoBytes("/out1/matrix/in1/mute", mute)).get());
    EXPECT_TRUE(m->getOutputChannels(0, 0)->Mute());
    lo_message value = lo_message_new();
    lo_message_add_float(value, -20.0f);
    OSCToMixerValue(s.Server.get(), m.get(),
                    Decode(LoBytes("/out2/matrix/in4/value", value)).get());
    EXPECT_NEAR(m->getOutputChannels(1, 3)->ValueDB(), -20.0f, 1e-4);
    EXPECT_EQ(whileAllowed, 0);
    EXPECT_TRUE(s.Server->IsTxAllowed());
}

TEST(Mixer, XmlNamesItsRowsAndCrossPointsAndLoadsBothForms) {
    auto a = NewMixer(2, 3);
    a->getOutputChannels(1, 2)->SetValueDB(-7.0f);
    // Saving writes the size as Inputs/Outputs attributes and a Gains child. Each row is a
    // Gains<o> node of Gain<i> nodes with Class TGain. No GainMaster is written because this mixer
    // has no master.
    IntfPtr<IXMLNode> n = CreateXMLNode(nullptr);
    n->SetNodeName("Mixer");
    a->SaveToXML(n.get());
    EXPECT_EQ(n->Attribute("Inputs")->AsInt(), 3);
    EXPECT_EQ(n->Attribute("Outputs")->AsInt(), 2);
    IntfPtr<IXMLNode> gains = n->Child("Gains");
    ASSERT_TRUE(gains);
    EXPECT_EQ(gains->ChildCount(), 2);
    for (int o = 0; o < 2; ++o) {
        IntfPtr<IXMLNode> row = gains->Child(QStringLiteral("Gains%1").arg(o));
        ASSERT_TRUE(row) << o;
        EXPECT_EQ(row->ChildCount(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(row->Child(QStringLiteral("Gain%1").arg(i))->Attribute("Class")->AsStr(),
                      "TGain");
    }
    EXPECT_FALSE(gains->Child("GainMaster"));

    auto b = NewMixer();
    TVersion version = VersionStrToArray("2.1.0.0");
    b->LoadFromXML(n.get(), TXMLParams{&version});
    EXPECT_EQ(b->NOutputs(), 2);
    EXPECT_EQ(b->NInputs(), 3);
    EXPECT_NEAR(b->getOutputChannels(1, 2)->ValueDB(), -7.0f, 1e-4);

    auto old = NewMixer();
    old->SetHasMaster(true);
    TVersion older = VersionStrToArray("1.0.0.0");
    old->LoadFromXML(
        Node("<M Mode=\"1\" NInputs=\"2\" NOutputs=\"1\">\n<Output0>\n"
             "<Input0 Muted=\"-1\" Inverted=\"0\" GainLin=\"1\"/>\n"
             "<Input1 Muted=\"0\" Inverted=\"0\" GainLin=\"0.25\"/>\n</Output0>\n"
             "<gainMasters>\n<gainMaster0 Muted=\"-1\" Inverted=\"0\" GainLin=\"1\"/>\n"
             "</gainMasters>\n</M>")
            .get(),
        TXMLParams{&older});
    EXPECT_EQ(old->StereoMode(), smStereo);
    EXPECT_EQ(old->NInputs(), 2);
    EXPECT_TRUE(old->getOutputChannels(0, 0)->Mute());
    EXPECT_NEAR(old->getOutputChannels(0, 1)->Value(), 0.25f, 1e-6);
    EXPECT_TRUE(old->Master()->Mute());
}

TEST(Mixer, OversizedOrMalformedStoredMixersAreRefusedAndChangeNothing) {
    TVersion version = VersionStrToArray("2.1.0.0");
    // Each node must be refused: a huge size, 257 inputs, a negative count, a row missing its
    // Gain0, a missing Outputs attribute, a later cross-point without Mute, and a master without
    // Mute and Invert.
    const char* nodes[] = {
        "<M StereoMode=\"0\" Inputs=\"100000\" Outputs=\"100000\">\n<Gains/>\n</M>",
        "<M StereoMode=\"0\" Inputs=\"257\" Outputs=\"1\">\n<Gains/>\n</M>",
        "<M StereoMode=\"0\" Inputs=\"-1\" Outputs=\"1\">\n<Gains/>\n</M>",
        "<M StereoMode=\"0\" Inputs=\"1\" Outputs=\"1\">\n<Gains>\n<Gains0/>\n</Gains>\n</M>",
        "<M StereoMode=\"0\" Inputs=\"1\">\n<Gains/>\n</M>",
        // A fault in a later cross-point or in the master refuses the whole mixer.
        "<M StereoMode=\"1\" Inputs=\"1\" Outputs=\"2\">\n<Gains>\n"
        "<Gains0>\n<Gain0 Value=\"-6\" Mute=\"0\" Invert=\"0\"/>\n</Gains0>\n"
        "<Gains1>\n<Gain0 Value=\"-6\" Invert=\"0\"/>\n</Gains1>\n</Gains>\n</M>",
        "<M StereoMode=\"1\" Inputs=\"1\" Outputs=\"1\">\n<Gains>\n"
        "<Gains0>\n<Gain0 Value=\"-6\" Mute=\"0\" Invert=\"0\"/>\n</Gains0>\n"
        "<GainMaster Value=\"-6\"/>\n</Gains>\n</M>",
    };
    for (const char* text : nodes) {
        SCOPED_TRACE(text);
        // Known state before loading: 2x3, mono, a master, and (0,0) muted at linear value 1.
        // Every check after the throw compares against this state, so a refused load must leave
        // the size, mode and gains untouched and send no message.
        auto m = NewMixer(2, 3);
        m->SetHasMaster(true);
        m->getOutputChannels(0, 0)->SetMute(true);
        TMsgLog log(m->Instance()->MsgServer().get(),
                    {msgMixerGainChanged, msgMixerSizeChanged, msgMixerStereoModeChanged});
        EXPECT_THROW(m->LoadFromXML(Node(text).get(), TXMLParams{&version}), EBlocksException);
        EXPECT_EQ(m->NOutputs(), 2);
        EXPECT_EQ(m->NInputs(), 3);
        EXPECT_EQ(m->StereoMode(), smMono);
        EXPECT_EQ(Muted(m.get()), (std::vector<std::pair<int, int>>{{0, 0}}));
        EXPECT_EQ(m->getOutputChannels(0, 0)->Value(), 1.0f);
        EXPECT_TRUE(log.Types.empty());
    }
}

TEST(Mixer, ARowLoadsWholeOrNotAtAllAndAnEmptyRowLoadsNothing) {
    TVersion version = VersionStrToArray("2.1.0.0");
    // Without inputs a row is saved empty and loads back as nothing.
    auto empty = NewMixer(2, 0);
    IntfPtr<IXMLNode> row = CreateXMLNode(nullptr);
    row->SetNodeName("Row");
    empty->SaveChannelToXML(row.get(), 1, ctOutput);
    EXPECT_EQ(row->ChildCount(), 0);
    EXPECT_NO_THROW(empty->LoadChannelFromXML(row.get(), 1, version, ctOutput));
    EXPECT_THROW(empty->LoadChannelFromXML(row.get(), 2, version, ctOutput), EBlocksException);

    // A row with a fault in its last cross-point changes none of the row.
    auto m = NewMixer(2, 2);
    TMsgLog log(m->Instance()->MsgServer().get(), {msgMixerGainChanged});
    // Gain1 lacks Invert, so the whole row is refused even though Gain0 is complete. No cell is
    // muted and no gain message is sent.
    const char* text = "<Row>\n<Gain0 Value=\"-6\" Mute=\"-1\" Invert=\"0\"/>\n"
                       "<Gain1 Value=\"-6\" Mute=\"-1\"/>\n</Row>";
    EXPECT_THROW(m->LoadChannelFromXML(Node(text).get(), 1, version, ctOutput), EBlocksException);
    EXPECT_TRUE(Muted(m.get()).empty());
    EXPECT_TRUE(log.Types.empty());
    // Mended, it loads whole.
    IntfPtr<IXMLNode> good = Node(text);
    // With Invert added, both cells of row 1 are muted and each sends one gain message.
    good->Child("Gain1")->AddAttribute("Invert")->SetAsBool(false);
    m->LoadChannelFromXML(good.get(), 1, version, ctOutput);
    EXPECT_EQ(Muted(m.get()), (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}));
    EXPECT_EQ(log.Count(msgMixerGainChanged), 2);
}

// ---------------------------------------------------------------------------------------------
// The form

struct TMixerForm {
    // Block forms are bound before the mixer is asked for its form. Showing the form and
    // processing events lets the layout settle before any width or position is checked.
    TMixerForm() {
        BindBlockForms();
        Mixer = NewMixer(2, 3);
        Mixer->SetHasMaster(true);
        Form = dynamic_cast<TFormMixer*>(Mixer->Form()->Form());
        Form->show();
        QApplication::processEvents();
    }
    // Returns the control widget of a strip, or nullptr when either the row or the strip does not
    // exist.
    QWidget* Strip(int AOutput, int AInput) {
        TMultiGainsComponent* row = Form->Row(AOutput);
        return row && row->Strip(AInput) ? row->Strip(AInput)->Control() : nullptr;
    }
    IntfPtr<TMixer> Mixer;
    TFormMixer* Form = nullptr;
};

TEST(MixerForm, RowsFollowTheMatrixAtEveryResizeAndCountAllTheirStrips) {
    TMixerForm f;
    ASSERT_TRUE(f.Form);
    EXPECT_EQ(f.Form->RowCount(), 2);
    // Each strip is 60 pixels wide, so 3 inputs give 180 and 5 give 300.
    EXPECT_EQ(f.Form->Row(0)->width(), 3 * 60);
    QPointer<QWidget> dropped = f.Strip(1, 2);
    f.Mixer->SetNInputs(2); // outside any update
    EXPECT_EQ(f.Form->Row(1)->NChannels(), 2);
    // A QPointer goes null only when its widget is destroyed, so this proves the removed strip was
    // freed.
    EXPECT_FALSE(dropped); // freed, not only forgotten
    f.Mixer->SetNInputs(5);
    EXPECT_EQ(f.Form->Row(0)->width(), 5 * 60);
    f.Mixer->SetNOutputs(3);
    EXPECT_EQ(f.Form->RowCount(), 3);
    // Rows are named from 1, so the third output row is "Output 3".
    EXPECT_TRUE(f.Form->findChild<QWidget*>("Output 3"));
    // The flow keeps the rows in order.
    EXPECT_LE(f.Form->Row(0)->y(), f.Form->Row(1)->y());
    // An output's channel control is its row's parent layout. Inputs have no control of their own,
    // since they appear as strips within each row.
    EXPECT_EQ(f.Form->GetChannelControl(ctOutput, 2), f.Form->Row(2)->ParentLayout());
    EXPECT_EQ(f.Form->GetChannelControl(ctInput, 0), nullptr);
}

TEST(MixerForm, StripEditsReachTheirCrossPointAndTheMasterTakesItsMute) {
    TMixerForm f;
    // Clicking the strip at row 1, column 2 mutes only cross-point (1,2).
    QTest::mouseClick(f.Strip(1, 2)->findChild<QPushButton*>("MuteButton"), Qt::LeftButton);
    EXPECT_EQ(Muted(f.Mixer.get()), (std::vector<std::pair<int, int>>{{1, 2}}));
    QLineEdit* e = f.Strip(0, 1)->findChild<QLineEdit*>("ValueEdit");
    e->setFocus();
    e->selectAll();
    // The typed text replaces the selected value, and Return commits it as -8 dB.
    QTest::keyClicks(e, "-8");
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_NEAR(f.Mixer->getOutputChannels(0, 1)->ValueDB(), -8.0f, 1e-4);

    QWidget* master = f.Form->findChild<QWidget*>("MASTER");
    ASSERT_TRUE(master);
    // The master's invert button is hidden, matching a master that cannot invert. Its mute button
    // changes only the mute and leaves the value at 0 dB.
    EXPECT_TRUE(master->findChild<QPushButton*>("InvertButton")->isHidden());
    QTest::mouseClick(master->findChild<QPushButton*>("MuteButton"), Qt::LeftButton);
    EXPECT_TRUE(f.Mixer->Master()->Mute());
    EXPECT_EQ(f.Mixer->Master()->ValueDB(), 0.0f);
    // A cross-point changed from elsewhere shows, and fires nothing back.
    f.Mixer->getOutputChannels(1, 0)->SetValueDB(-30.0f);
    // A change made on the mixer shows in the strip's text formatted with two decimals and " dB".
    EXPECT_EQ(f.Strip(1, 0)->findChild<QLineEdit*>("ValueEdit")->text(), "-30.00 dB");
    f.Mixer->Instance()->SetIsLocked(true);
    // Locking the instance disables the rows.
    EXPECT_FALSE(f.Form->Row(0)->isEnabled());
}

TEST(MixerForm, RenamingAnInputStripRenamesItsPinAndEveryRow) {
    TMixerForm f;
    EXPECT_EQ(f.Form->Row(1)->ChName(), "Output 2");
    // Renaming output pin 1 renames row 1, which had shown the default 1-based name "Output 2".
    f.Mixer->Block()->getOutputs(1)->SetPinName("Monitor L");
    EXPECT_EQ(f.Form->Row(1)->ChName(), "Monitor L");
    auto* label = f.Strip(0, 1)->findChild<TEditableLabel*>("NameLabel");
    // A double click starts editing the input strip's name label. Committing "Keys" renames input
    // pin 1, and strip 1 follows in every row. Strip 0 keeps its default "Input 1".
    QTest::mouseDClick(label->EditObject(), Qt::LeftButton);
    ASSERT_TRUE(label->IsEditing());
    QTest::keyClicks(label->Edit(), "Keys");
    QTest::keyClick(label->Edit(), Qt::Key_Return);
    EXPECT_EQ(f.Mixer->Block()->getInputs(1)->PinName(), "Keys");
    for (int o = 0; o < 2; ++o)
        EXPECT_EQ(f.Form->Row(o)->Strip(1)->ChName(), "Keys") << o;
    EXPECT_EQ(f.Form->Row(1)->Strip(0)->ChName(), "Input 1");
}

} // namespace
