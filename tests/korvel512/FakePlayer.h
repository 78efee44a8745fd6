// A stand-in for the media player: a small script, written by the test into a folder of its
// own, that records every start's arguments and process id and what it read on its standard
// input, and behaves as the folder's "mode" file says:
//   play   (default) answers "-streams"/"-size" when probed; otherwise waits for "stop"
//   exit   ends at once
//   ignore never ends by itself (ignores "stop")
//   flood  writes 4 MB to its output, then waits for "stop"
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace korvel::test {

class TFakePlayer {
public:
    TFakePlayer() {
        QFile f(Program());
        f.open(QIODevice::WriteOnly);
        f.write(R"(#!/usr/bin/python3
import os, sys, time
d = os.path.dirname(os.path.abspath(__file__))
def path(n): return os.path.join(d, n)
args = sys.argv[1:]
with open(path("starts.log"), "a") as f:
    f.write("\x1f".join(args) + "\n")
with open(path("pids.log"), "a") as f:
    f.write(str(os.getpid()) + "\n")
mode = open(path("mode")).read().strip() if os.path.exists(path("mode")) else "play"
if args[2:6] == ["-ast", "-1", "-vst", "-1"] and mode != "ignore":
    sys.stdout.write("-streams 2 3\n-size 10,20,640,480,1\n")
    sys.exit(0)
if mode == "exit":
    sys.exit(0)
if mode == "ignore":
    time.sleep(60)
    sys.exit(0)
if mode == "flood":
    for i in range(64):
        sys.stdout.buffer.write(b"x" * 65536)
    sys.stdout.flush()
    open(path("flooded"), "w").close()
data = b""
while not data.endswith(b"stop"):
    c = sys.stdin.buffer.read(1)
    if not c:
        break
    data += c
with open(path("stops.log"), "ab") as f:
    f.write(data + b"\n")
sys.stdout.write("-streams 2 3\n-size 5,6,700,500,0\n")
sys.exit(0)
)");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Program() const { return FDir.filePath("Merrowplay"); }
    QString Path(const QString& AName) const { return FDir.filePath(AName); }
    void SetMode(const QByteArray& AMode) {
        QFile f(Path("mode"));
        f.open(QIODevice::WriteOnly);
        f.write(AMode);
    }
    QStringList Lines(const QString& AName) const {
        QFile f(Path(AName));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    // The arguments of each start.
    QList<QStringList> Starts() const {
        QList<QStringList> starts;
        for (const QString& l : Lines("starts.log"))
            starts << l.split(QChar(0x1f));
        return starts;
    }
    QStringList Stops() const { return Lines("stops.log"); }
    bool WaitStarts(int ACount, int AMs = 5000) const {
        return QTest::qWaitFor([&] { return Starts().size() >= ACount; }, AMs);
    }
    bool WaitStops(int ACount, int AMs = 5000) const {
        return QTest::qWaitFor([&] { return Stops().size() >= ACount; }, AMs);
    }
    // The process is gone (and reaped).
    static bool Gone(const QString& APid) {
        return !QDir(QStringLiteral("/proc/") + APid).exists();
    }

private:
    QTemporaryDir FDir;
};

} // namespace korvel::test
