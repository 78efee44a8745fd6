/*
 * Shows the events of one scheduler as a grid and gives the operator the commands to edit, load,
 * save and run them. TGrid owns its TEventsLauncher, and RefreshGrid rebuilds every row from it.
 * While RefreshGrid or the handlers fill cells, FFilling is set, so the combo and item signals
 * skip changes the code made itself. A pending new row (FNewRow) sits past the last event until a
 * kind is chosen for it, and only then does an event exist. TFormEventsLauncher wraps the grid
 * with menu commands and file dialogs, and the free functions keep one window in GForm from its
 * first use until it is freed.
 */
#include "apps/korvel512/EventsLauncherMainForm.h"

#include "apps/korvel512/DayPickerForm.h"
#include "apps/korvel512/TimePickerForm.h"
#include "dmx/DMX.Delegate.USBEntek.h"
#include "dmx/DMXOutput.h"
#include "foundation/AfterThisCall.h"
#include "foundation/SafeCall.h"
#include "ui/ConsoleStyle.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/OperatorDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace korvel {

namespace {

// The one window: FormEventsLauncher makes it, FreeFormEventsLauncher deletes it, and
// SchedulerAllowsQuit reads it.
TFormEventsLauncher* GForm = nullptr;

const char* const FileFilter = "Scheduler Files (*.sch);;All Files (*.*)";

// A 16x16 transparent icon: a filled circle in AColor with a white bar across it. It is red for
// "delete" and green for an event that is executing.
QPixmap MinusPixmap(QColor AColor) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(AColor);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 14, 14);
    painter.setBrush(Qt::white);
    painter.drawRect(4, 7, 8, 2);
    return p;
}

// The caller hands the new item to setItem, and the table then owns it.
QTableWidgetItem* ReadOnlyItem(const QString& AText) {
    auto* item = new QTableWidgetItem(AText);
    // A cell too narrow for its text still tells it in full.
    item->setToolTip(AText);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TGrid

TGrid::TGrid(QWidget* AParent)
    : QTableWidget(AParent), FEventsLauncher(std::make_unique<TEventsLauncher>()) {
    setObjectName(QStringLiteral("Grid1"));
    setColumnCount(ColumnCount);
    setHorizontalHeaderLabels({QString(), QStringLiteral("N"), QStringLiteral("Events"),
                               QStringLiteral("Repeat"), QStringLiteral("Time On"),
                               QStringLiteral("Time Off"), QStringLiteral("Description"),
                               QStringLiteral("Details")});
    // These widths are starting values; FitColumnsToText, called below, only ever widens them.
    setColumnWidth(colDelete, DeleteColumnWidth);
    setColumnWidth(colN, 30);
    setColumnWidth(colEvents, 130);
    setColumnWidth(colRepeat, 130);
    setColumnWidth(colTimeOn, 60);
    setColumnWidth(colTimeOff, 60);
    setColumnWidth(colDescription, 120);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionResizeMode(colDelete, QHeaderView::Fixed);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    setAlternatingRowColors(true);
    // The description opens on a double-click like the other columns' editors do.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed);
    FitColumnsToText();
    // Whatever the scheduler reports through OnEventEvent, the whole grid is redrawn, so the
    // delete buttons show the current executing state.
    FEventsLauncher->SetOnEventEvent([this](TEvent*, TEventInfo) { RefreshGrid(); });
    connect(this, &QTableWidget::cellDoubleClicked, this,
            [this](int r, int c) { GuardedCall("TGrid.DblClick", [&] { EditCell(r, c); }); });
    // itemChanged also fires for the items RefreshGrid sets, and FFilling skips those; only an
    // operator's edit in the Description column reaches an event.
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (FFilling || !item || item->column() != colDescription) return;
        GuardedCall("TGrid.Description", [&] {
            // The pending new row has no event, so there is nothing to store its text in.
            if (TEvent* e = FEventsLauncher->getEvents(item->row()))
                e->SetDescription(item->text());
            // setToolTip raises itemChanged again, so FFilling is held around it. std::exchange
            // restores the earlier value, which keeps a call nested inside RefreshGrid correct.
            const bool filling = std::exchange(FFilling, true);
            item->setToolTip(item->text());
            FFilling = filling;
        });
    });
}

