// The storage delegate over OSC, driven through a storage interface as the console drives it,
// against a simulated device that keeps shows and scenes: the commands on the wire, the
// device's editing reports, and backup and restore of the whole memory.
#include "dmx/DMX.Storage.OSC.h"
#include "foundation/ProgressManager.h"
#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"
#include "ui/ProgressManagerForm.h"
#include "tests/dmx/SimulatedMemoryDevice.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvel;
using namespace korvel::test;

namespace {

// The operator closes the progress window, which asks the work to stop; false when there is
// no window showing.
bool OperatorClosesTheProgressWindow() {
    // Looks the window up by object name among the top-level widgets instead of holding a pointer
    // to it, so it finds whichever progress window is showing. Only the first visible match is
    // closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("FormProgressManager") && w->isVisible()) {
            w->close();
            return true;
        }
    return false;
}

// Each test calls Make before it touches Storage. Storage and Delegate are non-owning pointers
// into Device, so they are valid only while Device is held. Wire records every bundle the console
// sends, and the simulator records every address it receives.
class DMXStorageOSC : public ::testing::Test {
protected:
    // The programs' progress window, as the operator has it.
    void SetUp() override { InitializeProgressManagerForm(); }
    // Sizes both the simulator and the delegate from the same two counts. The wire and receive
    // logs are cleared last, so the traffic from activating the interface is never counted by a
    // test.
    void Make(int AShows, int AScenes) {
        Sim = std::make_unique<TSimulatedMemoryDevice>(Wire, AShows, AScenes);
        Device = TIaAObject::Create<TOSCDMXTestDevice>(
            Wire.Server.get(), true, [=](IInterface* c, IOSCServer* s) {
                return IntfPtr<IDMXInterfaceDelegate>(
                    CreateDMXStorageDelegateOSC(c, s, AScenes, AShows));
            });
        // Both lookups are asserted non-null below. An ASSERT in a void helper only returns from
        // Make, so a failed lookup stops here rather than the test.
        Storage = QueryWeak<IDMXStorageInterface>(Device->Interface());
        Delegate = dynamic_cast<TDMXStorageDelegateOSC*>(Device->Delegate());
        ASSERT_NE(Storage, nullptr);
        ASSERT_NE(Delegate, nullptr);
        // Counts every edit-parameter notification. DeviceReportsReachTheConsoleWithoutEcho
        // expects exactly one per device report.
        Storage->SetOnEditParamsChange([this](IDMXStorageInterface*) { ++ParamsChanged; });
        Storage->SetActive(true);
        Wire.Sent.clear();
        Sim->Received.clear();
    }
    // Releases in order: first the non-owning pointers, then the device that owns the interface
    // and delegate, then the simulator. SceneAnswers… calls this by hand inside its loop, and
    // running it again is harmless because resetting empty pointers does nothing.
    void TearDown() override {
        Storage = nullptr;
        Delegate = nullptr;
        Device = {};
        Sim.reset();
    }
    // Unbinds the progress manager so a manager bound during one test does not carry over into the
    // next fixture.
    ~DMXStorageOSC() override { BindProgressManager({}); }
    // The operator cancels from the progress window as soon as the device leaves a request
    // unanswered.
    void InterruptWhenUnanswered() {
        // Runs for every request the simulator receives. In mdSilent no request is answered. In
        // mdSilentScenes only scene reads go unanswered, so only that address schedules the
        // interrupt.
        Sim->OnRequest = [this](const QString& AAddress) {
            const bool unanswered = Sim->Mode == TSimulatedMemoryDevice::mdSilent ||
                                    (Sim->Mode == TSimulatedMemoryDevice::mdSilentScenes &&
                                     AAddress == QStringLiteral("/dmx/edit/sceneInfo/get"));
            if (!unanswered) return;
            // The close runs from the event loop a moment later, inside the transfer's wait for
            // the answer, and not from within the request itself. Context is the receiver, so a
            // timer that is still pending dies with the fixture.
            QTimer::singleShot(0, &Context, [] { OperatorClosesTheProgressWindow(); });
        };
    }
    // Every file lives in the test's own temporary directory, which is removed with the fixture.
    QString File(const char* AName) const { return Dir.filePath(QString::fromLatin1(AName)); }
    static QByteArray Read(const QString& AFile) {
        QFile f(AFile);
        // A missing or unreadable file reads as an empty array, so a comparison fails instead of
        // raising.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Write(const QString& AFile, const QByteArray& ABytes) {
        QFile f(AFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
    }
    // Runs the action and returns the message of the Exception it raised ("" when none).
    static QString Raised(const std::function<void()>& AAction) {
        // Only the project's Exception is caught; any other exception leaves the test. An empty
        // result means the action ran to its end without raising.
        try {
            AAction();
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }

    QTemporaryDir Dir;
    // Carries bundles both ways: Sent holds what the console put out, and Receive feeds a message
    // in as if the device had sent it.
    TOSCWire Wire;
    std::unique_ptr<TSimulatedMemoryDevice> Sim;
    IntfPtr<TOSCDMXTestDevice> Device;
    IDMXStorageInterface* Storage = nullptr;
    TDMXStorageDelegateOSC* Delegate = nullptr;
    // Incremented by the OnEditParamsChange handler that Make installs.
    int ParamsChanged = 0;
    // Receiver for the zero-delay timers set up by InterruptWhenUnanswered.
    QObject Context;
};

// Every console command is expected as a bundle holding one message. With no tags and no arguments
// the message carries nothing, as for rec and /Programming.
QByteArray Cmd(const QByteArray& AAddress, const QByteArray& ATags = {},
               const QByteArray& AArgs = {}) {
    return OscBundle1(OscMessage(AAddress, ATags, AArgs));
}

// The interface takes zero-based indices and the wire carries index + 1: ShowPlay(3) goes out as
// 4, EditShow(2) as 3. Commands that only trigger carry float 1.
TEST_F(DMXStorageOSC, ConsoleCommandsGoOutOneBasedAsOneMessageBundles) {
    Make(10, 10);
    EXPECT_EQ(Storage->ShowCount(), 10);
    EXPECT_EQ(Storage->ScenesCount(), 10);
    struct TCase {
        const char* Name;
        std::function<void(IDMXStorageInterface*)> Act;
        std::vector<QByteArray> Expected;
    };
    // The cases run one after another against the same device, so their state carries over: "leave
    // edit mode" follows "enter edit mode". ShowPlay with true as its second argument sends a stop
    // and then show_stpgo, instead of /dmx/play/show.
    const std::vector<TCase> cases = {
        {"play show",
         [](auto* s) { s->ShowPlay(0, false); },
         {Cmd("/dmx/play/show", "i", OscInt(1))}},
        {"play another stops first",
         [](auto* s) { s->ShowPlay(3, true); },
         {Cmd("/dmx/play/show/stop", "f", OscFloat(1)),
          Cmd("/dmx/play/show_stpgo", "i", OscInt(4))}},
        {"next", [](auto* s) { s->ShowNext(); }, {Cmd("/dmx/play/show/next", "f", OscFloat(1))}},
        {"prev", [](auto* s) { s->ShowPrev(); }, {Cmd("/dmx/play/show/prev", "f", OscFloat(1))}},
        {"stop", [](auto* s) { s->ShowStop(); }, {Cmd("/dmx/play/show/stop", "f", OscFloat(1))}},
        {"play scene", [](auto* s) { s->ScenePlay(0); }, {Cmd("/dmx/play/scene", "i", OscInt(1))}},
        {"enter edit mode sends nothing", [](auto* s) { s->SetEditMode(true); }, {}},
        {"edit scene 0 carries 1",
         [](auto* s) { s->EditScene(0); },
         {Cmd("/dmx/edit/scene", "i", OscInt(1))}},
        {"rec", [](auto* s) { s->EditRec(); }, {Cmd("/dmx/edit/rec")}},
        {"delete scene",
         [](auto* s) { s->EditDelScene(); },
         {Cmd("/dmx/edit/delScene", "f", OscFloat(1))}},
        {"edit show", [](auto* s) { s->EditShow(2); }, {Cmd("/dmx/edit/show", "i", OscInt(3))}},
        {"add scene",
         [](auto* s) { s->EditAddScene(); },
         {Cmd("/dmx/edit/addScene", "f", OscFloat(1))}},
        {"next scene",
         [](auto* s) { s->EditNextScene(); },
         {Cmd("/dmx/edit/next", "f", OscFloat(1))}},
        {"prev scene",
         [](auto* s) { s->EditPrevScene(); },
         {Cmd("/dmx/edit/prev", "f", OscFloat(1))}},
        {"delete show",
         [](auto* s) { s->EditDelShow(); },
         {Cmd("/dmx/edit/delShow", "f", OscFloat(1))}},
        {"fade",
         [](auto* s) { s->SetSceneEditingFade(1500); },
         {Cmd("/dmx/set/fade", "f", OscFloat(1500))}},
        {"stand",
         [](auto* s) { s->SetSceneEditingStand(250); },
         {Cmd("/dmx/set/stand", "f", OscFloat(250))}},
        {"speed",
         [](auto* s) { s->SetShowSpeed(0.5f); },
         {Cmd("/dmx/play/show/speed", "f", OscFloat(0.5f))}},
        {"live on",
         [](auto* s) { s->SetLiveMode(true); },
         {Cmd("/dmx/edit/goLive", "f", OscFloat(1))}},
        {"live off",
         [](auto* s) { s->SetLiveMode(false); },
         {Cmd("/dmx/edit/goLive", "f", OscFloat(0))}},
        {"leave edit mode", [](auto* s) { s->SetEditMode(false); }, {Cmd("/Programming")}},
        {"clear memory",
         [](auto* s) { s->ClearMemory(); },
         {Cmd("/dmx/edit/clearMem", "f", OscFloat(1))}},
    };
    for (const TCase& c : cases) {
        // Clearing before each case makes a case compare only what its own action sent.
        Wire.Sent.clear();
        c.Act(Storage);
        EXPECT_EQ(Wire.Sent, c.Expected) << c.Name;
    }
}

TEST_F(DMXStorageOSC, DeviceReportsReachTheConsoleWithoutEcho) {
    Make(10, 10);
    // Reports arrive as plain messages, not bundles. Each of the six reports up to the -1 scene
    // raises one notification, hence 6 below.
    Wire.Receive(OscMessage("/dmx/set/stand", "f", OscFloat(2500)));
    EXPECT_FLOAT_EQ(Storage->SceneEditingStand(), 2500);
    EXPECT_EQ(ParamsChanged, 1);
    Wire.Receive(OscMessage("/dmx/set/fade", "f", OscFloat(700)));
    EXPECT_FLOAT_EQ(Storage->SceneEditingFade(), 700);
    Wire.Receive(OscMessage("/dmx/play/show/speed", "f", OscFloat(2)));
    EXPECT_FLOAT_EQ(Storage->ShowSpeed(), 2);
    Wire.Receive(OscMessage("/dmx/edit/goLive", "f", OscFloat(1)));
    EXPECT_TRUE(Storage->LiveMode());
    Wire.Receive(OscMessage("/dmx/play/show/scene", "i", OscInt(5)));
    // The device reports scenes one-based, so 5 becomes index 4. -1 passes through unchanged and
    // means no scene.
    EXPECT_EQ(Storage->SceneCurrent(), 4);
    Wire.Receive(OscMessage("/dmx/play/show/scene", "i", OscInt(-1)));
    EXPECT_EQ(Storage->SceneCurrent(), -1);
    EXPECT_EQ(ParamsChanged, 6);

    // Edited show and scene only in edit mode.
    Wire.Receive(OscMessage("/dmx/edit/show", "i", OscInt(3)));
    // Outside edit mode an edited-show report is ignored and ShowEditing stays -1.
    EXPECT_EQ(Storage->ShowEditing(), -1);
    Storage->SetEditMode(true);
    Wire.Receive(OscMessage("/dmx/edit/show", "i", OscInt(3)));
    EXPECT_EQ(Storage->ShowEditing(), 2);
    Wire.Receive(OscMessage("/dmx/edit/show", "i", OscInt(-1)));
    EXPECT_EQ(Storage->ShowEditing(), -1);
    Wire.Receive(OscMessage("/dmx/edit/scene", "i", OscInt(8)));
    EXPECT_EQ(Storage->SceneCurrent(), 7);
    EXPECT_FALSE(Storage->DelegateUpdating());
    // Handling reports sends nothing back to the device, not even for the edit mode switch made
    // above.
    EXPECT_TRUE(Wire.Sent.empty());
}

TEST_F(DMXStorageOSC, BackupClearRestoreGivesBackTheSameMemory) {
    // With 100 shows and 100 scenes, DMXBackupSize gives 100 + 100 × 524 = 52500 bytes: one byte
    // per show and 524 per scene record (12 header bytes + 512 channel values, as the
    // DMXBackupStream test lays out).
    Make(100, 100);
    Sim->FillPattern(11);
    const QByteArray original = Sim->Memory();
    ASSERT_EQ(original.size(), 52500);

    Storage->SaveCuesToFile(File("show.bin"));
    EXPECT_EQ(Read(File("show.bin")), original);
    // A backup asks for the show list first and then reads each scene with one request, which
    // makes 100 reads here.
    EXPECT_EQ(Sim->Received.count("/dmx/edit/sceneInfo/get"), 100);
    EXPECT_EQ(Sim->Received.first(), "/dmx/edit/showsInfo/get");

    Storage->ClearMemory();
    // ClearMemory zeroes the simulator's memory and keeps its size.
    EXPECT_NE(Sim->Memory(), original);
    EXPECT_EQ(Sim->Memory(), QByteArray(52500, '\0'));

    Sim->Received.clear();
    Storage->LoadCuesFromFile(File("show.bin"));
    EXPECT_EQ(Sim->Memory(), original);
    ASSERT_FALSE(Sim->Received.isEmpty());
    // A restore sends the stop before anything else, then writes each scene with one request. When
    // it ends, no transfer flag or progress run is left behind.
    EXPECT_EQ(Sim->Received.first(), "/dmx/play/show/stop");
    EXPECT_EQ(Sim->Received.count("/dmx/edit/sceneInfo/set"), 100);
    EXPECT_FALSE(Delegate->Transferring());
    EXPECT_FALSE(IsProgressRunning());
}

TEST_F(DMXStorageOSC, ADamagedOrForeignFileChangesNothingOnTheDevice) {
    Make(4, 6);
    Sim->FillPattern(3);
    const QByteArray memory = Sim->Memory();
    // 4 + 6 × 524 = 3148 bytes. Only a file of exactly that size is accepted: 0, 4, 3147, 3149 and
    // 6296 bytes are each refused before a single command goes out.
    const qint64 size = DMXBackupSize(4, 6);
    ASSERT_EQ(size, 4 + 6 * 524);
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"empty", {}},
        {"shows only", QByteArray(4, '\x01')},
        {"one byte short", QByteArray(size - 1, '\x01')},
        {"one byte long", QByteArray(size + 1, '\x01')},
        {"twice the size", QByteArray(size * 2, '\x01')},
    };
    for (const auto& [name, bytes] : files) {
        Write(File("bad.bin"), bytes);
        Wire.Sent.clear();
        const QString error = Raised([&] { Storage->LoadCuesFromFile(File("bad.bin")); });
        EXPECT_TRUE(error.contains("not a memory backup")) << name << " " << error.toStdString();
        EXPECT_TRUE(error.contains("not changed")) << name;
        EXPECT_TRUE(Wire.Sent.empty()) << name;
        EXPECT_EQ(Sim->Memory(), memory) << name;
    }
    // A missing file raises too, though its message is not checked. Memory stays as it was.
    EXPECT_FALSE(Raised([&] { Storage->LoadCuesFromFile(File("missing.bin")); }).isEmpty());
    EXPECT_EQ(Sim->Memory(), memory);
}

