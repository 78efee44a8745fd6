// The scheduler window as the operator uses it: rows from the events, new events and kinds,
// deleting, the day and time pickers, opening and saving files, switching the scheduler on,
// and Korvel512's menu item and question on quitting.
#include "tests/korvel512/SchedulerTestSupport.h"

#include "apps/korvel512/DayPickerForm.h"
#include "apps/korvel512/Events.Media.h"
#include "apps/korvel512/Events.UDP.h"
#include "apps/korvel512/EventsLauncherMainForm.h"
#include "apps/korvel512/TimePickerForm.h"
#include "apps/korvel512/Unit1.h"
#include "tests/support/LayoutCheck.h"
#include "ui/ConsoleStyle.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace korvel::test {
namespace {

// Fixture for each test: a freshly shown scheduler window, its grid and the grid's launcher. The
// three pointers are not owned here. Tests that rebuild the window must reassign them, as the
// console-style test and the Korvel512 test do.
class SchedulerFormsTest : public SchedulerTest {
protected:
    TFormEventsLauncher* form = nullptr;
    TGrid* grid = nullptr;
    TEventsLauncher* launcher = nullptr;

    // The base SetUp runs before the window is fetched. FormEventsLauncher hands back the one
    // existing window on later calls, as the check after close() in the execute test shows.
    void SetUp() override {
        SchedulerTest::SetUp();
        form = FormEventsLauncher();
        form->show();
        grid = form->Grid1;
        launcher = grid->EventsLauncher();
    }
    // Teardown runs in the reverse order of SetUp: the window is freed first, then the base
    // fixture is torn down.
    void TearDown() override {
        FreeFormEventsLauncher();
        SchedulerTest::TearDown();
    }

    // The Events column holds a combo box as a cell widget, not an item. This returns null if the
    // cell has no widget or the widget is not a QComboBox.
    QComboBox* KindCombo(int ARow) {
        return qobject_cast<QComboBox*>(grid->cellWidget(ARow, TGrid::colEvents));
    }
    // Returns an empty string for a cell without an item, so checks on unfilled cells compare
    // against "" instead of dereferencing null.
    QString Cell(int ARow, int ACol) {
        auto* item = grid->item(ARow, ACol);
        return item ? item->text() : QString();
    }
    // The signal is emitted directly, so the grid's handler runs without any cell geometry or
    // mouse events. A picker it opens is modal, so its WhenModal action must be registered first.
    void DoubleClick(int ARow, int ACol) { Q_EMIT grid->cellDoubleClicked(ARow, ACol); }
    // A UDP event in row ARow, chosen as the operator does.
    void NewUDPRow() {
        // A new row is appended last, so its index is rowCount() - 1.
        form->NewEventMI->trigger();
        const int row = grid->rowCount() - 1;
        // Combo index 2 is the UDP kind; the item-text check in the new-event test confirms it is
        // "Send UDP Command".
        KindCombo(row)->setCurrentIndex(2);
    }
};

TEST_F(SchedulerFormsTest, TheWindowAndItsGrid) {
    EXPECT_EQ(form->windowTitle(), "Scheduler");
    EXPECT_EQ(grid->objectName(), "Grid1");
    QStringList headers;
    for (int c = 0; c < grid->columnCount(); ++c)
        headers << grid->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"", "N", "Events", "Repeat", "Time On", "Time Off",
                                    "Description", "Details"}));
    EXPECT_EQ(grid->columnWidth(TGrid::colDelete), 30);
    EXPECT_TRUE(grid->alternatingRowColors());
    EXPECT_EQ(form->ExecuteEventsMI->text(), "Execute Events!");
    // The window is asked for 500 px wide but ends up 600. qWait(1) lets the resize be processed
    // before the width is read.
    form->resize(500, 400);
    QTest::qWait(1);
    EXPECT_EQ(form->width(), 600);
}

