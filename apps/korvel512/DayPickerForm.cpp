/*
 * Shows seven checkable buttons in a row, Sunday first. Days and SetDays convert their pressed
 * states to and from a TRepeatDays bit mask in which bit i belongs to the button at index i.
 */
#include "apps/korvel512/DayPickerForm.h"

#include "ui/FMX.BugSolver.Forms.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace korvel {

TFormDayPicker::TFormDayPicker(QWidget* AParent) : QDialog(AParent, Qt::Tool) {
    setObjectName(QStringLiteral("FormDayPicker"));
    setWindowTitle(QStringLiteral("Days Scheduler"));
    resize(345, 55);
    auto* row = new QHBoxLayout(this);
    const char* captions[7] = {"S", "M", "T", "W", "Th", "F", "Sat"};
    for (int i = 0; i < 7; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(captions[i]), this);
        b->setObjectName(QStringLiteral("Button") + QString::number(i + 1));
        b->setCheckable(true);
        // With auto-default off, a focused day button does not become the dialog's Enter target.
        b->setAutoDefault(false);
        b->setProperty("tag", i);
        row->addWidget(b);
        Buttons[std::size_t(i)] = b;
    }
    SetFormPosition(this, poScreenCenter);
}

TRepeatDays TFormDayPicker::Days() const {
    unsigned days = 0;
    // Example: Monday and Friday pressed (indexes 1 and 5) give 2 + 32 = 34.
    for (int i = 0; i < 7; ++i)
        if (Buttons[std::size_t(i)]->isChecked()) days |= 1u << i;
    return TRepeatDays(days);
}

void TFormDayPicker::SetDays(TRepeatDays Value) {
    // Only bits 0 to 6 are read; any higher bits in Value are ignored.
    for (int i = 0; i < 7; ++i)
        Buttons[std::size_t(i)]->setChecked((Value >> i) & 1u);
}

} // namespace korvel