// The callback is dropped before the scheduler is destroyed, so nothing it reports while being
// torn down can call RefreshGrid on a grid that is being destroyed.
TGrid::~TGrid() {
    FEventsLauncher->SetOnEventEvent(nullptr);
    FEventsLauncher.reset();
}

void TGrid::FitColumnsToText() {
    QHeaderView* header = horizontalHeader();
    header->ensurePolished();
    // A kind's combo box as the rows get it, to learn the width its longest name needs.
    QComboBox probe(this);
    probe.setContentsMargins(1, 1, 1, 1);
    for (int i = 0; i < TEventsLauncher::EventTypesCount(); ++i)
        probe.addItem(TEventsLauncher::getEventTypes(i));
    probe.ensurePolished();
    // Headers are measured bold (the current cell's column has its header drawn so), with the
    // sections' padding and borders.
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The delete column has a fixed width and the Details column stretches, so only colN up to
    // colTimeOff and colDescription are measured.
    for (int c = colN; c < colDetails; ++c) {
        const QTableWidgetItem* h = horizontalHeaderItem(c);
        int need = std::max(header->sectionSizeHint(c),
                            fm.horizontalAdvance(h ? h->text() : QString()) + 14);
        if (c == colEvents) need = std::max(need, probe.sizeHint().width() + 2);
        if (columnWidth(c) < need) setColumnWidth(c, need);
    }
}

// Only one pending row can exist: if the rows already outnumber the events, a second click changes
// nothing. No event is made until a kind is chosen.
void TGrid::CreateNewEvent() {
    if (rowCount() == FEventsLauncher->EventsCount()) FNewRow = true;
    RefreshGrid();
}

// A row inside the events deletes its event; the row just past them is the pending row and is
// simply dropped. Any other row only redraws the grid.
void TGrid::DeleteEvent(int ARow) {
    if (ARow >= 0 && ARow < FEventsLauncher->EventsCount())
        FEventsLauncher->DeleteEvent(ARow);
    else if (ARow == FEventsLauncher->EventsCount())
        FNewRow = false;
    RefreshGrid();
}

// ARow equal to the event count is the pending row; larger or negative rows are ignored.
void TGrid::ChooseEventType(int ARow, int ATypeIndex) {
    if (ARow < 0 || ARow > FEventsLauncher->EventsCount()) return;
    const bool wasNew = ARow == FEventsLauncher->EventsCount();
    // A new kind is a new event: the old one's schedule, description and data go.
    if (!wasNew) FEventsLauncher->DeleteEvent(ARow);
    // AddEvent appends at the end, so SetEventIndex moves the new event back to ARow. If AddEvent
    // returns no event, a pending row stays pending, and an existing row's deleted event is not
    // replaced.
    if (TEvent* e = FEventsLauncher->AddEvent(ATypeIndex)) {
        e->SetEventIndex(ARow);
        if (wasNew) FNewRow = false;
    }
    RefreshGrid();
}

void TGrid::EditCell(int ARow, int AColumn) {
    TEvent* e = FEventsLauncher->getEvents(ARow);
    if (!e) return;
    switch (AColumn) {
    // The picker is run modally, and the days it holds afterwards become the schedule's repeat
    // days.
    case colRepeat: {
        TFormDayPicker picker(this);
        picker.SetDays(e->Schedule().RepeatDays());
        picker.exec();
        e->Schedule().SetRepeatDays(picker.Days());
        break;
    }
    case colTimeOn:
    case colTimeOff: {
        const bool on = AColumn == colTimeOn;
        int h = 0, m = 0;
        // A stop time may be stored past 1 (the next day); only its time of day is shown in the
        // picker.
        DecodeDayTime(on ? e->Schedule().TimeOn() : e->Schedule().TimeOff(), h, m);
        TFormTimePicker picker(this);
        picker.SetHour(h);
        picker.SetMinutes(m);
        picker.exec();
        // Out-of-range picker values are clamped, so an hour of 25 becomes 23. As a worked case,
        // 12:30 encodes to 12.5/24, about 0.5208.
        const double t =
            EncodeDayTime(std::clamp(picker.Hour(), 0, 23), std::clamp(picker.Minutes(), 0, 59));
        // SetTimeOn may also move the stop time to one hour after a later start.
        if (on)
            e->Schedule().SetTimeOn(t);
        else
            e->Schedule().SetTimeOff(t);
        break;
    }
    // Each kind of event opens its own editor for its data.
    case colDetails:
        e->EditVaues();
        break;
    // The delete, N and Events columns have their own widgets, and Description is edited in place,
    // so these columns return without redrawing.
    default:
        return;
    }
    RefreshGrid();
}

