// The two-input, six-output processor model against a simulated device on loopback: the
// listener registration and the level poll on a clock of the test's own, the level answers
// (malformed ones included), the block changes by kind and not while loading, the device's
// reports by address and live mode, its editing-preset reports ahead of block reports, and the
// whole-preset download.
#include "devices/Fasmer26N.h"
#include "foundation/ScopeExit.h"

#include "tests/support/FakeClock.h"
#include "tests/devcomm/FasmerSimDevice.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "tests/devcomm/SimModelLink.h"
#include "tests/support/OSCBytes.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <cstring>

using namespace korvel;
using namespace korvel::simtest;

namespace {

QByteArray FloatBytes(float AValue) {
    return korvel::test::OscFloat(AValue);
}

// Long enough for whatever a loaded machine delays; what must arrive ends the wait at once.
constexpr int ArrivalMs = 10000;

class TFasmerLink : public TSimModelLink<TFasmer26N, TFasmerSimDevice> {
public:
    TFasmerLink() {
        Attach(TIaAObject::Create<TFasmer26N>(DefaultFasmer26NCreators()));
        Unpaced();
    }
    ~TFasmerLink() { Release(); }
    // Connected and registered as a listener; the listener gap runs on the test's clock.
    bool Connect() {
        return ConnectAndMirror([&] { return Count("/osc/add") == 1; }, {}, ArrivalMs);
    }
    std::size_t Mark() const { return Sim.Osc.Plain.size(); }
    // The addresses the device heard from AFrom on.
    QStringList Heard(std::size_t AFrom = 0) const {
        QStringList r;
        for (std::size_t i = AFrom; i < Sim.Osc.Plain.size(); ++i)
            r << Sim.Osc.Plain[i]->OSCMethodAddress();
        return r;
    }
    int Count(const char* AAddress, std::size_t AFrom = 0) const {
        return static_cast<int>(Heard(AFrom).count(QString::fromLatin1(AAddress)));
    }
    // The first method heard at AAddress after AFrom (waiting for it a while).
    IntfPtr<IOSCMethod> Wait(const char* AAddress, std::size_t AFrom) {
        IntfPtr<IOSCMethod> found;
        PumpUntil(
            [&] {
                for (std::size_t i = AFrom; i < Sim.Osc.Plain.size(); ++i)
                    if (Sim.Osc.Plain[i]->OSCMethodAddress() == QLatin1String(AAddress)) {
                        found = Sim.Osc.Plain[i];
                        return true;
                    }
                return false;
            },
            ArrivalMs);
        return found;
    }
    TFasmer26NPreset* Preset() const { return Model->Preset(); }

