// The Korvel512 window as the operator finds it: caption and size, every control under its
// name with its caption, tag and range, the menus, the content scaling with the window, and
// the About box.
#include "apps/korvel512/AboutForm.h"
#include "apps/korvel512/DayPickerForm.h"
#include "apps/korvel512/EventsLauncherMainForm.h"
#include "apps/korvel512/TimePickerForm.h"
#include "dmx/ArtNetOptions.h"
#include "dmx/DMXShow.h"
#include "tests/korvel512/ConsoleFixture.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/RowColGrid.h"
#include "ui/ScaledLayout.h"

#include <QGroupBox>
#include <QMenu>

using namespace korvel;
using korvel::test::ConsoleTest;

// The window opens at its design size of 996 x 650.
TEST_F(ConsoleTest, WindowCaptionAndSize) {
    EXPECT_EQ(form->windowTitle(), "Korvel 512");
    EXPECT_EQ(form->size(), QSize(996, 650));
}

// Each row gives a button's caption, whether it is checkable (stays pressed), and its own enabled
// flag.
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
    // isEnabled() would also turn false because of a disabled parent such as EditGB.
    // WA_ForceDisabled is set only by setEnabled(false) on the widget itself, which is why the
    // check reads that attribute.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* b = Find<QPushButton>(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), c.caption);
        EXPECT_EQ(b->isCheckable(), c.staysPressed);
        EXPECT_EQ(!b->testAttribute(Qt::WA_ForceDisabled), c.enabled); // its own state
        // isVisibleTo(form) asks relative to the form, so the check holds even though the form is
        // never shown here.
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
    // The rate limit timer runs at 10 ms and is idle while nothing is held.
    EXPECT_EQ(RateLimit().Interval(), 10);
    EXPECT_FALSE(RateLimit().IsActive());
}

TEST_F(ConsoleTest, FadersTagsAndRanges) {
    // Each of the 24 faders is tagged with its zero-based offset in the page. Each runs vertically
    // from 0 to 255, and the TChannel row at the same offset points back to it.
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
    // The other track bars use negative tags: -1 master, -2 stand, -3 fade, -4 show speed.
    // ShowSpeedTB has the fractional range 0.1 to 10, so the values are compared as doubles.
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

// The 3 x 8 shows grid gives 24 buttons. The 100 scene buttons are labelled from 1, so index 99
// reads "100". Shows(ShowsCount) is one past the end and returns nullptr.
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

// ArtNetMI is the only menu item that starts disabled. ModeMI carries data 0.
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
    // The name MemoryMI is found both as an action and as the menu that holds the three memory
    // actions, in this order.
    const QList<QAction*> inMemory = Find<QMenu>("MemoryMI")->actions();
    EXPECT_EQ(inMemory,
              (QList<QAction*>{Find<QAction>("ClearMemoryMI"), Find<QAction>("BackupMemoriMI"),
                               Find<QAction>("RestoreMemoryMI")}));
}

// The fader area keeps its design ratio of 606:612 within 0.01. Doubling the window must more than
// 1.8 times widen it and raise the fader font above 15 points.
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
    // QRect::right() is left + width - 1, hence the extra -1. The two margins beside the content
    // must match within 2 px.
    EXPECT_NEAR(content.left(), scaler->width() - content.right() - 1, 2);
    EXPECT_NEAR(double(content.width()) / content.height(), 996.0 / 628.0, 0.01);
}

