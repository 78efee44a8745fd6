// Preset banks as the rest of the system sees them: one preset (IPreset), the bank of a device
// (IPreseteable), the preset messages and the bank's creator.
//
// A bank holds N numbered presets (0 to N - 1) and a live preset (index N). Each preset keeps
// the state of the object it configures (its preset instance) as an XML node packed into an
// in-memory zip archive with one entry "Preset". The bank announces its changes on the
// device's message server; message parameters are addresses of values: presets and banks as
// IPreset* / IPreseteable*, numbers as int, modes as bool, the device as IDevice*.
#pragma once

#include "devcomm/Intf.OT.h"
#include "foundation/Intf.Messages.h"
#include "foundation/Versioning.h"
#include "foundation/XML.Intf.h"

#include <functional>

namespace korvel {

class IPreseteable;

// Preset messages, group 1 of the device messages.
inline constexpr TGUID msgPresetLiveEditChanged =
    TGUID::parse("{D19B6262-0001-0000-0000-000000000000}");
inline constexpr TGUID msgPresetStore = TGUID::parse("{D19B6262-0001-0001-0000-000000000000}");
inline constexpr TGUID msgPresetExecute = TGUID::parse("{D19B6262-0001-0002-0000-000000000000}");
inline constexpr TGUID msgPresetExecutingChanged =
    TGUID::parse("{D19B6262-0001-0003-0000-000000000000}");
inline constexpr TGUID msgPresetLiveStore = TGUID::parse("{D19B6262-0001-0004-0000-000000000000}");
inline constexpr TGUID msgPresetLivePush = TGUID::parse("{D19B6262-0001-0005-0000-000000000000}");
inline constexpr TGUID msgPresetLivePop = TGUID::parse("{D19B6262-0001-0006-0000-000000000000}");
inline constexpr TGUID msgPresetNameChanged =
    TGUID::parse("{D19B6262-0001-0007-0000-000000000000}");
inline constexpr TGUID msgPresetRetrieve = TGUID::parse("{D19B6262-0001-0008-0000-000000000000}");
inline constexpr TGUID msgPresetDownload = TGUID::parse("{D19B6262-0001-0009-0000-000000000000}");
inline constexpr TGUID msgPresetSynchronized =
    TGUID::parse("{D19B6262-0001-000A-0000-000000000000}");
inline constexpr TGUID msgPresetOnStartChanged =
    TGUID::parse("{D19B6262-0001-000B-0000-000000000000}");

class IPreset : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{855E3D56-961C-4370-9CA0-52DB38C667FF}");
    virtual void SetName(const QString& Value) = 0;
    virtual QString Name() = 0;
    virtual int PresetIndex() = 0;
    // The configured object (not counted).
    virtual IInterface* PresetInstance() = 0;
    // Keeps the reference and captures the object's state.
    virtual void SetPresetInstance(IInterface* Value) = 0;
    // A new node unpacked from the stored state; empty when the preset holds nothing.
    virtual IntfPtr<IXMLNode> PresetInfo() = 0;
    // Packs the node; nullptr empties the preset.
    virtual void SetPresetInfo(IXMLNode* Value) = 0;
    // Captures the preset instance's state (nothing while the bank's store is locked).
    virtual void StorePresetInfo() = 0;
    // Loads the stored state into the preset instance, as data of the program's version.
    virtual void ApplyPresetInfo() = 0;
    // Data written by an older program: applied as of that version, then captured again.
    virtual void UpgradePresetInfo(const TVersion& AVersion) = 0;
};

class IPreseteable : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{153F735D-E394-464E-A184-DB7209171B00}");
    virtual void SetLiveMode(bool Value) = 0;
    virtual bool LiveMode() = 0;
    virtual void SetEditPreset(int Value) = 0;
    virtual int EditPreset() = 0;
    virtual IntfPtr<IMsgServer> MsgServer() = 0;
    virtual int PresetsCount() = 0;
    // Preset i for 0 <= i < PresetsCount, the live preset for i = PresetsCount, else empty.
    virtual IntfPtr<IPreset> getPresets(int Index) = 0;
    virtual IntfPtr<IPreset> PresetLive() = 0;
    virtual IntfPtr<IPreset> PresetEdit() = 0;
    virtual int PresetExecuting() = 0;
    // The live preset in live mode, else the editing preset.
    virtual IntfPtr<IPreset> PresetCurrent() = 0;
    virtual bool IsStoreLocked() = 0;
    virtual double TimeTagVirtual() = 0;
    virtual void SetTimeTagVirtual(double Value) = 0;
    virtual bool Synchronized() = 0;
    virtual int OnStartPreset() = 0;
    virtual void SetOnStartPreset(int Value) = 0;
    virtual void SetLiveAndEditPreset(bool ALiveMode, int APreset) = 0;
    virtual void UpdateTimeTag() = 0;
    virtual void ExecutePreset(int APreset) = 0;
    virtual void LiveStorePreset(int APreset) = 0;
    virtual void LivePush() = 0;
    virtual void LivePop() = 0;
    virtual bool PresetRetrieving() = 0;
    virtual void PresetRetrieve() = 0;
    virtual void PresetRetrieveAllFromDevice() = 0;
    virtual void PresetDownload() = 0;
    virtual void PresetDownloadAllToDevice() = 0;
};

// A new bank of ANPresets presets, aggregated by AController (the device model) and talking on
// AMsgServer (the device's).
extern std::function<void(IInterface* AController, IMsgServer* AMsgServer, int ANPresets,
                          IntfPtr<IPreseteable>& APreseteable)>
    CreatePreseteable;
// The same for a device driven over OSC: the bank talks to the device through the "/presets"
// methods (see devcomm/OT.OSCPreseteable.h).
extern std::function<void(IInterface* AController, IMsgServer* AMsgServer, int ANPresets,
                          IntfPtr<IPreseteable>& APreseteable)>
    CreateOSCPreseteable;

// The program's own version as integers ("2.0.0.1" -> {2, 0, 0, 1}).
const TVersion& ProgramVersion();
// The oldest data version whose presets and instances are read in the current form.
inline const TVersion XMLCurrentFormVersion{2, 0, 0, 1};
// The data version an XML load was given: the first load argument, a const TVersion*; the
// program's own version when there is none.
TVersion XMLLoadVersion(const TXMLParams& AParams);

// The bank of a device: its own IPreseteable or that of one of its parts; empty when none.
IntfPtr<IPreseteable> FindPreseteable(IInterface* AObject);

} // namespace korvel
