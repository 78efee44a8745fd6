// The media event and the child-process runner, with a fake player script in place of the
// real player: what it is started with, the "stop" it is sent, folders and loops, a player
// that will not stop or cannot start, and the editor's probe and preview.
#include "tests/korvel512/FakePlayer.h"
#include "tests/korvel512/SchedulerTestSupport.h"

#include "apps/korvel512/Events.Media.Form.h"
#include "apps/korvel512/Events.Media.h"
#include "apps/korvel512/FileExecuteService.h"
#include "foundation/SafeCall.h"
#include "ui/ConsoleStyle.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TimingOverride.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace korvel::test {
namespace {

// Fixture that points MediaPlayerProgram at the fake player's script and routes reported exception
// messages into reported. TearDown puts both hooks back and waits for every child-process runner
// to finish.
class EventsMediaTest : public SchedulerTest {
protected:
    // Fake player whose log files (starts, stops, pids) the tests read to see what the real player
    // would have been started with and sent.
    TFakePlayer player;
    // Temporary folder that holds the media files made by MediaFile; the folder tests play every
    // file in it.
    QTemporaryDir media;
    // Messages passed to the exception reporter during a test. Tests expect it to be empty, or
    // check how many messages arrived and what they say.
    QStringList reported;
    TExceptionReporter savedReporter;
    std::function<QString()> savedProgram;
    // Used only by the probe time-out test, which shortens ProbeTimeOutMs through Change.
    TTimingOverride<TMediaTiming> timings;

    // The lambda captures this, so every call of the hook asks the current fixture's player for
    // its program. The old hook is saved first so that TearDown can restore it.
    void SetUp() override {
        SchedulerTest::SetUp();
        savedProgram = MediaPlayerProgram;
        MediaPlayerProgram = [this] { return player.Program(); };
        savedReporter = SetExceptionReporter(
            [this](const QString&, const QString& message) { reported << message; });
    }
    // The hooks are restored before the wait, so nothing that ends during the wait reaches this
    // fixture's reported list or player.
    void TearDown() override {
        SetExceptionReporter(savedReporter);
        MediaPlayerProgram = savedProgram;
        // Let the runners of stopped players see their end (a loaded machine may take a while
        // to end them): a runner still waiting for its child at exit would be reported as a leak.
        EXPECT_TRUE(QTest::qWaitFor([] { return FileExecutePending() == 0; }, 10000))
            << "a media runner is still waiting for its child";
        // A short extra turn of the event loop after the last runner has ended, before the base
        // fixture tears down.
        QTest::qWait(50);
        SchedulerTest::TearDown();
    }

