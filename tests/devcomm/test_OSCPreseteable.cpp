// Preset banks over OSC against the simulated device on loopback: the 1-based numbering both
// ways, the reliable change of editing preset and its ends (acknowledgement, disconnection,
// time-out), device reports applied without echo, one fetch of the device's contents at a time
// however many reports ask, the requests on connection, retrieves that wait for a late answer,
// and a download of all presets read back by a second model. Then, on a wire in memory on the
// fake clock, every kind of retrieve against answers from at once to never: a preset holds its
// own answer or what it held, and the operator hears of those not read.
#include "OSCDeviceTestSupport.h"
#include "OSCSimDevice.h"

#include "devcomm/OT.OSCPreseteable.h"
#include "foundation/IoC.MsgServer.h"
#include "tests/support/FakeClock.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TimingOverride.h"

#include <gtest/gtest.h>

#include <QTimer>

using namespace korvel;
using namespace korvel::simtest;

namespace {

const TOSCMethodFootprint FpLevel = {"/sim/level", "i", {}, {}, "Level", {}, {}, {}, {}};
const TOSCMethodFootprint FpFetch = {"/sim/fetch", "i", {}, {}, "Fetch", {}, {}, {}, {}};

// The state a preset keeps: one level, and the number of the fetch whose answer brought it (0
// when none did).
class TLevelState : public TIaAObject, public virtual IXMLPersist {
    KORVEL_INTERFACES(TIaAObject, IXMLPersist)
public:
    int Level = 0;
    int Fetch = 0;
    void SaveToXML(IXMLNode* ANode) override {
        ANode->AddAttribute(QStringLiteral("Level"))->SetAsInt(Level);
        ANode->AddAttribute(QStringLiteral("Fetch"))->SetAsInt(Fetch);
    }
    void LoadFromXML(IXMLNode* ANode, const TXMLParams&) override {
        if (auto a = ANode->Attribute(QStringLiteral("Level"))) Level = a->AsInt();
        if (auto a = ANode->Attribute(QStringLiteral("Fetch"))) Fetch = a->AsInt();
    }
};

// A model that is its OSC device, answers for its method receiver and aggregates an OSC bank.
// Its level goes to the device with each downloaded preset and comes back as "/sim/level".
class TPresetModel : public TOSCDevice {
public:
    explicit TPresetModel(int ANPresets)
        : TOSCDevice(nullptr, devtest::TestInfo(), CreateMsgServer(), CreateOSCMethodReceiver(),
                     {}),
          FNPresets(ANPresets) {}

    HResult QueryInterface(const TGUID& iid, void** obj) override {
        if ((iid == IOSCMethodReceiverDefault::IID || iid == IOSCMethodReceiver::IID) &&
            MethodsReceiver())
            return MethodsReceiver()->QueryInterface(iid, obj);
        return TOSCDevice::QueryInterface(iid, obj);
    }

    IPreseteable* Bank = nullptr; // a part of the model
    TOSCPreseteable* OSCBank = nullptr;
    IntfPtr<TLevelState> State = TIaAObject::Create<TLevelState>();
    using TOSCDevice::ExcludeState;
    using TOSCDevice::IncludeState;

protected:
    void AfterConstructionSafe() override {
        TOSCDevice::AfterConstructionSafe();
        // Reports of the device's blocks: the bank hears of each first, as from the models, and
        // may leave it out.
        MethodsReceiver()->AddOSCMethod(FpLevel, [this](IOSCServer* AServer, IOSCMethod* m) {
            if (!SettleReportedPreset(Bank)) return;
            const TTxHold hold(AServer);
            State->Level = m->Parameter(0)->AsInt();
        });
        MethodsReceiver()->AddOSCMethod(FpFetch, [this](IOSCServer* AServer, IOSCMethod* m) {
            if (!SettleReportedPreset(Bank)) return;
            const TTxHold hold(AServer);
            State->Fetch = m->Parameter(0)->AsInt();
        });
        GetMsgServer()->RegisterMsgHandler(
            msgPresetDownload,
            [this](IMsgServer*, const TGUID&, void*, TMsgParams) {
                IntfPtr<IOSCMethod> m = CreateOSCMethod();
                m->FromFootprint(FpLevel);
                m->Parameter(0)->SetAsInt(State->Level);
                SendMethods({m});
            },
            TMsgOwner(this), nullptr);
        IntfPtr<IPreseteable> bank;
        CreateOSCPreseteable(static_cast<IDevice*>(this), GetMsgServer().get(), FNPresets, bank);
        Bank = bank.get();
        OSCBank = dynamic_cast<TOSCPreseteable*>(Bank);
        for (int i = 0; i <= FNPresets; ++i)
            Bank->getPresets(i)->SetPresetInstance(State->Identity());
    }
    void BeforeDestruction() override {
        GetMsgServer()->UnregisterMsgOwner(TMsgOwner(this));
        TOSCDevice::BeforeDestruction();
    }

private:
    int FNPresets;
};

struct TSent {
    QString Address;
    QStringList Args;
    friend bool operator==(const TSent&, const TSent&) = default;
};
std::ostream& operator<<(std::ostream& os, const TSent& s) {
    return os << s.Address.toStdString() << " " << s.Args.join(QLatin1Char(' ')).toStdString();
}
TSent Describe(IOSCMethod* m) {
    TSent s{m->OSCMethodAddress(), {}};
    for (int i = 0; i < m->OSCParameterCount(); ++i) {
        IOSCParameter* p = m->Parameter(i);
        s.Args << (p->ParamType() == opTrue     ? QStringLiteral("T")
                   : p->ParamType() == opFalse  ? QStringLiteral("F")
                   : p->ParamType() == opString ? p->AsString()
                                                : p->Value());
    }
    return s;
}

class OSCPreseteable : public ::testing::Test {
protected:
    void SetUp() override {
        Timings.Change([](TDeviceTiming& t) { t.PresetPauseScalePercent = 20; });
        Sim.EnablePresets(8);
        Sim.Vocabulary =
            SimDeviceLayerVocabulary().Add(SimPresetsVocabulary(8)).Add("/sim/level", "i");
    }
    void TearDown() override { Models.clear(); }

