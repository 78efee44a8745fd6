// The older-protocol bridges of the Pel and Tramor models as the device server sees them:
// one identity with their newer device, the refresh from discovery, the update veto of the
// Tramor, and the replacement of a Pel bridge whose legacy update failed.
#include "devcomm/Device.h"
#include "devcomm/DeviceFunctions.h"
#include "devcomm/OT.Server.h"
#include "devcomm/older/OTServer.h"
#include "devices/ModelRegistration.h"
#include "devices/Pel3_5.h"
#include "devices/Tramor_Old.h"
#include "foundation/WaitLoop.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Operator.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TimingOverride.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::WaitFor;

namespace {

constexpr TOTClientTiming kFast{100, 10, 3000, 1, 1};
constexpr std::uint32_t kIP = 0x0A000005; // 10.0.0.5

// A model of the newer layer that records what the bridge does with it.
class TNewModel : public TDevice {
public:
    explicit TNewModel(TOTDeviceType AType, const QString& ASerial = {})
        : TDevice(nullptr, CreateMsgServer(), Info(AType)) {
        FSerialNumber = ASerial;
    }
    static TDevInfo Info(TOTDeviceType AType) {
        TDevInfo i;
        i.DevType = AType;
        i.Name = QStringLiteral("Model %1").arg(AType);
        return i;
    }
    void RefreshFromNetwork(const TStringsData& AStrings) override {
        Refreshes.push_back(AStrings);
        TDevice::RefreshFromNetwork(AStrings);
    }
    void Update() override { ++Updates; }
    std::vector<TStringsData> Refreshes;
    int Updates = 0;
};

QString Mac(std::uint8_t ALast) {
    return QStringLiteral("00-1A-2B-3C-4D-%1").arg(ALast, 2, 16, QLatin1Char('0')).toUpper();
}

class OTBridges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Firmware.isValid());
        InitializeOTServer();
        SetFirmwareFolder(Firmware.path()); // empty: every legacy update fails
        ClearDeviceRegistry();
        InitializeDevices();
        for (TOTDeviceType t : {TOTDeviceType(18), TOTDeviceType(12), TOTDeviceType(9)})
            SetModelConstructor(t, [this, t]() -> IntfPtr<IDevice> {
                auto m = TIaAObject::Create<TNewModel>(t);
                Models.push_back(m);
                return m;
            });
        Server = GetOTServer();
        Server->SetActive(true);
        ASSERT_TRUE(TOstrelServer::Instance());
    }
    void TearDown() override {
        FinalizeDevices();
        Models.clear();
        FinalizeOTServer();
        WaitProcessingMessages([] { return false; }, 30);
        ClearDeviceRegistry();
        GetOTDeviceClassList().Clear();
        SetFirmwareFolder(QString());
    }
    // A discovery reply from 10.0.0.5, as the older server receives it.
    void Discover(std::uint16_t AType, std::uint8_t AMacLast, std::uint8_t AVDisp) {
        pkt_respuestaDiscover r;
        r.dispIP = kIP;
        r.SubnetMask = 0xFFFFFF00;
        r.dispMAC = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, AMacLast};
        r.vBootloader = 14;
        r.vDisp = AVDisp;
        r.vHardware = 255;
        r.dispType = AType;
        r.numConfig = 255;
        r.info = QStringLiteral("Rack");
        const QByteArray bytes = BuildOstrelPacket(r, 9, ordRespuestaDiscover, 0, {}, enBigEndian);
        const int before = Refreshed();
        TOstrelServer::Instance()->Route({}, TUdpDatagram{bytes, QHostAddress(kIP), 1000});
        WaitProcessingMessages([&] { return Refreshed() > before; }, 2000);
    }
    int Refreshed() const {
        int n = 0;
        for (auto& m : Models)
            n += static_cast<int>(m->Refreshes.size());
        return n;
    }

    korvel::test::TTimingOverride<TOTDeviceTiming> Timings{
        [](TOTDeviceTiming& t) { t.Client = kFast; }};
    korvel::test::TTimingOverride<TPelTiming> PelTimings;
    QTemporaryDir Firmware;
    korvel::test::TRecordingDialogs Dialogs;
    std::vector<IntfPtr<TNewModel>> Models;
    IOT_Server* Server = nullptr;

