// Interoperability: the Art-Net output drives the Open Lighting Architecture daemon (olad) as
// an independent Art-Net node on loopback, and ola_recorder shows what the node took in. Run
// in a private network namespace (scripts/test.sh), as root: olad itself runs as "nobody".
#include "dmx/DMX.Delegate.ArtNet.h"
#include "dmx/DMXOutput.h"
#include "tests/support/Operator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace korvel;

namespace {

// User and group id that setpriv gives olad and that owns its configuration folder; setpriv is
// given the literal "65534", so the two must agree.
constexpr uid_t NOBODY = 65534;

// Runs the Qt event loop for about AMs milliseconds, at most 10 ms per round, so queued events
// such as the Art-Net output's sends are handled while the test waits.
void Pump(int AMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs an OLA client tool to its end; its standard output, or an empty text on failure.
QString RunTool(const QString& AProgram, const QStringList& AArgs, bool* AOk = nullptr) {
    QProcess p;
    p.start(AProgram, AArgs);
    // A tool still running after 10 s is killed and counted as failed.
    const bool done = p.waitForFinished(10000);
    if (!done) p.kill(), p.waitForFinished(1000);
    // Success needs all three: the tool finished in time, did not crash, and exited with 0.
    const bool ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (AOk) *AOk = ok;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// olad with only its Art-Net plugin, on loopback, configured in a folder of its own.
class TOlad {
public:
    // Writes the configuration, hands it to nobody, starts olad through setpriv and polls until
    // its Art-Net device is listed; on any failure it returns false with the reason in AWhy.
    bool Start(QString& AWhy) {
        if (!FDir.isValid()) return AWhy = QStringLiteral("no temporary folder"), false;
        // Every plugin off (none may probe serial or USB hardware), Art-Net on, on loopback.
        for (const char* name : {"dummy",    "e131",       "espnet",  "ftdidmx", "gpio",
                                 "karate",   "kinet",      "milinst", "opendmx", "openpixelcontrol",
                                 "osc",      "pathport",   "renard",  "sandnet", "shownet",
                                 "spi",      "stageprofi", "uartdmx", "usbdmx",  "usbserial",
                                 "nanoleaf", "dmx4linux"})
            Write(QStringLiteral("ola-%1.conf").arg(QLatin1String(name)), "enabled = false\n");
        Write(QStringLiteral("ola-artnet.conf"),
              "enabled = true\nip = 127.0.0.1\nuse_loopback = true\nnet = 0\nsubnet = 0\n");
        // olad runs as uid and gid 65534, so the folder and every configuration file in it must
        // belong to that user before it starts.
        if (::chown(QFile::encodeName(FDir.path()).constData(), NOBODY, NOBODY) != 0)
            return AWhy = QStringLiteral("cannot hand the folder to nobody"), false;
        for (const QString& f : QDir(FDir.path()).entryList(QDir::Files))
            if (::chown(QFile::encodeName(FDir.filePath(f)).constData(), NOBODY, NOBODY) != 0)
                return AWhy = QStringLiteral("cannot hand %1 to nobody").arg(f), false;

        // Both of olad's output streams go to olad.log in the folder, which Log() reads back for
        // failure messages.
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.setStandardOutputFile(FDir.filePath(QStringLiteral("olad.log")));
        FProcess.setStandardInputFile(QProcess::nullDevice());
        // setpriv sets the real and effective uid and gid to 65534 and drops supplementary groups
        // before running olad with the folder as its configuration directory.
        FProcess.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QStringLiteral("olad"),
                        QStringLiteral("-c"), FDir.path(), QStringLiteral("--no-http"),
                        QStringLiteral("-l"), QStringLiteral("2")});
        if (!FProcess.waitForStarted(5000))
            return AWhy = QStringLiteral("olad did not start"), false;
        // Ready once its Art-Net device is listed.
        QElapsedTimer t;
        t.start();
        // Polls for up to 15 s, each round one ola_dev_info run followed by 200 ms of event
        // pumping.
        while (t.elapsed() < 15000) {
            const QString info = RunTool(QStringLiteral("ola_dev_info"), {});
            const auto at = info.indexOf(QStringLiteral(": ArtNet"));
            if (at > 0) {
                // The device number is the text between the preceding "Device " (7 characters) and
                // ": ArtNet"; for "Device 1: ArtNet ..." start is 0, at is 8, and mid(7, 1) gives
                // "1".
                const auto start = info.lastIndexOf(QStringLiteral("Device "), at);
                FDevice = info.mid(start + 7, at - start - 7).trimmed();
                return true;
            }
            // An olad that has exited will never list the device, so waiting stops at once.
            if (FProcess.state() == QProcess::NotRunning) break;
            Pump(200);
        }
        AWhy = QStringLiteral("olad's Art-Net device did not appear: ") + Log();
        return false;
    }
    // Stops olad before the members go; FDir is declared first and so is destroyed last, after the
    // process.
    ~TOlad() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(5000)) {
                FProcess.kill();
                FProcess.waitForFinished(2000);
            }
        }
    }
    const QString& Device() const { return FDevice; }
    // Only the last 2000 characters, so a failure message stays short.
    QString Log() {
        QFile f(FDir.filePath(QStringLiteral("olad.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).right(2000) : QString();
    }
    QString Folder() const { return FDir.path(); }

private:
    void Write(const QString& AName, const char* AText) {
        QFile f(FDir.filePath(AName));
        if (f.open(QIODevice::WriteOnly)) f.write(AText);
    }
    // Holds the configuration files, olad.log and the show file; all are removed with the TOlad.
    QTemporaryDir FDir;
    QProcess FProcess;
    // Device number as ola_dev_info prints it, passed to ola_patch -d; empty until Start succeeds.
    QString FDevice;
};

// The universes ola_recorder saved for OLA universe 1, in order ("1 v0,v1,...").
std::vector<std::vector<int>> Frames(const QString& AFile) {
    // One entry per recorded line of universe 1, in file order; a file that cannot be opened gives
    // none.
    std::vector<std::vector<int>> r;
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly)) return r;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Lines for other universes, and any other lines, are skipped.
        if (!line.startsWith("1 ")) continue;
        std::vector<int> values;
        for (const QByteArray& v : line.mid(2).split(','))
            values.push_back(v.trimmed().toInt());
        r.push_back(values);
    }
    return r;
}

} // namespace

