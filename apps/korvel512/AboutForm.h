// The About box of Korvel512.
#pragma once

#include <QDialog>

namespace korvel {

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 327;
    static constexpr int ClientHeight = 169;

    explicit TFormAbout(QWidget* AParent = nullptr);
};

} // namespace korvel
