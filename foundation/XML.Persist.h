// Object persistence through XML: an aggregate saves itself into one node with its class
// name in the attribute "Class", and the class-creator registry turns such a node back into
// an object of that class. The routines are published through the routine variables of
// XML.Intf (SaveObjectToXML, LoadObjectFromXML, RegisterXMLConstructor, CreateObjectFromXML).
#pragma once

#include "foundation/XML.Intf.h"

namespace korvel {

// The name "Class" carries for an object: the name its class was registered under, else
// the class's own name.
QString XMLObjectClassName(IIaAObject* AObject);

// Number of registered class names (0 before the first registration).
int XMLConstructorCount();

} // namespace korvel
