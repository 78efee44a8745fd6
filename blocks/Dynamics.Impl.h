// TDynamic: the dynamics block (see Dynamics.Intf.h). Every accepted change is announced with
// msgDynamicChanged and marks the instance modified; values are limited silently.
//
// Threshold rules (the lineal range is active when it is allowed and enabled):
// - compressor: below the limiter (by 0.1) when it is enabled, else at most 5; above the
//   lineal threshold (by 0.1) when the range is active, else at least -80;
// - limiter: within -40..5; above the compressor (by 0.1) when it is enabled, else above the
//   lineal threshold when the range is active, else at least -80;
// - lineal: below the compressor (by 0.1) when it is enabled, else below the limiter when it
//   is enabled, else at most 5; at least -80.
//
// Stored files: attributes of the block's node from 2.0.0.1 on, three transfer-curve points
// before. What a file holds is stored as it stands, without the setters' limits (a ratio
// read from older points is at least 1); only values that are no finite number are refused.
#pragma once

#include "blocks/Dynamics.Intf.h"

namespace korvel {

class TDynamic : public TIaAObject, public virtual ILimiterCompressor, public virtual IXMLEdit {
    KORVEL_INTERFACES(TIaAObject, ILimiterCompressor, IXMLEdit, IXMLPersist)
public:
    TDynamic(bool AAllowLineal, const TCreateRec& ANHCreators);

    void SetTAttack(float Value) override;
    float TAttack() override { return FTAttack; }
    void SetTRelease(float Value) override;
    float TRelease() override { return FTRelease; }
    void SetGain(float Value) override;
    float Gain() override { return FGain; }
    void SetLim_Threshold(float Value) override;
    float Lim_Threshold() override { return FLimThreshold; }
    void SetComp_Ratio(float Value) override;
    float Comp_Ratio() override { return FCompRatio; }
    void SetComp_Threshold(float Value) override;
    float Comp_Threshold() override { return FCompThreshold; }
    void SetGateNoise_Enabled(bool Value) override;
    bool GateNoise_Enabled() override { return FGateNoiseEnabled; }
    void SetLimiter_Enabled(bool Value) override;
    bool Limiter_Enabled() override { return FLimiterEnabled; }
    void SetComp_Enabled(bool Value) override;
    bool Comp_Enabled() override { return FCompressorEnabled; }
    void SetGateNoise_Ratio(float Value) override;
    float GateNoise_Ratio() override { return FGateNoiseRatio; }
    bool Lineal_Allow() override { return FLinealAllow; }
    void SetLineal_Enabled(bool Value) override;
    bool Lineal_Enabled() override { return FLinealEnabled; }
    void SetLineal_Threshold(float Value) override;
    float Lineal_Threshold() override { return FLinealThreshold; }
    float MaxLevel() override;
    QPointF getNextThreshold(int ACurrentThreshold) override;

    void SaveToXML(IXMLNode* ANode) override;
    // Raises EBlocksException, with the block left as it was, for an older document whose
    // points are missing or unreadable.
    void LoadFromXML(IXMLNode* ANode, const TXMLParams& AParams) override;
    TClipboardFormat ClipboardFormat() override { return FClipboardFormat; }
    TClipboardFormat RegisterClipboardFormat(const QString& AName) override;

    IInstance* Instance() const { return FInstance; }
    IMsgServer* Server() const { return FServer.get(); }

protected:
    void BeforeDestruction() override;

private:
    void LoadFromXML_V_1_9_13_2(IXMLNode* ANode);
    bool LinealActive() const { return FLinealAllow && FLinealEnabled; }
    float CompRule(float x) const;
    float LimRule(float x) const;
    float LinealRule(float x) const;
    void Changed();
    template <class T> void Store(T& AField, T AValue);

    IntfPtr<IMsgServer> FServer;
    IInstance* FInstance = nullptr; // parts of this block
    IInstForm* FForm = nullptr;
    IInstBlock* FBlock = nullptr;

    float FTAttack = 10;
    float FTRelease = 10;
    float FGain = 0;
    float FLimThreshold = 5;
    float FCompRatio = 1;
    float FCompThreshold = -37.5f;
    bool FGateNoiseEnabled = false;
    bool FLimiterEnabled = false;
    bool FCompressorEnabled = false;
    float FGateNoiseRatio = 1;
    bool FLinealAllow = false;
    bool FLinealEnabled = false;
    float FLinealThreshold = 0;
    TClipboardFormat FClipboardFormat = 0;
};

// Registers TDynamic with the class-creator registry: a stored block is made with the
// "LinealAllow" of its node and the default creators.
void InitializeDynamicsImpl();

} // namespace korvel
