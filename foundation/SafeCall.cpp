/*
 * Logs warnings and the exception being handled under the korvel.errors category, then hands each
 * to a replaceable reporter. Warnings and errors each have a reporter of their own. Both reporters
 * live in function-local statics guarded by one mutex.
 */
#include "foundation/SafeCall.h"

#include <QLoggingCategory>
#include <QMutex>

namespace korvel {

Q_LOGGING_CATEGORY(lcErrors, "korvel.errors")

namespace {
QMutex gReporterLock;
TExceptionReporter& Reporter() {
    static TExceptionReporter r;
    return r;
}
TExceptionReporter& WarningReporter() {
    static TExceptionReporter r;
    return r;
}

void Tell(TExceptionReporter& AReporter, const QString& AWhere, const QString& AMessage) {
    TExceptionReporter r;
    {
        QMutexLocker lock(&gReporterLock);
        // The reporter is copied under the lock and called outside it. A reporter that calls
        // SetExceptionReporter therefore does not deadlock, and a swap while it runs does not
        // destroy it.
        r = AReporter;
    }
    if (r) r(AWhere, AMessage);
}
} // namespace

TExceptionReporter SetExceptionReporter(TExceptionReporter reporter) {
    QMutexLocker lock(&gReporterLock);
    // The previous reporter is answered so that a caller can put it back.
    return std::exchange(Reporter(), std::move(reporter));
}

TExceptionReporter SetWarningReporter(TExceptionReporter reporter) {
    QMutexLocker lock(&gReporterLock);
    return std::exchange(WarningReporter(), std::move(reporter));
}

void ReportWarning(const char* where, const QString& message) noexcept {
    try {
        const QString at = QString::fromLatin1(where);
        qCWarning(lcErrors).noquote() << at << ":" << message;
        Tell(WarningReporter(), at, message);
    } catch (...) {
        // Reporting itself failed: nothing more to do.
    }
}

void ReportCurrentException(const char* where) noexcept {
    try {
        QString message;
        try {
            // This rethrows the exception being handled, so it must be called from inside a catch
            // handler.
            throw;
        } catch (const Exception& e) {
            message = e.Message();
        } catch (const std::exception& e) {
            // The what() text is decoded with the local 8-bit encoding.
            message = QString::fromLocal8Bit(e.what());
        } catch (...) {
            message = QStringLiteral("Unknown error");
        }
        const QString at = QString::fromLatin1(where);
        qCWarning(lcErrors).noquote() << at << ":" << message;
        Tell(Reporter(), at, message);
    } catch (...) {
        // Reporting itself failed (out of memory, a reporter that throws): nothing more to do.
    }
}

} // namespace korvel