// The About box runs modally, so trigger() does not return until it closes. The zero-delay timer
// fires inside that modal loop, inspects the box, and clicks Button1 to close it. If the ASSERT
// fails, it leaves only the lambda; seen then stays false and the EXPECT_TRUE after trigger()
// catches it.
TEST_F(ConsoleTest, AboutBoxIsCentredOnTheMainWindow) {
    SetMainForm(form.get());
    form->move(40, 30);
    bool seen = false;
    QObject timers; // the timer below dies with the test
    QTimer::singleShot(0, &timers, [&] {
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
    // The main form is reset so later tests do not centre their dialogs on a destroyed form.
    SetMainForm(nullptr);
}

namespace {

// The controls of the scaled content an operator reads or presses, as window rectangles.
struct TPlaced {
    QWidget* w;
    QRect r;
};
// Rectangles are mapped into form coordinates, so controls under different parents can be compared
// for overlap. Hidden controls and NamesInfoPanel are skipped.
QList<TPlaced> PlacedControls(QWidget* AForm) {
    QList<TPlaced> r;
    auto* scaler = AForm->findChild<TScaledLayout*>(QStringLiteral("ScalerLayout"));
    for (QWidget* w : scaler->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(AForm) || w->objectName() == QLatin1String("NamesInfoPanel")) continue;
        if (!qobject_cast<QPushButton*>(w) && !qobject_cast<QLabel*>(w) &&
            !qobject_cast<TTrackBar*>(w))
            continue;
        r.append({w, QRect(w->mapTo(AForm, QPoint(0, 0)), w->size())});
    }
    return r;
}

// Track bars yield an empty string, so the text size checks skip them.
QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
}

} // namespace

TEST_F(ConsoleTest, TheDesignKeepsItsShapeAndStaysLegibleFromItsMinimumToTwiceItsSize) {
    // The smallest window still shows the content at four fifths of the design.
    const QSize least = form->minimumSize();
    // With integer division, 996 * 4 / 5 = 796, so the minimum width may be at most 797. The
    // height allows 520 + 30 = 550.
    EXPECT_LE(least.width(), 996 * 4 / 5 + 1);
    EXPECT_LE(least.height(), 650 * 4 / 5 + 30);
    auto* scaler = Find<TScaledLayout>("ScalerLayout");
    // Each size with the smallest text height (pixels) an operator must be able to read.
    struct Case {
        QSize size;
        int minTextPixels;
    };
    // The sizes run from below the minimum (400 x 250), through a wide and low 1240 x 420, up to
    // twice the design. The legible height grows with the window.
    const Case cases[] = {{{400, 250}, 9},  {least, 9},        {{880, 560}, 10},  {{996, 650}, 11},
                          {{1240, 420}, 9}, {{1500, 980}, 16}, {{1992, 1300}, 22}};
    for (const Case& c : cases) {
        const QSize size = c.size;
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        form->resize(size);
        QApplication::processEvents();
        // A fader's cap grows with the rest: 22 px at the design's scale.
        EXPECT_NEAR(Fader(1)->ThumbLength(), 22 * scaler->FontScale(), 1.5);
        EXPECT_NEAR(Find<TTrackBar>("MasterTrackBar")->ThumbLength(), 22 * scaler->FontScale(),
                    1.5);
        // KORVEL_SHOT_DIR=<folder> keeps a picture of each size to look at.
        if (const QString dir = qEnvironmentVariable("KORVEL_SHOT_DIR"); !dir.isEmpty())
            form->grab().save(QStringLiteral("%1/korvel512_%2x%3.png")
                                  .arg(dir)
                                  .arg(size.width())
                                  .arg(size.height()));
        const QList<TPlaced> placed = PlacedControls(form.get());
        // More than 150 controls are required so that a broken lookup cannot pass with nothing to
        // check.
        ASSERT_GT(placed.size(), 150);
        int overlaps = 0, cut = 0;
        for (int i = 0; i < placed.size(); ++i) {
            const TPlaced& a = placed[i];
            ASSERT_FALSE(a.r.isEmpty()) << a.w->objectName().toStdString();
            // Pairs where one widget holds the other are skipped, since a child always lies inside
            // its parent. Overlap and cut reports stop at 5 per size.
            for (int j = i + 1; j < placed.size() && overlaps < 5; ++j) {
                const TPlaced& b = placed[j];
                if (a.w->isAncestorOf(b.w) || b.w->isAncestorOf(a.w)) continue;
                if (a.r.intersects(b.r)) {
                    ++overlaps;
                    ADD_FAILURE() << a.w->objectName().toStdString() << " overlaps "
                                  << b.w->objectName().toStdString();
                }
            }
            const QString text = TextOf(a.w);
            if (text.isEmpty() || cut >= 5) continue;
            const QFontMetrics fm(a.w->font());
            // QFontInfo gives the pixel height the font actually resolved to, not the height that
            // was requested.
            if (QFontInfo(a.w->font()).pixelSize() < c.minTextPixels) {
                ++cut;
                ADD_FAILURE() << "\"" << text.toStdString() << "\" ("
                              << a.w->objectName().toStdString() << ") is "
                              << QFontInfo(a.w->font()).pixelSize() << " px high";
            }
            // A button's text has its border and padding around it (the grids' buttons have
            // no padding).
            const bool inGrid = a.w->parentWidget()->objectName().endsWith(QLatin1String("Grid"));
            // Ordinary buttons reserve 6 px for border and padding, grid buttons 2 px, and labels
            // none. The height check allows 1 px of slack.
            const int margin = qobject_cast<QPushButton*>(a.w) ? (inGrid ? 2 : 6) : 0;
            if (fm.horizontalAdvance(text) > a.r.width() - margin ||
                fm.ascent() + fm.descent() > a.r.height() + 1) {
                ++cut;
                ADD_FAILURE() << "\"" << text.toStdString() << "\" ("
                              << a.w->objectName().toStdString() << ") does not fit " << a.r.width()
                              << " x " << a.r.height() << ", needs " << fm.horizontalAdvance(text)
                              << " x " << fm.height();
            }
        }
    }
}

