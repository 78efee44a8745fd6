// The storage delegate of a device that keeps shows and scenes in its own memory: playback and
// edit commands as OSC messages, the device's editing reports applied to the storage
// interface, and the copy of the whole memory between the device and a backup stream.
//
// Backup stream (a "bin" file): FNShows bytes of show information exactly as the device
// reports them, then FNScenes scene records of 524 bytes (little-endian) for scenes 0, 1, ...
// There is no header or checksum, so a stream is accepted only when its length is exactly
// that size; a restore reads and checks the whole stream before anything is sent.
#pragma once

#include "dmx/DMX.Delegate.OSC.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class QIODevice;

namespace korvel {

inline constexpr int SCENE_INFO_SIZE = 524;

struct TSceneInfo {
    std::uint8_t Used = 0;
    std::uint8_t Prev = 0;
    std::uint8_t Next = 0;
    std::uint8_t Show = 0;
    std::uint32_t Duration = 0;
    std::uint32_t Fade_duration = 0;
    std::array<std::uint8_t, DMX_CHANNELS> Data{};

    bool operator==(const TSceneInfo&) const = default;
};

// The 524-byte record of a scene, and back (the buffers hold at least SCENE_INFO_SIZE bytes).
void SceneInfoToBytes(const TSceneInfo& AInfo, char* ADest);
TSceneInfo SceneInfoFromBytes(const char* ASource);

// The whole memory of a device as the backup stream holds it.
struct TDMXMemoryBackup {
    QByteArray ShowsInfo; // one byte per show
    std::vector<TSceneInfo> Scenes;
};

// The size of the backup stream of a device with the given memory.
qint64 DMXBackupSize(int AShows, int AScenes);
// Checks and decodes a whole backup; false with a message for the operator when it is not a
// memory backup of a device of this size. Never reads outside ABytes.
bool ParseDMXBackup(const QByteArray& ABytes, int AShows, int AScenes, TDMXMemoryBackup& AOut,
                    QString& AError);
QByteArray FormatDMXBackup(const TDMXMemoryBackup& ABackup);

class TDMXStorageDelegateOSC : public TDMXOSCDelegate, public virtual IDMXStorageInterfaceDelegate {
    KORVEL_INTERFACES(TDMXOSCDelegate, IDMXInterfaceDelegate, IDMXStorageInterfaceDelegate)
public:
    TDMXStorageDelegateOSC(IInterface* AController, IOSCServer* AOSCServer, int ANScenes,
                           int ANShows);

    void ChangedDMX(int Index, int Value) override { TDMXOSCDelegate::ChangedDMX(Index, Value); }
    void ChangedActive() override { TDMXOSCDelegate::ChangedActive(); }
    void ChangedBlackOut() override { TDMXOSCDelegate::ChangedBlackOut(); }

    void GetShowsScenesCount(int& AShows, int& AScenes) override;
    void PlayShow(int AShow, bool AStopAndGo) override;
    void PlayScene(int AScene) override;
    void PlayMakeAction(TPlayAction AAction) override;
    void ClearMemory() override;
    // Each answer of the device is waited for without a time limit (one page may take the
    // device long, a flash erase): the operator ends the wait from the progress window.
    // Raise an Exception when the operator interrupts, the device answers with a malformed
    // record, another transfer is running, there is no progress window to interrupt from, or
    // the stream cannot be written or read. Save writes the stream only once the whole memory
    // is in; Load checks the whole stream before it sends anything.
    void SaveCuesToStream(QIODevice& AStream) override;
    void LoadCuesFromStream(QIODevice& AStream) override;
    void SetEditMode(bool Value) override;
    void SetLiveMode(bool Value) override;
    void EditShow(int AShow) override;
    void EditScene(int AScene) override;
    void EditMakeAction(TEditAction AAction) override;
    void EditSetParameter(TEditParameter AParameter, float AValue) override;

    bool Transferring() const { return FTransferring; }

protected:
    void ControllerConstructed() override;
    void ControllerDestroying() override;
    void CreateOSCMethods() override;

    virtual void DoFadeMessage(IOSCMethod* AMethod);
    virtual void DoStandMessage(IOSCMethod* AMethod);
    virtual void DoEditSceneMessage(IOSCMethod* AMethod);
    virtual void DoEditShowMessage(IOSCMethod* AMethod);
    virtual void DoGoLiveMessage(IOSCMethod* AMethod);
    virtual void DoShowSceneMessage(IOSCMethod* AMethod);
    virtual void DoShowSpeedMessage(IOSCMethod* AMethod);

    IDMXStorageInterface* FStorageInterface = nullptr; // part of the same aggregate
    int FNScenes;
    int FNShows;

private:
    class TTransfer;
    // Waits for the current reply; raises on interruption or a malformed reply.
    void WaitReply(TTransfer& ATransfer);

    bool FTransferring = false;
};

extern std::function<IntfPtr<IDMXStorageInterfaceDelegate>(
    IInterface* AController, IOSCServer* AOSCServer, int ANScenes, int ANShows)>
    CreateDMXStorageDelegateOSC;

} // namespace korvel
