/*
 * Reads and writes process environment variables through the C library, converting names and
 * values with the local 8-bit encoding.
 */
#include "apps/korvelrgb/EnvironmentVars.h"

#include <cerrno>
#include <cstdlib>

namespace korvel {

QString GetEnvVarValue(const QString& Name) {
    const char* v = std::getenv(Name.toLocal8Bit().constData());
    return v ? QString::fromLocal8Bit(v) : QString();
}

int SetEnvVarValue(const QString& Name, const QString& Value) {
    if (::setenv(Name.toLocal8Bit().constData(), Value.toLocal8Bit().constData(), 1) != 0)
        return errno;
    return 0;
}

} // namespace korvel
