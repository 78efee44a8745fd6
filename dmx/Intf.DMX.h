// The DMX universe as the consoles and the output delegates see it: interfaces, events and
// the factory routines that create interfaces and delegates.
//
// Channel indexes (getDMXCh, setDMXCh, ChangedDMX, OnDMXChanged): 0..511 are the channels
// (channel number minus one), -1 the master, -2 "the whole array was replaced", -3 "every
// channel was set to one value".
#pragma once

#include "foundation/System.IntfClasses.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace korvel {

inline constexpr int DMX_CHANNELS = 512;
inline constexpr int DMX_INDEX_MASTER = -1;
inline constexpr int DMX_INDEX_ARRAY = -2;
inline constexpr int DMX_INDEX_ALL = -3;

enum TPlayAction { paStop, paNext, paPrev };
enum TEditAction { eaRec, eaAddScene, eaDelScene, eaNext, eaPrev, eaDelShow };
enum TEditParameter { epSceneFade, epSceneStand, epShowSpeed };
enum TDMXInterfaceEvent { deAdded, deRemoved };

class TDMXOutput;
class IDMXNamedInterface;
class IDMXStorageInterface;

using TDMXReceivedChange = std::function<void(int AChannel, int AValue)>;
using TInterfaceChangeEvent = std::function<void(TDMXOutput* Sender, IDMXNamedInterface* AInterface,
                                                 TDMXInterfaceEvent AEvent)>;
using TOutputNotifyEvent = std::function<void(TDMXOutput* Sender)>;
using TStorageNotifyEvent = std::function<void(IDMXStorageInterface* Sender)>;

class IDMXNamedInterface : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{DF5671A9-08AB-49AB-97DD-A43595EBE804}");
    virtual QString Name() = 0;
    virtual void SetName(const QString& Value) = 0;
    virtual QString HardwareID() = 0;
};

// Implemented by the device objects that own an interface.
class IDMXNamedInterfaceDelegate : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{D75EA31C-D020-47F2-B1E8-8D204FBF2CEB}");
    virtual QString GetName() = 0;
    virtual void SetName(const QString& Value) = 0;
    virtual QString GetHardwareID() = 0;
};

// The output path of an interface (Art-Net, USB DMX widget or OSC).
class IDMXInterfaceDelegate : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{F52BF8B3-5110-4AD4-8D1D-C5DC2B834498}");
    virtual void ChangedDMX(int Index, int Value) = 0;
    virtual void ChangedActive() = 0;
    virtual void ChangedBlackOut() = 0;
};

class IDMXInterface : public virtual IDMXNamedInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{418F6613-DE45-46DD-A9A1-1879F65E7BD7}");
    virtual std::uint8_t getDMXCh(int Index) = 0;
    virtual void setDMXCh(int Index, int Value) = 0;
    // A copy of the 512 channels; all zeros under blackout.
    virtual QByteArray DMX() = 0;
    // Takes the first 512 bytes given (fewer leave the rest as they are).
    virtual void SetDMX(const QByteArray& Value) = 0;
    virtual std::uint8_t DMXMaster() = 0;
    virtual void SetDMXMaster(std::uint8_t Value) = 0;
    virtual bool Active() = 0;
    virtual void SetActive(bool Value) = 0;
    virtual bool BlackOut() = 0;
    virtual void SetBlackOut(bool Value) = 0;
    virtual bool DelegateUpdating() = 0;
    virtual void SetDelegateUpdating(bool Value) = 0;
    virtual TDMXReceivedChange OnDMXChanged() = 0;
    virtual void SetOnDMXChanged(TDMXReceivedChange Value) = 0;
    virtual IDMXInterfaceDelegate* DMXInterfaceDelegate() = 0;
    virtual void SetDMXInterfaceDelegate(IDMXInterfaceDelegate* Value) = 0;
    virtual void SetAllZero() = 0;
    virtual void SetAllFull() = 0;
};

class IDMXStorageInterfaceDelegate : public virtual IDMXInterfaceDelegate {
public:
    static constexpr TGUID IID = TGUID::parse("{07CDAD2A-376A-41D2-9CA7-40AEC90C42DE}");
    virtual void GetShowsScenesCount(int& AShows, int& AScenes) = 0;
    virtual void PlayShow(int AShow, bool AStopAndGo) = 0;
    virtual void PlayScene(int AScene) = 0;
    virtual void PlayMakeAction(TPlayAction AAction) = 0;
    virtual void ClearMemory() = 0;
    virtual void SaveCuesToStream(QIODevice& AStream) = 0;
    virtual void LoadCuesFromStream(QIODevice& AStream) = 0;
    virtual void SetEditMode(bool Value) = 0;
    virtual void SetLiveMode(bool Value) = 0;
    virtual void EditShow(int AShow) = 0;
    virtual void EditScene(int AScene) = 0;
    virtual void EditMakeAction(TEditAction AAction) = 0;
    virtual void EditSetParameter(TEditParameter AParameter, float AValue) = 0;
};

