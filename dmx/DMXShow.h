// Shows and scenes kept in the program rather than in a device. A scene is a whole universe
// of 512 channel values with a hold time and a fade time; a show is an ordered list of scenes
// played in a loop by a timer, cross-fading from each scene into the next in 10 ms steps.
//
// A scene can belong to several shows at once and knows the shows that list it. The shows own
// their scenes: destroying a show destroys its scenes, and a destroyed scene leaves every show
// that lists it. Scenes and shows are plain objects created with new and freed with delete.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvel {

enum TShowState { ssStop, ssPlay, ssPause };
enum TSceneState { ssFixed, ssFading };
enum TDMXShowSceneAction { ssMove, ssAdd, ssDelete };

class TDMXScene;
class TDMXShow;

using TDMXSceneNotifyEvent = std::function<void(TDMXScene* Sender)>;
using TDMXShowNotifyEvent = std::function<void(TDMXShow* Sender)>;
using TDMXOnSceneChange = std::function<void(TDMXShow* Sender, TDMXScene* AScene,
                                             TDMXShowSceneAction AAction, int AIndex)>;
// The universe a show puts out: at Play, at each scene change and at each fade step.
using TDMXShowFrameEvent = std::function<void(TDMXShow* Sender, const QByteArray& AFrame)>;

class TTimer;

// The shows that list a scene (not owned).
class TDMXShowList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TDMXShow* Items(int Index) const;
    int IndexOf(const TDMXShow* AShow) const;
    void Add(TDMXShow* AShow);
    void Remove(TDMXShow* AShow);
    const std::vector<TDMXShow*>& Items() const { return FItems; }

private:
    std::vector<TDMXShow*> FItems;
};

// The scenes of one show, in playing order. Keeps every listed scene's list of shows in step.
class TDMXSceneList {
public:
    explicit TDMXSceneList(TDMXShow* AShow) : FShow(AShow) {}
    TDMXSceneList(const TDMXSceneList&) = delete;
    TDMXSceneList& operator=(const TDMXSceneList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TDMXScene* Items(int Index) const;
    int IndexOf(const TDMXScene* AScene) const;
    TDMXShow* Show() const { return FShow; }

    int Add(TDMXScene* AScene);
    // Takes the scene out of the list (not freed); returns its former index or -1.
    int Extract(TDMXScene* AScene);
    void Move(int ACurIndex, int ANewIndex);
    // Empties the list without freeing the scenes.
    void Clear();

private:
    std::vector<TDMXScene*> FItems;
    TDMXShow* FShow;
};

class TDMXScene {
public:
    using TDMXArray = std::array<std::uint8_t, 512>;

    TDMXScene() = default;
    ~TDMXScene();
    TDMXScene(const TDMXScene&) = delete;
    TDMXScene& operator=(const TDMXScene&) = delete;

    QString Name() const { return FName; }
    void SetName(const QString& Value);
    const TDMXArray& DMXArray() const { return FDMX; }
    // Copies the 512 values; the scene's own array changes nothing.
    void SetDMXArray(const TDMXArray& Value);
    std::uint8_t getDMXCh(int Index) const;
    // Stores the value (indexes outside 0..511 are ignored) and always fires OnChange.
    void setDMXCh(int Index, std::uint8_t Value);
    QString AudioFile() const { return FAudioFile; }
    void SetAudioFile(const QString& Value);
    // Milliseconds the scene holds.
    unsigned Duration() const { return FDuration; }
    void SetDuration(unsigned Value);
    // Milliseconds the fade into the next scene takes.
    unsigned FadeDuration() const { return FFadeDuration; }
    void SetFadeDuration(unsigned Value);
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }
    bool Destroying() const { return FDestroying; }
    const TDMXShowList& Shows() const { return FShows; }

    TDMXSceneNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TDMXSceneNotifyEvent Value) { FOnChange = std::move(Value); }

    // Copies channel values, audio file, duration and fade duration (not the name).
    void Assign(const TDMXScene& Source);

