// The show names: the names dialog, the options file both programs share, and what start-up
// does with a missing, short, long or damaged file.
#include "SmallConsoleFixture.h"

#include "apps/korvelrgb/ShowsNameEditForm.h"

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QTableWidget>

using namespace korvel;
using namespace korvel::test;

namespace {

QStringList Buttons(TButtonsGrid* AGrid) {
    QStringList r;
    for (int i = 0; i < AGrid->ButtonsCount(); ++i)
        r << AGrid->Buttons(i)->text();
    return r;
}

const QStringList kNumbers = {"1", "2", "3", "4", "5", "6", "7", "8"};

} // namespace

class ShowsNamesTest : public SmallConsoleTest {
protected:
    // Opens "Shows Names" and runs AEdit on the dialog once it is up; AEdit closes it.
    void EditNames(const std::function<void(TFormShowsNameEdit*, QTableWidget*)>& AEdit) {
        bool ran = false;
        QTimer::singleShot(0, form.get(), [&] {
            auto* d = qobject_cast<TFormShowsNameEdit*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            auto* grid = d->findChild<QTableWidget*>("StringGrid");
            ASSERT_NE(grid, nullptr);
            ran = true;
            AEdit(d, grid);
            if (d->isVisible()) d->close();
        });
        Find<QAction>("ShowsNamesMI")->trigger();
        EXPECT_TRUE(ran);
    }
    // Types into a name cell as the operator does: opens its editor and types over the name.
    static QLineEdit* Type(QTableWidget* AGrid, int ARow, const QString& AText) {
        AGrid->setCurrentCell(ARow, 1);
        AGrid->editItem(AGrid->item(ARow, 1));
        auto* editor = AGrid->findChild<QLineEdit*>("NameEditor");
        EXPECT_NE(editor, nullptr);
        if (!editor) return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, AText);
        return editor;
    }
};

TEST_F(ShowsNamesTest, StartUpReadsWhatTheFileHolds) {
    struct Case {
        const char* what;
        QByteArray file; // empty: no file at all
        QStringList names;
    };
    const Case cases[] = {
        {"no file", {}, kNumbers},
        {"two names", "[Global]\nShowsNames=A;B\n", {"A", "B", "3", "4", "5", "6", "7", "8"}},
        {"ten names",
         "[Global]\nShowsNames=a;b;c;d;e;f;g;h;i;j\n",
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"hand edited: case, blanks, CRLF, comments",
         "; my shows\r\n[ global ]\r\n  showsnames = Intro;Verse; ;Out \r\n",
         {"Intro", "Verse", " ", "Out", "5", "6", "7", "8"}},
        {"empty names kept", "[Global]\nShowsNames=;x;\n", {"", "x", "", "4", "5", "6", "7", "8"}},
        {"first of two keys",
         "[Global]\nShowsNames=one\nShowsNames=two\n",
         {"one", "2", "3", "4", "5", "6", "7", "8"}},
        {"key in another section", "[Other]\nShowsNames=no\n", kNumbers},
        {"garbage", QByteArray("\x00\xff\xfe[Glo\x01\nShows=\n===\n[\n]\n", 24), kNumbers},
        {"Latin-1 text",
         "[Global]\nShowsNames=Caf\xe9;B\n",
         {"Caf\u00e9", "B", "3", "4", "5", "6", "7", "8"}},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF[Global]\nShowsNames=\xC3\xA9t\xC3\xA9\n",
         {"\u00e9t\u00e9", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(OptionsFile());
        if (!c.file.isEmpty()) WriteOptions(c.file);
        Open(TConsoleKind::KorvelRGB);
        EXPECT_EQ(form->ShowsNames(), c.names);
        EXPECT_EQ(Buttons(form->PlayShowsGrid()), c.names);
        EXPECT_EQ(Buttons(form->RecordShowsGrid()), c.names);
        // Reading leaves the file as it was.
        EXPECT_EQ(ReadOptions(), c.file);
        form.reset();
    }
}

TEST_F(ShowsNamesTest, ANameSavedByOneProgramIsReadByTheOther) {
    Open(TConsoleKind::KorvelRGB);
    EditNames([](TFormShowsNameEdit*, QTableWidget* grid) {
        Type(grid, 2, "Sunrise");
        QTest::keyClick(grid->findChild<QLineEdit*>("NameEditor"), Qt::Key_Return);
    });
    EXPECT_EQ(ReadOptions(), "[Global]\nShowsNames=1;2;Sunrise;4;5;6;7;8\n");
    form.reset();

    Open(TConsoleKind::Korvel6);
    EXPECT_EQ(form->ShowsNames()[2], "Sunrise");
    EXPECT_EQ(form->PlayShowsGrid()->Buttons(2)->text(), "Sunrise");
    EditNames([](TFormShowsNameEdit*, QTableWidget* grid) {
        Type(grid, 7, "Finale");
        QTest::keyClick(grid->findChild<QLineEdit*>("NameEditor"), Qt::Key_Return);
    });
    form.reset();

    Open(TConsoleKind::KorvelRGB);
    EXPECT_EQ(form->ShowsNames(), QStringList({"1", "2", "Sunrise", "4", "5", "6", "7", "Finale"}));
}

TEST_F(ShowsNamesTest, ClosingTheDialogByItsCloseBoxKeepsAnEditInProgress) {
    Open(TConsoleKind::Korvel6);
    EditNames([](TFormShowsNameEdit* d, QTableWidget* grid) {
        EXPECT_EQ(d->NumShows(), 8);
        EXPECT_EQ(grid->item(0, 0)->text(), "1");
        EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
        Type(grid, 2, "Show three"); // no Return: the close box ends the edit
        d->close();
    });
    EXPECT_EQ(form->ShowsNames()[2], "Show three");
    EXPECT_EQ(form->PlayShowsGrid()->Buttons(2)->text(), "Show three");
    EXPECT_EQ(form->RecordShowsGrid()->Buttons(2)->text(), "Show three");
    EXPECT_EQ(ReadOptions(), "[Global]\nShowsNames=1;2;Show three;4;5;6;7;8\n");
}

TEST_F(ShowsNamesTest, ANameCannotHoldTheSeparator) {
    Open(TConsoleKind::KorvelRGB);
    EditNames([](TFormShowsNameEdit* d, QTableWidget* grid) {
        // Typed: the editor does not take it.
        QLineEdit* e = Type(grid, 0, "Red;Blue");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text(), "RedBlue");
        QTest::keyClick(e, Qt::Key_Return);
        // Put in some other way (a paste, a script): refused, and the cell shows the old name.
        grid->item(1, 1)->setText("x;y");
        EXPECT_EQ(grid->item(1, 1)->text(), "2");
        EXPECT_TRUE(d->findChild<QLabel*>("HintLabel")->text().contains("cannot contain"));
        // Blanks around a name are not kept.
        grid->item(3, 1)->setText("  Four  ");
        EXPECT_EQ(grid->item(3, 1)->text(), "Four");
    });
    EXPECT_EQ(form->ShowsNames(), QStringList({"RedBlue", "2", "3", "Four", "5", "6", "7", "8"}));
    EXPECT_EQ(ReadOptions(), "[Global]\nShowsNames=RedBlue;2;3;Four;5;6;7;8\n");
}

