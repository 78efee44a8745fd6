// Channels of a device instance: TChannel (name, gain, chain of blocks), THasChannels (the
// inputs, outputs and the one other channel of an instance) and TOSCHasChannels, which keeps
// the names in step with the device over OSC:
// - it asks for all names ("/ch/getNames") once per connect, unless the device is taking the
//   local presets, and then lets the device answer for a short pause;
// - a name the device sends is applied without being sent back; a name for a channel number
//   that is not decimal, outside 1..N, or of a channel not yet created is logged and ignored;
// - every name change here is sent to the device, and all names again once the local presets
//   were sent to it.
#pragma once

#include "blocks/VQ.Intf.h"
#include "osc/Intf.OSC.h"

#include <functional>
#include <vector>

namespace korvel {

class TChannel : public TIaAObject, public virtual IChannel, public virtual IXMLEdit {
    KORVEL_INTERFACES(TIaAObject, IChannel, IXMLPersist, IXMLEdit)
public:
    TChannel(IInstance* AInstOwner, IGain* AGain, int AIndex, TChannelType AType, bool AHasHWMute);

    IntfPtr<IGain> ChGain() override { return FGain; }
    int ChannelBlocksCount() override { return static_cast<int>(FBlocks.size()); }
    IntfPtr<IInstance> getChannelBlocks(int Index) override;
    int ChIndex() override { return FIndex; }
    TChannelType ChType() override { return FType; }
    QString ChName() override { return FChName; }
    // Stored as given; a name from the device is made fit on its way in (OSCReceivedName).
    void SetChName(const QString& Value) override;
    float ChSignalLevel() override { return FSignalLevel; }
    void SetChSignalLevel(float Value) override;
    bool ChHasHWMute() override { return FHasHWMute; }
    bool ChHWMute() override { return FHWMute; }
    void SetChHWMute(bool Value) override;
    IInstance* InstOwner() override { return FInstOwner; }
    void AddBlock(IInstance* ABlock) override;
    void DeleteBlock(IInstance* ABlock) override;
    void Clear() override;

    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;
    TClipboardFormat ClipboardFormat() override { return FClipboardFormat; }
    TClipboardFormat RegisterClipboardFormat(const QString& AName) override;

    // The owner instance goes: the channel forgets it.
    void ForgetOwner() { FInstOwner = nullptr; }

protected:
    void BeforeDestruction() override;

private:
    QString DefaultName() const;
    // Forgets ABlock when its instance is destroyed.
    void WatchBlock(IMsgServer* AServer, IInstance* ABlock);

    std::vector<IInstance*> FBlocks; // not counted
    IntfPtr<IGain> FGain;
    int FIndex;
    TChannelType FType;
    QString FChName;
    float FSignalLevel = -100.0f;
    bool FHasHWMute;
    bool FHWMute = false;
    TClipboardFormat FClipboardFormat = 0;
    IInstance* FInstOwner; // not counted
};

class THasChannels : public TIaAObject, public virtual IHasChannels, public virtual IXMLPersist {
    KORVEL_INTERFACES(TIaAObject, IHasChannels, IXMLPersist)
public:
    THasChannels(IInstance* AInstOwner, int ANInputs, int ANOutputs);

    IntfPtr<IChannel> getOutputs(int Index) override;
    int NOutputs() override { return static_cast<int>(FChannels.size()); }
    IntfPtr<IChannel> getInputs(int Index) override;
    int NInputs() override { return static_cast<int>(FInputChannels.size()); }
    IntfPtr<IChannel> OthersChannel() override { return FOthers; }
    void CreateChannel(IGain* AGain, int AIndex, IntfPtr<IChannel>& AChannel, bool AHasHWMute,
                       TChannelType AType) override;

    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;

    IInstance* InstOwner() const { return FInstOwner; }

    // The pause after asking for the names, in which the device answers (the GUI thread
    // processes messages meanwhile); tests rebind it.
    static std::function<void(int AMs)> NamesPause;
    static constexpr int NamesPauseMs = 50;

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

    virtual void ChannelNameChanged(IChannel* AChannel) { (void)AChannel; }
    virtual void RequestChannelNames() {}

    IInstance* FInstOwner; // not counted
    IntfPtr<IChannel> FOthers;
    std::vector<IntfPtr<IChannel>> FInputChannels;
    std::vector<IntfPtr<IChannel>> FChannels;

private:
    IntfPtr<IMsgServer> FServer;
};

class TOSCHasChannels : public THasChannels {
public:
    using THasChannels::THasChannels;

    static const TOSCMethodFootprint InSetName;
    static const TOSCMethodFootprint OutSetName;
    static const TOSCMethodFootprint GetNames;

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;
    void ChannelNameChanged(IChannel* AChannel) override;
    void RequestChannelNames() override;

private:
    void NameReceived(IOSCServer* AServer, IOSCMethod* AMethod, bool AInput);
    void Send(IOSCMethod* AMethod);

    IOSCMethodReceiverDefault* FReceiver = nullptr;
    IntfPtr<IOSCMethodReceiverDefault> FReceiverRef;
};

// The first channel set of an instance's aggregate (nullptr when it has none).
IntfPtr<IHasChannels> ChannelsOf(IInterface* AInstance);

} // namespace korvel
