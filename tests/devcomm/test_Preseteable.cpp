// Preset banks: numbering, live and edit mode, the store lock, the packed state, the bank's XML
// form and the synchronisation hooks of the device.
#include "DeviceTestSupport.h"

#include "devcomm/DeviceTiming.h"
#include "devcomm/OT.PresetZip.h"
#include "devcomm/OT.Preseteable.h"
#include "foundation/XML.Persist.h"
#include "tests/support/TimingOverride.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::devtest;

namespace {

// The object a preset configures: one level, remembered with the version it was loaded as.
class TStateObject : public TIaAObject, public virtual IXMLPersist, public virtual IIaAFullUpdate {
    // TStateObject is reached through IXMLPersist for storing and applying presets, and through
    // IIaAFullUpdate so a test can check that loading happens inside a full update.
    KORVEL_INTERFACES(TIaAObject, IXMLPersist, IIaAFullUpdate)
public:
    int Level = 0;
    // The version XMLLoadVersion reported for the most recent load, checked by the upgrade test.
    TVersion LoadedAs;
    // Counts LoadFromXML calls, so a test can prove that an empty preset applied nothing.
    int Loads = 0;
    int UpdateDepth = 0;
    // -1 until the first load. Otherwise it is the full-update nesting depth seen during the last
    // load, so 1 means the load ran inside one BeginFullUpdate/EndFullUpdate pair.
    int UpdateDepthAtLoad = -1;

    // Only Level is written. A preset's captured info for this object is therefore a node carrying
    // just that attribute, which StoredLevel reads back.
    void SaveToXML(IXMLNode* ANode) override {
        ANode->AddAttribute(QStringLiteral("Level"))->SetAsInt(Level);
    }
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override {
        ++Loads;
        LoadedAs = XMLLoadVersion(AParams);
        UpdateDepthAtLoad = UpdateDepth;
        // A node without Level leaves the current value untouched rather than resetting it.
        if (auto a = ANode->Attribute(QStringLiteral("Level"))) Level = a->AsInt();
    }
    bool IsFullUpdating() override { return UpdateDepth > 0; }
    void BeginFullUpdate() override { ++UpdateDepth; }
    void EndFullUpdate() override { --UpdateDepth; }
};

// A device model that aggregates a bank; the bank's requests to the device are recorded.
class TRecordingBank : public TPreseteable {
public:
    using TPreseteable::TPreseteable;
    // The bank's requests to the device, in the order they were made, as compared in the
    // connection test.
    std::vector<QString> Requests;

protected:
    void RequestOnStartPreset() override { Requests.push_back(QStringLiteral("onstart")); }
    void RequestPresetNames() override { Requests.push_back(QStringLiteral("names")); }
    void RequestExecutingPreset() override { Requests.push_back(QStringLiteral("executing")); }
};

class TPresetModel : public TTestDevice {
public:
    // The bank is created with this model as its device, the requested number of numbered presets
    // and the model's message server. Bank messages can therefore be recorded on GetMsgServer.
    explicit TPresetModel(int ANPresets) : TTestDevice(TestInfo()) {
        Bank =
            TIaAObject::Create<TRecordingBank>(static_cast<IDevice*>(this), ANPresets, FMsgServer)
                .get();
    }
    TRecordingBank* Bank; // a part of the model
};

struct Preseteable : ::testing::Test {
    // Sets the preset pause scale to 0 percent for the lifetime of each test's fixture.
    korvel::test::TTimingOverride<TDeviceTiming> Timings{
        [](TDeviceTiming& t) { t.PresetPauseScalePercent = 0; }};

    // Loops to ANPresets inclusive because index ANPresets is the live preset. With 4 presets,
    // indices 0 to 4 all capture and apply the shared State.
    IntfPtr<TPresetModel> NewModel(int ANPresets, bool AWithState = true) {
        auto model = TIaAObject::Create<TPresetModel>(ANPresets);
        if (AWithState)
            for (int i = 0; i <= ANPresets; ++i)
                model->Bank->getPresets(i)->SetPresetInstance(State->Identity());
        return model;
    }
    // Returns -1 when the preset holds no info. Otherwise it expects a Level attribute, which
    // every info captured from State has.
    int StoredLevel(IPreset* APreset) {
        IntfPtr<IXMLNode> info = APreset->PresetInfo();
        if (!info) return -1;
        return info->Attribute(QStringLiteral("Level"))->AsInt();
    }

