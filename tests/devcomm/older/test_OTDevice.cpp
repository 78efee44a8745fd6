// Older-protocol devices as IDevice: discovery rules, the device-class list, presets and
// commands against a simulated device (own network namespace), and the legacy firmware update
// with its continuation under OSC, its time-out and its cancel.
#include "DeviceTestSupport.h"
#include "FirmwareTestFiles.h"
#include "OSCDeviceTestSupport.h"
#include "OSCSimDevice.h"
#include "OlderSimDevice.h"
#include "ProgressWindowOperator.h"

#include "devcomm/DeviceFunctions.h"
#include "devcomm/older/OTDevice.h"
#include "devcomm/older/OTServer.h"
#include "foundation/ProgressManager.h"
#include "foundation/WaitLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TimingOverride.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

using namespace korvel;
using korvel::test::WaitFor;
using namespace korvel::devtest;

namespace {

// Quick repetitions, but forty of them before the device counts as lost: the simulated link
// loses nothing here, and on a loaded machine a second without a turn for the GUI thread (which
// carries every datagram of the older devices) must not pass for a device gone silent.
constexpr TOTClientTiming kFast{/*ResendMs*/ 100, /*MaxRetransmissions*/ 40, /*IdleMs*/ 3000, 1, 1};
// The serial number shared by the simulated device and every device the tests create, so that a
// device created under the newer layer is taken as the one an update continues with.
const QString kSimPhy = QStringLiteral("02-00-00-AB-CD-EF");

// A model class of the tests; its type number has bit 7 set.
class TOTDevice_Test : public TOTDevice {
public:
    using TOTDevice::TOTDevice;
    // Static so the class list can read the type without an instance. Without bit 7 the type is 5,
    // and the own firmware file is named for that, updater5.dest.
    static TOTDeviceType ClassTipo() { return 0x85; }
    TOTDeviceType getTipo() override { return ClassTipo(); }
    QString getDevName() override { return QStringLiteral("Test Old"); }
    // What getLatestVersion reports. FillReply puts version 1 in the reply, so the default of 1
    // counts as up to date, and setting it to 2 makes the device need an update.
    int Latest = 1;

protected:
    int getLatestVersion() override { return Latest; }
};

// A second model class of type 5, which is the low byte of 0x0105. It shows that the class list
// matches on the low byte and that 5 and 0x85 are told apart.
class TOTDevice_Other : public TOTDevice {
public:
    using TOTDevice::TOTDevice;
    static TOTDeviceType ClassTipo() { return 5; }
    TOTDeviceType getTipo() override { return ClassTipo(); }
};

// A device of the newer layer under a serial number of the test's choice.
class TNewLayerDevice : public TTestDevice {
public:
    // Built from the test info of type 0x85, then given the chosen serial number so the device
    // server finds it under that number. Continued counts the calls that hand an older-protocol
    // update over to this layer.
    explicit TNewLayerDevice(const QString& ASerial) : TTestDevice(TestInfo(0x85)) {
        FSerialNumber = ASerial;
    }
    void UpdateContinueFromOldOTDevice() override { ++Continued; }
    int Continued = 0;
};

// The baseline reply that the tests change one field at a time. Boot version 14 with vDisp equal
// to the latest version is the only connectable case in the version table. numConfig 255 reads
// back as no preset being edited (-1). info becomes the Name and grupo the Group.
void FillReply(pkt_respuestaDiscover& r) {
    r.vProt = 9;
    r.dispIP = older_sim::kDeviceIPValue;
    r.SubnetMask = 0xFFFFFF00;
    r.vBootloader = 14;
    r.vDisp = 1;
    r.vHardware = 255;
    r.dispType = 0x85;
    r.numConfig = 255;
    r.grupo = QStringLiteral("Stage");
    r.info = QStringLiteral("Left");
}

class OTDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeOTServer(); }
    // The device goes before the server is finalized, and the firmware folder and class list are
    // cleared so no later test inherits them. The wait's predicate is never true, so it runs its
    // whole span and lets queued events settle.
    void TearDown() override {
        Dev.reset();
        FinalizeOTServer();
        WaitProcessingMessages([] { return false; }, 20);
        SetFirmwareFolder(QString());
        GetOTDeviceClassList().Clear();
    }
    // Keeps the device in Dev so that TearDown releases it before the server is finalized.
    IntfPtr<TOTDevice_Test> Make() {
        Dev = TIaAObject::Create<TOTDevice_Test>(kSimPhy, kFast);
        return Dev;
    }

    // Gives every device created in a test the fast client timing. Single tests call Change on it
    // to set ReturnTimeoutMs.
    korvel::test::TTimingOverride<TOTDeviceTiming> Timings{
        [](TOTDeviceTiming& t) { t.Client = kFast; }};
    IntfPtr<TOTDevice_Test> Dev;
    korvel::test::TRecordingDialogs Dialogs;

private:
};

// ---- without a network ------------------------------------------------------------------

