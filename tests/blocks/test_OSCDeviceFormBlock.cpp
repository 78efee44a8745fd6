// The OSC device form block: its default registration record, the interfaces its parts answer
// for, the listener registration that follows the device's connection (against the simulated
// device on loopback), the gap after it on a fake clock, and the names device and instance
// share.
#include "blocks/OSCDeviceFormBlock.h"
#include "devcomm/OT.OSCPreseteable.h"
#include "tests/support/FakeClock.h"
#include "tests/devcomm/OSCDeviceTestSupport.h"
#include "tests/devcomm/OSCSimDevice.h"
#include "tests/support/MsgRecorder.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// Only the address is filled in, so the method carries no arguments; its arrival at the simulator
// is how the tests see that ListenerRegistered ran.
const TOSCMethodFootprint FpAfter = {"/test/after", {}, {}, {}, {}, {}, {}, {}, {}};

// A model that sends one message when its listener registration has had its gap, and counts
// the device events it hears.
class TTestModel : public TOSCDeviceFormBlock {
public:
    using TOSCDeviceFormBlock::TOSCDeviceFormBlock;
    // Event values in the order they arrived; NotifyChangedClearAndDeviceEvents expects exactly
    // {7, -3}.
    std::vector<int> Events;
    // EachInterfaceIsAnsweredByItsPart expects 1 right after creation, so construction makes the
    // one call.
    int HandlersRegistered = 0;
    // Read only in AfterConstructionSafe, so it has to be set before that runs; TBankModel sets it
    // in its constructor body.
    bool WithBank = false;

    void DeviceEvent(int AEvent) override { Events.push_back(AEvent); }
    void RegisterOSCHandlers() override { ++HandlersRegistered; }

protected:
    // The base step runs first, and only then is the optional bank added. The 4 matches
    // Sim.EnablePresets(4) in ABankAsksItsQuestionsOnConnection, which waits for index 3 to read
    // "Dev 4". The local reference is dropped here, yet that test finds the bank again through
    // FindPreseteable on the device.
    void AfterConstructionSafe() override {
        TOSCDeviceFormBlock::AfterConstructionSafe();
        if (!WithBank) return;
        IntfPtr<IPreseteable> bank;
        CreateOSCPreseteable(static_cast<IXMLPersist*>(this), FDevice->GetMsgServer().get(), 4,
                             bank);
    }
    // Sends FpAfter in one SendMethods call, which puts a single "/test/after" after "/osc/add 0"
    // in Heard().
    void ListenerRegistered() override {
        IntfPtr<IOSCMethod> m = CreateOSCMethod();
        m->FromFootprint(FpAfter);
        Device()->SendMethods({m});
    }
};

// A model with a preset bank of its own.
class TBankModel : public TTestModel {
public:
    // A null form gives the model no window, and the default constructor is what Make<T> calls for
    // any T other than TTestModel.
    TBankModel() : TTestModel(nullptr, static_cast<IInstForm*>(nullptr)) { WithBank = true; }
};

class OSCDeviceFormBlock : public ::testing::Test {
protected:
    // Model is dropped while Link is still alive, since Make attached the link to the model's
    // device with AddHwIntf.
    void TearDown() override {
        Model.reset();
        Link.reset();
    }
    // Only TTestModel gets the form-taking constructor, with a null form; other types use their
    // default constructors. Model keeps the object alive after the local IntfPtr is gone. Link
    // reaches the simulator through Sim.Port().
    template <class T = TTestModel> T* Make() {
        IntfPtr<T> model;
        if constexpr (std::is_same_v<T, TTestModel>)
            model = TIaAObject::Create<T>(nullptr, static_cast<IInstForm*>(nullptr));
        else
            model = TIaAObject::Create<T>();
        Link = TIaAObject::Create<TSimLinkIntf>(model->Device(), Sim.Port());
        model->Device()->AddHwIntf(Link.get());
        Model = model;
        return model.get();
    }
    // Each entry is the address plus the first argument's value when there is one, for example
    // "/osc/add 0". Addresses the device layer sends on its own are left out, so the lists in the
    // tests hold only what the block sent.
    QStringList Heard() const {
        QStringList r;
        // Leaving out what the device layer itself sends on connection.
        const QStringList layer{QStringLiteral("/osc/passGet"), QStringLiteral("/osc/getOptions"),
                                QStringLiteral("/osc/fport")};
        for (const auto& m : Sim.Plain)
            if (!layer.contains(m->OSCMethodAddress()))
                r << m->OSCMethodAddress() + (m->OSCParameterCount()
                                                  ? QStringLiteral(" ") + m->Parameter(0)->Value()
                                                  : QString());
        return r;
    }
    // Checks only the last entry and waits up to 2000 ms. Tests that care about order afterwards
    // compare the whole list joined by commas.
    bool HeardLast(const QString& AText) {
        return PumpUntil([&] { return !Heard().isEmpty() && Heard().back() == AText; }, 2000);
    }