    // One State is shared by every model made in a test. Loading a second model's bank therefore
    // changes the same Level the first model stored from.
    IntfPtr<TStateObject> State = TIaAObject::Create<TStateObject>();
};

// With 8 presets, indices 0 to 7 are named "Preset 1" to "Preset 8", index 8 is the live preset,
// and 9 and -1 are out of range. A new bank has no start preset (-1) and preset 0 as its current
// preset.
TEST_F(Preseteable, NumberedPresetsAndTheLivePreset) {
    auto model = NewModel(8, false);
    IPreseteable* bank = model->Bank;
    EXPECT_EQ(bank->PresetsCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bank->getPresets(i)->Name(), QStringLiteral("Preset %1").arg(i + 1));
        EXPECT_EQ(bank->getPresets(i)->PresetIndex(), i);
    }
    EXPECT_EQ(bank->getPresets(8)->Name(), QStringLiteral("Live"));
    EXPECT_EQ(bank->getPresets(8).get(), bank->PresetLive().get());
    EXPECT_FALSE(bank->getPresets(9));
    EXPECT_FALSE(bank->getPresets(-1));
    EXPECT_EQ(bank->OnStartPreset(), -1);
    EXPECT_EQ(bank->PresetCurrent().get(), bank->getPresets(0).get());
    // The device finds its bank among its parts.
    EXPECT_EQ(FindPreseteable(static_cast<IDevice*>(model.get())).get(), bank);
}

// Preset 2 stores Level 33 and then State is reset to 0. Selecting preset 2 for editing must send
// one msgPresetLiveEditChanged and load 33 back into State, inside one full update that has ended
// by the time the call returns.
TEST_F(Preseteable, ModeAndEditingPresetChangesApplyTheNewCurrentPreset) {
    auto model = NewModel(4);
    IPreseteable* bank = model->Bank;
    State->Level = 33;
    bank->getPresets(2)->StorePresetInfo();
    State->Level = 0;
    TMsgRecorder rec(model->GetMsgServer().get(), {msgPresetLiveEditChanged});
    std::vector<int> seen;
    IPreset* newCurrent = nullptr;
    IPreset* oldCurrent = nullptr;
    // The first four parameters are read as bool, int, bool, int. For the switch from preset 0 to
    // preset 2 in edit mode, the test expects them as 0, 2, 0, 0. The last two parameters are the
    // new and the old current preset.
    rec.OnMessage = [&](const TGUID&, TMsgParams p) {
        seen = {*static_cast<bool*>(p[0]), *static_cast<int*>(p[1]), *static_cast<bool*>(p[2]),
                *static_cast<int*>(p[3])};
        newCurrent = *static_cast<IPreset**>(p[4]);
        oldCurrent = *static_cast<IPreset**>(p[5]);
    };
    bank->SetEditPreset(2);
    EXPECT_EQ(rec.Types.size(), 1u);
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 0, 0}));
    EXPECT_EQ(newCurrent, bank->getPresets(2).get());
    EXPECT_EQ(oldCurrent, bank->getPresets(0).get());
    EXPECT_EQ(State->Level, 33);
    EXPECT_EQ(State->UpdateDepthAtLoad, 1); // loaded inside a full update of the old instance
    EXPECT_EQ(State->UpdateDepth, 0);

    // The same selection again, or a preset out of range, sends nothing and changes nothing.
    for (int p : {2, 4, -1, 100})
        bank->SetEditPreset(p);
    // With 4 presets, index 4 is out of range, so even the request for live mode is dropped and
    // LiveMode stays false.
    bank->SetLiveAndEditPreset(true, 4);
    EXPECT_EQ(rec.Types.size(), 1u);
    EXPECT_EQ(bank->EditPreset(), 2);
    EXPECT_FALSE(bank->LiveMode());

    // Entering live mode makes the live preset current and sends the second change message.
    bank->SetLiveMode(true);
    EXPECT_EQ(bank->PresetCurrent().get(), bank->PresetLive().get());
    EXPECT_EQ(rec.Types.size(), 2u);
}