TEST_F(OTDeviceTest, DiscoveryReplyGivesNameGroupPresetAndPasswordFlags) {
    // Each row changes the baseline reply through Change and lists what the IDevice facade must
    // then report. A never-configured device falls back to its serial number and "Default Group",
    // and an empty group reads "No Group". A memory-not-valid value of 2 reports password flags of
    // 0. A name is cut at an embedded zero.
    struct Case {
        const char* What;
        std::function<void(pkt_respuestaDiscover&)> Change;
        QString Name, Group;
        int Editing;
        std::uint32_t Flags;
        bool ConnectedToAnother;
    } cases[] = {
        {"plain", [](auto&) {}, "Left", "Stage", -1, 0x11, false},
        {"never configured", [](auto& r) { r.primeraVez = 1; }, kSimPhy, "Default Group", -1, 0x11,
         false},
        {"empty group", [](auto& r) { r.grupo.clear(); }, "Left", "No Group", -1, 0x11, false},
        {"preset 3 edited", [](auto& r) { r.numConfig = 3; }, "Left", "Stage", 3, 0x11, false},
        {"memory not valid", [](auto& r) { r.memInv = 2; }, "Left", "Stage", -1, 0, false},
        {"held by another", [](auto& r) { r.yaConectado = 1; }, "Left", "Stage", -1, 0x11, true},
        {"text ends at its zero",
         [](auto& r) { r.info = QStringLiteral("Ri") + QChar(0) + QStringLiteral("ght"); }, "Ri",
         "Stage", -1, 0x11, false},
    };
    for (const Case& c : cases) {
        auto dev = TIaAObject::Create<TOTDevice_Test>(kSimPhy, kFast);
        // Set first, so that the check that a reply clears it means something.
        dev->SetNotResponding(true);
        pkt_respuestaDiscover r;
        FillReply(r);
        // Nonzero so that the "memory not valid" row can show the flags being reported as 0.
        r.flagsPassword = 0x11;
        c.Change(r);
        dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
        IDevice* d = dev.get();
        EXPECT_EQ(d->Name(), c.Name) << c.What;
        EXPECT_EQ(d->Group(), c.Group) << c.What;
        EXPECT_EQ(dev->EditingPreset(), c.Editing) << c.What;
        EXPECT_EQ(d->GetPasswordFlags(), c.Flags) << c.What;
        EXPECT_EQ(d->IsConnectedToAnother(), c.ConnectedToAnother) << c.What;
        EXPECT_FALSE(d->IsNotResponding()) << c.What;
        EXPECT_EQ(d->SerialNumber(), kSimPhy) << c.What;
        // Compared with r after the row's change, so MemoryState echoes whatever memInv the reply
        // carried.
        EXPECT_EQ(d->MemoryState(), r.memInv) << c.What;
    }
}

// A boot version above 14, or an application version above the latest, marks the device
// super-updated. Either one below marks it not updated. For example, boot 13 with vDisp 4 and
// latest 4 is not updated. In every case, only a device with neither bit is connectable and
// version OK.
TEST_F(OTDeviceTest, VersionsGiveTheStateBits) {
    struct Case {
        std::uint16_t Boot;
        std::uint8_t Disp;
        int Latest;
        bool Super, NotUpdated, Connectable;
    } cases[] = {
        {14, 4, 4, false, false, true}, {15, 4, 4, true, false, false},
        {14, 5, 4, true, false, false}, {13, 4, 4, false, true, false},
        {14, 3, 4, false, true, false},
    };
    for (const Case& c : cases) {
        auto dev = TIaAObject::Create<TOTDevice_Test>(kSimPhy, kFast);
        dev->Latest = c.Latest;
        pkt_respuestaDiscover r;
        FillReply(r);
        r.vBootloader = c.Boot;
        r.vDisp = c.Disp;
        dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
        IDevice* d = dev.get();
        const TDeviceState s = d->State();
        EXPECT_EQ(s.contains(dsIsSuperUpdated), c.Super) << c.Boot << "/" << int(c.Disp);
        EXPECT_EQ(s.contains(dsIsNotUpdated), c.NotUpdated) << c.Boot << "/" << int(c.Disp);
        EXPECT_EQ(d->IsConnectable(), c.Connectable) << c.Boot << "/" << int(c.Disp);
        EXPECT_EQ(s.contains(dsIsNotConnectable), !c.Connectable);
        EXPECT_EQ(d->IsVersionOK(), !c.Super && !c.NotUpdated);
        // VApp is built from vDisp alone, so vDisp 4 gives "4.0.0".
        EXPECT_EQ(d->VApp(), QString::number(c.Disp) + ".0.0");
    }
}