TEST_F(SchedulerFormsTest, HeadersAndKindNamesAreWhole) {
    NewUDPRow();
    grid->setCurrentCell(0, TGrid::colTimeOn); // a current column's header is drawn bold
    QHeaderView* header = grid->horizontalHeader();
    QFont bold = header->font();
    bold.setBold(true);
    // The loop skips the delete column, whose header is empty, and stops before Details.
    for (int c = TGrid::colN; c < TGrid::colDetails; ++c) {
        const QString text = grid->horizontalHeaderItem(c)->text();
        SCOPED_TRACE(text.toStdString());
        // The text with the section's padding and borders (4 px a side).
        EXPECT_LE(QFontMetrics(bold).horizontalAdvance(text) + 10, grid->columnWidth(c));
    }
    QComboBox* kind = KindCombo(0);
    ASSERT_EQ(kind->currentText(), "Send UDP Command");
    EXPECT_LE(kind->sizeHint().width(), kind->width()) << "the kind's name is not cut";
    int total = 0;
    // Sums every column but the last one, Details.
    for (int c = 0; c < TGrid::ColumnCount - 1; ++c)
        total += grid->columnWidth(c);
    EXPECT_LT(total, 717 - 40) << "every column but Details fits the window as designed";
}

TEST_F(SchedulerFormsTest, EveryKindNameAndCellIsWholeAsTheConsoleShowsThem) {
    // The window as Korvel512 opens it: in the console's look from its start.
    FreeFormEventsLauncher();
    // The style is applied before the window is built, so the widths checked below come from the
    // styled window.
    ApplyConsoleStyle();
    form = FormEventsLauncher();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    grid = form->Grid1;
    // One row per kind, in kind order, so row k holds kind k; row 2 is therefore UDP.
    for (int kind = 0; kind < TEventsLauncher::EventTypesCount(); ++kind) {
        form->NewEventMI->trigger();
        KindCombo(grid->rowCount() - 1)->setCurrentIndex(kind);
    }
    QApplication::processEvents();
    ASSERT_EQ(KindCombo(2)->currentText(), "Send UDP Command");
    // Each layout fault is reported as its own failure, so a single run lists them all.
    for (const std::string& fault : LayoutFaults(form))
        ADD_FAILURE() << fault;
    // A screenshot is saved only when KORVEL_SHOT_DIR is set and not empty.
    if (const QString dir = qEnvironmentVariable("KORVEL_SHOT_DIR"); !dir.isEmpty())
        form->grab().save(dir + QStringLiteral("/window_FormEventsLauncher_kinds.png"));
}

TEST_F(SchedulerFormsTest, NewEventAddsOneEmptyRowAndAKindMakesTheEvent) {
    form->NewEventMI->trigger();
    // The second New Event adds no row while the first row still has no kind, which is why the row
    // count stays 1.
    form->NewEventMI->trigger();
    ASSERT_EQ(grid->rowCount(), 1);
    // A row without a kind has no event behind it; the event appears only once a kind is picked.
    EXPECT_EQ(launcher->EventsCount(), 0);
    ASSERT_TRUE(KindCombo(0));
    EXPECT_EQ(KindCombo(0)->itemText(2), "Send UDP Command");
    KindCombo(0)->setCurrentIndex(2);
    ASSERT_EQ(launcher->EventsCount(), 1);
    auto* e = dynamic_cast<TEventUDP*>(launcher->getEvents(0));
    ASSERT_TRUE(e);
    // A new event repeats on every day, which the Repeat cell shows as "Everyday".
    EXPECT_EQ(e->Schedule().RepeatDays(), AllRepeatDays);
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(Cell(0, TGrid::colN), "1");
    EXPECT_EQ(Cell(0, TGrid::colRepeat), "Everyday");
    EXPECT_EQ(Cell(0, TGrid::colTimeOn), "00 : 00");
    EXPECT_EQ(Cell(0, TGrid::colTimeOff), "00 : 00");
    EXPECT_EQ(Cell(0, TGrid::colDetails), ":0: ");
}

