// The six-channel console in both variants, driven as an operator drives it, with a recording
// DMX interface behind the output.
#include "SmallConsoleFixture.h"

#include "ui/FMX.BugSolver.ArcDial.h"

#include <QAction>
#include <QImage>
#include <QTabWidget>

using namespace korvel;
using namespace korvel::test;

namespace {

QTabWidget* Tabs(TForm1* f) {
    return f->findChild<QTabWidget*>(QStringLiteral("TabControl"));
}
void ShowProgramTab(TForm1* f) {
    Tabs(f)->setCurrentIndex(1);
}

} // namespace

TEST_F(SmallConsoleTest, VariantsDifferOnlyInTheirChannelSetUp) {
    struct Case {
        TConsoleKind kind;
        const char* caption;
        bool colorPanel;
        QStringList labels;
        int visiblePanels;
    };
    const Case cases[] = {
        {TConsoleKind::KorvelRGB,
         "Korvel RGB",
         true,
         {"Red", "Green", "Blue", "Ch 4", "Ch 5", "Ch 6"},
         3},
        {TConsoleKind::Korvel6,
         "Korvel 6",
         false,
         {"Ch 1", "Ch 2", "Ch 3", "Ch 4", "Ch 5", "Ch 6"},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Open(c.kind);
        ShowProgramTab(form.get());
        EXPECT_EQ(form->windowTitle(), QString::fromLatin1(c.caption));
        EXPECT_EQ(Find<TColorPanel>("ColorPanel")->isVisible(), c.colorPanel);
        int visible = 0;
        for (int i = 1; i <= 6; ++i) {
            EXPECT_EQ(Text(QStringLiteral("Label%1").arg(i)), c.labels[i - 1]);
            if (Find(QStringLiteral("Panel%1").arg(i))->isVisible()) ++visible;
            EXPECT_EQ(Fader(i)->Tag(), i - 1);
            EXPECT_EQ(Fader(i)->Max(), 255);
        }
        EXPECT_EQ(visible, c.visiblePanels);
        EXPECT_EQ(form->PlayShowsGrid()->ButtonsCount(), 8);
        EXPECT_EQ(form->RecordShowsGrid()->ButtonsCount(), 8);
        EXPECT_EQ(Text("InfoLabel"), "No active DMX device");
        form.reset();
    }
}

TEST_F(SmallConsoleTest, AColourPickGoesToChannelsOneToThreeAndAgainToFourToSix) {
    Open(TConsoleKind::KorvelRGB);
    Activate();
    ShowProgramTab(form.get());
    PickSatVal(1, 1); // the hue is red: the square's top right is pure red
    EXPECT_EQ(log, QStringList({Ch(0, 255), Ch(1, 0), Ch(2, 0), Ch(3, 255), Ch(4, 0), Ch(5, 0)}));
    EXPECT_EQ(intf->getDMXCh(3), 255);

    // A second pick within the 10 ms is held, and only the latest colour follows.
    log.clear();
    PickSatVal(0, 1); // white
    PickSatVal(0, 0); // black
    EXPECT_TRUE(log.isEmpty());
    WaitRateLimit();
    EXPECT_EQ(log, QStringList({Ch(0, 0), Ch(1, 0), Ch(2, 0), Ch(3, 0), Ch(4, 0), Ch(5, 0)}));

    // A hue picked on the strip keeps saturation and brightness: a third of the way is green.
    WaitRateLimit();
    PickSatVal(1, 1);
    WaitRateLimit();
    log.clear();
    PickHue(1.0 / 3);
    ASSERT_EQ(log.size(), 6);
    EXPECT_LE(intf->getDMXCh(0), 8);
    EXPECT_EQ(intf->getDMXCh(1), 255);
    EXPECT_EQ(intf->getDMXCh(4), 255);
}

TEST_F(SmallConsoleTest, FadersMasterAndTimesTakeTheRoadOfAFaderMove) {
    Open(TConsoleKind::Korvel6);
    Activate(true);
    ShowProgramTab(form.get());
    log.clear();
    Fader(4)->SetValue(200);
    WaitRateLimit();
    Find<TTrackBar>("MasterTB")->SetValue(77);
    WaitRateLimit();
    auto* stand = Find<TArcDial>("StandDial");
    stand->setFocus();
    // A drag to the top of the dial (270 degrees on the screen, 180 on the turned dial).
    Press(stand, stand->PointAt(180).toPoint());
    EXPECT_EQ(log, QStringList({Ch(3, 200), Ch(-1, 77), "Param(1,5050)"}));
    EXPECT_EQ(Text("ValueLabel4"), "200");
    EXPECT_EQ(Text("StandLabel"), "5.05");
}

TEST_F(SmallConsoleTest, FeedbackMovesControlsWithoutEcho) {
    struct Case {
        TConsoleKind kind;
        int channel, value;
        int fader;            // 1-based fader that moves, 0 none
        bool master;          // the master moves
        std::uint32_t colour; // the colour panel afterwards (KorvelRGB)
    };
    const Case cases[] = {
        {TConsoleKind::KorvelRGB, 1, 128, 2, false, 0xFFFF80FF},
        {TConsoleKind::KorvelRGB, 0, 16, 1, false, 0xFF10FFFF},
        {TConsoleKind::KorvelRGB, 4, 99, 5, false, 0xFFFFFFFF},
        {TConsoleKind::KorvelRGB, 7, 200, 0, false, 0xFFFFFFFF},
        {TConsoleKind::KorvelRGB, -1, 66, 0, true, 0xFFFFFFFF},
        {TConsoleKind::Korvel6, 3, 200, 4, false, 0xFFFFFFFF},
        {TConsoleKind::Korvel6, 7, 200, 0, false, 0xFFFFFFFF},
        {TConsoleKind::Korvel6, -1, 66, 0, true, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1: (%2, %3)")
                         .arg(c.kind == TConsoleKind::KorvelRGB ? "RGB" : "6")
                         .arg(c.channel)
                         .arg(c.value)
                         .toStdString());
        Open(c.kind);
        Activate();
        DeviceReports(c.channel, c.value);
        for (int i = 1; i <= 6; ++i)
            EXPECT_EQ(Fader(i)->Value(), i == c.fader ? c.value : 0) << "fader " << i;
        EXPECT_EQ(Find<TTrackBar>("MasterTB")->Value(), c.master ? c.value : 0);
        EXPECT_EQ(Find<TColorPanel>("ColorPanel")->Color(), c.colour);
        EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
        EXPECT_FALSE(RateLimit().IsActive());
        form.reset();
        intf.reset();
        delegate.reset();
    }
}

TEST_F(SmallConsoleTest, ThePlayingShowsButtonShowsTheColourOnKorvelRGBOnly) {
    for (TConsoleKind kind : {TConsoleKind::KorvelRGB, TConsoleKind::Korvel6}) {
        const bool rgb = kind == TConsoleKind::KorvelRGB;
        SCOPED_TRACE(rgb ? "KorvelRGB" : "Korvel6");
        Open(kind);
        Activate(true);
        ClickShow(form->PlayShowsGrid(), 2);
        Click("ShowPlayButton");
        EXPECT_EQ(log, QStringList({"PlayShow(2,0)"}));
        QPushButton* show = form->PlayShowsGrid()->Buttons(2);
        EXPECT_FALSE(show->property("BackgroundFill").isValid());

        // Feedback for a channel beyond the sixth changes no colour byte but still fills the
        // playing show's button with the panel's colour.
        DeviceReports(7, 200);
        EXPECT_EQ(show->property("BackgroundFill").isValid(), rgb);
        DeviceReports(0, 0x40);
        if (rgb) {
            EXPECT_EQ(show->property("BackgroundFill").value<QColor>(), QColor(0x40, 0xFF, 0xFF));
        }

        log.clear();
        Click("ShowStopButton");
        EXPECT_EQ(log, QStringList({"Play(0)"}));
        if (rgb)
            EXPECT_EQ(show->property("BackgroundFill").value<QColor>().rgba(),
                      TForm1::ShowButtonColor);
        else
            EXPECT_FALSE(show->property("BackgroundFill").isValid());
        form.reset();
        intf.reset();
        delegate.reset();
    }
}

TEST_F(SmallConsoleTest, PlayingLocksTheProgramTabUntilStop) {
    Open(TConsoleKind::KorvelRGB);
    Activate(true);
    auto* play = Find<QPushButton>("ShowPlayButton");
    auto* speed = Find("SpeedPanel");
    QTabWidget* tabs = Tabs(form.get());

    // PLAY without a show selected sends nothing and changes nothing.
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(play->isChecked());
    EXPECT_TRUE(play->isEnabled());
    EXPECT_TRUE(tabs->isTabEnabled(1));
    EXPECT_FALSE(speed->isEnabled());

    ClickShow(form->PlayShowsGrid(), 0);
    Click("ShowPlayButton");
    EXPECT_EQ(log, QStringList({"PlayShow(0,0)"}));
    EXPECT_TRUE(play->isChecked());
    EXPECT_FALSE(play->isEnabled());
    EXPECT_FALSE(form->PlayShowsGrid()->isEnabled());
    EXPECT_FALSE(tabs->isTabEnabled(1));
    EXPECT_TRUE(speed->isEnabled());

    // The speed bar goes to the device's show speed.
    log.clear();
    Find<TTrackBar>("ShowSpeedTB")->SetValue(10);
    EXPECT_EQ(log, QStringList({"Param(2,10)"}));

    WaitRateLimit();
    log.clear();
    Click("ShowStopButton");
    EXPECT_EQ(log, QStringList({"Play(0)"}));
    EXPECT_FALSE(play->isChecked());
    EXPECT_TRUE(play->isEnabled());
    EXPECT_TRUE(form->PlayShowsGrid()->isEnabled());
    EXPECT_TRUE(tabs->isTabEnabled(1));
    EXPECT_FALSE(speed->isEnabled());
}

TEST_F(SmallConsoleTest, ADeviceChangeDuringAShowBringsBackPlayAndTheProgramTab) {
    for (TConsoleKind kind : {TConsoleKind::KorvelRGB, TConsoleKind::Korvel6}) {
        const bool rgb = kind == TConsoleKind::KorvelRGB;
        SCOPED_TRACE(rgb ? "KorvelRGB" : "Korvel6");
        Open(kind);
        auto* play = Find<QPushButton>("ShowPlayButton");
        QTabWidget* tabs = Tabs(form.get());
        const auto expectStopped = [&] {
            EXPECT_TRUE(play->isEnabled());
            EXPECT_FALSE(play->isChecked());
            EXPECT_TRUE(form->PlayShowsGrid()->isEnabled());
            EXPECT_TRUE(tabs->isTabEnabled(1));
            EXPECT_FALSE(Find("SpeedPanel")->isEnabled());
        };
        const auto playShow = [&](int AShow) {
            if (form->PlayShowsGrid()->ButtonPressed() != AShow)
                ClickShow(form->PlayShowsGrid(), AShow);
            Click("ShowPlayButton");
            ASSERT_FALSE(play->isEnabled());
            ASSERT_FALSE(tabs->isTabEnabled(1));
        };
        Activate(true);
        playShow(5);
        DeviceReports(0, 0x40); // the playing show's button takes the colour (KorvelRGB)

        // Another device with show memory becomes the active output.
        auto otherDelegate = TIaAObject::Create<TRecordingDelegate>(&log, "B", 8, 100);
        IntfPtr<IDMXInterface> other = CreateDMXStorageInterface(otherDelegate.get());
        GetDMXOutput()->SetActiveDMXInterface(other.get());
        expectStopped();
        const QVariant fill = form->PlayShowsGrid()->Buttons(5)->property("BackgroundFill");
        if (rgb) EXPECT_EQ(fill.value<QColor>().rgba(), TForm1::ShowButtonColor);
        log.clear();
        playShow(5);
        EXPECT_EQ(log, QStringList({"B:PlayShow(5,0)"}));

        // The device goes while its show plays, and a plain one appears.
        other.reset();
        otherDelegate.reset();
        Activate(false);
        expectStopped();

        form.reset();
        intf.reset();
        delegate.reset();
    }
}

// The operator turns from one device to another and back while each plays a show. Whatever
// the device changes, exactly the playing show's button is drawn pressed (checked, and on
// KorvelRGB filled with the colour played); every other show button is drawn as it was before
// any show played: the same style sheet and the same pixels as a button never touched.
TEST_F(SmallConsoleTest, AfterDeviceChangesOnlyThePlayingShowsButtonLooksPressed) {
    for (TConsoleKind kind : {TConsoleKind::KorvelRGB, TConsoleKind::Korvel6}) {
        const bool rgb = kind == TConsoleKind::KorvelRGB;
        SCOPED_TRACE(rgb ? "KorvelRGB" : "Korvel6");
        Open(kind);
        TButtonsGrid* grid = form->PlayShowsGrid();
        constexpr int untouched = 7; // show 8 is never picked here
        const QString idleSheet = grid->Buttons(untouched)->styleSheet();
        // The colour at a few places of the button's background and its text's colour (the
        // brightest pixel), as drawn.
        const auto drawn = [](QPushButton* AButton) {
            const QImage img = AButton->grab().toImage();
            QRgb brightest = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qGray(img.pixel(x, y)) > qGray(brightest)) brightest = img.pixel(x, y);
            const int w = img.width(), h = img.height();
            return std::vector<QRgb>{img.pixel(6, 6),         img.pixel(w - 7, 6),
                                     img.pixel(6, h - 7),     img.pixel(w - 7, h - 7),
                                     img.pixel(w / 5, h / 2), brightest};
        };
        const auto expectLook = [&](int APlaying, const char* AStep) {
            SCOPED_TRACE(AStep);
            QApplication::processEvents();
            int checked = 0;
            for (int i = 0; i < grid->ButtonsCount(); ++i)
                checked += grid->Buttons(i)->isChecked() ? 1 : 0;
            if (APlaying >= 0) {
                EXPECT_EQ(checked, 1);
                EXPECT_TRUE(grid->Buttons(APlaying)->isChecked());
            } else {
                EXPECT_LE(checked, 1);
            }
            const auto idle = drawn(grid->Buttons(untouched));
            for (int i = 0; i < grid->ButtonsCount(); ++i) {
                if (i == APlaying || i == untouched) continue;
                SCOPED_TRACE(QStringLiteral("show %1").arg(i + 1).toStdString());
                QPushButton* b = grid->Buttons(i);
                EXPECT_EQ(b->styleSheet(), idleSheet);
                // With nothing playing, the show the operator last picked stays checked (its
                // outline); it has no fill of its own.
                if (!b->isChecked()) EXPECT_EQ(drawn(b), idle);
            }
        };
        const auto reports = [](IDMXInterface* AInterface, int AChannel, int AValue) {
            AInterface->SetDelegateUpdating(true);
            AInterface->setDMXCh(AChannel, AValue);
            AInterface->SetDelegateUpdating(false);
        };
        const auto playShow = [&](int AShow) {
            if (grid->ButtonPressed() != AShow) ClickShow(grid, AShow);
            Click("ShowPlayButton");
        };

        Activate(true);
        auto otherDelegate = TIaAObject::Create<TRecordingDelegate>(&log, "B", 8, 100);
        IntfPtr<IDMXInterface> other = CreateDMXStorageInterface(otherDelegate.get());
        expectLook(-1, "opened");

        playShow(2);
        reports(intf.get(), 0, 0x40);
        expectLook(2, "the first device plays show 3");
        GetDMXOutput()->SetActiveDMXInterface(other.get());
        expectLook(-1, "turned to the second device, which plays nothing");
        playShow(4);
        reports(other.get(), 1, 0x20);
        expectLook(4, "the second device plays show 5");
        GetDMXOutput()->SetActiveDMXInterface(intf.get());
        expectLook(2, "back to the first device");
        reports(intf.get(), 2, 0x10);
        expectLook(2, "the first device reports");
        GetDMXOutput()->SetActiveDMXInterface(other.get());
        expectLook(4, "back to the second device");
        // A start the console did not send (a scheduled event, another console) moves the
        // second device on to show 7 while show 5 plays its colour; the colour played then
        // fills show 7. Once stopped, neither button keeps a colour played.
        reports(other.get(), 2, 0x30);
        other.As<IDMXStorageInterface>()->ShowPlay(6, false);
        reports(other.get(), 0, 0x60);
        QApplication::processEvents();
        EXPECT_TRUE(grid->Buttons(6)->isChecked());
        EXPECT_FALSE(grid->Buttons(4)->isChecked());
        Click("ShowStopButton");
        expectLook(-1, "stopped");

        GetDMXOutput()->SetActiveDMXInterface(nullptr);
        form.reset();
        other.reset();
        otherDelegate.reset();
        intf.reset();
        delegate.reset();
    }
}

