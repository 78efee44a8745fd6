// The Korvel512 window as the operator finds it: caption and size, every control under its
// name with its caption, tag and range, the menus, the content scaling with the window, and
// the About box.
#include "apps/korvel512/AboutForm.h"
#include "dmx/DMXShow.h"
#include "tests/korvel512/ConsoleFixture.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/RowColGrid.h"
#include "ui/ScaledLayout.h"

#include <QGroupBox>
#include <QMenu>

using namespace korvel;
using korvel::test::ConsoleTest;

TEST_F(ConsoleTest, WindowCaptionAndSize) {
    EXPECT_EQ(form->windowTitle(), "Korvel 512");
    EXPECT_EQ(form->size(), QSize(996, 650));
}

TEST_F(ConsoleTest, ButtonsCarryTheirCaptionsAndStates) {
    struct Case {
        const char* name;
        const char* caption;
        bool staysPressed;
        bool enabled;
    };
    const Case cases[] = {
        {"Button1", "All Full", false, true},
        {"Button3", "All Zero", false, true},
        {"BlackOutButton", "BlackOut", true, true},
        {"PrevPageButton", "<", false, false},
        {"NextPageButton", ">", false, true},
        {"ShowPlayButton", "Play", true, true},
        {"ShowPlayStpGoButton", "Go", true, true},
        {"ShowNextButton", "Next", false, false},
        {"ShowPrevButton", "Prev", false, false},
        {"ShowStopButton", "STOP", false, true},
        {"Button5", "Play", false, true},
        {"RecButton", "REC", false, true},
        {"AddButton", "Add Scene", false, true},
        {"DelSceneButton", "Delete Scene", false, true},
        {"DelShowButton", "Delete Show", false, true},
        {"EditNextButton", "Next", false, true},
        {"EditPrevButton", "Prev", false, true},
        {"LiveButton", "Live", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* b = Find<QPushButton>(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), c.caption);
        EXPECT_EQ(b->isCheckable(), c.staysPressed);
        EXPECT_EQ(!b->testAttribute(Qt::WA_ForceDisabled), c.enabled); // its own state
        EXPECT_TRUE(b->isVisibleTo(form.get()));
    }
    EXPECT_EQ(Find<QGroupBox>("ShowsGroupBox")->title(), "SHOWS");
    EXPECT_EQ(Find<QGroupBox>("ScenesGroupBox")->title(), "SCENES");
    EXPECT_EQ(Find<QGroupBox>("EditGB")->title(), "EDIT");
    EXPECT_FALSE(Find<QWidget>("EditGB")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("SpeedPanel")->isEnabled());
    EXPECT_EQ(Find<QLabel>("InfoLabel")->text(), "No active DMX device");
    EXPECT_EQ(Find<QLabel>("EventsStatusLabel")->text(), "Events Stopped");
    EXPECT_EQ(Find<QLabel>("ShowSpeedLabel")->text(), "0");
    EXPECT_FALSE(Find<QWidget>("NamesInfoPanel")->isVisible());
    EXPECT_NE(Find<QWidget>("NamesInfoLabel"), nullptr);
    EXPECT_NE(Find<QWidget>("EventsStatusCircle"), nullptr);
    EXPECT_NE(Find<QObject>("EventsStatusEffect"), nullptr);
    EXPECT_EQ(RateLimit()->interval(), 10);
    EXPECT_FALSE(RateLimit()->isActive());
}

TEST_F(ConsoleTest, FadersTagsAndRanges) {
    for (int i = 1; i <= 24; ++i) {
        SCOPED_TRACE(i);
        TTrackBar* t = Fader(i);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Tag(), i - 1);
        EXPECT_EQ(t->orientation(), Qt::Vertical);
        EXPECT_EQ(t->Min(), 0);
        EXPECT_EQ(t->Max(), 255);
        EXPECT_EQ(Find<QLabel>(QStringLiteral("Label%1").arg(i))->text(), QString::number(i));
        EXPECT_EQ(Find<QLabel>(QStringLiteral("ValueLabel%1").arg(i))->text(), "0");
        EXPECT_NE(Find<QWidget>(QStringLiteral("Panel%1").arg(i)), nullptr);
        EXPECT_EQ(form->Channels(i - 1).ChTrackBar, t);
    }
    struct Case {
        const char* name;
        int tag;
        Qt::Orientation orientation;
        double min, max, value;
    };
    const Case cases[] = {
        {"MasterTrackBar", -1, Qt::Vertical, 0, 255, 0},
        {"StandTB", -2, Qt::Horizontal, 100, 10000, 100},
        {"FadeTB", -3, Qt::Horizontal, 100, 10000, 100},
        {"ShowSpeedTB", -4, Qt::Horizontal, 0.1, 10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* t = Find<TTrackBar>(c.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Tag(), c.tag);
        EXPECT_EQ(t->orientation(), c.orientation);
        EXPECT_DOUBLE_EQ(t->Min(), c.min);
        EXPECT_DOUBLE_EQ(t->Max(), c.max);
        EXPECT_DOUBLE_EQ(t->Value(), c.value);
    }
    EXPECT_EQ(form->Master().ChTrackBar, Find<TTrackBar>("MasterTrackBar"));
}

