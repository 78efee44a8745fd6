// The mixer block's interface unit: IMixer (N inputs to M outputs, one cross-point gain per
// output and input, an optional master), its messages, its OSC footprints (name parameters
// "Output;Input", both 1-based) and its routine variables.
#pragma once

#include "blocks/Gains.Intf.h"

namespace korvel {

// Messages of the mixer (group 2). Parameters: the block's IMixer*, and for
// msgMixerGainChanged also the gain (IGain*), its output and its input index (int, both -1
// for the master).
inline constexpr TGUID msgMixerHasMasterChanged =
    TGUID::parse("{00000002-0000-0001-0000-000000000000}");
inline constexpr TGUID msgMixerStereoModeChanged =
    TGUID::parse("{00000002-0000-0002-0000-000000000000}");
inline constexpr TGUID msgMixerSizeChanged = TGUID::parse("{00000002-0000-0003-0000-000000000000}");
inline constexpr TGUID msgMixerGainChanged = TGUID::parse("{00000002-0000-0004-0000-000000000000}");

class IMixer : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{D5DB16FA-06E8-4E62-B96D-2B313CD3B5B9}");
    virtual int NInputs() = 0;
    virtual void SetNInputs(int Value) = 0;
    virtual int NOutputs() = 0;
    virtual void SetNOutputs(int Value) = 0;
    virtual bool HasMaster() = 0;
    virtual void SetHasMaster(bool Value) = 0;
    virtual IntfPtr<IGain> Master() = 0;
    // Cross-point (AOutput, AInput); raises EBlocksException outside the matrix.
    virtual IntfPtr<IGain> getOutputChannels(int AOutput, int AInput) = 0;
    virtual TStereoMode StereoMode() = 0;
    virtual void SetStereoMode(TStereoMode Value) = 0;
};

extern const TOSCMethodFootprint OSCFootprint_Mixer;      // "/out*/matrix/in*" fFF
extern const TOSCMethodFootprint OSCFootprint_MixerMute;  // "/out*/matrix/in*/mute" T
extern const TOSCMethodFootprint OSCFootprint_MixerValue; // "/out*/matrix/in*/value" f
extern const TOSCMethodFootprint OSCFootprint_MixerFade;  // "/out*/matrix/in*/fade" f
extern const TOSCMethodFootprint OSCFootprint_MixerInc;   // "/out*/matrix/in*/inc" f
extern const TOSCMethodFootprint OSCFootprint_MixerLive;  // "/out*/matrix/in*" TfFF

extern std::function<IntfPtr<IMixer>(const TCreateRec& AVQCreators,
                                     std::function<IntfPtr<IGain>()> AGainCreator)>
    CreateMixer;
// Cross-point (AOutput, AInput) as the "TfFF" message with numbers AOutput + 1, AInput + 1.
extern std::function<void(IMixer* AMixer, int AOutput, int AInput, IntfPtr<IOSCMethod>& AMethod)>
    MixerToOSC;
// Apply a received message to every named cross-point inside the matrix (others are logged
// and skipped), with transmission held on AServer while applying.
using _OSCToMixer = std::function<void(IOSCServer* AServer, IMixer* AMixer, IOSCMethod* AMethod)>;
extern _OSCToMixer OSCToMixer;      // fFF
extern _OSCToMixer OSCToMixerValue; // f
extern _OSCToMixer OSCToMixerMute;  // T

} // namespace korvel