// Nothing is discovered here, so these answers come from the model class and the facade, not from
// a device reply.
TEST_F(OTDeviceTest, FacadeAnswersAsAnIDevice) {
    auto dev = Make();
    IntfPtr<IDevice> d = dev.As<IDevice>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->VAppCurrent(), QStringLiteral("9.51.0"));
    EXPECT_EQ(d->NameType(), QStringLiteral("Test Old"));
    EXPECT_EQ(d->GetDevType(), 0x85);
    EXPECT_EQ(d->GetDeviceObject(), dev.get());
    EXPECT_EQ(d->HW_IntfCount(), 1);
    ASSERT_TRUE(d->getHwIntf(0));
    // An index past the one interface yields the same Ethernet interface as index 0.
    EXPECT_TRUE(SameIntfObject(d->getHwIntf(7), d->getHwIntf(0)));
    EXPECT_TRUE(d->getHwIntfByMedia(QStringLiteral("Ethernet")));
    EXPECT_FALSE(d->getHwIntfByMedia(QStringLiteral("USB")));
    EXPECT_EQ(d->getHwIntf(0)->DeviceOwner(), d.get());
    EXPECT_TRUE(d->CanReachDevice());
    EXPECT_EQ(d->StringsCount(), 0);

    // Password flags and options go to the device's message server.
    std::vector<TGUID> heard;
    // The owner groups the handlers so one UnregisterMsgOwner call removes all three at the end.
    TMsgOwner owner(&heard);
    for (const TGUID& t : {msgDevPasswordFlags, msgDevOptions, msgDevPasswordSet})
        d->GetMsgServer()->RegisterMsgHandler(
            t, [&](IMsgServer*, const TGUID& type, void*, TMsgParams) { heard.push_back(type); },
            owner, nullptr);
    // Expected: the flags message once, because the second call changes nothing; the options
    // message twice; the password message once. The order is the order of the calls.
    d->SetPasswordFlags(4);
    d->SetPasswordFlags(4); // unchanged: nothing
    d->SetOptions(1);
    d->SetOptions(1); // always sent
    d->SetPassword(QStringLiteral("1234"), 4);
    EXPECT_EQ(heard, (std::vector<TGUID>{msgDevPasswordFlags, msgDevOptions, msgDevOptions,
                                         msgDevPasswordSet}));
    d->GetMsgServer()->UnregisterMsgOwner(owner);
}

// The low byte picks the class: 0x0105 gives TOTDevice_Other, 0x85 gives TOTDevice_Test, and 6 has
// no class, so null is returned. The server's creation function takes the type first and the
// serial number second.
TEST_F(OTDeviceTest, ClassListCreatesByTheLowByteOfTheType) {
    auto& list = GetOTDeviceClassList();
    list.Add(OTDeviceClassOf<TOTDevice_Other>("TOTDevice_Other"));
    list.Add(OTDeviceClassOf<TOTDevice_Test>("TOTDevice_Test"));
    auto a = TOTDevice::CreateFromType(kSimPhy, 0x0105);
    ASSERT_TRUE(a);
    EXPECT_TRUE(dynamic_cast<TOTDevice_Other*>(a.get()));
    EXPECT_EQ(a->SerialNumber(), kSimPhy);
    auto b = TOTDevice::CreateFromType(kSimPhy, 0x85);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getTipo(), 0x85);
    EXPECT_FALSE(TOTDevice::CreateFromType(kSimPhy, 6));
    // Discovery of the older protocol creates through the list.
    auto viaServer = OTCreateDeviceFromType(5, kSimPhy);
    EXPECT_TRUE(dynamic_cast<TOTDevice_Other*>(viaServer.get()));
    EXPECT_FALSE(OTCreateDeviceFromType(6, kSimPhy));
}

// Connect is never called, so the write is refused before anything is queued.
TEST_F(OTDeviceTest, PresetOfADisconnectedDeviceIsNotWritten) {
    auto dev = Make();
    {
        pkt_respuestaDiscover r;
        FillReply(r);
        dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
    }
    EXPECT_FALSE(dev->enviaPreset(QByteArray(600, 'p'), 1));
    EXPECT_EQ(dev->TxQueueCount(), 0);
}

// The update needs three files: the own file updater5.dest, which must carry type 0x85;
// updater.dest of type 8; and updaterB.dest of type 2. Each row leaves one missing or wrong. In
// every row the result must be 1 and no connection may be made.
TEST_F(OTDeviceTest, LegacyUpdateWithMissingOrCorruptFilesSendsNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetFirmwareFolder(dir.path());
    auto dev = Make();
    dev->Latest = 2; // the device runs version 1: it needs the update
    {
        pkt_respuestaDiscover r;
        FillReply(r);
        dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
    }
    ASSERT_FALSE(dev->IsVersionOK());
    // Flipping the low bit of the last byte spoils the file while keeping its size.
    const QByteArray corrupt = [] {
        QByteArray f = MakeFirmwareFile(2);
        f[f.size() - 1] = static_cast<char>(f[f.size() - 1] ^ 1);
        return f;
    }();
    // Type and CRC right, but its one record would run into the trailer.
    const QByteArray badRecords = SealFirmwareFile(QByteArray::fromHex("20000000 00001000 20"), 8);
    struct Case {
        const char* What;
        QByteArray Own, Updater, UpdaterB;
    } cases[] = {
        {"none", {}, {}, {}},
        {"updater records malformed", MakeFirmwareFile(0x85), badRecords, MakeFirmwareFile(2)},
        {"own file missing", {}, MakeFirmwareFile(8), MakeFirmwareFile(2)},
        // The own file is named after the type without bit 7 but must carry the whole byte.
        {"own file without bit 7", MakeFirmwareFile(5), MakeFirmwareFile(8), MakeFirmwareFile(2)},
        {"updaterB corrupt", MakeFirmwareFile(0x85), MakeFirmwareFile(8), corrupt},
        {"updater of the B kind", MakeFirmwareFile(0x85), MakeFirmwareFile(2), MakeFirmwareFile(2)},
    };
    for (const Case& c : cases) {
        // Each row starts from an empty folder so that files from the previous row cannot make it
        // pass or fail.
        for (const char* n : {"updater5.dest", "updater.dest", "updaterB.dest"})
            QFile::remove(dir.filePath(n));
        if (!c.Own.isEmpty()) WriteTestFile(dir.path(), "updater5.dest", c.Own);
        if (!c.Updater.isEmpty()) WriteTestFile(dir.path(), "updater.dest", c.Updater);
        if (!c.UpdaterB.isEmpty()) WriteTestFile(dir.path(), "updaterB.dest", c.UpdaterB);
        EXPECT_EQ(UpdateLegacyFirmware(dev.get()), 1) << c.What;
        EXPECT_FALSE(dev->TOTClient::IsConnected()) << c.What; // never connected
    }
    // Through IDevice the failure reaches the operator.
    Dialogs.Clear();
    IDevice* d = dev.get();
    // The folder still holds the last row's files, whose updater is of the wrong kind, so the
    // update fails and the facade reports it in a dialog.
    d->Update();
    EXPECT_EQ(Dialogs.Told(),
              QStringList{QStringLiteral("Error ocurred while updating the device.")});
    EXPECT_FALSE(d->IsUpdating());
}