TEST_F(DMXStorageOSC, ABackupThatFailsNeverReplacesTheFileOnDisk) {
    Make(4, 6);
    Sim->FillPattern(5);
    // Takes one good backup first. Every later failed save must leave that file's bytes in place.
    Storage->SaveCuesToFile(File("show.bin"));
    const QByteArray good = Read(File("show.bin"));
    ASSERT_EQ(good, Sim->Memory());
    // A silent device keeps the backup waiting until the operator interrupts it.
    InterruptWhenUnanswered();

    struct TCase {
        TSimulatedMemoryDevice::TMode Mode;
        const char* Expected;
    };
    const TCase cases[] = {
        {TSimulatedMemoryDevice::mdSilent, "interrupted"},
        {TSimulatedMemoryDevice::mdSilentScenes, "interrupted"},
        {TSimulatedMemoryDevice::mdShortShows, "show list of 1 bytes instead of 4"},
        {TSimulatedMemoryDevice::mdShortScene, "scene 1 with 100 channel values"},
    };
    // Changes the memory after the good backup, so a save that did complete would differ from good
    // and show up in the comparison.
    Sim->FillPattern(99);
    for (const TCase& c : cases) {
        // Modes: mdSilent answers nothing, mdSilentScenes answers the show list but no scene,
        // mdShortShows returns a 1-byte show list instead of 4, and mdShortScene returns a scene
        // with 100 channel values. The mode stays set for the stream save below.
        Sim->Mode = c.Mode;
        const QString error = Raised([&] { Storage->SaveCuesToFile(File("show.bin")); });
        EXPECT_TRUE(error.contains(c.Expected)) << c.Expected << " / " << error.toStdString();
        EXPECT_EQ(Read(File("show.bin")), good) << c.Expected;
        EXPECT_FALSE(Delegate->Transferring());
        // Nothing of a stream is written either.
        QBuffer buffer;
        // A stream save in the same mode must fail as well and leave the buffer empty, so a
        // partial backup never reaches the stream.
        buffer.open(QIODevice::WriteOnly);
        EXPECT_FALSE(Raised([&] { Storage->SaveCuesToStream(buffer); }).isEmpty());
        EXPECT_EQ(buffer.data().size(), 0);
    }
    EXPECT_FALSE(IsProgressRunning());
}

