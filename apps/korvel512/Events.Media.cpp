/*
 * Holds the media event and the helpers it shares with its editor: the video window's six-field
 * text form, the player's path and arguments, parsers for the player's -streams and -size lines,
 * and the folder listing. Executing starts the player on the file, or on the current file of its
 * folder, with the chosen streams and window. When the player ends, the event moves through the
 * folder. If it loops or files remain, it relaunches after a delay that doubles while the player
 * keeps exiting quickly. Stopping cancels any pending relaunch and asks a running player to stop.
 */
#include "apps/korvel512/Events.Media.h"

#include "apps/korvel512/Events.Media.Form.h"
#include "apps/korvel512/EventsFileData.h"
#include "foundation/Clock.h"
#include "foundation/SafeCall.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace korvel {

QString TVideoWindow::ToString() const {
    // Example: Left 10, Top 20, Width 640, Height 480, full screen off, frame on gives
    // "10,20,640,480,0,1".
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg(Left)
        .arg(Top)
        .arg(Width)
        .arg(Height)
        .arg(FullScreen ? 1 : 0)
        .arg(ShowWindowFrame ? 1 : 0);
}

bool TVideoWindow::FromString(const QString& AString) {
    const QStringList parts = AString.split(QLatin1Char(','));
    // Fields change only after all six parts parse; any failure returns false with the window
    // untouched, and parts after the sixth are ignored.
    if (parts.size() < 6) return false;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return false;
    }
    Left = v[0];
    Top = v[1];
    Width = v[2];
    Height = v[3];
    FullScreen = v[4] != 0;
    ShowWindowFrame = v[5] != 0;
    return true;
}

QString PlayerPathFromCommand(const QString& ACommand, const QString& ABaseDir) {
    QString relative = ACommand;
    // Example: "bin\\player.exe" with base "/opt/app" gives "/opt/app/bin/player"; the ".exe"
    // suffix is dropped in any letter case.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) relative.chop(4);
    return QDir(ABaseDir).filePath(relative);
}

// Kept as a std::function variable so the program path can be replaced at run time; by default it
// is resolved against the application's own folder.
std::function<QString()> MediaPlayerProgram = [] {
    return PlayerPathFromCommand(QString::fromLatin1(MediaPlayerCommand),
                                 QCoreApplication::applicationDirPath());
};

QStringList PlayerArguments(const QString& AFile, int AAudioStream, int AVideoStream,
                            const TVideoWindow& AWindow) {
    // A stream of -1 is passed as "-1".
    return {QStringLiteral("-i"),    AFile,
            QStringLiteral("-ast"),  QString::number(AAudioStream),
            QStringLiteral("-vst"),  QString::number(AVideoStream),
            QStringLiteral("-size"), AWindow.ToString()};
}

QStringList ProbeArguments(const QString& AFile) {
    // Both streams at -1 ask the player for the file's streams and window.
    return {QStringLiteral("-i"),   AFile,
            QStringLiteral("-ast"), QStringLiteral("-1"),
            QStringLiteral("-vst"), QStringLiteral("-1")};
}

bool ParseStreamsLine(const QString& ALine, int& AVideoStreams, int& AAudioStreams) {
    // Example: "-streams 1 2" gives one video stream and two audio streams; extra words after
    // these are ignored.
    const QStringList w = ALine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.size() < 3 || w[0] != QStringLiteral("-streams")) return false;
    bool ok1 = false, ok2 = false;
    const int v = w[1].toInt(&ok1);
    const int a = w[2].toInt(&ok2);
    // A stream list is offered to the operator: keep it to a sensible length.
    if (!ok1 || !ok2 || v < 0 || a < 0 || v > 99 || a > 99) return false;
    AVideoStreams = v;
    AAudioStreams = a;
    return true;
}

bool ParseSizeLine(const QString& ALine, TVideoWindow& AWindow) {
    // Spaces and commas both split, so "-size 10,20,640,480,0,1" gives seven words. Only the first
    // five numbers are used, and ShowWindowFrame is left as it was.
    static const QRegularExpression sep(QStringLiteral("[ ,]"));
    const QStringList w = ALine.split(sep, Qt::SkipEmptyParts);
    if (w.size() < 6 || w[0] != QStringLiteral("-size")) return false;
    int v[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        v[i] = w[i + 1].toInt(&ok);
        if (!ok) return false;
    }
    AWindow.Left = v[0];
    AWindow.Top = v[1];
    AWindow.Width = v[2];
    AWindow.Height = v[3];
    AWindow.FullScreen = v[4] != 0;
    return true;
}

