// The processing blocks' editor forms, bound to the block classes (see BindFormClass): the
// gain strip, mixer, parametric equaliser, crossover, dynamics and delay editors.
#pragma once

namespace korvel {

// Binds each block class to its editor form. Called by the devices' initialisation (through
// BindModelForms); binding again changes nothing.
void BindBlockForms();

} // namespace korvel