    // A model of 8 presets, connected to the simulated device, its requests answered.
    TPresetModel* Connect() {
        auto model = TIaAObject::Create<TPresetModel>(8);
        auto link =
            TIaAObject::Create<TSimLinkIntf>(static_cast<IDevice*>(model.get()), Sim.Port());
        model->AddHwIntf(link.get());
        Links.push_back(link);
        Models.push_back(model);
        EXPECT_TRUE(model->Connect());
        // The three requests on connection have their answers.
        EXPECT_TRUE(PumpUntil([&] { return Answered(model.get()); }, 10000));
        return model.get();
    }
    bool Answered(TPresetModel* AModel) {
        int n = 0;
        for (const auto& m : Sim.Plain)
            n += m->OSCMethodAddress() == QLatin1String("/presets/onstart/get");
        return n > 0 && AModel->Bank->getPresets(7)->Name() == Sim.Presets.Names[7];
    }
    // Waits for the device to hear a message at AAddress after the first ASkip of them.
    bool Heard(const QString& AAddress, int ASkip = 0) {
        return PumpUntil([&] { return Count(AAddress) > ASkip; }, 2000);
    }
    int Count(const QString& AAddress) const {
        int n = 0;
        for (const auto& list : {Sim.Plain, Sim.Reliable})
            for (const auto& m : list)
                n += m->OSCMethodAddress() == AAddress;
        return n;
    }
    TSent LastHeard(const QString& AAddress) const {
        TSent last;
        for (const auto& list : {Sim.Plain, Sim.Reliable})
            for (const auto& m : list)
                if (m->OSCMethodAddress() == AAddress) last = Describe(m.get());
        return last;
    }
    static int StoredLevel(IPreset* APreset) {
        IntfPtr<IXMLNode> info = APreset->PresetInfo();
        return info ? info->Attribute(QStringLiteral("Level"))->AsInt() : -1;
    }

