#include "dmx/DMXOutput.h"
#include "foundation/SafeCall.h"
#include "tests/dmx/RecordingDelegate.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::TRecordingDelegate;

namespace {

// A delegate of a plain output: no memory of shows and scenes.
class TPlainDelegate : public TIaAObject, public virtual IDMXInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXInterfaceDelegate)
public:
    void ChangedDMX(int, int) override {}
    void ChangedActive() override {}
    void ChangedBlackOut() override {}
};

struct StorageTest : ::testing::Test {
    QStringList log;
    IntfPtr<TRecordingDelegate> delegate =
        TIaAObject::Create<TRecordingDelegate>(&log, QString(), /*shows*/ 8, /*scenes*/ 10);
    IntfPtr<IDMXStorageInterface> st = CreateDMXStorageInterface(delegate.get());
    int paramsChanged = 0;

    void SetUp() override {
        EXPECT_EQ(log, QStringList{"Count"}); // asked once, at creation
        st->SetOnEditParamsChange([this](IDMXStorageInterface*) { ++paramsChanged; });
        log.clear();
    }
    // Applies a change the way a delegate reports one from its device.
    template <class F> void FromDevice(F&& f) {
        st->SetDelegateUpdating(true);
        f();
        st->SetDelegateUpdating(false);
    }
};

} // namespace

TEST_F(StorageTest, StartsWithNothingSelectedAndTheDevicesCounts) {
    EXPECT_EQ(st->ShowCount(), 8);
    EXPECT_EQ(st->ScenesCount(), 10);
    EXPECT_EQ(st->ShowPlaying(), -1);
    EXPECT_EQ(st->ShowEditing(), -1);
    EXPECT_EQ(st->SceneCurrent(), -1);
}

TEST_F(StorageTest, PlayingShows) {
    st->ShowPlay(1, false);
    st->ShowPlay(3, false); // stops the playing show first
    st->ShowPlay(3, false); // already playing: nothing
    st->ShowPlay(8, false); // out of range
    st->ShowPlay(-1, false);
    EXPECT_EQ(log, (QStringList{"PlayShow(1,0)", "Play(0)", "PlayShow(3,0)"}));
    EXPECT_EQ(st->ShowPlaying(), 3);
    log.clear();
    st->ShowNext(); // not started stop-and-go: nothing
    st->ShowPlay(3, true); // asked for stop-and-go: starts again stop-and-go
    st->ShowNext();
    st->ShowPlay(3, false); // plain play of it: its stepping stays
    st->ShowPrev();
    EXPECT_EQ(log, (QStringList{"Play(0)", "PlayShow(3,1)", "Play(1)", "Play(2)"}));
    EXPECT_TRUE(st->ShowPlayingStopAndGo());
    log.clear();
    st->ShowStop();
    // The interface knows of no show: the device is told all the same (it may be one that
    // came back still playing, behind a new interface).
    st->ShowStop();
    st->ShowPlay(0, true);
    st->ShowNext();
    EXPECT_EQ(log, (QStringList{"Play(0)", "Play(0)", "PlayShow(0,1)", "Play(1)"}));
    EXPECT_EQ(st->ShowPlaying(), 0);
}

// Every change of the playing show reaches the listener once, with the new state in place,
// whoever made it; a call that changes nothing is not reported.
TEST_F(StorageTest, ThePlayStateListenerHearsEveryChange) {
    QStringList heard;
    st->SetOnPlayStateChange([&](IDMXStorageInterface* s) {
        heard << QStringLiteral("%1%2")
                     .arg(s->ShowPlaying())
                     .arg(s->ShowPlayingStopAndGo() ? "g" : "");
        log << QStringLiteral("told");
    });
    st->ShowPlay(0, false);
    st->ShowPlay(0, false);
    st->ShowPlay(2, false);
    st->ShowPlay(2, true);
    st->ShowPlay(2, false);
    st->ShowStop();
    st->ShowStop();
    st->ShowPlay(9, false); // out of range
    FromDevice([&] {
        st->ShowPlay(5, false);
        st->ShowStop();
    });
    EXPECT_EQ(heard, (QStringList{"0", "2", "2g", "-1", "5", "-1"}));
    // Told after the device was.
    EXPECT_EQ(log,
              (QStringList{"PlayShow(0,0)", "told", "Play(0)", "PlayShow(2,0)", "told", "Play(0)",
                           "PlayShow(2,1)", "told", "Play(0)", "told", "Play(0)", "told", "told"}));
}

TEST_F(StorageTest, PlayingAScene) {
    st->SetEditMode(true);
    st->EditScene(4);
    log.clear();
    st->ScenePlay(10); // out of range
    EXPECT_EQ(st->SceneCurrent(), 4);
    st->ScenePlay(2);
    EXPECT_EQ(st->SceneCurrent(), -1);
    EXPECT_EQ(st->ShowEditing(), -1);
    EXPECT_EQ(log, QStringList{"PlayScene(2)"});
}

