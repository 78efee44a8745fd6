// Firmware images and the update of an OSC device: the record walk bounded by the image, the
// update sent whole to the simulated device, and bad images refused before anything is sent.
#include "OSCDeviceSimFixture.h"
#include "ProgressWindowOperator.h"

#include "devcomm/DeviceFunctions.h"
#include "devcomm/OT.FirmwareImage.h"
#include "foundation/ProgressManager.h"
#include "tests/support/FakeClock.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingDialogs.h"

#include <QTemporaryDir>

#include <cmath>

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
            if (!Dev || !Dev->IsRebooting()) return;
            // Discovery is about to see the device again; a test may act first, and keep it
            // unseen for now.
            if (BeforeRediscovery && !BeforeRediscovery()) return;
            Dev->RefreshFromNetwork(Strings("1.0.0"));
        });
        Rediscovery.start(10);
    }

    QTemporaryDir Folder;
    std::vector<std::pair<QString, QByteArray>> Images;
    korvel::test::TRecordingDialogs Dialogs;
    QTimer Rediscovery;
    std::function<bool()> BeforeRediscovery;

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

// A device that answers no more when the operator updates it again, right after an update: its
// first file fails at once; the time the update before gave its device to come back is not this
// update's.
TEST_F(OSCDeviceFirmware, AnUpdateRightAfterAnotherGivesUpADeviceThatDoesNotAnswer) {
    WriteImages();
    Prepare();
    Dev->Update();
    ASSERT_FALSE(Dialogs.Told().isEmpty());
    ASSERT_EQ(Dialogs.Told().back(), QStringLiteral("The device has been updated successfully."));
    ASSERT_FALSE(Dev->IsVersionOK());
    Sim->AnswerFlows = false;
    const int renegotiations = Sim->Renegotiations;
    Dialogs.Clear();
    Dev->Update();
    EXPECT_TRUE(Dialogs.Told().join(QLatin1Char('|')).contains(QStringLiteral("Fatal error")))
        << Dialogs.Told().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Sim->Renegotiations - renegotiations, Timing<TDeviceTiming>().RenegotiateAttempts);
    EXPECT_FALSE(Dev->IsUpdating());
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

// ---------------------------------------------------------------------------------------------
// The operator at the progress window during the update: the programs' own window, closed as
// from its title bar, the question answered at the dialogs; the device layer on the fake clock.

// Where in the update of one file the operator closes the window.
enum class TUpdatePhase {
    Connecting,           // the device has been asked to renegotiate
    Sending,              // the file's second record has reached the device
    LastAcknowledgements, // its last record has reached the device, not yet acknowledged
    Restarting,           // the device has been told to restart into it
    WaitingForTheDevice,  // discovery has not seen the restarted device yet (after a yes, it
                          // never does: the device is taken for one that does not come back)
};

const QString kCancelQuestion = QStringLiteral("Are you sure you want to cancel the update?");
// How long a device the operator gave up on stays away at most: far beyond the time the update
// takes to end after the answer, but it ends a test whose update would wait for the device.
constexpr int kNeverBackMs = 10000;

const char* PhaseName(TUpdatePhase APhase) {
    switch (APhase) {
    case TUpdatePhase::Connecting:
        return "connecting";
    case TUpdatePhase::Sending:
        return "sending";
    case TUpdatePhase::LastAcknowledgements:
        return "last acknowledgements";
    case TUpdatePhase::Restarting:
        return "restarting";
    case TUpdatePhase::WaitingForTheDevice:
        return "waiting for the device";
    }
    return "?";
}

class OSCDeviceUpdateCancel : public OSCDeviceFirmware {
protected:
    void SetUp() override {
        OSCDeviceFirmware::SetUp();
        Images[2].second = MakeFirmwareImage(7, SampleRecords(8, 0x20000)); // a short model file
        NeverBack.setSingleShot(true);
    }
    void TearDown() override {
        NeverBack.stop();
        OSCDeviceFirmware::TearDown();
    }

