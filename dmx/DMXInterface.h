// The three DMX interface classes: a named output, a 512-channel universe with master,
// blackout and active flag, and a universe whose device keeps shows and scenes.
//
// Changes travel both ways through the same setters. The console writes and the value goes
// to the delegate; a delegate that learns a change from its device sets DelegateUpdating,
// writes, and clears it: the change then goes to OnDMXChanged / OnEditParamsChange instead
// and nothing is echoed back to the device.
#pragma once

#include "dmx/Intf.DMX.h"

#include <array>

namespace korvel {

class TDMXNamedInterface : public TIaAObject, public virtual IDMXNamedInterface {
    KORVEL_INTERFACES(TIaAObject, IDMXNamedInterface)
public:
    // The named delegate is the device object that owns the interface; it becomes the
    // controller, so queries this object cannot answer go to the device.
    explicit TDMXNamedInterface(IDMXNamedInterfaceDelegate* ANamedDelegate);

    QString Name() override;
    void SetName(const QString& Value) override;
    QString HardwareID() override;

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

    // Weak: the named delegate is this object's controller, whose count this object shares.
    IDMXNamedInterfaceDelegate* FDMXNamedInterfacedDelegate = nullptr;
};

class TDMXInterface : public TDMXNamedInterface, public virtual IDMXInterface {
    KORVEL_INTERFACES(TDMXNamedInterface, IDMXInterface)
public:
    explicit TDMXInterface(IDMXInterfaceDelegate* ADelegate);

    std::uint8_t getDMXCh(int Index) override;
    void setDMXCh(int Index, int Value) override;
    QByteArray DMX() override;
    void SetDMX(const QByteArray& Value) override;
    std::uint8_t DMXMaster() override { return FDMXMaster; }
    void SetDMXMaster(std::uint8_t Value) override;
    bool Active() override { return FActive; }
    void SetActive(bool Value) override;
    bool BlackOut() override { return FBlackOut; }
    void SetBlackOut(bool Value) override;
    bool DelegateUpdating() override { return FDelegateUpdating; }
    void SetDelegateUpdating(bool Value) override { FDelegateUpdating = Value; }
    TDMXReceivedChange OnDMXChanged() override { return FOnDMXChanged; }
    void SetOnDMXChanged(TDMXReceivedChange Value) override { FOnDMXChanged = std::move(Value); }
    IDMXInterfaceDelegate* DMXInterfaceDelegate() override { return FDelegate; }
    void SetDMXInterfaceDelegate(IDMXInterfaceDelegate* Value) override { FDelegate = Value; }
    void SetAllZero() override;
    void SetAllFull() override;

    // Written by the device models, read nowhere.
    int UniverseNumber() const { return FUniverseNumber; }
    void SetUniverseNumber(int Value) { FUniverseNumber = Value; }

protected:
    void DoDMXChange(int Index, int Value);
    virtual void DoBlackOutChange();
    void SetAllTo(std::uint8_t Value);

    std::array<std::uint8_t, DMX_CHANNELS> FDMXCh{};
    bool FActive = false;
    IDMXInterfaceDelegate* FDelegate = nullptr; // plain reference, no count
    int FUniverseNumber = 0;
    TDMXReceivedChange FOnDMXChanged;
    std::uint8_t FDMXMaster = 0;
    bool FDelegateUpdating = false;
    bool FBlackOut = false;
};

class TDMXStorageInterface : public TDMXInterface, public virtual IDMXStorageInterface {
    KORVEL_INTERFACES(TDMXInterface, IDMXStorageInterface)
public:
    explicit TDMXStorageInterface(IDMXInterfaceDelegate* ADelegate);

    int ScenesCount() override { return FScenesCount; }
    int ShowCount() override { return FShowsCount; }
    int ShowPlaying() override { return FShowPlaying; }
    bool ShowPlayingStopAndGo() override { return FShowPlayingStopGo; }
    float ShowSpeed() override { return FShowSpeed; }
    void SetShowSpeed(float Value) override;
    int ShowEditing() override { return FShowEditing; }
    int SceneCurrent() override { return FSceneCurrent; }
    void SetSceneCurrent(int Value) override;
    float SceneEditingStand() override { return FSceneStand; }
    void SetSceneEditingStand(float Value) override;
    float SceneEditingFade() override { return FSceneFade; }
    void SetSceneEditingFade(float Value) override;
    bool LiveMode() override { return FLiveMode; }
    void SetLiveMode(bool Value) override;
    bool EditMode() override { return FEditMode; }
    void SetEditMode(bool Value) override;
    TStorageNotifyEvent OnEditParamsChange() override { return FOnEditParamsChange; }
    void SetOnEditParamsChange(TStorageNotifyEvent Value) override {
        FOnEditParamsChange = std::move(Value);
    }
    TStorageNotifyEvent OnPlayStateChange() override { return FOnPlayStateChange; }
    void SetOnPlayStateChange(TStorageNotifyEvent Value) override {
        FOnPlayStateChange = std::move(Value);
    }
    void ShowPlay(int AShow, bool AStopAndGo) override;
    void ShowStop() override;
    void ShowNext() override;
    void ShowPrev() override;
    void ScenePlay(int AScene) override;
    void EditShow(int AShow) override;
    void EditScene(int AScene) override;
    void EditRec() override;
    void EditAddScene() override;
    void EditDelScene() override;
    void EditNextScene() override;
    void EditPrevScene() override;
    void EditDelShow() override;
    void ClearMemory() override;
    void SaveCuesToStream(QIODevice& AStream) override;
    void LoadCuesFromStream(QIODevice& AStream) override;
    void SaveCuesToFile(const QString& AFileName) override;
    void LoadCuesFromFile(const QString& AFileName) override;
    // The storage delegate follows the delegate (none once the delegate has gone).
    void SetDMXInterfaceDelegate(IDMXInterfaceDelegate* Value) override;

protected:
    void AfterConstructionSafe() override;

private:
    // The storage delegate, when there is one and the change did not come from it.
    IDMXStorageInterfaceDelegate* Outgoing() const {
        return FDelegateUpdating ? nullptr : FStorageDelegate;
    }
    void EditParamsChanged();
    // Stores the playing show; true when that changed it.
    bool StorePlayState(int AShow, bool AStopAndGo);
    void PlayStateChanged();
    void EditAction(TEditAction AAction, bool ACondition);
    bool ShowInRange(int s) const { return s >= 0 && s < FShowsCount; }
    bool SceneInRange(int n) const { return n >= 0 && n < FScenesCount; }

    TStorageNotifyEvent FOnEditParamsChange;
    TStorageNotifyEvent FOnPlayStateChange;
    IDMXStorageInterfaceDelegate* FStorageDelegate = nullptr; // plain reference
    int FShowEditing = -1;
    int FSceneCurrent = -1;
    float FSceneStand = 0;
    float FSceneFade = 0;
    bool FShowPlayingStopGo = false;
    int FShowPlaying = -1;
    bool FLiveMode = false;
    float FShowSpeed = 0;
    int FShowsCount = 0;
    int FScenesCount = 0;
    bool FEditMode = false;
};

} // namespace korvel
