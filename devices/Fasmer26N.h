// The two-input, six-output processor model: TFasmer26N is the program-side twin of one
// device. It binds an OSC device reachable over Ethernet and USB, a bank of fourteen presets
// kept in step over OSC, an instance with form holder and block, and the live preset object
// TFasmer26NPreset, which owns the processing blocks (input gains, two input equalisers, input
// delays, a 2 x 6 mixer, six output equalisers, six crossovers, six dynamics blocks, output
// delays and output gains). Every block is made through the creator record handed to the
// model (TFasmer26N_ModulesCreator).
//
// The model mirrors each block change to the device (never while the live preset is loading),
// applies the device's reports, pushes the whole live preset on the bank's download, applies
// the password lock bits to the blocks, and asks the device for its level meters every 150 ms
// while it is connected ("/OT2x6/getLevels"); the answer ("/OT2x6/setLevels") sets each
// channel's signal level and hardware mute.
//
// On connection the model registers as a listener ("/osc/add" 0) and keeps a gap of
// ListenerGapMs after it on a timer (no level request goes out during the gap); what the bank
// and the channel set ask on connection follows the gap. On disconnection it sends "/osc/del" 0.
//
// The levels timer is a repeating timer of the clock (foundation/Clock.h), so tests drive it
// with the fake clock.
//
// GUI thread only.
#pragma once

#include "blocks/Delays.Intf.h"
#include "blocks/Dynamics.Intf.h"
#include "blocks/EQU.Intf.h"
#include "blocks/Gains.Intf.h"
#include "blocks/Mixer.Intf.h"
#include "blocks/OSCDeviceFormBlock.h"
#include "blocks/XOver.Intf.h"
#include "devcomm/Intf.OT.Presets.h"
#include "devices/PresetBlocks.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace korvel {

class TTimer;

// The creators every block of the model is made with, in the record's order.
struct TFasmer26N_ModulesCreator {
    TCreateRec VQCreators;
    _CreateGain CreateGain;
    std::function<IntfPtr<IGains>(const TCreateRec& AVQCreators)> CreateGains;
    std::function<IntfPtr<IMixer>(const TCreateRec& AVQCreators,
                                  std::function<IntfPtr<IGain>()> AGainCreator)>
        CreateMixer;
    _GetFrequencyGen CreateFrequencyGen;
    _CreateEQParametric CreateEQ;
    _CreateXOver CreateXOver;
    _CreateLimiterCompressor CreateDynamic;
    _CreateDelay CreateDelays;
};

// The record filled with the program's creators (the routine variables of the block units).
TFasmer26N_ModulesCreator DefaultFasmer26NCreators();

// The level meter messages: "/OT2x6/getLevels" (no arguments) asks, "/OT2x6/setLevels"
// ("ffffffffi": inputs 1 and 2, outputs 1 to 6, then the hardware mute bits, bits 0 and 1 the
// inputs, bits 2 to 7 the outputs) answers, and sets the hardware mutes when the editor sends
// it.
extern const TOSCMethodFootprint Fasmer26NFootprint_GetLevels;
extern const TOSCMethodFootprint Fasmer26NFootprint_SetLevels;

// The levels of one "/OT2x6/setLevels": eight levels and the mute bits.
struct TFasmer26NLevels {
    static constexpr int Count = 8;
    std::array<float, Count> Levels{};
    std::uint32_t Mutes = 0;
    bool Muted(int AIndex) const { return (Mutes >> AIndex) & 1u; }
};

// Reads a received "/OT2x6/setLevels": nothing unless it holds exactly eight floats and an
// integer. A level that is not a number reads as silence (negative infinity); a finite level
// is kept within -200 .. 200 dB. Mute bits above bit 7 are dropped.
std::optional<TFasmer26NLevels> ReadFasmer26NLevels(IOSCMethod* AMethod);
// The "/OT2x6/setLevels" the editor sends to set the hardware mutes: eight zero levels and
// AMutes.
IntfPtr<IOSCMethod> Fasmer26NMuteMethod(std::uint32_t AMutes);

// Block change kinds (the handlers' custom data, BlockChangeData: kind in the low 16 bits,
// index in the high).
enum TFasmer26NChangeKind : int {
    fkOutputGains = 0,
    fkInputGains = 1,
    fkMixer = 2,
    fkOutputEQ = 3,
    fkInputEQ = 4,
    fkXOver = 5,
    fkDynamic = 6,
    fkInputDelays = 7,
    fkOutputDelays = 8,
};

