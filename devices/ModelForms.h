// The device models' editor forms, bound to the model classes (see BindFormClass) together
// with the processing blocks' forms that the models' forms embed.
#pragma once

namespace korvel {

// Binds every block and model class to its editor form. Called by the devices' initialisation
// (InitializeDevices); binding again changes nothing. The bindings last as long as the
// program: a model or block asks for its form class when it is made.
void BindModelForms();

} // namespace korvel
