// The scheduler window: the events of Korvel512's one scheduler as a grid (one row per
// event), the commands to add, open and save them, and the switch that runs them.
//
// The window and its scheduler live from the first opening to the end of the program;
// closing the window only hides it, and the scheduler goes on running.
#pragma once

#include "apps/korvel512/EventsLauncher.h"

#include <QMainWindow>
#include <QTableWidget>

#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QLabel;

namespace korvel {

class TGrid : public QTableWidget {
    Q_OBJECT
public:
    enum TColumnIndex {
        colDelete,
        colN,
        colEvents,
        colRepeat,
        colTimeOn,
        colTimeOff,
        colDescription,
        colDetails,
        ColumnCount
    };
    static constexpr int DeleteColumnWidth = 30;
    static constexpr int RowHeight = 21;

    explicit TGrid(QWidget* AParent = nullptr);
    ~TGrid() override;

    TEventsLauncher* EventsLauncher() const { return FEventsLauncher.get(); }
    void CreateNewEvent();
    void DeleteEvent(int ARow);
    // Choosing kind ATypeIndex (-1: none) in row ARow.
    void ChooseEventType(int ARow, int ATypeIndex);
    void EditCell(int ARow, int AColumn);
    // Raises korvel::Exception; the events stay as they were on failure.
    void LoadFromFile(const QString& AFileName);
    void SaveToFile(const QString& AFileName);
    bool EventsActive() const;
    void SetEventsActive(bool Value);
    // Rows, cells and enabling from the scheduler's events, every time.
    void RefreshGrid();
    bool NewRowPending() const { return FNewRow; }

private:
    void UpdateRow(int ARow);
    // Widens the columns whose header, or whose kind names, would not fit.
    void FitColumnsToText();

    std::unique_ptr<TEventsLauncher> FEventsLauncher;
    bool FNewRow = false;
    bool FFilling = false;
};

class TFormEventsLauncher : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int MinClientWidth = 600;

    explicit TFormEventsLauncher(QWidget* AParent = nullptr);
    ~TFormEventsLauncher() override;

    bool Executing() const;
    // Loads a scheduler file; a failure is told to the operator and changes nothing.
    bool OpenFile(const QString& AFileName);
    bool SaveFile(const QString& AFileName);
    void ExecuteEventsMIClick();
    TGrid* Grid() const { return Grid1; }
    // Told after the scheduler is switched on or off.
    void SetOnActiveChange(std::function<void()> AHandler) {
        FOnActiveChange = std::move(AHandler);
    }

    TGrid* Grid1 = nullptr;
    QAction* NewEventMI = nullptr;
    QAction* OpenMI = nullptr;
    QAction* SaveMI = nullptr;
    QAction* ExecuteEventsMI = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QLabel* MinusImage = nullptr;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    // The file dialogs are made when first needed.
    void MakeFileDialogs();
    void OpenMIClick();
    void SaveMIClick();
    void UpdateCommands();

    std::function<void()> FOnActiveChange;
};

// The one scheduler window, made on first use.
TFormEventsLauncher* FormEventsLauncher();
// The window if it has been made, else nullptr.
TFormEventsLauncher* ExistingFormEventsLauncher();
// Frees the window and its scheduler (program end).
void FreeFormEventsLauncher();

// True when the DMX output lists at least one USB DMX widget interface.
bool USBDMXInterfaceConnected();

// True when nothing runs, or the operator agrees to quit anyway.
bool SchedulerAllowsQuit(QWidget* AParent);

} // namespace korvel