// A device that is version OK gets 0 without touching any file, which the nonexistent folder
// proves. Once the reply reports lost memory, the update is needed, finds no files and fails with
// 1.
TEST_F(OTDeviceTest, UpToDateDeviceNeedsNoLegacyUpdate) {
    auto dev = Make();
    {
        pkt_respuestaDiscover r;
        FillReply(r);
        dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
    }
    ASSERT_TRUE(dev->IsVersionOK());
    SetFirmwareFolder(QStringLiteral("/nonexistent"));
    EXPECT_EQ(UpdateLegacyFirmware(dev.get()), 0);
    pkt_respuestaDiscover r;
    FillReply(r);
    r.memInv = 1; // but a lost memory does
    dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
    EXPECT_EQ(UpdateLegacyFirmware(dev.get()), 1);
}

TEST_F(OTDeviceTest, OSCContinuationWaitsForTheNewerDeviceWithinATimeLimit) {
    IOT_Server* server = GetOTServer();
    ASSERT_TRUE(server);
    // An older-protocol device under that serial number is not the one awaited.
    auto old = Make();
    // Registered before the wait so the wait has to pass over it: a device of the older protocol
    // does not match, even under the same serial number.
    server->AddDevice(old.get());
    auto newer = TIaAObject::Create<TNewLayerDevice>(kSimPhy);
    // The timer's lambda captures locals by reference. Tying it to this object drops it if the
    // test ends before it fires.
    QObject timers; // the timer below dies with the test
    QTimer::singleShot(50, &timers, [&] { server->AddDevice(newer.get()); });
    Timings.Change([](TOTDeviceTiming& t) { t.ReturnTimeoutMs = 20000; });
    // The newer device appears after about 50 ms, well inside the 20 s limit. The call succeeds
    // and hands over to that device exactly once.
    EXPECT_TRUE(TOTDevice::StartOSCUpdate(kSimPhy));
    EXPECT_EQ(newer->Continued, 1);

    // Never seen: the wait ends and says so.
    Timings.Change([](TOTDeviceTiming& t) { t.ReturnTimeoutMs = 150; });
    EXPECT_FALSE(TOTDevice::StartOSCUpdate(QStringLiteral("02-00-00-00-00-01")));
    server->RemoveDevice(newer.get());
    server->RemoveDevice(old.get());
}

// The interrupt comes at 30 ms, the confirmation is answered Yes, and the wait must fail before
// the device shows up at 300 ms.
TEST_F(OTDeviceTest, OSCContinuationCancelledByTheOperatorFails) {
    IOT_Server* server = GetOTServer();
    auto newer = TIaAObject::Create<TNewLayerDevice>(kSimPhy);
    auto pm = GetProgressManager();
    auto* manager = dynamic_cast<TProgressManager*>(pm.get());
    ASSERT_TRUE(manager);
    Dialogs.Script({TDialogAnswer::Yes});
    QObject timers; // the timers below die with the test
    QTimer::singleShot(30, &timers, [&] { manager->RequestInterrupt(); });
    // Had the cancel been lost, the device appearing later would be updated.
    QTimer::singleShot(300, &timers, [&] { server->AddDevice(newer.get()); });
    Timings.Change([](TOTDeviceTiming& t) { t.ReturnTimeoutMs = 5000; });
    EXPECT_FALSE(TOTDevice::StartOSCUpdate(kSimPhy));
    EXPECT_EQ(Dialogs.Asked(),
              QStringList{QStringLiteral("Are you sure you want to cancel the update?")});
    EXPECT_EQ(newer->Continued, 0);
    // Runs the loop past the 300 ms timer so the late AddDevice happens before RemoveDevice undoes
    // it.
    WaitProcessingMessages([] { return false; }, 400);
    server->RemoveDevice(newer.get());
}

// ---- against the simulated device ---------------------------------------------------------

