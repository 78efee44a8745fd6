// A line edit whose context menu is one menu shared by every such edit: made when the first
// edit is created, bound to the edit that asks for it (actions named "cut", "copy", "paste",
// "delete", "selectall"), and freed when the last edit goes.
#pragma once

#include <QLineEdit>

class QMenu;

namespace korvel {

class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* AParent = nullptr);
    ~TEdit() override;

    // The shared menu, bound to this edit, with its items enabled as the edit allows.
    QMenu* PrepareContextMenu();

    static QMenu* SharedContextMenu();
    static int SharedContextMenuUsers();

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
};

} // namespace korvel