TEST_F(SmallConsoleTest, PlayWithAPlainInterfaceSendsNothing) {
    Open(TConsoleKind::Korvel6);
    Activate(false);
    ClickShow(form->PlayShowsGrid(), 1);
    QTest::mouseClick(Find<QPushButton>("ShowPlayButton"), Qt::LeftButton);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(form->PlayShowsGrid()->isEnabled());
    EXPECT_TRUE(Tabs(form.get())->isTabEnabled(1));
    EXPECT_FALSE(Find("SpeedPanel")->isEnabled());
}

TEST_F(SmallConsoleTest, TheProgramTabIsTheDevicesEditMode) {
    Open(TConsoleKind::KorvelRGB);
    Activate(true);
    ShowProgramTab(form.get());
    EXPECT_TRUE(form->EditMode());
    EXPECT_TRUE(Storage()->EditMode());
    // In edit mode a show of the record grid is edited on the device, and the edit buttons act.
    ClickShow(form->RecordShowsGrid(), 4);
    Click("AddSceneButton");
    Click("RecSceneButton");
    Click("DelSceneButton");
    EXPECT_EQ(log, QStringList({"EditMode(1)", "EditShow(4)", "Edit(1)", "Edit(0)", "Edit(5)"}));
    log.clear();
    Tabs(form.get())->setCurrentIndex(0);
    EXPECT_FALSE(form->EditMode());
    EXPECT_EQ(log, QStringList({"EditMode(0)"}));
}

