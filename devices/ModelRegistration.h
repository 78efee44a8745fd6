// The device models make themselves known at start-up: each model's registration record
// (type number, name, description, group path, current firmware version, OSC footprints) goes
// into the device registry under its type number with a constructor, and the older-protocol
// bridge classes go into the older protocol's device-class list.
//
// A model's constructor is a seam its own unit fills (SetModelConstructor); until then the
// registry knows the model's record but creates nothing for its type.
#pragma once

#include "devcomm/Intf.OT.h"
#include "foundation/XML.Intf.h"

#include <vector>

namespace korvel {

// Registers every model record, bridge class and model constructor, and binds the blocks' and
// models' editor forms (BindModelForms). Called once by the program's start-up after the
// device layer's (a second call changes nothing).
void InitializeDevices();
// Forgets the records, constructors and bridge classes of the models.
void FinalizeDevices();

// The record of a model; nullptr for a type number that has none.
const TDevInfo* GetModelDevInfo(TOTDeviceType AType);
// The record of a model as the program registers it, whether or not registration ran; false
// for a type number that has none. The models copy their own record with it.
bool ModelRecord(TOTDeviceType AType, TDevInfo& AInfo);
// The type numbers that have a record, in registration order.
std::vector<TOTDeviceType> ModelTypes();

// The constructor of a model: the new model object's device. Filled by the model's unit.
void SetModelConstructor(TOTDeviceType AType, TDevConstructor AConstructor);
bool HasModelConstructor(TOTDeviceType AType);

// The class creator of a stored model (Quillex, Tramor, Orbin, Lisk and Fasmer models): when
// the node's "SerialNumber" names a device the device server already holds, that device (a
// restored project takes the live device rather than a second object); otherwise, and for a
// node without the attribute, a new model object from ANewModel.
TXMLConstructor ModelXMLConstructor(std::function<IntfPtr<IInterface>()> ANewModel);
// Registers model class T under its class name with that creator (called by the model's unit
// when its class exists).
template <class T> void RegisterModelXMLClass(std::function<IntfPtr<IInterface>()> ANewModel) {
    RegisterXMLConstructor(XMLClassOf<T>(), ModelXMLConstructor(std::move(ANewModel)));
}

// Binds model class T (a device model with its type number T::DevType, whose Device() is its
// device and Identity() its identity) as the constructor of its type and as the creator of its
// stored class.
template <class T> void BindModelClass() {
    SetModelConstructor(T::DevType, []() -> IntfPtr<IDevice> {
        IntfPtr<T> model = TIaAObject::Create<T>();
        return IntfPtr<IDevice>(model->Device());
    });
    RegisterModelXMLClass<T>([] {
        IntfPtr<T> model = TIaAObject::Create<T>();
        return IntfPtr<IInterface>(model->Identity());
    });
}

} // namespace korvel