    TShortTimings Timings;
    // The simulator the link talks to; it records in Plain what it receives, and Heard() reads
    // from there.
    TOSCSimDevice Sim;
    IntfPtr<TOSCDeviceFormBlock> Model;
    IntfPtr<TSimLinkIntf> Link;
};

// GetDevInfo overwrites Name with an empty string but leaves Description as it was passed in, so
// both start out filled to tell the two cases apart.
TEST(OSCDeviceFormBlockInfo, DefaultDeviceInformation) {
    auto model = TIaAObject::Create<TOSCDeviceFormBlock>(nullptr, static_cast<IInstForm*>(nullptr));
    TDevInfo info;
    info.Name = QStringLiteral("left over");
    info.Description = QStringLiteral("as passed");
    model->GetDevInfo(info);
    EXPECT_EQ(info.DevType, 1);
    EXPECT_EQ(info.Name, QString());
    EXPECT_EQ(info.Description, QStringLiteral("as passed"));
    EXPECT_EQ(info.DevGroup, QStringLiteral("Audio Devices;Processors"));
    EXPECT_EQ(info.VAppCurrent, QStringLiteral("0.0.0"));
    ASSERT_EQ(info.OSCMethodsCount, 1);
    ASSERT_EQ(info.OSCMethods.size(), 1u);
    const TOSCMethodFootprint& fp = *info.OSCMethods[0];
    EXPECT_EQ(fp.Address, QStringLiteral("/osc/fport"));
    EXPECT_EQ(fp.ArgTypes, QStringLiteral("i"));
    EXPECT_EQ(fp.MethodName, QStringLiteral("UDP Port"));
    EXPECT_EQ(fp.Description, QStringLiteral("Set UDP Foreign Port"));
    EXPECT_EQ(fp.ArgNames, QStringLiteral("Port"));
    EXPECT_EQ(fp.ArgDescriptions, QStringLiteral("Foreign Port"));
    // The device the object made carries that record.
    ASSERT_TRUE(model->Device());
    EXPECT_EQ(model->Device()->GetDevType(), 1);
    EXPECT_EQ(model->Device()->VAppCurrent(), QStringLiteral("0.0.0"));
    EXPECT_EQ(model->DeviceClass(), std::type_index(typeid(TOSCDeviceFormBlock)));
    EXPECT_FALSE(model->CreateDevice());
    EXPECT_EQ(model->Updating(), 0);
}

// FormClassOf<QWidget>() makes Form() non-null here, unlike the tests that pass a null IInstForm.
TEST(OSCDeviceFormBlockParts, EachInterfaceIsAnsweredByItsPart) {
    auto model = TIaAObject::Create<TTestModel>(nullptr, FormClassOf<QWidget>());
    EXPECT_EQ(model->HandlersRegistered, 1);
    ASSERT_TRUE(model->Device() && model->MethodReceiver() && model->Form() && model->Block() &&
                model->Instance());
    IInterface* self = static_cast<IXMLPersist*>(model.get());
    // Whether AFrom answers interface I with AExpected (the reference taken is dropped again).
    struct TCase {
        const char* Name;
        std::function<bool(IInterface* AFrom)> Answers;
        bool FromParts; // the parts have an IXMLPersist of their own
    };
    auto answers = [](auto* AExpected) {
        using I = std::remove_pointer_t<decltype(AExpected)>;
        return [AExpected](IInterface* AFrom) {
            IntfPtr<I> out;
            return Supports<I>(AFrom, out) && out.get() == AExpected;
        };
    };
    // FromParts is false only for IXMLPersist. The parts have one of their own, so asking the
    // instance or the device for it would yield another object.
    const TCase table[] = {
        {"IDevice", answers(static_cast<IDevice*>(model->Device())), true},
        {"IOSCDevice", answers(model->Device()), true},
        {"IOSCMethodReceiver", answers(static_cast<IOSCMethodReceiver*>(model->MethodReceiver())),
         true},
        {"IOSCMethodReceiverDefault", answers(model->MethodReceiver()), true},
        {"IInstBlock", answers(model->Block()), true},
        {"IInstForm", answers(model->Form()), true},
        {"IInstance", answers(model->Instance()), true},
        {"IXMLPersist", answers(static_cast<IXMLPersist*>(model.get())), false},
    };
    for (const auto& c : table) {
        EXPECT_TRUE(c.Answers(self)) << c.Name;
        if (!c.FromParts) continue;
        EXPECT_TRUE(c.Answers(model->Instance())) << c.Name << " from the instance";
        EXPECT_TRUE(c.Answers(model->Device())) << c.Name << " from the device";
    }
    // One identity for the aggregate; the device's receiver is the one descendants fill.
    EXPECT_TRUE(SameIntfObject(self, static_cast<IDevice*>(model->Device())));
    auto* osc = dynamic_cast<TOSCDevice*>(model->Device());
    ASSERT_TRUE(osc);
    EXPECT_EQ(osc->MethodsReceiver().get(), model->MethodReceiver());
    // Every reference taken by the table's checks has been released again, so only model holds the
    // object.
    EXPECT_EQ(model->RefCount(), 1);
}