TEST_F(DMXStorageOSC, SceneAnswersAreTakenWhateverNumberTheyCarryAndRepeatsAreDropped) {
    // The device's numbering of its answers is its own: one that counts from 1 backs up and
    // restores like one that echoes the request. An answer that comes when no request is
    // outstanding (a repeat right after the real one) changes nothing.
    for (const auto mode :
         {TSimulatedMemoryDevice::mdOneBasedScenes, TSimulatedMemoryDevice::mdStrayReply}) {
        // Make runs again for each mode, and TearDown is called by hand at the end of each pass so
        // the next Make starts from nothing. The fixture's own TearDown later finds everything
        // already released.
        SCOPED_TRACE(int(mode));
        Make(3, 5);
        Sim->FillPattern(21);
        const QByteArray memory = Sim->Memory();
        Sim->Mode = mode;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // With 5 scenes there must be exactly 5 reads. An unwanted or renumbered reply must
        // neither add a request nor end the backup early.
        EXPECT_EQ(Raised([&] { Storage->SaveCuesToStream(buffer); }), QString());
        EXPECT_EQ(buffer.data(), memory);
        EXPECT_EQ(Sim->Received.count("/dmx/edit/sceneInfo/get"), 5);

        Storage->ClearMemory();
        // Closing and reopening read-only keeps the buffer's bytes and starts reading from the
        // first one.
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(Raised([&] { Storage->LoadCuesFromStream(buffer); }), QString());
        EXPECT_EQ(Sim->Memory(), memory);
        EXPECT_EQ(Sim->Received.count("/dmx/edit/sceneInfo/set"), 5);
        TearDown();
    }
}