class OTDeviceSim : public OTDeviceTest {
protected:
    // A simulated device of type 0x85 in its own network namespace. Where namespaces cannot be
    // made, the test is skipped instead of failing.
    void SetUp() override {
        OTDeviceTest::SetUp();
        Sim = std::make_unique<older_sim::TSimOlderDevice>(0x85, older_sim::TRelayConfig{});
        QString why;
        if (!Sim->Start(why)) GTEST_SKIP() << "no network namespaces here: " << why.toStdString();
    }
    // The device is released, and its queued messages are processed, while the simulator is still
    // up; only then is the simulator stopped.
    void TearDown() override {
        Dev.reset();
        WaitProcessingMessages([] { return false; }, 20);
        Sim.reset();
        OTDeviceTest::TearDown();
    }
    // Picks out the datagrams the simulator received with the given command code, in the order
    // they arrived.
    std::vector<older_sim::TReceived> Of(std::uint16_t AOrden) {
        std::vector<older_sim::TReceived> r;
        for (auto& g : Sim->Delivered())
            if (g.orden == AOrden) r.push_back(g);
        return r;
    }
    std::unique_ptr<older_sim::TSimOlderDevice> Sim;
};

// 600 bytes are sent as 256, 256 and 88 bytes at offsets 0, 256 and 512. The i*7 pattern makes a
// misplaced or reordered chunk show up in the joined bytes.
TEST_F(OTDeviceSim, PresetIsWrittenIn256ByteChunks) {
    auto dev = Make();
    {
        pkt_respuestaDiscover r;
        FillReply(r);
        dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
    }
    ASSERT_TRUE(dev->Connect());
    QByteArray preset(600, '\0');
    for (int i = 0; i < preset.size(); ++i)
        preset[i] = static_cast<char>(i * 7);
    EXPECT_TRUE(dev->enviaPreset(preset, 4));
    const auto writes = Of(ordEscrituraDatos);
    ASSERT_EQ(writes.size(), 3u);
    const std::uint32_t dirs[] = {0, 256, 512};
    const std::uint16_t sizes[] = {256, 256, 88};
    QByteArray joined;
    for (int i = 0; i < 3; ++i) {
        auto p = CreatePacket(writes[i].packet);
        auto* w = dynamic_cast<pkt_escrituraDatos*>(p.get());
        ASSERT_TRUE(w);
        // memoria carries the preset number passed to enviaPreset, and tipo is 2 for every chunk.
        EXPECT_EQ(w->memoria, 4);
        EXPECT_EQ(w->tipo, 2);
        EXPECT_EQ(w->dir, dirs[i]);
        EXPECT_EQ(w->numDatos, sizes[i]);
        joined += w->AdditionalData.left(w->numDatos);
    }
    EXPECT_EQ(joined, preset);
}

// Expected (numConfig, whatToDo) pairs, in order: the time stamp gives (0,4), ExecutePreset(2)
// gives (2,2), SavePreset(-1) gives (-1,4), SavePreset(3) gives (3,3) and SetEditingPreset(1)
// gives (1,5). ExecutePreset(-1) and SetEditingPreset(-2) send nothing.
TEST_F(OTDeviceSim, PresetCommandsCarryTheTimeStampAndNamesGoAsChangeDevInfo) {
    auto dev = Make();
    {
        pkt_respuestaDiscover r;
        FillReply(r);
        dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
    }
    ASSERT_TRUE(dev->Connect());
    const double stamp = 46000.25;
    dev->SetTimeStamp(stamp);
    dev->ExecutePreset(2);
    dev->ExecutePreset(-1); // nothing
    dev->SavePreset(-1);
    dev->SavePreset(3);
    dev->SetEditingPreset(-2); // nothing
    dev->SetEditingPreset(1);
    IDevice* d = dev.get();
    int refreshes = 0;
    // Each real change of name or group raises one refresh, so the repeated name adds none and the
    // total is 2.
    dev->SetOnDeviceNotify([&](TOTClient*, TOTDeviceEvent e) { refreshes += e == deRefresh; });
    d->SetName(QStringLiteral("Right"));
    d->SetName(QStringLiteral("Right")); // unchanged: nothing
    d->SetGroup(QStringLiteral("FOH"));
    // The name and group packets arrive asynchronously, so the test waits for both before it
    // counts.
    ASSERT_TRUE(WaitFor([&] { return Of(ordCambiaInfo).size() == 2; }));
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(dev->EditingPreset(), 1);

    std::uint64_t bits = 0;
    // The double's bit pattern is split into a high and a low 32-bit word, and every config packet
    // carries both.
    std::memcpy(&bits, &stamp, sizeof bits);
    const auto configs = Of(ordCambiaConfig);
    const std::pair<int, int> expected[] = {{0, 4}, {2, 2}, {-1, 4}, {3, 3}, {1, 5}};
    // The first is the time stamp's own.
    ASSERT_EQ(configs.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        auto p = CreatePacket(configs[i].packet);
        auto* c = dynamic_cast<pkt_cambiaConfig*>(p.get());
        ASSERT_TRUE(c);
        EXPECT_EQ(c->numConfig, expected[i].first) << i;
        EXPECT_EQ(c->whatToDo, expected[i].second) << i;
        EXPECT_EQ(c->newTimeStampHW, static_cast<std::uint32_t>(bits >> 32)) << i;
        EXPECT_EQ(c->newTimeStampLW, static_cast<std::uint32_t>(bits)) << i;
    }
    const auto infos = Of(ordCambiaInfo);
    auto p0 = CreatePacket(infos[0].packet);
    auto p1 = CreatePacket(infos[1].packet);
    auto* i0 = dynamic_cast<pkt_cambiaInfo*>(p0.get());
    auto* i1 = dynamic_cast<pkt_cambiaInfo*>(p1.get());
    ASSERT_TRUE(i0 && i1);
    // tipoInfo 1 carries the new name in info with group empty; tipoInfo 2 carries the new group
    // in group with info empty.
    EXPECT_EQ(i0->tipoInfo, 1u);
    EXPECT_EQ(i0->info, QStringLiteral("Right"));
    EXPECT_TRUE(i0->group.isEmpty());
    EXPECT_EQ(i1->tipoInfo, 2u);
    EXPECT_TRUE(i1->info.isEmpty());
    EXPECT_EQ(i1->group, QStringLiteral("FOH"));
}

