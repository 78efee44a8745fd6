// The eight-input, eight-output processors: TCustomTramor and its two models, TTramor
// ("Tramor MX", device type 12, with a serial port) and TTramor8 ("Tramor 8", device type 9).
//
// A model is one aggregate (its OSC device, method receiver, preset bank of eight presets, form
// holder, block and instance all answer as the model) plus one live preset object,
// TTramorPreset, that owns the processing blocks: the output gains, an 8 x 8 mixer, eight
// output equalisers, eight crossovers and two dynamics blocks (the second one serves output 8,
// the first every other output). The equaliser and the crossover of one output share that
// output's pool of 7 sections.
//
// Every change of a block goes to the device unreliably with its "Live" argument taken from
// the bank's mode, except while the live preset loads; the device's reports are applied with
// sending held (level and mute reports only in live mode, whole-gain reports always). The
// device's password flags lock the blocks (bit 22 is first mirrored into the bank's store-lock
// bit 6). A device updated from an older firmware holds invalid presets: the operator may
// download the defaults.
//
// The GPIs, the LMI and the serial port (the ITramor operations and their traffic) live in
// devices/Tramor.GPIs.h.
//
// GUI thread only.
#pragma once

#include "blocks/Dynamics.Intf.h"
#include "blocks/EQU.Intf.h"
#include "blocks/Mixer.Intf.h"
#include "blocks/OSCDeviceFormBlock.h"
#include "blocks/XOver.Intf.h"
#include "devcomm/Intf.OT.Presets.h"
#include "devices/Tramor.GPIs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvel {

// ---------------------------------------------------------------------------------------------
// The live preset

class ITramorPreset : public virtual IIaAObject {
public:
    static constexpr TGUID IID = TGUID::parse("{3C3911B7-841D-4586-9861-75421BF4F801}");
    virtual IntfPtr<IGains> OutputGains() = 0;
    virtual IntfPtr<IMixer> Mixer() = 0;
    // Nothing outside 0 to 7.
    virtual IntfPtr<IEqualizer> Equalizer(int AOutput) = 0;
    virtual IntfPtr<IXOver> XOver(int AOutput) = 0;
    // The second dynamics block for output index 7, the first for every other index.
    virtual IntfPtr<ILimiterCompressor> Dynamic(int AOutput) = 0;
};

class TTramorPreset : public TIaAObject, public virtual ITramorPreset, public virtual IXMLEdit {
    KORVEL_INTERFACES(TIaAObject, ITramorPreset, IXMLEdit, IXMLPersist)
public:
    static constexpr int NChannels = 8;
    static constexpr int NBands = 7;    // per equaliser
    static constexpr int NSections = 7; // per output pool

    // ABank and AChannels are not owned; AOwnerServer is the server the bank talks on.
    TTramorPreset(IPreseteable* ABank, IMsgServer* AOwnerServer, IHasChannels* AChannels);

    // IHasChannels from the channel set, IPreseteable from the bank, the preset instance's
    // interfaces from the preset instance.
    HResult QueryOwnInterface(const TGUID& iid, void** obj) override;

    // ITramorPreset
    IntfPtr<IGains> OutputGains() override { return FOutputGains; }
    IntfPtr<IMixer> Mixer() override { return FMixer; }
    IntfPtr<IEqualizer> Equalizer(int AOutput) override;
    IntfPtr<IXOver> XOver(int AOutput) override;
    IntfPtr<ILimiterCompressor> Dynamic(int AOutput) override;
    // The two dynamics blocks by their own index (0 or 1).
    IntfPtr<ILimiterCompressor> Limiter(int AIndex);
    IntfPtr<ISOSPool> Pool(int AOutput);

    // IXMLEdit: the blocks are saved with the instance tree; nothing here.
    void SaveToXML(IXMLNode*) override {}
    void LoadFromXML(IXMLNode*, const TXMLParams&) override {}
    TClipboardFormat ClipboardFormat() override { return FClipboardFormat; }
    TClipboardFormat RegisterClipboardFormat(const QString& AName) override;

    IPresetInstance* PresetInstance() const { return FInstance; }
    IHasChannels* Channels() const { return FChannels; }
    IPreseteable* Bank() const { return FEQPresets; }
    // The live preset is loading (its state is being applied).
    bool Loading();

    // Every message of the whole preset, in the order the device takes them, each with "Live"
    // from the bank's mode.
    TOSCMethodArray DownloadMethods();

    // The bank and the channel set go before the preset does.
    void Forget();

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

private:
    void CreateBlocks();
    void CreateChannels();
    void PresetDownload();

    IPresetInstance* FInstance = nullptr; // a part
    TClipboardFormat FClipboardFormat = 0;
    IPreseteable* FEQPresets;    // not owned
    IMsgServer* FOwnerServer;    // not owned
    IntfPtr<IMsgServer> FServer; // the preset instance's own
    IntfPtr<IGains> FOutputGains;
    IntfPtr<IMixer> FMixer;
    std::array<IntfPtr<IEqualizer>, NChannels> FEqualizer;
    std::array<IntfPtr<IXOver>, NChannels> FXOver;
    std::array<IntfPtr<ISOSPool>, NChannels> FPools;
    std::array<IntfPtr<ILimiterCompressor>, 2> FLimiters;
    IHasChannels* FChannels; // not owned
};

