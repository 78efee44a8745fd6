/*
 * Converts delays between samples and time or distance units, and carries delays between the block
 * and OSC messages. ConvertDelay is a replaceable function object, set here to DoConvertDelay.
 * Outgoing messages are filled from the Live footprints with a true flag and the delay in
 * milliseconds. An incoming message must carry exactly one finite float, which is set in
 * milliseconds on every channel it addresses.
 */
#include "blocks/Delays.Intf.h"

#include "foundation/SafeCall.h"

#include <QDebug>

#include <cmath>

namespace korvel {

namespace {

// The source unit's value is rounded to samples, but every target other than samples is computed
// from AValue read as samples, so each conversion runs between samples and one other unit.
// Examples at 48000 Hz: 2.5 ms to samples gives 120, 4800 samples to ms gives 100 and to meters
// 34.32, and samples to samples returns AValue unrounded.
float DoConvertDelay(TDelayUnit AFrom, TDelayUnit ATo, float AFSample, float AValue) {
    const double fs = AFSample;
    const double v = AValue;
    double n = v;
    switch (AFrom) {
    case duMs:
        n = std::nearbyint(v * fs / 1000.0);
        break;
    case duMeters:
        n = std::nearbyint(v * fs / SoundSpeed);
        break;
    case duFeet:
        n = std::nearbyint((v / FeetPerMeter) * fs / SoundSpeed);
        break;
    default:
        break;
    }
    switch (ATo) {
    case duSamples:
        return static_cast<float>(n);
    case duMs:
        return static_cast<float>(v / fs * 1000.0);
    case duMeters:
        return static_cast<float>(v / fs * SoundSpeed);
    case duFeet:
        return static_cast<float>((v / fs * SoundSpeed) * FeetPerMeter);
    }
    // Reached only for a target outside the four units.
    return static_cast<float>(n);
}

void FillDelay(const TOSCMethodFootprint& AFootprint, IDelay* ABlock, int AChannel,
               IOSCMethod* AMethod) {
    if (!ABlock || !AMethod) return;
    // Channel numbers in the address are 1-based: channel 0 is filled as "1".
    AMethod->FromFootprint(AFootprint,
                           QStringList{QString::number(static_cast<qint64>(AChannel) + 1)});
    // The first parameter is the Live flag of the "Tf" footprints and is set true; the second is
    // the delay in milliseconds.
    if (IOSCParameter* p = AMethod->Parameter(0)) p->SetAsBool(true);
    if (IOSCParameter* p = AMethod->Parameter(1)) p->SetAsFloat(ABlock->getDelaysMs(AChannel));
}

void ApplyDelay(const TOSCMethodFootprint& AFootprint, IOSCServer* AServer, IDelay* ABlock,
                IOSCMethod* AMethod) {
    if (!ABlock || !AMethod) return;
    IOSCParameter* p = AMethod->OSCParameterCount() == 1 ? AMethod->Parameter(0) : nullptr;
    // Checked before any conversion to whole samples.
    if (!p || p->ParamType() != opFloat || !std::isfinite(p->AsFloat())) {
        OSCLogRefused("delay arguments", [&] {
            return QStringLiteral("Delay refused: %1 does not carry one finite float")
                .arg(OSCLogText(AMethod->OSCMethodAddress()));
        });
        return;
    }
    const float ms = p->AsFloat();
    // Received channel numbers are 1-based, hence c - 1, and each set runs under its own TTxHold
    // on the server.
    for (int c : ReceivedChannelNumbers(AMethod, AFootprint, 0, ABlock->GetChannels(), 0)) {
        const TTxHold hold(AServer);
        ABlock->setDelaysMs(c - 1, ms);
    }
}

} // namespace

// The plain footprints take one float and are used for incoming messages; the Live ones add a
// leading flag and are used for outgoing messages.
const TOSCMethodFootprint OSCFootprint_DelayIn{
    "/in*/delay",    "f", "Delays In", "Set delay value", "Delay",
    "Delay (in ms)", "",  "Input",     "Input Channel"};
const TOSCMethodFootprint OSCFootprint_DelayOut{
    "/out*/delay",   "f", "Delays Out", "Set delay value", "Delay",
    "Delay (in ms)", "",  "Output",     "Output Channel"};
const TOSCMethodFootprint OSCFootprint_DelayInLive{"/in*/delay",
                                                   "Tf",
                                                   "Delays In",
                                                   "Set delay value",
                                                   "Live;Delay",
                                                   "Live or Edit;Delay (in ms)",
                                                   "",
                                                   "Input",
                                                   "Input Channel"};
const TOSCMethodFootprint OSCFootprint_DelayOutLive{"/out*/delay",   "Tf",
                                                    "Delays Out",    "Set delay value",
                                                    "Live;Delay",    "Live or Edit;Delay (in ms)",
                                                    "oh;m",          "Output",
                                                    "Output Channel"};

std::function<float(TDelayUnit, TDelayUnit, float, float)> ConvertDelay = DoConvertDelay;

std::function<void(IDelay*, int, IOSCMethod*)> DelayToOSCOut = [](IDelay* b, int c, IOSCMethod* m) {
    FillDelay(OSCFootprint_DelayOutLive, b, c, m);
};
std::function<void(IDelay*, int, IOSCMethod*)> DelayToOSCIn = [](IDelay* b, int c, IOSCMethod* m) {
    FillDelay(OSCFootprint_DelayInLive, b, c, m);
};
std::function<void(IOSCServer*, IDelay*, IOSCMethod*)> OSCToDelayOut =
    [](IOSCServer* s, IDelay* b, IOSCMethod* m) { ApplyDelay(OSCFootprint_DelayOut, s, b, m); };
std::function<void(IOSCServer*, IDelay*, IOSCMethod*)> OSCToDelayIn =
    [](IOSCServer* s, IDelay* b, IOSCMethod* m) { ApplyDelay(OSCFootprint_DelayIn, s, b, m); };

} // namespace korvel
