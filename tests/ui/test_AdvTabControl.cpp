// The tab strip and in-place caption editing, as an operator uses them: clicking tabs,
// placing controls, hiding tabs with automatic placement, and double-click, type, Enter or
// Escape on an editable label.
#include "ui/EditableRadioButton.h"
#include "ui/FMX.AdvTabControl.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace korvel;

namespace {

// A tab control with three tabs: plain, with a page, plain.
struct TTabs {
    // Three tabs, 60 by 20, at x 0, 100 and 200. Processing events lets them join the control
    // before TabsCount is read.
    TTabs() {
        Control.resize(300, 200);
        Plain1 = new TAdvTabRadioButton(&Control);
        Paged = new TAdvTabButton(&Control);
        Plain3 = new TAdvTabRadioButton(&Control);
        int x = 0;
        for (TAdvTabRadioButton* b : {Plain1, static_cast<TAdvTabRadioButton*>(Paged), Plain3}) {
            b->setGeometry(x, 0, 60, 20);
            x += 100;
        }
        Plain1->setObjectName("Tab1");
        Paged->setObjectName("Tab2");
        Plain3->setObjectName("Tab3");
        // Changes counts OnChange calls, so each step below can check that the event fired only on
        // a real change of the active tab.
        Control.SetOnChange([this](QObject*) { ++Changes; });
        Control.show();
        QApplication::processEvents(); // the tabs join the control
    }
    TAdvTabcontrol Control;
    TAdvTabRadioButton* Plain1;
    TAdvTabButton* Paged;
    TAdvTabRadioButton* Plain3;
    int Changes = 0;
};

// The steps run in order on a single TTabs, so each step starts from the state the previous one
// left. An index above the count is ignored, a negative index deactivates and fires a change,
// clicking the active tab fires nothing, and deleting the active tab deactivates it.
TEST(AdvTabControl, ActiveTabEdgeCases) {
    struct TStep {
        const char* What;
        std::function<void(TTabs&)> Do;
        int Active;
        int Changes;
        bool SharedContentShown;
    } steps[] = {
        {"three tabs joined, none active", [](TTabs&) {}, -1, 0, true},
        {"click tab 2 (with a page)", [](TTabs& t) { QTest::mouseClick(t.Paged, Qt::LeftButton); },
         1, 1, false},
        {"click tab 2 again: stays", [](TTabs& t) { QTest::mouseClick(t.Paged, Qt::LeftButton); },
         1, 1, false},
        {"5 on three tabs: ignored", [](TTabs& t) { t.Control.SetActiveTab(5); }, 1, 1, false},
        {"click tab 1 (no page)", [](TTabs& t) { QTest::mouseClick(t.Plain1, Qt::LeftButton); }, 0,
         2, true},
        {"-7 deactivates", [](TTabs& t) { t.Control.SetActiveTab(-7); }, -1, 3, true},
        {"tab 3 from code", [](TTabs& t) { t.Control.SetActiveTab(2); }, 2, 4, true},
        {"the active tab deleted",
         [](TTabs& t) {
             delete t.Plain3;
             t.Plain3 = nullptr;
         },
         -1, 5, true},
    };
    TTabs t;
    EXPECT_EQ(t.Control.TabsCount(), 3);
    for (const auto& s : steps) {
        s.Do(t);
        EXPECT_EQ(t.Control.ActiveTab(), s.Active) << s.What;
        EXPECT_EQ(t.Changes, s.Changes) << s.What;
        // The shared content is shown unless the active tab has its own page, which includes the
        // case of no active tab.
        EXPECT_EQ(t.Control.ControlContent()->isVisible(), s.SharedContentShown) << s.What;
        EXPECT_EQ(t.Paged->isChecked(), s.Active == 1) << s.What;
        EXPECT_EQ(t.Paged->GetContent()->isVisible(), s.Active == 1) << s.What;
    }
    // Deleting Plain3 removed it from the control, leaving two tabs.
    EXPECT_EQ(t.Control.TabsCount(), 2);
}

// A child added to the control is moved to the shared content while no tab with a page is active,
// and to the page while Paged is active. A child added to the page's own button is also moved to
// the page.
TEST(AdvTabControl, ControlsDroppedOnItGoToTheActivePageOrTheSharedContent) {
    TTabs t;
    auto* shared = new QLabel("shared", &t.Control);
    QApplication::processEvents();
    EXPECT_EQ(shared->parentWidget(), t.Control.ControlContent());
    QTest::mouseClick(t.Paged, Qt::LeftButton);
    auto* onPage = new QLabel("page", &t.Control);
    QApplication::processEvents();
    EXPECT_EQ(onPage->parentWidget(), t.Paged->GetContent());
    // The page covers the tab control, under the tab buttons.
    EXPECT_EQ(t.Paged->GetContent()->geometry(), t.Control.rect());
    // The page fills the whole control, yet the point (10, 10) still hits Plain1, so the tab
    // buttons stay above the page.
    EXPECT_EQ(t.Control.childAt(10, 10), t.Plain1);
    auto* onButton = new QLabel("also page", t.Paged);
    QApplication::processEvents();
    EXPECT_EQ(onButton->parentWidget(), t.Paged->GetContent());
}

// Horizontal placement skips hidden tabs and adds the right margin of one tab to the left margin
// of the next. Plain3 goes to 60 + 4 + 3 = 67. Once Paged is shown it takes 64, and Plain3 moves
// to 64 + 60 + 3 = 127.
TEST(AdvTabControl, AutoPlacementSkipsHiddenTabs) {
    TTabs t;
    t.Plain1->setContentsMargins(0, 0, 4, 0);
    t.Plain3->setContentsMargins(3, 0, 0, 0);
    t.Paged->hide();
    t.Control.SetAutoSort(taHorizontal);
    EXPECT_EQ(t.Plain3->x(), 0 + 60 + 4 + 3);
    EXPECT_EQ(t.Plain3->y(), t.Plain1->y());
    EXPECT_EQ(t.Plain3->height(), t.Plain1->height());
    t.Paged->show();
    EXPECT_EQ(t.Paged->x(), 64);
    EXPECT_EQ(t.Plain3->x(), 64 + 60 + 3);
    t.Control.SetAutoSort(taVertical);
    EXPECT_EQ(t.Paged->x(), t.Plain1->x());
    // Vertical placement puts Paged under Plain1, which is 20 high with no vertical margins.
    EXPECT_EQ(t.Paged->y(), 20);
}

// Each case builds a fresh host, so no case inherits focus or text from another. A double-click
// selects the whole caption, so typing replaces Bass. Only Enter with a different text commits and
// fires OnSetText, while Escape and loss of focus restore the old text.
TEST(EditableLabel, EnterCommitsOnlyARealChangeEscapeAndFocusLossCancel) {
    struct TCase {
        const char* What;
        const char* Typed;
        int Key; // 0: the focus goes elsewhere
        const char* Result;
        int Fired;
    } cases[] = {
        {"Enter with a new text", "Drums", Qt::Key_Return, "Drums", 1},
        {"Enter with the same text", "Bass", Qt::Key_Return, "Bass", 0},
        {"Escape", "Drums", Qt::Key_Escape, "Bass", 0},
        {"focus lost", "Drums", 0, "Bass", 0},
    };
    for (const auto& c : cases) {
        QWidget host;
        auto* other = new QLabel(&host);
        other->setFocusPolicy(Qt::StrongFocus);
        other->move(0, 40);
        auto* label = new TEditableLabel(&host);
        label->resize(80, label->height());
        EXPECT_EQ(label->height(), 19);
        label->SetText("Bass");
        int fired = 0;
        label->SetOnSetText([&](QObject* s) {
            EXPECT_EQ(s, label);
            ++fired;
        });
        host.show();
        host.activateWindow();
        // Focus changes only take effect in the active window, and the focus-loss case depends on
        // one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        QTest::mouseDClick(label->EditObject(), Qt::LeftButton);
        ASSERT_TRUE(label->IsEditing()) << c.What;
        EXPECT_EQ(label->Edit()->selectedText(), "Bass") << c.What;
        QTest::keyClicks(label->Edit(), c.Typed);
        if (c.Key)
            QTest::keyClick(label->Edit(), static_cast<Qt::Key>(c.Key));
        else
            other->setFocus();
        // Runs any queued handling of the key or focus change before the checks.
        QApplication::processEvents();
        EXPECT_FALSE(label->IsEditing()) << c.What;
        EXPECT_EQ(label->Text(), c.Result) << c.What;
        EXPECT_EQ(fired, c.Fired) << c.What;
    }
}

// An editable tab counts as a tab of the control and takes part in automatic placement. A single
// click on Object selects it, and a double-click on EditObject starts editing the caption.
TEST(EditableTab, IsATabWhoseCaptionEditsInPlace) {
    TAdvTabcontrol control;
    control.resize(300, 100);
    auto* tab = new TEditableAdvTabRadioButton(&control);
    tab->setGeometry(0, 0, 80, 20);
    tab->SetText("Inputs");
    auto* second = new TEditableAdvTabRadioButton(&control);
    second->setGeometry(0, 0, 80, 20);
    control.show();
    QApplication::processEvents();
    ASSERT_EQ(control.TabsCount(), 2);
    EXPECT_EQ(control.getTabs(0)->GetControl(), tab);
    control.SetAutoSort(taHorizontal);
    // Both tabs were placed at x 0. Horizontal placement moves the second one past the first tab's
    // width of 80.
    EXPECT_EQ(second->x(), 80); // the whole layout is placed
    QTest::mouseClick(tab->Object(), Qt::LeftButton);
    EXPECT_EQ(control.ActiveTab(), 0);
    QTest::mouseDClick(tab->EditObject(), Qt::LeftButton);
    ASSERT_TRUE(tab->IsEditing());
    QTest::keyClicks(tab->Edit(), "Sources");
    QTest::keyClick(tab->Edit(), Qt::Key_Return);
    EXPECT_EQ(tab->Text(), "Sources");
    delete second;
    EXPECT_EQ(control.TabsCount(), 1);
}

} // namespace