    TShortTimings Timings;
    TOSCSimDevice Sim;
    std::vector<IntfPtr<TSimLinkIntf>> Links;
    std::vector<IntfPtr<TPresetModel>> Models;
};

TEST(OSCPresetNumbers, OnStartValuesBetweenBankAndWire) {
    struct {
        int Bank, Wire;
    } const table[] = {{-2, -2}, {-1, -1}, {0, 1}, {3, 4}, {7, 8}};
    for (const auto& c : table) {
        EXPECT_EQ(OnStartPresetToWire(c.Bank), c.Wire) << c.Bank;
        EXPECT_EQ(OnStartPresetFromWire(c.Wire), c.Bank) << c.Wire;
    }
    // The device's 0 (no preset given) is the last preset executed.
    EXPECT_EQ(OnStartPresetFromWire(0), -1);
}

TEST_F(OSCPreseteable, ConnectionAsksNamesThenExecutingThenOnStart) {
    Sim.Presets.Names[2] = QStringLiteral("Stage left");
    Sim.Presets.Executing = 5;
    Sim.Presets.OnStart = 3;
    TPresetModel* model = Connect();
    QStringList asked;
    for (const auto& m : Sim.Plain)
        if (m->OSCMethodAddress().startsWith(QLatin1String("/presets/")))
            asked << m->OSCMethodAddress();
    EXPECT_EQ(asked.join(QLatin1Char(' ')),
              QStringLiteral("/presets/edit/getNames /presets/edit/exec/get /presets/onstart/get"));
    IPreseteable* bank = model->Bank;
    EXPECT_EQ(bank->getPresets(2)->Name(), QStringLiteral("Stage left"));
    EXPECT_TRUE(PumpUntil(
        [&] { return bank->PresetExecuting() == 5 && bank->OnStartPreset() == 2; }, 10000));
    // The reports were taken, not sent back.
    EXPECT_EQ(Count(QStringLiteral("/presets/edit/setName")), 0);
    EXPECT_EQ(Count(QStringLiteral("/presets/onstart/set")), 0);
    EXPECT_TRUE(model->IsTxAllowed());
}

// The bank's numbers on the wire: each operation and what the device hears.
TEST_F(OSCPreseteable, BankOperationsGoOutOneBased) {
    TPresetModel* model = Connect();
    IPreseteable* bank = model->Bank;
    struct TCase {
        const char* What;
        std::function<void()> Do;
        TSent Expected;
    };
    const TCase table[] = {
        {"edit preset 3", [&] { bank->SetEditPreset(3); }, {"/presets/setStatus", {"4"}}},
        {"edit preset 0", [&] { bank->SetEditPreset(0); }, {"/presets/setStatus", {"1"}}},
        {"rename preset 5",
         [&] { bank->getPresets(5)->SetName(QStringLiteral("Foyer")); },
         {"/presets/edit/setName", {"6", "Foyer"}}},
        {"execute preset 2", [&] { bank->ExecutePreset(2); }, {"/presets/edit/exec", {"3"}}},
        {"retrieve", [&] { bank->PresetRetrieve(); }, {"/presets/get", {"-1", "T"}}},
        {"live store to 6", [&] { bank->LiveStorePreset(6); }, {"/presets/live/store", {"7"}}},
        {"live push", [&] { bank->LivePush(); }, {"/presets/live/push", {}}},
        {"live pop", [&] { bank->LivePop(); }, {"/presets/live/pop", {}}},
        {"on start 0", [&] { bank->SetOnStartPreset(0); }, {"/presets/onstart/set", {"1"}}},
        {"on start 6", [&] { bank->SetOnStartPreset(6); }, {"/presets/onstart/set", {"7"}}},
        {"on start -1", [&] { bank->SetOnStartPreset(-1); }, {"/presets/onstart/set", {"-1"}}},
        {"on start -2", [&] { bank->SetOnStartPreset(-2); }, {"/presets/onstart/set", {"-2"}}},
    };
    for (const auto& c : table) {
        const int before = Count(c.Expected.Address);
        c.Do();
        ASSERT_TRUE(Heard(c.Expected.Address, before)) << c.What;
        EXPECT_EQ(LastHeard(c.Expected.Address), c.Expected) << c.What;
    }
    // The change of editing preset is the one reliable message.
    for (const auto& m : Sim.Reliable) {
        if (m->OSCMethodAddress().startsWith(QLatin1String("/presets/"))) {
            EXPECT_EQ(m->OSCMethodAddress(), QStringLiteral("/presets/setStatus"));
        }
    }
}

// The device's numbers into the bank, and reports naming no preset of the bank.
TEST_F(OSCPreseteable, DeviceReportsComeInZeroBasedAndOutOfRangeOnesAreIgnored) {
    TPresetModel* model = Connect();
    IPreseteable* bank = model->Bank;
    auto exec = [](int n) { return SimOscMessage("/presets/edit/exec", "i", SimOscInt(n)); };
    // Each report is followed by an executing-preset report that marks it as taken.
    int marker = 0;
    auto report = [&](const QByteArray& ABytes) {
        marker = marker == 2 ? 3 : 2;
        Sim.Report(ABytes);
        Sim.Report(exec(marker));
        return PumpUntil([&] { return bank->PresetExecuting() == marker - 1; }, 2000);
    };
    struct TCase {
        const char* What;
        QByteArray Bytes;
        int Edit;      // the bank's editing preset afterwards
        QString Name7; // preset 7's name afterwards
        int OnStart;
    };
    const TCase table[] = {
        {"setStatus 4", SimOscMessage("/presets/setStatus", "i", SimOscInt(4)), 3, "Dev 8", -1},
        {"setStatus 0", SimOscMessage("/presets/setStatus", "i", SimOscInt(0)), 3, "Dev 8", -1},
        {"setStatus 9", SimOscMessage("/presets/setStatus", "i", SimOscInt(9)), 3, "Dev 8", -1},
        {"setStatus -7", SimOscMessage("/presets/setStatus", "i", SimOscInt(-7)), 3, "Dev 8", -1},
        {"setStatus 8", SimOscMessage("/presets/setStatus", "i", SimOscInt(8)), 7, "Dev 8", -1},
        {"setName 8",
         SimOscMessage("/presets/edit/setName", "is", SimOscInt(8) + SimOscString("Bar")), 7, "Bar",
         -1},
        {"setName 9",
         SimOscMessage("/presets/edit/setName", "is", SimOscInt(9) + SimOscString("No")), 7, "Bar",
         -1},
        {"setName 0",
         SimOscMessage("/presets/edit/setName", "is", SimOscInt(0) + SimOscString("No")), 7, "Bar",
         -1},
        {"setStatus as text", SimOscMessage("/presets/setStatus", "s", SimOscString("4")), 7, "Bar",
         -1},
        {"onstart 4", SimOscMessage("/presets/onstart/set", "i", SimOscInt(4)), 7, "Bar", 3},
        {"onstart 0", SimOscMessage("/presets/onstart/set", "i", SimOscInt(0)), 7, "Bar", -1},
        {"onstart 2", SimOscMessage("/presets/onstart/set", "i", SimOscInt(2)), 7, "Bar", 1},
        {"onstart -1", SimOscMessage("/presets/onstart/set", "i", SimOscInt(-1)), 7, "Bar", -1},
        {"onstart 9", SimOscMessage("/presets/onstart/set", "i", SimOscInt(9)), 7, "Bar", -1},
        {"onstart -2", SimOscMessage("/presets/onstart/set", "i", SimOscInt(-2)), 7, "Bar", -2},
    };
    for (const auto& c : table) {
        ASSERT_TRUE(report(c.Bytes)) << c.What;
        EXPECT_EQ(bank->EditPreset(), c.Edit) << c.What;
        EXPECT_EQ(bank->getPresets(7)->Name(), c.Name7) << c.What;
        EXPECT_EQ(bank->OnStartPreset(), c.OnStart) << c.What;
    }
    // An executing preset outside the bank is ignored too.
    Sim.Report(exec(9));
    Sim.Report(exec(0));
    Sim.Report(exec(6));
    ASSERT_TRUE(PumpUntil([&] { return bank->PresetExecuting() == 5; }, 10000));
    // Nothing went back: only the fetches of the two accepted editing presets (the second once
    // the first has had its time: the device answers it with nothing).
    EXPECT_TRUE(PumpUntil([&] { return Count(QStringLiteral("/presets/get")) >= 2; }, 10000));
    PumpFor(30);
    for (const char* a : {"/presets/setStatus", "/presets/edit/setName", "/presets/onstart/set",
                          "/presets/edit/exec"})
        EXPECT_EQ(Count(QString::fromLatin1(a)), 0) << a;
    EXPECT_EQ(Count(QStringLiteral("/presets/get")), 2);
    EXPECT_TRUE(model->IsTxAllowed());
}

// A preset name from the device keeps its bytes, UTF-8 or not, and goes back with them when the
// preset is downloaded: only C0 controls and DEL are dropped, and a name is cut at 64 bytes,
// never inside a UTF-8 sequence.
TEST_F(OSCPreseteable, ReportedNamesKeepTheirBytesOnTheWayBackAndAreBounded) {
    TPresetModel* model = Connect();
    IPreseteable* bank = model->Bank;
    bank->SetEditPreset(7);
    const QByteArray guitar("\xF0\x9F\x8E\xB8");
    struct TCase {
        const char* What;
        QByteArray Sent;
        QByteArray Kept;
    } const cases[] = {
        {"U umlaut", "Foyer \xC3\x9C", "Foyer \xC3\x9C"},
        {"sharp s", "Ma\xC3\x9F", "Ma\xC3\x9F"},
        {"euro", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
        {"C0 controls and DEL", "Kick\r\n\x01\x7F", "Kick"},
        {"4 bytes ending at 64", QByteArray(60, 'a') + guitar, QByteArray(60, 'a') + guitar},
        {"4 bytes across 64", QByteArray(61, 'b') + guitar + "z", QByteArray(61, 'b')},
        {"60,000 bytes", QByteArray(60000, 'n'), QByteArray(64, 'n')},
    };
    for (const TCase& c : cases) {
        Sim.Report(
            SimOscMessage("/presets/edit/setName", "is", SimOscInt(8) + SimOscString(c.Sent)));
        ASSERT_TRUE(
            PumpUntil([&] { return bank->getPresets(7)->Name().toLatin1() == c.Kept; }, 10000))
            << c.What << ": " << bank->getPresets(7)->Name().size() << " characters kept";
        const int before = Count(QStringLiteral("/presets/edit/setName"));
        bank->PresetDownload();
        ASSERT_TRUE(Heard(QStringLiteral("/presets/edit/setName"), before)) << c.What;
        QByteArray back;
        for (const auto& m : Sim.Plain)
            if (m->OSCMethodAddress() == QLatin1String("/presets/edit/setName"))
                back = m->Parameter(1)->AsAnsiString();
        EXPECT_EQ(back, c.Kept) << c.What;
    }
    EXPECT_TRUE(model->IsTxAllowed());
}

// The device reports the editing preset it loaded, in a datagram of its own: another preset, or
// the one edited here loaded once more (another console chose it again); either way its contents
// are fetched once and the device's answer replaces what was edited here.
TEST_F(OSCPreseteable, AReportedEditingPresetIsFetchedAndNotEchoed) {
    struct TCase {
        const char* What;
        int Reported; // 0-based
    } const cases[] = {{"another preset", 3}, {"the preset edited", 0}};
    TPresetModel* model = Connect();
    IPreseteable* bank = model->Bank;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        bank->SetEditPreset(0);
        const int gets = Count(QStringLiteral("/presets/get"));
        const int statuses = Count(QStringLiteral("/presets/setStatus"));
        // Edited here, and not stored.
        model->State->Level = 5;
        Sim.Presets.Stored[static_cast<std::size_t>(c.Reported)][QByteArray("/sim/level")] = 77;
        Sim.Presets.Edit = c.Reported;
        Sim.Presets.Current = Sim.Presets.Stored[static_cast<std::size_t>(c.Reported)];
        Sim.Report(SimOscMessage("/presets/setStatus", "i", SimOscInt(c.Reported + 1)));
        ASSERT_TRUE(Heard(QStringLiteral("/presets/get"), gets));
        EXPECT_EQ(bank->EditPreset(), c.Reported);
        EXPECT_EQ(
            LastHeard(QStringLiteral("/presets/get")),
            (TSent{QStringLiteral("/presets/get"), {QStringLiteral("-1"), QStringLiteral("T")}}));
        // The device's answer reaches the model.
        EXPECT_TRUE(PumpUntil([&] { return model->State->Level == 77; }, 10000));
        PumpFor(50);
        EXPECT_EQ(Count(QStringLiteral("/presets/get")), gets + 1);
        EXPECT_EQ(Count(QStringLiteral("/presets/setStatus")), statuses);
        EXPECT_EQ(Count(QStringLiteral("/sim/level")), 0);
        EXPECT_TRUE(model->IsTxAllowed());
    }
}

// Reports of an editing preset, one a datagram, while a fetch of the device's contents waits for
// its answer: the fetch is not asked again, and the reports meanwhile ask once more when the
// answer is in and its time is over, or, when no answer comes, when the fetch is given up. The
// clock stands while the reports come, so the first fetch waits for its answer throughout.
TEST_F(OSCPreseteable, AFetchWaitingForItsAnswerIsNotAskedAgain) {
    struct TCase {
        const char* What;
        int Reports;
        bool Changing; // each report names another preset
        bool Answered;
        int Fetches; // in all, once the last one is over
    } const cases[] = {
        {"one report, answered", 1, false, true, 1},
        {"a stream of the preset edited, answered", 60, false, true, 2},
        {"a stream of changing presets, answered", 60, true, true, 2},
        {"a stream of the preset edited, the answer lost", 60, false, false, 2},
    };
    TPresetModel* model = Connect();
    IPreseteable* bank = model->Bank;
    korvel::test::TFakeClock clock(ClockMs());
    // The pause between packets would run on the standing clock.
    Links.back()->GetOSCServer()->SetOSCTxDelay(0);
    const TDeviceTiming& timing = Timing<TDeviceTiming>();
    const int answerMs = 250 * timing.PresetPauseScalePercent / 100;
    const int boundMs = answerMs + timing.ResendMs;
    const QString get = QStringLiteral("/presets/get");
    int level = 40;
    int marker = 1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        ++level;
        Sim.Presets.GetAnswerDelayMs = c.Answered ? 0 : -1;
        Sim.Presets.Current[QByteArray("/sim/level")] = level;
        const int gets = Count(get);
        for (int i = 0; i < c.Reports; ++i) {
            const int preset = c.Changing ? 1 + i % 8 : bank->EditPreset() + 1;
            Sim.Report(SimOscMessage("/presets/setStatus", "i", SimOscInt(preset)));
            if (i % 10 != 9 && i + 1 < c.Reports) continue;
            // A report of another kind behind them: once it is in, so are they.
            marker = marker % 8 + 1;
            Sim.Report(SimOscMessage("/presets/edit/exec", "i", SimOscInt(marker)));
            ASSERT_TRUE(PumpUntil([&] { return bank->PresetExecuting() == marker - 1; }, 10000));
        }
        ASSERT_TRUE(Heard(get, gets));
        // The answer is in (in a stream it came before the later reports, and the presets they
        // load take its place).
        if (c.Answered && !c.Changing)
            ASSERT_TRUE(PumpUntil([&] { return model->State->Level == level; }, 10000));
        PumpFor(30);
        EXPECT_EQ(Count(get), gets + 1) << "while the first waits";
        const int waitMs = c.Answered ? answerMs : boundMs;
        clock.Advance(waitMs - 1);
        PumpFor(30);
        EXPECT_EQ(Count(get), gets + 1) << "until its answer is in and over, or it is given up";
        clock.Advance(1);
        if (c.Fetches > 1) EXPECT_TRUE(Heard(get, gets + 1));
        // The last fetch is over, answered or given up, and nothing more is asked.
        clock.Advance(boundMs);
        PumpFor(30);
        clock.Advance(boundMs);
        PumpFor(30);
        EXPECT_EQ(Count(get), gets + c.Fetches);
        EXPECT_EQ(Count(QStringLiteral("/presets/setStatus")), 0);
    }
}

