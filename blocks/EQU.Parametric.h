// TEQParametric: the parametric equaliser block, a TEqualizer with its editor form
// (TFormEQParametric).
#pragma once

#include "blocks/EQU.Basic.h"

namespace korvel {

class TEQParametric : public TEqualizer {
public:
    TEQParametric(const TCreateRec& ANHCreators, _CreateGain AGainCreator,
                  IFrequencyGenerator* AFrequencyGen);
};

// Registers TEQParametric with the class-creator registry (a second call changes nothing).
void InitializeEQParametric();

} // namespace korvel