// Password flag bits that lock the blocks; bit 25 ("Store Presets") is mirrored into bit 6
// (the bank's store lock) before anything is locked.
enum TFasmer26NLockBit : int {
    flMixer = 16,
    flXOvers = 17,
    flOutputEQs = 18,
    flInputEQs = 19,
    flDynamics = 20,
    flOutputGains = 21,
    flInputGains = 22,
    flOutputDelays = 23,
    flInputDelays = 24,
    flStorePresets = 25,
    flStoreLock = 6,
};

class IFasmer26NPreset : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{C846717A-8396-4813-84F7-D1D9A52F258C}");
    virtual IntfPtr<IGains> OutputGains() = 0;
    virtual IntfPtr<IGains> InputGains() = 0;
    virtual IntfPtr<IDelay> InputDelays() = 0;
    virtual IntfPtr<IDelay> OutputDelays() = 0;
    virtual IntfPtr<IMixer> Mixer() = 0;
    // Index 0 .. 5; empty outside.
    virtual IntfPtr<IEqualizer> getEqualizer(int AIndex) = 0;
    // Index 0, 1; empty outside.
    virtual IntfPtr<IEqualizer> getEqualizerIn(int AIndex) = 0;
    // Index 0 .. 5; empty outside.
    virtual IntfPtr<IXOver> getXOver(int AIndex) = 0;
    // Index 0 .. 5; empty outside.
    virtual IntfPtr<ILimiterCompressor> getDynamic(int AIndex) = 0;
};

// The live preset: the processing blocks of the device, as children of its preset instance.
// Answers IFasmer26NPreset and IXMLEdit itself (its own XML is empty: the blocks go with the
// instance tree), IHasChannels from the channel set, IPreseteable from the bank, and the
// instance interfaces from its preset instance.
class TFasmer26NPreset : public TIaAObject,
                         public virtual IFasmer26NPreset,
                         public virtual IXMLEdit {
    KORVEL_INTERFACES(TIaAObject, IFasmer26NPreset, IXMLEdit, IXMLPersist)
public:
    static constexpr int NInputs = 2;
    static constexpr int NOutputs = 6;
    static constexpr int InputBands = 8;
    static constexpr int OutputBands = 13;
    static constexpr int PoolSections = 13;
    static constexpr int InputDelayMax = 8191;
    static constexpr int InputDelayMin = 0;
    static constexpr int OutputDelayMax = 700;
    static constexpr int OutputDelayMin = 1;

    TFasmer26NPreset(const TFasmer26N_ModulesCreator& ACreators, IMsgServer* AMsgServer,
                     IHasChannels* AChannels, IPreseteable* APresets);

    HResult QueryOwnInterface(const TGUID& iid, void** obj) override;

    // IFasmer26NPreset
    IntfPtr<IGains> OutputGains() override { return FOutputGains; }
    IntfPtr<IGains> InputGains() override { return FInputGains; }
    IntfPtr<IDelay> InputDelays() override { return FDelaysIn; }
    IntfPtr<IDelay> OutputDelays() override { return FDelaysOut; }
    IntfPtr<IMixer> Mixer() override { return FMixer; }
    IntfPtr<IEqualizer> getEqualizer(int AIndex) override;
    IntfPtr<IEqualizer> getEqualizerIn(int AIndex) override;
    IntfPtr<IXOver> getXOver(int AIndex) override;
    IntfPtr<ILimiterCompressor> getDynamic(int AIndex) override;

    // IXMLEdit
    void SaveToXML(IXMLNode*) override {}
    void LoadFromXML(IXMLNode*, const TXMLParams&) override {}
    TClipboardFormat ClipboardFormat() override { return FClipboardFormat; }
    TClipboardFormat RegisterClipboardFormat(const QString& AName) override;

    IPresetInstance* Instance() const { return FInstance.get(); }
    ISOSPool* Pool(int AIndex) const;
    IPreseteable* Presets() const { return FEQPresets; }
    IHasChannels* Channels() const { return FChannels; }
    // Every block as an instance, in creation order.
    std::vector<IntfPtr<IInstance>> BlockInstances() const;
    // The block messages of a whole preset, in the device's download order, each with "Live"
    // set to ALive.
    TOSCMethodArray DownloadMethods(bool ALive) const;

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    // Makes the blocks and the channels.
    virtual void CreateBlocks();

private:
    void PresetDownload();

    IntfPtr<IPresetInstance> FInstance;
    IPreseteable* FEQPresets = nullptr; // not owned
    TFasmer26N_ModulesCreator FCreators;
    IntfPtr<IGains> FOutputGains, FInputGains;
    IntfPtr<IMixer> FMixer;
    std::array<IntfPtr<IEqualizer>, NOutputs> FEqualizer;
    std::array<IntfPtr<IXOver>, NOutputs> FXOver;
    std::array<IntfPtr<IEqualizer>, NInputs> FEQIn;
    std::array<IntfPtr<ILimiterCompressor>, NOutputs> FLimiters;
    std::array<IntfPtr<ISOSPool>, NOutputs> FPools;
    IntfPtr<IDelay> FDelaysIn, FDelaysOut;
    TClipboardFormat FClipboardFormat = 0;
    IHasChannels* FChannels = nullptr; // not owned
    IntfPtr<IMsgServer> FGivenServer;  // where the download handler is registered
};