// The device answers a retrieve's fetch only after the retrieve's pause (a loaded machine, a slow
// network): the retrieve waits for the answer and keeps the device's preset, not what was here.
TEST_F(OSCPreseteable, ARetrieveKeepsAnAnswerThatComesAfterItsPause) {
    // The longest wait for an answer is well beyond the answers here.
    Timings.Change([](TDeviceTiming& t) { t.ResendMs = 3000; });
    struct TCase {
        const char* What;
        int DelayMs; // the pause is 50 ms
        int Preset;  // -1: all of them
    } const cases[] = {
        {"one preset, answered in the pause", 0, 5},
        {"one preset, answered after the pause", 250, 6},
        {"all the presets, answered after the pause", 150, -1},
    };
    TPresetModel* model = Connect();
    IPreseteable* bank = model->Bank;
    int base = 100;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        base += 100;
        for (int p = 0; p < 8; ++p)
            Sim.Presets.Stored[static_cast<std::size_t>(p)][QByteArray("/sim/level")] = base + p;
        Sim.Presets.GetAnswerDelayMs = c.DelayMs;
        if (c.Preset >= 0) {
            bank->SetEditPreset(c.Preset);
            ASSERT_EQ(Sim.Presets.Edit, c.Preset);
            Sim.Presets.Current = Sim.Presets.Stored[static_cast<std::size_t>(c.Preset)];
            bank->PresetRetrieve();
            EXPECT_EQ(model->State->Level, base + c.Preset);
            EXPECT_EQ(StoredLevel(bank->getPresets(c.Preset).get()), base + c.Preset);
        } else {
            bank->PresetRetrieveAllFromDevice();
            for (int p = 0; p < 8; ++p)
                EXPECT_EQ(StoredLevel(bank->getPresets(p).get()), base + p) << p;
        }
    }
}