// ---------------------------------------------------------------------------------------------
// The models

// The question after an update from an older device ("%s": the device's name).
extern const char* const STramorInvalidPresets;

class TCustomTramor : public TOSCDeviceFormBlock, public TTramorGPIs {
    KORVEL_INTERFACES(TOSCDeviceFormBlock, ITramor)
public:
    // Kinds of block change; the handlers' custom data holds the output index in the high 16
    // bits and the kind in the low 16 bits.
    enum TBlockKind : std::uint16_t {
        bkEqualizer = 0,
        bkXOver = 1,
        bkDynamic = 2,
        bkGains = 3,
        bkMixer = 4
    };

    TCustomTramor(int AGPICount, int AGPIEventSize);

    // IPreseteable by the bank, IHasChannels by the channel set, the rest as the base does.
    HResult QueryOwnInterface(const TGUID& iid, void** obj) override;

    // ITramor: TTramorGPIs (devices/Tramor.GPIs.h).

    // IXMLPersist: the "GPIs" node; an older layout fills the presets and the channel names.
    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;

    void RegisterOSCHandlers() override;
    virtual void RegisterMsgHandlers();
    // "/osc/add" 0; after its gap the GPI reads with "/gpio/get", after theirs the serial-port
    // read; what the bank and the channel set ask on connection follows.
    void RegisterListener() override;

    IPreseteable* Presets() const { return FEQPresets; }
    TTramorPreset* Preset() const { return FPreset.get(); }
    IHasChannels* Channels() const { return FChannels; }

    // Applies the device's password flags to the blocks (see the unit comment).
    void ApplyLockBits(std::uint32_t AFlags);
    // Sends one block change (nothing while the live preset loads).
    void SendBlockChange(TBlockKind AKind, int AIndex, TMsgParams AParams);
    // Replaces the device's presets with those of a fresh model of the same type: disconnects
    // the device, loads the fresh model's state here and sends the local presets. False, with
    // nothing changed, when the device cannot be reached or the fresh model cannot be made.
    bool DownloadDefaultPresets();

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    void ListenerRegistered() override;

    virtual void DoCreatePreseteable();
    // The older layout of a stored model (before 2.0.0.1).
    void LoadOlderLayout(IXMLNode* ANode, const TXMLParams& AParams);
    void UpdateEnd(TMsgParams AParams);
    IMsgServer* Server() const;

    // GPIs, LMI and serial port (devices/Tramor.GPIs.Model.cpp).
    // The GPI reads and "/gpio/get", sent after the listener registration.
    void RequestGPIs();
    // The serial-port read, sent after the GPI reads.
    void RequestUART();
    // Every action list and the serial-port setting, sent after a preset synchronisation.
    void SendGPIs();
    // The handlers of "/osc/write" and "/gpio/set*".
    void RegisterGPIHandlers();
    void SaveGPIsToXML(IXMLNode* ANode);
    void LoadGPIsFromXML(IXMLNode* ANode, const TXMLParams& AParams);

    IPreseteable* FEQPresets = nullptr; // a part
    IHasChannels* FChannels = nullptr;  // a part
    IntfPtr<TTramorPreset> FPreset;

    // Gaps of the connection steps after the listener registration, in milliseconds.
    static constexpr int GPIReadGapMs = 600;
    static constexpr int UARTReadGapMs = 100;

private:
    std::vector<IntfPtr<IMsgServer>> FBlockServers; // where the block handlers are
    // Told when the model goes: deferred steps that outlive it do nothing.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// "Tramor MX": 12 GPIs, 422 bytes per action list, the serial port, the version fix.
class TTramor : public TCustomTramor {
public:
    static constexpr TOTDeviceType DevType = 12;
    TTramor();
    void GetDevInfo(TDevInfo& AInfo) const override;
    void RegisterMsgHandlers() override;

    // The discovery strings of a device that reports major version 0 (or 255) from an address
    // at or above VersionFixAddress: "dev_ver" "0.x.y" becomes "1.x.y". Other strings are
    // left as they are.
    static void FixVersion(TStringsData& AStrings);
    // The first hardware address whose devices report the version with major 0.
    static constexpr std::array<std::uint8_t, 6> VersionFixAddress{0x00, 0x1E, 0xC0,
                                                                   0x80, 0x00, 0x00};

protected:
    void AfterConstructionSafe() override;
};

// "Tramor 8": 4 GPIs, 1000 bytes per action list.
class TTramor8 : public TCustomTramor {
public:
    static constexpr TOTDeviceType DevType = 9;
    TTramor8();
    void GetDevInfo(TDevInfo& AInfo) const override;

protected:
    void AfterConstructionSafe() override;
};

// Binds the constructors and stored-class creators of both models to their records. Called by
// the device models' start-up.
void InitializeTramorModels();

} // namespace korvel
