// The scope-exit guard runs its action on every way out of its scope, the guards of one scope
// last made first, and never lets an exception of its action out of the destructor.
#include "foundation/ScopeExit.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace korvel;

namespace {

// Two guards in a scope that ends as AHow says; what ran goes to ALog.
void LeaveScope(std::string& ALog, const std::string& AHow) {
    const TScopeExit first("first", [&] { ALog += "first;"; });
    const TScopeExit second("second", [&] { ALog += "second;"; });
    ALog += "body;";
    if (AHow == "return") return;
    if (AHow == "throw") throw std::runtime_error("body failed");
    ALog += "end;";
}

} // namespace

TEST(ScopeExit, RunsOnEveryWayOutLastMadeFirst) {
    struct Case {
        const char* How;
        const char* Log;
        bool Throws;
    };
    const Case cases[] = {
        {"end", "body;end;second;first;", false},
        {"return", "body;second;first;", false},
        {"throw", "body;second;first;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.How);
        std::string log;
        bool thrown = false;
        try {
            LeaveScope(log, c.How);
        } catch (const std::runtime_error& e) {
            thrown = true;
            EXPECT_STREQ(e.what(), "body failed");
        }
        EXPECT_EQ(thrown, c.Throws);
        EXPECT_EQ(log, c.Log);
    }
}

TEST(ScopeExit, AnExceptionOfTheActionIsReportedAndGoesNoFurther) {
    QStringList reported;
    const TExceptionReporter old =
        SetExceptionReporter([&](const QString& AWhere, const QString& AMessage) {
            reported << AWhere + ": " + AMessage;
        });
    bool after = false;
    // The actions of the guards made before a failing one still run.
    EXPECT_NO_THROW({
        const TScopeExit last("TLast.End", [&] { after = true; });
        const TScopeExit failing("TFailing.End",
                                 [] { throw Exception(QStringLiteral("The end failed.")); });
    });
    // Also while an exception of the scope itself is on its way out: that one goes on.
    EXPECT_THROW(
        {
            const TScopeExit failing("TFailing.Unwind",
                                     [] { throw std::runtime_error("unwinding failed"); });
            throw std::logic_error("scope failed");
        },
        std::logic_error);
    SetExceptionReporter(old);
    EXPECT_TRUE(after);
    EXPECT_EQ(reported, QStringList({QStringLiteral("TFailing.End: The end failed."),
                                     QStringLiteral("TFailing.Unwind: unwinding failed")}));
}