    // Runs one update in which the operator closes the window once, at APhase of file AFile,
    // and answers AAnswer.
    void RunWithClose(std::size_t AFile, TUpdatePhase APhase, TDialogAnswer AAnswer) {
        // No pause after each send: each bundle reaches the wire when the device sends it.
        Link->GetOSCServer()->SetOSCTxDelay(0);
        Dialogs.Clear();
        Dialogs.Script({AAnswer});
        Window.Clear();
        BarAtRestart.clear();
        Acted = false;
        auto once = [this] {
            if (Acted) return;
            Acted = true;
            Window.Close();
        };
        // Which file the device is at: the files it has been announced so far.
        auto atFile = [this, AFile] { return Sim->Firmware.size() == AFile + 1; };
        switch (APhase) {
        case TUpdatePhase::Connecting:
            // The device hears a renegotiation after it has restarted into every file before
            // this one, and before this one is announced: the console is connecting for it
            // (however many renegotiations a loaded machine needs for a file).
            Sim->OnRenegotiation = [this, AFile, once] {
                if (Sim->Restarts == int(AFile) && Sim->Firmware.size() == AFile) once();
            };
            break;
        case TUpdatePhase::Sending:
            Sim->OnFirmwareRecord = [this, atFile, once] {
                if (atFile() && Sim->Firmware.back().Records.size() == 2) once();
            };
            break;
        case TUpdatePhase::LastAcknowledgements:
            Sim->OnFirmwareRecord = [this, atFile, once, AFile] {
                if (atFile() && Sim->Firmware.back().Records.size() == RecordCount(AFile)) once();
            };
            break;
        case TUpdatePhase::Restarting:
            Sim->OnRestart = [this, once, AFile](int) {
                Sim->Reboot();
                if (Sim->Restarts == int(AFile) + 1) once();
            };
            break;
        case TUpdatePhase::WaitingForTheDevice:
            BeforeRediscovery = [this, AFile, once, AAnswer] {
                if (Sim->Restarts != int(AFile) + 1) return true;
                if (!Acted) {
                    once();
                    if (AAnswer == TDialogAnswer::Yes) NeverBack.start(kNeverBackMs);
                    return false; // not seen at the moment the operator closes
                }
                // After a yes, seen only once the update should long have ended.
                return !NeverBack.isActive();
            };
            break;
        }
        // The update's own bound on the wait for the device lies beyond the one of the test.
        korvel::test::TTimingOverride<TDeviceTiming> longWait(
            [](TDeviceTiming& t) { t.RebootWaitMs = 6 * kNeverBackMs; });
        // The bar as the device hears each restart.
        auto restartHook = Sim->OnRestart;
        Sim->OnRestart = [this, restartHook](int AGraceful) {
            BarAtRestart.push_back(Window.Bar->value());
            if (restartHook) restartHook(AGraceful);
        };
        Dev->Update();
        const bool waitedForTheDevice = Acted && APhase == TUpdatePhase::WaitingForTheDevice &&
                                        AAnswer == TDialogAnswer::Yes && !NeverBack.isActive();
        NeverBack.stop();
        Sim->OnRenegotiation = {};
        Sim->OnFirmwareRecord = {};
        Sim->OnRestart = [this](int) { Sim->Reboot(); };
        BeforeRediscovery = {};
        EXPECT_TRUE(Acted) << "the operator never had the moment to close the window; told: "
                           << Dialogs.Told().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(waitedForTheDevice)
            << "after the operator's yes the update still waited for the device";
    }
    std::size_t RecordCount(std::size_t AFile) const {
        TFirmwareImage fw;
        EXPECT_TRUE(ReadFirmwareImage(Images[AFile].second, fw));
        return fw.Records.size();
    }
    bool SentWhole(std::size_t AFile) const {
        return AFile < Sim->Firmware.size() &&
               Sim->Firmware[AFile].Records.size() == RecordCount(AFile);
    }
    // Ends one run: the next one starts with a new device.
    void EndRun() {
        Rediscovery.stop();
        QObject::disconnect(&Rediscovery, nullptr, nullptr, nullptr);
        OSCSimFixture::TearDown();
    }

