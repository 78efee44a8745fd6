/*
 * Adds device memory and playback control to the OSC delegate. It encodes scene records and the
 * backup stream, which is the shows bytes followed by one fixed-size record per scene. It runs a
 * blocking backup and restore that send one request at a time and process messages until the reply
 * arrives. It also handles the device's reports on editing and playback and maps each storage
 * command to one message, with 0-based numbers sent 1-based. A TTransfer on the stack lives for
 * exactly one transfer, its reply handlers capture it by reference, and its destructor removes
 * them.
 */
#include "dmx/DMX.Storage.OSC.h"

#include "dmx/DMX.DelegateSupport.h"
#include "foundation/Intf.ProgressManager.h"
#include "foundation/SafeCall.h"
#include "foundation/WaitLoop.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace korvel {

// ---------------------------------------------------------------------------------------------
// Scene records and the backup stream

void SceneInfoToBytes(const TSceneInfo& AInfo, char* ADest) {
    // Layout: bytes 0 to 3 hold Used, Prev, Next and Show; 4 to 7 hold Duration and 8 to 11
    // Fade_duration, both little-endian; the channel data follows from byte 12. ADest must have
    // room for the whole record.
    auto* d = reinterpret_cast<std::uint8_t*>(ADest);
    d[0] = AInfo.Used;
    d[1] = AInfo.Prev;
    d[2] = AInfo.Next;
    d[3] = AInfo.Show;
    qToLittleEndian(AInfo.Duration, d + 4);
    qToLittleEndian(AInfo.Fade_duration, d + 8);
    std::memcpy(d + 12, AInfo.Data.data(), AInfo.Data.size());
}

TSceneInfo SceneInfoFromBytes(const char* ASource) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(ASource);
    TSceneInfo r;
    r.Used = s[0];
    r.Prev = s[1];
    r.Next = s[2];
    r.Show = s[3];
    r.Duration = qFromLittleEndian<std::uint32_t>(s + 4);
    r.Fade_duration = qFromLittleEndian<std::uint32_t>(s + 8);
    std::memcpy(r.Data.data(), s + 12, r.Data.size());
    return r;
}

// For example, 2 shows and 3 scenes need 2 + 3 × SCENE_INFO_SIZE bytes. The arithmetic is in
// qint64, so large counts cannot overflow int. A negative count gives -1.
qint64 DMXBackupSize(int AShows, int AScenes) {
    if (AShows < 0 || AScenes < 0) return -1;
    return qint64(AShows) + qint64(AScenes) * SCENE_INFO_SIZE;
}

// The byte count must match exactly. The result is built in r and moved into AOut only on success,
// so a failed parse leaves AOut as it was.
bool ParseDMXBackup(const QByteArray& ABytes, int AShows, int AScenes, TDMXMemoryBackup& AOut,
                    QString& AError) {
    const qint64 expected = DMXBackupSize(AShows, AScenes);
    if (expected < 0) {
        AError = QStringLiteral("The device reports no valid memory size.");
        return false;
    }
    if (ABytes.size() != expected) {
        AError = QStringLiteral("The file is not a memory backup of this device: it holds %1 "
                                "bytes, a backup holds %2.")
                     .arg(ABytes.size())
                     .arg(expected);
        return false;
    }
    TDMXMemoryBackup r;
    r.ShowsInfo = ABytes.left(AShows);
    r.Scenes.reserve(static_cast<std::size_t>(AScenes));
    for (int i = 0; i < AScenes; ++i)
        r.Scenes.push_back(
            SceneInfoFromBytes(ABytes.constData() + AShows + qint64(i) * SCENE_INFO_SIZE));
    AOut = std::move(r);
    return true;
}

