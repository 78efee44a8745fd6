/*
 * Implements three layers of DMX interface. The named interface forwards its name and hardware ID
 * to a delegate and registers with the DMX output for its lifetime. The channel interface keeps
 * the levels and the master and reports each change to the delegate, or to the OnDMXChanged
 * listener while the delegate is itself applying device state (FDelegateUpdating). The storage
 * interface keeps play and edit state locally: operator requests are checked against that state
 * and then sent to the device, while device reports set the state and notify listeners.
 * Replaceable factory functions at the end build each kind.
 */
#include "dmx/DMXInterface.h"

#include "dmx/DMXOutput.h"
#include "foundation/SafeCall.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace korvel {

namespace {

// When this yields null, Name and HardwareID answer an empty text and SetName does nothing.
IDMXNamedInterfaceDelegate* NamedDelegateOf(IDMXInterfaceDelegate* ADelegate) {
    return QueryWeak<IDMXNamedInterfaceDelegate>(ADelegate);
}

// Only an upcast: the named delegate becomes the controller given to TIaAObject.
IInterface* ControllerOf(IDMXNamedInterfaceDelegate* ANamed) {
    return ANamed;
}

// Clamps before narrowing, so 300 gives 255 and -5 gives 0 instead of wrapping around.
std::uint8_t ToByte(int Value) {
    return static_cast<std::uint8_t>(std::clamp(Value, 0, 255));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TDMXNamedInterface

TDMXNamedInterface::TDMXNamedInterface(IDMXNamedInterfaceDelegate* ANamedDelegate)
    : TIaAObject(ControllerOf(ANamedDelegate)), FDMXNamedInterfacedDelegate(ANamedDelegate) {}

QString TDMXNamedInterface::Name() {
    return FDMXNamedInterfacedDelegate ? FDMXNamedInterfacedDelegate->GetName() : QString();
}

void TDMXNamedInterface::SetName(const QString& Value) {
    if (FDMXNamedInterfacedDelegate) FDMXNamedInterfacedDelegate->SetName(Value);
}

QString TDMXNamedInterface::HardwareID() {
    return FDMXNamedInterfacedDelegate ? FDMXNamedInterfacedDelegate->GetHardwareID() : QString();
}

// Registers only once the base construction has finished, and unregisters before the base teardown
// starts.
void TDMXNamedInterface::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    if (TDMXOutput* out = GetDMXOutput()) out->AddDMXInterface(this);
}

void TDMXNamedInterface::BeforeDestruction() {
    if (TDMXOutput* out = GetDMXOutput()) out->RemoveDMXInterface(this);
    TIaAObject::BeforeDestruction();
}

// ---------------------------------------------------------------------------------------------
// TDMXInterface

TDMXInterface::TDMXInterface(IDMXInterfaceDelegate* ADelegate)
    : TDMXNamedInterface(NamedDelegateOf(ADelegate)), FDelegate(ADelegate) {}

// An inactive interface reports nothing. A change made from this side goes to the device's
// delegate; a change the delegate itself is applying goes to the listener instead, so it is not
// echoed back to the device.
void TDMXInterface::DoDMXChange(int Index, int Value) {
    if (!FActive) return;
    if (!FDelegateUpdating) {
        if (FDelegate) FDelegate->ChangedDMX(Index, Value);
    } else if (FOnDMXChanged) {
        FOnDMXChanged(Index, ToByte(Value));
    }
}

void TDMXInterface::DoBlackOutChange() {
    if (!FDelegateUpdating && FDelegate) FDelegate->ChangedBlackOut();
}

// Only channel and master indexes read back; All, Array or any other index reads 0.
std::uint8_t TDMXInterface::getDMXCh(int Index) {
    if (Index == DMX_INDEX_MASTER) return FDMXMaster;
    if (Index >= 0 && Index < DMX_CHANNELS) return FDMXCh[static_cast<std::size_t>(Index)];
    return 0;
}

void TDMXInterface::setDMXCh(int Index, int Value) {
    // Indexes come from the network too: anything but a channel, the master or "all" is
    // ignored.
    const std::uint8_t v = ToByte(Value);
    if (Index >= 0 && Index < DMX_CHANNELS) {
        FDMXCh[static_cast<std::size_t>(Index)] = v;
        DoDMXChange(Index, v);
    } else if (Index == DMX_INDEX_MASTER) {
        SetDMXMaster(v);
    } else if (Index == DMX_INDEX_ALL) {
        FDMXCh.fill(v);
        DoDMXChange(DMX_INDEX_ALL, v);
    }
}

// Blackout only masks what is read here; the stored levels stay, so they come back when blackout
// ends.
QByteArray TDMXInterface::DMX() {
    if (FBlackOut) return QByteArray(DMX_CHANNELS, '\0');
    return QByteArray(reinterpret_cast<const char*>(FDMXCh.data()), DMX_CHANNELS);
}

// A shorter array updates only the leading channels and leaves the rest as they were; extra bytes
// are dropped. One Array report with value 0 follows.
void TDMXInterface::SetDMX(const QByteArray& Value) {
    const auto n = std::min<qsizetype>(Value.size(), DMX_CHANNELS);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(Value.constData()), n, FDMXCh.begin());
    DoDMXChange(DMX_INDEX_ARRAY, 0);
}