// Valid start presets run from -2 to the last index (7 here). Values outside that range are stored
// as -2. A message is counted only when the stored value changes: starting from -1, the cases give
// -2, -2, -2, 7, 7, -1, 0, so 4 messages are expected.
TEST_F(Preseteable, OnStartPresetAcceptsMinusTwoUpToTheLastPreset) {
    auto model = NewModel(8, false);
    IPreseteable* bank = model->Bank;
    TMsgRecorder rec(model->GetMsgServer().get(), {msgPresetOnStartChanged});
    struct {
        int Value;
        int Expected;
    } cases[] = {{-2, -2}, {-3, -2}, {8, -2}, {7, 7}, {7, 7}, {-1, -1}, {0, 0}};
    int messages = 0;
    int last = bank->OnStartPreset();
    for (const auto& c : cases) {
        bank->SetOnStartPreset(c.Value);
        EXPECT_EQ(bank->OnStartPreset(), c.Expected) << c.Value;
        if (c.Expected != last) ++messages;
        last = c.Expected;
    }
    EXPECT_EQ(rec.Count(msgPresetOnStartChanged), messages);
}

// The flags are 1u << 6 (64) to lock and 1u << 5 (32) to unlock. While locked, none of the three
// store paths sends a message or replaces preset 1's stored Level 5.
TEST_F(Preseteable, PasswordBitSixLocksEveryStore) {
    auto model = NewModel(3);
    IPreseteable* bank = model->Bank;
    State->Level = 5;
    bank->getPresets(1)->StorePresetInfo();
    bank->SetLiveMode(true);
    TMsgRecorder rec(model->GetMsgServer().get(), {msgPresetStore, msgPresetLiveStore});

    model->SetPasswordFlags(1u << 6);
    EXPECT_TRUE(bank->IsStoreLocked());
    State->Level = 9;
    bank->getPresets(1)->StorePresetInfo();
    model->Bank->StorePreset();
    bank->LiveStorePreset(1);
    EXPECT_TRUE(rec.Types.empty());
    EXPECT_EQ(StoredLevel(bank->getPresets(1).get()), 5);

    model->SetPasswordFlags(1u << 5);
    EXPECT_FALSE(bank->IsStoreLocked());
    // Once unlocked, a live store into preset 1 sends one live-store message and at least one
    // plain store. It captures Level 9 into both preset 1 and the live preset.
    bank->LiveStorePreset(1);
    EXPECT_EQ(rec.Count(msgPresetLiveStore), 1);
    EXPECT_GE(rec.Count(msgPresetStore), 1);
    EXPECT_EQ(StoredLevel(bank->getPresets(1).get()), 9);
    EXPECT_EQ(StoredLevel(bank->PresetLive().get()), 9);
}

// Outside live mode, push, pop and live store do nothing, and so does executing index 3 or -1 of a
// 3-preset bank. Executing preset 2 switches to live mode and sends execute and then retrieve. The
// retrieval is over when the call returns.
TEST_F(Preseteable, LiveOperationsOnlyInLiveModeAndInRange) {
    auto model = NewModel(3);
    IPreseteable* bank = model->Bank;
    TMsgRecorder rec(model->GetMsgServer().get(),
                     {msgPresetLiveStore, msgPresetLivePush, msgPresetLivePop, msgPresetExecute,
                      msgPresetRetrieve});
    bank->LivePush();
    bank->LivePop();
    bank->LiveStorePreset(0);
    bank->ExecutePreset(3);
    bank->ExecutePreset(-1);
    EXPECT_TRUE(rec.Types.empty());

    bank->ExecutePreset(2);
    EXPECT_TRUE(bank->LiveMode());
    EXPECT_FALSE(bank->PresetRetrieving());
    EXPECT_EQ(rec.Types, (std::vector<TGUID>{msgPresetExecute, msgPresetRetrieve}));
    rec.Types.clear();
    bank->LivePush();
    bank->LivePop();
    // Indices 3 and -1 are out of range and are dropped. Only the store into 0 adds to the log.
    bank->LiveStorePreset(3);
    bank->LiveStorePreset(-1);
    bank->LiveStorePreset(0);
    EXPECT_EQ(rec.Types,
              (std::vector<TGUID>{msgPresetLivePush, msgPresetLivePop, msgPresetLiveStore}));
}