TEST_F(DMXStorageOSC, ARestoreStopsThePlayingShowOnTheInterfaceToo) {
    // Show 2 plays through the interface, so the interface's own record of the playing show has to
    // be cleared by the restore. The restore's stop is the only stop on the wire.
    Make(10, 4);
    Sim->FillPattern(4);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Storage->SaveCuesToStream(buffer);
    buffer.close();

    Storage->ShowPlay(2, true);
    ASSERT_EQ(Storage->ShowPlaying(), 2);
    Wire.Sent.clear();
    buffer.open(QIODevice::ReadOnly);
    Storage->LoadCuesFromStream(buffer);
    EXPECT_EQ(Storage->ShowPlaying(), -1);
    ASSERT_FALSE(Wire.Sent.empty());
    EXPECT_EQ(Wire.Sent.front(), Cmd("/dmx/play/show/stop", "f", OscFloat(1)));
    EXPECT_EQ(std::count(Wire.Sent.begin(), Wire.Sent.end(),
                         Cmd("/dmx/play/show/stop", "f", OscFloat(1))),
              1)
        << "one stop, not a second one from the interface";

    // Nothing plays now: stepping does nothing, and playing the same show again goes out.
    Wire.Sent.clear();
    // ShowNext sends nothing while no show plays. Playing show 2 goes out as a plain play carrying
    // 3, with no stop in front, because nothing is playing.
    Storage->ShowNext();
    EXPECT_TRUE(Wire.Sent.empty());
    Storage->ShowPlay(2, false);
    EXPECT_EQ(Wire.Sent, std::vector<QByteArray>{Cmd("/dmx/play/show", "i", OscInt(3))});
    EXPECT_FALSE(Storage->DelegateUpdating());
}