TEST_F(SchedulerFormsTest, ANewKindReplacesTheEventAndDeleteRemovesIt) {
    form->NewEventMI->trigger();
    KindCombo(0)->setCurrentIndex(1); // media
    auto* media = dynamic_cast<TEventMedia*>(launcher->getEvents(0));
    ASSERT_TRUE(media);
    media->SetFileName("/m/a.mp4");
    media->SetDescription("intro");
    NewUDPRow();
    ASSERT_EQ(launcher->EventsCount(), 2);
    // The description was set on the event object, not through the grid, so the grid is refreshed
    // before the cell is read.
    grid->RefreshGrid();
    EXPECT_EQ(Cell(0, TGrid::colDescription), "intro");

    // Picking another kind replaces the event object in the same position. The count stays 2 and
    // the new UDP event has an empty description.
    KindCombo(0)->setCurrentIndex(2); // media becomes UDP: its settings go
    ASSERT_EQ(launcher->EventsCount(), 2);
    EXPECT_TRUE(dynamic_cast<TEventUDP*>(launcher->getEvents(0)));
    EXPECT_EQ(launcher->getEvents(0)->Description(), "");

    auto* del = qobject_cast<QToolButton*>(grid->cellWidget(1, TGrid::colDelete));
    ASSERT_TRUE(del);
    del->click();
    // Deletion completes asynchronously, so the test waits up to 10 s for the count to drop to 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->EventsCount() == 1; }, 10000));
    EXPECT_EQ(grid->rowCount(), 1);
}

TEST_F(SchedulerFormsTest, DescriptionIsEditedInPlace) {
    NewUDPRow();
    // Setting the item's text writes straight through to the event's description.
    grid->item(0, TGrid::colDescription)->setText("Doors");
    EXPECT_EQ(launcher->getEvents(0)->Description(), "Doors");
    EXPECT_FALSE(grid->item(0, TGrid::colDetails)->flags() & Qt::ItemIsEditable);
}

TEST_F(SchedulerFormsTest, CellsTellTheirFullTextAndColumnsResize) {
    form->show();
    NewUDPRow();
    grid->item(0, TGrid::colDescription)->setText("Open the doors of the main hall");
    // Each text cell's tooltip equals its text, so a cut-off value can still be read in full.
    for (int c : {int(TGrid::colN), int(TGrid::colRepeat), int(TGrid::colTimeOn),
                  int(TGrid::colTimeOff), int(TGrid::colDescription), int(TGrid::colDetails)}) {
        SCOPED_TRACE(c);
        ASSERT_NE(grid->item(0, c), nullptr);
        EXPECT_EQ(grid->item(0, c)->toolTip(), grid->item(0, c)->text());
    }
    EXPECT_EQ(grid->item(0, TGrid::colDescription)->toolTip(), "Open the doors of the main hall");
    EXPECT_EQ(KindCombo(0)->toolTip(), KindCombo(0)->currentText());
    EXPECT_FALSE(KindCombo(0)->toolTip().isEmpty());

    // The operator widens a column by its header.
    QHeaderView* header = grid->horizontalHeader();
    EXPECT_EQ(header->sectionResizeMode(TGrid::colRepeat), QHeaderView::Interactive);
    const int before = header->sectionSize(TGrid::colRepeat);
    header->resizeSection(TGrid::colRepeat, before + 80);
    EXPECT_EQ(header->sectionSize(TGrid::colRepeat), before + 80);

    // A double-click on the description opens its editor in place.
    const QRect cell = grid->visualRect(grid->model()->index(0, TGrid::colDescription));
    // The single click makes the cell current; the double-click then opens its line editor.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    auto* editor =
        qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(0, TGrid::colDescription)));
    ASSERT_NE(editor, nullptr) << "no editor opened";
    EXPECT_EQ(editor->text(), "Open the doors of the main hall");

    // The operator types a new description and commits it with Return.
    editor->selectAll();
    QTest::keyClicks(editor, "Doors");
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits its editor from a queued call.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return launcher->getEvents(0)->Description() == "Doors"; }, 10000));
    EXPECT_EQ(Cell(0, TGrid::colDescription), "Doors");
}

