// The knob of the processing-block editors: the arc dial under the name the editors use.
#pragma once

#include "ui/FMX.BugSolver.ArcDial.h"

namespace korvel {

class TKnob : public TArcDial {
    Q_OBJECT
public:
    explicit TKnob(QWidget* AParent = nullptr) : TArcDial(AParent) {}
};

} // namespace korvel