void TGrid::LoadFromFile(const QString& AFileName) {
    // The pending row is dropped whether or not the load succeeds. The grid is redrawn on both
    // paths, because on failure the events are unchanged but the row count still shrinks.
    FNewRow = false;
    try {
        FEventsLauncher->LoadFromFile(AFileName);
    } catch (...) {
        RefreshGrid();
        throw;
    }
    RefreshGrid();
}

void TGrid::SaveToFile(const QString& AFileName) {
    FEventsLauncher->SaveToFile(AFileName);
}

bool TGrid::EventsActive() const {
    return FEventsLauncher->Active();
}

void TGrid::SetEventsActive(bool Value) {
    // An empty event list is never switched on; asking to run it leaves the scheduler inactive.
    FEventsLauncher->SetActive(Value && FEventsLauncher->EventsCount() > 0);
    RefreshGrid();
}

void TGrid::RefreshGrid() {
    // FFilling is held for the whole pass, so setCurrentIndex on the combos and setItem do not
    // trigger ChooseEventType or SetDescription. The previous value is put back at the end.
    const bool filling = std::exchange(FFilling, true);
    const int rows = FEventsLauncher->EventsCount() + (FNewRow ? 1 : 0);
    if (rowCount() != rows) setRowCount(rows);
    for (int r = 0; r < rows; ++r)
        UpdateRow(r);
    // While the scheduler runs, the grid cannot be edited.
    setEnabled(!FEventsLauncher->Active());
    FFilling = filling;
}

// The cell widgets are made once per row and reused. Their "row" property is rewritten on every
// refresh, so after a delete shifts the rows their handlers act on the row they now sit in.
void TGrid::UpdateRow(int ARow) {
    TEvent* e = FEventsLauncher->getEvents(ARow);

    auto* del = qobject_cast<QToolButton*>(cellWidget(ARow, colDelete));
    if (!del) {
        del = new QToolButton();
        del->setAutoRaise(true);
        connect(del, &QToolButton::clicked, this, [this, del] {
            // The row is read when the click happens, not when the button was made.
            const int row = del->property("row").toInt();
            // The row (and this button) goes: do it once the click is over.
            RunAfterThisCall("TGrid.DeleteEvent", this, [this, row] { DeleteEvent(row); });
        });
        setCellWidget(ARow, colDelete, del);
    }
    del->setObjectName(QStringLiteral("DeleteButton") + QString::number(ARow));
    del->setProperty("row", ARow);
    // Green only when the event is in its run and its action really ran; a run whose action failed
    // shows red.
    const bool executing = e && e->Executing();
    del->setProperty("executing", executing);
    del->setIcon(QIcon(MinusPixmap(executing ? QColor(0, 128, 0) : QColor(200, 30, 30))));
    del->setToolTip(executing ? QStringLiteral("Executing") : QStringLiteral("Delete"));

    // The row numbers shown start from 1.
    setItem(ARow, colN, ReadOnlyItem(QString::number(ARow + 1)));

    auto* combo = qobject_cast<QComboBox*>(cellWidget(ARow, colEvents));
    if (!combo) {
        combo = new QComboBox();
        combo->setContentsMargins(1, 1, 1, 1);
        for (int i = 0; i < TEventsLauncher::EventTypesCount(); ++i)
            combo->addItem(TEventsLauncher::getEventTypes(i));
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int index) {
            // This also skips the change to index -1 that RefreshGrid makes for the pending row.
            if (FFilling) return;
            const int row = combo->property("row").toInt();
            GuardedCall("TGrid.EventsColumn", [&] { ChooseEventType(row, index); });
        });
        setCellWidget(ARow, colEvents, combo);
    }
    combo->setObjectName(QStringLiteral("EventsCombo") + QString::number(ARow));
    combo->setProperty("row", ARow);
    // Index -1 leaves the combo blank, which is how the pending row looks until a kind is picked.
    combo->setCurrentIndex(e ? e->EventTypeIndex() : -1);
    combo->setToolTip(combo->currentText());

    setItem(ARow, colRepeat, ReadOnlyItem(e ? e->Schedule().GetRepeatitions() : QString()));
    setItem(ARow, colTimeOn,
            ReadOnlyItem(e ? TEventSchedule::GetTime(e->Schedule().TimeOn()) : QString()));
    setItem(ARow, colTimeOff,
            ReadOnlyItem(e ? TEventSchedule::GetTime(e->Schedule().TimeOff()) : QString()));
    auto* description = new QTableWidgetItem(e ? e->Description() : QString());
    description->setToolTip(description->text());
    // The pending row has no event to hold a description, so its cell cannot be edited.
    if (!e) description->setFlags(description->flags() & ~Qt::ItemIsEditable);
    setItem(ARow, colDescription, description);
    setItem(ARow, colDetails, ReadOnlyItem(e ? e->Details() : QString()));
}