class TFasmer26N : public TOSCDeviceFormBlock {
public:
    static constexpr TOTDeviceType DevType = 4;
    static constexpr int PresetCount = 14;
    static constexpr int LevelsIntervalMs = 150;
    // The gap after the listener registration.
    static constexpr int ListenerGapMs = 100;

    // AOSCMethodConstructor makes the methods the model sends itself (the level request); an
    // empty one makes plain methods.
    explicit TFasmer26N(const TFasmer26N_ModulesCreator& ACreators = DefaultFasmer26NCreators(),
                        std::function<IntfPtr<IOSCMethod>()> AOSCMethodConstructor = {});

    // IPreseteable, IFasmer26NPreset and IHasChannels are answered by the bank, the live
    // preset and its channel set; the rest as the base.
    HResult QueryOwnInterface(const TGUID& iid, void** obj) override;

    void GetDevInfo(TDevInfo& AInfo) const override;
    std::type_index DeviceClass() const override { return std::type_index(typeid(TFasmer26N)); }

    virtual void CreateModules();
    virtual void UnregisterHandlers();

    IPreseteable* Presets() const { return FEQPresets; }
    TFasmer26NPreset* Preset() const { return FPreset.get(); }
    IHasChannels* Channels() const { return FChannels; }

    // The level request of one timer tick (nothing while the device is not connected or the
    // listener gap runs).
    void RequestLevels();
    // Applies a levels answer to the live preset's channels.
    void ApplyLevels(const TFasmer26NLevels& ALevels);
    // Applies password flags to the blocks (the lock bits). Flags whose bit 6 does not follow
    // bit 25 are written back mended once the delivery under way is over, and applied then.
    void ApplyLockBits(std::uint32_t AFlags);
    // Sends the change of a block (ignored while the live preset is loading).
    void SendBlockChange(TFasmer26NChangeKind AKind, int AIndex, TMsgParams AParams);

    // The model's registration (device constructor and XML class creator).
    static void RegisterServices();

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    void RegisterOSCHandlers() override;
    void RegisterListener() override;
    virtual void RegisterHandlers();
    // The password flag and password messages (lock bits).
    void RegisterLockHandlers();

private:
    // A handler of a block report (ABlockReport: the preset bank hears of it first, since it
    // may be the device's answer to a fetch of its contents), or of another message.
    void AddHandler(const TOSCMethodFootprint& AFootprint,
                    std::function<void(IOSCServer* AServer, IOSCMethod* AMethod)> AApply,
                    bool ABlockReport = true);
    bool LiveMode() const;
    IMsgServer* Server() const;

    TFasmer26N_ModulesCreator FCreators;
    std::function<IntfPtr<IOSCMethod>()> FOSCMethodCreate;
    IPreseteable* FEQPresets = nullptr; // a part of the model: not counted
    IHasChannels* FChannels = nullptr;  // a part of the model: not counted
    IntfPtr<TFasmer26NPreset> FPreset;
    std::unique_ptr<TTimer> FLevelsTimer;
    std::vector<IntfPtr<IMsgServer>> FHandlerServers; // where RegisterHandlers registered
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true); // false once the model goes
};

// Binds the model's constructor and XML creator (called by the device models' start-up).
void InitializeFasmer26NModel();

} // namespace korvel