namespace {

// How many pixels of a control, as drawn, pass the test.
int Pixels(QWidget* w, const std::function<bool(QColor)>& AIs) {
    // Every pixel of the grabbed widget is tested, so the cost grows with the widget's area.
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (AIs(img.pixelColor(x, y))) ++n;
    return n;
}
// The colour classes below use RGB channels and HSL lightness, all on a 0 to 255 scale.
bool Reddish(QColor c) {
    return c.red() > 180 && c.green() < 150 && c.blue() < 150;
}
bool Orange(QColor c) {
    return c.red() > 190 && c.green() > 110 && c.green() < 200 && c.blue() < 90;
}
bool Bright(QColor c) {
    return c.lightness() > 170;
}

} // namespace

TEST_F(ConsoleTest, DisabledAndPressedControlsLookSo) {
    auto* rec = Find<QPushButton>("RecButton");
    auto* live = Find<QPushButton>("LiveButton");
    auto* speedCaption = Find<QLabel>("SpeedCaption");
    auto* standLabel = Find<QLabel>("StandLabel");
    ASSERT_FALSE(rec->isEnabled());
    ASSERT_FALSE(speedCaption->isEnabled());
    // The disabled looks are measured before activation as baselines for the comparisons that
    // follow.
    const int recDisabled = Pixels(rec, Reddish);
    const int captionDisabled = Pixels(speedCaption, Bright);
    const int valueDisabled = Pixels(standLabel, Bright);

    Activate(true);
    // Activate(true) followed by ModeMI switches to edit mode, which enables REC.
    Find<QAction>("ModeMI")->trigger(); // edit mode: the edit group comes alive
    ASSERT_TRUE(rec->isEnabled());
    EXPECT_GT(Pixels(rec, Reddish), 10) << "an enabled REC has its red caption";
    EXPECT_EQ(recDisabled, 0) << "a disabled REC's caption is not red";
    EXPECT_EQ(captionDisabled, 0) << "SPEED is dim inside the disabled panel";
    Find<QWidget>("SpeedPanel")->setEnabled(true);
    EXPECT_GT(Pixels(speedCaption, Bright), 5);
    EXPECT_GT(Pixels(standLabel, [](QColor c) { return c.red() > 200 && c.green() > 160; }), 3);
    // This passes if the enabled value label is brighter than its disabled baseline, or if that
    // baseline had no bright pixels at all.
    EXPECT_EQ(Pixels(Find<QLabel>("StandLabel"), Bright) > valueDisabled || valueDisabled == 0,
              true);

    // Pressed and released look different, and so do pressed-and-disabled and disabled.
    ASSERT_FALSE(live->isChecked());
    EXPECT_EQ(Pixels(live, Orange), 0);
    live->setChecked(true);
    // Pressed, Live must be orange over more than a third of its area.
    EXPECT_GT(Pixels(live, Orange), live->width() * live->height() / 3);
    const QImage pressed = live->grab().toImage();
    live->setEnabled(false);
    const QImage pressedDisabled = live->grab().toImage();
    live->setChecked(false);
    const QImage releasedDisabled = live->grab().toImage();
    EXPECT_NE(pressed, pressedDisabled);
    EXPECT_NE(pressedDisabled, releasedDisabled);
}