private:
    friend class TDMXSceneList;
    void Changed();

    bool FDestroying = false;
    QString FName;
    TDMXShowList FShows;
    TDMXArray FDMX{};
    QString FAudioFile;
    unsigned FDuration = 1000;
    unsigned FFadeDuration = 1000;
    TDMXSceneNotifyEvent FOnChange;
    int FTag = 0;
};

class TDMXShow {
public:
    // The step of a cross-fade.
    static constexpr unsigned FadeStepMs = 10;
    // The shortest interval the show's timer is given (a zero hold must not spin).
    static constexpr unsigned MinIntervalMs = 1;

    TDMXShow();
    ~TDMXShow();
    TDMXShow(const TDMXShow&) = delete;
    TDMXShow& operator=(const TDMXShow&) = delete;

    void AddScene(TDMXScene* AScene);
    void DeleteScene(TDMXScene* AScene);
    void MoveScene(TDMXScene* AScene, int ANewIndex);
    // Stops, then frees every scene from the last to the first.
    void Clear();
    // Empties the list without freeing the scenes.
    void ReleaseScenes();

    void Play();
    void Pause();
    void Stop();

    TShowState ShowState() const { return FShowState; }
    TSceneState SceneState() const { return FSceneState; }
    int CurScene() const { return FCurScene; }
    TDMXSceneList& SceneList() { return FSceneList; }
    const TDMXSceneList& SceneList() const { return FSceneList; }
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }
    QString Name() const { return FName; }
    void SetName(const QString& Value);
    bool Destroying() const { return FDestroying; }
    std::uint8_t Master() const { return FMaster; }
    void SetMaster(std::uint8_t Value) { FMaster = Value; }
    // Milliseconds of the running fade.
    unsigned FadeElapsed() const { return FFadeElapsed; }
    // The last frame the show put out (empty before the first).
    QByteArray Frame() const { return FFrame; }
    // The repeating timer the show runs on (a timer of the clock, foundation/Clock.h).
    const TTimer& Timer() const { return *FTimerShow; }

    TDMXOnSceneChange OnChangedScene() const { return FOnChangedScene; }
    void SetOnChangedScene(TDMXOnSceneChange Value) { FOnChangedScene = std::move(Value); }
    TDMXShowNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TDMXShowNotifyEvent Value) { FOnChange = std::move(Value); }
    TDMXShowNotifyEvent OnSceneChanged() const { return FOnSceneChanged; }
    void SetOnSceneChanged(TDMXShowNotifyEvent Value) { FOnSceneChanged = std::move(Value); }
    TDMXShowFrameEvent OnDMXFrame() const { return FOnDMXFrame; }
    void SetOnDMXFrame(TDMXShowFrameEvent Value) { FOnDMXFrame = std::move(Value); }

private:
    void TimerTick();
    void SetTimerInterval(unsigned AMs);
    void PutSceneFrame(const TDMXScene* AScene);
    void PutFadeFrame(const TDMXScene* ACurrent, const TDMXScene* ANext);
    void PutFrame(QByteArray AFrame);
    void DoChange();
    void FreeScenes();

    TDMXOnSceneChange FOnChangedScene;
    bool FDestroying = false;
    TDMXShowNotifyEvent FOnChange;
    TDMXShowNotifyEvent FOnSceneChanged;
    TDMXShowFrameEvent FOnDMXFrame;
    TDMXSceneList FSceneList;
    int FTag = 0;
    QString FName;
    TShowState FShowState = ssStop;
    TSceneState FSceneState = ssFixed;
    int FCurScene = 0;
    std::unique_ptr<TTimer> FTimerShow;
    unsigned FFadeElapsed = 0;
    std::uint8_t FMaster = 255;
    QByteArray FFrame;
};

} // namespace korvel
