// TFormCommandsExecutor: the editor of one command list of a TCommandsExecutor. It edits its
// own copy of the list and stores it into the executor on Apply.
#pragma once

#include "blocks/CommandsExecutor.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace korvel {

class TFormCommandsExecutor : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TFormCommandsExecutor(QWidget* AParent = nullptr);

    void SetCommandsExecutor(TCommandsExecutor* AExecutor);
    void SetCommandsIndex(int AIndex);
    // The list shown: the smaller of the asked index and the last list.
    int EffectiveIndex() const;
    // The list being edited.
    const TWelkan8Cmds& Cmds() const { return FCmds; }

    TNotifyEvent OnBeforeApplyClicked;
    TNotifyEvent OnApplyClicked;
    TNotifyEvent OnAfterApplyClicked;

    QLineEdit* IPEdit = nullptr;
    QLineEdit* PortEdit = nullptr;
    QLineEdit* CommandEdit = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* ReplaceButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QListWidget* CommandsList = nullptr;
    QPushButton* ApplyButton = nullptr;

private:
    void UpdateEvents();
    void RefreshList();
    // Reads the three fields into ACmd; false, with the reason shown, when one is refused.
    bool ReadFields(TWelkan8Cmd& ACmd);
    void AddClick();
    void ReplaceClick();
    void DeleteClick();
    void ApplyClick();
    void SelectionChanged();

    TCommandsExecutor* FCommander = nullptr; // not owned
    int FCommandsIndex = 0;
    TWelkan8Cmds FCmds;
};

} // namespace korvel
