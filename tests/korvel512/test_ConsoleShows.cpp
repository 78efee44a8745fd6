// Shows, scenes, live and edit modes of the Korvel512 window with a device that keeps shows
// and scenes (a recording storage interface).
#include "apps/korvel512/Unit1.h"
#include "tests/korvel512/ConsoleFixture.h"
#include "ui/CalloutPanel.h"
#include "ui/RowColGrid.h"

#include <QGroupBox>
#include <QMenu>

using namespace korvel;
using korvel::test::ConsoleTest;

namespace {

// Every test here starts with the storage interface active, which, as the capabilities test shows,
// enables the shows and scenes area and the Mode menu item.
struct ShowsTest : ConsoleTest {
    void SetUp() override {
        ConsoleTest::SetUp();
        Activate(true);
    }
    // The button is checked first so that a missing index fails the test instead of handing a null
    // widget to QTest.
    void ClickGrid(TButtonsGrid* g, int AIndex) {
        ASSERT_NE(g->Buttons(AIndex), nullptr);
        QTest::mouseClick(g->Buttons(AIndex), Qt::LeftButton);
    }
    // Qt's isEnabled is false when any parent is disabled, so a child can read as disabled because
    // its group is.
    bool Enabled(const char* AName) { return Find<QWidget>(AName)->isEnabled(); }
    // The change is bracketed by SetDelegateUpdating(true/false) so the window takes it as the
    // device's own report. The feedback test relies on this to check that nothing is sent back and
    // the rate limit stays off.
    void DeviceSays(const std::function<void(IDMXStorageInterface&)>& change) {
        auto s = Storage();
        s->SetDelegateUpdating(true);
        change(*s);
        s->SetDelegateUpdating(false);
    }
};

} // namespace

// The plain interface is switched off before Activate(true) makes the storage one, so the second
// set of checks sees only the storage interface's capabilities. EditGB stays disabled in both
// halves because the window starts in live mode; only ModeMI enables it, as the edit-mode test
// shows.
TEST_F(ConsoleTest, CapabilitiesOfThePlainAndTheStorageInterface) {
    Activate(false);
    EXPECT_FALSE(Find<QWidget>("ShowsScenesLayout")->isEnabled());
    EXPECT_FALSE(Find<QAction>("ModeMI")->isEnabled());
    EXPECT_FALSE(Find<QAction>("MemoryMI")->isEnabled());
    EXPECT_FALSE(Find<QAction>("ArtNetMI")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("EditGB")->isEnabled());
    intf->SetActive(false);

    Activate(true);
    EXPECT_TRUE(Find<QWidget>("ShowsScenesLayout")->isEnabled());
    EXPECT_TRUE(Find<QAction>("ModeMI")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("EditGB")->isEnabled());
}

// With no show selected in the grid, neither play button checks or logs anything, and RunningShow
// stays -1.
TEST_F(ShowsTest, PlayWithoutASelectedShowDoesNothing) {
    Click("ShowPlayButton");
    Click("ShowPlayStpGoButton");
    EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
    EXPECT_FALSE(Find<QPushButton>("ShowPlayButton")->isChecked());
    EXPECT_FALSE(Find<QPushButton>("ShowPlayStpGoButton")->isChecked());
    EXPECT_TRUE(Enabled("ScenesGroupBox"));
    EXPECT_TRUE(Enabled("LiveDMXLayout"));
    EXPECT_FALSE(Enabled("SpeedPanel"));
    EXPECT_EQ(form->RunningShow(), -1);
}

// The second PlayShow argument is 0 for the Play button and 1 for step-go (see
// GoStepsWithPrevAndNext). Clicking the grid outside edit mode only selects a show.
TEST_F(ShowsTest, PlayAndStopAShow) {
    ClickGrid(form->ShowsGrid(), 4);
    EXPECT_TRUE(log.isEmpty()) << "outside edit mode the grid only selects";
    Click("ShowPlayButton");
    EXPECT_EQ(log, QStringList{"PlayShow(4,0)"});
    EXPECT_EQ(Storage()->ShowPlaying(), 4);
    EXPECT_TRUE(Find<QPushButton>("ShowPlayButton")->isChecked());
    // While a show plays, choosing shows or scenes and the live faders are locked. Prev and Next
    // stay off too, because they are only enabled in step-go play.
    for (const char* off : {"ScenesGroupBox", "ShowsGrid", "ShowPlayButton", "ShowPlayStpGoButton",
                            "LiveDMXLayout", "ShowPrevButton", "ShowNextButton"})
        EXPECT_FALSE(Enabled(off)) << off;
    EXPECT_TRUE(Enabled("SpeedPanel"));
    // Master and BlackOut stay at hand while the device plays.
    EXPECT_TRUE(Enabled("MasterTrackBar"));
    EXPECT_TRUE(Enabled("BlackOutButton"));

    log.clear();
    Click("ShowStopButton");
    // STOP reaches the storage as Play(paStop) and gives back everything the show locked, except
    // the step-go buttons and SpeedPanel.
    EXPECT_EQ(log, QStringList{QStringLiteral("Play(%1)").arg(int(paStop))});
    for (const char* on :
         {"ScenesGroupBox", "ShowsGrid", "ShowPlayButton", "ShowPlayStpGoButton", "LiveDMXLayout"})
        EXPECT_TRUE(Enabled(on)) << on;
    for (const char* off : {"SpeedPanel", "ShowPrevButton", "ShowNextButton"})
        EXPECT_FALSE(Enabled(off)) << off;
    EXPECT_FALSE(Find<QPushButton>("ShowPlayButton")->isChecked());
}