QStringList FolderFiles(const QString& AFolder) {
    QDir dir(AFolder);
    QStringList files;
    // Only files, sorted by name, as full paths. A folder that is missing or empty gives an empty
    // list.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// ---------------------------------------------------------------------------------------------

TEventMedia::TEventMedia()
    : FRelauncherTimer(CreateTimer(TTimer::tkSingleShot, "TEventMedia.RelauncherTimerTimer",
                                   [this] { RelauncherTimerTimer(); })) {
    // A 1 ms single shot is the starting delay; PlayerEnded passes its own delay on each relaunch.
    FRelauncherTimer->SetInterval(1);
}

TEventMedia::~TEventMedia() {
    // The relaunch timer goes first, and the player's end callback is detached before the pipe is
    // released, so neither can call back into a destroyed event.
    FRelauncherTimer.reset();
    if (FExecutePipe) {
        FExecutePipe->SetOnTerminated(nullptr);
        FExecutePipe.reset(); // a player still running goes with its runner
    }
}

const TEventClass& TEventMedia::Class() {
    static const TEventClass c{QStringLiteral("TEventMedia"), QStringLiteral("Launch Media"), true,
                               [] { return std::make_unique<TEventMedia>(); }};
    return c;
}

QString TEventMedia::Details() const {
    if (FFileName.isEmpty()) return QStringLiteral("No file selected.");
    QString s =
        QStringLiteral("Play file \"") + QFileInfo(FFileName).fileName() + QStringLiteral("\" ");
    if (FVideoStream == -1 && FAudioStream == -1)
        return s + QStringLiteral("but no stream selected!");
    s += QStringLiteral("with ");
    if (FVideoStream != -1) s += QStringLiteral("video ") + QString::number(FVideoStream + 1);
    if (FVideoStream != -1 && FAudioStream != -1) s += QStringLiteral(" and ");
    if (FAudioStream != -1) s += QStringLiteral("audio ") + QString::number(FAudioStream + 1);
    return s + QStringLiteral(".");
}

void TEventMedia::SaveData(IXMLNode* ANode) const {
    WriteXMLInt(ANode, QStringLiteral("Video"), FVideoStream);
    WriteXMLInt(ANode, QStringLiteral("Audio"), FAudioStream);
    WriteXMLText(ANode, QStringLiteral("File"), FFileName);
    WriteXMLText(ANode, QStringLiteral("VideoWindow"), FVideoWindow.ToString());
    WriteXMLBool(ANode, QStringLiteral("Loop"), FLoop);
    WriteXMLBool(ANode, QStringLiteral("IsFolder"), FFolder);
}

void TEventMedia::LoadData(IXMLNode* ANode) {
    // Anything below -1 is read as -1 (no stream); a missing value also gives -1.
    FVideoStream = std::max(-1, ReadXMLInt(ANode, QStringLiteral("Video"), -1));
    FAudioStream = std::max(-1, ReadXMLInt(ANode, QStringLiteral("Audio"), -1));
    FFileName = ReadXMLText(ANode, QStringLiteral("File"));
    // A missing or malformed value leaves the window's current fields.
    FVideoWindow.FromString(ReadXMLText(ANode, QStringLiteral("VideoWindow"))); // else defaults
    FLoop = ReadXMLBool(ANode, QStringLiteral("Loop"), true);
    FFolder = ReadXMLBool(ANode, QStringLiteral("IsFolder"), false);
}

bool TEventMedia::DoExecute() {
    // In folder mode the folder is the one that holds FFileName, and play starts at its first file
    // by name, not at the chosen file.
    FFileCount = FFolder ? int(FolderFiles(QFileInfo(FFileName).absolutePath()).size()) : 0;
    FFileCurrent = 0;
    FRelaunchDelayMs = 1;
    return LaunchPlayer();
}

bool TEventMedia::LaunchPlayer() {
    // With no file or no stream chosen there is nothing to play, and false reports it.
    if (FFileName.isEmpty() || (FVideoStream == -1 && FAudioStream == -1)) return false;
    QString file = FFileName;
    if (FFolder) {
        // The folder is read again: files may have come or gone since the start.
        const QStringList files = FolderFiles(QFileInfo(FFileName).absolutePath());
        FFileCount = int(files.size());
        if (files.isEmpty()) return false;
        // An index beyond the list wraps to the first file, for example when files were removed.
        if (FFileCurrent < 0 || FFileCurrent >= FFileCount) FFileCurrent = 0;
        file = files.at(FFileCurrent);
    }
    // The old pipe's callback is detached before release, so its end cannot trigger another
    // relaunch.
    if (FExecutePipe) FExecutePipe->SetOnTerminated(nullptr);
    FExecutePipe.reset();
    IntfPtr<IFileExecute> runner = CreateFileExecute();
    IntfPtr<IFileExecuteIO> pipe = runner->ExecuteAndReturnWithStdInOut(
        MediaPlayerProgram(), PlayerArguments(file, FAudioStream, FVideoStream, FVideoWindow));
    // The throw leaves FExecutePipe empty, since the old pipe was already released.
    if (!pipe || pipe->Status() == esFailed)
        throw Exception(QStringLiteral("Cannot start the media player \"%1\": %2")
                            .arg(MediaPlayerProgram(), pipe ? pipe->ErrorText() : QString()));
    FExecutePipe = pipe;
    FLaunchedAtMs = ClockMs();
    // The callback is set only after the pipe is stored, because PlayerEnded reads FExecutePipe.
    FExecutePipe->SetOnTerminated([this] { PlayerEnded(); });
    return true;
}

void TEventMedia::PlayerEnded() {
    // An end that arrives after the event stopped, or after the pipe was released, is ignored.
    if (!InRun() || !FExecutePipe) return;
    if (FExecutePipe->Status() == esFailed) {
        // The player could not start after all: the event did not run.
        const QString error = FExecutePipe->ErrorText();
        FExecutePipe->SetOnTerminated(nullptr);
        FExecutePipe.reset();
        ActionFailed(QStringLiteral("Cannot start the media player \"%1\": %2")
                         .arg(MediaPlayerProgram(), error));
        return;
    }
    bool further = false;
    if (FFolder) {
        FFileCount = int(FolderFiles(QFileInfo(FFileName).absolutePath()).size());
        // Example with three files: ending file index 1 moves to 2 and plays on; ending index 2
        // wraps to 0, and without Loop the event then ends.
        if (FFileCurrent + 1 < FFileCount) {
            ++FFileCurrent;
            further = true;
        } else {
            FFileCurrent = 0;
        }
    }
    if (!FLoop && !further) return;
    // A player that keeps ending at once is started again less and less often.
    if (FLaunchedAtMs >= 0 && ClockMs() - FLaunchedAtMs < QuickExitMs)
        FRelaunchDelayMs =
            std::min(MaxRelaunchDelayMs, std::max(FirstBackOffMs, FRelaunchDelayMs * 2));
    else
        FRelaunchDelayMs = 1;
    FRelauncherTimer->Start(FRelaunchDelayMs);
}

void TEventMedia::RelauncherTimerTimer() {
    // The relaunch happens only while the event is still running; a stop in between cancels it.
    FRelauncherTimer->Stop();
    if (InRun()) LaunchPlayer();
}

void TEventMedia::DoStop() {
    FRelauncherTimer->Stop();
    if (!FExecutePipe) return;
    // The pipe is moved out and detached first, so a player that stops on request does not
    // relaunch itself.
    IntfPtr<IFileExecuteIO> pipe = std::move(FExecutePipe);
    pipe->SetOnTerminated(nullptr);
    if (!pipe->Terminated())
        pipe->StopChild(QByteArrayLiteral("stop"), Timing<TMediaTiming>().StopKillAfterMs);
}

void TEventMedia::DoEditValues() {
    TFormMedia form;
    // The file is set first. SetFileName starts a probe, and the stream setters that follow are
    // kept when it finishes because AKeepStreams defaults to true.
    form.SetFileName(FFileName);
    form.SetVideoStream(FVideoStream);
    form.SetAudioStream(FAudioStream);
    form.SetVideoWindow(FVideoWindow);
    form.LoopCB->setChecked(FLoop);
    form.FolderCB->setChecked(FFolder);
    form.exec();
    // The result of exec is not checked; the form's values are copied back however it closes.
    FFileName = form.FileName();
    FVideoStream = form.VideoStream();
    FAudioStream = form.AudioStream();
    FVideoWindow = form.VideoWindow();
    FLoop = form.LoopCB->isChecked();
    FFolder = form.FolderCB->isChecked();
    Changed();
}

} // namespace korvel
