// The device models make themselves known at start-up: each model's registration record
// (type number, name, description, group path, current firmware version, OSC footprints) goes
// into the device registry under its type number with a constructor, and the older-protocol
// bridge classes go into the older protocol's device-class list.
//
// A model's constructor is a seam its own unit fills (SetModelConstructor); until then the
// registry knows the model's record but creates nothing for its type.
#pragma once

#include "devcomm/Intf.OT.h"

#include <vector>

namespace korvel {

// Registers every model record and bridge class. Called once by the program's start-up after
// the device layer's (a second call changes nothing).
void InitializeDevices();
// Forgets the records, constructors and bridge classes of the models.
void FinalizeDevices();

// The record of a model; nullptr for a type number that has none.
const TDevInfo* GetModelDevInfo(TOTDeviceType AType);
// The type numbers that have a record, in registration order.
std::vector<TOTDeviceType> ModelTypes();

// The constructor of a model: the new model object's device. Filled by the model's unit.
void SetModelConstructor(TOTDeviceType AType, TDevConstructor AConstructor);
bool HasModelConstructor(TOTDeviceType AType);

} // namespace korvel
