/*
 * Keeps the process-wide DMX output as a lazily created singleton and implements its interface
 * registry and console channel access. Interfaces register and deregister themselves by their
 * named-interface pointer. Lookups by index, name or hardware ID resolve to a list position and
 * then ask that entry for IDMXInterface, so an unknown name gives an empty pointer. Channel reads
 * and writes go only to the active interface, and give zero, an empty array or nothing when none
 * is active. Shutdown takes two steps: FinalizeDMXOutput marks the output, and the removal that
 * empties the list deletes it.
 */
#include "dmx/DMXOutput.h"

#include <algorithm>

namespace korvel {

namespace {
// Null until first use and again after deletion; gFinalized stops GetDMXOutput from building a
// fresh output after shutdown.
TDMXOutput* gOutput = nullptr;
bool gFinalized = false;

// The object's own named-interface part. Two interfaces aggregated under one device share
// the device's identity, so the list compares these pointers, not identities.
IDMXNamedInterface* AsNamed(IDMXInterface* AInterface) {
    return AInterface;
}
} // namespace

// Returns nullptr once finalised, so late callers must check the result.
TDMXOutput* GetDMXOutput() {
    if (!gOutput && !gFinalized) gOutput = new TDMXOutput();
    return gOutput;
}

void InitializeDMXOutput() {
    gFinalized = false;
    GetDMXOutput();
}

void FinalizeDMXOutput() {
    if (!gOutput) {
        gFinalized = true;
        return;
    }
    gOutput->FFinalizing = true;
    gFinalized = true;
    // With interfaces still registered the object stays alive until RemoveDMXInterface removes the
    // last one.
    if (gOutput->FDMXInterfacesList.empty()) {
        delete gOutput;
        gOutput = nullptr;
    }
}

TDMXOutput::~TDMXOutput() {
    FActiveDMXInterface = nullptr;
    FDMXInterfacesList.clear();
    // Also reached through the delete in RemoveDMXInterface, so the global pointer is reset there
    // too.
    if (gOutput == this) gOutput = nullptr;
}

void TDMXOutput::AddDMXInterface(IDMXNamedInterface* AInterface) {
    if (!AInterface) return;
    // A repeated add keeps a single list entry but still fires deAdded.
    if (std::find(FDMXInterfacesList.begin(), FDMXInterfacesList.end(), AInterface) ==
        FDMXInterfacesList.end())
        FDMXInterfacesList.push_back(AInterface);
    if (FOnInterfaceChange) FOnInterfaceChange(this, AInterface, deAdded);
}

void TDMXOutput::RemoveDMXInterface(IDMXNamedInterface* AInterface) {
    auto it = std::find(FDMXInterfacesList.begin(), FDMXInterfacesList.end(), AInterface);
    if (it != FDMXInterfacesList.end()) FDMXInterfacesList.erase(it);
    // Clearing goes through the setter, so the interface is switched off and listeners are told.
    if (FActiveDMXInterface && AsNamed(FActiveDMXInterface) == AInterface)
        SetActiveDMXInterface(nullptr);
    if (FOnInterfaceChange) FOnInterfaceChange(this, AInterface, deRemoved);
    // Must stay last: the object is freed here and no member may be touched afterwards.
    if (FFinalizing && FDMXInterfacesList.empty()) delete this;
}

void TDMXOutput::DMXInterfaceClear() {
    FActiveDMXInterface = nullptr;
    FDMXInterfacesList.clear();
}

IDMXNamedInterface* TDMXOutput::getNamedInterface(int Index) const {
    if (Index < 0 || Index >= DMXInterfaceCount()) return nullptr;
    return FDMXInterfacesList[static_cast<std::size_t>(Index)];
}

IntfPtr<IDMXInterface> TDMXOutput::getDMXInterface(int Index) const {
    IntfPtr<IDMXInterface> r;
    // An out-of-range index, including -1 from a failed search, gives an empty pointer. So does an
    // entry that lacks IDMXInterface.
    Supports<IDMXInterface>(getNamedInterface(Index), r);
    return r;
}

IntfPtr<IDMXInterface> TDMXOutput::getDMXInterfaceHId(const QString& AHardwareID) const {
    return getDMXInterface(IndexOfAddress(AHardwareID));
}

IntfPtr<IDMXInterface> TDMXOutput::getDMXInterfaceN(const QString& AName) const {
    return getDMXInterface(IndexOf(AName));
}

int TDMXOutput::IndexOf(IDMXInterface* AInterface) const {
    if (!AInterface) return -1;
    for (std::size_t i = 0; i < FDMXInterfacesList.size(); ++i)
        if (FDMXInterfacesList[i] == AsNamed(AInterface)) return static_cast<int>(i);
    return -1;
}

int TDMXOutput::IndexOf(const QString& AName) const {
    for (std::size_t i = 0; i < FDMXInterfacesList.size(); ++i)
        if (FDMXInterfacesList[i]->Name() == AName) return static_cast<int>(i);
    return -1;
}

int TDMXOutput::IndexOfAddress(const QString& AHardwareID) const {
    for (std::size_t i = 0; i < FDMXInterfacesList.size(); ++i)
        if (FDMXInterfacesList[i]->HardwareID() == AHardwareID) return static_cast<int>(i);
    return -1;
}

void TDMXOutput::SetActiveDMXInterface(IDMXInterface* Value) {
    if (Value == FActiveDMXInterface) return;
    // The old interface is switched off before the new one is switched on, so this setter leaves
    // at most one active; nullptr only deactivates.
    if (FActiveDMXInterface) FActiveDMXInterface->SetActive(false);
    FActiveDMXInterface = Value;
    if (Value) Value->SetActive(true);
    if (FOnActiveInterfaceChange) FOnActiveInterfaceChange(this);
}

std::uint8_t TDMXOutput::getDMXCh(int Index) const {
    return FActiveDMXInterface ? FActiveDMXInterface->getDMXCh(Index) : 0;
}

void TDMXOutput::setDMXCh(int Index, int Value) {
    if (FActiveDMXInterface) FActiveDMXInterface->setDMXCh(Index, Value);
}

QByteArray TDMXOutput::DMX() const {
    return FActiveDMXInterface ? FActiveDMXInterface->DMX() : QByteArray();
}

void TDMXOutput::SetDMX(const QByteArray& Value) {
    if (FActiveDMXInterface) FActiveDMXInterface->SetDMX(Value);
}

std::uint8_t TDMXOutput::DMXMaster() const {
    return FActiveDMXInterface ? FActiveDMXInterface->DMXMaster() : 0;
}

void TDMXOutput::SetDMXMaster(std::uint8_t Value) {
    if (FActiveDMXInterface) FActiveDMXInterface->SetDMXMaster(Value);
}

} // namespace korvel
