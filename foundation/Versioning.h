// The program's own version and comparison of dotted version texts ("1.0.2"). The device code
// decides with these which firmware features and update paths apply.
#pragma once

#include <QString>

#include <vector>

namespace korvel {

using TVersion = std::vector<int>;

// AFormat filled with [major, minor, release, build] of the file's version: "%d" (also "%u",
// "%x", "%X", with an optional width) takes the next number, "%%" is a percent sign. AFileName
// empty (after trimming) or naming the running program: the program's own version. Any other
// file carries no version: empty text.
QString GetFileVersionStr(const QString& AFileName = QString(),
                          const QString& AFormat = QStringLiteral("%d.%d.%d.%d"));

// The parts between separators as integers; a part that is not a number counts as 0. An empty
// text has no parts.
TVersion VersionStrToArray(const QString& AText, const QString& ASeparator = QStringLiteral("."));

// True when AVersion is lower than ACompare: the first part that differs, over the parts both
// have, decides; equal common parts are not lower ("1.2" is not lower than "1.2.1").
bool IsVersionLower(const TVersion& AVersion, const TVersion& ACompare);
bool IsVersionLower(const QString& AVersion, const QString& ACompare);
bool IsVersionLower(const TVersion& AVersion, const QString& ACompare);

// True when, for every part index that all three have, AMin[i] <= AVersion[i] <= AMax[i], and
// AVersion[i] reaches AMax[i] only where AMin[i] equals AMax[i]. Parts are compared one by one,
// not as a whole number: with AMin "1.0.0" and AMax "1.0.2", 1.0.0 and 1.0.1 are in range and
// 1.0.2 is not.
bool IsVersionInRange(const TVersion& AVersion, const TVersion& AMin, const TVersion& AMax);
bool IsVersionInRange(const QString& AVersion, const QString& AMin, const QString& AMax);

} // namespace korvel
