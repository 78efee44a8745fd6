/*
 * Builds the vocabulary a simulated processor with two inputs and six outputs accepts, and answers
 * its messages. Level requests are counted and answered with LevelsReply when a test set one, else
 * with a message built from Levels and Mutes. A nine-argument level write records its last
 * argument in MutesSet. The bytes of any other method are kept under its address.
 */
#include "FasmerSimDevice.h"

#include "tests/support/OSCBytes.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace korvel::simtest {

using test::OscFloat;

TSimVocabulary SimFasmerVocabulary() {
    const TSimArgRule any = SimAny();
    const TSimArgRule filter = SimRange(0, 19);
    const TSimArgRule delay = SimRange(0, std::numeric_limits<double>::infinity());
    TSimVocabulary v = SimDeviceLayerVocabulary();
    v.Add(SimPresetsVocabulary(14))
        .Add(SimChannelNamesVocabulary(2, 6))
        .Add(SimProcessorBlocksVocabulary(6, 2, 13));
    const QByteArray in = "/in{1..2}";
    v.Add(in + "/gain", "fFF")
        .Add(in + "/gain", "TfFF")
        .Add(in + "/gain/value", "f")
        .Add(in + "/gain/mute", "T")
        .Add(in + "/gain/fade", "f")
        .Add(in + "/gain/inc", "f")
        .Add(in + "/eq/{1..8}", "ifff", {filter})
        .Add(in + "/eq/{1..8}", "Tifff", {any, filter})
        .Add(in + "/delay", "f", {delay})
        .Add(in + "/delay", "Tf", {any, delay})
        .Add("/out{1..6}/delay", "f", {delay})
        .Add("/out{1..6}/delay", "Tf", {any, delay})
        .Add("/OT2x6/getLevels", "")
        // Eight levels and the hardware mutes of the eight channels.
        .Add("/OT2x6/setLevels", "ffffffffi",
             {any, any, any, any, any, any, any, any, SimRange(0, 255)});
    return v;
}

TFasmerSimDevice::TFasmerSimDevice() {
    // Fourteen presets, the same count as the presets vocabulary above.
    Osc.EnablePresets(14);
    Osc.Vocabulary = SimFasmerVocabulary();
    Osc.OnOtherMethod = [this](IOSCMethod* AMethod) {
        const QString a = AMethod->OSCMethodAddress();
        if (a == QLatin1String("/OT2x6/getLevels")) {
            ++LevelRequests;
            Osc.Report(LevelsReply.isEmpty() ? LevelsMessage(Levels, Mutes) : LevelsReply);
        } else if (a == QLatin1String("/OT2x6/setLevels")) {
            // A write with another argument count leaves MutesSet unchanged.
            if (AMethod->OSCParameterCount() == 9) MutesSet = AMethod->Parameter(8)->AsInt();
        } else {
            // A later method to the same address replaces the bytes kept earlier.
            Blocks[a] = AMethod->AsOSCBytes();
        }
    };
}

// Puts the eight levels as floats, in array order, then the mutes as an int, under the setLevels
// address with the same type tags the vocabulary accepts.
QByteArray TFasmerSimDevice::LevelsMessage(const std::array<float, 8>& ALevels,
                                           std::int32_t AMutes) {
    QByteArray args;
    for (float v : ALevels)
        args += OscFloat(v);
    args += SimOscInt(AMutes);
    return SimOscMessage("/OT2x6/setLevels", "ffffffffi", args);
}

} // namespace korvel::simtest
