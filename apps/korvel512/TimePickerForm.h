// The small dialog that picks an hour and a minute. Only digits can be typed; the values are
// kept in range as they are typed; Enter closes it; "+" and "-" repeat while held.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace korvel {

class TFormTimePicker : public QDialog {
    Q_OBJECT
public:
    explicit TFormTimePicker(QWidget* AParent = nullptr);

    int Hour() const;
    void SetHour(int Value);
    int Minutes() const;
    void SetMinutes(int Value);

    QLineEdit* HourEdit = nullptr;
    QPushButton* HourPlus = nullptr;
    QPushButton* HourMinus = nullptr;
    QLineEdit* MinEdit = nullptr;
    QPushButton* MinPlus = nullptr;
    QPushButton* MinMinus = nullptr;

private:
    void EditChanged(QLineEdit* AEdit, int AMax);
    void PlusMinusClick(int AGroup, int ATag);
};

} // namespace korvel
