// The Pel node models: their constructors, instance texts and registration.
#include "devices/ModelRegistration.h"
#include "devices/Pel3E.h"
#include "devices/Pel3R.h"
#include "devices/Pel4.h"
#include "devices/Pel5.h"
#include "dmx/DMX.Storage.OSC.h"

namespace korvel {

namespace {

// Shared description texts: the Pel-3E and Pel-3R variants use the Art-Net one, and the Pel-5
// variants use the scenes-memory one.
const QString SArtNetNode = QStringLiteral("ArtNET Node.");
const QString SPel5Description = QStringLiteral("ArtNET Node and OSC server with scenes memory.");

// Creates the model object with its getter and hands out its device; the device is a part of
// the model, so the reference keeps the whole model alive.
template <class T> IntfPtr<IDevice> CreateModelDevice(const TGetControlled& AGetter) {
    IntfPtr<T> model = TIaAObject::Create<T>(AGetter);
    return IntfPtr<IDevice>(model->Device());
}

// Every model here except Pel-4 builds its device through the shared OSC getter, fed with the Pel
// device info for T::DevType; Pel-4 passes its own getter to CreateModelDevice.
template <class T> IntfPtr<IDevice> CreateOSCModelDevice() {
    return CreateModelDevice<T>(OSCDeviceGetter(PelDevInfo(T::DevType)));
}

} // namespace

// --- Pel-3E ------------------------------------------------------------------------------------

TOT_Pel3E::TOT_Pel3E(const TGetControlled& ADeviceGetter) : TOT_Pel3E_Gen(ADeviceGetter) {
    // Sets the instance type name and description shown for this model.
    SetInstanceTexts(QStringLiteral("Pel-3E"), SArtNetNode);
}
IntfPtr<IDevice> TOT_Pel3E::CreateDevice() {
    return CreateOSCModelDevice<TOT_Pel3E>();
}

TOT_Pel3E_MKII::TOT_Pel3E_MKII(const TGetControlled& ADeviceGetter) : TOT_Pel3E_Gen(ADeviceGetter) {
    SetInstanceTexts(QStringLiteral("Pel-3E MKII"), SArtNetNode);
}
IntfPtr<IDevice> TOT_Pel3E_MKII::CreateDevice() {
    return CreateOSCModelDevice<TOT_Pel3E_MKII>();
}

// --- Pel-3R ------------------------------------------------------------------------------------

TOT_Pel3R::TOT_Pel3R(const TGetControlled& ADeviceGetter) : TOT_Pel3R_Gen(ADeviceGetter) {
    SetInstanceTexts(QStringLiteral("Pel-3R"), SArtNetNode);
}
IntfPtr<IDevice> TOT_Pel3R::CreateDevice() {
    return CreateOSCModelDevice<TOT_Pel3R>();
}

TOT_Pel3R_MKII::TOT_Pel3R_MKII(const TGetControlled& ADeviceGetter) : TOT_Pel3R_Gen(ADeviceGetter) {
    SetInstanceTexts(QStringLiteral("Pel-3R MKII"), SArtNetNode);
}
IntfPtr<IDevice> TOT_Pel3R_MKII::CreateDevice() {
    return CreateOSCModelDevice<TOT_Pel3R_MKII>();
}

// --- Pel-4 -------------------------------------------------------------------------------------

void TDevice_Pel4::UpdateFromStrings(const TStringsData& AStrings) {
    // The base parse runs first, so the remap below sees the freshly parsed hardware version; any
    // other value, including 0, is kept as parsed.
    TOSCDevice::UpdateFromStrings(AStrings);
    if (FVersions.VHardware == 1) FVersions.VHardware = 0;
}

TOT_Pel4::TOT_Pel4(const TGetControlled& ADeviceGetter) : TOT_ArtNetRx(ADeviceGetter) {
    SetInstanceTexts(QStringLiteral("Pel-4"), QStringLiteral("6 channels DMX and ArtNET Node"));
}

// The device info is looked up once, when the getter is built, and copied into the lambda; each
// call of the getter then makes a new OSC receiver, message server and TDevice_Pel4.
TGetControlled TOT_Pel4::DeviceGetter() {
    const TDevInfo info = PelDevInfo(DevType);
    return [info](IInterface* AController) -> IntfPtr<IInterface> {
        IntfPtr<IOSCMethodReceiverDefault> receiver = CreateOSCMethodReceiver();
        IntfPtr<TDevice_Pel4> dev = TIaAObject::Create<TDevice_Pel4>(
            AController, info, CreateMsgServer(), receiver, [] { return CreateOSCMethod(); });
        // The device is handed out through its IOSCDevice interface.
        return IntfPtr<IInterface>(static_cast<IOSCDevice*>(dev.get()));
    };
}

IntfPtr<IDevice> TOT_Pel4::CreateDevice() {
    return CreateModelDevice<TOT_Pel4>(DeviceGetter());
}

// --- Pel-5 -------------------------------------------------------------------------------------

TOT_Pel5_Gen::TOT_Pel5_Gen(const TGetControlled& ADeviceGetter) : TOT_DMX_OSCRx(ADeviceGetter) {
    // The storage delegate talks to the device's OSC server on behalf of this model's identity,
    // sized NScenes scenes and NShows shows (scenes come first in the argument order).
    const IntfPtr<IOSCServer> server = DeviceOSCServer();
    FDMXStorageInterfaceDelegate =
        CreateDMXStorageDelegateOSC(Identity(), server.get(), NScenes, NShows).get();
    // The storage interface is built on the delegate, so the delegate must exist first.
    FDMXInterface = CreateDMXStorageInterface(FDMXStorageInterfaceDelegate).get();
    // The type name is left empty here; each subclass constructor runs afterwards and sets both
    // texts.
    SetInstanceTexts(QString(), SPel5Description);
}

void TOT_Pel5_Gen::BeforeDestruction() {
    // Nothing the interface changes while it goes may reach the device.
    if (FDMXInterface) FDMXInterface->SetDelegateUpdating(true);
    // The base teardown runs only once the storage interface has stopped passing changes to its
    // delegate.
    TOT_DMX_OSCRx::BeforeDestruction();
}

TOT_Pel5::TOT_Pel5(const TGetControlled& ADeviceGetter) : TOT_Pel5_Gen(ADeviceGetter) {
    SetInstanceTexts(QStringLiteral("Pel-5"), SPel5Description);
}
IntfPtr<IDevice> TOT_Pel5::CreateDevice() {
    return CreateOSCModelDevice<TOT_Pel5>();
}

TOT_Pel5_MKII::TOT_Pel5_MKII(const TGetControlled& ADeviceGetter) : TOT_Pel5_Gen(ADeviceGetter) {
    SetInstanceTexts(QStringLiteral("Pel-5 MKII"), SPel5Description);
}
IntfPtr<IDevice> TOT_Pel5_MKII::CreateDevice() {
    return CreateOSCModelDevice<TOT_Pel5_MKII>();
}

// --- Registration ------------------------------------------------------------------------------

void InitializePelModels() {
    // Each model's type number is bound to the function that builds a new model and hands out its
    // device.
    SetModelConstructor(TOT_Pel3E::DevType, &TOT_Pel3E::CreateDevice);
    SetModelConstructor(TOT_Pel3E_MKII::DevType, &TOT_Pel3E_MKII::CreateDevice);
    SetModelConstructor(TOT_Pel3R::DevType, &TOT_Pel3R::CreateDevice);
    SetModelConstructor(TOT_Pel3R_MKII::DevType, &TOT_Pel3R_MKII::CreateDevice);
    SetModelConstructor(TOT_Pel4::DevType, &TOT_Pel4::CreateDevice);
    SetModelConstructor(TOT_Pel5::DevType, &TOT_Pel5::CreateDevice);
    SetModelConstructor(TOT_Pel5_MKII::DevType, &TOT_Pel5_MKII::CreateDevice);
}

} // namespace korvel