    // Writes a small placeholder content so a file with the given name exists in the temporary
    // folder, and returns its full path.
    QString MediaFile(const QString& AName) {
        const QString path = media.filePath(AName);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("media");
        return path;
    }
};

// Backslashes become slashes, the .exe suffix is dropped, and the result is joined under the given
// folder. The second check uses the default hook, because a plain TEST does not install the fake
// player, and the default points beside the running executable.
TEST(MediaPlayerPathTest, TheWindowsCommandBecomesAPathBesideTheProgram) {
    EXPECT_EQ(PlayerPathFromCommand("MediaPlayer\\Merrowplay.exe", "/opt/korvel"),
              "/opt/korvel/MediaPlayer/Merrowplay");
    EXPECT_EQ(MediaPlayerProgram(),
              QCoreApplication::applicationDirPath() + "/MediaPlayer/Merrowplay");
}

// The text form is six comma-separated fields with the two flags as 1 or 0. A default window reads
// 0,0,200,100,0,0.
TEST(VideoWindowTest, ToStringAndBack) {
    const TVideoWindow w{10, 20, 640, 480, true, false};
    EXPECT_EQ(w.ToString(), "10,20,640,480,1,0");
    EXPECT_EQ(TVideoWindow{}.ToString(), "0,0,200,100,0,0");
    struct {
        const char* Text;
        bool Ok;
    } cases[] = {
        {"10,20,640,480,1,0", true}, {" 10, 20,640,480,1,0", true}, {"1,2,3", false}, {"", false},
        {"a,b,c,d,e,f", false},      {"1,2,3,4,5", false}};
    // Each case starts from a default window, so a refused parse can be checked to have left the
    // window at its default. Spaces before numbers are accepted; fewer than six fields, or fields
    // that are not numbers, are refused.
    for (const auto& c : cases) {
        TVideoWindow r;
        EXPECT_EQ(r.FromString(QString::fromLatin1(c.Text)), c.Ok) << c.Text;
        EXPECT_EQ(r, c.Ok ? w : TVideoWindow{}) << c.Text;
    }
}

// The file name is handed to the player as a single argument, with no shell in between. The
// arguments come in the order -i file, -ast audio, -vst video, -size window. At the off time the
// player is sent "stop".
TEST_F(EventsMediaTest, ThePlayerGetsItsArgumentsAsTheyAreAndStopsOnStop) {
    // A file name that a shell would take for commands.
    const QString file = MediaFile("clip $(touch injected); touch injected2 \"x\".mp4");
    TFakeClock clock;
    TEventsLauncher launcher;
    auto* e = static_cast<TEventMedia*>(launcher.AddEvent(TEventMedia::Class()));
    e->SetFileName(file);
    e->SetVideoStream(0);
    e->SetAudioStream(1);
    e->SetVideoWindow({10, 20, 640, 480, true, false});
    e->Schedule().SetTimeOn(EncodeDayTime(10, 0));
    e->Schedule().SetTimeOff(EncodeDayTime(12, 0));
    // The clock is set to the schedule's 10:00 on time, so the next tick starts the event.
    clock.SetDateTime(At(2, 10, 0));
    launcher.SetActive(true);
    launcher.TimerTick();
    // The start is asynchronous, so the test waits for the fake player to log it.
    ASSERT_TRUE(player.WaitStarts(1));
    EXPECT_EQ(player.Starts().at(0),
              (QStringList{"-i", file, "-ast", "1", "-vst", "0", "-size", "10,20,640,480,1,0"}));
    EXPECT_TRUE(e->Executing());
    EXPECT_FALSE(QFile::exists(media.filePath("injected")));
    // A second command after the ";" would have run in the working directory, so that is where
    // injected2 is looked for.
    EXPECT_FALSE(QFile::exists("injected2"));

    clock.SetDateTime(At(2, 12, 0));
    launcher.TimerTick();
    // The pipe is dropped at once at the off time; the "stop" reaches the player afterwards, so
    // WaitStops has to wait for it.
    EXPECT_FALSE(e->ExecutePipe());
    ASSERT_TRUE(player.WaitStops(1));
    EXPECT_EQ(player.Stops(), QStringList{"stop"});
    EXPECT_TRUE(reported.isEmpty()) << qPrintable(reported.join('\n'));
}

// Streams are stored 0-based and shown 1-based (audio 0 shows "audio 1", video 2 shows "video 3"),
// and -1 means no stream. With no stream chosen, Execute does not count as run and opens no pipe.
TEST_F(EventsMediaTest, WithoutAStreamNothingStarts) {
    TEventMedia e;
    EXPECT_EQ(e.Details(), "No file selected.");
    e.SetFileName(MediaFile("a.mp4"));
    EXPECT_EQ(e.Details(), "Play file \"a.mp4\" but no stream selected!");
    e.Execute();
    EXPECT_FALSE(e.ActualExecuted());
    EXPECT_FALSE(e.ExecutePipe());
    e.SetAudioStream(0);
    EXPECT_EQ(e.Details(), "Play file \"a.mp4\" with audio 1.");
    e.SetVideoStream(2);
    e.SetAudioStream(-1);
    EXPECT_EQ(e.Details(), "Play file \"a.mp4\" with video 3.");
    // Long enough for a player that had been started asynchronously to appear in the starts log.
    QTest::qWait(100);
    EXPECT_TRUE(player.Starts().isEmpty());
}

// In "exit" mode each player run ends at once, so the event moves on to the next file in the
// folder. FileCount counts the three files.
TEST_F(EventsMediaTest, AFolderPlaysEachFileOnceOrAgainWithLoop) {
    player.SetMode("exit");
    const QStringList files = {MediaFile("1.mp4"), MediaFile("2.mp4"), MediaFile("3.mp4")};
    for (bool loop : {false, true}) {
        // The starts log is cleared between the two rounds, so each round's count begins at zero.
        QFile::remove(player.Path("starts.log"));
        TEventMedia e;
        e.SetFileName(files[1]);
        e.SetFolder(true);
        e.SetLoop(loop);
        e.SetAudioStream(0);
        e.Execute();
        EXPECT_EQ(e.FileCount(), 3);
        const int expected = loop ? 4 : 3;
        ASSERT_TRUE(player.WaitStarts(expected, 10000)) << loop;
        QStringList played;
        for (const QStringList& s : player.Starts())
            played << s.at(1);
        // The chosen file is 2.mp4, yet play begins at 1.mp4 and goes 1, 2, 3. With loop a fourth
        // start wraps round to 1.mp4.
        EXPECT_EQ(played.mid(0, expected), (files + QStringList{files[0]}).mid(0, expected));
        if (!loop) {
            // The last file ended: nothing more is started.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return e.ExecutePipe() && e.ExecutePipe()->Terminated(); }, 10000));
            EXPECT_FALSE(e.RelauncherTimer()->IsActive());
            // Once the last file has ended without loop, no relaunch is pending and the file index
            // is back at 0.
            EXPECT_EQ(e.FileCurrent(), 0);
        }
        // Ends the looping round, which would otherwise go on starting players.
        e.StopExecution();
    }
}

// Every run ends at once, so each relaunch waits twice as long as the one before: FirstBackOffMs,
// then 2, 4 and 8 times it. The delays are measured on the fake clock, which makes them exact.
TEST_F(EventsMediaTest, APlayerThatEndsAtOnceIsRelaunchedLessAndLessOften) {
    player.SetMode("exit");
    // Each run lasts no time on the event's clock, however long the machine takes to start
    // and end the player.
    TFakeClock clock;
    TEventMedia e;
    e.SetFileName(MediaFile("a.mp4"));
    e.SetVideoStream(0);
    e.Execute();
    std::vector<int> delays;
    // Round n waits for the n-th start, reads the pending delay, and then checks that the delay
    // minus 1 ms is still too early.
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(player.WaitStarts(n, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return e.RelauncherTimer()->IsActive(); }, 10000));
        delays.push_back(e.RelaunchDelayMs());
        EXPECT_EQ(e.RelauncherTimer()->Interval(), delays.back());
        // Not a moment before its delay is over.
        clock.Advance(delays.back() - 1);
        EXPECT_EQ(player.Starts().size(), std::size_t(n));
        // In the last round the clock stays 1 ms short, so the relaunch is still pending when
        // StopExecution cancels it.
        if (n < 4) clock.Advance(1);
    }
    EXPECT_EQ(delays,
              (std::vector<int>{TEventMedia::FirstBackOffMs, 2 * TEventMedia::FirstBackOffMs,
                                4 * TEventMedia::FirstBackOffMs, 8 * TEventMedia::FirstBackOffMs}));
    e.StopExecution();
    EXPECT_FALSE(e.RelauncherTimer()->IsActive());
    // Advancing by the largest possible delay would fire any relaunch still pending; the count
    // staying at four shows the timer is gone.
    clock.Advance(TEventMedia::MaxRelaunchDelayMs);
    EXPECT_EQ(player.Starts().size(), 4u);
}