TEST_F(ShowsTest, ADeviceChangeDuringAShowBringsBackTheFadersAndStop) {
    // A fatal ASSERT inside the lambda only returns from the lambda, not from the test. The grid
    // is clicked only when that show is not already the pressed button.
    const auto play = [&](int AShow) {
        if (form->ShowsGrid()->ButtonPressed() != AShow) ClickGrid(form->ShowsGrid(), AShow);
        Click("ShowPlayButton");
        ASSERT_FALSE(Enabled("LiveDMXLayout"));
        ASSERT_FALSE(Enabled("ShowPlayButton"));
    };
    const auto expectStopped = [&] {
        for (const char* on :
             {"LiveDMXLayout", "TrackBar1", "TrackBar24", "ScenesGroupBox", "ShowsGrid",
              "ShowPlayButton", "ShowPlayStpGoButton", "ShowStopButton"})
            EXPECT_TRUE(Enabled(on)) << on;
        for (const char* off : {"SpeedPanel", "ShowPrevButton", "ShowNextButton"})
            EXPECT_FALSE(Enabled(off)) << off;
        EXPECT_FALSE(Find<QPushButton>("ShowPlayButton")->isChecked());
        EXPECT_EQ(form->RunningShow(), -1);
    };
    play(5);

    // Another device with show memory becomes the active output.
    auto otherDelegate = TIaAObject::Create<test::TRecordingDelegate>(&log, "B", 24, 100);
    // Making another storage device active stops the window's show display without a STOP. The
    // next PlayShow goes to that device, whose log entries carry the "B:" tag.
    IntfPtr<IDMXInterface> other = CreateDMXStorageInterface(otherDelegate.get());
    other->SetActive(true);
    expectStopped();
    log.clear();
    play(5);
    EXPECT_EQ(log, QStringList{"B:PlayShow(5,0)"});

    // A device without show memory: the faders are at hand (the show area is not).
    Activate(false);
    EXPECT_TRUE(Enabled("LiveDMXLayout"));
    EXPECT_TRUE(Enabled("TrackBar1"));
    EXPECT_FALSE(Enabled("ShowsScenesLayout"));
    // The interface was made on the delegate's raw pointer, so it is released before the delegate.
    other.reset();
    otherDelegate.reset();
    // And one with show memory again: everything as after STOP.
    intf->SetActive(false);
    Activate(true);
    expectStopped();
}

// A scheduled event starts a show on a device while another one is the active output: a show
// beyond the grid, or the first show (no "nothing plays"). Made active, that device shows the
// show running (with no grid button pressed for the one beyond the grid), and STOP reaches it.
TEST_F(ConsoleTest, ADeviceMadeActiveShowsTheShowAnEventStartedOnIt) {
    // Show 30 is past the grid's 24 buttons, so ButtonPressed must be -1 for it. Show 0 checks
    // that the first show still counts as running.
    for (const int show : {30, 0}) {
        SCOPED_TRACE(show);
        Activate(true, 100);
        auto eventDevice = Storage();
        // A show is first played on the event device from the grid, so the window has a running
        // show when another device takes over.
        QTest::mouseClick(form->ShowsGrid()->Buttons(2), Qt::LeftButton);
        Click("ShowPlayButton");
        auto otherDelegate = TIaAObject::Create<test::TRecordingDelegate>(&log, "B", 24, 100);
        IntfPtr<IDMXInterface> other = CreateDMXStorageInterface(otherDelegate.get());
        other->SetActive(true);
        // The event starts the show on a device that is not the active output, so the window must
        // not show it yet.
        eventDevice->ShowPlay(show, false);
        ASSERT_EQ(form->RunningShow(), -1);

        log.clear();
        // Reactivating the event device makes the window read its running show and lock the
        // controls as if PLAY had been pressed.
        intf->SetActive(true);
        EXPECT_EQ(form->RunningShow(), show);
        EXPECT_EQ(form->ShowsGrid()->ButtonPressed(), show < 24 ? show : -1);
        EXPECT_TRUE(Find<QPushButton>("ShowPlayButton")->isChecked());
        for (const char* off :
             {"ShowPlayButton", "ShowPlayStpGoButton", "ShowsGrid", "LiveDMXLayout"})
            EXPECT_FALSE(Find<QWidget>(off)->isEnabled()) << off;
        Click("ShowStopButton");
        // Only the Play entries are compared, since reactivation may log other calls to the
        // delegate.
        EXPECT_EQ(log.filter(QStringLiteral("Play")),
                  QStringList{QStringLiteral("Play(%1)").arg(int(paStop))});
        EXPECT_EQ(form->RunningShow(), -1);
        EXPECT_TRUE(Find<QWidget>("ShowPlayButton")->isEnabled());
        // Everything is released at the end of each pass so the next Activate(true, 100) builds
        // fresh objects.
        intf->SetActive(false);
        other.reset();
        otherDelegate.reset();
        intf.reset();
        delegate.reset();
    }
}

