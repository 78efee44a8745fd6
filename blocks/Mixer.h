// TMixer: N inputs routed to M outputs through one cross-point gain each, with an optional
// master that cannot invert; made with its instance ("Mixer", "N by M Channels Mixer"), form
// holder and block part, whose pins follow the matrix size. A stored mixer larger than
// MaxStoredChannels by MaxStoredChannels is refused and leaves the mixer unchanged.
#pragma once

#include "blocks/Gains.h"
#include "blocks/Mixer.Intf.h"

#include <vector>

namespace korvel {

class TMixer : public TIaAObject,
               public virtual IChanneledInstance,
               public virtual IMixer,
               public virtual IXMLPersist {
public:
    TMixer(const TCreateRec& AVQCreators, std::function<IntfPtr<IGain>()> AGainCreator);

    // IMixer
    int NInputs() override { return FNInputs; }
    void SetNInputs(int Value) override;
    int NOutputs() override { return FNOutputs; }
    void SetNOutputs(int Value) override;
    bool HasMaster() override { return FHaveMaster; }
    void SetHasMaster(bool Value) override;
    IntfPtr<IGain> Master() override { return FMaster; }
    IntfPtr<IGain> getOutputChannels(int AOutput, int AInput) override;
    TStereoMode StereoMode() override { return FMode; }
    void SetStereoMode(TStereoMode Value) override;
    // IChanneledInstance: the row of one output (ctOutput only).
    void SaveChannelToXML(IXMLNode* ANode, int AChIndex, TChannelType AChType) override;
    void LoadChannelFromXML(IXMLNode* ANode, int AChIndex, const TVersion& AVersion,
                            TChannelType AChType) override;
    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;

    IInstance* Instance() const { return FInstance; }
    IInstBlock* Block() const { return FBlock; }
    IInstForm* Form() const { return FForm; }

protected:
    bool FindOwnInterface(const TGUID& iid, void** obj) override;
    void BeforeDestruction() override;

private:
    // A gain of the cell AOutput, AInput (-1, -1 for the master); a cell's gain keeps its place
    // for its whole life (rows and columns grow and shrink at their ends only).
    IntfPtr<IGain> NewGain(int AOutput, int AInput);
    void GainChanged(IGain* AGain, int AOutput, int AInput);
    void Post(const TGUID& AType, std::initializer_list<void*> AParams);
    void MarkModified();
    void LoadRow(const std::vector<IntfPtr<IXMLNode>>& ACells, int AOutput,
                 const TXMLParams& AParams);

    std::function<IntfPtr<IGain>()> FGainsCreator;
    IInstForm* FForm = nullptr; // parts of the aggregate, not counted
    IInstance* FInstance = nullptr;
    IInstBlock* FBlock = nullptr;
    IntfPtr<IMsgServer> FServer;
    bool FHaveMaster = false;
    IntfPtr<IGain> FMaster;
    std::vector<std::vector<IntfPtr<IGain>>> FGains;
    TStereoMode FMode = smMono;
    int FNInputs = 0;
    int FNOutputs = 0;
};

// Registers TMixer with the class-creator registry; done at start-up as well.
void RegisterMixerClass();

} // namespace korvel