void TDMXInterface::SetDMXMaster(std::uint8_t Value) {
    FDMXMaster = Value;
    // Reported also when unchanged: the device may have missed the last one.
    DoDMXChange(DMX_INDEX_MASTER, Value);
}

// Becoming active makes this the output's active interface; going inactive hands null to the
// output.
void TDMXInterface::SetActive(bool Value) {
    if (Value == FActive) return;
    FActive = Value;
    if (TDMXOutput* out = GetDMXOutput()) {
        IDMXInterface* self = this;
        out->SetActiveDMXInterface(Value ? self : nullptr);
    }
    if (!FDelegateUpdating && FDelegate) FDelegate->ChangedActive();
}

void TDMXInterface::SetBlackOut(bool Value) {
    if (Value == FBlackOut) return;
    FBlackOut = Value;
    DoBlackOutChange();
}

void TDMXInterface::SetAllTo(std::uint8_t Value) {
    FDMXCh.fill(Value);
    DoDMXChange(DMX_INDEX_ALL, Value);
}

void TDMXInterface::SetAllZero() {
    SetAllTo(0);
}
void TDMXInterface::SetAllFull() {
    SetAllTo(255);
}

// ---------------------------------------------------------------------------------------------
// TDMXStorageInterface

TDMXStorageInterface::TDMXStorageInterface(IDMXInterfaceDelegate* ADelegate)
    : TDMXInterface(ADelegate) {}

// The storage delegate is looked up after base construction. The show and scene counts are asked
// for only here; a later SetDMXInterfaceDelegate does not refresh them.
void TDMXStorageInterface::AfterConstructionSafe() {
    TDMXInterface::AfterConstructionSafe();
    FStorageDelegate = QueryWeak<IDMXStorageInterfaceDelegate>(FDelegate);
    if (FStorageDelegate) FStorageDelegate->GetShowsScenesCount(FShowsCount, FScenesCount);
}

void TDMXStorageInterface::SetDMXInterfaceDelegate(IDMXInterfaceDelegate* Value) {
    TDMXInterface::SetDMXInterfaceDelegate(Value);
    FStorageDelegate = Value ? QueryWeak<IDMXStorageInterfaceDelegate>(Value) : nullptr;
}

void TDMXStorageInterface::EditParamsChanged() {
    if (FOnEditParamsChange) FOnEditParamsChange(this);
}

// Returns whether anything changed. A stop always records plain play: with show 3 playing
// stop-and-go, StorePlayState(-1, true) stores -1 and false and returns true, and a second stop
// returns false.
bool TDMXStorageInterface::StorePlayState(int AShow, bool AStopAndGo) {
    if (AShow == -1) AStopAndGo = false;
    if (AShow == FShowPlaying && AStopAndGo == FShowPlayingStopGo) return false;
    FShowPlaying = AShow;
    FShowPlayingStopGo = AStopAndGo;
    return true;
}

void TDMXStorageInterface::PlayStateChanged() {
    // A copy: the listener may bind another one meanwhile.
    if (const TStorageNotifyEvent listener = FOnPlayStateChange) listener(this);
}