TEST_F(ConsoleTest, EveryWindowAndDialogHasTheConsolesDarkLook) {
    auto* scheduler = FormEventsLauncher();
    TFormDayPicker days(form.get());
    // Clearing bit 3 of the seven day bits leaves Button4 released while the other day buttons are
    // pressed.
    days.SetDays(TRepeatDays(0x7F & ~0x08)); // every day but Wednesday
    TFormTimePicker time(form.get());
    TFormArtNetOptions artnet(form.get());
    TFormAbout about(form.get());
    auto* chooser = Find<QDialog>("FormSearchDevs");
    const QList<QWidget*> windows = {form.get(), scheduler, &days, &time, &artnet, &about, chooser};
    for (QWidget* w : windows) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->show();
        QApplication::processEvents();
        const QImage img = w->grab().toImage();
        // The background, just inside the window's corner.
        EXPECT_LT(img.pixelColor(img.width() - 3, img.height() - 3).lightness(), 80);
        // Labels are light on it.
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisible() && l->isEnabled() && !l->text().isEmpty() && l->parentWidget() == w)
                EXPECT_GT(l->palette().color(l->foregroundRole()).lightness(), 150)
                    << l->objectName().toStdString();
        if (const QString dir = qEnvironmentVariable("KORVEL_SHOT_DIR"); !dir.isEmpty())
            img.save(QStringLiteral("%1/window_%2.png").arg(dir, w->objectName()));
    }
    // The day picker: pressed days and the released one look different.
    auto* monday = days.findChild<QPushButton*>(QStringLiteral("Button2"));
    auto* wednesday = days.findChild<QPushButton*>(QStringLiteral("Button4"));
    ASSERT_TRUE(monday->isChecked());
    ASSERT_FALSE(wednesday->isChecked());
    const QImage on = monday->grab().toImage(), off = wednesday->grab().toImage();
    // One pixel 3 rows from the top, at each button's centre, is compared. The sum of the
    // lightness and hue differences must exceed 60.
    const QColor a = on.pixelColor(on.width() / 2, 3), b = off.pixelColor(off.width() / 2, 3);
    EXPECT_GT(std::abs(a.lightness() - b.lightness()) + std::abs(a.hue() - b.hue()), 60)
        << a.name().toStdString() << " vs " << b.name().toStdString();
    days.SetDays(TRepeatDays(0x7F)); // "Everyday": all seven pressed
    for (int i = 1; i <= 7; ++i)
        EXPECT_TRUE(days.findChild<QPushButton*>(QStringLiteral("Button%1").arg(i))->isChecked());
    // The scheduler window is hidden and then freed. The stack dialogs are destroyed when the test
    // ends.
    scheduler->hide();
    FreeFormEventsLauncher();
}