TEST(ArtNetOLA, AnOLANodeTakesInTheUniverseOnItsPortAddress) {
    if (QStandardPaths::findExecutable(QStringLiteral("olad")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "olad (Debian package ola) is not installed";
    // Only root can switch to uid 65534 through setpriv.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run olad as nobody";

    TOlad olad;
    QString why;
    ASSERT_TRUE(olad.Start(why)) << why.toStdString();
    bool ok = false;
    // The node's first input port listens to Art-Net universe 1 of net 0, sub-net 0.
    RunTool(QStringLiteral("ola_patch"),
            {QStringLiteral("-d"), olad.Device(), QStringLiteral("-p"), QStringLiteral("0"),
             QStringLiteral("-i"), QStringLiteral("-u"), QStringLiteral("1")},
            &ok);
    ASSERT_TRUE(ok) << "ola_patch failed";

    // Kept in olad's temporary folder so it is removed with it.
    const QString show = olad.Folder() + QStringLiteral("/show.txt");
    QProcess recorder;
    recorder.setStandardInputFile(QProcess::nullDevice());
    recorder.setProcessChannelMode(QProcess::MergedChannels);
    recorder.start(QStringLiteral("ola_recorder"),
                   {QStringLiteral("-r"), show, QStringLiteral("-u"), QStringLiteral("1")});
    ASSERT_TRUE(recorder.waitForStarted(5000));
    // Gives ola_recorder time to register for universe 1 before anything is sent.
    Pump(1000);

    auto delegate = CreateDMXArtNetDelegate(nullptr);
    auto intf = CreateDMXInterface(delegate.get());
    delegate->setDestIP(QStringLiteral("127.0.0.1"));
    intf->SetActive(true);
    // Another universe: not the node's.
    delegate->setUniverse(2);
    // 99 on channel 0 marks any universe-2 frame; the final loop requires that no recorded frame
    // has it.
    intf->setDMXCh(0, 99);
    // Lets the universe-2 packets go out before the switch.
    Pump(300);
    // The node's universe.
    delegate->setUniverse(1);
    intf->setDMXCh(0, 255);
    intf->setDMXCh(511, 100);
    // halved is full scaled by master 128 as x * m / 255 rounded down: 255 gives 128, and 100
    // gives 50 (12800 / 255 is 50.2).
    std::vector<int> full(512, 0), halved(512, 0);
    full[0] = 255;
    full[511] = 100;
    halved[0] = 128;
    halved[511] = 50;
    // The show file is written as frames arrive; each state is sent again every resend, so a
    // recorder that registered late still sees it.
    const auto recorded = [&](const std::vector<int>& AFrame, bool ALast) {
        const auto frames = Frames(show);
        return ALast ? !frames.empty() && frames.back() == AFrame
                     : std::find(frames.begin(), frames.end(), AFrame) != frames.end();
    };
    EXPECT_TRUE(korvel::test::WaitFor([&] { return recorded(full, false); }, 15000));
    // Scales every sent channel by 128/255 while the stored values stay as set.
    intf->SetDMXMaster(128);
    EXPECT_TRUE(korvel::test::WaitFor([&] { return recorded(halved, true); }, 15000));
    // The interface goes before the delegate it was created with, which ends the sending.
    intf.reset();
    delegate.reset();
    // The recorder is stopped so the show file is complete before it is read.
    recorder.terminate();
    ASSERT_TRUE(recorder.waitForFinished(5000));
    const auto frames = Frames(show);
    ASSERT_FALSE(frames.empty()) << "the node took in nothing";
    for (const auto& f : frames) {
        // Each frame carries the whole 512-channel universe.
        ASSERT_EQ(f.size(), 512u);
        EXPECT_NE(f[0], 99) << "a packet for universe 2 reached universe 1";
    }
    EXPECT_NE(std::find(frames.begin(), frames.end(), full), frames.end());
    EXPECT_EQ(frames.back(), halved);
}
