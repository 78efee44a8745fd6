/*
 * Drives the device's firmware update flow on a test device with an Ethernet and a USB interface.
 * The fixture swaps the global LoadFirmwareFile for a lambda that records each request and returns
 * an image carrying the file's name, so tests can check which files were sent and in what order.
 * Names listed in Missing fail to load. TRecordingDialogs collects the texts shown to the user,
 * while message recorders and handlers watch the begin and end notices of the update.
 */
#include "DeviceTestSupport.h"
#include "tests/support/RecordingDialogs.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::devtest;

namespace {

// A firmware image with no data records whose padding spells the file's name: it passes the
// record walk, and the test can tell which file was sent.
QByteArray NamedImage(const QString& AName) {
    // Layout: four zero bytes, the file name in Latin-1, then eight zero bytes.
    return QByteArray(4, '\0') + AName.toLatin1() + QByteArray(8, '\0');
}

class DeviceUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // LoadFirmwareFile is a global function object; it is saved here and put back in TearDown
        // so later tests load real files.
        FSavedLoad = LoadFirmwareFile;
        LoadFirmwareFile = [this](const TFirmwareFile& f, QByteArray& c) {
            Asked.push_back(f);
            c = NamedImage(f.FileName);
            // The image is filled even when the load reports failure, so only the return value
            // marks a missing file.
            return !Missing.contains(f.FileName);
        };
        // The model's current application version is 4.0.1; the discovered app_ver is graded
        // against it.
        Dev = TIaAObject::Create<TTestDevice>(TestInfo(7, QStringLiteral("4.0.1")));
        Eth = AddFakeIntf(Dev.get(), QStringLiteral("Ethernet"));
        // Ethernet is marked as having heard the device, which the update needs; USB is not.
        Eth->SetReceivedStrings(true);
        Usb = AddFakeIntf(Dev.get(), QStringLiteral("USB"));
    }
    void TearDown() override { LoadFirmwareFile = FSavedLoad; }
    // mem_state defaults to 0; the memory-state test passes 3.
    void Discover(const char* ADevVer, const char* AAppVer, const char* AMem = "0") {
        Dev->RefreshFromNetwork({{QStringLiteral("dev_ver"), QString::fromLatin1(ADevVer)},
                                 {QStringLiteral("app_ver"), QString::fromLatin1(AAppVer)},
                                 {QStringLiteral("mem_state"), QString::fromLatin1(AMem)}});
    }

    korvel::test::TRecordingDialogs Dialogs;
    QStringList Missing;
    std::vector<TFirmwareFile> Asked;
    IntfPtr<TTestDevice> Dev;
    IntfPtr<TFakeIntf> Eth;
    IntfPtr<TFakeIntf> Usb;

private:
    std::function<bool(const TFirmwareFile&, QByteArray&)> FSavedLoad;
};

} // namespace

TEST_F(DeviceUpdate, OnlyThroughAnEthernetInterfaceThatHeardTheDevice) {
    // With the only Ethernet interface not having heard the device, the update stops before any
    // file is requested.
    Eth->SetReceivedStrings(false);
    Discover("2.9.51", "3.0.0");
    Dev->Update();
    ASSERT_EQ(Dialogs.Told().size(), 1);
    EXPECT_EQ(Dialogs.Told()[0],
              QStringLiteral("The device MUST be updated through an Ethernet conection."));
    EXPECT_TRUE(Asked.empty());
}

TEST_F(DeviceUpdate, UpToDateDeviceIsNotToldItWasUpdated) {
    // app_ver equals the model's 4.0.1, so nothing is sent, yet the begin and end notices are
    // still sent once each.
    Discover("2.9.51", "4.0.1");
    TMsgRecorder rec(Dev->GetMsgServer().get(), {msgDevUpdateBegin, msgDevUpdateEnd});
    Dev->Update();
    EXPECT_EQ(Dialogs.Told(),
              QStringList{QStringLiteral("This device does not need to be updated.")});
    EXPECT_TRUE(Dev->SentFiles.empty());
    EXPECT_EQ(rec.Count(msgDevUpdateBegin), 1);
    EXPECT_EQ(rec.Count(msgDevUpdateEnd), 1);
    EXPECT_FALSE(Dev->IsUpdating());
}