TEST_F(SmallConsoleTest, SceneEditFeedbackShowsTheDevicesTimesWithoutSendingThem) {
    Open(TConsoleKind::Korvel6);
    Activate(true);
    ShowProgramTab(form.get());
    log.clear();
    auto s = Storage();
    intf->SetDelegateUpdating(true);
    s->SetSceneEditingStand(2500);
    s->SetSceneEditingFade(10000);
    s->SetShowSpeed(2);
    s->SetSceneCurrent(4);
    intf->SetDelegateUpdating(false);
    EXPECT_EQ(Find<TArcDial>("StandDial")->DataValue(), 2500);
    EXPECT_EQ(Find<TArcDial>("FadeDial")->DataValue(), 10000);
    EXPECT_EQ(TArcDial::ClockwiseAngle(Find<TArcDial>("FadeDial")->Value()), 330);
    EXPECT_EQ(Text("StandLabel"), "2.5");
    EXPECT_EQ(Text("FadeLabel"), "10");
    EXPECT_EQ(Text("ShowSpeedLabel"), "0.5");
    EXPECT_NEAR(Find<TTrackBar>("ShowSpeedTB")->ValueLog(), 2, 0.05);
    EXPECT_FALSE(Find("CurrentSceneLayout")->isHidden());
    EXPECT_EQ(Text("CurrentSceneLabel"), "5");
    EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
}

