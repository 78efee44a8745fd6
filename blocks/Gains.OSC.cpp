/*
 * Turns received gain OSC messages into changes on a gain block and turns a gain back into an
 * outgoing message. Each receiver is bound to a footprint and a message form. For a message it
 * first checks the arguments with ReadGainArguments, then expands the addressed channel numbers
 * and applies the same arguments to each addressed gain with ApplyGainArguments. A message that
 * fails the check changes no gain. Outgoing messages always use the live footprints, whose first
 * argument is set to true.
 */
#include "blocks/Gains.OSC.h"

#include "foundation/SafeCall.h"
#include "osc/OSC.Parameter.h"

#include <QDebug>

#include <cmath>

namespace korvel {

namespace {

// Names and descriptions are separated by semicolons, one per argument in the footprint's type
// tags; "fFF" has three arguments.
const QString ValueArgs = QStringLiteral("Value;Muted;Inverted");
const QString ValueArgDescs =
    QStringLiteral("Channel's value (in dBs);Mute channel; Invert channel");
// The live form puts the live-mode flag before the three value arguments, matching the four tags
// of "TfFF".
const QString LiveArgs = QStringLiteral("LiveMode;Value;Muted;Inverted");
const QString LiveArgDescs =
    QStringLiteral("Live or Edit;Channel's value (in dBs);Mute channel; Invert channel");
const QString Channel = QStringLiteral("Channel");
const QString OutChannel = QStringLiteral("Output Channel");
const QString InChannel = QStringLiteral("Input Channel");

} // namespace

// clang-format off
const TOSCMethodFootprint OSCFootprint_GainOut{"/out*/gain", "fFF", "Output Gain",
    "Set output gain level, mute and invert values", ValueArgs, ValueArgDescs, "", Channel, OutChannel};
const TOSCMethodFootprint OSCFootprint_GainOutMute{"/out*/gain/mute", "T", "Output Gain: Mute",
    "Mute / Unmute output", "Mute", "Channel's mute status", "", Channel, OutChannel};
const TOSCMethodFootprint OSCFootprint_GainOutValue{"/out*/gain/value", "f", "Output Gain: Value",
    "Set output gain value", "Value", "Channel's value (dB)", "", Channel, OutChannel};
const TOSCMethodFootprint OSCFootprint_GainOutFade{"/out*/gain/fade", "f",
    "Output Gain: Mute with Fade", "Mute / Unmute channel with fade", "Muted",
    "Channel's mute status (1 or 0)", "", Channel, OutChannel};
const TOSCMethodFootprint OSCFootprint_GainOutInc{"/out*/gain/inc", "f", "Output Gain: Increment",
    "Increment (or decrement) output gain value", "Value",
    "Increment in dBs (negative for decrement)", "", Channel, OutChannel};
// Same address as OSCFootprint_GainOut but with the extra leading flag; GainToOSC fills it, and no
// receiver in this file uses it.
const TOSCMethodFootprint OSCFootprint_GainOutLive{"/out*/gain", "TfFF", "Output Gain",
    "Set output gain level, mute and invert values", LiveArgs, LiveArgDescs, "oh;m,m,m", Channel,
    OutChannel};
const TOSCMethodFootprint OSCFootprint_GainIn{"/in*/gain", "fFF", "Input Gain",
    "Set input gain level, mute and invert values", ValueArgs, ValueArgDescs, "", Channel, InChannel};
const TOSCMethodFootprint OSCFootprint_GainInMute{"/in*/gain/mute", "T", "Input Gain: Mute",
    "Mute / Unmute channel", "Mute", "Channel's mute status", "", Channel, InChannel};
const TOSCMethodFootprint OSCFootprint_GainInValue{"/in*/gain/value", "f", "Input Gain: Value",
    "Set channel value", "Value", "Channel's value (dB)", "", Channel, InChannel};
const TOSCMethodFootprint OSCFootprint_GainInFade{"/in*/gain/fade", "f",
    "Input Gain: Mute with Fade", "Mute / Unmute channel with fade", "Muted",
    "Channel's mute status (1 or 0)", "", Channel, InChannel};
const TOSCMethodFootprint OSCFootprint_GainInInc{"/in*/gain/inc", "f", "Input Gain: Increment",
    "Increment (or decrement) channel's value", "Value",
    "Increment in dBs (negative for decrement)", "", Channel, InChannel};
const TOSCMethodFootprint OSCFootprint_GainInLive{"/in*/gain", "TfFF", "Input Gain",
    "Set input gain level, mute and invert values", LiveArgs, LiveArgDescs, "oh;m;m", Channel,
    InChannel};
// clang-format on

// ---------------------------------------------------------------------------------------------
// Shared steps

namespace {

// An integer is taken as a whole number of dB, so 3 becomes 3.0 dB.
bool ReadLevel(IOSCParameter* AParam, float& AValue) {
    if (!AParam) return false;
    if (AParam->ParamType() == opInteger) {
        AValue = static_cast<float>(AParam->AsInt());
        return true;
    }
    if (AParam->ParamType() != opFloat) return false;
    const float v = AParam->AsFloat();
    // Negative infinity passes on purpose: it is the level of silence that FactorOfDB turns into a
    // factor of 0. NaN and positive infinity are refused.
    if (std::isnan(v) || v == std::numeric_limits<float>::infinity()) return false;
    AValue = v;
    return true;
}

// An integer argument is accepted as a flag through AsBool, next to the T and F tags.
bool ReadFlag(IOSCParameter* AParam, bool& AValue) {
    if (!AParam) return false;
    switch (AParam->ParamType()) {
    case opTrue:
    case opFalse:
    case opInteger:
        AValue = AParam->AsBool();
        return true;
    default:
        return false;
    }
}

} // namespace

// Fills only the fields the form needs. The && chain stops at the first bad argument, so AArgs may
// be partly written when false comes back; callers drop AArgs in that case.
bool ReadGainArguments(IOSCMethod* AMethod, TGainMessageForm AForm, TGainArguments& AArgs,
                       QString& AError) {
    if (!AMethod) {
        AError = QStringLiteral("no message");
        return false;
    }
    bool ok = true;
    switch (AForm) {
    case gfValueMuteInvert:
        ok = ReadLevel(AMethod->Parameter(0), AArgs.ValueDB) &&
             ReadFlag(AMethod->Parameter(1), AArgs.Mute) &&
             ReadFlag(AMethod->Parameter(2), AArgs.Invert);
        break;
    case gfValue:
        ok = ReadLevel(AMethod->Parameter(0), AArgs.ValueDB);
        break;
    case gfMute:
        ok = ReadFlag(AMethod->Parameter(0), AArgs.Mute);
        break;
    }
    // One reason covers all three failures; which argument failed is not recorded.
    if (!ok) AError = QStringLiteral("arguments missing, of another type or not a finite level");
    return ok;
}

// The order is level, then mute, then invert. A true invert on a gain that cannot invert is
// ignored by the gain itself.
void ApplyGainArguments(IGain* AGain, TGainMessageForm AForm, const TGainArguments& AArgs) {
    if (!AGain) return;
    switch (AForm) {
    case gfValueMuteInvert:
        AGain->SetValueDB(AArgs.ValueDB);
        AGain->SetMute(AArgs.Mute);
        AGain->SetInvert(AArgs.Invert);
        break;
    case gfValue:
        AGain->SetValueDB(AArgs.ValueDB);
        break;
    case gfMute:
        AGain->SetMute(AArgs.Mute);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Routine variables

namespace {

// The footprint must have four parameters. Index -1 (the master) is sent as "-1" and a channel
// index is sent 1-based, so channel 0 goes out as "1".
void GainToOSC(const TOSCMethodFootprint& AFootprint, IGain* AGain, int AIndex,
               IntfPtr<IOSCMethod>& AMethod) {
    AMethod = CreateOSCMethod();
    AMethod->FromFootprint(AFootprint, {QString::number(AIndex == -1 ? -1 : AIndex + 1)});
    // Parameter 0 is the live-mode flag of the live footprint.
    AMethod->Parameter(0)->SetAsBool(true);
    AMethod->Parameter(1)->SetAsFloat(AGain->ValueDB());
    AMethod->Parameter(2)->SetAsBool(AGain->Mute());
    AMethod->Parameter(3)->SetAsBool(AGain->Invert());
}

// The arguments are read once, before any channel is touched, so a refused message changes no
// gain.
void OSCToGains(const TOSCMethodFootprint& AFootprint, TGainMessageForm AForm, IOSCServer* AServer,
                IGains* AGains, IOSCMethod* AMethod) {
    if (!AGains || !AMethod) return;
    TGainArguments args;
    QString error;
    if (!ReadGainArguments(AMethod, AForm, args, error)) {
        OSCLogRefused("gain arguments", [&] {
            return QStringLiteral("OSC message ignored: %1 %2")
                .arg(OSCLogText(AMethod->OSCMethodAddress()), error);
        });
        return;
    }
    // The numbers are 1-based channel numbers within 0..NChannels, and -1 selects the master.
    const std::vector<int> numbers =
        ReceivedChannelNumbers(AMethod, AFootprint, 0, AGains->NChannels(), -1);
    for (const int n : numbers) {
        // One hold per addressed gain, kept while that gain is changed; it ends at the end of each
        // loop pass.
        TTxHold hold(AServer);
        // Number n addresses the channel at index n-1.
        IntfPtr<IGain> gain = n == -1 ? AGains->Master() : AGains->getChannels(n - 1);
        ApplyGainArguments(gain.get(), AForm, args);
    }
}

_OSCToGains Receiver(const TOSCMethodFootprint& AFootprint, TGainMessageForm AForm) {
    // The footprint is captured by reference; this is sound only because every caller passes one
    // of the namespace-level footprints above.
    return [&AFootprint, AForm](IOSCServer* AServer, IGains* AGains, IOSCMethod* AMethod) {
        OSCToGains(AFootprint, AForm, AServer, AGains, AMethod);
    };
}

} // namespace

_GainToOSC GainToOSCOut = [](IGain* AGain, int AIndex, IntfPtr<IOSCMethod>& AMethod) {
    GainToOSC(OSCFootprint_GainOutLive, AGain, AIndex, AMethod);
};
_GainToOSC GainToOSCIn = [](IGain* AGain, int AIndex, IntfPtr<IOSCMethod>& AMethod) {
    GainToOSC(OSCFootprint_GainInLive, AGain, AIndex, AMethod);
};

// Only three forms are wired to receivers here: all values, value only and mute only. The fade and
// increment footprints have none.
_OSCToGains OSCToGainOut = Receiver(OSCFootprint_GainOut, gfValueMuteInvert);
_OSCToGains OSCToGainValueOut = Receiver(OSCFootprint_GainOutValue, gfValue);
_OSCToGains OSCToGainMuteOut = Receiver(OSCFootprint_GainOutMute, gfMute);
_OSCToGains OSCToGainIn = Receiver(OSCFootprint_GainIn, gfValueMuteInvert);
_OSCToGains OSCToGainValueIn = Receiver(OSCFootprint_GainInValue, gfValue);
_OSCToGains OSCToGainMuteIn = Receiver(OSCFootprint_GainInMute, gfMute);

} // namespace korvel
