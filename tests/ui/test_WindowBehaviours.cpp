// Window behaviours the forms depend on: dialogs centred on the main form or their owner, the
// forms list and its notice, the combo box list placement near screen edges, the one shared
// edit menu, the expander, nested header panels and moving a form's content elsewhere.
#include "ui/FMX.BugSolver.ComboBox.h"
#include "ui/FMX.BugSolver.Edit.h"
#include "ui/FMX.BugSolver.Expander.h"
#include "ui/FMX.BugSolver.Forms.h"
#include "ui/HeaderPanel.h"
#include "ui/ScaledLayout.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace korvel;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) {
    *os << "QPoint(" << p.x() << ", " << p.y() << ")";
}
QT_END_NAMESPACE

TEST(WindowService, ModalDialogsAreCentredOnTheMainFormOrTheirOwner) {
    InstallWindowServiceFix();
    QWidget main;
    main.setGeometry(60, 40, 700, 500);
    main.show();
    SetMainForm(&main);
    QWidget owner;
    owner.setGeometry(300, 200, 300, 200);
    owner.show();

    const struct {
        TFormPosition position;
        QWidget* parent;
        QPoint centre;
    } cases[] = {
        {poMainFormCenter, nullptr, main.frameGeometry().center()},
        {poMainFormCenter, &owner, main.frameGeometry().center()},
        {poOwnerFormCenter, &owner, owner.frameGeometry().center()},
        {poOwnerFormCenter, nullptr, main.frameGeometry().center()}, // no owner: the main form
    };
    for (const auto& c : cases) {
        QDialog d(c.parent);
        d.resize(120, 80);
        d.move(0, 0); // the platform's idea of a place
        SetFormPosition(&d, c.position);
        QPoint seen;
        QTimer::singleShot(0, &d, [&] {
            seen = d.frameGeometry().center();
            d.accept();
        });
        d.exec();
        EXPECT_NEAR(seen.x(), c.centre.x(), 1) << int(c.position);
        EXPECT_NEAR(seen.y(), c.centre.y(), 1) << int(c.position);
    }
    SetMainForm(nullptr);
}