class IDMXStorageInterface : public virtual IDMXInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{E782CFB1-E97D-4C6F-A59F-B9676D67C944}");
    virtual int ScenesCount() = 0;
    virtual int ShowCount() = 0;
    virtual int ShowPlaying() = 0;
    virtual bool ShowPlayingStopAndGo() = 0;
    virtual float ShowSpeed() = 0;
    virtual void SetShowSpeed(float Value) = 0;
    virtual int ShowEditing() = 0;
    virtual int SceneCurrent() = 0;
    virtual void SetSceneCurrent(int Value) = 0;
    virtual float SceneEditingStand() = 0;
    virtual void SetSceneEditingStand(float Value) = 0;
    virtual float SceneEditingFade() = 0;
    virtual void SetSceneEditingFade(float Value) = 0;
    virtual bool LiveMode() = 0;
    virtual void SetLiveMode(bool Value) = 0;
    virtual bool EditMode() = 0;
    virtual void SetEditMode(bool Value) = 0;
    virtual TStorageNotifyEvent OnEditParamsChange() = 0;
    virtual void SetOnEditParamsChange(TStorageNotifyEvent Value) = 0;
    // Fired after every change of ShowPlaying or ShowPlayingStopAndGo, whoever made it (a
    // console, a scheduled event, a restore of the memory).
    virtual TStorageNotifyEvent OnPlayStateChange() = 0;
    virtual void SetOnPlayStateChange(TStorageNotifyEvent Value) = 0;
    // Plays AShow; nothing is sent for the show already playing, unless it is asked for
    // stop-and-go while it plays without: it then starts again stop-and-go.
    virtual void ShowPlay(int AShow, bool AStopAndGo) = 0;
    // Tells the device to stop whatever the interface believes it plays: a device that came
    // back (a new interface that knows of no show) may still be playing one.
    virtual void ShowStop() = 0;
    virtual void ShowNext() = 0;
    virtual void ShowPrev() = 0;
    virtual void ScenePlay(int AScene) = 0;
    virtual void EditShow(int AShow) = 0;
    virtual void EditScene(int AScene) = 0;
    virtual void EditRec() = 0;
    virtual void EditAddScene() = 0;
    virtual void EditDelScene() = 0;
    virtual void EditNextScene() = 0;
    virtual void EditPrevScene() = 0;
    virtual void EditDelShow() = 0;
    virtual void ClearMemory() = 0;
    virtual void SaveCuesToStream(QIODevice& AStream) = 0;
    virtual void LoadCuesFromStream(QIODevice& AStream) = 0;
    // Raise an Exception when the file cannot be written or read. Saving replaces the file
    // only once everything is written.
    virtual void SaveCuesToFile(const QString& AFileName) = 0;
    virtual void LoadCuesFromFile(const QString& AFileName) = 0;
};

class IDMXArtNetInterfaceDelegate : public virtual IDMXInterfaceDelegate {
public:
    static constexpr TGUID IID = TGUID::parse("{B3A9E338-04DA-445F-A10D-70149132EB9A}");
    virtual int getSubnet() = 0;
    virtual int getUniverse() = 0;
    virtual void setSubnet(int Value) = 0;
    virtual void setUniverse(int Value) = 0;
    virtual QString getDestIP() = 0;
    virtual void setDestIP(const QString& Value) = 0;
};

// Factory routines, bound to the implementing routines of the DMX engine. The delegate
// factories (OSC, storage over OSC, Art-Net, USB widget) are declared with their delegates.
extern std::function<IntfPtr<IDMXNamedInterface>(IDMXNamedInterfaceDelegate* ADelegate)>
    CreateDMXNamedInterface;
extern std::function<IntfPtr<IDMXInterface>(IDMXInterfaceDelegate* ADelegate)> CreateDMXInterface;
extern std::function<IntfPtr<IDMXStorageInterface>(IDMXInterfaceDelegate* ADelegate)>
    CreateDMXStorageInterface;

// The one output object of the process (nullptr once finalisation has freed it).
TDMXOutput* GetDMXOutput();

} // namespace korvel
