#include "FasmerSimDevice.h"

#include <QtEndian>

#include <cstring>

namespace korvel::simtest {

namespace {

QByteArray Float(float AValue) {
    quint32 bits = 0;
    std::memcpy(&bits, &AValue, sizeof bits);
    QByteArray r(4, '\0');
    qToBigEndian(bits, r.data());
    return r;
}

} // namespace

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
        args += Float(v);
    args += SimOscInt(AMutes);
    return SimOscMessage("/OT2x6/setLevels", "ffffffffi", args);
}

} // namespace korvel::simtest
