// PC-side shows and scenes, driven by a fake clock: scene events and membership, ownership,
// and the hold / cross-fade timeline with the frames it puts out.
#include "dmx/DMXShow.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <vector>

using namespace korvel;

namespace {

// A fake clock drives the show timers, so time moves only through clock.Advance. The events list
// keeps scene-list and change events in the order they fire.
struct DMXShowTest : ::testing::Test {
    korvel::test::TFakeClock clock;
    QStringList events;

    // A scene whose channel 1 holds AValue (channel 2 holds 255 - AValue).
    static TDMXScene* Scene(int AValue, unsigned ADuration = 1000, unsigned AFade = 1000) {
        // Returned as a raw pointer. Once added to a show, the scene is freed when that show is
        // destroyed. A scene that is never added, or is taken out with DeleteScene, must be
        // deleted by the test.
        auto* s = new TDMXScene();
        s->setDMXCh(0, std::uint8_t(AValue));
        s->setDMXCh(1, std::uint8_t(255 - AValue));
        s->SetDuration(ADuration);
        s->SetFadeDuration(AFade);
        return s;
    }
    void Record(TDMXShow& AShow) {
        AShow.SetOnChangedScene([this](TDMXShow*, TDMXScene*, TDMXShowSceneAction a, int i) {
            // Indexed by the TDMXShowSceneAction value, so move, add and delete must keep the
            // enum's order.
            static const char* names[] = {"move", "add", "delete"};
            events << QStringLiteral("%1 %2").arg(QLatin1String(names[a])).arg(i);
        });
        AShow.SetOnChange([this](TDMXShow*) { events << QStringLiteral("change"); });
    }
    // Frame bytes are chars, so they are read through uint8_t to get 0 to 255.
    static int Ch1(const TDMXShow& AShow) { return std::uint8_t(AShow.Frame().at(0)); }
};

} // namespace

// New scenes hold 1000 and fade 1000 with all 512 channels at zero. A new show has master 255, is
// stopped and has no running timer.
TEST_F(DMXShowTest, NewScenesAndShows) {
    TDMXScene s;
    EXPECT_EQ(s.Duration(), 1000u);
    EXPECT_EQ(s.FadeDuration(), 1000u);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(s.getDMXCh(i), 0);
    TDMXShow show;
    EXPECT_EQ(show.Master(), 255);
    EXPECT_EQ(show.ShowState(), ssStop);
    EXPECT_FALSE(show.Timer().IsActive());
}

