// The callout hints as an operator meets them: hovering controls of a window, the balloon's
// side and place near the window's edges, the property clamps, two managers on one window,
// and controls that go while their hint is pending. Timers run on the fake clock.
#include "ui/Fmx.HintManager.h"

#include "foundation/SafeCall.h"
#include "tests/support/FakeClock.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace korvel;

namespace {

// The event carries the point in the control, in its window and on screen, so the manager knows
// where the mouse is at each level.
void Hover(QWidget* w) {
    QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)),
                      w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &enter);
}
// A bare Leave event is enough to tell the manager that the mouse has left the control.
void Unhover(QWidget* w) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// Each test gets a fresh 400x300 window with five hinted buttons and one manager. Timers advance
// only through the fake clock.
class HintManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<QWidget>();
        Form->setObjectName(QStringLiteral("TestForm"));
        // The edge cases depend on this size. BottomButton ends at y 276+24 = 300 and
        // RightEdgeButton at x 370+30 = 400, so each touches an edge.
        Form->resize(400, 300);
        // Controls at the top-left corner, the middle, the right edge and the bottom.
        const struct {
            const char* name;
            QRect geometry;
        } controls[] = {{"TopLeftButton", {0, 0, 60, 24}},
                        {"MiddleButton", {170, 140, 60, 24}},
                        {"NeighbourButton", {240, 140, 60, 24}},
                        {"RightEdgeButton", {370, 140, 30, 24}},
                        {"BottomButton", {170, 276, 60, 24}}};
        for (const auto& c : controls) {
            // The buttons are children of Form, so resetting Form in TearDown deletes them
            // together with the manager.
            auto* b = new QPushButton(QString::fromLatin1(c.name), Form.get());
            b->setObjectName(QString::fromLatin1(c.name));
            b->setGeometry(c.geometry);
        }
        // The manager is a child of the window whose controls it serves.
        Manager = new THintManager(Form.get());
        Manager->setObjectName(QStringLiteral("HintManager1"));
        for (const char* name : {"TopLeftButton", "MiddleButton", "NeighbourButton",
                                 "RightEdgeButton", "BottomButton"}) {
            // Each call makes a THintItem named "<control>_Hint", and Item() looks it up under
            // that name.
            Manager->AddHintToComponent(Button(name));
            Item(name)->SetHintText(QStringLiteral("Hint of %1").arg(QString::fromLatin1(name)));
        }
        // The window is shown so that geometry and enter events behave as they do for the
        // operator.
        Form->show();
    }
    void TearDown() override { Form.reset(); }
    // Lets a timer's time pass, when it runs.
    bool Elapse(const TTimer* ATimer) { return Clock.AdvanceTo(ATimer); }
    QPushButton* Button(const char* name) const {
        return Form->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    THintItem* Item(const char* name) const {
        return Form->findChild<THintItem*>(QString::fromLatin1(name) + QStringLiteral("_Hint"));
    }
    // The balloon is a child of the window, so its geometry uses the same coordinates as the
    // buttons.
    QRect Balloon() const { return Manager->HintForm()->geometry(); }
    // Hovers a control and lets the show pause pass.
    void ShowOver(const char* name) {
        Hover(Button(name));
        // An ASSERT in a void helper ends only the helper. The calling test carries on, with the
        // failure recorded.
        ASSERT_TRUE(Elapse(Manager->ShowTimer()));
        ASSERT_TRUE(Manager->IsHintVisible());
    }

    korvel::test::TFakeClock Clock;
    std::unique_ptr<QWidget> Form;
    THintManager* Manager = nullptr;
};

} // namespace