TEST_F(SchedulerFormsTest, ThePickersSetDaysAndTimes) {
    NewUDPRow();
    TEvent* e = launcher->getEvents(0);
    // Registered before the double-click because the picker runs modally inside the grid's
    // handler.
    WhenModal<TFormDayPicker>([](TFormDayPicker* p) {
        EXPECT_EQ(p->windowTitle(), "Days Scheduler");
        EXPECT_EQ(p->Days(), AllRepeatDays);
        // The days are cleared first, so only the three clicked buttons remain set.
        p->SetDays(0);
        p->findChild<QPushButton*>("Button2")->click(); // M
        p->findChild<QPushButton*>("Button4")->click(); // W
        p->findChild<QPushButton*>("Button6")->click(); // F
    });
    DoubleClick(0, TGrid::colRepeat);
    // 42 = 2 + 8 + 32, one bit for each of the three days picked.
    EXPECT_EQ(e->Schedule().RepeatDays(), 42);
    EXPECT_EQ(Cell(0, TGrid::colRepeat), "Monday Wednesday Friday");

    WhenModal<TFormTimePicker>([](TFormTimePicker* p) {
        EXPECT_EQ(p->windowTitle(), "Hour Picker");
        p->MinEdit->clear();
        // The letter is dropped, leaving "75", which is held to 59.
        QTest::keyClicks(p->MinEdit, "7x5"); // the letter is dropped, 75 becomes 59
        EXPECT_EQ(p->MinEdit->text(), "59");
        // From hour 22, the first plus gives 23; the second plus leaves it at 23, the top.
        p->SetHour(22);
        p->HourPlus->click();
        p->HourPlus->click(); // 23 stays 23
        EXPECT_EQ(p->HourEdit->text(), "23");
    });
    DoubleClick(0, TGrid::colTimeOn);
    EXPECT_EQ(Cell(0, TGrid::colTimeOn), "23 : 59");
    // A start later than the stop moved the stop one hour on.
    EXPECT_EQ(Cell(0, TGrid::colTimeOff), "00 : 59");

    WhenModal<TFormTimePicker>([](TFormTimePicker* p) {
        // The stop picker opens on the stop's current time: 0 hours and 59 minutes.
        EXPECT_EQ(p->HourEdit->text(), "0");
        EXPECT_EQ(p->MinEdit->text(), "59");
        p->HourMinus->click(); // below 0: kept
        // Minutes go from 59 to 58 while the hour stays 0, giving "00 : 58".
        p->MinMinus->click();
    });
    DoubleClick(0, TGrid::colTimeOff);
    EXPECT_EQ(Cell(0, TGrid::colTimeOff), "00 : 58");
}