    korvel::test::TFakeClock Clock; // the listener gap and the level poll
};

TEST(Fasmer26NDevice, ConnectingRegistersOnceAndThePollRunsEvery150msOnlyWhileConnected) {
    TFasmerLink l;
    // Not connected: the ticks send nothing.
    l.Clock.Advance(600);
    PumpFor(30);
    EXPECT_EQ(l.Sim.LevelRequests, 0);
    ASSERT_TRUE(l.Connect());
    EXPECT_EQ(l.Count("/osc/add"), 1);
    const IntfPtr<IOSCMethod> add = l.Wait("/osc/add", 0);
    ASSERT_TRUE(add);
    EXPECT_EQ(add->Parameter(0)->AsInt(), 0);
    // The listener gap (100 ms from the registration) holds the poll back.
    EXPECT_EQ(l.Sim.LevelRequests, 0);
    l.Clock.Advance(99);
    PumpFor(30);
    EXPECT_EQ(l.Sim.LevelRequests, 0);
    l.Clock.Advance(1);
    // From then on one request per 150 ms: four in 600 ms, ten more in 1500 ms.
    l.Clock.Advance(600);
    EXPECT_TRUE(PumpUntil([&] { return l.Sim.LevelRequests >= 4; }, ArrivalMs));
    PumpFor(50);
    EXPECT_EQ(l.Sim.LevelRequests, 4);
    l.Clock.Advance(1500);
    EXPECT_TRUE(PumpUntil([&] { return l.Sim.LevelRequests >= 14; }, ArrivalMs));
    PumpFor(50);
    EXPECT_EQ(l.Sim.LevelRequests, 14);
    EXPECT_EQ(l.Count("/osc/add"), 1);
    // Disconnected: "/osc/del" 0, and the poll stops.
    l.Model->Device()->Disconnect();
    ASSERT_TRUE(l.Wait("/osc/del", 0));
    const int asked = l.Sim.LevelRequests;
    l.Clock.Advance(900);
    PumpFor(50);
    EXPECT_EQ(l.Sim.LevelRequests, asked);
}

TEST(Fasmer26NDevice, TheListenerGoesFirstThenTheChannelNamesAndThePresets) {
    TFasmerLink l;
    ASSERT_TRUE(l.Connect());
    l.Clock.Advance(100);
    const auto heard = [&] {
        QStringList r = l.Sim.Osc.HeardAddresses();
        r.removeAll(QStringLiteral("/osc/flow"));
        return r;
    };
    ASSERT_TRUE(PumpUntil([&] { return heard().contains("/presets/onstart/get"); }, ArrivalMs));
    const QStringList expected{
        "/osc/fport",   "/osc/passGet",           "/osc/getOptions",        "/osc/add",
        "/ch/getNames", "/presets/edit/getNames", "/presets/edit/exec/get", "/presets/onstart/get"};
    EXPECT_EQ(heard().mid(0, expected.size()), expected);
}

TEST(Fasmer26NDevice, LevelAnswersSetTheChannelsAndMalformedOnesAreDropped) {
    TFasmerLink l;
    ASSERT_TRUE(l.Connect());
    l.Clock.Advance(100);
    IHasChannels* ch = l.Model->Channels();
    l.Sim.Levels = {-10, -11, -20, -21, -22, -23, -24, -25};
    l.Sim.Mutes = 5;
    l.Clock.Advance(150);
    ASSERT_TRUE(PumpUntil([&] { return ch->getOutputs(5)->ChSignalLevel() == -25.0f; }, ArrivalMs));
    EXPECT_EQ(ch->getInputs(0)->ChSignalLevel(), -10.0f);
    EXPECT_EQ(ch->getOutputs(0)->ChSignalLevel(), -20.0f);
    EXPECT_TRUE(ch->getInputs(0)->ChHWMute());
    EXPECT_TRUE(ch->getOutputs(0)->ChHWMute());
    EXPECT_FALSE(ch->getInputs(1)->ChHWMute());
    for (int j = 1; j < 6; ++j)
        EXPECT_FALSE(ch->getOutputs(j)->ChHWMute()) << j;

    // Each bad reply is followed by a good marker: the marker shows the model kept serving.
    QByteArray eightFloats;
    for (int i = 0; i < 8; ++i)
        eightFloats += FloatBytes(-1.0f);
    const struct {
        const char* Name;
        QByteArray Bytes;
    } bad[] = {
        {"short", SimOscMessage("/OT2x6/setLevels", "ff", eightFloats.left(8))},
        {"no arguments", SimOscMessage("/OT2x6/setLevels", "")},
        {"floats only", SimOscMessage("/OT2x6/setLevels", "ffffffff", eightFloats)},
        {"integer mutes as float",
         SimOscMessage("/OT2x6/setLevels", "fffffffff", eightFloats + FloatBytes(3.0f))},
        {"tags beyond the data",
         SimOscMessage("/OT2x6/setLevels", "ffffffffi", eightFloats.left(12))},
        {"strings",
         SimOscMessage("/OT2x6/setLevels", "ss", SimOscString("loud") + SimOscString("mute"))},
    };
    float marker = -30.0f;
    for (const auto& b : bad) {
        l.Sim.Send(b.Bytes);
        marker -= 1.0f;
        std::array<float, 8> levels{};
        levels.fill(marker);
        l.Sim.Send(TFasmerSimDevice::LevelsMessage(levels, 0));
        ASSERT_TRUE(
            PumpUntil([&] { return ch->getInputs(1)->ChSignalLevel() == marker; }, ArrivalMs))
            << b.Name;
    }
    // Not a number and huge levels are bounded, bits above bit 7 dropped.
    std::array<float, 8> wild{};
    wild.fill(0.0f);
    wild[0] = std::nanf("");
    wild[1] = 1e30f;
    wild[2] = -1e30f;
    l.Sim.Send(TFasmerSimDevice::LevelsMessage(wild, static_cast<std::int32_t>(0xFFFFFF00u | 2u)));
    ASSERT_TRUE(PumpUntil([&] { return ch->getInputs(1)->ChSignalLevel() == 200.0f; }, ArrivalMs));
    EXPECT_EQ(ch->getInputs(0)->ChSignalLevel(), -INFINITY);
    EXPECT_EQ(ch->getOutputs(0)->ChSignalLevel(), -200.0f);
    EXPECT_TRUE(ch->getInputs(1)->ChHWMute());
    EXPECT_FALSE(ch->getOutputs(5)->ChHWMute());
}

TEST(Fasmer26NDevice, TheMuteMessageReachesTheDevice) {
    TFasmerLink l;
    ASSERT_TRUE(l.Connect());
    l.Model->Device()->SendMethods({Fasmer26NMuteMethod(132)});
    EXPECT_TRUE(PumpUntil([&] { return l.Sim.MutesSet == 132; }, ArrivalMs));
}

TEST(Fasmer26NDevice, EachBlockChangeIsSentWithItsAddressAndTheBanksLiveMode) {
    TFasmerLink l;
    ASSERT_TRUE(l.Connect());
    TFasmer26NPreset* p = l.Preset();
    struct TCase {
        const char* Name;
        std::function<void()> Change;
        const char* Address;
    };
    const TCase cases[] = {
        {"output gain", [p] { p->OutputGains()->getChannels(4)->SetValueDB(-3.0f); }, "/out5/gain"},
        {"input gain", [p] { p->InputGains()->getChannels(1)->SetValueDB(-4.0f); }, "/in2/gain"},
        {"mixer", [p] { p->Mixer()->getOutputChannels(2, 1)->SetValueDB(-6.0f); },
         "/out3/matrix/in2"},
        {"output eq", [p] { p->getEqualizer(3)->getSOS(0, 5)->SetTipoFiltro(FPeak); },
         "/out4/eq/6"},
        {"input eq", [p] { p->getEqualizerIn(1)->getSOS(0, 0)->SetTipoFiltro(FPeak); },
         "/in2/eq/1"},
        {"crossover",
         [p] {
             TVia v = p->getXOver(2)->getVias(0, 0);
             v.HighPass.SetTipo(XButtH);
             v.HighPass.SetN(2);
             v.HighPass.FFc = 80.0f;
             p->getXOver(2)->setVias(0, 0, v);
         },
         "/out3/xover"},
        {"dynamics", [p] { p->getDynamic(5)->SetGain(3.0f); }, "/out6/dynamic"},
        {"input delay", [p] { p->InputDelays()->setDelaysSamples(1, 100); }, "/in2/delay"},
        {"output delay", [p] { p->OutputDelays()->setDelaysSamples(0, 50); }, "/out1/delay"},
    };
    for (bool live : {true, false}) {
        l.Model->Presets()->SetLiveMode(live);
        PumpFor(30);
        for (const TCase& c : cases) {
            const std::size_t mark = l.Mark();
            c.Change();
            IntfPtr<IOSCMethod> m = l.Wait(c.Address, mark);
            ASSERT_TRUE(m) << c.Name << " " << l.Heard(mark).join(' ').toStdString();
            ASSERT_GT(m->OSCParameterCount(), 1) << c.Name;
            EXPECT_EQ(m->Parameter(0)->AsBool(), live) << c.Name;
        }
        // The next round changes every value again; it starts once the device heard this.
        const std::size_t reset = l.Mark();
        p->OutputGains()->getChannels(4)->SetValueDB(-20.0f);
        p->InputGains()->getChannels(1)->SetValueDB(-20.0f);
        p->Mixer()->getOutputChannels(2, 1)->SetValueDB(-20.0f);
        p->getEqualizer(3)->getSOS(0, 5)->SetTipoFiltro(FBypass);
        p->getEqualizerIn(1)->getSOS(0, 0)->SetTipoFiltro(FBypass);
        TVia v = p->getXOver(2)->getVias(0, 0);
        v.HighPass.SetTipo(XBypass);
        p->getXOver(2)->setVias(0, 0, v);
        p->getDynamic(5)->SetGain(0.0f);
        p->InputDelays()->setDelaysSamples(1, 0);
        p->OutputDelays()->setDelaysSamples(0, 1);
        for (const TCase& c : cases)
            ASSERT_TRUE(l.Wait(c.Address, reset)) << c.Name << " reset";
    }
}

TEST(Fasmer26NDevice, NothingIsSentWhileTheLivePresetLoads) {
    TFasmerLink l;
    ASSERT_TRUE(l.Connect());
    TFasmer26NPreset* p = l.Preset();
    IntfPtr<IIaAObject> preset;
    ASSERT_TRUE(Supports<IIaAObject>(static_cast<IInterface*>(p->Instance()), preset));
    const std::size_t mark = l.Mark();
    preset->BeginLoad();
    p->OutputDelays()->setDelaysSamples(3, 99);
    p->getDynamic(0)->SetGain(2.0f);
    p->Mixer()->getOutputChannels(0, 0)->SetValueDB(-9.0f);
    preset->EndLoad();
    p->InputDelays()->setDelaysSamples(0, 7); // a marker after the load
    ASSERT_TRUE(l.Wait("/in1/delay", mark));
    EXPECT_EQ(l.Count("/out4/delay", mark), 0);
    EXPECT_EQ(l.Count("/out1/dynamic", mark), 0);
    EXPECT_EQ(l.Count("/out1/matrix/in1", mark), 0);
}

QByteArray Band(const QByteArray& AAddress, std::int32_t AType, float AFreq, float AGain,
                float AQ) {
    return SimOscMessage(AAddress, "ifff",
                         SimOscInt(AType) + FloatBytes(AFreq) + FloatBytes(AGain) + FloatBytes(AQ));
}

TEST(Fasmer26NDevice, ReportsReachTheirBlocksByAddressAndNothingGoesBack) {
    TFasmerLink l;
    ASSERT_TRUE(l.Connect());
    TFasmer26NPreset* p = l.Preset();
    const std::size_t mark = l.Mark();
    // An input equaliser band arrives through the same handler as the output ones.
    l.Sim.Send(Band("/in2/eq/3", FPeak, 500.0f, -6.0f, 1.0f));
    l.Sim.Send(Band("/out4/eq/1", FPeak, 1200.0f, 3.0f, 2.0f));
    l.Sim.Send(SimOscMessage("/in1/delay", "f", FloatBytes(10.0f)));
    l.Sim.Send(SimOscMessage("/out6/delay", "f", FloatBytes(5.0f)));
    ASSERT_TRUE(PumpUntil([&] { return p->OutputDelays()->getDelaysSamples(5) > 1; }, ArrivalMs));
    EXPECT_EQ(p->getEqualizerIn(1)->getSOS(0, 2)->TipoFiltro(), FPeak);
    EXPECT_FLOAT_EQ(p->getEqualizerIn(1)->getSOS(0, 2)->GdB(), -6.0f);
    EXPECT_EQ(p->getEqualizerIn(0)->getSOS(0, 2)->TipoFiltro(), FBypass);
    EXPECT_EQ(p->getEqualizer(3)->getSOS(0, 0)->TipoFiltro(), FPeak);
    EXPECT_EQ(p->getEqualizer(1)->getSOS(0, 2)->TipoFiltro(), FBypass);
    EXPECT_GT(p->InputDelays()->getDelaysSamples(0), 0);
    EXPECT_EQ(p->InputDelays()->getDelaysSamples(1), 0);
    // Channels beyond the device's are ignored, and the model keeps serving.
    l.Sim.Send(Band("/in3/eq/1", FPeak, 500.0f, -6.0f, 1.0f));
    l.Sim.Send(Band("/out7/eq/1", FPeak, 500.0f, -6.0f, 1.0f));
    l.Sim.Send(SimOscMessage("/in3/delay", "f", FloatBytes(10.0f)));
    l.Sim.Send(SimOscMessage("/out7/delay", "f", FloatBytes(5.0f)));
    l.Sim.Send(SimOscMessage("/out0/delay", "f", FloatBytes(5.0f)));
    l.Sim.Send(SimOscMessage("/out1/delay", "f", FloatBytes(2.0f))); // marker
    ASSERT_TRUE(PumpUntil([&] { return p->OutputDelays()->getDelaysSamples(0) > 1; }, ArrivalMs));
    for (int j = 1; j < 5; ++j)
        EXPECT_EQ(p->OutputDelays()->getDelaysSamples(j), 1) << j;
    // What the device reported is not sent back.
    PumpFor(50);
    for (const QString& a : l.Heard(mark))
        EXPECT_TRUE(!a.contains(QLatin1String("/eq/")) && !a.endsWith(QLatin1String("/delay")))
            << a.toStdString();
}

TEST(Fasmer26NDevice, GainAndMixerValuesFromTheDeviceCountOnlyInLiveMode) {
    TFasmerLink l;
    ASSERT_TRUE(l.Connect());
    TFasmer26NPreset* p = l.Preset();
    struct TCase {
        const char* Name;
        QByteArray Message;
        std::function<float()> Read;
        bool Always;
    };
    const TCase cases[] = {
        {"out gain", SimOscMessage("/out2/gain", "fFF", FloatBytes(-7.0f)),
         [p] { return p->OutputGains()->getChannels(1)->ValueDB(); }, true},
        {"out gain value", SimOscMessage("/out3/gain/value", "f", FloatBytes(-8.0f)),
         [p] { return p->OutputGains()->getChannels(2)->ValueDB(); }, false},
        {"in gain", SimOscMessage("/in1/gain", "fFF", FloatBytes(-9.0f)),
         [p] { return p->InputGains()->getChannels(0)->ValueDB(); }, true},
        {"in gain value", SimOscMessage("/in2/gain/value", "f", FloatBytes(-10.0f)),
         [p] { return p->InputGains()->getChannels(1)->ValueDB(); }, false},
        {"matrix", SimOscMessage("/out1/matrix/in1", "fFF", FloatBytes(-11.0f)),
         [p] { return p->Mixer()->getOutputChannels(0, 0)->ValueDB(); }, true},
        {"matrix value", SimOscMessage("/out2/matrix/in2/value", "f", FloatBytes(-12.0f)),
         [p] { return p->Mixer()->getOutputChannels(1, 1)->ValueDB(); }, false},
    };
    auto marker = [&](float AValue) {
        l.Sim.Send(SimOscMessage("/out5/delay", "f", FloatBytes(AValue)));
        return PumpUntil(
            [&] { return std::abs(p->OutputDelays()->getDelaysMs(4) - AValue) < 0.05f; },
            ArrivalMs);
    };
    // What would go back to the device is not even made (a datagram of thousands of values
    // would pay for each).
    IntfPtr<IOSCServer> server = l.Model->Device()->GetOSCServer();
    ASSERT_TRUE(server);
    int made = 0;
    server->SetOnOSCBeforeSend([&](IOSCServer*, IOSCMethod* AMethod) {
        const QString a = AMethod->OSCMethodAddress();
        if (a.startsWith(QLatin1String("/out")) || a.startsWith(QLatin1String("/in"))) ++made;
    });
    const TScopeExit unhook("test", [&] { server->SetOnOSCBeforeSend({}); });
    l.Model->Presets()->SetLiveMode(false);
    PumpFor(30);
    for (const TCase& c : cases) {
        const float before = c.Read();
        l.Sim.Send(c.Message);
        ASSERT_TRUE(marker(c.Always ? 1.0f : 2.0f)) << c.Name;
        EXPECT_EQ(c.Read() != before, c.Always) << c.Name << " out of live mode";
        marker(0.5f);
    }
    l.Model->Presets()->SetLiveMode(true);
    PumpFor(30);
    for (const TCase& c : cases) {
        l.Sim.Send(c.Message);
        ASSERT_TRUE(marker(3.0f)) << c.Name;
        EXPECT_NE(c.Read(), 0.0f) << c.Name << " in live mode";
        marker(0.5f);
    }
    EXPECT_EQ(made, 0);
}

// The device's report of its editing preset, alone in a datagram or ahead of a block report in
// one: another preset is loaded (the preset edited here stays as it is), the device is asked
// once for its contents and told nothing else, and a block report behind the preset's report
// lands on that preset. The operator's edit of output 2 (-12 dB) is gone each time: preset 1
// keeps output 2 at -3 dB here and on the device, preset 2 at 0 dB, and the device's answer
// marks the preset modified where it changes what is here.
TEST(Fasmer26NDevice, AnEditingPresetReportLoadsThePresetAheadOfTheBlocksBehindIt) {
    const auto status = [](int APreset) {
        return SimOscMessage("/presets/setStatus", "i", SimOscInt(APreset));
    };
    const QByteArray input = SimOscMessage("/in1/gain", "fFF", FloatBytes(-9.0f));
    struct TCase {
        const char* What;
        std::vector<QByteArray> Messages;
        int Edit; // 0-based
        float Output2, Input1;
        bool Modified;
    } const cases[] = {
        {"the preset edited, alone", {status(1)}, 0, -3.0f, 0.0f, true},
        {"another preset, alone", {status(2)}, 1, 0.0f, 0.0f, false},
        {"the preset edited, then a gain", {status(1), input}, 0, -3.0f, -9.0f, true},
        {"another preset, then a gain", {status(2), input}, 1, 0.0f, -9.0f, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFasmerLink l;
        ASSERT_TRUE(l.Connect());
        IPreseteable* bank = l.Model->Presets();
        ASSERT_FALSE(bank->LiveMode());
        ASSERT_EQ(bank->EditPreset(), 0);
        IntfPtr<IInstance> instance =
            IntfPtr<IInterface>(bank->PresetCurrent()->PresetInstance()).As<IInstance>();
        ASSERT_TRUE(instance);
        IntfPtr<IGain> output2 = l.Preset()->OutputGains()->getChannels(1);
        IntfPtr<IGain> input1 = l.Preset()->InputGains()->getChannels(0);
        output2->SetValueDB(-3.0f);
        instance->SetModified(false);
        TSimPresetBank& device = l.Sim.Osc.Presets;
        device.StoredReports.assign(14, {});
        device.StoredReports[0] = {SimOscMessage("/out2/gain", "fFF", FloatBytes(-3.0f))};
        device.StoredReports[1] = {SimOscMessage("/out2/gain", "fFF", FloatBytes(0.0f))};
        output2->SetValueDB(-12.0f);
        ASSERT_TRUE(instance->Modified());
        ASSERT_TRUE(l.Wait("/out2/gain", 0));
        PumpFor(30);
        const std::size_t mark = l.Mark();
        const std::size_t reliable = l.Sim.Osc.Reliable.size();

        device.Edit = c.Edit;
        l.Sim.Send(korvel::test::OscBundle(c.Messages));
        const IntfPtr<IOSCMethod> get = l.Wait("/presets/get", mark);
        ASSERT_TRUE(get);
        // A report behind the device's answer: once it is in, so is the answer.
        l.Sim.Send(SimOscMessage("/presets/edit/exec", "i", SimOscInt(5)));
        ASSERT_TRUE(PumpUntil([&] { return bank->PresetExecuting() == 4; }, ArrivalMs));
        PumpFor(30);
        EXPECT_EQ(l.Heard(mark), QStringList{QStringLiteral("/presets/get")});
        ASSERT_EQ(get->OSCParameterCount(), 2);
        EXPECT_EQ(get->Parameter(0)->AsInt(), -1);
        EXPECT_EQ(get->Parameter(1)->ParamType(), opTrue);
        EXPECT_EQ(l.Sim.Osc.Reliable.size(), reliable) << "nothing reliable went to the device";
        EXPECT_EQ(bank->EditPreset(), c.Edit);
        EXPECT_FLOAT_EQ(output2->ValueDB(), c.Output2);
        EXPECT_FLOAT_EQ(input1->ValueDB(), c.Input1);
        EXPECT_EQ(instance->Modified(), c.Modified);
    }
}

// The device reported preset 2, left the fetch of its contents unanswered through the fetch's
// wait, and has reported preset 3 since: a report of a block that comes now is the late answer
// to the fetch of preset 2 and is left out, whatever the block; once that answer's time is over,
// the next one is the answer to the fetch of preset 3 and lands.
TEST(Fasmer26NDevice, ALateAnswerToTheFetchOfAnotherPresetIsLeftOut) {
    const struct {
        const char* Name;
        QByteArray Report;
        std::function<bool(TFasmer26NPreset*)> Landed;
    } cases[] = {
        {"output gain", SimOscMessage("/out2/gain", "fFF", FloatBytes(-7.0f)),
         [](TFasmer26NPreset* p) {
             return std::abs(p->OutputGains()->getChannels(1)->ValueDB() + 7.0f) < 0.01f;
         }},
        {"crosspoint", SimOscMessage("/out3/matrix/in2", "fFF", FloatBytes(-6.0f)),
         [](TFasmer26NPreset* p) {
             return std::abs(p->Mixer()->getOutputChannels(2, 1)->ValueDB() + 6.0f) < 0.01f;
         }},
        {"input band", Band("/in2/eq/3", FPeak, 500.0f, -6.0f, 1.0f),
         [](TFasmer26NPreset* p) {
             return p->getEqualizerIn(1)->getSOS(0, 2)->TipoFiltro() == FPeak;
         }},
        {"output delay", SimOscMessage("/out6/delay", "f", FloatBytes(5.0f)),
         [](TFasmer26NPreset* p) { return p->OutputDelays()->getDelaysSamples(5) > 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFasmerLink l;
        ASSERT_TRUE(l.Connect());
        IPreseteable* bank = l.Model->Presets();
        l.Sim.Osc.Presets.GetAnswerDelayMs = -1;
        const TDeviceTiming& timing = Timing<TDeviceTiming>();
        const int answerMs = 250 * timing.PresetPauseScalePercent / 100;
        int marker = 1;
        // Sends AReport, then a report of another kind behind it: once that is in, so is it.
        auto send = [&](const QByteArray& AReport) {
            l.Sim.Send(AReport);
            marker = marker % 14 + 1;
            l.Sim.Send(SimOscMessage("/presets/edit/exec", "i", SimOscInt(marker)));
            return PumpUntil([&] { return bank->PresetExecuting() == marker - 1; }, ArrivalMs);
        };
        const std::size_t mark = l.Mark();
        ASSERT_TRUE(send(SimOscMessage("/presets/setStatus", "i", SimOscInt(2))));
        ASSERT_TRUE(l.Wait("/presets/get", mark));
        l.Clock.Advance(answerMs + timing.ResendMs);
        ASSERT_TRUE(send(SimOscMessage("/presets/setStatus", "i", SimOscInt(3))));
        ASSERT_EQ(bank->EditPreset(), 2);
        ASSERT_TRUE(PumpUntil([&] { return l.Count("/presets/get", mark) == 2; }, ArrivalMs));
        ASSERT_TRUE(send(c.Report));
        EXPECT_FALSE(c.Landed(l.Preset())) << "the late answer for preset 2";
        l.Clock.Advance(answerMs);
        ASSERT_TRUE(send(c.Report));
        EXPECT_TRUE(c.Landed(l.Preset())) << "the answer for preset 3";
    }
}

// The meters are polled and answered all the time, but their replies are no answer to a fetch of
// the device's contents: a fetch the device leaves unanswered waits until it is given up, and a
// report that came meanwhile asks once more only then.
TEST(Fasmer26NDevice, LevelRepliesAreNoAnswerToAFetchOfThePreset) {
    TFasmerLink l;
    ASSERT_TRUE(l.Connect());
    l.Clock.Advance(100); // the listener gap: the poll runs from now on
    IPreseteable* bank = l.Model->Presets();
    IHasChannels* ch = l.Model->Channels();
    l.Sim.Osc.Presets.GetAnswerDelayMs = -1;
    const std::size_t mark = l.Mark();
    const QByteArray report =
        SimOscMessage("/presets/setStatus", "i", SimOscInt(bank->EditPreset() + 1));
    l.Sim.Send(report);
    ASSERT_TRUE(l.Wait("/presets/get", mark));
    // Another report while the fetch waits, and one of another kind behind it.
    l.Sim.Send(report);
    l.Sim.Send(SimOscMessage("/presets/edit/exec", "i", SimOscInt(5)));
    ASSERT_TRUE(PumpUntil([&] { return bank->PresetExecuting() == 4; }, ArrivalMs));
    const TDeviceTiming& timing = Timing<TDeviceTiming>();
    const int boundMs = 250 * timing.PresetPauseScalePercent / 100 + timing.ResendMs;
    int ms = 0;
    float level = -40.0f;
    for (; ms + 150 < boundMs; ms += 150) {
        level -= 1.0f;
        l.Sim.Levels.fill(level);
        l.Clock.Advance(150);
        ASSERT_TRUE(
            PumpUntil([&] { return ch->getInputs(0)->ChSignalLevel() == level; }, ArrivalMs));
    }
    l.Clock.Advance(boundMs - 1 - ms);
    PumpFor(30);
    EXPECT_EQ(l.Count("/presets/get", mark), 1);
    l.Clock.Advance(1);
    EXPECT_TRUE(PumpUntil([&] { return l.Count("/presets/get", mark) == 2; }, ArrivalMs));
}

TEST(Fasmer26NDevice, TheDownloadSendsTheWholePresetIn141MessagesInOrder) {
    TFasmerLink l;
    ASSERT_TRUE(l.Connect());
    QStringList expected;
    for (int j = 1; j <= 6; ++j)
        expected << QStringLiteral("/out%1/gain").arg(j);
    expected << QStringLiteral("/out-1/gain");
    for (int j = 1; j <= 6; ++j) {
        expected << QStringLiteral("/out%1/eq/init").arg(j);
        for (int b = 1; b <= 13; ++b)
            expected << QStringLiteral("/out%1/eq/%2").arg(j).arg(b);
    }
    for (int j = 1; j <= 6; ++j)
        expected << QStringLiteral("/out%1/xover").arg(j);
    for (int j = 1; j <= 6; ++j)
        expected << QStringLiteral("/out%1/dynamic").arg(j);
    for (int j = 1; j <= 6; ++j)
        expected << QStringLiteral("/out%1/delay").arg(j);
    for (int o = 1; o <= 6; ++o)
        for (int i = 1; i <= 2; ++i)
            expected << QStringLiteral("/out%1/matrix/in%2").arg(o).arg(i);
    for (int i = 1; i <= 2; ++i)
        expected << QStringLiteral("/in%1/gain").arg(i);
    for (int i = 1; i <= 2; ++i)
        for (int b = 1; b <= 8; ++b)
            expected << QStringLiteral("/in%1/eq/%2").arg(i).arg(b);
    for (int i = 1; i <= 2; ++i)
        expected << QStringLiteral("/in%1/delay").arg(i);
    ASSERT_EQ(expected.size(), 141);

    for (bool live : {false, true}) {
        l.Model->Presets()->SetLiveMode(live);
        PumpFor(30);
        const std::size_t mark = l.Mark();
        l.Model->Presets()->PresetDownload();
        QStringList blocks;
        auto collect = [&] {
            blocks.clear();
            for (std::size_t i = mark; i < l.Sim.Osc.Plain.size(); ++i) {
                const QString a = l.Sim.Osc.Plain[i]->OSCMethodAddress();
                if (a.startsWith(QLatin1String("/in")) || a.startsWith(QLatin1String("/out")))
                    blocks << a;
            }
            return blocks.size() >= 141;
        };
        ASSERT_TRUE(PumpUntil(collect, ArrivalMs)) << blocks.size();
        PumpFor(50);
        collect();
        EXPECT_EQ(blocks, expected);
        // Every message carries the bank's live mode first.
        for (std::size_t i = mark; i < l.Sim.Osc.Plain.size(); ++i) {
            IOSCMethod* m = l.Sim.Osc.Plain[i].get();
            const QString a = m->OSCMethodAddress();
            if (!a.startsWith(QLatin1String("/in")) && !a.startsWith(QLatin1String("/out")))
                continue;
            ASSERT_GT(m->OSCParameterCount(), 0) << a.toStdString();
            EXPECT_EQ(m->Parameter(0)->AsBool(), live) << a.toStdString();
        }
    }
}

} // namespace
