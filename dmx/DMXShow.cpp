/*
 * Holds light shows as ordered lists of scenes and plays them back on a timer as 512-channel
 * frames. A scene may sit in several shows. Each scene list records its show in the scene's own
 * show list when adding and removes it when extracting, so a dying scene can leave every show it
 * is in. Playback alternates two states per scene: it holds the scene for its duration, then fades
 * towards the next in fixed steps, wrapping to the first scene after the last. Every frame is
 * scaled by the show's master and passed to the frame handler.
 */
#include "dmx/DMXShow.h"

#include "foundation/Clock.h"
#include "foundation/SafeCall.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// Scales a level by the master and rounds it: 200 with master 128 gives 200*128/255 = 100.4, so
// 100. Master 255 leaves a level unchanged and master 0 gives 0.
std::uint8_t Scaled(double AValue, std::uint8_t AMaster) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(AValue * AMaster / 255.0), 0L, 255L));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TDMXShowList

TDMXShow* TDMXShowList::Items(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FItems[static_cast<std::size_t>(Index)];
}

int TDMXShowList::IndexOf(const TDMXShow* AShow) const {
    auto it = std::find(FItems.begin(), FItems.end(), AShow);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TDMXShowList::Add(TDMXShow* AShow) {
    FItems.push_back(AShow);
}

void TDMXShowList::Remove(TDMXShow* AShow) {
    auto it = std::find(FItems.begin(), FItems.end(), AShow);
    if (it != FItems.end()) FItems.erase(it);
}

// ---------------------------------------------------------------------------------------------
// TDMXSceneList

TDMXScene* TDMXSceneList::Items(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FItems[static_cast<std::size_t>(Index)];
}

int TDMXSceneList::IndexOf(const TDMXScene* AScene) const {
    auto it = std::find(FItems.begin(), FItems.end(), AScene);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TDMXSceneList::Add(TDMXScene* AScene) {
    FItems.push_back(AScene);
    // Registers the owning show with the scene so the scene's destructor can find it.
    AScene->FShows.Add(FShow);
    return Count() - 1;
}

int TDMXSceneList::Extract(TDMXScene* AScene) {
    const int i = IndexOf(AScene);
    // An unlisted scene gives -1 and changes nothing; otherwise the result is the index the scene
    // had.
    if (i < 0) return -1;
    FItems.erase(FItems.begin() + i);
    AScene->FShows.Remove(FShow);
    return i;
}

void TDMXSceneList::Move(int ACurIndex, int ANewIndex) {
    if (ACurIndex < 0 || ACurIndex >= Count()) return;
    // A target past either end goes to that end: moving index 0 to 10 in a three-scene list puts
    // it at index 2.
    ANewIndex = std::clamp(ANewIndex, 0, Count() - 1);
    if (ACurIndex == ANewIndex) return;
    TDMXScene* s = FItems[static_cast<std::size_t>(ACurIndex)];
    FItems.erase(FItems.begin() + ACurIndex);
    FItems.insert(FItems.begin() + ANewIndex, s);
}

void TDMXSceneList::Clear() {
    for (TDMXScene* s : FItems)
        s->FShows.Remove(FShow);
    FItems.clear();
}

// ---------------------------------------------------------------------------------------------
// TDMXScene

TDMXScene::~TDMXScene() {
    // Set first so that the shows' DeleteScene calls below skip their notifications for this
    // scene.
    FDestroying = true;
    // Leave every show that lists this scene (a copy: each removal changes the list).
    const std::vector<TDMXShow*> shows = FShows.Items();
    for (TDMXShow* show : shows)
        show->DeleteScene(this);
}

void TDMXScene::Changed() {
    if (FOnChange) FOnChange(this);
}

void TDMXScene::SetName(const QString& Value) {
    if (Value == FName) return;
    FName = Value;
    Changed();
}

void TDMXScene::SetDMXArray(const TDMXArray& Value) {
    if (&Value == &FDMX) return;
    FDMX = Value;
    Changed();
}

std::uint8_t TDMXScene::getDMXCh(int Index) const {
    // Out-of-range channels read as 0, and writes to them are dropped without a change notice.
    if (Index < 0 || Index >= int(FDMX.size())) return 0;
    return FDMX[static_cast<std::size_t>(Index)];
}

void TDMXScene::setDMXCh(int Index, std::uint8_t Value) {
    if (Index < 0 || Index >= int(FDMX.size())) return;
    FDMX[static_cast<std::size_t>(Index)] = Value;
    Changed();
}

void TDMXScene::SetAudioFile(const QString& Value) {
    if (Value == FAudioFile) return;
    FAudioFile = Value;
    Changed();
}

void TDMXScene::SetDuration(unsigned Value) {
    if (Value == FDuration) return;
    FDuration = Value;
    Changed();
}

void TDMXScene::SetFadeDuration(unsigned Value) {
    if (Value == FFadeDuration) return;
    FFadeDuration = Value;
    Changed();
}

void TDMXScene::Assign(const TDMXScene& Source) {
    FDMX = Source.FDMX;
    FAudioFile = Source.FAudioFile;
    FDuration = Source.FDuration;
    FFadeDuration = Source.FFadeDuration;
    Changed();
}

// ---------------------------------------------------------------------------------------------
// TDMXShow

TDMXShow::TDMXShow()
    : FSceneList(this),
      FTimerShow(CreateTimer(TTimer::tkRepeating, "TDMXShow.Timer", [this] { TimerTick(); })) {}

TDMXShow::~TDMXShow() {
    GuardedCall("TDMXShow.Destroy", [&] { Stop(); });
    FDestroying = true;
    FreeScenes();
    FTimerShow->Stop();
}

void TDMXShow::FreeScenes() {
    while (FSceneList.Count() > 0) {
        TDMXScene* s = FSceneList.Items(FSceneList.Count() - 1);
        // Extracting before the delete takes this show out of the scene's show list, so the
        // scene's destructor calls only its other shows.
        FSceneList.Extract(s);
        delete s;
    }
}

void TDMXShow::DoChange() {
    if (FOnChange) FOnChange(this);
}

void TDMXShow::AddScene(TDMXScene* AScene) {
    if (!AScene || FSceneList.IndexOf(AScene) >= 0) return;
    const int i = FSceneList.Add(AScene);
    if (FOnChangedScene) FOnChangedScene(this, AScene, ssAdd, i);
    DoChange();
}

void TDMXShow::DeleteScene(TDMXScene* AScene) {
    const int i = FSceneList.Extract(AScene);
    if (i < 0) return;
    // The playing position stays on the scene it was on.
    if (i < FCurScene) --FCurScene;
    if (FDestroying || AScene->Destroying()) return;
    if (FOnChangedScene) FOnChangedScene(this, AScene, ssDelete, i);
    DoChange();
}

void TDMXShow::MoveScene(TDMXScene* AScene, int ANewIndex) {
    const int i = FSceneList.IndexOf(AScene);
    if (i < 0) return;
    FSceneList.Move(i, ANewIndex);
    const int now = FSceneList.IndexOf(AScene);
    if (FOnChangedScene) FOnChangedScene(this, AScene, ssMove, now);
}

void TDMXShow::Clear() {
    Stop();
    FreeScenes();
}

void TDMXShow::ReleaseScenes() {
    // Detaches the scenes from this show without deleting them, unlike FreeScenes.
    FSceneList.Clear();
}

void TDMXShow::SetName(const QString& Value) {
    if (Value == FName) return;
    FName = Value;
    DoChange();
}

void TDMXShow::SetTimerInterval(unsigned AMs) {
    // Durations below MinIntervalMs, zero included, run at MinIntervalMs, and the cap keeps the
    // int cast from overflowing.
    FTimerShow->SetInterval(int(std::min(std::max(AMs, MinIntervalMs), 0x7FFFFFFFu)));
}

void TDMXShow::Play() {
    // On a paused show, Play resumes through Pause's toggle; otherwise it restarts at the first
    // scene.
    if (FShowState == ssPause) {
        Pause();
        return;
    }
    if (FSceneList.Count() == 0) return;
    FShowState = ssPlay;
    FCurScene = 0;
    FSceneState = ssFixed;
    FFadeElapsed = 0;
    SetTimerInterval(FSceneList.Items(0)->Duration());
    FTimerShow->Start();
    PutSceneFrame(FSceneList.Items(0));
}

void TDMXShow::Pause() {
    // A stopped show has no place to pause at.
    if (FShowState == ssStop) return;
    if (FShowState == ssPause) {
        FShowState = ssPlay;
        FTimerShow->Start();
    } else {
        FShowState = ssPause;
        FTimerShow->Stop();
    }
}

void TDMXShow::Stop() {
    FTimerShow->Stop();
    FShowState = ssStop;
    DoChange();
}

void TDMXShow::TimerTick() {
    if (FShowState == ssPlay) {
        const int count = FSceneList.Count();
        if (count == 0) {
            // Every scene went while playing.
            Stop();
            return;
        }
        // Moves a position left past the end by scene removals back to the first scene.
        if (FCurScene < 0 || FCurScene >= count) FCurScene = 0;
        if (FSceneState == ssFixed) {
            FSceneState = ssFading;
            // This tick emits no frame; fade frames start on the next tick, after one step has
            // elapsed.
            SetTimerInterval(FadeStepMs);
            FFadeElapsed = 0;
        } else {
            FFadeElapsed += unsigned(FTimerShow->Interval());
            const int next = FCurScene + 1 < count ? FCurScene + 1 : 0;
            const TDMXScene* cur = FSceneList.Items(FCurScene);
            // With a 1000 ms fade and 250 ms elapsed, the frame is a quarter of the way to the
            // next scene. At 1000 ms the next scene is shown fixed and its own duration starts.
            if (FFadeElapsed < cur->FadeDuration()) {
                PutFadeFrame(cur, FSceneList.Items(next));
            } else {
                FCurScene = next;
                FSceneState = ssFixed;
                SetTimerInterval(FSceneList.Items(next)->Duration());
                PutSceneFrame(FSceneList.Items(next));
            }
            // Fires on every fade step as well as on the step that completes the fade.
            if (FOnSceneChanged) FOnSceneChanged(this);
        }
    }
    DoChange();
}

void TDMXShow::PutSceneFrame(const TDMXScene* AScene) {
    QByteArray f(512, '\0');
    const auto& v = AScene->DMXArray();
    // Reads the first 512 scene values, so the scene array must hold at least that many.
    for (int i = 0; i < 512; ++i)
        f[i] = char(Scaled(v[static_cast<std::size_t>(i)], FMaster));
    PutFrame(std::move(f));
}

void TDMXShow::PutFadeFrame(const TDMXScene* ACurrent, const TDMXScene* ANext) {
    QByteArray f(512, '\0');
    const auto& a = ACurrent->DMXArray();
    const auto& b = ANext->DMXArray();
    // A zero fade duration gives t = 1, the next scene's levels, without dividing by zero.
    const double t = ACurrent->FadeDuration() ? double(FFadeElapsed) / ACurrent->FadeDuration() : 1;
    for (std::size_t i = 0; i < 512; ++i)
        f[int(i)] = char(Scaled((double(b[i]) - a[i]) * t + a[i], FMaster));
    PutFrame(std::move(f));
}

void TDMXShow::PutFrame(QByteArray AFrame) {
    // Stored first so the handler receives the kept frame rather than a temporary.
    FFrame = std::move(AFrame);
    if (FOnDMXFrame) FOnDMXFrame(this, FFrame);
}

} // namespace korvel