private:
};

const QString kReboot = QStringLiteral("The device must be manually rebooted. Please turn it off "
                                       "and plug it again. Then restart the Update process.");
const QString kError = QStringLiteral("Error ocurred while updating the device.");

TEST_F(OTBridges, PelBridgeIsOneDeviceWithItsNewDeviceAndRefreshesIt) {
    Discover(18, 5, 4);
    ASSERT_EQ(Server->DevicesCount(), 1);
    ASSERT_EQ(Models.size(), 1u);
    IntfPtr<IDevice> listed = Server->getDevices(0);
    EXPECT_TRUE(SameIntfObject(listed, Models[0]));
    EXPECT_EQ(listed.As<IIaAObject>().get(), Models[0].As<IIaAObject>().get());
    EXPECT_EQ(listed->NameType(), QStringLiteral("Pel-5"));
    EXPECT_EQ(listed->GetDevType(), 18);
    EXPECT_TRUE(listed->IsConnected()); // a bridge that does not update counts as connected
    // Interfaces the bridge lacks come from the new device.
    IntfPtr<IXMLPersist> persist = listed.As<IXMLPersist>();
    ASSERT_TRUE(persist);
    EXPECT_TRUE(SameIntfObject(persist, Models[0]));
    // Exactly the two pairs, at every reply.
    const TStringsData expected{{QStringLiteral("hard_addr"), Mac(5)},
                                {QStringLiteral("ip_addr"), QStringLiteral("10.0.0.5")}};
    ASSERT_EQ(Models[0]->Refreshes.size(), 1u);
    EXPECT_EQ(Models[0]->Refreshes[0], expected);
    Discover(18, 5, 4);
    ASSERT_EQ(Models[0]->Refreshes.size(), 2u);
    EXPECT_EQ(Models[0]->Refreshes[1], expected);
    EXPECT_EQ(Server->DevicesCount(), 1);
    // Reported a second time under its own identity (as a medium would), it stays one device.
    Server->AddDevice(Models[0].get());
    EXPECT_EQ(Server->DevicesCount(), 1);
    Server->RemoveDevice(Models[0].get());
}

TEST_F(OTBridges, FailedPelUpdateReplacesTheBridgeByTheRebootedDevice) {
    Discover(18, 6, 3); // version 3 of 4: the update is needed
    ASSERT_EQ(Server->DevicesCount(), 1);
    Server->getDevices(0)->Update();
    EXPECT_EQ(Dialogs.Told(), QStringList{kError});
    ASSERT_TRUE(WaitFor([&] { return Dialogs.Told().size() == 2; }));
    EXPECT_EQ(Dialogs.Told()[1], kReboot);
    // Out of both servers before it went.
    EXPECT_EQ(TOstrelServer::Instance()->DevicesCount(), 0);
    EXPECT_EQ(Server->DevicesCount(), 0);
    EXPECT_EQ(TOTDEvice_Pel_Old_Update_Helper::Count(), 1);
    // The device comes back under the newer layer: its update starts, the helper goes.
    WaitProcessingMessages([] { return false; }, 50);
    auto rebooted = TIaAObject::Create<TNewModel>(18, Mac(6));
    Server->AddDevice(rebooted.get());
    ASSERT_TRUE(WaitFor([&] { return rebooted->Updates == 1; }));
    ASSERT_TRUE(WaitFor([] { return TOTDEvice_Pel_Old_Update_Helper::Count() == 0; }));
    EXPECT_EQ(Dialogs.Told().size(), 2); // the message once
    Server->RemoveDevice(rebooted.get());
}