// Step-go sends PlayShow(show,1) and enables Prev and Next, which send paNext and paPrev.
TEST_F(ShowsTest, GoStepsWithPrevAndNext) {
    ClickGrid(form->ShowsGrid(), 0);
    Click("ShowPlayStpGoButton");
    EXPECT_TRUE(Enabled("ShowPrevButton"));
    EXPECT_TRUE(Enabled("ShowNextButton"));
    Click("ShowNextButton");
    Click("ShowPrevButton");
    EXPECT_EQ(log, (QStringList{"PlayShow(0,1)", QStringLiteral("Play(%1)").arg(int(paNext)),
                                QStringLiteral("Play(%1)").arg(int(paPrev))}));
}

// Button5 plays the scene selected in the scenes grid; this case has 42.
TEST_F(ShowsTest, ScenePlayUsesTheSelectedScene) {
    ClickGrid(form->ScenesGrid(), 42);
    Click("Button5");
    EXPECT_EQ(log, QStringList{"PlayScene(42)"});
}

// Entering edit mode clears both grid selections and enables only EditGB, and the mode item's text
// and data switch to the live-mode form.
TEST_F(ShowsTest, EditModeReleasesGridsAndSwapsTheAreas) {
    ClickGrid(form->ShowsGrid(), 3);
    ClickGrid(form->ScenesGrid(), 7);
    auto* mode = Find<QAction>("ModeMI");
    mode->trigger();
    EXPECT_TRUE(form->EditMode());
    EXPECT_EQ(mode->text(), "Go To Live Mode");
    EXPECT_EQ(mode->data().toInt(), 1);
    EXPECT_EQ(form->ShowsGrid()->ButtonPressed(), -1);
    EXPECT_EQ(form->ScenesGrid()->ButtonPressed(), -1);
    EXPECT_FALSE(form->ShowsGrid()->Buttons(3)->isChecked());
    EXPECT_FALSE(Enabled("PlayShowLayout"));
    EXPECT_FALSE(Enabled("PlaySceneLayout"));
    EXPECT_TRUE(Enabled("EditGB"));
    EXPECT_EQ(log, QStringList{"EditMode(1)"});

    log.clear();
    // In edit mode, grid clicks send EditShow and EditScene. Choosing scene 9 ends the edited
    // show, so AddButton logs nothing while Rec still sends Edit(eaRec).
    ClickGrid(form->ShowsGrid(), 2);
    ClickGrid(form->ScenesGrid(), 9);
    Click("AddButton");
    Click("RecButton");
    EXPECT_EQ(log, (QStringList{"EditShow(2)", "EditScene(9)",
                                QStringLiteral("Edit(%1)").arg(int(eaRec))}))
        << "Add Scene needs an edited show, which choosing a scene ends";

    log.clear();
    mode->trigger();
    EXPECT_FALSE(form->EditMode());
    EXPECT_EQ(mode->text(), "Go To Edit Mode");
    EXPECT_TRUE(Enabled("PlayShowLayout"));
    EXPECT_TRUE(Enabled("PlaySceneLayout"));
    EXPECT_FALSE(Enabled("EditGB"));
    EXPECT_EQ(log, QStringList{"EditMode(0)"});
}

