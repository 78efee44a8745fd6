// Firmware images and the update of an OSC device: the record walk bounded by the image, the
// update sent whole to the simulated device, and bad images refused before anything is sent.
#include "OSCDeviceSimFixture.h"

#include "devcomm/DeviceFunctions.h"
#include "devcomm/OT.FirmwareImage.h"
#include "foundation/ProgressManager.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"

#include <QTemporaryDir>

using namespace korvel;
using namespace korvel::simtest;

namespace {

// ---------------------------------------------------------------------------------------------
// The record walk

TEST(FirmwareImage, RecordsCarryTheirLengthRoundedUpToSixteenBytes) {
    std::vector<TImageRecord> recs(3);
    recs[0] = {0x00012340, 20, QByteArray(20, 'a')};
    recs[1] = {0xFFFFFFF0, 16, QByteArray(16, 'b')};
    recs[2] = {0x00000001, 1, QByteArray(1, 'c')};
    const QByteArray image = MakeFirmwareImage(7, recs);
    TFirmwareImage fw;
    QString why;
    ASSERT_TRUE(ReadFirmwareImage(image, fw, &why)) << why.toStdString();
    EXPECT_EQ(fw.TotalBytes, 37u);
    ASSERT_EQ(fw.Records.size(), 3u);
    EXPECT_EQ(fw.Records[0].Address, 0x00012340u);
    EXPECT_EQ(fw.Records[0].DataSize, 32);
    EXPECT_EQ(FirmwareRecordData(image, fw.Records[0]), QByteArray(20, 'a') + QByteArray(12, '\0'));
    EXPECT_EQ(fw.Records[1].Address, 0xFFFFFFF0u);
    EXPECT_EQ(fw.Records[1].DataSize, 16);
    EXPECT_EQ(fw.Records[2].DataSize, 16);
    EXPECT_TRUE(CheckFirmwareStream(image, 7));
}

struct TBadImage {
    const char* Name;
    QByteArray Image;
};

TEST(FirmwareImage, AWalkThatLeavesTheDataIsRefused) {
    const auto recs = SampleRecords(4);
    std::uint32_t sum = 0;
    for (const auto& r : recs)
        sum += r.Length;
    QByteArray overrun = MakeFirmwareImage(7, recs);
    overrun[4 + 3 * 0 + 4] = static_cast<char>(0xFF); // the first record claims 255 bytes
    const std::vector<TBadImage> cases{
        {"stated total beyond the records", MakeFirmwareImage(7, recs, sum + 1)},
        {"a record running into the trailer", SealFirmwareImage(QByteArray::fromHex("c8000000"
                                                                                    "00000010"
                                                                                    "c8") +
                                                                    QByteArray(100, 'x'),
                                                                7)},
        {"a record header cut by the trailer",
         QByteArray::fromHex("ff000000") + "\x01\x02" + QByteArray(8, '\0')},
        {"shorter than header and trailer", QByteArray(11, '\0')},
        {"a length changed after the fact", overrun},
        {"a huge total in a tiny file", MakeFirmwareImage(7, recs, 0xFFFFFFFFLL)},
    };
    for (const auto& c : cases) {
        TFirmwareImage fw;
        QString why;
        EXPECT_FALSE(ReadFirmwareImage(c.Image, fw, &why)) << c.Name;
        EXPECT_FALSE(why.isEmpty()) << c.Name;
        EXPECT_TRUE(fw.Records.empty()) << c.Name;
    }
    // A record of 200 bytes whose padded data is all there is accepted.
    TFirmwareImage fw;
    std::vector<TImageRecord> whole{{0x10, 200, QByteArray(200, 'x')}};
    EXPECT_TRUE(ReadFirmwareImage(MakeFirmwareImage(7, whole), fw));
    // No data at all is an image of no records.
    EXPECT_TRUE(ReadFirmwareImage(MakeFirmwareImage(7, {}), fw));
    EXPECT_TRUE(fw.Records.empty());
}

// ---------------------------------------------------------------------------------------------
// The update against the simulated device

class OSCDeviceFirmware : public OSCSimFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        FSavedFolder = GetFirmwareFolder();
        FSavedLoad = LoadFirmwareFile;
        SetFirmwareFolder(Folder.path());
        InitializeDeviceFunctions();
        Images = {
            {QStringLiteral("updater.dest"), MakeFirmwareImage(8, SampleRecords(6, 0x0))},
            {QStringLiteral("updaterB.dest"), MakeFirmwareImage(2, SampleRecords(3, 0x8000))},
            {QStringLiteral("updater7.dest"), MakeFirmwareImage(7, SampleRecords(40, 0x20000))},
        };
    }
    void TearDown() override {
        Rediscovery.stop();
        OSCSimFixture::TearDown();
        SetFirmwareFolder(FSavedFolder);
        LoadFirmwareFile = FSavedLoad;
    }
    void WriteImages() {
        for (const auto& [name, bytes] : Images) {
            QFile f(Folder.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    }
    // A device that needs the update, and discovery that sees it again after each restart.
    void Prepare() {
        Make();
        Dev->RefreshFromNetwork(Strings("1.0.0"));
        ASSERT_FALSE(Dev->IsVersionOK());
        Sim->OnRestart = [this](int) { Sim->Reboot(); };
        QObject::connect(&Rediscovery, &QTimer::timeout, [this] {
            if (Dev && Dev->IsRebooting()) Dev->RefreshFromNetwork(Strings("1.0.0"));
        });
        Rediscovery.start(10);
    }

    QTemporaryDir Folder;
    std::vector<std::pair<QString, QByteArray>> Images;
    korvel::test::TRecordingDialogs Dialogs;
    QTimer Rediscovery;

private:
    QString FSavedFolder;
    std::function<bool(const TFirmwareFile&, QByteArray&)> FSavedLoad;
};

TEST_F(OSCDeviceFirmware, AGoodImageReachesTheDeviceWholeAndInOrder) {
    WriteImages();
    Prepare();
    Dev->Update();
    ASSERT_FALSE(Dialogs.Told().isEmpty());
    EXPECT_EQ(Dialogs.Told().back(), QStringLiteral("The device has been updated successfully."));
    ASSERT_EQ(Sim->Firmware.size(), 3u);
    const int versions[3] = {0, 51, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        const QByteArray& image = Images[i].second;
        TFirmwareImage fw;
        ASSERT_TRUE(ReadFirmwareImage(image, fw));
        const TSimFirmware& got = Sim->Firmware[i];
        EXPECT_EQ(got.VersionValue, versions[i]) << i;
        EXPECT_EQ(got.TotalBytes, fw.TotalBytes) << i;
        EXPECT_EQ(got.RecordBytes(), fw.TotalBytes) << i;
        ASSERT_EQ(got.Records.size(), fw.Records.size()) << i;
        for (std::size_t k = 0; k < fw.Records.size(); ++k) {
            EXPECT_EQ(got.Records[k].Address, fw.Records[k].Address) << i << "/" << k;
            EXPECT_EQ(got.Records[k].NumBytes, fw.Records[k].Length) << i << "/" << k;
            EXPECT_EQ(got.Records[k].Data, FirmwareRecordData(image, fw.Records[k]))
                << i << "/" << k;
        }
    }
    // The record of 20 bytes went with 32, the one of 16 with 16.
    EXPECT_EQ(Sim->Firmware[2].Records[1].NumBytes, 20);
    EXPECT_EQ(Sim->Firmware[2].Records[1].Data.size(), 32);
    EXPECT_EQ(Sim->Firmware[2].Records[0].Data.size(), 16);
    EXPECT_EQ(Sim->Restarts, 3);
    EXPECT_FALSE(Dev->IsUpdating());
    EXPECT_FALSE(Dev->IsRebooting());
    EXPECT_FALSE(Osc->IsSendingReliableData());
}

TEST_F(OSCDeviceFirmware, BadImagesAreRefusedBeforeAnythingIsSent) {
    auto model = MakeFirmwareImage(7, SampleRecords(5));
    QByteArray badCrc = model;
    badCrc[10] = static_cast<char>(badCrc[10] ^ 0x01);
    const auto recs = SampleRecords(5);
    std::uint32_t sum = 0;
    for (const auto& r : recs)
        sum += r.Length;
    const std::vector<TBadImage> cases{
        {"bad CRC", badCrc},
        {"wrong type", MakeFirmwareImage(9, recs)},
        {"truncated", model.left(model.size() - 21)},
        {"total beyond its records (valid CRC)", MakeFirmwareImage(7, recs, sum + 16)},
    };
    for (const auto& c : cases) {
        Images[2].second = c.Image;
        WriteImages();
        Dialogs.Clear();
        Prepare();
        Dev->Update();
        EXPECT_EQ(Dialogs.Told().join(QLatin1Char('|')),
                  QStringLiteral("Update File not found or corrupted.|Error ocurred while updating "
                                 "the device."))
            << c.Name;
        EXPECT_EQ(Sim->Datagrams, 0) << c.Name;
        EXPECT_FALSE(Dev->IsConnected()) << c.Name;
        EXPECT_FALSE(Dev->IsUpdating()) << c.Name;
        Rediscovery.stop();
        QObject::disconnect(&Rediscovery, nullptr, nullptr, nullptr);
        OSCSimFixture::TearDown();
    }
}

TEST_F(OSCDeviceFirmware, TheOperatorIsAskedBeforeTheUpdateIsCancelled) {
    WriteImages();
    Prepare();
    Dialogs.Script({TDialogAnswer::No, TDialogAnswer::Yes}); // no the first time, yes the second
    // The operator asks to cancel twice while the model's file is on its way.
    auto manager = GetProgressManager();
    auto* progress = dynamic_cast<TProgressManager*>(manager.get());
    ASSERT_NE(progress, nullptr);
    int requests = 0;
    Sim->OnFirmwareRecord = [&] {
        const std::size_t n = Sim->Firmware.back().Records.size();
        if (Sim->Firmware.size() == 3 && (n == 5 || n == 10)) {
            ++requests;
            progress->RequestInterrupt();
        }
    };
    Dev->Update();
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(Dialogs.Asked(),
              QStringList(2, QStringLiteral("Are you sure you want to cancel the update?")));
    ASSERT_EQ(Sim->Firmware.size(), 3u);
    EXPECT_LT(Sim->Firmware[2].Records.size(), 40u); // stopped part way
    EXPECT_GE(Sim->Firmware[2].Records.size(), 10u); // went on after the first "no"
    ASSERT_GE(Dialogs.Told().size(), 2);
    EXPECT_TRUE(Dialogs.Told()[Dialogs.Told().size() - 2].startsWith(
        QStringLiteral("Fatal error while updating the device.")));
    EXPECT_EQ(Dialogs.Told().back(), QStringLiteral("Error ocurred while updating the device."));
    // The restart after the cancel may still be on its way to the device when Update returns.
    PumpUntil([&] { return Sim->Restarts >= 3; }, 5000);
    EXPECT_EQ(Sim->Restarts, 3); // the two files before, and the restart after the cancel
    EXPECT_FALSE(Osc->IsSendingReliableData());
}

} // namespace
