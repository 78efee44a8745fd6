// The options file's reader and writer: lenient reading, the file kept as written by hand,
// and a write that either replaces the file whole or leaves it untouched.
#include "apps/korvelrgb/System.IniFiles.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

QByteArray Read(const QString& AFile) {
    QFile f(AFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void Write(const QString& AFile, const QByteArray& AText) {
    QFile f(AFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AText);
}

struct IniFile : ::testing::Test {
    QTemporaryDir dir;
    QString file = dir.filePath("options.ini");
};

} // namespace

TEST_F(IniFile, WritingSetsOrAddsTheKeyAndKeepsEverythingElse) {
    struct Case {
        const char* what;
        QByteArray before, after;
    };
    const Case cases[] = {
        {"new file", "", "[Global]\nShowsNames=x;y\n"},
        {"replaces the key, keeping its spelling", "[GLOBAL]\nshowsnames = old\n",
         "[GLOBAL]\nshowsnames=x;y\n"},
        {"adds the key after the section's last key", "[Global]\nA=1\n\n; end\n[B]\nC=2\n",
         "[Global]\nA=1\nShowsNames=x;y\n\n; end\n[B]\nC=2\n"},
        {"adds the key before trailing blank lines", "[Global]\n\n\n[B]\n",
         "[Global]\nShowsNames=x;y\n\n\n[B]\n"},
        {"adds the section at the end", "top=1\n[B]\nC=2",
         "top=1\n[B]\nC=2\n[Global]\nShowsNames=x;y\n"},
        {"a commented key is no key", "[Global]\n;ShowsNames=old\n",
         "[Global]\n;ShowsNames=old\nShowsNames=x;y\n"},
        {"CRLF lines come back as LF", "[Global]\r\nShowsNames=a\r\n",
         "[Global]\nShowsNames=x;y\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(file, c.before);
        TMemIniFile ini(file);
        EXPECT_TRUE(ini.ReadError().isEmpty());
        ASSERT_TRUE(ini.WriteString("Global", "ShowsNames", "x;y"));
        QString error;
        ASSERT_TRUE(ini.UpdateFile(&error)) << error.toStdString();
        EXPECT_EQ(Read(file), c.after);
        EXPECT_EQ(TMemIniFile(file).ReadString("Global", "ShowsNames", "none"), "x;y");
    }
}

TEST_F(IniFile, AValueThatWouldBreakTheFileIsRefused) {
    TMemIniFile ini(file);
    for (const char* bad : {"a\nb", "a\rb"})
        EXPECT_FALSE(ini.WriteString("Global", "ShowsNames", bad));
    EXPECT_FALSE(ini.WriteString("Global", "Shows=Names", "v"));
    EXPECT_FALSE(ini.WriteString("Glo\nbal", "ShowsNames", "v"));
    EXPECT_EQ(ini.Text(), QByteArray());
    // An "=" in a value is plain text: only the first one separates the key.
    ASSERT_TRUE(ini.WriteString("Global", "ShowsNames", "a=b;c"));
    ini.SetText(ini.Text());
    EXPECT_EQ(ini.ReadString("Global", "ShowsNames", {}), "a=b;c");
}

TEST_F(IniFile, AnOversizedFileGivesItsBeginningAndSaysSo) {
    QByteArray big = "[Global]\nShowsNames=A;B\n";
    big += QByteArray(TMemIniFile::MaxFileSize, 'x');
    Write(file, big);
    TMemIniFile ini(file);
    EXPECT_FALSE(ini.ReadError().isEmpty());
    EXPECT_EQ(ini.ReadString("Global", "ShowsNames", {}), "A;B");
}

TEST_F(IniFile, AnUnreadableFileReadsAsEmpty) {
    // A folder where the file should be: it cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(file));
    TMemIniFile ini(file);
    EXPECT_FALSE(ini.ReadError().isEmpty());
    EXPECT_EQ(ini.ReadString("Global", "ShowsNames", "def"), "def");
}

TEST_F(IniFile, AFailedWriteLeavesTheOldFileWholeAndNoLeftovers) {
    Write(file, "[Global]\nShowsNames=old\n");
    TMemIniFile ini(file);
    ini.WriteString("Global", "ShowsNames", "new");
    // The folder goes away under the writer: nothing can be written.
    TMemIniFile elsewhere(dir.filePath("gone/options.ini"));
    elsewhere.WriteString("Global", "ShowsNames", "new");
    QString error;
    EXPECT_FALSE(elsewhere.UpdateFile(&error));
    EXPECT_TRUE(error.contains("gone")) << error.toStdString();

    // A file that cannot be replaced (its name is taken by a folder) stays as it was.
    const QString taken = dir.filePath("taken.ini");
    ASSERT_TRUE(QDir().mkpath(taken + "/inner"));
    TMemIniFile blocked(taken);
    blocked.WriteString("Global", "ShowsNames", "new");
    EXPECT_FALSE(blocked.UpdateFile(&error));
    EXPECT_TRUE(QFileInfo(taken + "/inner").isDir());

    EXPECT_EQ(Read(file), "[Global]\nShowsNames=old\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"options.ini"}));
    ASSERT_TRUE(ini.UpdateFile(&error)) << error.toStdString();
    EXPECT_EQ(Read(file), "[Global]\nShowsNames=new\n");
}
