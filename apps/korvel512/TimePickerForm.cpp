/*
 * Builds a dialog of two columns, hour and minutes, each with a caption, an edit and repeating
 * plus and minus buttons; one lambda makes and wires each column. Typing goes through EditChanged,
 * which strips non-digits and clamps to the column's maximum. The buttons go through
 * PlusMinusClick, which steps by the button's tag. Hour and Minutes read the edit text back as
 * integers.
 */
#include "apps/korvel512/TimePickerForm.h"

#include "ui/FMX.BugSolver.Forms.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace korvel {

namespace {

int EditValue(const QLineEdit* AEdit) {
    return AEdit->text().toInt(); // only digits: empty reads 0
}

// Keeps ASCII digits only: "1a2" gives "12".
QString DigitsOnly(const QString& AText) {
    QString s;
    for (QChar c : AText)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) s += c;
    return s;
}

} // namespace

TFormTimePicker::TFormTimePicker(QWidget* AParent) : QDialog(AParent, Qt::Tool) {
    setObjectName(QStringLiteral("FormTimePicker"));
    setWindowTitle(QStringLiteral("Hour Picker"));
    resize(126, 110);
    auto* grid = new QGridLayout(this);
    auto group = [&](int AGroup, QLineEdit*& AEdit, QPushButton*& APlus, QPushButton*& AMinus,
                     const char* AEditName, const char* APlusName, const char* AMinusName,
                     const char* ACaption, int AMax) {
        AEdit = new QLineEdit(QStringLiteral("0"), this);
        AEdit->setObjectName(QLatin1String(AEditName));
        APlus = new QPushButton(QStringLiteral("+"), this);
        APlus->setObjectName(QLatin1String(APlusName));
        // The tag is read back below to give each button its step, +1 or -1.
        APlus->setProperty("tag", 1);
        AMinus = new QPushButton(QStringLiteral("-"), this);
        AMinus->setObjectName(QLatin1String(AMinusName));
        AMinus->setProperty("tag", -1);
        for (QPushButton* b : {APlus, AMinus}) {
            // Auto-repeat makes a held button click again and again. With autoDefault off the
            // button is not made the default, so Enter is left to the edits, which accept the
            // dialog.
            b->setAutoRepeat(true);
            b->setAutoDefault(false);
            const int tag = b->property("tag").toInt();
            connect(b, &QPushButton::clicked, this,
                    [this, AGroup, tag] { PlusMinusClick(AGroup, tag); });
        }
        QLineEdit* edit = AEdit;
        // textEdited fires only for user typing, not for setText, so the rewrite in EditChanged
        // does not call itself again.
        connect(edit, &QLineEdit::textEdited, this,
                [this, edit, AMax] { EditChanged(edit, AMax); });
        // EditChanged may leave the edit empty; leaving the edit puts back 0.
        connect(edit, &QLineEdit::editingFinished, this, [edit] {
            if (edit->text().isEmpty()) edit->setText(QStringLiteral("0"));
        });
        connect(edit, &QLineEdit::returnPressed, this, &QDialog::accept);
        grid->addWidget(new QLabel(QString::fromLatin1(ACaption), this), 0, AGroup);
        grid->addWidget(AEdit, 1, AGroup);
        grid->addWidget(APlus, 2, AGroup);
        grid->addWidget(AMinus, 3, AGroup);
    };
    group(0, HourEdit, HourPlus, HourMinus, "HourEdit", "HourPlus", "HourMinus", "Hour", 23);
    group(1, MinEdit, MinPlus, MinMinus, "MinEdit", "MinPlus", "MinMinus", "Min", 59);
    SetFormPosition(this, poScreenCenter);
}

int TFormTimePicker::Hour() const {
    return EditValue(HourEdit);
}

void TFormTimePicker::SetHour(int Value) {
    // Out-of-range values are clamped: 30 shows as 23 and -1 as 0.
    HourEdit->setText(QString::number(std::clamp(Value, 0, 23)));
}

int TFormTimePicker::Minutes() const {
    return EditValue(MinEdit);
}

void TFormTimePicker::SetMinutes(int Value) {
    MinEdit->setText(QString::number(std::clamp(Value, 0, 59)));
}

void TFormTimePicker::EditChanged(QLineEdit* AEdit, int AMax) {
    // Caps at four digits before converting, so toInt never gets a long run: minutes "7a5" becomes
    // 75 and then 59.
    const QString digits = DigitsOnly(AEdit->text()).left(4);
    // An empty result is left empty so the user can retype; editingFinished restores 0.
    if (digits.isEmpty()) {
        AEdit->setText(digits);
        return;
    }
    const QString clamped = QString::number(std::clamp(digits.toInt(), 0, AMax));
    if (clamped != AEdit->text()) AEdit->setText(clamped);
}

void TFormTimePicker::PlusMinusClick(int AGroup, int ATag) {
    QLineEdit* edit = AGroup == 0 ? HourEdit : MinEdit;
    const int max = AGroup == 0 ? 23 : 59;
    // Steps without wrapping: hour 23 plus 1 gives 24, which is out of range, so the edit stays at
    // 23.
    const int v = EditValue(edit) + ATag;
    if (v >= 0 && v <= max) edit->setText(QString::number(v));
}

} // namespace korvel
