// Every test executable runs with a QApplication on the offscreen platform, so widget tests
// and code that needs an event loop (timers, queued deliveries, nested waits) work alike. The
// operator's dialogs are recorded, never shown: a test that expects one records it itself, and
// a question no test expected fails the test that asked it.
#include "tests/support/RecordingDialogs.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    korvel::test::TRecordingDialogs dialogs;
    return RUN_ALL_TESTS();
}