// In "ignore" mode the player logs its pid and takes no notice of "stop". The kill comes only
// after StopKillAfterMs on the fake clock: at 1 ms short the process is still alive, and at the
// full time it goes.
TEST_F(EventsMediaTest, APlayerThatIgnoresStopIsKilledAfterTheTimeOut) {
    player.SetMode("ignore");
    TFakeClock clock;
    TEventMedia e;
    e.SetFileName(MediaFile("a.mp4"));
    e.SetVideoStream(0);
    e.Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Lines("pids.log").size() == 1; }, 10000));
    const QString pid = player.Lines("pids.log").at(0);
    EXPECT_FALSE(TFakePlayer::Gone(pid));
    e.StopExecution(); // returns at once; the player gets its time, then is killed
    EXPECT_FALSE(e.ExecutePipe());
    clock.Advance(Timing<TMediaTiming>().StopKillAfterMs - 1);
    EXPECT_FALSE(TFakePlayer::Gone(pid));
    clock.Advance(1);
    // qWaitFor, because the process leaves a moment after the kill is sent.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TFakePlayer::Gone(pid); }, 10000));
}

// The program path points into a folder that does not exist. The failure is reported once, and the
// event counts neither as run nor as executing. No back-off relaunch is armed, so only the
// scheduler's next minute tries again.
TEST_F(EventsMediaTest, APlayerThatCannotStartIsReportedAndNotRetried) {
    MediaPlayerProgram = [this] { return player.Path("missing/Merrowplay"); };
    TEventMedia e;
    e.SetFileName(MediaFile("a.mp4"));
    e.SetVideoStream(0);
    e.Execute();
    // The failure comes from the event loop: the launch itself does not wait for the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.isEmpty(); }, 10000));
    // A short extra wait, so that a second report would arrive before the count is checked.
    QTest::qWait(50);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith("Cannot start the media player")) << qPrintable(reported[0]);
    EXPECT_FALSE(e.ActualExecuted());
    EXPECT_FALSE(e.Executing());
    EXPECT_TRUE(e.InRun()); // the scheduler tries it again in a later minute
    EXPECT_FALSE(e.RelauncherTimer()->IsActive());
    EXPECT_FALSE(e.ExecutePipe());
}