TEST_F(StorageTest, EditingNeedsEditModeAndNoShowPlaying) {
    st->EditShow(1); // not in edit mode
    st->EditRec();
    EXPECT_TRUE(log.isEmpty());
    st->SetEditMode(true);
    st->SetEditMode(true); // unchanged
    st->ShowPlay(0, false);
    st->EditScene(2); // a show plays: nothing
    st->EditShow(2);
    st->ShowStop();
    log.clear();
    st->EditShow(2);
    st->EditShow(2); // unchanged
    st->EditAddScene();
    st->EditNextScene();
    st->EditPrevScene();
    st->EditDelScene(); // no scene selected
    st->EditScene(5);
    st->EditDelScene();
    st->EditRec();
    st->EditDelShow(); // the show is no longer selected
    EXPECT_EQ(log, (QStringList{"EditShow(2)", "Edit(1)", "Edit(3)", "Edit(4)", "EditScene(5)",
                                "Edit(2)", "Edit(0)"}));
    EXPECT_EQ(st->ShowEditing(), -1);
    EXPECT_EQ(st->SceneCurrent(), 5);
}

TEST_F(StorageTest, DeviceReportsUpdateStateWithoutEcho) {
    st->SetSceneCurrent(4); // from the console: ignored
    EXPECT_EQ(st->SceneCurrent(), -1);
    FromDevice([&] {
        st->SetEditMode(true); // stored, fires nothing
        st->EditShow(99);      // no range test while updating
        st->SetSceneCurrent(4);
        st->SetLiveMode(true);
        st->SetSceneEditingStand(1500);
        st->SetSceneEditingFade(250);
        st->SetShowSpeed(2);
        st->ShowPlay(1, true);
        st->ClearMemory();
    });
    EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
    EXPECT_EQ(paramsChanged, 6);
    EXPECT_TRUE(st->EditMode());
    EXPECT_EQ(st->ShowEditing(), -1); // ShowPlay cleared it
    EXPECT_EQ(st->ShowPlaying(), 1);
    EXPECT_EQ(st->SceneEditingStand(), 1500.0f);
    EXPECT_TRUE(st->LiveMode());
}

TEST_F(StorageTest, ParametersFromTheConsoleGoToTheDevice) {
    st->SetSceneEditingStand(100);
    st->SetSceneEditingStand(100); // always sent
    st->SetSceneEditingFade(50);
    st->SetShowSpeed(1.5f);
    st->SetShowSpeed(1.5f); // only when it differs
    st->SetLiveMode(true);
    st->SetLiveMode(true);
    st->ClearMemory();
    EXPECT_EQ(log, (QStringList{"Param(1,100)", "Param(1,100)", "Param(0,50)", "Param(2,1.5)",
                                "LiveMode(1)", "Clear"}));
    EXPECT_EQ(paramsChanged, 0);
}

TEST_F(StorageTest, BackupFilesAreWrittenWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString path = dir.filePath("show.bin");
    delegate->Memory = QByteArray("\x01\x02\x03memory", 9);
    st->SaveCuesToFile(path);
    delegate->Memory.clear();
    st->LoadCuesFromFile(path);
    EXPECT_EQ(delegate->Memory, QByteArray("\x01\x02\x03memory", 9));

    // A backup that cannot be written is an error, and the old file stays as it was.
    EXPECT_THROW(st->SaveCuesToFile(dir.filePath("missing/folder/x.bin")), Exception);
    EXPECT_THROW(st->LoadCuesFromFile(dir.filePath("nothing.bin")), Exception);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x01\x02\x03memory", 9));
    EXPECT_EQ(log, (QStringList{"Save", "Load"}));
}

TEST_F(StorageTest, ABackupWithNothingToWriteLeavesTheOldFileAndSaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("show.bin");
    delegate->Memory = QByteArray("good backup", 11);
    st->SaveCuesToFile(path);
    log.clear();

    // The delegate has gone (its device went away), or never kept a memory at all.
    st->SetDMXInterfaceDelegate(nullptr);
    auto plain = TIaAObject::Create<TPlainDelegate>();
    IntfPtr<IDMXStorageInterface> noStorage = CreateDMXStorageInterface(plain.get());
    for (IDMXStorageInterface* s : {st.get(), noStorage.get()}) {
        QString message;
        try {
            s->SaveCuesToFile(path);
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.contains("not saved")) << message.toStdString();
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("good backup", 11));
        // Nor does a restore without a device pass for done.
        EXPECT_THROW(s->LoadCuesFromFile(path), Exception);
    }
    EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
}