TEST_F(DMXStorageOSC, ARestoreToASilentDeviceWaitsUntilTheOperatorInterrupts) {
    // Takes a backup while the device still answers, then makes it silent for the restore.
    Make(3, 5);
    Sim->FillPattern(1);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Storage->SaveCuesToStream(buffer);
    buffer.close();
    InterruptWhenUnanswered();
    Sim->Mode = TSimulatedMemoryDevice::mdSilent;
    buffer.open(QIODevice::ReadOnly);
    const QString error = Raised([&] { Storage->LoadCuesFromStream(buffer); });
    EXPECT_TRUE(error.contains("interrupted")) << error.toStdString();
    // The stop and the show list went out; the wait for the list's answer was interrupted.
    EXPECT_EQ(Sim->Received.mid(Sim->Received.size() - 2),
              (QStringList{"/dmx/play/show/stop", "/dmx/edit/showsInfo/set"}));
    // The interrupted restore leaves no transfer flag and no progress run behind.
    EXPECT_FALSE(Delegate->Transferring());
    EXPECT_FALSE(IsProgressRunning());
}

TEST_F(DMXStorageOSC, ADeviceSlowOverOnePageIsWaitedFor) {
    // One page takes the device longer than any fixed limit would have allowed (3 s): the
    // restore waits for it and completes.
    Make(3, 5);
    // Pattern 8 is the device's memory and pattern 9 goes into the file; pattern 8 is set again
    // before the restore. A success therefore shows as memory equal to file and different from
    // before.
    Sim->FillPattern(8);
    const QByteArray before = Sim->Memory();
    Sim->FillPattern(9);
    QByteArray file = Sim->Memory();
    Sim->FillPattern(8);
    // The simulator holds back its answer to scene 2 for 3500 ms, which is longer than the 3 s the
    // test's own comment speaks of.
    Sim->SlowScene = 2;
    Sim->SlowMs = 3500;
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(Raised([&] { Storage->LoadCuesFromStream(buffer); }), QString());
    EXPECT_NE(Sim->Memory(), before);
    EXPECT_EQ(Sim->Memory(), file);
    EXPECT_EQ(Sim->Received.count("/dmx/edit/sceneInfo/set"), 5);
}

