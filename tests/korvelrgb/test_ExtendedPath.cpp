/*
 * Tests how the program finds and makes its folders from the XDG environment variables, and how it
 * adds folders to PATH. Each fixture test points XDG_CONFIG_HOME and XDG_DATA_HOME at folders that
 * do not yet exist inside a temporary directory, and restores both afterwards. Results are checked
 * as paths with a trailing slash, and failures are checked through the optional error string. The
 * C-linkage routines are tested apart from the Qt ones.
 */
#include "apps/korvelrgb/EnvironmentVars.h"
#include "apps/korvelrgb/System.ExtendedPath.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The calls below use the :: prefix so they reach these buffer-filling forms, not the korvel
// functions of the same name.
extern "C" std::size_t GetSharedAppDataPath(const char*, const char*, char*, std::size_t);
extern "C" void AddDirToPath(const char*);

using namespace korvel;

namespace {

struct ExtendedPath : ::testing::Test {
    QTemporaryDir home;
    // Both values are read when the fixture is built, before SetUp replaces them, so TearDown can
    // put them back.
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldData = qgetenv("XDG_DATA_HOME");
    void SetUp() override {
        // Neither base folder exists yet, as on a clean machine.
        qputenv("XDG_CONFIG_HOME", home.filePath("cfg").toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath("share").toLocal8Bit());
    }
    void TearDown() override {
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("XDG_DATA_HOME", oldData);
    }
};

} // namespace

TEST_F(ExtendedPath, FoldersAreMadeWholeOnACleanMachine) {
    EXPECT_EQ(GetGenericAppDataPath(), home.filePath("cfg") + "/");
    EXPECT_EQ(GetGenericSharedAppDataPath(), home.filePath("share") + "/");
    QString error;
    const QString user = GetAppDataPath("Ostrel", "Korvel", &error);
    EXPECT_EQ(user, home.filePath("cfg/Ostrel/Korvel/"));
    EXPECT_TRUE(QFileInfo(user).isDir());
    EXPECT_TRUE(error.isEmpty());
    // The shared folder is made whole too, so "options.ini" can be written at the first start.
    const QString shared = GetSharedAppDataPath("Ostrel/", "Korvel/", &error);
    EXPECT_EQ(shared, home.filePath("share/Ostrel/Korvel/"));
    EXPECT_TRUE(QFileInfo(shared).isDir());
    // Asking again finds it.
    EXPECT_EQ(GetSharedAppDataPath("Ostrel", "Korvel"), shared);
}

// A plain file named "share" makes the folder impossible to create, yet the path is still returned
// and only the error string reports it.
TEST_F(ExtendedPath, AFolderThatCannotBeMadeIsReported) {
    QFile blocker(home.filePath("share"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    QString error;
    const QString shared = GetSharedAppDataPath("Ostrel", "Korvel", &error);
    EXPECT_EQ(shared, home.filePath("share/Ostrel/Korvel/"));
    EXPECT_FALSE(error.isEmpty());
}

// With an 8-byte buffer, 7 characters and the terminator fit, and the return is the full length,
// so a caller can retry with n + 1 bytes.
TEST_F(ExtendedPath, ExportedRoutineFillsTheCallersBuffer) {
    char small[8];
    const std::size_t n = ::GetSharedAppDataPath("Ostrel", "Korvel", small, sizeof small);
    const QByteArray full = GetSharedAppDataPath("Ostrel", "Korvel").toUtf8();
    EXPECT_EQ(n, static_cast<std::size_t>(full.size()));
    EXPECT_EQ(QByteArray(small), full.left(7));
    std::vector<char> big(n + 1);
    ::GetSharedAppDataPath("Ostrel", "Korvel", big.data(), big.size());
    EXPECT_EQ(QByteArray(big.data()), full);
}

TEST(AddDirToPathTest, AddsAbsoluteFoldersOnce) {
    const QByteArray saved = qgetenv("PATH");
    struct Case {
        const char* path; // nullptr: not set
        const char* dir;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "/opt/x", "/opt/x"},
        {"/usr/bin", "/opt/x", "/usr/bin:/opt/x"},
        {"/usr/bin:/opt/x", "/opt/x/", "/usr/bin:/opt/x"}, // already there
        {"/usr/bin:", "/opt/x", "/usr/bin::/opt/x"},       // existing entries kept as they are
        {"/usr/bin", "", "/usr/bin"},                      // never an empty entry
        {"/usr/bin", "relative/dir", "/usr/bin"},          // never a relative one
        {"/usr/bin", "/a:b", "/usr/bin"},                  // would split into two entries
    };
    // PATH is reset or unset before each case, so the cases do not depend on each other.
    for (const auto& c : cases) {
        if (c.path)
            qputenv("PATH", c.path);
        else
            qunsetenv("PATH");
        ::AddDirToPath(c.dir);
        EXPECT_EQ(GetEnvVarValue("PATH"), QString(c.expected)) << c.dir;
    }
    qputenv("PATH", saved);
}
