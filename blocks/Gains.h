// TGain, one linear gain with mute and polarity edited in decibels, and TGains, the gain
// block: N channel gains, an optional master and a stereo mode, with the instance, form
// holder and block parts its creator record makes. Levels are single floats; only finite
// levels (and silence, negative infinity dB) are taken from code, files and the wire.
#pragma once

#include "blocks/Gains.Intf.h"

#include <vector>

namespace korvel {

// The largest channel count a stored gain block or mixer may ask for; far beyond any model.
inline constexpr int MaxStoredChannels = 256;

class TGain : public TIaAObject, public virtual IGain, public virtual IXMLPersist {
    KORVEL_INTERFACES(TIaAObject, IGain, IFreqChanger, IXMLPersist)
public:
    TGain() = default;

    // IFreqChanger: the level in dB (the index has no effect).
    float GetGainDB(int) override { return ValueDB(); }
    // IGain
    float Value() override { return FValue; }
    float ValueDB() override;
    bool Mute() override { return FMute; }
    bool Invert() override { return FInvert; }
    void SetValue(float AValue) override;
    void SetValueDB(float AValue) override;
    void SetMute(bool AValue) override;
    // Ignored for true while CanInvert is false: a gain that cannot invert never does.
    void SetInvert(bool AValue) override;
    TChangedGain OnChanged() override { return FOnChanged; }
    void SetOnChanged(TChangedGain AValue) override { FOnChanged = std::move(AValue); }
    bool CanInvert() override { return FCanInvert; }
    void SetCanInvert(bool AValue) override;
    float CalcValueDB() override;
    float CalcValue() override;
    void Assign(IGain* ASource) override;
    // IXMLPersist: a load notifies exactly once; a malformed node raises EBlocksException and
    // changes nothing.
    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;

private:
    void Notify();

    bool FCanInvert = true;
    bool FInvert = false;
    bool FMute = false;
    TChangedGain FOnChanged;
    float FValue = 1.0f;
    bool FChanged = false;
    int FUpdating = 0;
};

// Answers IInstance, IInstBlock and IInstForm with the parts it made.
class TGains : public TIaAObject,
               public virtual IChanneledInstance,
               public virtual IGains,
               public virtual IXMLPersist {
public:
    explicit TGains(const TCreateRec& AVQCreators);

    // IFreqChanger: the master's level for -1, else channel AIndex's (0 dB outside).
    float GetGainDB(int AIndex) override;
    // IGains
    int NChannels() override { return static_cast<int>(FGains.size()); }
    void SetNChannels(int Value) override;
    bool HasMaster() override { return FHaveMaster; }
    void SetHasMaster(bool Value) override;
    IntfPtr<IGain> Master() override { return FMaster; }
    IntfPtr<IGain> getChannels(int Index) override;
    TStereoMode StereoMode() override { return FMode; }
    void SetStereoMode(TStereoMode Value) override;
    // IChanneledInstance
    void SaveChannelToXML(IXMLNode* ANode, int AChIndex, TChannelType AChType) override;
    void LoadChannelFromXML(IXMLNode* ANode, int AChIndex, const TVersion& AVersion,
                            TChannelType AChType) override;
    // IXMLPersist: a malformed node, or one asking for more than MaxStoredChannels channels,
    // raises EBlocksException and leaves the block unchanged.
    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;

    IInstance* Instance() const { return FInstance; }
    IInstBlock* Block() const { return FBlock; }
    IInstForm* Form() const { return FForm; }

protected:
    bool FindOwnInterface(const TGUID& iid, void** obj) override;
    void BeforeDestruction() override;

private:
    void GainChanged(IGain* AGain);
    void Post(const TGUID& AType, std::initializer_list<void*> AParams);
    void MarkModified();
    IntfPtr<IGain> NewGain(bool ACanInvert);

    // Parts of the aggregate (not counted: they live as long as the block).
    IInstForm* FForm = nullptr;
    IInstance* FInstance = nullptr;
    IInstBlock* FBlock = nullptr;
    IntfPtr<IMsgServer> FServer;
    bool FHaveMaster = false;
    IntfPtr<IGain> FMaster;
    std::vector<IntfPtr<IGain>> FGains;
    TStereoMode FMode = smMono;
};

// Loads ANode into AGain with the object-persistence routine; nothing for a null node.
void LoadGain(IXMLNode* ANode, const IntfPtr<IGain>& AGain, const TXMLParams& AParams);

// Loads each node (null nodes skipped) into a fresh gain from ACreate, so that whatever a gain
// would refuse is refused before any gain the nodes are meant for has changed.
void CheckGainNodes(const std::vector<IntfPtr<IXMLNode>>& ANodes, const TXMLParams& AParams,
                    const std::function<IntfPtr<IGain>()>& ACreate);

// Registers TGains with the class-creator registry; done at start-up (when the application
// object is made), and again harmlessly by anyone who needs it sooner.
void RegisterGainsClass();

} // namespace korvel