// ---------------------------------------------------------------------------------------------
// TFormEventsLauncher

TFormEventsLauncher::TFormEventsLauncher(QWidget* AParent) : QMainWindow(AParent) {
    setObjectName(QStringLiteral("FormEventsLauncher"));
    setWindowTitle(QStringLiteral("Scheduler"));
    resize(717, 537);
    Grid1 = new TGrid(this);
    setCentralWidget(Grid1);
    // A hidden label that holds the red minus icon.
    MinusImage = new QLabel(this);
    MinusImage->setObjectName(QStringLiteral("MinusImage"));
    MinusImage->setPixmap(MinusPixmap(QColor(200, 30, 30)));
    MinusImage->hide();

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar1"));
    auto action = [&](const char* AName, const char* ACaption) {
        QAction* a = bar->addAction(QString::fromLatin1(ACaption));
        a->setObjectName(QLatin1String(AName));
        return a;
    };
    NewEventMI = action("NewEventMI", "New Event");
    OpenMI = action("OpenMI", "Open");
    SaveMI = action("SaveMI", "Save");
    ExecuteEventsMI = action("ExecuteEventsMI", "Execute Events!");
    connect(NewEventMI, &QAction::triggered, this, [this] {
        GuardedCall("TFormEventsLauncher.NewEventMI", [&] { Grid1->CreateNewEvent(); });
    });
    connect(OpenMI, &QAction::triggered, this,
            [this] { GuardedCall("TFormEventsLauncher.OpenMI", [&] { OpenMIClick(); }); });
    connect(SaveMI, &QAction::triggered, this,
            [this] { GuardedCall("TFormEventsLauncher.SaveMI", [&] { SaveMIClick(); }); });
    connect(ExecuteEventsMI, &QAction::triggered, this, [this] {
        GuardedCall("TFormEventsLauncher.ExecuteEventsMI", [&] { ExecuteEventsMIClick(); });
    });

    // The grid is filled once at start, before any file is loaded.
    Grid1->RefreshGrid();
    SetFormPosition(this, poScreenCenter);
}

TFormEventsLauncher::~TFormEventsLauncher() = default;

bool TFormEventsLauncher::Executing() const {
    return Grid1->EventsActive();
}

void TFormEventsLauncher::resizeEvent(QResizeEvent* AEvent) {
    QMainWindow::resizeEvent(AEvent);
    // Any resize narrower than MinClientWidth is turned back to that width, keeping the new
    // height.
    if (AEvent->size().width() < MinClientWidth) resize(MinClientWidth, AEvent->size().height());
}

bool TFormEventsLauncher::OpenFile(const QString& AFileName) {
    try {
        Grid1->LoadFromFile(AFileName);
        return true;
    } catch (const std::exception& e) {
        const QString why = [&] {
            // A korvel::Exception gives its own message; any other std::exception gives what().
            // Exceptions not derived from std::exception pass on to the caller.
            if (auto* k = dynamic_cast<const Exception*>(&e)) return k->Message();
            return QString::fromLocal8Bit(e.what());
        }();
        ShowSchedulerMessage(QStringLiteral("The scheduler file \"%1\" could not be opened: %2\n"
                                            "The events are as they were.")
                                 .arg(AFileName, why));
        return false;
    }
}

