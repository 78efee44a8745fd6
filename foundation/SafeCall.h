// The edge every slot, timer handler, thread body and destructor stands behind: no exception
// crosses it. What is caught is reported (logged, and shown to the operator when the program
// has installed a reporter that does so) and the caller goes on.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace korvel {

// Base of the system's own exceptions: an English message for the operator.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Who hears about a caught exception. The default logs it; the console programs point it at the
// operator's dialogs (ReportToOperator, ui/OperatorDialogs.h). Returns the reporter that was
// installed before.
using TExceptionReporter = std::function<void(const QString& where, const QString& message)>;
TExceptionReporter SetExceptionReporter(TExceptionReporter reporter);

// Reports the exception being handled; call only inside a catch block.
void ReportCurrentException(const char* where) noexcept;

// Who hears about a condition the operator should know of while everything goes on (a
// feature that is not available). The default logs it; the console programs show it as a
// warning (ReportToOperator). Returns the reporter that was installed before.
TExceptionReporter SetWarningReporter(TExceptionReporter reporter);
void ReportWarning(const char* where, const QString& message) noexcept;

// Runs f, stopping and reporting any exception. Returns false when one was caught.
template <class F> bool GuardedCall(const char* where, F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        ReportCurrentException(where);
        return false;
    }
}

} // namespace korvel
