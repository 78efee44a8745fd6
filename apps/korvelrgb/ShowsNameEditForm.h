// The show names dialog: one row per show, its number and its name. A finished edit of a name
// cell is kept at once; the dialog has no buttons, and closing it keeps every edit.
//
// The names are stored joined by ";", so a name may not hold ";" (nor a line break): the cell
// editor does not take those characters, and a name that holds one anyway is refused, the
// cell going back to the name it had.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QTableWidget;
class QTableWidgetItem;

namespace korvel {

class TFormShowsNameEdit : public QDialog {
    Q_OBJECT
public:
    static constexpr int RowHeight = 21;

    explicit TFormShowsNameEdit(QWidget* AOwner = nullptr);

    int NumShows() const;
    void SetNumShows(int Value);
    const QStringList& ShowsNames() const { return FShowNames; }
    void SetShowsNames(const QStringList& Value);

    // Whether a text may be a show name.
    static bool IsValidName(const QString& AName);

    void done(int r) override;

private:
    void StringGridEditingDone(QTableWidgetItem* AItem);

    QTableWidget* StringGrid = nullptr;
    QLabel* HintLabel = nullptr;
    QStringList FShowNames;
    bool FFilling = false;
};

} // namespace korvel