TEST_F(OTBridges, HelperStopsWaitingForADeviceThatNeverReturns) {
    // On the one clock, at the helper's own times: it looks for the device every
    // UpdateHelperIntervalMs, and gives up UpdateHelperTimeoutMs after the operator was told.
    const TPelTiming& timing = Timing<TPelTiming>();
    korvel::test::TFakeClock clock;
    Discover(18, 7, 3);
    ASSERT_EQ(Server->DevicesCount(), 1);
    Server->getDevices(0)->Update();
    EXPECT_EQ(Dialogs.Told(), QStringList{kError});
    EXPECT_EQ(TOTDEvice_Pel_Old_Update_Helper::Count(), 1);
    clock.Advance(timing.UpdateHelperIntervalMs);
    EXPECT_EQ(Dialogs.Told(), (QStringList{kError, kReboot}));
    clock.Advance(timing.UpdateHelperTimeoutMs - 1);
    EXPECT_EQ(TOTDEvice_Pel_Old_Update_Helper::Count(), 1) << "gave up before its time";
    clock.Advance(timing.UpdateHelperIntervalMs);
    ASSERT_TRUE(WaitFor([] { return TOTDEvice_Pel_Old_Update_Helper::Count() == 0; }));
    EXPECT_EQ(Dialogs.Told(), (QStringList{kError, kReboot}));
    // An older-protocol device under the same address is not the one awaited.
    EXPECT_EQ(Server->DevicesCount(), 0);
}

TEST_F(OTBridges, TramorUpdateNeedsTheOperatorsConsentAndLeavesTheBridgeInPlace) {
    Discover(12, 8, 13); // version 13 of 14
    ASSERT_EQ(Server->DevicesCount(), 1);
    IntfPtr<IDevice> tramor = Server->getDevices(0);
    EXPECT_EQ(tramor->NameType(), QStringLiteral("Tramor MX"));
    // A Tramor bridge keeps its own identity.
    EXPECT_FALSE(SameIntfObject(tramor, Models[0]));
    Dialogs.Script({TDialogAnswer::Cancel});
    tramor->Update();
    ASSERT_EQ(Dialogs.Asked().size(), 1);
    EXPECT_EQ(Dialogs.Asked()[0],
              QStringLiteral("WARNING! ALL the presets in the device \"Rack\" will be "
                             "lost!\r\nBE SURE you have a copy of them in a file, so "
                             "you can reload them after the update!\r\nContinue with "
                             "the update?"));
    EXPECT_TRUE(Dialogs.Told().isEmpty()); // cancelled: no update ran
    EXPECT_FALSE(tramor->IsUpdating());

    Dialogs.Script({TDialogAnswer::Ok});
    tramor->Update();
    EXPECT_EQ(Dialogs.Told(), QStringList{kError}); // it ran (and failed: no files)
    WaitProcessingMessages([] { return false; }, 50);
    EXPECT_EQ(TOTDEvice_Pel_Old_Update_Helper::Count(), 0);
    EXPECT_EQ(Server->DevicesCount(), 1);
    EXPECT_EQ(TOstrelServer::Instance()->DevicesCount(), 1);
    EXPECT_TRUE(tramor->IsConnected());
}

TEST_F(OTBridges, BridgeOfAModelWithoutClassWorksOnItsOwn) {
    SetModelConstructor(18, {});
    Discover(18, 9, 4);
    WaitFor([&] { return Server->DevicesCount() == 1; }, 500);
    ASSERT_EQ(Server->DevicesCount(), 1);
    IntfPtr<IDevice> listed = Server->getDevices(0);
    EXPECT_EQ(listed->GetDeviceObject(), dynamic_cast<TIaAObject*>(listed.get()));
    EXPECT_EQ(listed->SerialNumber(), Mac(9));
    EXPECT_FALSE(listed.As<IXMLPersist>());
}

} // namespace