TEST_F(OTDeviceSim, LegacyUpdateSendsTheUpdaterAndContinuesWithTheNewerDevice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetFirmwareFolder(dir.path());
    // A type 8 updater with a 40-byte payload. The reply's memory state is not 3, so this file is
    // the one chosen.
    const QByteArray updater = MakeFirmwareFile(8, QByteArray(40, 'u'));
    ASSERT_TRUE(WriteTestFile(dir.path(), "updater5.dest", MakeFirmwareFile(0x85)));
    ASSERT_TRUE(WriteTestFile(dir.path(), "updater.dest", updater));
    ASSERT_TRUE(WriteTestFile(dir.path(), "updaterB.dest", MakeFirmwareFile(2)));
    auto dev = Make();
    dev->Latest = 2;
    {
        pkt_respuestaDiscover r;
        FillReply(r);
        dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
    }

    IOT_Server* server = GetOTServer();
    auto newer = TIaAObject::Create<TNewLayerDevice>(kSimPhy);
    bool resetSeen = false;
    // The rebooted device announces itself once the old one has been reset.
    QTimer poll;
    // Polled every 5 ms. The newer device is added only once a reset datagram has arrived, as a
    // rebooted device would appear.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!resetSeen && !Of(ordReset).empty()) {
            resetSeen = true;
            server->AddDevice(newer.get());
        }
    });
    poll.start(5);
    Timings.Change([](TOTDeviceTiming& t) { t.ReturnTimeoutMs = 20000; });
    // 0 means the updater was sent and the update went on under the newer layer, as Continued
    // shows.
    EXPECT_EQ(UpdateLegacyFirmware(dev.get()), 0);
    EXPECT_EQ(newer->Continued, 1);
    const auto updates = Of(ordUpdate);
    ASSERT_FALSE(updates.empty());
    // The first update packet announces the transfer: status 1, version 0 and the payload's byte
    // count. The 40 bytes then go in ceil(40/16) = 3 record packets.
    auto first = CreatePacket(updates[0].packet);
    auto* u = dynamic_cast<pkt_update*>(first.get());
    ASSERT_TRUE(u);
    EXPECT_EQ(u->status, 1u);
    EXPECT_EQ(u->newVersion, 0u);       // "updater.dest" for a device whose memory is not 3
    EXPECT_EQ(u->numBytes, 40u);        // that file's payload count
    EXPECT_EQ(updates.size(), 1u + 3u); // three records of 16 bytes
    server->RemoveDevice(newer.get());
}

// The operator at the progress window during a legacy update against the simulated device:
// the programs' own window, closed as from its title bar, the question answered at the dialogs.
class OTDeviceSimUpdateCancel : public OTDeviceSim {
protected:
    // Returns early when the base SetUp skipped, so no files are written for a test that will not
    // run. 640 bytes at 16 per record give 40 record packets.
    void SetUp() override {
        OTDeviceSim::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(Folder.isValid());
        SetFirmwareFolder(Folder.path());
        // The updater goes as 40 records, one packet each.
        ASSERT_TRUE(WriteTestFile(Folder.path(), "updater5.dest", MakeFirmwareFile(0x85)));
        ASSERT_TRUE(WriteTestFile(Folder.path(), "updater.dest",
                                  MakeFirmwareFile(8, QByteArray(640, 'u'))));
        ASSERT_TRUE(WriteTestFile(Folder.path(), "updaterB.dest", MakeFirmwareFile(2)));
        // Long enough that a wait the cancel did not end would see the device come back.
        Timings.Change([](TOTDeviceTiming& t) { t.ReturnTimeoutMs = 20000; });
    }
    void TearDown() override {
        Operator.stop();
        OTDeviceSim::TearDown();
    }
    // Counts only the datagrams from index AFrom on, so each loop row sees its own traffic and not
    // that of earlier rows.
    std::size_t UpdatesSince(std::size_t AFrom) {
        const auto all = Sim->Delivered();
        std::size_t n = 0;
        for (std::size_t i = AFrom; i < all.size(); ++i)
            n += all[i].orden == ordUpdate;
        return n;
    }
    bool ResetSince(std::size_t AFrom) {
        const auto all = Sim->Delivered();
        for (std::size_t i = AFrom; i < all.size(); ++i)
            if (all[i].orden == ordReset) return true;
        return false;
    }

