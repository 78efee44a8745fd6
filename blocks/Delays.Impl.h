// TDelay: the delay block (see Delays.Intf.h). Limits fixed at creation (minimum, maximum in
// samples), sample rate 48000 until set, no channels until the device model sets them.
//
// Stored as "DelayMin", "DelayMax", "FSample" and a child "Delays" with "Count"; the delays
// sit in attributes Delay0, Delay1, ... of "Delays" before version 2.0.0.20 and in children
// Delay0, Delay1, ... (attribute "Delay") from then on. A document with a rate that is not
// positive and finite, a minimum above the maximum or more channels than MaxDelayChannels is
// refused with the block left as it was; loaded delays are limited to the limits.
#pragma once

#include "blocks/Delays.Intf.h"

#include <vector>

namespace korvel {

class TDelay : public TIaAObject, public virtual IDelay, public virtual IXMLPersist {
    KORVEL_INTERFACES(TIaAObject, IDelay, IXMLPersist)
public:
    static constexpr int MaxDelayChannels = 1024;

    TDelay(const TCreateRec& ANHCreators, int AMin, int AMax);

    int GetChannels() override { return static_cast<int>(FDelays.size()); }
    int getDelaysSamples(int Index) override;
    int DelayMax() override { return FMax; }
    int DelayMin() override { return FMin; }
    float getDelaysMs(int Index) override { return getDelays(duMs, Index); }
    float getDelaysMeters(int Index) override { return getDelays(duMeters, Index); }
    float getDelaysFeet(int Index) override { return getDelays(duFeet, Index); }
    float GetFSample() override { return FFSample; }
    void SetChannels(int Value) override;
    void setDelaysSamples(int Index, float ADelay) override { setDelays(duSamples, Index, ADelay); }
    void setDelaysMs(int Index, float ADelay) override { setDelays(duMs, Index, ADelay); }
    void setDelaysMeters(int Index, float ADelay) override { setDelays(duMeters, Index, ADelay); }
    void setDelaysFeet(int Index, float ADelay) override { setDelays(duFeet, Index, ADelay); }
    void SetFSample(float Value) override;
    float getDelays(TDelayUnit AUnit, int Index) override;
    void setDelays(TDelayUnit AUnit, int Index, float ADelay) override;

    void SaveToXML(IXMLNode* ANode) override;
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;

    IInstance* Instance() const { return FInstance; }
    IMsgServer* Server() const { return FServer.get(); }

protected:
    void BeforeDestruction() override;

private:
    void Notify(const TGUID& AType, int AIndex);

    IntfPtr<IMsgServer> FServer;
    IInstance* FInstance = nullptr; // parts of this block
    IInstForm* FForm = nullptr;
    IInstBlock* FBlock = nullptr;
    int FMin = 0;
    int FMax = 0;
    float FFSample = 48000.0f;
    std::vector<int> FDelays;
};

// Registers TDelay with the class-creator registry ("DelayMin", "DelayMax" of the node).
void InitializeDelaysImpl();

} // namespace korvel
