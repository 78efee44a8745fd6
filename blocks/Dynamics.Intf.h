// The dynamics block of one output: a noise gate, an optional linear ("lineal") range, a
// compressor and a limiter, with attack and release times and a make-up gain. Levels in dB,
// times in ms. The device does the processing; the block keeps the values within their limits
// and its thresholds in order, and travels as "/out*/dynamic".
#pragma once

#include "blocks/VQ.Intf.h"
#include "osc/Intf.OSC.h"

#include <QPointF>

#include <functional>

namespace korvel {

// The dynamics changed; parameter the block's ILimiterCompressor*.
inline constexpr TGUID msgDynamicChanged = TGUID::parse("{00000005-0000-0001-0000-000000000000}");

class ILimiterCompressor : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{ADADAB13-F17A-436F-9F94-68F2A1369F4C}");
    virtual void SetTAttack(float Value) = 0;
    virtual float TAttack() = 0;
    virtual void SetTRelease(float Value) = 0;
    virtual float TRelease() = 0;
    virtual void SetGain(float Value) = 0;
    virtual float Gain() = 0;
    virtual void SetLim_Threshold(float Value) = 0;
    virtual float Lim_Threshold() = 0;
    virtual void SetComp_Ratio(float Value) = 0;
    virtual float Comp_Ratio() = 0;
    virtual void SetComp_Threshold(float Value) = 0;
    virtual float Comp_Threshold() = 0;
    virtual void SetGateNoise_Enabled(bool Value) = 0;
    virtual bool GateNoise_Enabled() = 0;
    virtual void SetLimiter_Enabled(bool Value) = 0;
    virtual bool Limiter_Enabled() = 0;
    virtual void SetComp_Enabled(bool Value) = 0;
    virtual bool Comp_Enabled() = 0;
    virtual void SetGateNoise_Ratio(float Value) = 0;
    virtual float GateNoise_Ratio() = 0;
    virtual bool Lineal_Allow() = 0;
    virtual void SetLineal_Enabled(bool Value) = 0;
    virtual bool Lineal_Enabled() = 0;
    virtual void SetLineal_Threshold(float Value) = 0;
    virtual float Lineal_Threshold() = 0;
    // Gain + the limiter threshold (+ 5 without the limiter), at most 0.
    virtual float MaxLevel() = 0;
    // The transfer curve's breakpoint after ACurrentThreshold (X input dB, Y output dB), without
    // the make-up gain.
    virtual QPointF getNextThreshold(int ACurrentThreshold) = 0;
};

// "/out*/dynamic": received without, sent with the leading Live argument.
extern const TOSCMethodFootprint OSCFootprint_Dynamic;
extern const TOSCMethodFootprint OSCFootprint_DynamicLive;

using _CreateLimiterCompressor =
    std::function<IntfPtr<ILimiterCompressor>(bool AAllowLineal, const TCreateRec& ANHCreators)>;
// Bound to TDynamic (Dynamics.Impl).
extern _CreateLimiterCompressor CreateLimiterCompressor;

// Fills AMethod with "/out<AChannel + 1>/dynamic" in the sent form, Live true.
extern std::function<void(ILimiterCompressor* ABlock, int AChannel, IOSCMethod* AMethod)>
    DynamicToOSC;
// Applies a received "/out*/dynamic" to the blocks of the channels it names (1..AChannels),
// with transmission off on AServer meanwhile. A message that does not match the received
// footprint (types, count) or carries a value that is not finite is refused whole.
using TDynamicOfChannel = std::function<ILimiterCompressor*(int AChannelIndex)>;
extern std::function<void(IOSCServer* AServer, IOSCMethod* AMethod, int AChannels,
                          const TDynamicOfChannel& ABlockOfChannel)>
    OSCToDynamic;

} // namespace korvel