    QTemporaryDir Folder;
    // The device layer's times on the one clock, running with the simulated device's.
    korvel::test::TFakeClock Clock{korvel::test::TFakeClock::Running};
    TProgressWindowOperator Window;
    QTimer Operator;
};

// In the sending phase the window is closed once two update packets have gone. In the waiting
// phase it is closed once the caption shows the wait for the device. Yes confirms the cancel, No
// carries on.
TEST_F(OTDeviceSimUpdateCancel,
       TheOperatorsAnswerHoldsWhileTheUpdaterGoesAndWhileTheDeviceIsAwaited) {
    enum TPhase { Sending, WaitingForTheDevice };
    struct Case {
        TPhase Phase;
        TDialogAnswer Answer;
    } cases[] = {
        {Sending, TDialogAnswer::Yes},
        {Sending, TDialogAnswer::No},
        {WaitingForTheDevice, TDialogAnswer::Yes},
        {WaitingForTheDevice, TDialogAnswer::No},
    };
    IOT_Server* server = GetOTServer();
    ASSERT_TRUE(server);
    for (const Case& c : cases) {
        // For each row, a fresh device, dialog script and window record; the row's start index in
        // the delivered datagrams is recorded before the update begins.
        const bool yes = c.Answer == TDialogAnswer::Yes;
        SCOPED_TRACE(testing::Message() << (c.Phase == Sending ? "sending" : "waiting") << ", "
                                        << (yes ? "yes" : "no"));
        auto dev = Make();
        dev->Latest = 2; // the device runs version 1: it needs the update
        pkt_respuestaDiscover r;
        FillReply(r);
        dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
        const std::size_t from = Sim->Delivered().size();
        auto newer = TIaAObject::Create<TNewLayerDevice>(kSimPhy);
        Dialogs.Clear();
        Dialogs.Script({c.Answer});
        Window.Clear();
        bool acted = false, added = false;
        // Removes the previous row's lambda, whose captured locals no longer exist.
        QObject::disconnect(&Operator, nullptr, nullptr, nullptr);
        QObject::connect(&Operator, &QTimer::timeout, [&] {
            const bool moment = c.Phase == Sending
                                    ? UpdatesSince(from) == 2 // the announcement and a record
                                    : Window.Caption() == QStringLiteral("Waiting for the device");
            if (!acted && moment) {
                acted = true;
                Window.Close();
            }
            // The device comes back under the newer layer once reset (in the wait, only after
            // the operator has acted: it would be taken had the cancel been lost).
            if (!added && ResetSince(from) && (c.Phase == Sending || acted)) {
                added = true;
                server->AddDevice(newer.get());
            }
        });
        Operator.start(1);
        IDevice* d = dev.get();
        d->Update();
        Operator.stop();

        EXPECT_TRUE(acted) << "the operator never had the moment to close the window";
        EXPECT_EQ(Dialogs.Asked(),
                  QStringList{QStringLiteral("Are you sure you want to cancel the update?")});
        // The window stays visible after the close only when the operator declines the cancel.
        EXPECT_EQ(Window.VisibleAfterClose, !yes);
        // A cancel is reported as the failure it is, and the update does not go on.
        EXPECT_EQ(Dialogs.Told(),
                  yes ? QStringList{QStringLiteral("Error ocurred while updating the device.")}
                      : QStringList{});
        EXPECT_EQ(newer->Continued, yes ? 0 : 1);
        // 41 is the announcement plus 40 records. A cancel confirmed while sending must stop the
        // updater short of that, while a declined one or a cancel during the wait sends it whole.
        if (c.Phase == Sending && yes)
            EXPECT_LT(UpdatesSince(from), 41u) << "the updater went whole";
        else
            EXPECT_EQ(UpdatesSince(from), 41u);
        // The device is reset either way.
        EXPECT_TRUE(WaitFor([&] { return ResetSince(from); }));
        // One window for the whole update.
        Window.ExpectOneWindowForTheWholeUpdate();
        // Whether the update ended, failed or was cancelled, the device no longer reports itself
        // as updating.
        EXPECT_FALSE(d->IsUpdating());
        if (added) server->RemoveDevice(newer.get());
        Dev.reset();
    }
}