TEST_F(OSCPreseteable, StoreSendsOnlyInEditMode) {
    TPresetModel* model = Connect();
    IPreseteable* bank = model->Bank;
    bank->SetLiveMode(true);
    model->OSCBank->StorePreset();
    bank->LivePush(); // a marker behind it
    ASSERT_TRUE(Heard(QStringLiteral("/presets/live/push")));
    EXPECT_EQ(Count(QStringLiteral("/presets/edit/store")), 0);
    bank->SetLiveMode(false);
    model->OSCBank->StorePreset();
    EXPECT_TRUE(Heard(QStringLiteral("/presets/edit/store")));
}

TEST_F(OSCPreseteable, ChangingTheEditingPresetReturnsAfterTheAcknowledgement) {
    TPresetModel* model = Connect();
    Sim.AckDelayMs = 120;
    model->Bank->SetEditPreset(3);
    // Back only once the device has taken it.
    EXPECT_FALSE(model->IsSendingReliableData());
    EXPECT_EQ(Sim.Presets.Edit, 3);
    EXPECT_EQ(LastHeard(QStringLiteral("/presets/setStatus")),
              (TSent{QStringLiteral("/presets/setStatus"), {QStringLiteral("4")}}));
    EXPECT_FALSE(model->OSCBank->ChangingMode());
}

TEST_F(OSCPreseteable, ChangingTheEditingPresetEndsWhenTheDeviceIsLost) {
    Timings.Change([](TDeviceTiming& t) { t.PresetsSetStatusTimeOutMs = 20000; });
    TPresetModel* model = Connect();
    Sim.AnswerFlows = false;
    EXPECT_NO_THROW(model->Bank->SetEditPreset(3));
    EXPECT_FALSE(model->IsConnected());
    EXPECT_EQ(Sim.Presets.Edit, 3); // heard, never acknowledged
}

TEST_F(OSCPreseteable, ChangingTheEditingPresetTimesOutAsAFailure) {
    Timings.Change([](TDeviceTiming& t) {
        t.MaxTrials = 100000; // the device stays connected
        t.PresetsSetStatusTimeOutMs = 150;
    });
    TPresetModel* model = Connect();
    Sim.AnswerFlows = false;
    EXPECT_THROW(model->Bank->SetEditPreset(3), EOSCPresetsTimeOut);
    EXPECT_TRUE(model->IsConnected());
    EXPECT_FALSE(model->OSCBank->ChangingMode());
    // The next change waits again (and succeeds once the device answers).
    Sim.AnswerFlows = true;
    EXPECT_NO_THROW(model->Bank->SetEditPreset(4));
    EXPECT_EQ(Sim.Presets.Edit, 4);
}