TEST_F(DeviceUpdate, SendsTheThreeFilesInOrderAndReportsSuccess) {
    // app_ver 3.9.9 is older than 4.0.1, so all three files are sent.
    Discover("2.9.51", "3.9.9");
    QString endVersion;
    bool updatingInside = false;
    Dev->GetMsgServer()->RegisterMsgHandler(
        msgDevUpdateEnd,
        [&](IMsgServer*, const TGUID&, void*, TMsgParams p) {
            endVersion = *static_cast<QString*>(p[1]);
            // Read inside the end handler: the device still reports updating while the notice is
            // delivered.
            updatingInside = Dev->IsUpdating();
        },
        TMsgOwner(&endVersion), nullptr);
    Dev->Update();
    Dev->GetMsgServer()->UnregisterMsgOwner(TMsgOwner(&endVersion));
    ASSERT_EQ(Dev->SentFiles.size(), 3u);
    EXPECT_EQ(Dev->SentFiles[0], NamedImage(QStringLiteral("updater.dest")));
    EXPECT_EQ(Dev->SentFiles[1], NamedImage(QStringLiteral("updaterB.dest")));
    // The third name carries _2 from hardware version 2 in dev_ver 2.9.51.
    EXPECT_EQ(Dev->SentFiles[2], NamedImage(QStringLiteral("updater7_2.dest")));
    EXPECT_EQ(Dev->SentVersionValues, (std::vector<int>{0, 51, 4}));
    ASSERT_EQ(Asked.size(), 3u);
    EXPECT_EQ(Asked[0].FileType, 8);
    EXPECT_EQ(Asked[1].FileType, 2);
    EXPECT_EQ(Asked[2].FileType, 7);
    // Worked value: protocol 9 and boot 51 from dev_ver 2.9.51, then app_ver 3.9.9, joined with
    // dots.
    EXPECT_EQ(endVersion, QStringLiteral("9.51.3.9.9"));
    EXPECT_TRUE(updatingInside);
    EXPECT_EQ(Dialogs.Told(),
              QStringList{QStringLiteral("The device has been updated successfully.")});
    EXPECT_FALSE(Dev->IsUpdating());
    // Active search ran on every interface and was switched off again.
    EXPECT_EQ(Eth->Searches, (std::vector<bool>{true, false}));
    EXPECT_EQ(Usb->Searches, (std::vector<bool>{true, false}));
}

TEST_F(DeviceUpdate, MemoryStateThreeStartsWithTheSecondFileAndVersionPadsToThreeParts) {
    // mem_state 3 skips updater.dest; app_ver 3 is padded to 3.0.0 in the end version, giving
    // 9.51.3.0.0.
    Discover("0.9.51", "3", "3");
    QString endVersion;
    Dev->GetMsgServer()->RegisterMsgHandler(
        msgDevUpdateEnd,
        [&](IMsgServer*, const TGUID&, void*, TMsgParams p) {
            endVersion = *static_cast<QString*>(p[1]);
        },
        TMsgOwner(&endVersion), nullptr);
    Dev->Update();
    Dev->GetMsgServer()->UnregisterMsgOwner(TMsgOwner(&endVersion));
    ASSERT_EQ(Dev->SentFiles.size(), 2u);
    EXPECT_EQ(Dev->SentFiles[0], NamedImage(QStringLiteral("updaterB.dest")));
    EXPECT_EQ(Dev->SentFiles[1],
              NamedImage(QStringLiteral("updater7.dest"))); // hardware 0: no suffix
    EXPECT_EQ(endVersion, QStringLiteral("9.51.3.0.0"));
}

TEST_F(DeviceUpdate, FailuresShowTheirOwnTextThenTheErrorAndLeaveNoSearchRunning) {
    struct Case {
        const char* Name;
        bool MissingFile;
        bool SendFails;
        const char* Text;
    };
    const Case cases[] = {
        {"missing file", true, false, "Update File not found or corrupted."},
        {"send fails", false, true,
         "Fatal error while updating the device. Maybe it is corrupted now, or it is not "
         "working.\r\nTry again the update to solve the problem."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs.Clear();
        // Only Eth's search log is reset for each case; every case must end with search switched
        // off again.
        Eth->Searches.clear();
        // Only updaterB.dest is made to fail loading in the missing-file case.
        Missing = c.MissingFile ? QStringList{QStringLiteral("updaterB.dest")} : QStringList{};
        Dev->SendUpdateFails = c.SendFails;
        Discover("2.9.51", "3.0.0");
        TMsgRecorder rec(Dev->GetMsgServer().get(), {msgDevUpdateEnd});
        Dev->Update();
        EXPECT_EQ(Dialogs.Told(),
                  (QStringList{QString::fromLatin1(c.Text),
                               QStringLiteral("Error ocurred while updating the device.")}));
        // A failed update sends no end notice.
        EXPECT_EQ(rec.Count(msgDevUpdateEnd), 0);
        EXPECT_EQ(Eth->Searches, (std::vector<bool>{true, false}));
        EXPECT_FALSE(Dev->IsUpdating());
    }
}

TEST_F(DeviceUpdate, HandlerOfTheStartCanStopTheFlowWithItsOwnText) {
    Discover("2.9.51", "3.0.0");
    // The begin handler writes 1 into p[1] and a text into p[2]; the flow stops and shows that
    // text alone.
    Dev->GetMsgServer()->RegisterMsgHandler(
        msgDevUpdateBegin,
        [&](IMsgServer*, const TGUID&, void*, TMsgParams p) {
            *static_cast<int*>(p[1]) = 1;
            *static_cast<QString*>(p[2]) = QStringLiteral("Not now");
        },
        TMsgOwner(&Dialogs), nullptr);
    // Entered through the old-device path; stopping it also clears dsUpdateComesFromOldOTDevice
    // and starts no search.
    Dev->UpdateContinueFromOldOTDevice();
    Dev->GetMsgServer()->UnregisterMsgOwner(TMsgOwner(&Dialogs));
    EXPECT_EQ(Dialogs.Told(), QStringList{QStringLiteral("Not now")});
    EXPECT_TRUE(Dev->SentFiles.empty());
    EXPECT_TRUE(Eth->Searches.empty());
    EXPECT_FALSE(Dev->State().contains(dsUpdateComesFromOldOTDevice));
    EXPECT_FALSE(Dev->IsUpdating());
}