TEST_F(SmallConsoleTest, TheActiveDeviceIsNamedAndItsValuesShown) {
    Open(TConsoleKind::KorvelRGB);
    delegate = TIaAObject::Create<TRecordingDelegate>(&log, QString(), 0, 0);
    auto plain = CreateDMXInterface(delegate.get());
    // The window made it active on its own when it appeared; its values come up.
    ASSERT_EQ(GetDMXOutput()->ActiveDMXInterface(), plain.get());
    plain->SetDelegateUpdating(true);
    plain->setDMXCh(2, 90);
    plain->setDMXCh(5, 33);
    plain->SetDelegateUpdating(false);
    GetDMXOutput()->SetActiveDMXInterface(nullptr);
    EXPECT_EQ(Text("InfoLabel"), "No active DMX device");
    log.clear();
    GetDMXOutput()->SetActiveDMXInterface(plain.get());
    EXPECT_TRUE(Text("InfoLabel").startsWith("Active Device: "));
    EXPECT_EQ(Fader(3)->Value(), 90);
    EXPECT_EQ(Fader(6)->Value(), 33);
    EXPECT_EQ(log, QStringList({"Active"}));
    intf = plain;
}

TEST_F(SmallConsoleTest, AWholeUniverseFromTheDeviceShowsOnEveryFader) {
    for (TConsoleKind kind : {TConsoleKind::KorvelRGB, TConsoleKind::Korvel6}) {
        SCOPED_TRACE(kind == TConsoleKind::KorvelRGB ? "KorvelRGB" : "Korvel6");
        Open(kind);
        Activate();
        DeviceReports(DMX_INDEX_ALL, 40);
        for (int i = 1; i <= 6; ++i)
            EXPECT_EQ(Fader(i)->Value(), 40);
        QByteArray universe(DMX_CHANNELS, '\0');
        universe[0] = char(0x11);
        universe[1] = char(0x22);
        universe[2] = char(0x33);
        universe[5] = char(0x66);
        intf->SetDelegateUpdating(true);
        intf->SetDMX(universe);
        intf->SetDelegateUpdating(false);
        EXPECT_EQ(Fader(1)->Value(), 0x11);
        EXPECT_EQ(Fader(4)->Value(), 0);
        EXPECT_EQ(Fader(6)->Value(), 0x66);
        if (kind == TConsoleKind::KorvelRGB) {
            EXPECT_EQ(Find<TColorPanel>("ColorPanel")->Color(), 0xFF112233u);
        }
        EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
        form.reset();
        intf.reset();
        delegate.reset();
    }
}
