/*
 * Checks the version helpers: splitting version text into numeric parts, comparing two versions,
 * testing a version against a range, and formatting the program's own version from its build
 * numbers. Each comparison and range case runs through both the text and the parsed-array
 * overloads, so the two forms must agree. In the comparison cases a version and a longer one that
 * starts with the same parts are neither lower than the other.
 */
#include "foundation/Versioning.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace korvel;

namespace {

TEST(Versioning, VersionStrToArray) {
    struct TCase {
        const char* Text;
        const char* Sep;
        TVersion Parts;
    };
    // Parts that are not numbers, are empty, or lie beyond an int read as 0, blanks around a part
    // are dropped, the separator is a parameter, and empty text gives no parts at all.
    const TCase cases[] = {
        {"2.x.1", ".", {2, 0, 1}},
        {"1.0.2", ".", {1, 0, 2}},
        {"10", ".", {10}},
        {"1..3", ".", {1, 0, 3}},
        {"-1.99999999999.4", ".", {-1, 0, 4}}, // beyond an int: 0
        {"1,2", ",", {1, 2}},
        {" 3 . 4", ".", {3, 4}},
        {"", ".", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionStrToArray(QString::fromLatin1(c.Text), QString::fromLatin1(c.Sep)),
                  c.Parts)
            << c.Text;
}

TEST(Versioning, IsVersionLower) {
    struct TCase {
        const char* A;
        const char* B;
        bool Lower;
    };
    // "1.9" against "1.10" is true, so parts compare as numbers and not as text. Empty text is
    // never lower, not even against "1.0".
    const TCase cases[] = {
        {"1.9", "1.10", true},   {"1.10", "1.9", false},  {"2.0", "2.0.0.1", false},
        {"1.2", "1.2.1", false}, {"1.2.1", "1.2", false}, {"1.2", "1.2", false},
        {"0.9.9", "1.0", true},  {"2.1", "1.9.9", false}, {"", "1.0", false},
    };
    for (const auto& c : cases) {
        const QString a = QString::fromLatin1(c.A), b = QString::fromLatin1(c.B);
        EXPECT_EQ(IsVersionLower(a, b), c.Lower) << c.A << " < " << c.B;
        EXPECT_EQ(IsVersionLower(VersionStrToArray(a), b), c.Lower) << c.A << " < " << c.B;
        EXPECT_EQ(IsVersionLower(VersionStrToArray(a), VersionStrToArray(b)), c.Lower);
    }
}

TEST(Versioning, IsVersionInRangeComparesPartByPart) {
    struct TCase {
        const char* Version;
        const char* Min;
        const char* Max;
        bool In;
    };
    // The lower bound is inside and, when the bounds differ, the upper bound "1.0.2" is outside.
    // With equal bounds "2.1", both "2.1" and the longer "2.1.7" count as inside.
    const TCase cases[] = {
        {"1.0.0", "1.0.0", "1.0.2", true},  {"1.0.1", "1.0.0", "1.0.2", true},
        {"1.0.2", "1.0.0", "1.0.2", false}, {"0.9.9", "1.0.0", "1.0.2", false},
        {"2.1", "2.1", "2.1", true},        {"2.1.7", "2.1", "2.1", true},
        {"2.2", "2.1", "2.1", false},       {"3.1", "2.1", "2.1", false},
        {"1.5.0", "1.0.0", "2.0.0", false}, // one part at a time, not as one number
    };
    for (const auto& c : cases) {
        const QString v = QString::fromLatin1(c.Version);
        const QString lo = QString::fromLatin1(c.Min), hi = QString::fromLatin1(c.Max);
        EXPECT_EQ(IsVersionInRange(v, lo, hi), c.In) << c.Version;
        EXPECT_EQ(
            IsVersionInRange(VersionStrToArray(v), VersionStrToArray(lo), VersionStrToArray(hi)),
            c.In)
            << c.Version;
    }
}

TEST(Versioning, TheProgramsOwnVersion) {
    // The expected text is built from the four build-number macros, so the test follows whatever
    // version the build sets.
    const QString own = QStringLiteral("%1.%2.%3.%4")
                            .arg(KORVEL_VERSION_MAJOR)
                            .arg(KORVEL_VERSION_MINOR)
                            .arg(KORVEL_VERSION_PATCH)
                            .arg(KORVEL_VERSION_BUILD);
    EXPECT_EQ(GetFileVersionStr(), own);
    // A blank path and the running program's own path both give the program's version.
    EXPECT_EQ(GetFileVersionStr(QStringLiteral("  ")), own);
    EXPECT_EQ(GetFileVersionStr(QCoreApplication::applicationFilePath()), own);
    // Each %d takes the next number in the order major, minor, patch, and %% becomes a single %.
    EXPECT_EQ(GetFileVersionStr(QString(), QStringLiteral("V%d.%d (%d) %%")),
              QStringLiteral("V%1.%2 (%3) %")
                  .arg(KORVEL_VERSION_MAJOR)
                  .arg(KORVEL_VERSION_MINOR)
                  .arg(KORVEL_VERSION_PATCH));
    // %3d pads the major number with zeros to three digits, and %s stays as written without taking
    // a number, so the second %d gets the minor number.
    EXPECT_EQ(GetFileVersionStr(QString(), QStringLiteral("%3d|%s|%d")),
              QStringLiteral("%1|%s|%2")
                  .arg(KORVEL_VERSION_MAJOR, 3, 10, QLatin1Char('0'))
                  .arg(KORVEL_VERSION_MINOR));
    // More directives than numbers: the rest stay as they are.
    EXPECT_TRUE(GetFileVersionStr(QString(), QStringLiteral("%d%d%d%d%d")).endsWith(u"%d"));
    QTemporaryFile other;
    ASSERT_TRUE(other.open());
    // An empty temporary file has no version information and gives an empty string, the same as a
    // path that does not exist.
    EXPECT_EQ(GetFileVersionStr(other.fileName()), QString());
    EXPECT_EQ(GetFileVersionStr(QStringLiteral("/no/such/file")), QString());
}

} // namespace
