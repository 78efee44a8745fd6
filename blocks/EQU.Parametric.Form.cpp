#include "blocks/EQU.Parametric.Form.h"

namespace korvel {

TFormEQParametric::TFormEQParametric(QWidget* AOwner) : TFormInstOwned(AOwner) {
    setObjectName(QStringLiteral("FormEQParametric"));
}

} // namespace korvel
