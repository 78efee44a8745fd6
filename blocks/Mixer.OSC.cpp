/*
 * Connects OSC messages to the mixer's cross-point gains in both directions. Each footprint pairs
 * an address pattern, which has wildcards for the output and input numbers, with its argument
 * layout. Receiver binds a footprint and a gain message form into a callback. When a message
 * arrives, the callback reads its arguments and resolves the named channel numbers against the
 * mixer's current size. It then applies the arguments to every matching cross-point while a
 * TTxHold on the server is alive. MixerToOSC goes the other way: it fills a method from the live
 * footprint using one cell's gain and 1-based channel names.
 */
#include "blocks/Gains.OSC.h"
#include "blocks/Mixer.Intf.h"

#include <QDebug>

namespace korvel {

namespace {
const QString NameParams = QStringLiteral("Output;Input");
const QString NameParamDescs = QStringLiteral("Output Channel;Input Channel");
const QString ValueArgDescs =
    QStringLiteral("Channel's value (in dBs);Mute channel; Invert channel");
} // namespace

// clang-format off
const TOSCMethodFootprint OSCFootprint_Mixer{"/out*/matrix/in*", "fFF", "Mixer", "Set mixer levels",
    "Value;Muted;Inverted", ValueArgDescs, "", NameParams, NameParamDescs};
const TOSCMethodFootprint OSCFootprint_MixerMute{"/out*/matrix/in*/mute", "T", "Mixer: Mute",
    "Mute / Unmute channel", "Muted", "Channel's mute status", "", NameParams, NameParamDescs};
const TOSCMethodFootprint OSCFootprint_MixerValue{"/out*/matrix/in*/value", "f", "Mixer: Value",
    "Set channel value", "Value", "Channel's value (dB)", "", NameParams, NameParamDescs};
const TOSCMethodFootprint OSCFootprint_MixerFade{"/out*/matrix/in*/fade", "f",
    "Mixer: Mute with Fade", "Mute / Unmute channel with fade", "Muted",
    "Channel's mute status (1 or 0)", "", NameParams, NameParamDescs};
const TOSCMethodFootprint OSCFootprint_MixerInc{"/out*/matrix/in*/inc", "f", "Mixer: Increment",
    "Increment or decrement channel's value", "Value",
    "Increment in dBs (negative for decrement)", "", NameParams, NameParamDescs};
const TOSCMethodFootprint OSCFootprint_MixerLive{"/out*/matrix/in*", "TfFF", "Mixer",
    "Set mixer levels", "Live;Value;Muted;Inverted",
    "Live or Edit;Channel's value (in dBs);Mute channel; Invert channel", "oh;m;m;m", NameParams,
    NameParamDescs};
// clang-format on

namespace {

// Refuses the message and logs why when its arguments do not fit AForm. Otherwise it changes every
// cross-point in the product of the matched outputs and inputs.
void OSCToCrossPoints(const TOSCMethodFootprint& AFootprint, TGainMessageForm AForm,
                      IOSCServer* AServer, IMixer* AMixer, IOSCMethod* AMethod) {
    if (!AMixer || !AMethod) return;
    TGainArguments args;
    QString error;
    // Arguments are read before any channel is resolved, so a malformed message changes no gain.
    if (!ReadGainArguments(AMethod, AForm, args, error)) {
        OSCLogRefused("cross-point arguments", [&] {
            return QStringLiteral("OSC message ignored: %1 %2")
                .arg(OSCLogText(AMethod->OSCMethodAddress()), error);
        });
        return;
    }
    // Both lists hold numbers inside the matrix only, each once: the work is at most the
    // matrix, whatever the text names.
    const std::vector<int> outputs =
        ReceivedChannelNumbers(AMethod, AFootprint, 0, AMixer->NOutputs(), 0);
    // With no matching output, the input list is never computed. An empty input list makes the
    // loops below do nothing.
    if (outputs.empty()) return;
    const std::vector<int> inputs =
        ReceivedChannelNumbers(AMethod, AFootprint, 1, AMixer->NInputs(), 0);
    // The hold stays alive across the whole loop, so every cross-point change of this message
    // happens while it exists.
    TTxHold hold(AServer);
    for (const int o : outputs)
        for (const int i : inputs)
            ApplyGainArguments(AMixer->getOutputChannels(o - 1, i - 1).get(), AForm, args);
}

_OSCToMixer Receiver(const TOSCMethodFootprint& AFootprint, TGainMessageForm AForm) {
    // The footprint is captured by reference. Pass only objects that outlive the callback, such as
    // the namespace-scope footprints below.
    return [&AFootprint, AForm](IOSCServer* AServer, IMixer* AMixer, IOSCMethod* AMethod) {
        OSCToCrossPoints(AFootprint, AForm, AServer, AMixer, AMethod);
    };
}

} // namespace

// Builds a fresh method for one cell, filling the address wildcards with AOutput + 1 and AInput +
// 1. Cell (0, 2) gives the names "1" and "3".
std::function<void(IMixer*, int, int, IntfPtr<IOSCMethod>&)> MixerToOSC =
    [](IMixer* AMixer, int AOutput, int AInput, IntfPtr<IOSCMethod>& AMethod) {
        IntfPtr<IGain> g = AMixer->getOutputChannels(AOutput, AInput);
        AMethod = CreateOSCMethod();
        AMethod->FromFootprint(OSCFootprint_MixerLive,
                               {QString::number(AOutput + 1), QString::number(AInput + 1)});
        // Parameter order follows the live footprint's argument names: Live, Value, Muted,
        // Inverted.
        AMethod->Parameter(0)->SetAsBool(true);
        AMethod->Parameter(1)->SetAsFloat(g->ValueDB());
        AMethod->Parameter(2)->SetAsBool(g->Mute());
        AMethod->Parameter(3)->SetAsBool(g->Invert());
    };

// Each receiver pairs a footprint with the matching argument form. The whole-cell address carries
// value, mute and invert together.
_OSCToMixer OSCToMixer = Receiver(OSCFootprint_Mixer, gfValueMuteInvert);
_OSCToMixer OSCToMixerValue = Receiver(OSCFootprint_MixerValue, gfValue);
_OSCToMixer OSCToMixerMute = Receiver(OSCFootprint_MixerMute, gfMute);

} // namespace korvel