// The runner is driven directly, without an event.
TEST_F(EventsMediaTest, TheRunnerWaitsNeitherForAStartNorForAnEnd) {
    // A program that cannot start: the launch returns before that is known, and the failure
    // arrives once, through OnTerminated, from the event loop.
    auto missing =
        CreateFileExecute()->ExecuteAndReturnWithStdInOut(player.Path("missing/Merrowplay"), {});
    ASSERT_TRUE(missing);
    // Right after the call the status is not yet esFailed, which shows the call did not block on
    // the start.
    EXPECT_NE(missing->Status(), esFailed) << "the start was waited for";
    int failed = 0;
    // The handler is set after the launch has returned. It still fires, because the failure is
    // delivered later from the event loop, and it fires exactly once.
    missing->SetOnTerminated([&] { ++failed; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed > 0; }, 10000));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(missing->Status(), esFailed);
    EXPECT_FALSE(missing->ErrorText().isEmpty());

    // A player that ignores "stop": killing it at program end, or dropping its runner, does
    // not wait for its end; the end is reported later from the event loop.
    player.SetMode("ignore");
    auto io = CreateFileExecute()->ExecuteAndReturnWithStdInOut(player.Program(), {"-i", "x"});
    auto dropped = CreateFileExecute()->ExecuteAndReturnWithStdInOut(player.Program(), {"-i", "y"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Lines("pids.log").size() == 2; }, 10000));
    const QStringList pids = player.Lines("pids.log");
    bool ended = false;
    io->SetOnTerminated([&] { ended = true; });
    // Drops the only handle to the second runner while its child is still running.
    dropped.reset();
    // Kills the children that are still running without blocking; ended is still false straight
    // after.
    FinalizeFileExecute();
    EXPECT_FALSE(ended) << "the end was waited for inside the kill";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    EXPECT_TRUE(io->Terminated());
    // A killed child reports exit code -1, and both pids disappear.
    EXPECT_EQ(io->ExitCode(), -1);
    for (const QString& pid : pids)
        EXPECT_TRUE(QTest::qWaitFor([&] { return TFakePlayer::Gone(pid); }, 10000))
            << qPrintable(pid);
}