// A device that is no TOSCDevice is not kept. Device and receiver stay null, and the aggregate
// does not answer IDevice. The instance is still made, and Form stays null because no form was
// given.
TEST(OSCDeviceFormBlockParts, AGivenDeviceThatIsNoOSCDeviceLeavesNoDevice) {
    auto plain = TIaAObject::Create<devtest::TTestDevice>(devtest::TestInfo());
    auto model = TIaAObject::Create<TOSCDeviceFormBlock>(
        nullptr, static_cast<IDevice*>(plain.get()), nullptr, nullptr, nullptr);
    EXPECT_EQ(model->Device(), nullptr);
    EXPECT_EQ(model->MethodReceiver(), nullptr);
    EXPECT_FALSE(IntfPtr<IInterface>(static_cast<IXMLPersist*>(model.get())).As<IDevice>());
    ASSERT_TRUE(model->Instance());
    EXPECT_FALSE(model->Form());
}

// The instance and the device share one message server. msgDeviceBlockChanged carries an
// IInstance** in p[0], and msgDevEvent carries the device pointer and the int value.
TEST(OSCDeviceFormBlockParts, NotifyChangedClearAndDeviceEvents) {
    auto model = TIaAObject::Create<TTestModel>(nullptr, static_cast<IInstForm*>(nullptr));
    IntfPtr<IMsgServer> server = model->Instance()->MsgServer();
    EXPECT_EQ(server.get(), model->Device()->GetMsgServer().get());
    test::TMsgRecorder rec(server.get(), {msgDeviceBlockChanged});
    IInstance* seen = nullptr;
    rec.OnMessage = [&](const TGUID&, TMsgParams p) { seen = *static_cast<IInstance**>(p[0]); };
    model->NotifyChanged();
    EXPECT_EQ(rec.Count(msgDeviceBlockChanged), 1);
    EXPECT_EQ(seen, model->Instance());
    IDevice* dev = model->Device();
    for (int v : {7, -3})
        server->NotifyMsg(nullptr, msgDevEvent, {&dev, &v});
    EXPECT_EQ(model->Events, (std::vector<int>{7, -3}));
    auto child = TIaAObject::Create<TOSCDeviceFormBlock>(nullptr, static_cast<IInstForm*>(nullptr));
    model->Instance()->AddChild(child->Instance());
    EXPECT_EQ(model->Instance()->ChildsCount(), 1);
    // Clear removes the child added above, taking ChildsCount from 1 to 0.
    model->Clear();
    EXPECT_EQ(model->Instance()->ChildsCount(), 0);
}

// Exactly two msgNameChanged per rename, one from the side renamed and one from the side that
// follows. A loop would produce more than 2 and then 4.
TEST(OSCDeviceFormBlockParts, NamesFollowEachOtherBothWaysWithoutALoop) {
    auto model = TIaAObject::Create<TOSCDeviceFormBlock>(nullptr, static_cast<IInstForm*>(nullptr));
    test::TMsgRecorder rec(model->Instance()->MsgServer().get(), {msgNameChanged});
    model->Device()->SetName(QStringLiteral("Amp rack"));
    EXPECT_EQ(model->Instance()->Name(), QStringLiteral("Amp rack"));
    EXPECT_EQ(rec.Count(msgNameChanged), 2); // the device's, then the instance's
    model->Instance()->SetName(QStringLiteral("Delay line"));
    EXPECT_EQ(model->Device()->Name(), QStringLiteral("Delay line"));
    EXPECT_EQ(rec.Count(msgNameChanged), 4);
}

