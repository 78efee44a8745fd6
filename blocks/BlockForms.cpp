/*
 * Pairs each of six processing block classes with its editor form class through BindFormClass;
 * both the block implementations and their forms are included so that the template can name them.
 */
#include "blocks/BlockForms.h"

#include "blocks/Delays.Form.h"
#include "blocks/Delays.Impl.h"
#include "blocks/Dynamics.Form.h"
#include "blocks/Dynamics.Impl.h"
#include "blocks/EQU.Parametric.Form.h"
#include "blocks/EQU.Parametric.h"
#include "blocks/Gains.Form.h"
#include "blocks/Gains.h"
#include "blocks/Mixer.Form.h"
#include "blocks/Mixer.h"
#include "blocks/XOver.Form.h"
#include "blocks/XOver.Impl.h"

namespace korvel {

void BindBlockForms() {
    BindFormClass<TGains, TFormGain>();
    BindFormClass<TMixer, TFormMixer>();
    BindFormClass<TEQParametric, TFormEQParametric>();
    BindFormClass<TXOver, TFormXOver>();
    BindFormClass<TDynamic, TFormLimiterCompressor>();
    BindFormClass<TDelay, TFormDelay>();
}

} // namespace korvel