// In "flood" mode the player writes more than MaxStdOutBytes. The runner keeps exactly that many
// bytes and counts the rest in DroppedStdOut. Input written before the start or after the end
// never reaches the player.
TEST_F(EventsMediaTest, TheRunnerKeepsABoundedShareOfTheOutputAndIgnoresLateInput) {
    player.SetMode("flood");
    // Created as TFileExecuteIO itself, so that DroppedStdOut can be read on it.
    auto runner = TIaAObject::Create<TFileExecuteIO>();
    runner->WriteStdIn(QByteArray("early")); // nothing runs yet: ignored
    EXPECT_FALSE(runner->WritingToStdIn());
    auto io = runner->ExecuteAndReturnWithStdInOut(player.Program(), {"-i", "x"});
    ASSERT_EQ(io->Status(), esExecuted);
    // Waits for the fake player's "flooded" marker file, which shows it has finished writing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(player.Path("flooded")); }, 10000));
    QTest::qWait(100); // the last of it read by the event loop
    EXPECT_EQ(io->ReadStdOutSize(), IFileExecuteIO::MaxStdOutBytes);
    EXPECT_GT(runner->DroppedStdOut(), 0);
    char head[4];
    EXPECT_EQ(io->ReadStdOut(head, 4), 4);
    // Reading 4 bytes takes them out of the buffer, so 4 fewer remain.
    EXPECT_EQ(io->ReadStdOutSize(), IFileExecuteIO::MaxStdOutBytes - 4);
    bool ended = false;
    io->SetOnTerminated([&] { ended = true; });
    io->WriteStdIn(QByteArray("stop"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    EXPECT_EQ(io->ExitCode(), 0);
    EXPECT_FALSE(io->WritingToStdIn());
    io->WriteStdIn(QByteArray("late")); // ignored
    // Only "stop" reached the player; "early" and "late" were dropped.
    EXPECT_EQ(player.Stops(), QStringList{"stop"});
}

// ExecuteAndWait blocks until the child ends or the time-out runs out. It gives the exit code and
// the output lines. On a time-out it returns false with code -1.
TEST_F(EventsMediaTest, ExecuteAndWaitGivesTheExitCodeAndLinesWithinItsTimeOut) {
    auto runner = CreateFileExecute();
    // Starts at a value no answer uses, so the test can see that it was overwritten.
    int code = -5;
    QStringList lines;
    EXPECT_TRUE(runner->ExecuteAndWait(player.Program(), ProbeArguments("f"), code, &lines, 5000));
    EXPECT_EQ(code, 0);
    // The fake player's answer to the probe arguments: the stream counts, then the window.
    EXPECT_EQ(lines, (QStringList{"-streams 2 3", "-size 10,20,640,480,1"}));

    player.SetMode("ignore");
    auto slow = CreateFileExecute();
    EXPECT_FALSE(slow->ExecuteAndWait(player.Program(), ProbeArguments("f"), code, &lines, 200));
    EXPECT_EQ(code, -1);
}

// LayoutFaults lists layout problems in the form, checked once when empty and once after a probe.
// When KORVEL_SHOT_DIR is set, each state is also saved as a screenshot.
TEST_F(EventsMediaTest, TheEditorIsWholeInTheConsolesLook) {
    ApplyConsoleStyle();
    TFormMedia form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::processEvents();
    // One trace per state, so a failure names the state it came from.
    auto check = [&](const char* AState) {
        SCOPED_TRACE(AState);
        for (const std::string& fault : LayoutFaults(&form))
            ADD_FAILURE() << fault;
        if (const QString dir = qEnvironmentVariable("KORVEL_SHOT_DIR"); !dir.isEmpty())
            form.grab().save(dir + QStringLiteral("/window_FormMedia_%1.png").arg(AState));
    };
    EXPECT_EQ(form.AudioCB->currentText(), "None");
    check("empty");
    form.SetFileName(MediaFile("movie.mkv"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Probing(); }, 10000));
    ASSERT_TRUE(form.AudioLayout->isEnabled());
    // Picks the first entry of each box, which for audio is "None".
    form.AudioCB->setCurrentIndex(0);
    form.VideoCB->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(form.AudioCB->currentText(), "None");
    check("probed");
}

// Opening a file starts a probe with both streams at -1 and no -size. Its answer fills the stream
// boxes and the window fields, and enables the layouts.
TEST_F(EventsMediaTest, TheEditorProbesTheFileForItsStreamsAndWindow) {
    const QString file = MediaFile("movie.mkv");
    TFormMedia form;
    EXPECT_FALSE(form.MediaLayout->isEnabled());
    form.SetFileName(file, false);
    ASSERT_TRUE(form.Probing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Probing(); }, 10000));
    ASSERT_EQ(player.Starts().size(), 1);
    EXPECT_EQ(player.Starts().at(0), (QStringList{"-i", file, "-ast", "-1", "-vst", "-1"}));
    EXPECT_EQ(form.VideoStreams(), 2);
    EXPECT_EQ(form.AudioStreams(), 3);
    // Each box has one entry more than there are streams: 2 video streams give 3 entries, 3 audio
    // streams give 4.
    EXPECT_EQ(form.VideoCB->count(), 3);
    EXPECT_EQ(form.AudioCB->count(), 4);
    // After the probe the first video stream is chosen; stream 0 is shown as "1".
    EXPECT_EQ(form.VideoCB->currentText(), "1");
    EXPECT_EQ(form.VideoStream(), 0);
    EXPECT_EQ(form.VideoWindow(), (TVideoWindow{10, 20, 640, 480, true, false}));
    EXPECT_TRUE(form.MediaLayout->isEnabled());
    EXPECT_TRUE(form.VideoLayout->isEnabled());
    EXPECT_EQ(form.VideoWidthEdit->text(), "640");

    // The preview plays with a frame and brings back the window the operator left.
    form.AudioCB->setCurrentIndex(2);
    form.PreviewButton->click();
    EXPECT_EQ(form.PreviewButton->text(), "Stop");
    EXPECT_FALSE(form.StreamsLayout->isEnabled());
    ASSERT_TRUE(player.WaitStarts(2));
    EXPECT_EQ(player.Starts().at(1),
              (QStringList{"-i", file, "-ast", "1", "-vst", "0", "-size", "10,20,640,480,1,1"}));
    form.PreviewButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Previewing(); }, 10000));
    EXPECT_EQ(player.Stops(), QStringList{"stop"});
    EXPECT_EQ(form.PreviewButton->text(), "Preview and Position Window");
    EXPECT_TRUE(form.StreamsLayout->isEnabled());
    // After the preview the form holds the window it got back, 5,6,700,500, not the window it
    // started with.
    EXPECT_EQ(form.VideoWindow(), (TVideoWindow{5, 6, 700, 500, false, false}));

    // A window edit that is no number is refused and the boxes show the window again.
    form.VideoLeftEdit->setText("abc");
    QTest::keyClick(form.VideoLeftEdit, Qt::Key_Return);
    // The refused text goes back to "5", the left edge of the window the preview returned.
    EXPECT_EQ(dialogs.Told(), QStringList{"Invalid value"});
    EXPECT_EQ(form.VideoLeftEdit->text(), "5");
    form.VideoTopEdit->setText("77");
    QTest::keyClick(form.VideoTopEdit, Qt::Key_Return);
    // A valid number takes effect when Return is pressed.
    EXPECT_EQ(form.VideoWindow().Top, 77);
}

