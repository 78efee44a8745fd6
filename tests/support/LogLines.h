// Collects the log lines written while it lives (qDebug, qWarning and the like), in place of
// the handler that was there.
#pragma once

#include <QStringList>
#include <QtGlobal>

#include <algorithm>

namespace korvel::test {

class TLogLines {
public:
    TLogLines() {
        Lines().clear();
        FOld = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& AText) { Lines() << AText; });
    }
    ~TLogLines() { qInstallMessageHandler(FOld); }
    TLogLines(const TLogLines&) = delete;
    TLogLines& operator=(const TLogLines&) = delete;

    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }
    static qsizetype Longest() {
        qsizetype n = 0;
        for (const QString& l : Lines())
            n = std::max(n, l.size());
        return n;
    }

private:
    QtMessageHandler FOld;
};

} // namespace korvel::test