TEST_F(HintManagerTest,
       HoverShowsAfterTheLongPauseNeighboursAfterTheShortOneAndTheHintHidesItself) {
    ASSERT_NE(Item("MiddleButton"), nullptr);
    // The item knows the manager that created it.
    EXPECT_EQ(Item("MiddleButton")->Manager(), Manager);

    Hover(Button("MiddleButton"));
    EXPECT_FALSE(Manager->IsHintVisible());
    ASSERT_TRUE(Manager->ShowTimer()->IsActive());
    // The first hint waits 500 ms, and the wait stays pending until the clock passes it.
    EXPECT_EQ(Manager->ShowTimer()->Interval(), 500);
    Elapse(Manager->ShowTimer());
    ASSERT_TRUE(Manager->IsHintVisible());
    EXPECT_FALSE(Manager->ShowTimer()->IsActive()); // fires once
    EXPECT_EQ(Manager->HintForm()->findChild<QLabel*>(QStringLiteral("HintLabel"))->text(),
              QStringLiteral("Hint of MiddleButton"));
    // Once shown, the hint hides itself after 2500 ms.
    EXPECT_EQ(Manager->HideTimer()->Interval(), 2500);

    // On to the neighbour while the hint is up: the short pause.
    Unhover(Button("MiddleButton"));
    Hover(Button("NeighbourButton"));
    // The middle hint went when the mouse left it, so the neighbour waits the full 500 ms again.
    EXPECT_EQ(Manager->ShowTimer()->Interval(), 500) << "the first hint went when the mouse left";
    Elapse(Manager->ShowTimer());
    Hover(Button("MiddleButton"));
    // The neighbour's hint is still up and the mouse has moved on without leaving, so the short 50
    // ms pause applies.
    EXPECT_EQ(Manager->ShowTimer()->Interval(), 50);
    Elapse(Manager->ShowTimer());
    EXPECT_EQ(Manager->CurrentHint().Comp, Button("MiddleButton"));
    EXPECT_EQ(Manager->HintForm()->findChild<QLabel*>(QStringLiteral("HintLabel"))->text(),
              QStringLiteral("Hint of MiddleButton"));

    // Hovering the shown control again restarts the hide countdown only.
    Manager->HideTimer()->Stop();
    Hover(Button("MiddleButton"));
    EXPECT_TRUE(Manager->HideTimer()->IsActive());
    EXPECT_FALSE(Manager->ShowTimer()->IsActive());

    int hidden = 0;
    Manager->OnHideHint = [&](THintManager*) { ++hidden; };
    // Hiding through the hide timer runs OnHideHint exactly once.
    Elapse(Manager->HideTimer());
    EXPECT_FALSE(Manager->IsHintVisible());
    EXPECT_EQ(hidden, 1);

    // Leaving before the pause ends cancels the pending hint.
    Hover(Button("NeighbourButton"));
    Unhover(Button("NeighbourButton"));
    EXPECT_FALSE(Manager->ShowTimer()->IsActive());
    // Mode 0 in NextHint means that no hint is pending.
    EXPECT_EQ(Manager->NextHint().Mode, 0);
}

// Each row asks for a side and expects the side actually shown. A side with no room inside the
// window flips to the opposite one.
TEST_F(HintManagerTest, TheBalloonFlipsAtTheWindowsEdgesAndKeepsItsPointerOnTheTarget) {
    const struct {
        const char* control;
        THintPos asked;
        THintPos shown;
    } cases[] = {
        {"TopLeftButton", hpTop, hpBottom}, // no room above
        {"TopLeftButton", hpLeft, hpRight}, // no room on the left
        {"MiddleButton", hpTop, hpTop},     // room everywhere
        {"MiddleButton", hpLeft, hpLeft},     {"MiddleButton", hpBottom, hpBottom},
        {"MiddleButton", hpRight, hpRight},   {"BottomButton", hpBottom, hpTop}, // no room below
        {"RightEdgeButton", hpRight, hpLeft}, // no room on the right
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " side " + std::to_string(c.asked));
        Manager->SetCalloutPosition(c.asked);
        ShowOver(c.control);
        const QRect target = Button(c.control)->geometry();
        const QRect b = Balloon();
        EXPECT_EQ(Manager->HintForm()->Side(), c.shown);
        switch (c.shown) {
        case hpBottom:
            // QRect::bottom() is top+height-1, hence the +1. For TopLeftButton, bottom() is 23, so
            // a flush balloon starts at y 24. The same holds for right().
            EXPECT_EQ(b.top(), target.bottom() + 1);
            break;
        case hpTop:
            EXPECT_EQ(b.bottom() + 1, target.top());
            break;
        case hpRight:
            EXPECT_EQ(b.left(), target.right() + 1);
            break;
        default:
            EXPECT_EQ(b.right() + 1, target.left());
            break;
        }
        EXPECT_GE(b.left(), 0);
        EXPECT_GE(b.top(), 0);
        // The pointer tip stays within a pixel of the target's centre along the edge it points
        // from. For MiddleButton that centre is x 170+30 = 200.
        const QPointF tip = Manager->HintForm()->PointerTip();
        const QPointF centre = QRectF(target).center();
        if (c.shown == hpTop || c.shown == hpBottom)
            EXPECT_NEAR(tip.x(), centre.x(), 1.0);
        else
            EXPECT_NEAR(tip.y(), centre.y(), 1.0);
        // KORVEL_HINT_GRAB=<folder> keeps a picture of each case to look at.
        if (const QString dir = qEnvironmentVariable("KORVEL_HINT_GRAB"); !dir.isEmpty())
            Form->grab().save(QStringLiteral("%1/hint_%2_%3.png")
                                  .arg(dir, QString::fromLatin1(c.control))
                                  .arg(int(c.asked)));
        // Hiding between rows makes every row start with no hint up.
        Manager->HideHint();
    }
}