// Stand and fade values are milliseconds, shown in seconds: 200 appears as "0.2". After each
// change the test waits for the rate limit so that the next change is not held back.
TEST_F(ShowsTest, StandFadeAndSpeedGoToTheStorage) {
    Find<QAction>("ModeMI")->trigger();
    log.clear();
    auto* stand = Find<TTrackBar>("StandTB");
    stand->setFocus();
    QTest::keyClick(stand, Qt::Key_Right);
    EXPECT_EQ(log, QStringList{QStringLiteral("Param(%1,200)").arg(int(epSceneStand))});
    EXPECT_EQ(Find<QLabel>("StandLabel")->text(), "0.2");
    WaitRateLimit();
    log.clear();
    auto* fade = Find<TTrackBar>("FadeTB");
    fade->setFocus();
    QTest::keyClick(fade, Qt::Key_PageUp);
    EXPECT_EQ(log, QStringList{QStringLiteral("Param(%1,1100)").arg(int(epSceneFade))});
    WaitRateLimit();

    // Speed passes its logarithmic value.
    Find<QAction>("ModeMI")->trigger();
    ClickGrid(form->ShowsGrid(), 1);
    Click("ShowPlayButton");
    log.clear();
    auto* speed = Find<TTrackBar>("ShowSpeedTB");
    // The speed bar's Tag is -4. Its End key sends the logarithmic value, 10, which the storage
    // then reports as ShowSpeed.
    EXPECT_EQ(speed->Tag(), -4);
    speed->setFocus();
    QTest::keyClick(speed, Qt::Key_End);
    EXPECT_EQ(log, QStringList{QStringLiteral("Param(%1,10)").arg(int(epShowSpeed))});
    EXPECT_FLOAT_EQ(Storage()->ShowSpeed(), 10);
}

// Device feedback updates the controls: 2500 ms shows as "2.5", and speed 2 shows as "0.5" on its
// label. Nothing is logged, and the rate limit is not armed, so no value is echoed back to the
// device.
TEST_F(ShowsTest, StorageFeedbackIsShownWithoutEcho) {
    Find<QAction>("ModeMI")->trigger();
    log.clear();
    DeviceSays([](IDMXStorageInterface& s) {
        s.SetSceneEditingFade(2500);
        s.SetSceneEditingStand(400);
        s.SetShowSpeed(2);
        s.SetLiveMode(true);
        s.SetSceneCurrent(12);
        s.EditShow(5);
    });
    EXPECT_EQ(Find<TTrackBar>("FadeTB")->Value(), 2500);
    EXPECT_EQ(Find<QLabel>("FadeLabel")->text(), "2.5");
    EXPECT_EQ(Find<TTrackBar>("StandTB")->Value(), 400);
    EXPECT_EQ(Find<QLabel>("StandLabel")->text(), "0.4");
    EXPECT_NEAR(Find<TTrackBar>("ShowSpeedTB")->ValueLog(), 2, 0.01);
    EXPECT_EQ(Find<QLabel>("ShowSpeedLabel")->text(), "0.5");
    EXPECT_TRUE(Find<QPushButton>("LiveButton")->isChecked());
    EXPECT_EQ(form->ScenesGrid()->ButtonPressed(), 12);
    EXPECT_EQ(form->ShowsGrid()->ButtonPressed(), 5);
    EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
    EXPECT_FALSE(RateLimit().IsActive());

    // The operator's Live goes out.
    Click("LiveButton");
    EXPECT_EQ(log, QStringList{"LiveMode(0)"});
}

// The balloon's top is the button's top minus the panel height, clamped at 0. Its left edge is
// centred over the button. When that is negative the panel sits at x 0 and the callout moves
// instead: with width 200, x -30 and CalloutLength 10, the offset is 100 - 30 - 10 = 60.
TEST_F(ShowsTest, GridHintPlacesTheNamesBalloonAboveTheButton) {
    auto* panel = Find<TCalloutPanel>("NamesInfoPanel");
    QWidget* client = panel->parentWidget();
    for (int index : {0, 7}) {
        QPushButton* b = form->ShowsGrid()->Buttons(index);
        QEvent leave(QEvent::Leave);
        // The enter event is sent straight to the button at local point (2,2), so the hint does
        // not depend on where the real mouse is.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), b->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(b, &enter);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->ShowsGrid()->ShowingHint(); }, 10000));
        const QPoint top = b->mapTo(client, QPoint(0, 0));
        EXPECT_EQ(panel->y(), std::max(0, top.y() - panel->height()));
        const int x = int(std::lround(top.x() + b->width() / 2.0 - panel->width() / 2.0));
        if (x < 0) {
            EXPECT_EQ(panel->x(), 0);
            EXPECT_DOUBLE_EQ(panel->CalloutOffset(),
                             panel->width() / 2.0 + x - panel->CalloutLength());
        } else {
            EXPECT_EQ(panel->x(), x);
            EXPECT_EQ(panel->CalloutOffset(), 0);
        }
        // The handler only places the panel; whether it is shown is left to others, and Leave ends
        // the hint.
        EXPECT_FALSE(panel->isVisible()) << "the handler does not show the balloon";
        QApplication::sendEvent(b, &leave);
        EXPECT_FALSE(form->ShowsGrid()->ShowingHint());
    }
}
