// The small dialog that picks week days: seven buttons that stay pressed, Sunday to Saturday.
#pragma once

#include "apps/korvel512/EventsLauncher.h"

#include <QDialog>

#include <array>

class QPushButton;

namespace korvel {

class TFormDayPicker : public QDialog {
    Q_OBJECT
public:
    explicit TFormDayPicker(QWidget* AParent = nullptr);

    // Bit i: button i + 1 pressed.
    TRepeatDays Days() const;
    void SetDays(TRepeatDays Value);

    std::array<QPushButton*, 7> Buttons{};
};

} // namespace korvel