// The packed state is a zip archive whose first entry is named "Preset". It starts with the zip
// local-header signature, and byte 8 holds the compression method.
TEST_F(Preseteable, StateIsOneDeflatedZipEntryNamedPreset) {
    auto model = NewModel(2);
    auto* preset = dynamic_cast<TPreset*>(model->Bank->getPresets(0).get());
    ASSERT_TRUE(preset);
    State->Level = 1234;
    preset->StorePresetInfo();
    const QByteArray zip = preset->ZippedStream();
    ASSERT_TRUE(zip.startsWith("PK\x03\x04"));
    EXPECT_EQ(static_cast<unsigned char>(zip[8]), 8u); // deflate
    const auto text = UnzipEntry(zip, QStringLiteral("Preset"));
    ASSERT_TRUE(text.has_value());
    // Entry names are compared case-sensitively.
    EXPECT_FALSE(UnzipEntry(zip, QStringLiteral("preset")).has_value());
    EXPECT_EQ(StoredLevel(preset), 1234);

    // Damaged archives read as "no data", never as a crash.
    for (qsizetype cut : {qsizetype(0), qsizetype(10), zip.size() / 2, zip.size() - 1})
        EXPECT_FALSE(UnzipEntry(zip.left(cut), QStringLiteral("Preset")).has_value()) << cut;
    // A corrupted byte only has to be survived, so the result is discarded.
    QByteArray flipped = zip;
    flipped[40] = static_cast<char>(flipped[40] ^ 0x5A);
    (void)UnzipEntry(flipped, QStringLiteral("Preset"));

    // Clearing the info empties the packed stream as well.
    preset->SetPresetInfo(nullptr);
    EXPECT_TRUE(preset->ZippedStream().isEmpty());
    EXPECT_FALSE(preset->PresetInfo());
}

