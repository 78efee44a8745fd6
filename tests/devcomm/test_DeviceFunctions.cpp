/*
 * Tests the firmware helpers: where the firmware folder is, how a firmware image is checked for
 * size, type and CRC, and how a named file is loaded only when it lies in that folder and passes
 * the check. The folder setting is process-wide, so each test that changes it resets it to the
 * default with an empty path.
 */
#include "FirmwareTestFiles.h"

#include "devcomm/Device.h"
#include "devcomm/DeviceFunctions.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::devtest;

namespace {

// Takes the array by value and returns a copy with one byte replaced, leaving the source image
// intact for the other cases.
QByteArray WithByte(QByteArray A, qsizetype AIndex, char AValue) {
    A[AIndex] = AValue;
    return A;
}

} // namespace

TEST(FirmwareFolder, IsTheProgramFolderFollowedByFirmware) {
    InitializeDeviceFunctions();
    // The default is the program's folder followed by /Firmware/.
    EXPECT_EQ(GetFirmwareFolder(), QCoreApplication::applicationDirPath() + "/Firmware/");
    SetFirmwareFolder(QStringLiteral("/tmp/elsewhere"));
    // A path given without a trailing slash gets one appended.
    EXPECT_EQ(GetFirmwareFolder(), QStringLiteral("/tmp/elsewhere/"));
    // An empty path restores the default.
    SetFirmwareFolder(QString());
    EXPECT_EQ(GetFirmwareFolder(), QCoreApplication::applicationDirPath() + "/Firmware/");
}

TEST(FirmwareStream, AcceptsOnlyAnIntactFileOfTheExpectedType) {
    const QByteArray good = MakeFirmwareFile(8);
    // A type 2 image with a 40-byte body, checked as the updaterB file.
    const QByteArray b = MakeFirmwareFile(2, QByteArray(40, 'x'));
    // Type 0x85 has bit 7 set; the check must be asked for 0x85 itself, and 0x05 is refused.
    const QByteArray high = MakeFirmwareFile(0x85);
    const qsizetype n = good.size();
    struct Case {
        const char* What;
        QByteArray Data;
        std::uint16_t Expected;
        bool Result;
    } cases[] = {
        {"intact, expected type", good, 8, true},
        {"intact, other type", good, 2, false},
        {"type 2 as updaterB", b, 2, true},
        {"type 2 as updater", b, 8, false},
        {"type of 128 or more keeps bit 7", high, 0x85, true},
        {"type of 128 or more without bit 7", high, 0x05, false},
        {"last byte changed", WithByte(good, n - 1, static_cast<char>(good[n - 1] ^ 0x01)), 8,
         false},
        {"first CRC byte changed", WithByte(good, n - 4, static_cast<char>(good[n - 4] ^ 0x80)), 8,
         false},
        {"payload byte changed", WithByte(good, 9, 'Z'), 8, false},
        {"empty", QByteArray(), 8, false},
        {"7 bytes", good.left(7), 8, false},
        {"11 bytes", good.left(11), 8, false},
    };
    // A changed byte in the body or in the CRC makes the check fail; images shorter than the
    // smallest valid size fail as well.
    for (const Case& c : cases)
        EXPECT_EQ(CheckFirmwareStream(c.Data, c.Expected), c.Result) << c.What;
}

TEST(FirmwareStream, TwelveBytesAreTheSmallestFile) {
    // Length field, type value, reserved half word and CRC: nothing else.
    QByteArray tiny = MakeFirmwareFile(8, QByteArray());
    // Twelve bytes: the header fields and the CRC around an empty body.
    ASSERT_EQ(tiny.size(), 12);
    EXPECT_TRUE(CheckFirmwareStream(tiny, 8));
}

TEST(FirmwareFile, MissingOrUnreadableFilesFail) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteTestFile(dir.path(), "ok.dest", MakeFirmwareFile(8)));
    ASSERT_TRUE(WriteTestFile(dir.path(), "short.dest", QByteArray("abc")));
    EXPECT_TRUE(CheckFirmwareFile(dir.filePath("ok.dest"), 8));
    EXPECT_FALSE(CheckFirmwareFile(dir.filePath("ok.dest"), 2));
    EXPECT_FALSE(CheckFirmwareFile(dir.filePath("short.dest"), 8));
    EXPECT_FALSE(CheckFirmwareFile(dir.filePath("none.dest"), 8));
    // A folder path is refused like a missing file.
    EXPECT_FALSE(CheckFirmwareFile(dir.path(), 8)); // a folder is no file
}

TEST(FirmwareLoader, ReadsCheckedFilesFromTheFirmwareFolderOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray updater = MakeFirmwareFile(8);
    ASSERT_TRUE(WriteTestFile(dir.path(), "updater.dest", updater));
    ASSERT_TRUE(WriteTestFile(dir.path(), "updaterB.dest", MakeFirmwareFile(8)));
    InitializeDeviceFunctions();
    // Loads are now resolved against the temporary folder.
    SetFirmwareFolder(dir.path());

    QByteArray got;
    EXPECT_TRUE(LoadFirmwareFile({QStringLiteral("updater.dest"), 8, 0}, got));
    EXPECT_EQ(got, updater);
    // A file of the wrong kind, a missing one and names that leave the folder are refused.
    QByteArray untouched("keep");
    // updaterB.dest holds a type 8 image but is asked for as type 2, so the type check refuses it.
    EXPECT_FALSE(LoadFirmwareFile({QStringLiteral("updaterB.dest"), 2, 51}, untouched));
    EXPECT_FALSE(LoadFirmwareFile({QStringLiteral("updater7.dest"), 7, 4}, untouched));
    // Names that climb out of the folder are refused even though the file they reach is valid.
    EXPECT_FALSE(LoadFirmwareFile({QStringLiteral("../updater.dest"), 8, 0}, untouched));
    EXPECT_FALSE(LoadFirmwareFile({QStringLiteral(".."), 8, 0}, untouched));
    // Failed loads leave the output array as it was.
    EXPECT_EQ(untouched, QByteArray("keep"));
    // Resets the folder so later tests see the default.
    SetFirmwareFolder(QString());
}