TEST_F(OSCPreseteable, ADeviceThatTakesNothingWhileConnectedEndsTheChangeAfterOneTry) {
    // Mid-restart the device still counts as connected but takes no reliable bundle. Every try
    // of the change builds its message: the test counts the tries, and after 100 of them (a
    // change going round without letting any event in) lets the device take bundles again,
    // which would end the rounds.
    TPresetModel* model = Connect();
    model->IncludeState(dsIsRebooting);
    ASSERT_TRUE(model->IsConnected());
    const TOSCMethodConstructor saved = CreateOSCMethod;
    int built = 0;
    CreateOSCMethod = [&] {
        if (++built == 100) model->ExcludeState(dsIsRebooting);
        return saved();
    };
    EXPECT_NO_THROW(model->Bank->SetEditPreset(3));
    CreateOSCMethod = saved;
    EXPECT_LT(built, 100);
    EXPECT_FALSE(model->OSCBank->ChangingMode());
    EXPECT_EQ(model->Bank->EditPreset(), 3);
    PumpFor(30);
    EXPECT_EQ(Count(QStringLiteral("/presets/setStatus")), 0);
    // Back from the restart, the next change goes out and is taken.
    model->ExcludeState(dsIsRebooting);
    model->Bank->SetEditPreset(4);
    EXPECT_EQ(Sim.Presets.Edit, 4);
}

TEST_F(OSCPreseteable, ASecondChangeDuringTheWaitIsSentAfterTheFirst) {
    TPresetModel* model = Connect();
    IPreseteable* bank = model->Bank;
    Sim.AckDelayMs = 80;
    int waitsSeen = 0;
    QObject timers; // the timer below dies with the test
    QTimer::singleShot(20, &timers, [&] {
        waitsSeen += model->OSCBank->ChangingMode();
        bank->SetEditPreset(5);
    });
    bank->SetEditPreset(3);
    EXPECT_EQ(waitsSeen, 1);
    // Both went, one after the other, and the device ends where the bank is.
    QStringList statuses;
    for (const auto& m : Sim.Reliable)
        if (m->OSCMethodAddress() == QLatin1String("/presets/setStatus"))
            statuses << m->Parameter(0)->Value();
    EXPECT_EQ(statuses.join(QLatin1Char(' ')), QStringLiteral("4 6"));
    EXPECT_EQ(bank->EditPreset(), 5);
    EXPECT_EQ(Sim.Presets.Edit, 5);
    EXPECT_FALSE(model->IsSendingReliableData());
}

TEST_F(OSCPreseteable, DownloadAllThenRetrieveAllAgree) {
    TPresetModel* first = Connect();
    IPreseteable* bank = first->Bank;
    for (int p = 0; p < 8; ++p) {
        first->State->Level = 100 + p * 11;
        bank->getPresets(p)->StorePresetInfo();
        bank->getPresets(p)->SetName(QStringLiteral("Scene %1").arg(p + 1));
    }
    bank->PresetDownloadAllToDevice();
    for (int p = 0; p < 8; ++p) {
        const auto& stored = Sim.Presets.Stored[static_cast<std::size_t>(p)];
        ASSERT_EQ(stored.count("/sim/level"), 1u) << p;
        EXPECT_EQ(stored.at("/sim/level"), 100 + p * 11) << p;
        EXPECT_EQ(Sim.Presets.Names[static_cast<std::size_t>(p)],
                  QStringLiteral("Scene %1").arg(p + 1));
    }
    first->Disconnect();
    // A second model, knowing nothing, reads the device back.
    TPresetModel* second = Connect();
    IPreseteable* copy = second->Bank;
    copy->PresetRetrieveAllFromDevice();
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(StoredLevel(copy->getPresets(p).get()), 100 + p * 11) << p;
        EXPECT_EQ(copy->getPresets(p)->Name(), bank->getPresets(p)->Name()) << p;
    }
}

TEST_F(OSCPreseteable, TheBankLeavesNoHandlerBehind) {
    IntfPtr<IMsgServer> server = CreateMsgServer();
    IntfPtr<IOSCMethodReceiverDefault> receiver;
    {
        auto model = TIaAObject::Create<TPresetModel>(4);
        server = model->GetMsgServer();
        receiver = model->MethodsReceiver();
        EXPECT_GT(dynamic_cast<TMsgServer*>(server.get())->HandlerCount(msgPresetLiveEditChanged),
                  0);
        // The device's, the level and the fetch number, the bank's.
        EXPECT_EQ(receiver->OSCMethodCount(), 3 + 2 + 6);
    }
    for (const TGUID& t :
         {msgPresetLiveEditChanged, msgPresetStore, msgPresetExecute, msgPresetLiveStore,
          msgPresetLivePush, msgPresetLivePop, msgPresetNameChanged, msgPresetRetrieve,
          msgPresetDownload, msgPresetOnStartChanged, msgDevConnection})
        EXPECT_EQ(dynamic_cast<TMsgServer*>(server.get())->HandlerCount(t), 0);
    // Reports that still reach the receiver find no bank to call.
    for (int i = 0; i < receiver->OSCMethodCount(); ++i)
        EXPECT_FALSE(receiver->getOSCMethod(i)->OSCMethodAddress() == "/presets/setStatus");
}

// ---------------------------------------------------------------------------------------------
// Answers that come late

// The console and the simulated device on a wire in memory, with the device layer's own times, on
// the fake clock: what either sends the other hears a millisecond later on the clock, and the
// clock moves on by itself, a step at a time, while the test or the bank waits. The device
// numbers each fetch it hears and its answer carries the number ("/sim/fetch"); the wire notes
// which preset was current here when each fetch went, so a preset shows whose answer it holds.
class TLateAnswerRig {
public:
    static constexpr int StepMs = 40; // the clock's step

