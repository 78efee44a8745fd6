// File dialogs of the consoles: the first one opens in the user's documents folder (the home
// folder when there is none), later ones where the operator last chose a file.
#include "ui/ConsoleStyle.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;

namespace {
QString Canonical(const QString& APath) {
    return QFileInfo(APath).canonicalFilePath();
}
} // namespace

TEST(DialogFolders, FirstInDocumentsThenWhereTheLastFileWasChosen) {
    // Every test runs in a process of its own, so the home folder can be a scratch folder.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    qunsetenv("XDG_CONFIG_HOME");

    // No documents folder yet: the home folder.
    EXPECT_EQ(Canonical(DocumentsFolder()), Canonical(home.path()));
    ASSERT_TRUE(QDir(home.path()).mkpath("Documents"));
    const QString documents = home.path() + "/Documents";
    EXPECT_EQ(Canonical(DocumentsFolder()), Canonical(documents));

    {
        QFileDialog first;
        first.setOption(QFileDialog::DontUseNativeDialog);
        StartInLastFolder(&first);
        EXPECT_EQ(Canonical(first.directory().absolutePath()), Canonical(documents));

        // The operator picks a backup in a folder of his own.
        ASSERT_TRUE(QDir(home.path()).mkpath("shows/tour"));
        Q_EMIT first.filesSelected({home.path() + "/shows/tour/club.bin"});
    }
    QFileDialog next;
    next.setOption(QFileDialog::DontUseNativeDialog);
    StartInLastFolder(&next);
    EXPECT_EQ(Canonical(next.directory().absolutePath()), Canonical(home.path() + "/shows/tour"));

    // A last folder that has since gone falls back to the documents folder.
    ASSERT_TRUE(QDir(home.path() + "/shows/tour").removeRecursively());
    QFileDialog after;
    after.setOption(QFileDialog::DontUseNativeDialog);
    StartInLastFolder(&after);
    EXPECT_EQ(Canonical(after.directory().absolutePath()), Canonical(documents));
}