// The probe time-out is cut to 2000 ms and the player never answers. The probe is given up, the
// video box keeps only its single entry, the media layout stays disabled, and the probing player
// is ended.
TEST_F(EventsMediaTest, AProbeThatDoesNotAnswerIsGivenUpAndChangesNothing) {
    player.SetMode("ignore");
    timings.Change([](TMediaTiming& t) { t.ProbeTimeOutMs = 2000; });
    TFormMedia form;
    form.SetFileName(MediaFile("movie.mkv"));
    ASSERT_TRUE(form.Probing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Lines("pids.log").size() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Probing(); }, 10000));
    EXPECT_EQ(form.VideoCB->count(), 1);
    EXPECT_FALSE(form.MediaLayout->isEnabled());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return TFakePlayer::Gone(player.Lines("pids.log").at(0)); }, 10000));
}

// WhenModal runs its lambda while the editor is open. The form shows the event's file and loop
// setting, and the folder box is ticked inside it. The stored streams 1 and 2 come out of the edit
// unchanged, while the folder choice made in the form is taken.
TEST_F(EventsMediaTest, EditingKeepsTheEventsStreamsWhileTheProbeRuns) {
    TEventMedia e;
    e.SetFileName(MediaFile("movie.mkv"));
    e.SetVideoStream(1);
    e.SetAudioStream(2);
    e.SetLoop(false);
    WhenModal<TFormMedia>([&](TFormMedia* f) {
        EXPECT_EQ(f->Edit1->text(), e.FileName());
        EXPECT_FALSE(f->LoopCB->isChecked());
        f->FolderCB->setChecked(true);
    });
    e.EditVaues();
    EXPECT_EQ(e.VideoStream(), 1);
    EXPECT_EQ(e.AudioStream(), 2);
    EXPECT_TRUE(e.Folder());
    EXPECT_FALSE(e.Loop());
}

} // namespace
} // namespace korvel::test