// Two rounds show that a reconnection registers again exactly once: each Connect adds "/osc/add 0"
// and "/test/after", and each Disconnect adds "/osc/del 0".
TEST_F(OSCDeviceFormBlock, OneRegistrationPerConnectionAndOneRemovalPerDisconnection) {
    TTestModel* model = Make();
    IDevice* dev = model->Device();
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(dev->Connect());
        ASSERT_TRUE(HeardLast(QStringLiteral("/test/after"))) << round;
        dev->Disconnect();
        ASSERT_TRUE(HeardLast(QStringLiteral("/osc/del 0"))) << round;
    }
    EXPECT_EQ(
        Heard().join(QLatin1Char(',')),
        QStringLiteral("/osc/add 0,/test/after,/osc/del 0,/osc/add 0,/test/after,/osc/del 0"));
}

// Synchronize leaves the device connected, but even ListenerGapMs + 100 ms later the block has
// sent nothing.
TEST_F(OSCDeviceFormBlock, NothingWhileTheDeviceSynchronises) {
    TTestModel* model = Make();
    model->Device()->Synchronize(soDevice);
    EXPECT_TRUE(model->Device()->IsConnected());
    PumpFor(TOSCDeviceFormBlock::ListenerGapMs + 100);
    EXPECT_EQ(Heard(), QStringList());
}

// Heard "/osc/add 0" at time zero. ListenerGapMs - 1 ms is not enough, and one more millisecond
// sends "/test/after". A connection dropped 50 ms in sends no "/test/after", nor does releasing
// the model.
TEST_F(OSCDeviceFormBlock, TheGapAfterTheRegistrationRunsOnTheClock) {
    korvel::test::TFakeClock clock;
    TTestModel* model = Make();
    // The pause between packets runs on the clock too: the link sends without it.
    Link->GetOSCServer()->SetOSCTxDelay(0);
    ASSERT_TRUE(model->Device()->Connect());
    ASSERT_TRUE(HeardLast(QStringLiteral("/osc/add 0")));
    clock.Advance(TOSCDeviceFormBlock::ListenerGapMs - 1);
    // Gives any due work the chance to reach the simulator before checking that nothing new
    // arrived.
    PumpFor(30);
    EXPECT_EQ(Heard().join(QLatin1Char(',')), QStringLiteral("/osc/add 0"));
    clock.Advance(1);
    EXPECT_TRUE(HeardLast(QStringLiteral("/test/after")));
    // A disconnection inside the gap drops what was to follow.
    model->Device()->Disconnect();
    ASSERT_TRUE(model->Device()->Connect());
    clock.Advance(50);
    model->Device()->Disconnect();
    clock.Advance(TOSCDeviceFormBlock::ListenerGapMs);
    ASSERT_TRUE(HeardLast(QStringLiteral("/osc/del 0")));
    EXPECT_EQ(Heard().join(QLatin1Char(',')),
              QStringLiteral("/osc/add 0,/test/after,/osc/del 0,/osc/add 0,/osc/del 0"));
    // So does the model's going.
    ASSERT_TRUE(model->Device()->Connect());
    ASSERT_TRUE(HeardLast(QStringLiteral("/osc/add 0")));
    Model.reset();
    // Releasing the model cancels its pending gap timer.
    EXPECT_EQ(clock.TimerCount(), 0);
    clock.Advance(TOSCDeviceFormBlock::ListenerGapMs);
    PumpFor(30);
    // Only the first connection's "/test/after" is ever heard.
    EXPECT_EQ(Heard().count(QStringLiteral("/test/after")), 1);
}

// Each of the bank's three queries and the registration are heard exactly once, with "getNames"
// sent before "onstart/get". The name of the last preset is then awaited for up to 10000 ms.
TEST_F(OSCDeviceFormBlock, ABankAsksItsQuestionsOnConnection) {
    Sim.EnablePresets(4);
    Make<TBankModel>();
    ASSERT_TRUE(Model->Device()->Connect());
    ASSERT_TRUE(HeardLast(QStringLiteral("/test/after")));
    const QStringList heard = Heard();
    for (const char* a :
         {"/presets/edit/getNames", "/presets/edit/exec/get", "/presets/onstart/get", "/osc/add 0"})
        EXPECT_EQ(heard.count(QString::fromLatin1(a)), 1) << a;
    EXPECT_LT(heard.indexOf(QStringLiteral("/presets/edit/getNames")),
              heard.indexOf(QStringLiteral("/presets/onstart/get")));
    IntfPtr<IPreseteable> bank = FindPreseteable(Model->Device());
    ASSERT_TRUE(bank);
    EXPECT_TRUE(
        PumpUntil([&] { return bank->getPresets(3)->Name() == QStringLiteral("Dev 4"); }, 10000));
}

} // namespace
