/*
 * Shows a two-column grid, each row pairing a read-only show number with an editable name, and
 * keeps the accepted names in FShowNames. SetNumShows builds the rows and SetShowsNames loads the
 * names. Each finished edit reaches StringGridEditingDone through itemChanged, which trims the
 * text, checks it, and either stores it or puts the stored name back. FFilling is raised around
 * every change the code makes to the cells, so those changes are not taken as user edits. Closing
 * the dialog first ends any open cell editor.
 */
#include "apps/korvelrgb/ShowsNameEditForm.h"

#include "foundation/SafeCall.h"
#include "ui/FMX.BugSolver.Forms.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace korvel {

namespace {

// Column indexes are shared by the constructor, the delegate setup and the edit handler, so the
// columns must stay in this order.
constexpr int kShowsColumn = 0;
constexpr int kNamesColumn = 1;

// The name cells' editor takes no ";" and no line break.
class TNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        // The editor gets the validator only when the base delegate made a line edit.
        // QRegularExpressionValidator matches the whole input, so any ";", CR or LF makes the text
        // invalid and the keystroke is refused. The validator is parented to the editor and goes
        // with it.
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->setObjectName(QStringLiteral("NameEditor"));
            e->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[^;\\r\\n]*")), e));
        }
        return w;
    }
};

} // namespace

TFormShowsNameEdit::TFormShowsNameEdit(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("FormShowsNameEdit"));
    setWindowTitle(QStringLiteral("FormShowsNameEdit"));
    resize(232, 383);
    SetFormPosition(this, poMainFormCenter);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    StringGrid = new QTableWidget(this);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    StringGrid->setColumnCount(2);
    StringGrid->setHorizontalHeaderLabels({QStringLiteral("Show"), QStringLiteral("Name")});
    // The header items carry a lookup name in Qt::UserRole, apart from their visible labels.
    StringGrid->horizontalHeaderItem(kShowsColumn)
        ->setData(Qt::UserRole, QStringLiteral("ShowsColumn"));
    StringGrid->horizontalHeaderItem(kNamesColumn)
        ->setData(Qt::UserRole, QStringLiteral("ShowsNamesColumn"));
    StringGrid->setColumnWidth(kShowsColumn, 100);
    StringGrid->setColumnWidth(kNamesColumn, 100);
    // The names column stretches to take the width left after the 100 px numbers column.
    StringGrid->horizontalHeader()->setStretchLastSection(true);
    StringGrid->verticalHeader()->hide();
    StringGrid->verticalHeader()->setDefaultSectionSize(RowHeight);
    StringGrid->setAlternatingRowColors(true);
    StringGrid->setProperty("StyleLookup", QStringLiteral("gridstyle"));
    // Only the names column gets the restricting editor; the numbers column is read-only and is
    // never edited.
    StringGrid->setItemDelegateForColumn(kNamesColumn, new TNameDelegate(StringGrid));
    // AnyKeyPressed lets typing on a selected cell start an edit without a double-click.
    StringGrid->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    v->addWidget(StringGrid, 1);
    HintLabel = new QLabel(QStringLiteral("A show name cannot contain \";\"."), this);
    HintLabel->setObjectName(QStringLiteral("HintLabel"));
    HintLabel->setWordWrap(true);
    HintLabel->setStyleSheet(QStringLiteral("color: #a8a8a8;"));
    // Height for two lines of text plus 8 px, so the longer refusal message still fits when it
    // wraps.
    HintLabel->setMinimumHeight(HintLabel->fontMetrics().height() * 2 + 8);
    HintLabel->setContentsMargins(4, 2, 4, 4);
    v->addWidget(HintLabel);
    connect(StringGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        GuardedCall("TFormShowsNameEdit.StringGridEditingDone",
                    [&] { StringGridEditingDone(item); });
    });
    // Eight rows by default; FShowNames stays empty until SetShowsNames, so edits are not stored
    // before then.
    SetNumShows(8);
}

int TFormShowsNameEdit::NumShows() const {
    return StringGrid->rowCount();
}

void TFormShowsNameEdit::SetNumShows(int Value) {
    // A negative count is taken as 0 rows.
    Value = std::max(0, Value);
    FFilling = true;
    // Shrinking drops rows from the end. Number cells are remade on each call, but an existing
    // name cell keeps its text.
    StringGrid->setRowCount(Value);
    for (int i = 0; i < Value; ++i) {
        auto* number = new QTableWidgetItem(QString::number(i + 1));
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable); // read-only
        StringGrid->setItem(i, kShowsColumn, number);
        if (!StringGrid->item(i, kNamesColumn))
            StringGrid->setItem(i, kNamesColumn, new QTableWidgetItem(QString()));
    }
    FFilling = false;
}

void TFormShowsNameEdit::SetShowsNames(const QStringList& Value) {
    FShowNames = Value;
    FFilling = true;
    // Only as many names as there are rows are shown, but the whole list is stored. For example,
    // 10 names with 8 rows show 8 and keep 10.
    const int n = std::min(StringGrid->rowCount(), int(Value.size()));
    for (int i = 0; i < n; ++i)
        StringGrid->item(i, kNamesColumn)->setText(Value[i]);
    FFilling = false;
}

bool TFormShowsNameEdit::IsValidName(const QString& AName) {
    return !AName.contains(QLatin1Char(';')) && !AName.contains(QLatin1Char('\n')) &&
           !AName.contains(QLatin1Char('\r'));
}

void TFormShowsNameEdit::StringGridEditingDone(QTableWidgetItem* AItem) {
    // FFilling filters out the itemChanged signals caused by this class's own setText and setItem
    // calls, including those made inside this handler.
    if (FFilling || !AItem || AItem->column() != kNamesColumn) return;
    const int row = AItem->row();
    // A row with no stored name, such as row 9 when 8 names were loaded, is not recorded, and its
    // text stays in the cell.
    if (row < 0 || row >= FShowNames.size()) return;
    // Blanks around a name would not survive the file.
    const QString name = AItem->text().trimmed();
    if (!IsValidName(name)) {
        // simplified() turns any line break into a space, so the rejected text shows on one line
        // in the label.
        HintLabel->setText(QStringLiteral("A show name cannot contain \";\": \"%1\" was not taken.")
                               .arg(name.simplified()));
        HintLabel->setStyleSheet(QStringLiteral("color: #e0413a;"));
        FFilling = true;
        // Puts back the last accepted name for the row, for example "Intro" when "In;tro" was
        // entered.
        AItem->setText(FShowNames[row]);
        FFilling = false;
        return;
    }
    FShowNames[row] = name;
    // For example, "  Intro " is stored as "Intro" and the cell is rewritten to match; that
    // rewrite fires itemChanged again, and FFilling stops it.
    if (name != AItem->text()) {
        FFilling = true;
        AItem->setText(name);
        FFilling = false;
    }
}

void TFormShowsNameEdit::done(int r) {
    // A cell still being edited is finished first, so closing keeps what was typed.
    GuardedCall("TFormShowsNameEdit.Close", [&] { StringGrid->setCurrentIndex(QModelIndex()); });
    // The commit above has already run through itemChanged by the time the dialog closes.
    QDialog::done(r);
}

} // namespace korvel
