// The gain block's interface unit: the stereo mode shared by the level, mixer, equaliser and
// crossover blocks, IGains, the gain strip's IGainComponent, the gain block's messages, the
// OSC footprints of gains and the routine variables through which gains, blocks, strips and
// their OSC messages are made and applied.
//
// Received gain messages are network input: name parameters are expanded only within the
// block (numbers outside are skipped with a log line, never shown to the operator), arguments
// of the wrong type or missing leave the message unapplied, and only finite levels (and
// negative infinity dB, silence) are taken.
#pragma once

#include "blocks/VQ.Intf.h"
#include "osc/Intf.OSC.h"

#include <functional>

class QWidget;

namespace korvel {

// Messages of the gain block (group 1). Parameters: the block's IGains*, and for
// msgGainChanged also the gain (IGain*) and its channel index (int, -1 for the master).
inline constexpr TGUID msgGainsHasMasterChanged =
    TGUID::parse("{00000001-0000-0001-0000-000000000000}");
inline constexpr TGUID msgGainsStereoModeChanged =
    TGUID::parse("{00000001-0000-0002-0000-000000000000}");
inline constexpr TGUID msgGainsNChannelsChanged =
    TGUID::parse("{00000001-0000-0003-0000-000000000000}");
inline constexpr TGUID msgGainChanged = TGUID::parse("{00000001-0000-0004-0000-000000000000}");

class IGains : public virtual IFreqChanger {
public:
    static constexpr TGUID IID = TGUID::parse("{CB301AA3-D04D-4002-8953-135D5AC9F3DD}");
    virtual int NChannels() = 0;
    virtual void SetNChannels(int Value) = 0;
    virtual bool HasMaster() = 0;
    virtual void SetHasMaster(bool Value) = 0;
    virtual IntfPtr<IGain> Master() = 0;
    // Raises EBlocksException outside 0 .. NChannels - 1.
    virtual IntfPtr<IGain> getChannels(int Index) = 0;
    virtual TStereoMode StereoMode() = 0;
    virtual void SetStereoMode(TStereoMode Value) = 0;
};

class IGainComponent;
using TGainComponentNotifyEvent = std::function<void(IGainComponent* Sender)>;

// One gain strip: an editable channel name, a fader, a value field, MUTE and INVERT. A widget
// owned by its Qt parent; Control() is the widget. Setting values from code fires nothing.
class IGainComponent {
public:
    static constexpr TGUID IID = TGUID::parse("{361B024F-2EAA-4655-A5BA-2EE22636E3A7}");
    virtual TGainComponentNotifyEvent OnChange() = 0;
    virtual void SetOnChange(TGainComponentNotifyEvent Value) = 0;
    virtual TGainComponentNotifyEvent OnChNameChange() = 0;
    virtual void SetOnChNameChange(TGainComponentNotifyEvent Value) = 0;
    virtual QString ChName() = 0;
    virtual QString Units() = 0;
    virtual float Value() = 0;
    virtual void SetChName(const QString& Value) = 0;
    virtual void SetValue(float Value) = 0;
    virtual void SetUnits(const QString& Value) = 0;
    virtual bool Mute() = 0;
    virtual void SetMute(bool Value) = 0;
    virtual bool Invert() = 0;
    virtual void SetInvert(bool Value) = 0;
    virtual bool InvertEnabled() = 0;
    virtual void SetInvertEnabled(bool Value) = 0;
    virtual void SetMaxValue(float Value) = 0;
    virtual void SetMinValue(float Value) = 0;
    virtual float MaxValue() = 0;
    virtual float MinValue() = 0;
    virtual void AssignFromGain(IGain* AGain) = 0;
    virtual void ToGain(IntfPtr<IGain>& AGain) = 0;
    // The strip as a widget, and the layout that holds everything but the name.
    virtual QWidget* Control() = 0;
    virtual QWidget* Client() = 0;

protected:
    ~IGainComponent() = default;
};

// OSC footprints of gains ("*" is the 1-based channel number, or -1 for the master).
extern const TOSCMethodFootprint OSCFootprint_GainOut;      // "/out*/gain" fFF
extern const TOSCMethodFootprint OSCFootprint_GainOutMute;  // "/out*/gain/mute" T
extern const TOSCMethodFootprint OSCFootprint_GainOutValue; // "/out*/gain/value" f
extern const TOSCMethodFootprint OSCFootprint_GainOutFade;  // "/out*/gain/fade" f
extern const TOSCMethodFootprint OSCFootprint_GainOutInc;   // "/out*/gain/inc" f
extern const TOSCMethodFootprint OSCFootprint_GainOutLive;  // "/out*/gain" TfFF
extern const TOSCMethodFootprint OSCFootprint_GainIn;       // "/in*/gain" fFF
extern const TOSCMethodFootprint OSCFootprint_GainInMute;   // "/in*/gain/mute" T
extern const TOSCMethodFootprint OSCFootprint_GainInValue;  // "/in*/gain/value" f
extern const TOSCMethodFootprint OSCFootprint_GainInFade;   // "/in*/gain/fade" f
extern const TOSCMethodFootprint OSCFootprint_GainInInc;    // "/in*/gain/inc" f
extern const TOSCMethodFootprint OSCFootprint_GainInLive;   // "/in*/gain" TfFF

// Routine variables, bound where they are defined.
extern std::function<IntfPtr<IGain>()> CreateGain;
extern std::function<IntfPtr<IGains>(const TCreateRec& AVQCreators)> CreateGains;
// A new strip owned by AOwner.
extern std::function<IGainComponent*(QWidget* AOwner)> CreateGainComponent;
// The gain as the "TfFF" message of a channel index (-1 for the master): Live true, the level
// in dB, mute and invert.
using _GainToOSC = std::function<void(IGain* AGain, int AIndex, IntfPtr<IOSCMethod>& AMethod)>;
extern _GainToOSC GainToOSCOut;
extern _GainToOSC GainToOSCIn;
// Equal ValueDB, Mute, CanInvert and Invert.
extern std::function<bool(IGain* A, IGain* B)> SameGain;
// Apply a received message to the block, with transmission held on AServer while applying.
using _OSCToGains = std::function<void(IOSCServer* AServer, IGains* AGains, IOSCMethod* AMethod)>;
extern _OSCToGains OSCToGainOut;      // "/out*/gain" fFF
extern _OSCToGains OSCToGainValueOut; // "/out*/gain/value" f
extern _OSCToGains OSCToGainMuteOut;  // "/out*/gain/mute" T
extern _OSCToGains OSCToGainIn;
extern _OSCToGains OSCToGainValueIn;
extern _OSCToGains OSCToGainMuteIn;

} // namespace korvel
