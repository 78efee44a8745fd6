// The device chooser's firmware update, end to end: an outdated lighting model built on the
// OSC device, chosen in the chooser, updated over UDP on loopback into the simulated device.
#include "OSCDeviceSimFixture.h"

#include "devcomm/DeviceFunctions.h"
#include "devcomm/OT.FirmwareImage.h"
#include "devcomm/OT.Server.h"
#include "dmx/DMXOutput.h"
#include "dmx/SearchDevs.h"
#include "tests/dmx/RecordingDelegate.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"
#include "transport/System.mDNSSD.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// A lighting model on the OSC device: its DMX interface is aggregated into it.
class TOSCLightingModel : public TOSCDevice, public virtual IDMXNamedInterfaceDelegate {
    KORVEL_INTERFACES(TOSCDevice, IDMXNamedInterfaceDelegate)
public:
    TOSCLightingModel(const QString& AName, QStringList* ALog)
        : TOSCDevice(nullptr, devtest::TestInfo(7, QStringLiteral("1.2.3")), CreateMsgServer(),
                     CreateOSCMethodReceiver(), {}) {
        FName = AName;
        IntfPtr<IDMXInterfaceDelegate> d =
            TIaAObject::Create<test::TRecordingDelegate>(ALog, AName, 0, 0, this);
        FDelegate = d.get();
        d.reset();
        FInterface = CreateDMXInterface(FDelegate).get();
    }
    HResult QueryInterface(const TGUID& iid, void** obj) override {
        if ((iid == IDMXInterface::IID || iid == IDMXNamedInterface::IID) && FInterface &&
            !FAsking) {
            FAsking = true;
            const HResult r = FInterface->QueryInterface(iid, obj);
            FAsking = false;
            return r;
        }
        return TOSCDevice::QueryInterface(iid, obj);
    }
    QString GetName() override { return Name(); }
    void SetName(const QString& Value) override { TOSCDevice::SetName(Value); }
    QString GetHardwareID() override { return SerialNumber(); }

private:
    IDMXInterface* FInterface = nullptr; // parts of this aggregate
    IDMXInterfaceDelegate* FDelegate = nullptr;
    bool FAsking = false;
};

TEST(OSCDeviceChooser, TheChoosersUpdateSendsTheFirmwareToTheDevice) {
    TShortTimings timings;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString savedFolder = GetFirmwareFolder();
    const auto savedLoad = LoadFirmwareFile;
    const auto savedInitMedia = InitOTMedia;
    SetFirmwareFolder(folder.path());
    InitializeDeviceFunctions();
    const std::vector<std::pair<QString, QByteArray>> images{
        {QStringLiteral("updater.dest"), MakeFirmwareImage(8, SampleRecords(4, 0x0))},
        {QStringLiteral("updaterB.dest"), MakeFirmwareImage(2, SampleRecords(2, 0x8000))},
        {QStringLiteral("updater7.dest"), MakeFirmwareImage(7, SampleRecords(12, 0x20000))},
    };
    for (const auto& [name, bytes] : images) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QStringList log;
    korvel::test::TRecordingDialogs dialogs;
    dialogs.Script({TDialogAnswer::Yes});
    InitOTMedia = [] {};
    InitializeOTServer();

    TOSCSimDevice sim;
    sim.OnRestart = [&](int) { sim.Reboot(); };
    const TStringsData outdated{{QStringLiteral("dev_ver"), QStringLiteral("0.9.51")},
                                {QStringLiteral("app_ver"), QStringLiteral("1.0.0")}};
    {
        auto model = TIaAObject::Create<TOSCLightingModel>(QStringLiteral("Pel Sim"), &log);
        auto link = TIaAObject::Create<TSimLinkIntf>(model.get(), sim.Port());
        model->AddHwIntf(link.get());
        model->RefreshFromNetwork(outdated);
        GetOTServer()->AddDevice(model.get());
        QTimer rediscovery;
        QObject::connect(&rediscovery, &QTimer::timeout, [&] {
            if (model->IsRebooting()) model->RefreshFromNetwork(outdated);
        });
        rediscovery.start(10);

        auto form = std::make_unique<TFormSearchDevs>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        auto* list = form->findChild<QListWidget*>(QStringLiteral("ListBox1"));
        ASSERT_NE(list, nullptr);
        const auto found = list->findItems(QStringLiteral("Pel Sim"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found.first()).center());
        auto* update = form->findChild<QPushButton*>(QStringLiteral("UpdateButton"));
        ASSERT_NE(update, nullptr);
        ASSERT_TRUE(update->isEnabled());
        QTest::mouseClick(update, Qt::LeftButton);
        rediscovery.stop();

        EXPECT_EQ(dialogs.Asked().size(), 1);
        ASSERT_FALSE(dialogs.Told().isEmpty());
        EXPECT_EQ(dialogs.Told().back(),
                  QStringLiteral("The device has been updated successfully."));
        ASSERT_EQ(sim.Firmware.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            TFirmwareImage fw;
            ASSERT_TRUE(ReadFirmwareImage(images[i].second, fw));
            EXPECT_EQ(sim.Firmware[i].Records.size(), fw.Records.size()) << i;
            EXPECT_EQ(sim.Firmware[i].RecordBytes(), fw.TotalBytes) << i;
        }
        EXPECT_EQ(sim.Restarts, 3);
        form.reset();
        GetOTServer()->RemoveDevice(model.get());
    }
    if (TDMXOutput* out = GetDMXOutput()) out->SetActiveDMXInterface(nullptr);
    FinalizeOTServer();
    TDNSServices::FreeClass();
    InitOTMedia = savedInitMedia;
    LoadFirmwareFile = savedLoad;
    SetFirmwareFolder(savedFolder);
}

} // namespace