// Hint texts wider than the control push the balloon past the window's edge unless it moves.
// RightEdgeButton's centre is at x 385, only 15 px from the right edge.
TEST_F(HintManagerTest, ABalloonThatWouldStickOutMovesInsideWithItsPointerStillOnTheCentre) {
    Item("RightEdgeButton")
        ->SetHintText(QStringLiteral("A long hint that is much wider than the control"));
    Item("TopLeftButton")->SetHintText(QStringLiteral("Another long hint wider than the control"));
    const struct {
        const char* control;
        THintPos side;
    } cases[] = {{"RightEdgeButton", hpTop},
                 {"RightEdgeButton", hpBottom},
                 {"TopLeftButton", hpBottom},
                 {"BottomButton", hpRight}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        Manager->SetCalloutPosition(c.side);
        ShowOver(c.control);
        const QRect b = Balloon();
        const QRectF target = QRectF(Button(c.control)->geometry());
        EXPECT_GE(b.left(), 0);
        EXPECT_GE(b.top(), 0);
        // The balloon stays within the window on all four sides.
        EXPECT_LE(b.right(), Form->width());
        EXPECT_LE(b.bottom(), Form->height());
        const QPointF tip = Manager->HintForm()->PointerTip();
        if (c.side == hpRight)
            EXPECT_NEAR(tip.y(), target.center().y(), 1.0);
        else
            EXPECT_NEAR(tip.x(), target.center().x(), 1.0);
        // Moved off centre: the balloon is not centred on the target any more.
        if (c.side != hpRight) {
            // An offset of more than 5 px from the target's centre shows that the balloon moved
            // while the tip stayed put. The row for the right side skips this check.
            EXPECT_GT(std::abs(QRectF(b).center().x() - target.center().x()), 5.0);
        }
        Manager->HideHint();
    }
}

// Out-of-range writes are clamped. Per the asserts, callout length is kept within 5..50, font size
// has a minimum of 8, image height a maximum of 200, callout width a maximum of 100, stroke a
// minimum of 1 and font max width a maximum of 500.
TEST_F(HintManagerTest, PropertiesAreClampedAndReadBack) {
    Manager->SetCalloutLength(100);
    EXPECT_EQ(Manager->CalloutLength(), 50);
    Manager->SetCalloutLength(1);
    EXPECT_EQ(Manager->CalloutLength(), 5);
    Manager->SetFontSize(4);
    EXPECT_EQ(Manager->FontSize(), 8);
    Manager->SetImage2Width(30);
    // ImageWidth(1) reads the second image, and the first image keeps its width of 16.
    EXPECT_EQ(Manager->ImageWidth(1), 30);
    EXPECT_EQ(Manager->Image1Width(), 16);
    Manager->SetImage3Height(900);
    EXPECT_EQ(Manager->Image3Height(), 200);
    Manager->SetCalloutWidth(1000);
    EXPECT_EQ(Manager->CalloutWidth(), 100);
    Manager->SetStrokeThickness(0);
    EXPECT_EQ(Manager->StrokeThickness(), 1);
    Manager->SetFontMaxWidth(800);
    EXPECT_EQ(Manager->FontMaxWidth(), 500);
    Manager->SetShadowDistance(5);
    EXPECT_EQ(Manager->ShadowDistance(), 1);
    Manager->SetGlowOpacity(0);
    EXPECT_EQ(Manager->GlowOpacity(), 0.3);
    Manager->SetCalloutPosition(hpDefault);
    // hpDefault reads back as hpTop, and hiDefault reads back as hiNone.
    EXPECT_EQ(Manager->CalloutPosition(), hpTop);
    Manager->SetImage(hiDefault);
    EXPECT_EQ(Manager->Image(), hiNone);

    // The callout offset as stored and read back.
    const struct {
        double written, stored, read;
    } offsets[] = {{0, 0, 0},    {0.5, 1e-21, 1}, {-1, -1e-21, -1},
                   {20, 21, 20}, {-20, -21, -20}, {400, 251, 250}};
    // Each row pins the internally kept offset apart from what the getter returns. For example,
    // 400 reads back as 250.
    for (const auto& o : offsets) {
        Manager->SetCalloutOffset(o.written);
        EXPECT_DOUBLE_EQ(Manager->StoredCalloutOffset(), o.stored) << o.written;
        EXPECT_DOUBLE_EQ(Manager->CalloutOffset(), o.read) << o.written;
    }

    // Writing a property hides the hint that is up.
    ShowOver("MiddleButton");
    // Any property write hides a hint that is up, so the next show uses the new values.
    Manager->SetFillColor(Qt::white);
    EXPECT_FALSE(Manager->IsHintVisible());
}

