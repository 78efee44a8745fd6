/*
 * Builds the empty Pel instance form: object name, window title, fixed client size, and hidden at
 * start.
 */
#include "devices/Pel5.Form.h"

namespace korvel {

TFormPel5::TFormPel5(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormPel5"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(ClientWidth, ClientHeight);
    setVisible(false);
}

} // namespace korvel
