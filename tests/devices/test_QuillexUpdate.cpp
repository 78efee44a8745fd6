// Firmware updates of Quillex receivers against the simulated QXR-2 on loopback: a device of
// firmware 0.9.5 or 1.0.2 gets the update's Status as a float; one of 1.0.1 is first warned
// that it needs a manual reboot (Cancel sends nothing) and then gets the Status as the
// integer's bit pattern under the "f" tag.
#include "QuillexTestSupport.h"

#include "devcomm/Device.h"
#include "devcomm/DeviceFunctions.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// Each test gets its own firmware folder holding three update images, and the global folder and
// loader are put back afterwards.
class QuillexUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        // The global folder and loader function are saved before being changed, so TearDown can
        // restore them for later tests.
        FSavedFolder = GetFirmwareFolder();
        FSavedLoad = LoadFirmwareFile;
        SetFirmwareFolder(Folder.path());
        InitializeDeviceFunctions();
        // Three images with 3, 2 and 5 records; ExpectedStatus walks these same counts, and the
        // tests check them on the device side.
        const std::pair<const char*, QByteArray> images[] = {
            {"updater.dest", MakeFirmwareImage(8, SampleRecords(3, 0x0))},
            {"updaterB.dest", MakeFirmwareImage(2, SampleRecords(2, 0x8000))},
            {"updater32.dest", MakeFirmwareImage(32, SampleRecords(5, 0x20000))},
        };
        for (const auto& [name, bytes] : images) {
            QFile f(Folder.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    }
    void TearDown() override {
        // The timer is stopped before the link is reset, since its slot reaches into Link.
        Rediscovery.stop();
        Link.reset();
        SetFirmwareFolder(FSavedFolder);
        LoadFirmwareFile = FSavedLoad;
    }
    TStringsData Strings() const {
        // What discovery would report: the device's versions, with the app version taken from the
        // simulator's firmware string.
        return {{QStringLiteral("dev_ver"), QStringLiteral("0.9.51")},
                {QStringLiteral("app_ver"), Link->Sim.Firmware}};
    }
    // A QXR-2 of firmware AVersion that needs the update; discovery sees it again after each
    // restart.
    void Prepare(const char* AVersion) {
        Link = std::make_unique<TQuillexLink<TQXR_2>>(TQXSimKind::Receiver);
        Link->Sim.Firmware = QString::fromLatin1(AVersion);
        IDevice* dev = Link->Model->Device();
        dev->RefreshFromNetwork(Strings());
        // Precondition for every test: the device reports its version as not OK, and its app
        // version is the one asked for.
        ASSERT_FALSE(dev->IsVersionOK());
        ASSERT_EQ(dev->VApp(), QString::fromLatin1(AVersion));
        // A restart request during the update reboots the simulator.
        Link->Sim.Osc.OnRestart = [this](int) { Link->Sim.Osc.Reboot(); };
        // On each tick, a rebooting device is refreshed as if discovery had seen it again; each
        // call to Prepare connects one more slot to the timer.
        QObject::connect(&Rediscovery, &QTimer::timeout, [this] {
            if (Link && Link->Model->Device()->IsRebooting())
                Link->Model->Device()->RefreshFromNetwork(Strings());
        });
        Rediscovery.start(10);
    }
    // The Status bytes the device heard: announcement (1) then records (2), per image.
    std::vector<QByteArray> ExpectedStatus(bool AAsInteger) const {
        // Worked for AAsInteger false: 1.0, then 2.0 three times, 1.0, 2.0 twice, 1.0, 2.0 five
        // times, 13 values in all.
        std::vector<QByteArray> r;
        for (int records : {3, 2, 5}) {
            r.push_back(AAsInteger ? SimOscInt(1) : SimOscFloat(1.0f));
            for (int i = 0; i < records; ++i)
                r.push_back(AAsInteger ? SimOscInt(2) : SimOscFloat(2.0f));
        }
        return r;
    }

    QTemporaryDir Folder;
    korvel::test::TRecordingDialogs Dialogs;
    QTimer Rediscovery;
    std::unique_ptr<TQuillexLink<TQXR_2>> Link;

private:
    QString FSavedFolder;
    std::function<bool(const TFirmwareFile&, QByteArray&)> FSavedLoad;
};

TEST_F(QuillexUpdate, FirmwareOutsideTheQuirkGetsTheStatusAsAFloat) {
    // Neither version is 1.0.1, so no question is asked and the Status travels as a float.
    for (const char* version : {"0.9.5", "1.0.2"}) {
        Prepare(version);
        Link->Model->Device()->Update();
        ASSERT_FALSE(Dialogs.Told().isEmpty()) << version;
        EXPECT_EQ(Dialogs.Told().back(),
                  QStringLiteral("The device has been updated successfully."))
            << version;
        EXPECT_EQ(Dialogs.Asked(), QStringList()) << version;
        EXPECT_EQ(Link->Sim.Osc.UpdateStatusBytes, ExpectedStatus(false)) << version;
        ASSERT_EQ(Link->Sim.Osc.Firmware.size(), 3u) << version;
        EXPECT_EQ(Link->Sim.Osc.Firmware[2].Records.size(), 5u) << version;
        // Stopping and disconnecting the timer keeps the next Prepare from leaving a second slot
        // behind, and the link is rebuilt for each version.
        Rediscovery.stop();
        QObject::disconnect(&Rediscovery, nullptr, nullptr, nullptr);
        Link.reset();
        Dialogs.Clear();
    }
}

TEST_F(QuillexUpdate, OneZeroOneIsWarnedFirstAndThenGetsTheIntegerPattern) {
    Prepare("1.0.1");
    // The simulator reads the Status the way firmware 1.0.1 does.
    Link->Sim.Osc.StatusAsInteger = true;
    // Cancel on the manual-reboot warning stops the update before anything reaches the device.
    Dialogs.Script({TDialogAnswer::Cancel});
    Link->Model->Device()->Update();
    ASSERT_EQ(Dialogs.Asked().size(), 1);
    EXPECT_EQ(Dialogs.Asked()[0],
              QStringLiteral("This version requieres a manual reboot.\r\nAfter the update "
                             "starts, it will show an error message. Then, just turn off "
                             "the device, restart it and update it again."));
    PumpFor(50);
    EXPECT_TRUE(Link->Sim.Osc.UpdateStatusBytes.empty());
    EXPECT_TRUE(Link->Sim.Osc.Firmware.empty());

    // The second run asks the same question again, now answered with Ok, so Asked then holds two
    // entries.
    Dialogs.Script({TDialogAnswer::Ok});
    Link->Model->Device()->Update();
    EXPECT_EQ(Dialogs.Asked().size(), 2);
    ASSERT_FALSE(Dialogs.Told().isEmpty());
    EXPECT_EQ(Dialogs.Told().back(), QStringLiteral("The device has been updated successfully."));
    // With the simulator reading integers, the Status bytes match the integer values 1 and 2, in
    // the same order as in the float case.
    EXPECT_EQ(Link->Sim.Osc.UpdateStatusBytes, ExpectedStatus(true));
    // Read as the device reads it, every record arrived.
    ASSERT_EQ(Link->Sim.Osc.Firmware.size(), 3u);
    EXPECT_EQ(Link->Sim.Osc.Firmware[0].Records.size(), 3u);
    EXPECT_EQ(Link->Sim.Osc.Firmware[2].Records.size(), 5u);
}

} // namespace