TEST_F(ConsoleTest, GridsAndShows) {
    EXPECT_EQ(form->ShowsGrid()->RowCount(), 3);
    EXPECT_EQ(form->ShowsGrid()->ColCount(), 8);
    EXPECT_EQ(form->ShowsGrid()->ButtonsCount(), 24);
    EXPECT_EQ(form->ScenesGrid()->ButtonsCount(), 100);
    EXPECT_EQ(form->ScenesGrid()->Buttons(99)->text(), "100");
    EXPECT_EQ(form->ShowsGrid()->parentWidget(), Find<QWidget>("ShowsGroupBox"));
    EXPECT_EQ(form->ScenesGrid()->parentWidget(), Find<QWidget>("ScenesGroupBox"));
    for (int i = 0; i < TForm1::ShowsCount; ++i) {
        ASSERT_NE(form->Shows(i), nullptr);
        EXPECT_EQ(form->Shows(i)->ShowState(), ssStop);
    }
    EXPECT_EQ(form->Shows(TForm1::ShowsCount), nullptr);
}

TEST_F(ConsoleTest, MenusWithTheirCaptions) {
    struct Case {
        const char* name;
        const char* caption;
        bool enabled;
    };
    const Case cases[] = {
        {"ModeMI", "Go To Edit Mode", true},
        {"ExitMI", "Exit", true},
        {"MemoryMI", "Memory Management", true},
        {"ClearMemoryMI", "Clear Device Memory", true},
        {"BackupMemoriMI", "Backup Memory", true},
        {"RestoreMemoryMI", "Restore Memory", true},
        {"ArtNetMI", "ArtNet Options", false},
        {"OutputMI", "Devices", true},
        {"EventsLauncherMI", "Events Scheduler", true},
        {"MenuItem2", "About", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* a = Find<QAction>(c.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), c.caption);
        EXPECT_EQ(a->isEnabled(), c.enabled);
    }
    EXPECT_EQ(Find<QAction>("ModeMI")->data().toInt(), 0);
    const QList<QAction*> inMemory = Find<QMenu>("MemoryMI")->actions();
    EXPECT_EQ(inMemory,
              (QList<QAction*>{Find<QAction>("ClearMemoryMI"), Find<QAction>("BackupMemoriMI"),
                               Find<QAction>("RestoreMemoryMI")}));
}

TEST_F(ConsoleTest, ContentScalesKeepingItsAspect) {
    auto* scaler = Find<TScaledLayout>("ScalerLayout");
    auto* faders = Find<QWidget>("LiveDMXLayout");
    auto aspect = [](QWidget* w) { return double(w->width()) / w->height(); };
    const double designAspect = 606.0 / 612.0;
    EXPECT_NEAR(aspect(faders), designAspect, 0.01);
    const int smallWidth = faders->width();

    form->resize(1992, 1300);
    QApplication::processEvents();
    EXPECT_NEAR(aspect(faders), designAspect, 0.01);
    EXPECT_GT(faders->width(), smallWidth * 1.8);
    EXPECT_GT(Fader(1)->font().pointSizeF(), 15);

    // A wide window: the content keeps its shape and sits in the middle.
    form->resize(1800, 650);
    QApplication::processEvents();
    EXPECT_NEAR(aspect(faders), designAspect, 0.01);
    const QRect content = scaler->ContentRect();
    EXPECT_NEAR(content.left(), scaler->width() - content.right() - 1, 2);
    EXPECT_NEAR(double(content.width()) / content.height(), 996.0 / 628.0, 0.01);
}

TEST_F(ConsoleTest, AboutBoxIsCentredOnTheMainWindow) {
    SetMainForm(form.get());
    form->move(40, 30);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<TFormAbout*>(QApplication::activeModalWidget());
        if (!about) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* a = qobject_cast<TFormAbout*>(w); a && a->isVisible()) about = a;
        }
        ASSERT_NE(about, nullptr);
        seen = true;
        EXPECT_EQ(about->windowTitle(), "About");
        EXPECT_EQ(about->size(), QSize(327, 169));
        EXPECT_EQ(about->findChild<QLabel*>("Label1")->text(), "Vibrane V. 1.0.2");
        const QRect f = form->frameGeometry();
        const QRect a = about->frameGeometry();
        EXPECT_NEAR(a.center().x(), f.center().x(), 1);
        EXPECT_NEAR(a.center().y(), f.center().y(), 1);
        QTest::mouseClick(about->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    });
    Find<QAction>("MenuItem2")->trigger();
    EXPECT_TRUE(seen);
    SetMainForm(nullptr);
}