void TDMXStorageInterface::ShowPlay(int AShow, bool AStopAndGo) {
    if (!ShowInRange(AShow)) return;
    // Playing already, as asked, or stop-and-go where plain play is asked (the operator's
    // stepping is not taken away): nothing to send. Asked for stop-and-go while it plays
    // without, it starts again stop-and-go, or Prev and Next would step nothing.
    if (AShow == FShowPlaying && (FShowPlayingStopGo || !AStopAndGo)) return;
    auto* d = Outgoing();
    // Example: with show 2 playing plainly, ShowPlay(2, true) gets here, so a stop goes out and
    // then PlayShow(2, true); with show 2 playing stop-and-go, ShowPlay(2, false) has already
    // returned.
    if (FShowPlaying != -1 && d) d->PlayMakeAction(paStop);
    FSceneCurrent = -1;
    FShowEditing = -1;
    // The listeners see one change, from the old show straight to the new one.
    StorePlayState(AShow, AStopAndGo);
    if (d) d->PlayShow(AShow, AStopAndGo);
    // Listeners are told even without an outgoing delegate, because the local state has changed.
    PlayStateChanged();
}

void TDMXStorageInterface::ShowStop() {
    const bool changed = StorePlayState(-1, false);
    // Sent also while the interface knows of no show: the device may play one all the same
    // (it came back, and this is a new interface that knows nothing of it), and a stop to a
    // device that plays nothing is harmless.
    if (auto* d = Outgoing()) d->PlayMakeAction(paStop);
    if (changed) PlayStateChanged();
}

// Stepping is sent only during stop-and-go play; in any other state the request is dropped.
void TDMXStorageInterface::ShowNext() {
    if (FShowPlaying == -1 || !FShowPlayingStopGo) return;
    if (auto* d = Outgoing()) d->PlayMakeAction(paNext);
}

void TDMXStorageInterface::ShowPrev() {
    if (FShowPlaying == -1 || !FShowPlayingStopGo) return;
    if (auto* d = Outgoing()) d->PlayMakeAction(paPrev);
}

// Playing a scene clears the edit selection but leaves the show play state as it was.
void TDMXStorageInterface::ScenePlay(int AScene) {
    if (!SceneInRange(AScene)) return;
    FSceneCurrent = -1;
    FShowEditing = -1;
    if (auto* d = Outgoing()) d->PlayScene(AScene);
}

// A device report takes the show unchecked and only notifies listeners. An operator's request must
// be in range, with no show playing and a different show, and goes to the storage delegate.
void TDMXStorageInterface::EditShow(int AShow) {
    if (!FEditMode) return;
    if (FDelegateUpdating) {
        FShowEditing = AShow;
        EditParamsChanged();
        return;
    }
    if (!ShowInRange(AShow) || FShowPlaying != -1 || AShow == FShowEditing) return;
    FSceneCurrent = -1;
    FShowEditing = AShow;
    if (FStorageDelegate) FStorageDelegate->EditShow(AShow);
}

void TDMXStorageInterface::EditScene(int AScene) {
    if (!FEditMode) return;
    if (FDelegateUpdating) {
        FSceneCurrent = AScene;
        EditParamsChanged();
        return;
    }
    // For the same reason as EditShow, selecting a scene drops any show being edited.
    if (!SceneInRange(AScene) || FShowPlaying != -1 || AScene == FSceneCurrent) return;
    FSceneCurrent = AScene;
    FShowEditing = -1;
    if (FStorageDelegate) FStorageDelegate->EditScene(AScene);
}

// An action is sent only in edit mode and when its condition holds: Rec needs a scene or a show
// selected, deleting a scene needs a current scene, and the rest need a show being edited.
void TDMXStorageInterface::EditAction(TEditAction AAction, bool ACondition) {
    if (!FEditMode || !ACondition) return;
    if (auto* d = Outgoing()) d->EditMakeAction(AAction);
}

void TDMXStorageInterface::EditRec() {
    EditAction(eaRec, FSceneCurrent != -1 || FShowEditing != -1);
}
void TDMXStorageInterface::EditAddScene() {
    EditAction(eaAddScene, FShowEditing != -1);
}
void TDMXStorageInterface::EditDelScene() {
    EditAction(eaDelScene, FSceneCurrent != -1);
}
void TDMXStorageInterface::EditNextScene() {
    EditAction(eaNext, FShowEditing != -1);
}
void TDMXStorageInterface::EditPrevScene() {
    EditAction(eaPrev, FShowEditing != -1);
}
void TDMXStorageInterface::EditDelShow() {
    EditAction(eaDelShow, FShowEditing != -1);
}

// Unlike SetLiveMode, this sends outward without looking at FDelegateUpdating.
void TDMXStorageInterface::SetEditMode(bool Value) {
    if (Value == FEditMode) return;
    FEditMode = Value;
    if (auto* d = Outgoing()) d->SetEditMode(Value);
}