    // The device layer's times on the one clock, running with the simulated device's.
    korvel::test::TFakeClock Clock{korvel::test::TFakeClock::Running};
    devtest::TProgressWindowOperator Window;
    // Runs while a device the operator gave up on stays away.
    QTimer NeverBack;
    bool Acted = false;
    std::vector<int> BarAtRestart;
};

const TUpdatePhase kPhases[] = {TUpdatePhase::Connecting, TUpdatePhase::Sending,
                                TUpdatePhase::LastAcknowledgements, TUpdatePhase::Restarting,
                                TUpdatePhase::WaitingForTheDevice};

TEST_F(OSCDeviceUpdateCancel, AYesStopsTheUpdateInEveryFileAndEveryPhase) {
    WriteImages();
    for (std::size_t file = 0; file < 3; ++file) {
        for (TUpdatePhase phase : kPhases) {
            SCOPED_TRACE(testing::Message() << "file " << file << ", " << PhaseName(phase));
            Prepare();
            RunWithClose(file, phase, TDialogAnswer::Yes);

            // Asked once, and the window went with the answer.
            EXPECT_EQ(Dialogs.Asked(), QStringList{kCancelQuestion});
            EXPECT_EQ(Window.Closes, 1);
            EXPECT_FALSE(Window.VisibleAfterClose);
            // The cancel is reported as the failure it is, never as a success.
            EXPECT_EQ(Dialogs.Told().join(QLatin1Char('|')),
                      QStringLiteral("Fatal error while updating the device. Maybe it is corrupted "
                                     "now, or it is not working.\r\nTry again the update to solve "
                                     "the problem.|Error ocurred while updating the device."));
            // The files before went whole, nothing went after.
            for (std::size_t before = 0; before < file; ++before)
                EXPECT_TRUE(SentWhole(before)) << before;
            EXPECT_LE(Sim->Firmware.size(), file + 1);
            switch (phase) {
            case TUpdatePhase::Connecting:
            case TUpdatePhase::Sending:
                EXPECT_FALSE(SentWhole(file));
                break;
            default:
                EXPECT_TRUE(SentWhole(file));
            }
            // The device restarts after the cancel (or had restarted into the file already).
            PumpUntil([&] { return Sim->Restarts >= int(file) + 1; }, 5000);
            EXPECT_EQ(Sim->Restarts, int(file) + 1);
            // One window for the whole update, and nothing of it left open.
            Window.ExpectOneWindowForTheWholeUpdate();
            EXPECT_FALSE(Dev->IsUpdating());
            EXPECT_FALSE(Osc->IsSendingReliableData());

            EndRun();
        }
    }
}

TEST_F(OSCDeviceUpdateCancel, ANoLetsTheUpdateGoOnInOneWindowAndOneBar) {
    WriteImages();
    for (std::size_t file = 0; file < 3; ++file) {
        for (TUpdatePhase phase : kPhases) {
            SCOPED_TRACE(testing::Message() << "file " << file << ", " << PhaseName(phase));
            Prepare();
            RunWithClose(file, phase, TDialogAnswer::No);

            EXPECT_EQ(Dialogs.Asked(), QStringList{kCancelQuestion});
            EXPECT_TRUE(Window.VisibleAfterClose) << "the window went, the update did not";
            EXPECT_EQ(Dialogs.Told(),
                      QStringList{QStringLiteral("The device has been updated successfully.")});
            for (std::size_t f = 0; f < 3; ++f)
                EXPECT_TRUE(SentWhole(f)) << f;
            EXPECT_EQ(Sim->Restarts, 3);
            // One bar for the three files: it never goes back, and each restart finds it
            // further on, short of the end until the last file is in.
            Window.ExpectOneWindowForTheWholeUpdate();
            ASSERT_EQ(BarAtRestart.size(), 3u);
            for (std::size_t f = 0; f < 3; ++f)
                EXPECT_EQ(BarAtRestart[f], std::lround((2.0 * f + 1) * 100 / 6)) << f;

            EndRun();
        }
    }
}

} // namespace
