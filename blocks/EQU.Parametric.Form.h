// TFormEQParametric: the editor of a parametric equaliser.
#pragma once

#include "blocks/FormInstOwned.h"

namespace korvel {

class TFormEQParametric : public TFormInstOwned {
    Q_OBJECT
public:
    explicit TFormEQParametric(QWidget* AOwner = nullptr);
};

} // namespace korvel