// A form centred on the main form that would then leave the screen, or go under it, is moved
// back onto the screen's available area with its whole frame, as little as it takes (its
// title bar first when it is taller than the screen); one that fits is left centred. The frame
// is reckoned with as a window manager draws it where the window system tells less.
TEST(WindowService, ACentredFormStaysOnTheScreenWithItsFrame) {
    InstallWindowServiceFix();
    QWidget main;
    main.resize(300, 200);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    SetMainForm(&main);
    const QRect area = main.screen()->availableGeometry();
    const struct {
        const char* where;
        QPoint mainAt; // the main form's client area, from the top-left or the bottom-right
        bool fromBottomRight;
        QSize form;
        QMargins frame;
    } cases[] = {
        {"fits: centred", {200, 200}, false, {120, 80}, {}},
        {"at the top left", {10, 10}, false, {500, 400}, {}},
        {"at the bottom right", {10, 10}, true, {500, 400}, {}},
        {"at the top, with a title bar", {4, 30}, false, {200, 300}, {4, 30, 4, 4}},
        {"at the bottom, with a title bar", {4, 4}, true, {200, 300}, {4, 30, 4, 4}},
        {"taller than the screen", {100, 100}, false, {200, area.height() + 100}, {4, 30, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        SetLeastFrameMargins(c.frame);
        const QPoint at = c.fromBottomRight ? area.bottomRight() + QPoint(1, 1) - c.mainAt -
                                                  QPoint(main.width(), main.height())
                                            : area.topLeft() + c.mainAt;
        main.setGeometry(QRect(at, main.size()));
        QApplication::processEvents();
        const QRect mainOuter = main.frameGeometry().united(main.geometry().marginsAdded(c.frame));

        QDialog d(&main);
        d.resize(c.form);
        SetFormPosition(&d, poMainFormCenter);
        QRect seen;
        QTimer::singleShot(0, &d, [&] {
            seen = d.frameGeometry().united(d.geometry().marginsAdded(c.frame));
            d.accept();
        });
        d.exec();
        const int centredLeft =
            int(std::lround(mainOuter.left() + (mainOuter.width() - seen.width()) / 2.0));
        const int centredTop =
            int(std::lround(mainOuter.top() + (mainOuter.height() - seen.height()) / 2.0));
        const int left =
            std::max(area.left(), std::min(centredLeft, area.right() + 1 - seen.width()));
        const int top =
            std::max(area.top(), std::min(centredTop, area.bottom() + 1 - seen.height()));
        EXPECT_EQ(seen.topLeft(), QPoint(left, top))
            << "centred at " << centredLeft << "," << centredTop;
        if (seen.height() <= area.height())
            EXPECT_TRUE(area.contains(seen));
        else
            EXPECT_EQ(seen.top(), area.top()) << "its title bar on the screen";
        if (c.mainAt == QPoint(200, 200))
            EXPECT_EQ(seen.topLeft(), QPoint(centredLeft, centredTop)) << "it fits: centred";
    }
    SetLeastFrameMargins({});
    SetMainForm(nullptr);
}

TEST(FormsList, HoldsTheFormsAndTellsOfNewOnes) {
    auto before = std::make_unique<QWidget>();
    before->show();
    TFormsList* list = InstallFormsListFix();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(InstallFormsListFix(), list);
    EXPECT_TRUE(list->Forms().contains(before.get()));
    QList<QWidget*> told;
    list->SetNotify([&](QWidget* f) { told.append(f); });

    auto later = std::make_unique<QDialog>();
    new QPushButton(later.get()); // not a form
    QApplication::processEvents();
    later->show();
    QApplication::processEvents();
    EXPECT_EQ(told, QList<QWidget*>{later.get()});
    EXPECT_EQ(list->Forms().back(), later.get());
    const int count = list->Count();
    later.reset();
    EXPECT_EQ(list->Count(), count - 1);
    list->SetNotify(nullptr);
}

TEST(ComboBox, ListOpensUpwardsNearTheBottom) {
    const QRect screen(0, 0, 800, 600);
    const QSize list(150, 200);
    const struct {
        QRect anchor;
        QRect expected;
    } cases[] = {
        {QRect(10, 10, 150, 24), QRect(QPoint(10, 34), list)},    // room below
        {QRect(10, 500, 150, 24), QRect(QPoint(10, 300), list)},  // mirrored above
        {QRect(700, 10, 90, 24), QRect(QPoint(640, 34), list)},   // passes the right side
        {QRect(700, 500, 90, 24), QRect(QPoint(700, 300), list)}, // the bottom decides first
    };
    for (const auto& c : cases)
        EXPECT_EQ(TComboBox::PlacePopup(c.anchor, list, screen), c.expected) << c.anchor.y();

    // A real one near the bottom of the screen, then moved to the top.
    QWidget w;
    w.setGeometry(screen.adjusted(0, 0, 0, -1));
    auto* combo = new TComboBox(&w);
    for (int i = 0; i < 12; ++i)
        combo->addItem(QStringLiteral("Item %1").arg(i));
    w.show();
    const QRect avail = w.screen()->availableGeometry();
    combo->setGeometry(20, avail.bottom() - 40, 150, 24);
    combo->showPopup();
    QRect r = combo->PopupGeometry();
    EXPECT_LE(r.bottom(), combo->mapToGlobal(QPoint(0, 0)).y());
    combo->hidePopup();
    combo->move(20, 20);
    combo->showPopup();
    r = combo->PopupGeometry();
    EXPECT_GE(r.top(), combo->mapToGlobal(QPoint(0, combo->height())).y());
    combo->hidePopup();
}

TEST(Edit, OneSharedContextMenuFreedAfterTheLastEdit) {
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    for (const auto& order : orders) {
        std::unique_ptr<TEdit> edits[3];
        for (auto& e : edits)
            e = std::make_unique<TEdit>();
        QPointer<QMenu> menu = TEdit::SharedContextMenu();
        ASSERT_TRUE(menu);
        int destroyed = 0;
        QObject::connect(menu.data(), &QObject::destroyed, [&] { ++destroyed; });
        EXPECT_EQ(TEdit::SharedContextMenuUsers(), 3);
        for (int k = 0; k < 3; ++k) {
            edits[order[k]].reset();
            EXPECT_EQ(bool(menu), k < 2) << "after " << k + 1 << " edits went";
        }
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(TEdit::SharedContextMenu(), nullptr);
    }
}

TEST(Edit, TheMenuActsOnTheEditThatAsked) {
    TEdit a, b;
    a.setText("alpha");
    b.setText("beta");
    QMenu* m = b.PrepareContextMenu();
    ASSERT_EQ(m, a.PrepareContextMenu());
    EXPECT_FALSE(m->findChild<QAction*>("copy")->isEnabled()) << "nothing selected";
    m->findChild<QAction*>("selectall")->trigger();
    EXPECT_EQ(a.selectedText(), "alpha");
    EXPECT_FALSE(b.hasSelectedText());
    b.PrepareContextMenu();
    m->findChild<QAction*>("selectall")->trigger();
    m = b.PrepareContextMenu();
    EXPECT_TRUE(m->findChild<QAction*>("cut")->isEnabled());
    m->findChild<QAction*>("delete")->trigger();
    EXPECT_EQ(b.text(), "");
    EXPECT_EQ(a.text(), "alpha");
}

TEST(Expander, EventAfterTheChangeAndExpandedHeight) {
    TExpander x;
    x.resize(200, 0);
    x.SetExpandedHeight(100);
    const int button = x.Button()->height();
    EXPECT_EQ(x.height(), 100 + button);
    EXPECT_DOUBLE_EQ(x.ExpandedHeight(), 100 + button);
    QList<bool> seen;
    x.SetOnExpand([&](QObject* s) {
        EXPECT_EQ(s, &x);
        seen.append(x.IsExpanded());
    });
    x.SetIsExpanded(true); // unchanged: no event
    x.SetIsExpanded(false);
    EXPECT_EQ(x.height(), button);
    x.SetExpandedHeight(60); // closed: kept for the next opening
    EXPECT_EQ(x.height(), button);
    QTest::mouseClick(x.Button(), Qt::LeftButton);
    EXPECT_EQ(seen, (QList<bool>{false, true}));
    EXPECT_EQ(x.height(), 60 + button);
    EXPECT_DOUBLE_EQ(x.ExpandedHeight(), 60 + button);
}

TEST(HeaderPanel, NestedPanelsAlternateBackgrounds) {
    THeaderPanel outer;
    EXPECT_EQ(outer.Text(), "Header Panel");
    auto* middle = new THeaderPanel(&outer);
    auto* plain = new QWidget(middle);
    auto* inner = new THeaderPanel(plain);
    QApplication::processEvents();
    EXPECT_TRUE(outer.Background1Visible());
    EXPECT_TRUE(middle->Background2Visible());
    EXPECT_FALSE(middle->Background1Visible());
    EXPECT_TRUE(inner->Background1Visible()) << "depth 2";
    // Moved out of the middle panel, the inner one is at depth 1; the panel moving takes
    // its own inner panels along.
    inner->setParent(&outer);
    EXPECT_TRUE(inner->Background2Visible());
    middle->setParent(nullptr);
    EXPECT_TRUE(middle->Background1Visible());
    delete middle;
    inner->SetText("Inputs");
    EXPECT_EQ(inner->Header()->text(), "Inputs");
}

TEST(ScaledLayout, ChildrenKeepTheirPlacesAndScale) {
    TScaledLayout l;
    l.SetOriginalSize(200, 100);
    l.resize(200, 100);
    l.show();
    auto* a = new QWidget(&l);
    l.Place(a, QRectF(10, 20, 50, 30));
    EXPECT_EQ(a->geometry(), QRect(10, 20, 50, 30));
    l.resize(400, 200);
    EXPECT_EQ(a->geometry(), QRect(20, 40, 100, 60));
    l.SetFit(TScaleFit::Fit);
    l.resize(600, 200); // twice as high: content 400 x 200 in the middle
    EXPECT_EQ(l.ContentRect(), QRect(100, 0, 400, 200));
    EXPECT_EQ(a->geometry(), QRect(120, 40, 100, 60));
    l.SetFit(TScaleFit::FitLeft);
    EXPECT_EQ(a->geometry(), QRect(20, 40, 100, 60));
}

TEST(ScaledLayout, ReparentChildren) {
    // Without wrapping: every child moves, in order.
    {
        QWidget src, dst;
        auto* a = new QWidget(&src);
        auto* b = new QWidget(&src);
        ReparentChildren(&src, &dst, false);
        EXPECT_EQ(dst.children(), (QObjectList{a, b}));
        EXPECT_TRUE(src.children().isEmpty());
    }
    // Wrapping a single scaled layout moves it as it is.
    {
        QWidget src, dst;
        auto* only = new TScaledLayout(&src);
        ReparentChildren(&src, &dst, true);
        EXPECT_EQ(dst.children(), QObjectList{only});
    }
    // Wrapping several children puts them in a new scaled layout that keeps their places
    // and fills the destination keeping the aspect, from the left.
    {
        QWidget src, dst;
        src.resize(200, 100);
        auto* a = new QWidget(&src);
        a->setGeometry(10, 10, 40, 20);
        auto* b = new QWidget(&src);
        b->setGeometry(100, 50, 80, 40);
        dst.resize(800, 200);
        dst.show();
        ReparentChildren(&src, &dst, true);
        ASSERT_EQ(dst.children().size(), 1);
        auto* wrap = qobject_cast<TScaledLayout*>(dst.children().front());
        ASSERT_NE(wrap, nullptr);
        EXPECT_EQ(wrap->children(), (QObjectList{a, b}));
        EXPECT_EQ(wrap->geometry(), dst.rect());
        EXPECT_EQ(wrap->ContentRect(), QRect(0, 0, 400, 200));
        EXPECT_EQ(a->geometry(), QRect(20, 20, 80, 40));
        EXPECT_EQ(b->geometry(), QRect(200, 100, 160, 80));
    }
}