TEST_F(SchedulerFormsTest, OpeningAFileThatFailsKeepsTheEventsAndTheRows) {
    NewUDPRow();
    NewUDPRow();
    QTemporaryDir dir;
    const QString good = dir.filePath("two.sch");
    // A file with two UDP events is saved first so a good reopen can be checked later.
    ASSERT_TRUE(form->SaveFile(good));

    QFile bad(dir.filePath("bad.sch"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<Scheduler>\n garbage");
    bad.close();
    // One event is deleted so a wrongly applied open would be visible as a change from one row.
    launcher->DeleteEvent(1);
    grid->RefreshGrid();
    ASSERT_EQ(grid->rowCount(), 1);
    // The truncated file fails: exactly one message is told, and the single event and its row stay
    // as they were.
    EXPECT_FALSE(form->OpenFile(bad.fileName()));
    ASSERT_EQ(dialogs.Told().size(), 1);
    EXPECT_TRUE(dialogs.Told()[0].contains("could not be opened")) << qPrintable(dialogs.Told()[0]);
    EXPECT_EQ(launcher->EventsCount(), 1);
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(Cell(0, TGrid::colN), "1");

    // The good file replaces the current state, giving two events and two rows.
    EXPECT_TRUE(form->OpenFile(good));
    EXPECT_EQ(launcher->EventsCount(), 2);
    EXPECT_EQ(grid->rowCount(), 2);
    // Saving into a folder that does not exist returns false.
    EXPECT_FALSE(form->SaveFile(dir.filePath("missing/folder/x.sch")));
}

TEST_F(SchedulerFormsTest, ExecuteEventsSwitchesTheSchedulerAndTheCommands) {
    // With no events, Execute leaves the scheduler off and the menu text unchanged.
    form->ExecuteEventsMI->trigger(); // no events: stays off
    EXPECT_FALSE(form->Executing());
    EXPECT_EQ(form->ExecuteEventsMI->text(), "Execute Events!");

    NewUDPRow();
    form->ExecuteEventsMI->trigger();
    EXPECT_TRUE(form->Executing());
    EXPECT_EQ(form->ExecuteEventsMI->text(), "Stop Execution");
    // While executing, the grid and the New, Open and Save items are disabled.
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_FALSE(form->NewEventMI->isEnabled());
    EXPECT_FALSE(form->OpenMI->isEnabled());
    EXPECT_FALSE(form->SaveMI->isEnabled());
    form->close(); // hides only: the scheduler runs on
    // After close() the same window object remains and keeps executing.
    EXPECT_TRUE(FormEventsLauncher() == form && form->Executing());

    form->ExecuteEventsMI->trigger();
    EXPECT_FALSE(form->Executing());
    EXPECT_TRUE(grid->isEnabled() && form->OpenMI->isEnabled());
    EXPECT_EQ(form->ExecuteEventsMI->text(), "Execute Events!");

    // devicePresent is the fixture's device flag. With it false, the start is refused and one
    // message is told.
    devicePresent = false; // the scheduler refuses without a device
    form->ExecuteEventsMI->trigger();
    EXPECT_FALSE(form->Executing());
    EXPECT_EQ(dialogs.Told().size(), 1);
}

TEST_F(SchedulerFormsTest, Korvel512OpensTheSchedulerAndAsksBeforeQuittingWhileItRuns) {
    FreeFormEventsLauncher(); // the console makes it on first use
    auto main = std::make_unique<TForm1>();
    main->show();
    // The console answers the scheduler's question (no USB DMX interface here) ...
    ASSERT_TRUE(QueryDetectedDevices);
    bool detected = false;
    QueryDetectedDevices(detected);
    EXPECT_FALSE(detected);
    // ... and the test stands in for a device.
    QueryDetectedDevices = [](bool& d) { d = true; };
    auto* mi = main->findChild<QAction*>("EventsLauncherMI");
    ASSERT_TRUE(mi);
    EXPECT_TRUE(mi->isEnabled());
    EXPECT_FALSE(ExistingFormEventsLauncher());
    // The menu item creates the scheduler window on first use and shows it.
    mi->trigger();
    form = ExistingFormEventsLauncher();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    auto* status = main->findChild<QLabel*>("EventsStatusLabel");
    EXPECT_EQ(status->text(), "Events Stopped");
    // The lamp reads at a glance: red while stopped, green while executing.
    auto* lamp = main->findChild<QWidget*>("EventsStatusCircle");
    auto lampCentre = [lamp] {
        return lamp->grab().toImage().pixelColor(lamp->width() / 2, lamp->height() / 2);
    };
    // Red is required to be more than twice the green at the lamp's centre while stopped.
    EXPECT_GT(lampCentre().red(), 2 * lampCentre().green());

    grid = form->Grid1;
    launcher = grid->EventsLauncher();
    NewUDPRow();
    form->ExecuteEventsMI->trigger();
    EXPECT_EQ(status->text(), "Events Executing");
    // Green is required to be more than twice the red at the lamp's centre while executing.
    EXPECT_GT(lampCentre().green(), 2 * lampCentre().red());
    EXPECT_EQ(lamp->property("lampColor").value<QColor>(), QColor::fromRgba(0xFF008000));

    // The scripted Cancel answer to the quit question makes close() return false and keeps the
    // main window up.
    dialogs.Script({TDialogAnswer::Cancel});
    EXPECT_FALSE(main->close()); // Cancel
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(dialogs.Asked(),
              QStringList{"There are events executing. Are you sure you want to quit?"});
    dialogs.Script({TDialogAnswer::Ok});
    // With Ok, the main window closes and the scheduler window is hidden too.
    EXPECT_TRUE(main->close());
    EXPECT_FALSE(form->isVisible());
    // Execution is stopped, so the next close has nothing running and asks no question.
    form->ExecuteEventsMI->trigger();
    dialogs.Clear();
    main->show();
    EXPECT_TRUE(main->close()); // nothing runs: no question
    EXPECT_TRUE(dialogs.Asked().isEmpty());
    main.reset();
}

} // namespace
} // namespace korvel::test