void TDMXStorageInterface::SetLiveMode(bool Value) {
    if (Value == FLiveMode) return;
    FLiveMode = Value;
    if (FDelegateUpdating)
        EditParamsChanged();
    else if (FStorageDelegate)
        FStorageDelegate->SetLiveMode(Value);
}

void TDMXStorageInterface::SetSceneCurrent(int Value) {
    // Only the device says which scene is current.
    if (!FDelegateUpdating) return;
    FSceneCurrent = Value;
    EditParamsChanged();
}

// Stand and fade are passed on even when unchanged, unlike show speed below.
void TDMXStorageInterface::SetSceneEditingStand(float Value) {
    FSceneStand = Value;
    if (FDelegateUpdating)
        EditParamsChanged();
    else if (FStorageDelegate)
        FStorageDelegate->EditSetParameter(epSceneStand, Value);
}

void TDMXStorageInterface::SetSceneEditingFade(float Value) {
    FSceneFade = Value;
    if (FDelegateUpdating)
        EditParamsChanged();
    else if (FStorageDelegate)
        FStorageDelegate->EditSetParameter(epSceneFade, Value);
}

// An exact float comparison: only an identical value is skipped.
void TDMXStorageInterface::SetShowSpeed(float Value) {
    if (Value == FShowSpeed) return;
    FShowSpeed = Value;
    if (FDelegateUpdating)
        EditParamsChanged();
    else if (FStorageDelegate)
        FStorageDelegate->EditSetParameter(epShowSpeed, Value);
}

void TDMXStorageInterface::ClearMemory() {
    if (auto* d = Outgoing()) d->ClearMemory();
}

void TDMXStorageInterface::SaveCuesToStream(QIODevice& AStream) {
    if (FStorageDelegate) FStorageDelegate->SaveCuesToStream(AStream);
}

void TDMXStorageInterface::LoadCuesFromStream(QIODevice& AStream) {
    if (FStorageDelegate) FStorageDelegate->LoadCuesFromStream(AStream);
}

void TDMXStorageInterface::SaveCuesToFile(const QString& AFileName) {
    // Nothing to write (the device's delegate has gone): the file, maybe a good backup, stays.
    if (!FStorageDelegate)
        throw Exception(QStringLiteral("The device is no longer there: the memory was not saved "
                                       "and \"%1\" was left as it was.")
                            .arg(AFileName));
    // Written beside the old file and put in its place only when complete: a failure half
    // way never leaves a truncated backup where a good one was.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(
            QStringLiteral("Cannot create file \"%1\": %2").arg(AFileName, file.errorString()));
    // If the delegate raises, commit is never reached, and QSaveFile discards the partial file
    // when it goes out of scope.
    SaveCuesToStream(file);
    // commit reports a failed write or a failure to put the new file in place of the old one.
    if (!file.commit())
        throw Exception(
            QStringLiteral("Cannot write file \"%1\": %2").arg(AFileName, file.errorString()));
}

void TDMXStorageInterface::LoadCuesFromFile(const QString& AFileName) {
    if (!FStorageDelegate)
        throw Exception(QStringLiteral("The device is no longer there: \"%1\" was not restored.")
                            .arg(AFileName));
    // Only the open is checked here; reading and checking the contents is left to the delegate's
    // LoadCuesFromStream.
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open file \"%1\": %2").arg(AFileName, file.errorString()));
    LoadCuesFromStream(file);
}

// ---------------------------------------------------------------------------------------------
// Factory routines

std::function<IntfPtr<IDMXNamedInterface>(IDMXNamedInterfaceDelegate*)> CreateDMXNamedInterface =
    [](IDMXNamedInterfaceDelegate* ADelegate) -> IntfPtr<IDMXNamedInterface> {
    // The factories are non-const std::function objects, so each can be replaced; the defaults
    // build the concrete class through TIaAObject::Create.
    return TIaAObject::Create<TDMXNamedInterface>(ADelegate);
};

std::function<IntfPtr<IDMXInterface>(IDMXInterfaceDelegate*)> CreateDMXInterface =
    [](IDMXInterfaceDelegate* ADelegate) -> IntfPtr<IDMXInterface> {
    return TIaAObject::Create<TDMXInterface>(ADelegate);
};

std::function<IntfPtr<IDMXStorageInterface>(IDMXInterfaceDelegate*)> CreateDMXStorageInterface =
    [](IDMXInterfaceDelegate* ADelegate) -> IntfPtr<IDMXStorageInterface> {
    return TIaAObject::Create<TDMXStorageInterface>(ADelegate);
};

} // namespace korvel
