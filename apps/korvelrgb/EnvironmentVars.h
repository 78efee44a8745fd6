// The process environment, as the path routines use it.
#pragma once

#include <QString>

namespace korvel {

// The variable's value; empty when it is not set.
QString GetEnvVarValue(const QString& Name);
// 0 on success, else the system's error number.
int SetEnvVarValue(const QString& Name, const QString& Value);

} // namespace korvel
