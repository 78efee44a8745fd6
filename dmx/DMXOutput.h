// The one DMX output of the process: the list of every named DMX interface (in order of
// registration), the active one, and the console's channel access through it.
//
// The output holds plain, uncounted references: the interfaces add themselves once built and
// remove themselves before they go. The output is created on first use (at start-up) and,
// once finalised, freed by the removal that empties its list.
#pragma once

#include "dmx/Intf.DMX.h"

#include <vector>

namespace korvel {

class TDMXOutput {
public:
    TDMXOutput() = default;
    ~TDMXOutput();
    TDMXOutput(const TDMXOutput&) = delete;
    TDMXOutput& operator=(const TDMXOutput&) = delete;

    // Called only by the interfaces themselves.
    void AddDMXInterface(IDMXNamedInterface* AInterface);
    void RemoveDMXInterface(IDMXNamedInterface* AInterface);
    // No interface active and an empty list, without telling anybody.
    void DMXInterfaceClear();

    int DMXInterfaceCount() const { return static_cast<int>(FDMXInterfacesList.size()); }
    IntfPtr<IDMXInterface> getDMXInterface(int Index) const;
    IntfPtr<IDMXInterface> getDMXInterfaceHId(const QString& AHardwareID) const;
    IntfPtr<IDMXInterface> getDMXInterfaceN(const QString& AName) const;
    // The listed object itself, named-only ones included (nullptr out of range).
    IDMXNamedInterface* getNamedInterface(int Index) const;
    int IndexOf(IDMXInterface* AInterface) const;
    int IndexOf(const QString& AName) const;
    int IndexOfAddress(const QString& AHardwareID) const;

    IDMXInterface* ActiveDMXInterface() const { return FActiveDMXInterface; }
    void SetActiveDMXInterface(IDMXInterface* Value);

    std::uint8_t getDMXCh(int Index) const;
    void setDMXCh(int Index, int Value);
    QByteArray DMX() const;
    void SetDMX(const QByteArray& Value);
    std::uint8_t DMXMaster() const;
    void SetDMXMaster(std::uint8_t Value);

    TOutputNotifyEvent OnActiveInterfaceChange() const { return FOnActiveInterfaceChange; }
    void SetOnActiveInterfaceChange(TOutputNotifyEvent Value) {
        FOnActiveInterfaceChange = std::move(Value);
    }
    TInterfaceChangeEvent OnInterfaceChange() const { return FOnInterfaceChange; }
    void SetOnInterfaceChange(TInterfaceChangeEvent Value) {
        FOnInterfaceChange = std::move(Value);
    }

private:
    friend void FinalizeDMXOutput();
    std::vector<IDMXNamedInterface*> FDMXInterfacesList;
    IDMXInterface* FActiveDMXInterface = nullptr;
    TOutputNotifyEvent FOnActiveInterfaceChange;
    TInterfaceChangeEvent FOnInterfaceChange;
    bool FFinalizing = false;
};

// Creates the output object (start-up; GetDMXOutput also creates it on first use).
void InitializeDMXOutput();
// Marks the output as finalising and frees it at once when no interface remains; otherwise
// the removal of the last interface frees it.
void FinalizeDMXOutput();

} // namespace korvel