bool TFormEventsLauncher::SaveFile(const QString& AFileName) {
    try {
        Grid1->SaveToFile(AFileName);
        return true;
    } catch (const std::exception& e) {
        const QString why = [&] {
            if (auto* k = dynamic_cast<const Exception*>(&e)) return k->Message();
            return QString::fromLocal8Bit(e.what());
        }();
        ShowSchedulerMessage(
            QStringLiteral("The scheduler file \"%1\" could not be saved: %2").arg(AFileName, why));
        return false;
    }
}

void TFormEventsLauncher::MakeFileDialogs() {
    // The dialogs are made once, parented to the form, and reused on every later open or save.
    if (OpenDialog1) return;
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilter(QString::fromLatin1(FileFilter));
    OpenDialog1->setDefaultSuffix(QStringLiteral("sch"));
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setNameFilter(QString::fromLatin1(FileFilter));
    SaveDialog1->setDefaultSuffix(QStringLiteral("sch"));
    // With this option off, the dialog asks before an existing file is replaced.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);
    StartInLastFolder(OpenDialog1);
    StartInLastFolder(SaveDialog1);
}

void TFormEventsLauncher::OpenMIClick() {
    MakeFileDialogs();
    // A cancelled dialog, or one with no file selected, leaves everything as it was.
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return;
    OpenFile(OpenDialog1->selectedFiles().first());
}

void TFormEventsLauncher::SaveMIClick() {
    MakeFileDialogs();
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) return;
    SaveFile(SaveDialog1->selectedFiles().first());
}

void TFormEventsLauncher::ExecuteEventsMIClick() {
    // SetEventsActive may refuse when there are no events, so UpdateCommands and the handler read
    // the state the scheduler actually has.
    Grid1->SetEventsActive(!Grid1->EventsActive());
    UpdateCommands();
    if (FOnActiveChange) FOnActiveChange();
}

void TFormEventsLauncher::UpdateCommands() {
    const bool active = Grid1->EventsActive();
    // While running, editing and the file commands are disabled, so the events cannot change under
    // the scheduler.
    Grid1->setEnabled(!active);
    ExecuteEventsMI->setText(active ? QStringLiteral("Stop Execution")
                                    : QStringLiteral("Execute Events!"));
    NewEventMI->setEnabled(!active);
    OpenMI->setEnabled(!active);
    SaveMI->setEnabled(!active);
    Grid1->RefreshGrid();
}

// ---------------------------------------------------------------------------------------------

TFormEventsLauncher* FormEventsLauncher() {
    // The window is made without a parent and lives until FreeFormEventsLauncher deletes it.
    if (!GForm) GForm = new TFormEventsLauncher();
    return GForm;
}

TFormEventsLauncher* ExistingFormEventsLauncher() {
    return GForm;
}

void FreeFormEventsLauncher() {
    // GForm is cleared before the delete, so ExistingFormEventsLauncher returns nullptr while the
    // window is being destroyed.
    delete std::exchange(GForm, nullptr);
}

bool USBDMXInterfaceConnected() {
    TDMXOutput* out = GetDMXOutput();
    if (!out) return false;
    for (int i = 0; i < out->DMXInterfaceCount(); ++i) {
        IntfPtr<IDMXInterface> intf = out->getDMXInterface(i);
        // An interface counts only when its delegate is the USB Entek type; an interface with no
        // delegate or another type is skipped.
        if (intf && dynamic_cast<TDMXUSBEntekDelegate*>(intf->DMXInterfaceDelegate())) return true;
    }
    return false;
}

bool SchedulerAllowsQuit(QWidget* AParent) {
    // With no window, or nothing running, quitting needs no question. Otherwise the operator is
    // asked, with Cancel as the default answer.
    if (!GForm || !GForm->Executing()) return true;
    return AskOperator({.Kind = TDialogKind::Question,
                        .Caption = QStringLiteral("Korvel 512"),
                        .Text = QStringLiteral("There are events executing. Are you sure you "
                                               "want to quit?"),
                        .Buttons = TDialogButtons::OkCancel,
                        .Default = TDialogAnswer::Cancel,
                        .Parent = AParent}) == TDialogAnswer::Ok;
}

} // namespace korvel
