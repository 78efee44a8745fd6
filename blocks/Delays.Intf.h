// The delay block: one delay per channel of a set of inputs or outputs, held as whole samples
// at the block's sample rate within limits fixed at creation, shown in one of four units, and
// travelling as "/in*/delay" and "/out*/delay" in milliseconds.
#pragma once

#include "blocks/Delays.Consts.h"
#include "blocks/VQ.Intf.h"
#include "osc/Intf.OSC.h"

#include <functional>

namespace korvel {

// A channel's delay changed; parameters the block's IDelay* and the channel index (int).
inline constexpr TGUID msgDelayChanged = TGUID::parse("{00000006-0000-0001-0000-000000000000}");
// The channel count changed; parameter the block's IDelay*.
inline constexpr TGUID msgDelayChannelsChanged =
    TGUID::parse("{00000006-0000-0002-0000-000000000000}");

class IDelay : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{C1E93E1A-C42D-48FD-AB82-8CB91969C7CC}");
    virtual int GetChannels() = 0;
    virtual int getDelaysSamples(int Index) = 0;
    virtual int DelayMax() = 0;
    virtual int DelayMin() = 0;
    virtual float getDelaysMs(int Index) = 0;
    virtual float getDelaysMeters(int Index) = 0;
    virtual float getDelaysFeet(int Index) = 0;
    virtual float GetFSample() = 0;
    virtual void SetChannels(int Value) = 0;
    // Setters round to the nearest sample (ties to even) and limit to DelayMin..DelayMax; a
    // value that is not finite is ignored.
    virtual void setDelaysSamples(int Index, float ADelay) = 0;
    virtual void setDelaysMs(int Index, float ADelay) = 0;
    virtual void setDelaysMeters(int Index, float ADelay) = 0;
    virtual void setDelaysFeet(int Index, float ADelay) = 0;
    // Stores the rate only: the stored samples stay. A rate that is not positive and finite
    // is ignored.
    virtual void SetFSample(float Value) = 0;
    virtual float getDelays(TDelayUnit AUnit, int Index) = 0;
    virtual void setDelays(TDelayUnit AUnit, int Index, float ADelay) = 0;
};

// "/in*/delay" and "/out*/delay": received with the delay only, sent with Live first.
extern const TOSCMethodFootprint OSCFootprint_DelayIn;
extern const TOSCMethodFootprint OSCFootprint_DelayOut;
extern const TOSCMethodFootprint OSCFootprint_DelayInLive;
extern const TOSCMethodFootprint OSCFootprint_DelayOutLive;

using _CreateDelay =
    std::function<IntfPtr<IDelay>(const TCreateRec& ANHCreators, int AMax, int AMin)>;
// Bound to TDelay (Delays.Impl). Note the order: maximum, then minimum.
extern _CreateDelay CreateDelay;

// Samples to a unit or a unit to samples (see Delays.Impl.cpp); rounding to samples is to the
// nearest with ties to even.
extern std::function<float(TDelayUnit AFrom, TDelayUnit ATo, float AFSample, float AValue)>
    ConvertDelay;

// Fill AMethod with the sent form for channel AChannel (0-based), Live true.
extern std::function<void(IDelay* ABlock, int AChannel, IOSCMethod* AMethod)> DelayToOSCOut;
extern std::function<void(IDelay* ABlock, int AChannel, IOSCMethod* AMethod)> DelayToOSCIn;
// Apply a received message to the channels it names, with AServer's transmission off
// meanwhile. A message that is not one finite float is refused whole.
extern std::function<void(IOSCServer* AServer, IDelay* ABlock, IOSCMethod* AMethod)> OSCToDelayOut;
extern std::function<void(IOSCServer* AServer, IDelay* ABlock, IOSCMethod* AMethod)> OSCToDelayIn;

} // namespace korvel