    TLateAnswerRig() {
        Sim.EnablePresets(8);
        Sim.Vocabulary = SimDeviceLayerVocabulary()
                             .Add(SimPresetsVocabulary(8))
                             .Add("/sim/level", "i")
                             .Add("/sim/fetch", "i");
        Sim.Presets.OnGet = [this] {
            Sim.Presets.Current[QByteArray("/sim/fetch")] = ++FGetsHeard;
            if (OnGet) OnGet();
        };
        Sim.OnAnswer = [this](const QByteArray& ABytes) {
            Deliver([this, ABytes] {
                if (Link) Link->Receive(ABytes);
            });
        };
        Model = TIaAObject::Create<TPresetModel>(8);
        Link = TIaAObject::Create<TMemoryIntf>(static_cast<IDevice*>(Model.get()));
        Link->OnSent = [this](const QByteArray& ABytes) {
            for (const auto& m : DecodePacket(ABytes))
                if (m->OSCMethodAddress() == QLatin1String("/presets/get"))
                    Targets.push_back(Current());
            Deliver([this, ABytes] { Sim.Hear(ABytes); });
        };
        Model->AddHwIntf(Link.get());
        FDriver.setInterval(1);
        QObject::connect(&FDriver, &QTimer::timeout, &FDriver, [this] {
            if (FAdvancing || !Clock) return;
            FAdvancing = true;
            Clock->Advance(StepMs);
            FAdvancing = false;
        });
    }
    ~TLateAnswerRig() {
        FDriver.stop();
        Model.reset();
        Link.reset();
        FWire.clear();
        Clock.reset();
    }
    TLateAnswerRig(const TLateAnswerRig&) = delete;
    TLateAnswerRig& operator=(const TLateAnswerRig&) = delete;

    // Connected, with the device's preset names read; then the clock is the fake one and moves.
    bool Connect() {
        if (!Model->Connect()) return false;
        if (!PumpUntil([&] { return Bank()->getPresets(7)->Name() == Sim.Presets.Names[7]; },
                       10000))
            return false;
        PumpFor(50);
        Clock = std::make_unique<korvel::test::TFakeClock>(ClockMs());
        // The pause between packets would run on the clock.
        Link->Server()->SetOSCTxDelay(0);
        FDriver.start();
        return true;
    }
    // Lets the clock run on by AMs.
    void RunFor(int AMs) {
        const std::int64_t until = ClockMs() + AMs;
        EXPECT_TRUE(PumpUntil([&] { return ClockMs() >= until; }, 120000));
    }
    IPreseteable* Bank() const { return Model->Bank; }
    // The preset current here (the live preset's index in live mode).
    int Current() const {
        return Bank()->LiveMode() ? Bank()->PresetsCount() : Bank()->EditPreset();
    }
    // The number of the last fetch that went while APreset was current; 0 when none did.
    int LastFetchFor(int APreset) const {
        for (std::size_t i = Targets.size(); i > 0; --i)
            if (Targets[i - 1] == APreset) return static_cast<int>(i);
        return 0;
    }
    // The preset current when fetch AFetch went; -1 when it names no fetch.
    int TargetOf(int AFetch) const {
        return AFetch >= 1 && AFetch <= static_cast<int>(Targets.size())
                   ? Targets[static_cast<std::size_t>(AFetch - 1)]
                   : -1;
    }

    korvel::test::TTimingOverride<TDeviceTiming> Timings{
        [](TDeviceTiming& t) { t = TDeviceTiming{}; }};
    TOSCSimDevice Sim;
    std::unique_ptr<korvel::test::TFakeClock> Clock;
    IntfPtr<TPresetModel> Model;
    IntfPtr<TMemoryIntf> Link;
    std::vector<int> Targets; // the preset current when each fetch went, in order
    // Told when the device hears a fetch, before it answers.
    std::function<void()> OnGet;

private:
    void Deliver(std::function<void()> AWork) {
        FWire.push_back(CreateTimer(TTimer::tkSingleShot, "TLateAnswerRig.Wire", std::move(AWork)));
        FWire.back()->Start(1);
    }

    int FGetsHeard = 0;
    std::vector<std::unique_ptr<TTimer>> FWire;
    QTimer FDriver;
    bool FAdvancing = false;
};

// What a preset holds: its level and the number of the fetch it was read from.
struct THeld {
    int Level = 0;
    int Fetch = 0;
    friend bool operator==(const THeld&, const THeld&) = default;
};
std::ostream& operator<<(std::ostream& os, const THeld& h) {
    return os << "level " << h.Level << ", fetch " << h.Fetch;
}
THeld Held(IPreset* APreset) {
    IntfPtr<IXMLNode> info = APreset->PresetInfo();
    if (!info) return {-1, -1};
    auto value = [&](const char* AName) {
        IntfPtr<IXMLAttribute> a = info->Attribute(QString::fromLatin1(AName));
        return a ? a->AsInt() : -1;
    };
    return {value("Level"), value("Fetch")};
}
void Hold(IPreset* APreset, THeld AHeld) {
    IntfPtr<IXMLNode> node = CreateXMLNode(nullptr);
    node->SetNodeName(QStringLiteral("Preset"));
    node->AddAttribute(QStringLiteral("Level"))->SetAsInt(AHeld.Level);
    node->AddAttribute(QStringLiteral("Fetch"))->SetAsInt(AHeld.Fetch);
    APreset->SetPresetInfo(node.get());
}