TEST_F(ShowsNamesTest, SavingKeepsTheRestOfTheFile) {
    WriteOptions(
        "; written by hand\n[Global]\nShowsNames=a;b;c;d;e;f;g;h;i;j\nOther=1\n\n[Extra]\nKey=v\n");
    Open(TConsoleKind::Korvel6);
    EditNames([](TFormShowsNameEdit*, QTableWidget* grid) {
        Type(grid, 0, "Z");
        QTest::keyClick(grid->findChild<QLineEdit*>("NameEditor"), Qt::Key_Return);
    });
    // The longer list of the file is replaced by the eight names now.
    EXPECT_EQ(ReadOptions(), "; written by hand\n[Global]\nShowsNames=Z;b;c;d;e;f;g;h\nOther=1\n\n"
                             "[Extra]\nKey=v\n");
}

TEST_F(ShowsNamesTest, AFolderThatCannotBeMadeStopsNothing) {
    // The shared folder's place is taken by a file: nothing can be made or written there.
    {
        QFile blocker(home.filePath("share"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Open(TConsoleKind::KorvelRGB);
    EXPECT_EQ(form->ShowsNames(), kNumbers);
    EXPECT_FALSE(form->OptionsProblem().isEmpty());
    // Saving says it failed, and the names stay as edited for this session.
    EditNames([](TFormShowsNameEdit*, QTableWidget* grid) {
        Type(grid, 0, "Kept");
        QTest::keyClick(grid->findChild<QLineEdit*>("NameEditor"), Qt::Key_Return);
    });
    EXPECT_TRUE(form->OptionsProblem().contains("not saved"))
        << form->OptionsProblem().toStdString();
    EXPECT_EQ(form->PlayShowsGrid()->Buttons(0)->text(), "Kept");
}

TEST_F(ShowsNamesTest, PlayIsGreenAndTheNamesGridAlternatesItsRows) {
    Open(TConsoleKind::KorvelRGB);
    // PLAY carries the green button style: most of it is drawn green.
    auto* play = Find<QPushButton>("ShowPlayButton");
    EXPECT_EQ(play->property("StyleLookup").toString(), QStringLiteral("button_green_style"));
    const QImage button = play->grab().toImage();
    int green = 0;
    for (int y = 0; y < button.height(); ++y)
        for (int x = 0; x < button.width(); ++x) {
            const QColor c = button.pixelColor(x, y);
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) ++green;
        }
    EXPECT_GT(green, button.width() * button.height() / 2);

    // The names grid carries the grid style: its rows alternate, visibly.
    EditNames([](TFormShowsNameEdit*, QTableWidget* grid) {
        EXPECT_EQ(grid->property("StyleLookup").toString(), QStringLiteral("gridstyle"));
        const QImage rows = grid->viewport()->grab().toImage();
        const int x = rows.width() - 4; // beside the names, in the last column
        const auto lightness = [&](int ARow) {
            return rows.pixelColor(x, grid->rowViewportPosition(ARow) + grid->rowHeight(ARow) / 2)
                .lightness();
        };
        for (int row = 0; row + 1 < grid->rowCount(); ++row)
            EXPECT_GE(std::abs(lightness(row) - lightness(row + 1)), 12) << "rows " << row;
        EXPECT_EQ(lightness(0), lightness(2));
    });
}