TEST_F(HintManagerTest, GlowAndShadowExcludeEachOtherAndFireKeepsTheShadow) {
    // The shadow is on by default, and switching either glow or shadow on turns the other off.
    EXPECT_TRUE(Manager->ShadowEnabled());
    Manager->SetGlowEnabled(true);
    EXPECT_TRUE(Manager->GlowEnabled());
    EXPECT_FALSE(Manager->ShadowEnabled());
    Manager->SetShadowEnabled(true);
    EXPECT_FALSE(Manager->GlowEnabled());
    Manager->SetGlowEnabled(true);

    // The fire animation: shadow on, glow off, its colours from the random source.
    std::vector<int> draws = {10, 3, 0, 40, 15, 4, 0, 0, 2};
    size_t next = 0;
    // With Random replaced, the fire's directions, distances and colours are fixed, so each step
    // can be asserted exactly.
    Manager->Random = [&](int ARange) {
        const int v = draws[next++ % draws.size()];
        EXPECT_LT(v, ARange);
        return v;
    };
    Manager->SetFire(true);
    EXPECT_TRUE(Manager->ShadowEnabled());
    EXPECT_FALSE(Manager->GlowEnabled());
    Manager->SetGlowEnabled(true);
    // While the fire is on, glow requests are refused so that the shadow stays in use.
    EXPECT_FALSE(Manager->GlowEnabled()) << "no glow while the fire burns";
    ShowOver("MiddleButton");
    // The fire animation runs every 20 ms, and only while a hint is up.
    EXPECT_TRUE(Manager->FireTimer()->IsActive());
    EXPECT_EQ(Manager->FireTimer()->Interval(), 20);
    EXPECT_EQ(Manager->ShadowDirection(), 260);
    EXPECT_EQ(Manager->ShadowDistance(), 8);
    EXPECT_EQ(Manager->ShadowColor(), QColor::fromRgba(0xFFFF4500));
    EXPECT_EQ(Manager->ShadowSoftness(), 0.8);
    Elapse(Manager->FireTimer());
    EXPECT_EQ(Manager->ShadowDirection(), 290);
    EXPECT_EQ(Manager->ShadowDistance(), 20);
    EXPECT_EQ(Manager->ShadowColor(), QColor::fromRgba(0xFFFFFF00));
    Elapse(Manager->FireTimer());
    EXPECT_EQ(Manager->ShadowColor(), QColor::fromRgba(0xFFFFA500));
    Elapse(Manager->HideTimer());
    // Hiding stops the fire and puts the shadow back to direction 45, distance 1, softness 0.3 and
    // black.
    EXPECT_FALSE(Manager->FireTimer()->IsActive());
    EXPECT_EQ(Manager->ShadowDirection(), 45);
    EXPECT_EQ(Manager->ShadowDistance(), 1);
    EXPECT_EQ(Manager->ShadowSoftness(), 0.3);
    EXPECT_EQ(Manager->ShadowColor(), QColor(Qt::black));
}

// Two managers share one window, and showing through one hides the other's balloon.
TEST_F(HintManagerTest, TwoManagersOnOneWindowHideEachOthersHint) {
    auto* second = new THintManager(Form.get());
    ShowOver("MiddleButton");
    second->ShowHint(QPointF(100, 100), QStringLiteral("From the second manager"));
    EXPECT_TRUE(second->IsHintVisible());
    EXPECT_FALSE(Manager->IsHintVisible());
    Manager->ShowHint(QRectF(50, 200, 20, 10), QStringLiteral("Back to the first"));
    EXPECT_TRUE(Manager->IsHintVisible());
    EXPECT_FALSE(second->IsHintVisible());
    second->HideHint();
    // Hiding the second manager's hint does not bring the first one back.
    EXPECT_FALSE(Manager->IsHintVisible());
}

