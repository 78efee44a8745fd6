// A DMX delegate for tests that writes every call it receives into a shared log, so a test
// can check what reached the device side and in which order.
#pragma once

#include "dmx/Intf.DMX.h"
#include "tests/support/QtPrinters.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

namespace korvel::test {

// Each override appends one entry to the shared log and does nothing else, except the count, save
// and load calls, which also hand back or take in data. Several delegates can write into one log
// and be told apart by their tag.
class TRecordingDelegate : public TIaAObject, public virtual IDMXStorageInterfaceDelegate {
    KORVEL_INTERFACES(TIaAObject, IDMXInterfaceDelegate, IDMXStorageInterfaceDelegate)
public:
    // The log must outlive the delegate, because Log writes through the pointer on every call. The
    // shows and scenes given here are what GetShowsScenesCount reports.
    TRecordingDelegate(QStringList* log, QString tag = {}, int shows = 0, int scenes = 0,
                       IInterface* controller = nullptr)
        : TIaAObject(controller), FLog(log), FTag(std::move(tag)), FShows(shows), FScenes(scenes) {}

    void ChangedDMX(int Index, int Value) override {
        Log(QStringLiteral("DMX(%1,%2)").arg(Index).arg(Value));
    }
    void ChangedActive() override { Log(QStringLiteral("Active")); }
    void ChangedBlackOut() override { Log(QStringLiteral("BlackOut")); }

    // Reports fixed counts taken from the constructor. For example, TRecordingDelegate(&log, "A",
    // 2, 5) gives AShows 2 and AScenes 5 and logs "A:Count".
    void GetShowsScenesCount(int& AShows, int& AScenes) override {
        Log(QStringLiteral("Count"));
        AShows = FShows;
        AScenes = FScenes;
    }
    void PlayShow(int AShow, bool AStopAndGo) override {
        Log(QStringLiteral("PlayShow(%1,%2)").arg(AShow).arg(AStopAndGo));
    }
    void PlayScene(int AScene) override { Log(QStringLiteral("PlayScene(%1)").arg(AScene)); }
    // The action is logged as its integer value, so a test compares against the enum cast to int.
    void PlayMakeAction(TPlayAction A) override { Log(QStringLiteral("Play(%1)").arg(int(A))); }
    void ClearMemory() override { Log(QStringLiteral("Clear")); }
    // Writes Memory unchanged, so a test can preload bytes and check what a save produced. Because
    // a load replaces Memory with the rest of the stream, a save after a load gives back the same
    // bytes.
    void SaveCuesToStream(QIODevice& AStream) override {
        Log(QStringLiteral("Save"));
        AStream.write(Memory);
    }
    void LoadCuesFromStream(QIODevice& AStream) override {
        Log(QStringLiteral("Load"));
        Memory = AStream.readAll();
    }
    void SetEditMode(bool Value) override { Log(QStringLiteral("EditMode(%1)").arg(Value)); }
    void SetLiveMode(bool Value) override { Log(QStringLiteral("LiveMode(%1)").arg(Value)); }
    void EditShow(int AShow) override { Log(QStringLiteral("EditShow(%1)").arg(AShow)); }
    void EditScene(int AScene) override { Log(QStringLiteral("EditScene(%1)").arg(AScene)); }
    void EditMakeAction(TEditAction A) override { Log(QStringLiteral("Edit(%1)").arg(int(A))); }
    void EditSetParameter(TEditParameter P, float V) override {
        // The float is widened to double so that the double overload of arg formats it. For
        // example, 0.5 is logged as "0.5".
        Log(QStringLiteral("Param(%1,%2)").arg(int(P)).arg(double(V)));
    }

    // The cue bytes that SaveCuesToStream writes and LoadCuesFromStream replaces.
    QByteArray Memory;

private:
    // With an empty tag the entry is stored bare; otherwise it gets the prefix "tag:". For
    // example, tag "L" with ChangedDMX(3,7) gives "L:DMX(3,7)".
    void Log(const QString& s) { FLog->append(FTag.isEmpty() ? s : FTag + ":" + s); }
    QStringList* FLog;
    QString FTag;
    int FShows;
    int FScenes;
};

} // namespace korvel::test
