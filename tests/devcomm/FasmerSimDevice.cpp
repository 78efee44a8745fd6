#include "FasmerSimDevice.h"

#include "tests/support/OSCBytes.h"

#include <QtEndian>

#include <cstring>

namespace korvel::simtest {

using test::OscFloat;

TFasmerSimDevice::TFasmerSimDevice() {
    Osc.EnablePresets(14);
    Osc.OnOtherMethod = [this](IOSCMethod* AMethod) {
        const QString a = AMethod->OSCMethodAddress();
        if (a == QLatin1String("/OT2x6/getLevels")) {
            ++LevelRequests;
            Osc.Report(LevelsReply.isEmpty() ? LevelsMessage(Levels, Mutes) : LevelsReply);
        } else if (a == QLatin1String("/OT2x6/setLevels")) {
            if (AMethod->OSCParameterCount() == 9) MutesSet = AMethod->Parameter(8)->AsInt();
        } else {
            Blocks[a] = AMethod->AsOSCBytes();
        }
    };
}

QByteArray TFasmerSimDevice::LevelsMessage(const std::array<float, 8>& ALevels,
                                           std::int32_t AMutes) {
    QByteArray args;
    for (float v : ALevels)
        args += OscFloat(v);
    args += SimOscInt(AMutes);
    return SimOscMessage("/OT2x6/setLevels", "ffffffffi", args);
}

} // namespace korvel::simtest