TEST_F(HintManagerTest, ControlsAndManagersThatGoTakeTheirHintsWithThem) {
    // The hovered control deleted while its hint is pending.
    Hover(Button("MiddleButton"));
    ASSERT_TRUE(Manager->ShowTimer()->IsActive());
    // Deleting the hovered control stops the pending show and clears NextHint.
    delete Button("MiddleButton");
    EXPECT_FALSE(Manager->ShowTimer()->IsActive());
    EXPECT_EQ(Manager->NextHint().Mode, 0);
    // The timer is no longer running, so Elapse does nothing and no balloon appears.
    Elapse(Manager->ShowTimer());
    EXPECT_FALSE(Manager->IsHintVisible());

    // The shown control deleted: the balloon goes.
    ShowOver("NeighbourButton");
    delete Button("NeighbourButton");
    // Deleting the control whose hint is up hides the balloon and clears CurrentHint.
    EXPECT_FALSE(Manager->IsHintVisible());
    EXPECT_EQ(Manager->CurrentHint().Mode, 0);

    // The manager deleted: its items forget it and hovering shows nothing.
    THintItem* item = Item("BottomButton");
    ASSERT_NE(item, nullptr);
    ShowOver("BottomButton");
    // Manager is set to null so that nothing later in the test reaches the deleted object.
    delete Manager;
    Manager = nullptr;
    EXPECT_EQ(item->Manager(), nullptr);
    // The balloon window goes with its manager.
    EXPECT_EQ(Form->findChild<QWidget*>(QStringLiteral("HintForm")), nullptr);
    // Hovering a control whose item has lost its manager must do nothing.
    Hover(Button("BottomButton"));
    Unhover(Button("BottomButton"));
}

TEST_F(HintManagerTest, AFormlessControlsHintIsCancelledAndReported) {
    // A parentless button is a window of its own.
    QPushButton loose(QStringLiteral("Loose"));
    THintItem item(&loose, Manager);
    item.SetHintText(QStringLiteral("Nowhere to go"));
    Hover(&loose);
    ASSERT_TRUE(Manager->ShowTimer()->IsActive());
    // The error is raised inside the timer and caught there. Afterwards both the pending hint and
    // the current hint are cleared.
    Elapse(Manager->ShowTimer()); // raises inside the timer; stopped at its edge
    EXPECT_FALSE(Manager->IsHintVisible());
    EXPECT_EQ(Manager->NextHint().Mode, 0);
    EXPECT_EQ(Manager->CurrentHint().Mode, 0);

    // A manager without a window has nowhere to put a balloon, so ShowHint throws instead.
    THintManager unowned(nullptr);
    try {
        unowned.ShowHint(QPointF(1, 1), QStringLiteral("x"));
        // This line is reached only if no exception was thrown.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Hint-ParentForm nicht gefunden."));
    }
}

TEST_F(HintManagerTest, DefaultManagerNamingAndLateItems) {
    // The fixture's manager exists, so a default manager is there to return.
    EXPECT_NE(THintManager::DefaultHintManager(), nullptr);
    // A second item for a control whose "_Hint" name is taken gets the address form.
    Manager->AddHintToComponent(Button("MiddleButton"));
    const auto items = Button("MiddleButton")->findChildren<THintItem*>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[1]->objectName().startsWith(QStringLiteral("MiddleButton_Hint_")))
        << items[1]->objectName().toStdString();
    // An unnamed control's item stays unnamed.
    auto* unnamed = new QPushButton(Form.get());
    Manager->AddHintToComponent(unnamed);
    // A control without a name gives its item no name to build on.
    EXPECT_TRUE(unnamed->findChild<THintItem*>()->objectName().isEmpty());

    // Items made before any manager on a second window are attached when one is made there.
    QWidget other;
    auto* b = new QPushButton(&other);
    auto* early = new THintItem(b);
    // The early item is explicitly left without a manager.
    early->SetManager(nullptr);
    auto* late = new THintManager(&other);
    // Creating a manager on that window attaches items found there that have no manager.
    EXPECT_EQ(early->Manager(), late);
}