// Three presets store Levels 10, 11 and 12. Preset 1 gets a name containing markup characters. The
// time tag is set to 45000.25.
TEST_F(Preseteable, SavedBankHoldsEveryNumberedPresetButNotTheLiveOne) {
    auto model = NewModel(3);
    IPreseteable* bank = model->Bank;
    for (int i = 0; i < 3; ++i) {
        State->Level = 10 + i;
        bank->getPresets(i)->StorePresetInfo();
    }
    bank->getPresets(1)->SetName(QStringLiteral("Stage <B>"));
    bank->SetTimeTagVirtual(45000.25);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Bank"));
    IntfPtr<IXMLPersist>(static_cast<IXMLPersist*>(model->Bank))->SaveToXML(node.get());

    // The bank saves its time tag as TimeStamp, plus a Presets child with nodes Preset0 to
    // Preset2. The live preset is not saved. Each node holds the preset's Level and its
    // PresetName.
    EXPECT_EQ(node->Attribute(QStringLiteral("TimeStamp"))->AsFloat(), 45000.25);
    IntfPtr<IXMLNode> presets = node->Child(QStringLiteral("Presets"));
    ASSERT_TRUE(presets);
    ASSERT_EQ(presets->ChildCount(), 3);
    for (int i = 0; i < 3; ++i) {
        IntfPtr<IXMLNode> p = presets->Child(i);
        EXPECT_EQ(p->NodeName(), QStringLiteral("Preset%1").arg(i));
        EXPECT_EQ(p->Attribute(QStringLiteral("Level"))->AsInt(), 10 + i);
        EXPECT_EQ(p->Attribute(QStringLiteral("PresetName"))->AsStr(), bank->getPresets(i)->Name());
    }

    // Read back into a fresh bank through the text form, as from a file of this program.
    QStringList lines;
    // The round trip goes through the text form, so the markup characters in the name must survive
    // being written and parsed.
    node->SaveToStrings(lines);
    IntfPtr<IXMLNode> loaded = CreateXMLNode(nullptr);
    loaded->LoadFromStrings(lines);
    auto other = NewModel(3);
    State->Level = -5;
    TVersion version{2, 0, 0, 1};
    IntfPtr<IXMLPersist>(static_cast<IXMLPersist*>(other->Bank))
        ->LoadFromXML(loaded.get(), TXMLParams{&version});
    EXPECT_EQ(other->Bank->TimeTagVirtual(), 45000.25);
    EXPECT_EQ(other->Bank->getPresets(1)->Name(), QStringLiteral("Stage <B>"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(StoredLevel(other->Bank->getPresets(i).get()), 10 + i);
    // State was set to -5 beforehand. Loading applies the current preset (0), giving its Level of
    // 10.
    EXPECT_EQ(State->Level, 10); // the current preset (0) applied
}

TEST_F(Preseteable, OlderFilesOnlyGiveTheTimeStamp) {
    auto model = NewModel(2);
    State->Level = 7;
    model->Bank->getPresets(0)->StorePresetInfo();
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Bank"));
    node->AddAttribute(QStringLiteral("TimeStamp"))->SetAsFloat(123.5);
    auto p0 = node->AddChild(QStringLiteral("Presets"))->AddChild(QStringLiteral("Preset0"));
    p0->AddAttribute(QStringLiteral("Level"))->SetAsInt(99);
    p0->AddAttribute(QStringLiteral("PresetName"))->SetAsStr(QStringLiteral("Old"));
    TVersion version{2, 0, 0, 0};
    model->Bank->LoadFromXML(node.get(), TXMLParams{&version});
    EXPECT_EQ(model->Bank->TimeTagVirtual(), 123.5);
    EXPECT_EQ(StoredLevel(model->Bank->getPresets(0).get()), 7);
    EXPECT_EQ(model->Bank->getPresets(0)->Name(), QStringLiteral("Preset 1"));
}

// Default parameters still read the presets. Preset1 is absent from the file, so that preset ends
// up with no info, while Preset2 keeps Level 3.
TEST_F(Preseteable, APresetMissingFromTheFileIsSavedAsAnEmptyNode) {
    auto model = NewModel(3);
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Bank"));
    node->AddAttribute(QStringLiteral("TimeStamp"))->SetAsFloat(1);
    auto presets = node->AddChild(QStringLiteral("Presets"));
    presets->AddChild(QStringLiteral("Preset0"))
        ->AddAttribute(QStringLiteral("Level"))
        ->SetAsInt(1);
    presets->AddChild(QStringLiteral("Preset2"))
        ->AddAttribute(QStringLiteral("Level"))
        ->SetAsInt(3);
    model->Bank->LoadFromXML(node.get(), {});
    EXPECT_FALSE(model->Bank->getPresets(1)->PresetInfo());

    IntfPtr<IXMLNode> saved = CreateXMLNode(nullptr);
    saved->SetNodeName(QStringLiteral("Bank"));
    model->Bank->SaveToXML(saved.get());
    // On save, the missing preset becomes a node whose only attribute is its default name "Preset
    // 2" (index 1 is numbered from 1) and which has no children.
    IntfPtr<IXMLNode> missing = saved->Child(QStringLiteral("Presets"))->Child(1);
    EXPECT_EQ(missing->NodeName(), QStringLiteral("Preset1"));
    EXPECT_EQ(missing->ChildCount(), 0);
    EXPECT_EQ(missing->AttributeCount(), 1);
    EXPECT_EQ(missing->Attribute(QStringLiteral("PresetName"))->AsStr(),
              QStringLiteral("Preset 2"));
    EXPECT_EQ(saved->Child(QStringLiteral("Presets"))
                  ->Child(2)
                  ->Attribute(QStringLiteral("Level"))
                  ->AsInt(),
              3);
}

TEST_F(Preseteable, WhatTheWriterSavesTheReaderLoadsAndAnEmptyPresetAppliesNothing) {
    // The smallest bank a file can hold: every preset missing. Saved, each becomes a node with
    // nothing but its name; loaded again, each is a preset without information, the current
    // one applies nothing, and the second save is the first byte for byte.
    const auto saveText = [](TPreseteable* ABank) {
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->SetNodeName(QStringLiteral("Bank"));
        ABank->SaveToXML(node.get());
        QStringList lines;
        node->SaveToStrings(lines);
        return lines;
    };
    const auto loadNode = [](TPreseteable* ABank, IXMLNode* ANode) {
        TVersion version = ProgramVersion();
        ABank->LoadFromXML(ANode, TXMLParams{&version});
    };
    const auto load = [&](TPreseteable* ABank, const QStringList& ALines) {
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->LoadFromStrings(ALines);
        loadNode(ABank, node.get());
    };
    // The smallest bank node: no time stamp and an empty Presets child.
    const auto bankNode = [] {
        IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
        node->SetNodeName(QStringLiteral("Bank"));
        node->AddChild(QStringLiteral("Presets"));
        return node;
    };
    auto first = NewModel(3);
    loadNode(first->Bank, bankNode().get());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(first->Bank->getPresets(i)->PresetInfo()) << i;
    const QStringList saved = saveText(first->Bank);

    auto second = NewModel(3);
    State->Level = 42;
    // The load must not call State's LoadFromXML at all, and State keeps Level 42. Applying an
    // empty preset would have counted a load.
    const int loadsBefore = State->Loads;
    load(second->Bank, saved);
    EXPECT_EQ(State->Loads, loadsBefore) << "an empty preset was applied";
    EXPECT_EQ(State->Level, 42);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(second->Bank->getPresets(i)->PresetInfo()) << i;
        EXPECT_EQ(second->Bank->getPresets(i)->Name(), QStringLiteral("Preset %1").arg(i + 1));
    }
    // Saving the reloaded bank must reproduce the first save exactly, so nothing is lost or added
    // on the way through.
    EXPECT_EQ(saveText(second->Bank), saved);

    // A named empty node keeps its name; one with data beside it is a preset with data.
    auto third = NewModel(2);
    IntfPtr<IXMLNode> named = bankNode();
    IntfPtr<IXMLNode> presets = named->Child(QStringLiteral("Presets"));
    // Preset0 carries only a name: it keeps the name "Dark" and still has no info. Preset1 carries
    // a Level beside its name, so it becomes a preset with data.
    presets->AddChild(QStringLiteral("Preset0"))
        ->AddAttribute(QStringLiteral("PresetName"))
        ->SetAsStr(QStringLiteral("Dark"));
    IntfPtr<IXMLNode> warm = presets->AddChild(QStringLiteral("Preset1"));
    warm->AddAttribute(QStringLiteral("PresetName"))->SetAsStr(QStringLiteral("Warm"));
    warm->AddAttribute(QStringLiteral("Level"))->SetAsInt(8);
    loadNode(third->Bank, named.get());
    EXPECT_EQ(third->Bank->getPresets(0)->Name(), QStringLiteral("Dark"));
    EXPECT_FALSE(third->Bank->getPresets(0)->PresetInfo());
    EXPECT_EQ(StoredLevel(third->Bank->getPresets(1).get()), 8);
}

TEST_F(Preseteable, UpgradeAppliesOlderDataAsOfItsVersionAndCapturesItAgain) {
    auto model = NewModel(2);
    auto preset = model->Bank->getPresets(1);
    State->Level = 4;
    preset->StorePresetInfo();
    State->Level = 0;
    preset->UpgradePresetInfo(ProgramVersion());
    EXPECT_EQ(State->Loads, 0); // data of this version needs nothing
    preset->UpgradePresetInfo({1, 0, 0, 0});
    EXPECT_EQ(State->Loads, 1);
    EXPECT_EQ(State->LoadedAs, (TVersion{1, 0, 0, 0}));
    EXPECT_EQ(State->Level, 4);
    preset->ApplyPresetInfo();
    EXPECT_EQ(State->LoadedAs, ProgramVersion());
}

// Each preset, the live one included, targets the model itself. Its captured info must therefore
// not contain the bank's own Presets child or TimeStamp.
TEST_F(Preseteable, TheBankIsNoPartOfItsOwnPresetsWhenTheModelIsTheirObject) {
    // The presets configure the whole model, of which the bank is a part.
    auto model = NewModel(2, false);
    for (int i = 0; i <= 2; ++i)
        model->Bank->getPresets(i)->SetPresetInstance(static_cast<IDevice*>(model.get()));
    model->SetName(QStringLiteral("Named"));
    model->Bank->getPresets(1)->StorePresetInfo();
    IntfPtr<IXMLNode> info = model->Bank->getPresets(1)->PresetInfo();
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->Child(QStringLiteral("Presets")));
    EXPECT_FALSE(info->Attribute(QStringLiteral("TimeStamp")));

    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Model"));
    // The whole model is saved and loaded into a second model, which applies preset 0. Selecting
    // preset 1 then applies it, and its info must have as many children as the original's.
    SaveObjectToXML(node.get(), model.get());
    auto other = NewModel(2, false);
    for (int i = 0; i <= 2; ++i)
        other->Bank->getPresets(i)->SetPresetInstance(static_cast<IDevice*>(other.get()));
    TVersion version = ProgramVersion();
    LoadObjectFromXML(node.get(), other.get(), TXMLParams{&version}); // applies preset 0
    other->Bank->SetEditPreset(1);
    EXPECT_EQ(other->Bank->getPresets(1)->PresetInfo()->ChildCount(), info->ChildCount());
}