// The cases share one scene and run in order, so the second SetName("a") is unchanged. A setDMXCh
// inside the 0 to 511 range fires even when the value is unchanged, while indexes outside it fire
// nothing.
TEST_F(DMXShowTest, SceneSettersFireOnlyOnChange) {
    TDMXScene s;
    int changes = 0;
    s.SetOnChange([&](TDMXScene*) { ++changes; });
    const struct {
        std::function<void()> act;
        int fires;
    } cases[] = {
        {[&] { s.SetName("a"); }, 1},
        {[&] { s.SetName("a"); }, 0},
        {[&] { s.SetDuration(1000); }, 0},
        {[&] { s.SetDuration(0); }, 1},
        {[&] { s.SetFadeDuration(1000); }, 0},
        {[&] { s.SetFadeDuration(5); }, 1},
        {[&] { s.SetAudioFile("x.wav"); }, 1},
        {[&] { s.SetAudioFile("x.wav"); }, 0},
        {[&] { s.setDMXCh(3, 0); }, 1}, // always, even unchanged
        {[&] { s.setDMXCh(512, 9); }, 0},
        {[&] { s.setDMXCh(-1, 9); }, 0},
        {[&] { s.SetDMXArray(s.DMXArray()); }, 0}, // its own array
        {[&] { s.SetDMXArray(TDMXScene::TDMXArray{}); }, 1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        changes = 0;
        cases[i].act();
        EXPECT_EQ(changes, cases[i].fires) << "case " << i;
    }
}

// One change fires for the whole copy. The target keeps its own empty name.
TEST_F(DMXShowTest, AssignCopiesAllButTheName) {
    std::unique_ptr<TDMXScene> a(Scene(10, 300, 400)), b(Scene(0));
    a->SetName("A");
    a->SetAudioFile("a.wav");
    int changes = 0;
    b->SetOnChange([&](TDMXScene*) { ++changes; });
    b->Assign(*a);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(b->Name(), "");
    EXPECT_EQ(b->getDMXCh(0), 10);
    EXPECT_EQ(b->AudioFile(), "a.wav");
    EXPECT_EQ(b->Duration(), 300u);
    EXPECT_EQ(b->FadeDuration(), 400u);
}

// Adding a listed scene is ignored. AddScene and DeleteScene fire a scene event followed by
// "change", while MoveScene fires only "move". The scene records which shows hold it.
TEST_F(DMXShowTest, AddDeleteAndMoveScenes) {
    TDMXShow show;
    Record(show);
    TDMXScene* a = Scene(1);
    TDMXScene* b = Scene(2);
    show.AddScene(a);
    show.AddScene(b);
    show.AddScene(a); // already listed
    EXPECT_EQ(show.SceneList().Count(), 2);
    EXPECT_EQ(a->Shows().Count(), 1);
    show.MoveScene(b, 0);
    EXPECT_EQ(show.SceneList().Items(0), b);
    show.DeleteScene(b);
    EXPECT_EQ(b->Shows().Count(), 0);
    EXPECT_EQ(events,
              (QStringList{"add 0", "change", "add 1", "change", "move 0", "delete 0", "change"}));
    delete b; // no longer the show's
}

// Deleting a scene removes it from every show that holds it, and no events fire.
TEST_F(DMXShowTest, ADestroyedSceneLeavesEveryShow) {
    TDMXShow one, two;
    TDMXScene* s = Scene(5);
    one.AddScene(s);
    two.AddScene(s);
    EXPECT_EQ(s->Shows().Count(), 2);
    Record(one);
    delete s;
    EXPECT_EQ(one.SceneList().Count(), 0);
    EXPECT_EQ(two.SceneList().Count(), 0);
    EXPECT_TRUE(events.isEmpty()) << "a scene being destroyed fires no events";
}

// Destroying the playing show stops it, which gives the single "change". Its scenes are freed, so
// the shared scene leaves the other show too.
TEST_F(DMXShowTest, DestroyingAShowFreesItsScenesQuietly) {
    auto other = std::make_unique<TDMXShow>();
    auto show = std::make_unique<TDMXShow>();
    TDMXScene* shared = Scene(1);
    show->AddScene(Scene(0));
    show->AddScene(shared);
    other->AddScene(shared);
    Record(*show);
    show->Play();
    show.reset();
    // Stopping is the only event; the scenes leave without events.
    EXPECT_EQ(events, QStringList{"change"});
    EXPECT_EQ(other->SceneList().Count(), 0);
}

// ReleaseScenes detaches scenes without freeing them, so kept can be added again. Clear also stops
// the show.
TEST_F(DMXShowTest, ClearAndReleaseScenes) {
    TDMXShow show;
    TDMXScene* kept = Scene(3);
    show.AddScene(kept);
    show.ReleaseScenes();
    EXPECT_EQ(show.SceneList().Count(), 0);
    EXPECT_EQ(kept->Shows().Count(), 0);
    show.AddScene(kept);
    show.AddScene(Scene(4));
    show.Play();
    show.Clear();
    EXPECT_EQ(show.ShowState(), ssStop);
    EXPECT_EQ(show.SceneList().Count(), 0);
}

TEST_F(DMXShowTest, PlayWithoutScenesDoesNothing) {
    TDMXShow show;
    Record(show);
    show.Play();
    EXPECT_EQ(show.ShowState(), ssStop);
    EXPECT_FALSE(show.Timer().IsActive());
    EXPECT_TRUE(show.Frame().isEmpty());
    show.Pause(); // a stopped show has nothing to pause
    EXPECT_EQ(show.ShowState(), ssStop);
    clock.Advance(5000);
    EXPECT_TRUE(events.isEmpty());
}

// Each scene holds 1000 and then fades 1000 in 100 steps of 10. At 1500 the fade from 0 to 200 is
// halfway, giving 100. At 1990 it is 99 steps in, 200 × 99 / 100 = 198. At 3250 the fade back is
// 25 steps in, 200 − 50 = 150. Channel 2 moves the opposite way as 255 − ch1.
TEST_F(DMXShowTest, HoldsFadesAndLoops) {
    TDMXShow show;
    show.AddScene(Scene(0));
    show.AddScene(Scene(200));
    int sceneChanged = 0;
    show.SetOnSceneChanged([&](TDMXShow*) { ++sceneChanged; });
    show.Play();
    EXPECT_EQ(show.ShowState(), ssPlay);
    EXPECT_EQ(Ch1(show), 0);
    EXPECT_EQ(std::uint8_t(show.Frame().at(1)), 255);

    const struct {
        unsigned at;
        int scene;
        TSceneState state;
        int ch1;
    } timeline[] = {
        {999, 0, ssFixed, 0},     // holding A
        {1000, 0, ssFading, 0},   // hold over: the fade starts
        {1500, 0, ssFading, 100}, // half-way A -> B
        {1990, 0, ssFading, 198}, //
        {2000, 1, ssFixed, 200},  // B reached
        {2999, 1, ssFixed, 200},  // holding B
        {3250, 1, ssFading, 150}, // a quarter of B -> A
        {4000, 0, ssFixed, 0},    // and round again
    };
    for (const auto& t : timeline) {
        // Advancing by the difference from now makes each entry an absolute time.
        clock.Advance(t.at - clock.NowMs());
        SCOPED_TRACE(testing::Message() << "at " << t.at << " ms");
        EXPECT_EQ(show.CurScene(), t.scene);
        EXPECT_EQ(show.SceneState(), t.state);
        EXPECT_EQ(Ch1(show), t.ch1);
        EXPECT_EQ(std::uint8_t(show.Frame().at(1)), 255 - t.ch1);
    }
    // One scene-changed event per fade step: 100 steps per fade, two fades.
    EXPECT_EQ(sceneChanged, 200);
}

TEST_F(DMXShowTest, MasterScalesTheFrames) {
    TDMXShow show;
    show.SetMaster(128);
    show.AddScene(Scene(200));
    show.AddScene(Scene(0));
    show.Play();
    EXPECT_EQ(Ch1(show), 100); // 200 * 128 / 255 = 100.4
    clock.Advance(1500);       // half-way down to 0
    EXPECT_EQ(Ch1(show), 50);
}

// With one scene the hold of 100 ends in a fade of 50 back into the same scene, which then holds
// again.
TEST_F(DMXShowTest, OneSceneFadesIntoItself) {
    TDMXShow show;
    show.AddScene(Scene(60, 100, 50));
    show.Play();
    clock.Advance(100);
    EXPECT_EQ(show.SceneState(), ssFading);
    clock.Advance(50);
    EXPECT_EQ(show.SceneState(), ssFixed);
    EXPECT_EQ(show.CurScene(), 0);
    EXPECT_EQ(Ch1(show), 60);
}

// The pause at 1500 is halfway through the fade, so after resuming, the remaining 500 reach scene
// 1.
TEST_F(DMXShowTest, PauseHoldsAndPlayResumes) {
    TDMXShow show;
    show.AddScene(Scene(0));
    show.AddScene(Scene(100));
    show.Play();
    clock.Advance(1500);
    show.Pause();
    EXPECT_EQ(show.ShowState(), ssPause);
    const QByteArray held = show.Frame();
    clock.Advance(10000);
    EXPECT_EQ(show.Frame(), held);
    show.Play(); // resumes where it was
    EXPECT_EQ(show.ShowState(), ssPlay);
    EXPECT_EQ(show.SceneState(), ssFading);
    clock.Advance(500);
    EXPECT_EQ(show.CurScene(), 1);
    // Play on a playing show starts again at the first scene.
    show.Play();
    EXPECT_EQ(show.CurScene(), 0);
    EXPECT_EQ(show.SceneState(), ssFixed);
    show.Stop();
    EXPECT_FALSE(show.Timer().IsActive());
}

// With zero hold and fade, the timer interval stays above zero. It fires at most 200 times in 100,
// and the show keeps playing.
TEST_F(DMXShowTest, ZeroTimesDoNotSpin) {
    TDMXShow show;
    show.AddScene(Scene(0, 0, 0));
    show.AddScene(Scene(255, 0, 0));
    show.Play();
    EXPECT_GT(show.Timer().Interval(), 0);
    clock.Advance(100);
    EXPECT_LE(clock.Fired(), 200);
    EXPECT_EQ(show.ShowState(), ssPlay);
}

// At 2100 the first hold and fade (2000 in all) are over. Deleting a shifts b to index 0. With no
// scenes left, the show stops by the next timer step.
TEST_F(DMXShowTest, ScenesLeavingAPlayingShow) {
    TDMXShow show;
    TDMXScene* a = Scene(10);
    TDMXScene* b = Scene(20);
    show.AddScene(a);
    show.AddScene(b);
    show.Play();
    clock.Advance(2100); // on b
    ASSERT_EQ(show.CurScene(), 1);
    delete a;
    EXPECT_EQ(show.CurScene(), 0); // still on b, now the first
    delete b;
    clock.Advance(2000);
    EXPECT_EQ(show.ShowState(), ssStop);
}
