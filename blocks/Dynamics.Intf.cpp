#include "blocks/Dynamics.Intf.h"

#include "foundation/SafeCall.h"

#include <QDebug>

#include <cmath>

namespace korvel {

namespace {

// Sixteen semicolon-separated names, one per argument of the received form; the Live footprint
// puts one more name in front.
const char* const DynamicArgNames =
    "Attack Time;Release Time;Gain;Gate Noise Ratio;Lineal Threshold;Compression Ratio;"
    "Compression Threshold;Limiter Threshold;Box Impedance;Box Power;Amplifier Power;"
    "Amplifier Gain;Enable Gate Noise;Enable Lineal;Enable Compression;Enable Limiter";

constexpr int DynamicArgCount = 16;
constexpr int DynamicFloatCount = 12;

// The received form exactly: twelve finite floats, then four Booleans.
bool IsWellFormedDynamic(IOSCMethod* AMethod) {
    // Example: a message with the leading Live flag has seventeen arguments and is refused here.
    if (AMethod->OSCParameterCount() != DynamicArgCount) return false;
    for (int i = 0; i < DynamicArgCount; ++i) {
        IOSCParameter* p = AMethod->Parameter(i);
        if (!p) return false;
        const TOSCParameterType t = p->ParamType();
        if (i < DynamicFloatCount) {
            // An integer or any other type at a float position fails, as does a NaN or infinite
            // value.
            if (t != opFloat || !std::isfinite(p->AsFloat())) return false;
        } else if (t != opTrue && t != opFalse) {
            return false;
        }
    }
    return true;
}

void DoDynamicToOSC(ILimiterCompressor* ABlock, int AChannel, IOSCMethod* AMethod) {
    if (!ABlock || !AMethod) return;
    AMethod->FromFootprint(OSCFootprint_DynamicLive,
                           QStringList{QString::number(static_cast<qint64>(AChannel) + 1)});
    int i = 0;
    // Each helper advances i even when a parameter is absent, so later values keep their
    // positions.
    auto f = [&](float v) {
        if (IOSCParameter* p = AMethod->Parameter(i++)) p->SetAsFloat(v);
    };
    auto b = [&](bool v) {
        if (IOSCParameter* p = AMethod->Parameter(i++)) p->SetAsBool(v);
    };
    // Position 0 is the Live flag; the block values then take positions 1 to 8, the fixed figures
    // 9 to 12 and the flags 13 to 16.
    b(true);
    f(ABlock->TAttack());
    f(ABlock->TRelease());
    f(ABlock->Gain());
    f(ABlock->GateNoise_Ratio());
    f(ABlock->Lineal_Threshold());
    f(ABlock->Comp_Ratio());
    f(ABlock->Comp_Threshold());
    f(ABlock->Lim_Threshold());
    // The device's fixed box and amplifier figures.
    f(4.0f);
    f(100.0f);
    f(150.0f);
    f(10.0f);
    b(ABlock->GateNoise_Enabled());
    b(ABlock->Lineal_Enabled());
    b(ABlock->Comp_Enabled());
    b(ABlock->Limiter_Enabled());
}

void DoOSCToDynamic(IOSCServer* AServer, IOSCMethod* AMethod, int AChannels,
                    const TDynamicOfChannel& ABlockOfChannel) {
    if (!AMethod || !ABlockOfChannel) return;
    const TTxHold hold(AServer);
    if (!IsWellFormedDynamic(AMethod)) {
        OSCLogRefused("dynamics arguments", [&] {
            return QStringLiteral("Dynamics refused: %1 is not twelve finite floats and four "
                                  "flags")
                .arg(OSCLogText(AMethod->OSCMethodAddress()));
        });
        return;
    }
    // Parameters are used without null checks; IsWellFormedDynamic has already seen each of the
    // sixteen with its expected type.
    auto fl = [&](int i) { return AMethod->Parameter(i)->AsFloat(); };
    auto bo = [&](int i) { return AMethod->Parameter(i)->ParamType() == opTrue; };
    // Channel numbers come back 1-based, hence c - 1 for the block lookup; a channel with no block
    // is skipped.
    for (int c : ReceivedChannelNumbers(AMethod, OSCFootprint_Dynamic, 0, AChannels, 0)) {
        ILimiterCompressor* b = ABlockOfChannel(c - 1);
        if (!b) continue;
        // Thresholds first: they are limited against the stages as they were.
        b->SetTAttack(fl(0));
        b->SetTRelease(fl(1));
        b->SetGain(fl(2));
        b->SetGateNoise_Ratio(fl(3));
        b->SetLineal_Threshold(fl(4));
        b->SetComp_Ratio(fl(5));
        b->SetComp_Threshold(fl(6));
        b->SetLim_Threshold(fl(7));
        // Positions 8 to 11, the fixed figures, reach no setter. The flags come last, and each
        // enable setter re-limits its own threshold against the stages as the earlier flags left
        // them.
        b->SetGateNoise_Enabled(bo(12));
        b->SetLineal_Enabled(bo(13));
        b->SetComp_Enabled(bo(14));
        b->SetLimiter_Enabled(bo(15));
    }
}

} // namespace

const TOSCMethodFootprint OSCFootprint_Dynamic{
    "/out*/dynamic",
    "ffffffffffffFFFF",
    "Limiter/Compressor",
    "Set compressor data (WARNING: THIS METHOD SHOULD NOT BE USED WITHOUT KNOWING WHAT ARE "
    "YOU DOING!!!)",
    DynamicArgNames,
    DynamicArgNames,
    "",
    "Output",
    "Output Channel"};

const TOSCMethodFootprint OSCFootprint_DynamicLive{"/out*/dynamic",
                                                   "TffffffffffffFFFF",
                                                   "Limiter/Compressor",
                                                   OSCFootprint_Dynamic.Description,
                                                   QStringLiteral("Live;") + DynamicArgNames,
                                                   QStringLiteral("Live or Edit;") +
                                                       DynamicArgNames,
                                                   "oh;m;m;m;m;m;m;m;m;m;m;m;m;m;m;m;m",
                                                   "Output",
                                                   "Output Channel"};

// Any other binding assigned here takes over the conversion for every caller.
std::function<void(ILimiterCompressor*, int, IOSCMethod*)> DynamicToOSC = DoDynamicToOSC;
std::function<void(IOSCServer*, IOSCMethod*, int, const TDynamicOfChannel&)> OSCToDynamic =
    DoOSCToDynamic;

} // namespace korvel