// The program version is compared against the current data form and has four parts.
TEST_F(Preseteable, TheProgramVersionIsAtLeastTheCurrentDataForm) {
    EXPECT_FALSE(IsVersionLower(ProgramVersion(), XMLCurrentFormVersion));
    EXPECT_EQ(ProgramVersion().size(), 4u);
}

// A connection message leads to requests only when the device is connected and not syncing its
// local presets. The requests are then names, executing preset and start preset, in that order.
TEST_F(Preseteable, ConnectedDeviceIsAskedForNamesExecutingAndStartPreset) {
    auto model = NewModel(2, false);
    IDevice* dev = model.get();
    model->GetMsgServer()->NotifyMsg(nullptr, msgDevConnection, {&dev});
    EXPECT_TRUE(model->Bank->Requests.empty()); // not connected
    model->IncludeState(dsIsConnected);
    model->IncludeState(dsSyncLocal);
    model->GetMsgServer()->NotifyMsg(nullptr, msgDevConnection, {&dev});
    EXPECT_TRUE(model->Bank->Requests.empty()); // sending its local presets
    model->ExcludeState(dsSyncLocal);
    model->GetMsgServer()->NotifyMsg(nullptr, msgDevConnection, {&dev});
    EXPECT_EQ(model->Bank->Requests,
              (std::vector<QString>{QStringLiteral("names"), QStringLiteral("executing"),
                                    QStringLiteral("onstart")}));
}