// The zero-delay timer fires from inside the first save's wait, while that save is still running.
// The second save must be refused with "already running" before it sends anything, and the first
// must still produce the full memory.
TEST_F(DMXStorageOSC, ASecondTransferDuringOneIsRefusedAndTheFirstCompletes) {
    Make(3, 5);
    Sim->FillPattern(7);
    QString second = QStringLiteral("not run");
    int sentBySecond = -1;
    // Gives the timer a receiver that lives only as long as the test, so a timer that has not
    // fired is dropped with it.
    QObject timers; // the timer below dies with the test
    QTimer::singleShot(0, &timers, [&] {
        const std::size_t before = Wire.Sent.size();
        QBuffer other;
        other.open(QIODevice::WriteOnly);
        second = Raised([&] { Storage->SaveCuesToStream(other); });
        sentBySecond = static_cast<int>(Wire.Sent.size() - before);
    });
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Storage->SaveCuesToStream(buffer);
    EXPECT_TRUE(second.contains("already running")) << second.toStdString();
    EXPECT_EQ(sentBySecond, 0);
    EXPECT_EQ(buffer.data(), Sim->Memory());

    // A transfer asked for while another wait runs nests inside it and completes; the outer
    // wait then ends on its own condition.
    int calls = 0;
    QString failed = QStringLiteral("not run");
    QBuffer inner;
    inner.open(QIODevice::WriteOnly);
    // The outer wait ends Done once the predicate has returned true on its fourth call, well
    // within 5000 ms. The save nested on the second call must complete with the full memory, and
    // not be refused as the one above was.
    const TWaitResult outer = WaitProcessingMessages(
        [&] {
            // The first call comes before the wait starts; the second from inside it.
            if (++calls == 2) failed = Raised([&] { Storage->SaveCuesToStream(inner); });
            return calls >= 4;
        },
        5000);
    EXPECT_EQ(outer, TWaitResult::Done);
    EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();
    EXPECT_EQ(inner.data(), Sim->Memory());
}