// The device answers "/presets/get" at once, inside the retrieve's pause, after it but within the
// retrieve's wait (the pause and one resend interval, 1,250 ms), just beyond that wait, far
// beyond it, or never; a retrieve of one preset, of all of them, the one of an execution, and one
// asked while a report's fetch still waits for its answer. Every preset holds the answer to its
// own fetch or what it held before, never another's; the operator is told of each preset that
// could not be read; and once every late answer is in, the model shows the preset current here as
// it holds it or as the device answered for it.
TEST(OSCPresetsLateAnswers, APresetHoldsItsOwnAnswerOrWhatItHeld) {
    enum TOperation { opOne, opOneThenAnother, opAll, opExecute, opAfterReport, opDeviceTurns };
    const struct {
        const char* What;
        TOperation Operation;
        std::vector<int> Retrieved; // the presets the operation reads (8: the live preset)
        bool CanRead;               // false: none is read, however soon the device answers
    } operations[] = {
        {"one preset", opOne, {5}, true},
        {"one preset, then the operator chooses another", opOneThenAnother, {5}, true},
        {"all the presets", opAll, {0, 1, 2, 3, 4, 5, 6, 7, 8}, true},
        {"the execution of a preset", opExecute, {8}, true},
        {"one preset while a report's fetch waits", opAfterReport, {3}, true},
        {"one preset while the device turns to another", opDeviceTurns, {5}, false},
    };
    const struct {
        const char* What;
        int DelayMs; // below 0: never
        bool Read;
    } delays[] = {
        {"at once", 0, true},
        {"inside the pause", 120, true},
        {"after the pause, within the wait", 700, true},
        {"just beyond the wait", 1300, false},
        {"far beyond the wait", 4000, false},
        {"never", -1, false},
    };
    const auto before = [](int p) { return THeld{9000 + p, 0}; };
    for (const auto& o : operations) {
        for (const auto& d : delays) {
            SCOPED_TRACE(std::string(o.What) + ", answered " + d.What);
            [&] {
                korvel::test::TRecordingDialogs dialogs;
                TLateAnswerRig r;
                ASSERT_TRUE(r.Connect());
                IPreseteable* bank = r.Bank();
                // The device's presets, and what the bank's hold before.
                for (int p = 0; p < 8; ++p)
                    r.Sim.Presets.Stored[static_cast<std::size_t>(p)][QByteArray("/sim/level")] =
                        100 + p;
                if (o.Operation == opOne || o.Operation == opOneThenAnother ||
                    o.Operation == opDeviceTurns)
                    bank->SetEditPreset(5);
                for (int p = 0; p <= 8; ++p)
                    Hold(bank->getPresets(p).get(), before(p));
                bank->PresetCurrent()->ApplyPresetInfo();
                r.Sim.Presets.GetAnswerDelayMs = d.DelayMs;
                const int fetchesBefore = static_cast<int>(r.Targets.size());

                switch (o.Operation) {
                case opOne:
                    bank->PresetRetrieve();
                    break;
                case opOneThenAnother:
                    bank->PresetRetrieve();
                    bank->SetEditPreset(2);
                    break;
                case opAll:
                    bank->PresetRetrieveAllFromDevice();
                    break;
                case opExecute:
                    bank->ExecutePreset(2);
                    break;
                case opDeviceTurns:
                    // Another console has the device load preset 3 as it reads the fetch: it
                    // answers with what it loaded, and says which preset that is.
                    r.OnGet = [&] {
                        r.OnGet = {};
                        r.Sim.Presets.Edit = 2;
                        r.Sim.Presets.Current = r.Sim.Presets.Stored[2];
                        r.Sim.Report(SimOscMessage("/presets/setStatus", "i", SimOscInt(3)));
                    };
                    bank->PresetRetrieve();
                    break;
                case opAfterReport:
                    // The device loads preset 4 of its own and says so: the bank loads it and asks
                    // for its contents; the retrieve comes while that fetch waits.
                    r.Sim.Presets.Edit = 3;
                    r.Sim.Presets.Current = r.Sim.Presets.Stored[3];
                    r.Sim.Report(SimOscMessage("/presets/setStatus", "i", SimOscInt(4)));
                    ASSERT_TRUE(PumpUntil(
                        [&] { return static_cast<int>(r.Targets.size()) > fetchesBefore; }, 10000));
                    ASSERT_EQ(bank->EditPreset(), 3);
                    bank->PresetRetrieve();
                    break;
                }
                // Every late answer comes in meanwhile.
                r.RunFor(6000);

                QStringList unread;
                for (int p : o.Retrieved) {
                    const THeld held = Held(bank->getPresets(p).get());
                    SCOPED_TRACE(p == 8 ? std::string("Live") : "preset " + std::to_string(p + 1));
                    // Its own answer, or what it held.
                    EXPECT_TRUE(held == before(p) || r.TargetOf(held.Fetch) == p)
                        << held << ", which fetch " << held.Fetch << " for preset "
                        << r.TargetOf(held.Fetch) + 1 << " brought";
                    if (d.Read && o.CanRead) {
                        EXPECT_EQ(held.Fetch, r.LastFetchFor(p)) << "the answer to its own fetch";
                        if (p < 8) EXPECT_EQ(held.Level, 100 + p);
                    } else {
                        EXPECT_EQ(held, before(p));
                        unread << (p == 8 ? QStringLiteral("Live")
                                          : QStringLiteral("%1 (%2)")
                                                .arg(bank->getPresets(p)->Name())
                                                .arg(p + 1));
                    }
                }
                // The presets not retrieved are as they were.
                for (int p = 0; p <= 8; ++p)
                    if (std::find(o.Retrieved.begin(), o.Retrieved.end(), p) == o.Retrieved.end())
                        EXPECT_EQ(Held(bank->getPresets(p).get()), before(p)) << p;
                // Told once of those not read, by name.
                const QStringList told = dialogs.Told();
                if (unread.isEmpty()) {
                    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
                } else {
                    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
                    for (const QString& name : unread)
                        EXPECT_TRUE(told[0].contains(name))
                            << told[0].toStdString() << " / " << name.toStdString();
                    if (o.Operation == opAll)
                        EXPECT_TRUE(told[0].contains(QStringLiteral("No preset was read")))
                            << told[0].toStdString();
                }
                // The model shows the current preset as it is held, or as the device answered for
                // it.
                const int current = r.Current();
                const THeld shown{r.Model->State->Level, r.Model->State->Fetch};
                EXPECT_TRUE(shown == Held(bank->PresetCurrent().get()) ||
                            r.TargetOf(shown.Fetch) == current)
                    << shown << " on the preset " << current + 1 << ", which fetch " << shown.Fetch
                    << " for preset " << r.TargetOf(shown.Fetch) + 1 << " brought";
            }();
        }
    }
}

} // namespace