// Type 7 is the newer layer's model, so its update reads updater7.dest from the same folder.
TEST_F(OTDeviceSimUpdateCancel, TheUpdateUnderTheNewerLayerGoesOnInTheSameWindow) {
    // The files of the newer layer's model (type 7) beside the older ones.
    ASSERT_TRUE(WriteTestFile(Folder.path(), "updater7.dest", MakeFirmwareFile(7)));
    korvel::simtest::TShortTimings shortTimes;
    IOT_Server* server = GetOTServer();
    ASSERT_TRUE(server);
    // The two rows differ only in a cancel while the newer layer sends its second file. That
    // cancel brings the fatal message and then the general update error.
    const QString kFatal = QStringLiteral(
        "Fatal error while updating the device. Maybe it is corrupted now, or it is not "
        "working.\r\nTry again the update to solve the problem.");
    struct Case {
        const char* What;
        bool Cancel; // the operator cancels while the newer layer's second file goes
        QStringList Told;
    } cases[] = {
        {"to the end", false, {QStringLiteral("The device has been updated successfully.")}},
        {"cancelled under the newer layer",
         true,
         {kFatal, QStringLiteral("Error ocurred while updating the device.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        auto dev = Make();
        dev->Latest = 2;
        pkt_respuestaDiscover r;
        FillReply(r);
        dev->UpdateFromDiscover(r, QStringLiteral("10.77.0.2"));
        const std::size_t from = Sim->Delivered().size();

        // The device as it comes back: an OSC device of the same serial number.
        korvel::simtest::TOSCSimDevice osc;
        // The device comes back as an OSC device under the same serial number. Its strings report
        // an older version than 1.2.3, so it is not version OK and the update goes on there.
        IntfPtr<IDevice> newer = CreateOSCDevice(nullptr, TestInfo(7, QStringLiteral("1.2.3")),
                                                 CreateMsgServer(), {}, CreateOSCMethodReceiver());
        auto link = TIaAObject::Create<korvel::simtest::TSimLinkIntf>(newer.get(), osc.Port());
        newer->AddHwIntf(link.get());
        link->GetOSCServer()->SetOSCTxDelay(0);
        const TStringsData strings{{QStringLiteral("dev_ver"), QStringLiteral("0.9.51")},
                                   {QStringLiteral("app_ver"), QStringLiteral("1.0.0")},
                                   {QStringLiteral("hard_addr"), kSimPhy}};
        newer->RefreshFromNetwork(strings);
        ASSERT_FALSE(newer->IsVersionOK());
        // Each restart command makes the simulated OSC device reboot, as a real one would between
        // files.
        osc.OnRestart = [&](int) { osc.Reboot(); };
        if (c.Cancel)
            osc.OnFirmwareRecord = [&] {
                // Closes the window on the first record of the second file, so the cancel comes
                // mid-transfer under the newer layer.
                if (osc.Firmware.size() == 2 && osc.Firmware.back().Records.size() == 1)
                    Window.Close();
            };

        Dialogs.Clear();
        if (c.Cancel) Dialogs.Script({TDialogAnswer::Yes});
        Window.Clear();
        bool added = false;
        QObject::disconnect(&Operator, nullptr, nullptr, nullptr);
        QObject::connect(&Operator, &QTimer::timeout, [&] {
            // Discovery: the reset device comes back under the newer layer, and again after
            // each restart of its update there.
            if (!added && ResetSince(from)) {
                added = true;
                server->AddDevice(newer.get());
            }
            // A rebooting device is refreshed again so that it reappears, and the update can go on
            // with its next file.
            if (newer->IsRebooting()) newer->RefreshFromNetwork(strings);
        });
        Operator.start(10);
        IDevice* d = dev.get();
        d->Update();
        Operator.stop();

        EXPECT_EQ(Dialogs.Told(), c.Told);
        EXPECT_EQ(Dialogs.Asked().size(), c.Cancel ? 1 : 0);
        // Three files reach the OSC device when the update runs to the end; the cancel stops it
        // after two.
        EXPECT_EQ(osc.Firmware.size(), c.Cancel ? 2u : 3u);
        // One window from the older protocol's updater to the newer layer's last file.
        Window.ExpectOneWindowForTheWholeUpdate();
        EXPECT_FALSE(d->IsUpdating());
        EXPECT_FALSE(newer->IsUpdating());
        if (added) server->RemoveDevice(newer.get());
        // The hooks capture locals of this row, so they are cleared before the devices and link
        // are released.
        osc.OnFirmwareRecord = {};
        osc.OnRestart = {};
        newer.reset();
        link.reset();
        Dev.reset();
    }
}

} // namespace

namespace {

// Registers the model class so the discovered type 0x85 gets a device. Discovery is sent up to 20
// times, each with a 250 ms wait, until the simulator's reply creates the device.
TEST_F(OTDeviceSim, DeviceServerListsOlderDevicesFoundByDiscovery) {
    GetOTDeviceClassList().Add(OTDeviceClassOf<TOTDevice_Test>("TOTDevice_Test"));
    IOT_Server* server = GetOTServer();
    auto notifier = TIaAObject::Create<TRecordingNotifier>();
    server->RegisterDeviceNotification(notifier.get());
    server->SetActive(true);
    for (int i = 0; i < 20 && server->DevicesCount() == 0; ++i) {
        server->SendDiscover();
        WaitFor([&] { return server->DevicesCount() > 0; }, 250);
    }
    ASSERT_EQ(server->DevicesCount(), 1);
    IntfPtr<IDevice> dev = server->getDevicesSN(kSimPhy);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->NameType(), QStringLiteral("Test Old"));
    // Name and group come from the simulated device's own reply.
    EXPECT_EQ(dev->Name(), QStringLiteral("Sim device"));
    EXPECT_EQ(dev->Group(), QStringLiteral("Bench"));
    EXPECT_TRUE(dev->IsVersionOK());
    dev.reset();
    // Deactivating drops the found device, so the notifier sees exactly one add and then one
    // remove.
    server->SetActive(false);
    EXPECT_EQ(server->DevicesCount(), 0);
    ASSERT_EQ(notifier->Notices.size(), 2u);
    EXPECT_EQ(notifier->Notices[0].Notification, dnAdded);
    EXPECT_EQ(notifier->Notices[1].Notification, dnRemoved);
    server->UnregisterDeviceNotification(notifier.get());
}

} // namespace