// The hooks find the bank among the model's parts. A local synchronisation of this two-preset bank
// sends two downloads and one synchronized message. It copies the bank's time tag to the device's
// time stamp and returns the bank to edit mode on preset 0.
TEST_F(Preseteable, DeviceSynchronisationThroughTheBank) {
    auto model = NewModel(2);
    IDevice* dev = model.get();
    IntfPtr<IInterface> found = DevicePresetHooks.GetPreseteable(dev);
    ASSERT_TRUE(found);
    EXPECT_TRUE(SameIntfObject(found.get(), static_cast<IPreseteable*>(model->Bank)));

    TMsgRecorder rec(model->GetMsgServer().get(), {msgPresetDownload, msgPresetSynchronized});
    model->Bank->SetTimeTagVirtual(777.0);
    DevicePresetHooks.Synchronize(dev, found.get(), soLocal);
    EXPECT_EQ(rec.Count(msgPresetDownload), 2);
    EXPECT_EQ(rec.Count(msgPresetSynchronized), 1);
    EXPECT_EQ(model->TimeStamp(), model->Bank->TimeTagVirtual());
    EXPECT_TRUE(model->Bank->Synchronized());
    EXPECT_FALSE(model->Bank->LiveMode());
    EXPECT_EQ(model->Bank->EditPreset(), 0);

    model->Bank->SetLiveAndEditPreset(false, 1);
    // Synchronising from the device keeps the mode and edit preset chosen beforehand.
    DevicePresetHooks.Synchronize(dev, found.get(), soDevice);
    EXPECT_FALSE(model->Bank->LiveMode());
    EXPECT_EQ(model->Bank->EditPreset(), 1);
}

} // namespace