TEST_F(DMXStorageOSC, InterruptingABackupWritesNothing) {
    // 3 shows and 20 scenes. The operator closes the window when the scene request indexed 10 goes
    // out; the test expects 11 scene reads in all, so no read follows the cancel.
    Make(3, 20);
    Sim->FillPattern(2);
    IntfPtr<IProgressManager> pm = GetProgressManager();
    auto* manager = dynamic_cast<TProgressManager*>(pm.get());
    ASSERT_NE(manager, nullptr);
    Sim->OnSceneRequest = [&](int i) {
        if (i == 10) {
            // The caption is checked during a backup, while the progress run is active.
            EXPECT_EQ(manager->Caption(), "Saving Memory");
            EXPECT_TRUE(OperatorClosesTheProgressWindow());
        }
    };
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const QString error = Raised([&] { Storage->SaveCuesToStream(buffer); });
    EXPECT_TRUE(error.contains("interrupted")) << error.toStdString();
    // Nothing reaches the stream when the backup is cut short.
    EXPECT_EQ(buffer.data().size(), 0);
    EXPECT_EQ(Sim->Received.count("/dmx/edit/sceneInfo/get"), 11);
    EXPECT_FALSE(IsProgressRunning());
    EXPECT_FALSE(Delegate->Transferring());
}

TEST_F(DMXStorageOSC, NoTransferStartsWithoutAWindowToInterruptItFrom) {
    // A manager without a window keeps tickets, but nobody could end a wait for a silent
    // device: neither direction starts, and nothing goes to the device.
    BindProgressManager({});
    // The manager was unbound just above, before Make, so neither direction has a window to be
    // stopped from.
    Make(3, 4);
    Sim->FillPattern(1);
    QBuffer backup;
    backup.setData(Sim->Memory());
    backup.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    for (const QString& error : {Raised([&] { Storage->SaveCuesToStream(out); }),
                                 Raised([&] { Storage->LoadCuesFromStream(backup); })}) {
        EXPECT_TRUE(error.contains(QStringLiteral("no progress window"))) << error.toStdString();
    }
    // Both refusals come before any request, so the simulator has received nothing.
    EXPECT_TRUE(Sim->Received.isEmpty()) << Sim->Received.join(' ').toStdString();
    EXPECT_EQ(out.data().size(), 0);
    EXPECT_FALSE(IsProgressRunning());
    EXPECT_FALSE(Delegate->Transferring());
}

// Each record starts with four single bytes (Used, Prev, Next, Show), then Duration and
// Fade_duration as 32-bit little-endian values, then 512 channel bytes. 0x11223344 is written as
// 44 33 22 11. The record follows the 2 show bytes, so Data[0] sits at offset 14 and Data[511] at
// offset 525.
TEST(DMXBackupStream, RecordsAreLittleEndianAndRoundTrip) {
    TSceneInfo s;
    s.Used = 1;
    s.Prev = 2;
    s.Next = 3;
    s.Show = 4;
    s.Duration = 0x11223344;
    s.Fade_duration = 0xA0B0C0D0;
    s.Data[0] = 9;
    s.Data[511] = 8;
    const QByteArray bytes = FormatDMXBackup({QByteArray("\x05\x06", 2), {s}});
    ASSERT_EQ(bytes.size(), 2 + 524);
    EXPECT_EQ(bytes.mid(2, 12), QByteArray("\x01\x02\x03\x04\x44\x33\x22\x11\xD0\xC0\xB0\xA0", 12));
    EXPECT_EQ(bytes.at(2 + 12), 9);
    EXPECT_EQ(bytes.at(2 + 523), 8);
    TDMXMemoryBackup back;
    QString error;
    // The arguments are the bytes, the show count, the scene count, the output and the error text.
    // The same bytes are refused for 2 scenes, because the size no longer matches, and for -1
    // shows.
    ASSERT_TRUE(ParseDMXBackup(bytes, 2, 1, back, error)) << error.toStdString();
    EXPECT_EQ(back.ShowsInfo, QByteArray("\x05\x06", 2));
    ASSERT_EQ(back.Scenes.size(), 1u);
    EXPECT_EQ(back.Scenes[0], s);
    EXPECT_FALSE(ParseDMXBackup(bytes, 2, 2, back, error));
    EXPECT_FALSE(ParseDMXBackup(bytes, -1, 1, back, error));
}

} // namespace
