// The form of every Pel node's form holder: an empty instance form.
#pragma once

#include "blocks/FormInstOwned.h"

namespace korvel {

class TFormPel5 : public TFormInstOwned {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 600;
    static constexpr int ClientHeight = 400;
    explicit TFormPel5(QWidget* AOwner = nullptr);
};

} // namespace korvel