// Inverse of ParseDMXBackup. The sizes are not checked: the result is ShowsInfo followed by one
// record per scene.
QByteArray FormatDMXBackup(const TDMXMemoryBackup& ABackup) {
    QByteArray r = ABackup.ShowsInfo;
    const qsizetype at = r.size();
    r.resize(at + qsizetype(ABackup.Scenes.size()) * SCENE_INFO_SIZE);
    for (std::size_t i = 0; i < ABackup.Scenes.size(); ++i)
        SceneInfoToBytes(ABackup.Scenes[i], r.data() + at + qsizetype(i) * SCENE_INFO_SIZE);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Transfers

// The state of one backup or restore: which reply is awaited, what arrived, and how the
// transfer ends. Releases its progress ticket and its reply handlers whatever happens.
class TDMXStorageDelegateOSC::TTransfer {
public:
    // FKeep holds a reference to the controller for the whole transfer. The step count is at least
    // 1, so a device with no scenes still gets a ticket.
    TTransfer(TDMXStorageDelegateOSC& AOwner, int ASteps, const QString& ACaption)
        : FOwner(AOwner), FKeep(AOwner.Controller()) {
        Progress = GetProgressManager ? GetProgressManager() : IntfPtr<IProgressManager>();
        // Nothing limits the waits for the device: the operator must be able to end them, from
        // a window they can close (a manager without one keeps tickets nobody can cancel).
        if (Progress && CanOperatorInterruptProgress && CanOperatorInterruptProgress())
            Ticket = Progress->getTicket(
                std::max(ASteps, 1), [this] { Interrupted = true; }, ACaption);
        // Throwing here happens before FTransferring is set, and a throwing constructor runs no
        // destructor, so the flag stays false.
        if (Ticket < 0)
            throw Exception(QStringLiteral("The memory transfer cannot start: there is no "
                                           "progress window to interrupt it from."));
        FOwner.FTransferring = true;
    }
    // RemoveHandler does nothing for a handler that is not recorded, so removing handlers the
    // transfer already took off costs nothing.
    ~TTransfer() {
        GuardedCall("TDMXStorageDelegateOSC.EndTransfer", [&] {
            FOwner.RemoveHandler(DMXOSCFootprint(dfShowsInfo));
            FOwner.RemoveHandler(DMXOSCFootprint(dfSceneInfo));
            // An interruption has released every ticket already.
            if (Progress && Ticket >= 0 && !Interrupted) Progress->releaseTicket(Ticket);
        });
        FOwner.FTransferring = false;
    }
    TTransfer(const TTransfer&) = delete;
    TTransfer& operator=(const TTransfer&) = delete;

    // Clearing Received makes a reply that arrived for the previous request invisible to the next
    // wait.
    void Expect(int AScene) {
        Expected = AScene;
        Received = false;
    }
    // A scene request was sent and its reply has not come yet.
    bool Outstanding() const { return Expected >= 0 && !Received; }
    void Step() {
        if (Progress && Ticket >= 0 && !Interrupted) Progress->incTicket(Ticket, 1);
    }

    // The shows reply uses -2, below every scene number, so Outstanding never counts it and a
    // scene reply cannot satisfy it.
    static constexpr int ShowsReply = -2;
    int Expected = ShowsReply;
    bool Received = false;
    bool Interrupted = false;
    QString Error;
    QByteArray ShowsInfo;
    TSceneInfo Scene;
    IntfPtr<IProgressManager> Progress;
    int Ticket = -1;

private:
    TDMXStorageDelegateOSC& FOwner;
    IntfPtr<IInterface> FKeep; // the device stays while its memory is copied
};

// Processes events with no limit until the reply arrives, the operator interrupts, or a handler
// records an error. An interruption is reported ahead of an error.
void TDMXStorageDelegateOSC::WaitReply(TTransfer& ATransfer) {
    // No time-out: a device may take long over one page; the operator interrupts from the
    // progress window.
    WaitProcessingMessages(
        [&] { return ATransfer.Received || ATransfer.Interrupted || !ATransfer.Error.isEmpty(); },
        -1);
    if (ATransfer.Interrupted)
        throw Exception(QStringLiteral("The memory transfer was interrupted."));
    if (!ATransfer.Error.isEmpty()) throw Exception(ATransfer.Error);
}

namespace {

void CheckCanTransfer(bool ATransferring) {
    if (ATransferring)
        throw Exception(QStringLiteral("A memory transfer with this device is already running."));
}

} // namespace

// Both checks run before any handler is added. Every exception from WaitReply leaves through t's
// destructor, which removes the handlers and the ticket.
void TDMXStorageDelegateOSC::SaveCuesToStream(QIODevice& AStream) {
    CheckCanTransfer(FTransferring);
    TTransfer t(*this, FNScenes, QStringLiteral("Saving Memory"));
    TDMXMemoryBackup backup;

    AddHandler(DMXOSCFootprint(dfShowsInfo), [this, &t](IOSCServer*, IOSCMethod* m) {
        // Only the first show list, and only while it is awaited, is taken.
        if (t.Expected != TTransfer::ShowsReply || t.Received) return;
        IOSCParameter* p = m->Parameter(0);
        const QByteArray blob = p && p->ParamType() == opBlob ? p->AsBlob() : QByteArray();
        // A shorter list is an error. A longer one is cut to FNShows bytes.
        if (blob.size() < FNShows) {
            t.Error = QStringLiteral("The device sent a show list of %1 bytes instead of %2. "
                                     "The memory was not saved.")
                          .arg(blob.size())
                          .arg(FNShows);
            return;
        }
        t.ShowsInfo = blob.left(FNShows);
        t.Received = true;
    });
    t.Expect(TTransfer::ShowsReply);
    // The send result is ignored. A request the link loses leaves the wait open until the operator
    // interrupts.
    SendDMXMessage(DMXOSCFootprint(dfShowsInfoGet), {});
    WaitReply(t);
    backup.ShowsInfo = t.ShowsInfo;
    // Removed before the scene phase, so a late show list cannot reach a handler whose state has
    // moved on.
    RemoveHandler(DMXOSCFootprint(dfShowsInfo));

    AddHandler(DMXOSCFootprint(dfSceneInfo), [&t](IOSCServer*, IOSCMethod* m) {
        // The scene number of the reply is the device's own and is not compared with the
        // request; one request is outstanding at a time, and a reply that comes when none is
        // (a repeated answer) is dropped.
        if (!t.Outstanding()) return;
        // Parameter 0 is the scene number, and the channel data is the eighth parameter, at index
        // 7.
        IOSCParameter* blob = m->OSCParameterCount() >= 8 ? m->Parameter(7) : nullptr;
        const QByteArray data = blob && blob->ParamType() == opBlob ? blob->AsBlob() : QByteArray();
        // A blob shorter than 512 bytes is an error. Of a longer one, only the first Data.size()
        // bytes are copied.
        if (data.size() < DMX_CHANNELS) {
            t.Error = QStringLiteral("The device sent scene %1 with %2 channel values instead of "
                                     "512. The memory was not saved.")
                          .arg(t.Expected + 1)
                          .arg(data.size());
            return;
        }
        TSceneInfo s;
        // The numbers come in as ints, and the casts keep their low byte or low 32 bits.
        s.Used = static_cast<std::uint8_t>(m->Parameter(1)->AsInt());
        s.Prev = static_cast<std::uint8_t>(m->Parameter(2)->AsInt());
        s.Next = static_cast<std::uint8_t>(m->Parameter(3)->AsInt());
        s.Show = static_cast<std::uint8_t>(m->Parameter(4)->AsInt());
        s.Duration = static_cast<std::uint32_t>(m->Parameter(5)->AsInt());
        s.Fade_duration = static_cast<std::uint32_t>(m->Parameter(6)->AsInt());
        std::memcpy(s.Data.data(), data.constData(), s.Data.size());
        t.Scene = s;
        t.Received = true;
    });
    for (int i = 0; i < FNScenes; ++i) {
        t.Expect(i);
        // The request carries the 0-based index i, as the restore's set message does. Operator
        // messages show i + 1.
        SendInt(DMXOSCFootprint(dfSceneInfoGet), i);
        WaitReply(t);
        backup.Scenes.push_back(t.Scene);
        t.Step();
    }

    // Only a complete memory is written.
    const QByteArray bytes = FormatDMXBackup(backup);
    if (AStream.write(bytes) != bytes.size())
        throw Exception(
            QStringLiteral("Cannot write the memory backup: %1").arg(AStream.errorString()));
}

// CheckCanTransfer runs before anything is read, and the device is not touched until the whole
// file has parsed.
void TDMXStorageDelegateOSC::LoadCuesFromStream(QIODevice& AStream) {
    CheckCanTransfer(FTransferring);
    // The whole backup is read and checked before the device is touched.
    const qint64 expected = DMXBackupSize(FNShows, FNScenes);
    TDMXMemoryBackup backup;
    QString error;
    // Reading one byte more than a backup holds lets an oversized file fail the exact-size check.
    // For example, a file of expected + 5 bytes yields expected + 1 bytes and is rejected.
    const QByteArray bytes = expected >= 0 ? AStream.read(expected + 1) : QByteArray();
    if (!ParseDMXBackup(bytes, FNShows, FNScenes, backup, error))
        throw Exception(error + QStringLiteral(" The device memory was not changed."));

    TTransfer t(*this, FNScenes, QStringLiteral("Restoring Memory"));
    // The device is told to stop before its memory is overwritten.
    PlayMakeAction(paStop);
    // The device stops playing: so does the interface, or the console would go on showing
    // the show as running and a later play of that show would send nothing.
    if (FStorageInterface && FStorageInterface->ShowPlaying() != -1) {
        TDelegateUpdatingGuard updating(FStorageInterface);
        FStorageInterface->ShowStop();
    }

    // Any show-list message that arrives while one is awaited counts as the acknowledgement; its
    // content is not checked.
    AddHandler(DMXOSCFootprint(dfShowsInfo), [&t](IOSCServer*, IOSCMethod*) {
        if (t.Expected == TTransfer::ShowsReply) t.Received = true;
    });
    t.Expect(TTransfer::ShowsReply);
    SendDMXMessage(DMXOSCFootprint(dfShowsInfoSet), [&](IOSCMethod* m) {
        if (IOSCParameter* p = m->Parameter(0)) p->SetAsBlob(backup.ShowsInfo);
    });
    WaitReply(t);
    RemoveHandler(DMXOSCFootprint(dfShowsInfo));

    // Likewise, any scene message that arrives while a request is outstanding acknowledges it.
    AddHandler(DMXOSCFootprint(dfSceneInfo), [&t](IOSCServer*, IOSCMethod*) {
        if (t.Outstanding()) t.Received = true;
    });
    for (int i = 0; i < FNScenes; ++i) {
        const TSceneInfo& s = backup.Scenes[static_cast<std::size_t>(i)];
        t.Expect(i);
        SendDMXMessage(DMXOSCFootprint(dfSceneInfoSet), [&](IOSCMethod* m) {
            // The argument order is the scene index, the four bytes, then both durations. The
            // durations are cast to int to fit the integer arguments.
            const int values[7] = {i,
                                   s.Used,
                                   s.Prev,
                                   s.Next,
                                   s.Show,
                                   static_cast<int>(s.Duration),
                                   static_cast<int>(s.Fade_duration)};
            for (int k = 0; k < 7; ++k)
                if (IOSCParameter* p = m->Parameter(k)) p->SetAsInt(values[k]);
            if (IOSCParameter* p = m->Parameter(7))
                p->SetAsBlob(QByteArray(reinterpret_cast<const char*>(s.Data.data()),
                                        static_cast<qsizetype>(s.Data.size())));
        });
        // When i scenes are done, 0 to i - 1, the message names them 1-based. For example, a
        // failure at i = 3 adds "Scenes 1 to 3 were restored."
        try {
            WaitReply(t);
        } catch (const Exception& e) {
            throw Exception(e.Message() + QStringLiteral(" Scenes 1 to %1 were restored.").arg(i));
        }
        t.Step();
    }
}

// ---------------------------------------------------------------------------------------------
// The delegate

TDMXStorageDelegateOSC::TDMXStorageDelegateOSC(IInterface* AController, IOSCServer* AOSCServer,
                                               int ANScenes, int ANShows)
    : TDMXOSCDelegate(AController, AOSCServer), FNScenes(std::max(0, ANScenes)),
      FNShows(std::max(0, ANShows)) {}

// The base calls CreateOSCMethods, which resolves to this class's override, so the storage
// handlers are registered before FStorageInterface is set. Until then the report handlers return
// early.
void TDMXStorageDelegateOSC::ControllerConstructed() {
    TDMXOSCDelegate::ControllerConstructed();
    FStorageInterface = QueryWeak<IDMXStorageInterface>(Controller());
}

// Cleared before the base takes the handlers off, so any report in between returns early instead
// of reaching the storage interface.
void TDMXStorageDelegateOSC::ControllerDestroying() {
    FStorageInterface = nullptr;
    TDMXOSCDelegate::ControllerDestroying();
}

// Base DMX handlers first, then the seven storage report handlers.
void TDMXStorageDelegateOSC::CreateOSCMethods() {
    TDMXOSCDelegate::CreateOSCMethods();
    AddHandler(DMXOSCFootprint(dfSetFade),
               [this](IOSCServer*, IOSCMethod* m) { DoFadeMessage(m); });
    AddHandler(DMXOSCFootprint(dfSetStand),
               [this](IOSCServer*, IOSCMethod* m) { DoStandMessage(m); });
    AddHandler(DMXOSCFootprint(dfEditScene),
               [this](IOSCServer*, IOSCMethod* m) { DoEditSceneMessage(m); });
    AddHandler(DMXOSCFootprint(dfEditShow),
               [this](IOSCServer*, IOSCMethod* m) { DoEditShowMessage(m); });
    AddHandler(DMXOSCFootprint(dfGoLive),
               [this](IOSCServer*, IOSCMethod* m) { DoGoLiveMessage(m); });
    AddHandler(DMXOSCFootprint(dfPlayShowScene),
               [this](IOSCServer*, IOSCMethod* m) { DoShowSceneMessage(m); });
    AddHandler(DMXOSCFootprint(dfShowSpeed),
               [this](IOSCServer*, IOSCMethod* m) { DoShowSpeedMessage(m); });
}

namespace {

// A show or scene number of the device (1-based, its low byte taken as signed) made 0-based;
// -1 (none) stays -1.
int DeviceNumber(IOSCParameter* AParameter) {
    // 0xFF is read as -1 and stays -1. 3 becomes 2. 0 also becomes -1, and 200 is read as -56 and
    // becomes -57.
    const int n = static_cast<std::int8_t>(AParameter->AsInt() & 0xFF);
    return n == -1 ? -1 : n - 1;
}

} // namespace

// Each report needs parameter 0 and the storage interface, and its body runs under the
// DelegateUpdating guard.
#define KORVEL_STORAGE_REPORT(Name, Body)                                                          \
    void TDMXStorageDelegateOSC::Name(IOSCMethod* AMethod) {                                       \
        IOSCParameter* p = AMethod ? AMethod->Parameter(0) : nullptr;                              \
        if (!FStorageInterface || !p) return;                                                      \
        TDelegateUpdatingGuard updating(FStorageInterface);                                        \
        Body;                                                                                      \
    }

KORVEL_STORAGE_REPORT(DoFadeMessage, FStorageInterface->SetSceneEditingFade(p->AsFloat()))
KORVEL_STORAGE_REPORT(DoStandMessage, FStorageInterface->SetSceneEditingStand(p->AsFloat()))
KORVEL_STORAGE_REPORT(DoShowSpeedMessage, FStorageInterface->SetShowSpeed(p->AsFloat()))
KORVEL_STORAGE_REPORT(DoGoLiveMessage, FStorageInterface->SetLiveMode((p->AsInt() & 0xFF) != 0))
KORVEL_STORAGE_REPORT(DoShowSceneMessage, FStorageInterface->SetSceneCurrent(DeviceNumber(p)))
KORVEL_STORAGE_REPORT(DoEditSceneMessage, if (FStorageInterface->EditMode())
                                              FStorageInterface->EditScene(DeviceNumber(p)))
KORVEL_STORAGE_REPORT(DoEditShowMessage, if (FStorageInterface->EditMode())
                                             FStorageInterface->EditShow(DeviceNumber(p)))

#undef KORVEL_STORAGE_REPORT

void TDMXStorageDelegateOSC::GetShowsScenesCount(int& AShows, int& AScenes) {
    AShows = FNShows;
    AScenes = FNScenes;
}

// 0-based to device numbering: show 0 is sent as 1.
void TDMXStorageDelegateOSC::PlayShow(int AShow, bool AStopAndGo) {
    SendInt(DMXOSCFootprint(AStopAndGo ? dfPlayShowStpGo : dfPlayShow), AShow + 1);
}

void TDMXStorageDelegateOSC::PlayScene(int AScene) {
    SendInt(DMXOSCFootprint(dfPlayScene), AScene + 1);
}

// Each action sends 1.0, the value the device treats as execute.
void TDMXStorageDelegateOSC::PlayMakeAction(TPlayAction AAction) {
    switch (AAction) {
    case paStop:
        SendFloat(DMXOSCFootprint(dfShowStop), 1.0f);
        break;
    case paNext:
        SendFloat(DMXOSCFootprint(dfShowNext), 1.0f);
        break;
    case paPrev:
        SendFloat(DMXOSCFootprint(dfShowPrev), 1.0f);
        break;
    }
}

void TDMXStorageDelegateOSC::ClearMemory() {
    SendFloat(DMXOSCFootprint(dfClearMem), 1.0f);
}

void TDMXStorageDelegateOSC::SetEditMode(bool Value) {
    // Entering edit mode needs no message; leaving it hands the output back to the program.
    if (!Value) SendDMXMessage(DMXOSCFootprint(dfProgramming), {});
}

void TDMXStorageDelegateOSC::SetLiveMode(bool Value) {
    SendFloat(DMXOSCFootprint(dfGoLive), Value ? 1.0f : 0.0f);
}

void TDMXStorageDelegateOSC::EditShow(int AShow) {
    SendInt(DMXOSCFootprint(dfEditShow), AShow + 1);
}

void TDMXStorageDelegateOSC::EditScene(int AScene) {
    SendInt(DMXOSCFootprint(dfEditScene), AScene + 1);
}

// Rec carries no argument. The other actions send 1.0 as their execute value.
void TDMXStorageDelegateOSC::EditMakeAction(TEditAction AAction) {
    switch (AAction) {
    case eaRec:
        SendDMXMessage(DMXOSCFootprint(dfEditRec), {});
        break;
    case eaAddScene:
        SendFloat(DMXOSCFootprint(dfEditAddScene), 1.0f);
        break;
    case eaDelScene:
        SendFloat(DMXOSCFootprint(dfEditDelScene), 1.0f);
        break;
    case eaNext:
        SendFloat(DMXOSCFootprint(dfEditNext), 1.0f);
        break;
    case eaPrev:
        SendFloat(DMXOSCFootprint(dfEditPrev), 1.0f);
        break;
    case eaDelShow:
        SendFloat(DMXOSCFootprint(dfEditDelShow), 1.0f);
        break;
    }
}

// The value is passed through unchanged; the device takes the fade and stand times in ms.
void TDMXStorageDelegateOSC::EditSetParameter(TEditParameter AParameter, float AValue) {
    switch (AParameter) {
    case epSceneFade:
        SendFloat(DMXOSCFootprint(dfSetFade), AValue);
        break;
    case epSceneStand:
        SendFloat(DMXOSCFootprint(dfSetStand), AValue);
        break;
    case epShowSpeed:
        SendFloat(DMXOSCFootprint(dfShowSpeed), AValue);
        break;
    }
}

// The factory is a non-const std::function, so it can be reassigned. Negative counts passed to it
// become 0 in the constructor.
std::function<IntfPtr<IDMXStorageInterfaceDelegate>(IInterface*, IOSCServer*, int, int)>
    CreateDMXStorageDelegateOSC = [](IInterface* AController, IOSCServer* AOSCServer, int ANScenes,
                                     int ANShows) {
        return IntfPtr<IDMXStorageInterfaceDelegate>(
            TIaAObject::Create<TDMXStorageDelegateOSC>(AController, AOSCServer, ANScenes, ANShows));
    };

} // namespace korvel
