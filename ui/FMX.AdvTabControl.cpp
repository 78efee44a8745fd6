/*
 * Implements the tab control and its two tab kinds. TAdvTabcontrol keeps two lists in step, the
 * tabs and their controls at the same index, and watches each control to re-lay out on move,
 * resize, show or hide and to drop the tab when the control is freed. It shows the active tab's
 * page, or the shared content when no tab is active or the active one has no page. Widgets
 * parented to the control are sorted once the current event is over: ITab widgets become tabs,
 * others go onto the active page or the shared content. Buttons join a control through
 * setTabcontrol and become active through setActive.
 */
#include "ui/FMX.AdvTabControl.h"

#include "foundation/AfterThisCall.h"
#include "foundation/SafeCall.h"

#include <QChildEvent>
#include <QPointer>

#include <algorithm>

namespace korvel {

// ---------------------------------------------------------------------------------------------
// TAdvTabcontrol

TAdvTabcontrol::TAdvTabcontrol(QWidget* AParent) : QWidget(AParent) {
    FControlContent = new QWidget(this);
    FControlContent->setObjectName(QStringLiteral("ControlContent"));
    FControlContent->setGeometry(rect());
    FControlContent->show();
}

TAdvTabcontrol::~TAdvTabcontrol() {
    // Stops OnChange and the child-removed handling while the tabs are torn down.
    FDestroying = true;
    GuardedCall("TAdvTabcontrol.Destroy", [&] {
        // Last first; each tab forgets this control.
        while (!FTabsList.empty()) {
            // Taken from the back so the other indices do not shift; DeleteTab removes the entry,
            // so the loop ends, and the tab's own DeleteTab from setTabcontrol finds nothing.
            ITab* tab = FTabsList.back();
            DeleteTab(tab);
            tab->setTabcontrol(nullptr);
        }
    });
}

ITab* TAdvTabcontrol::getTabs(int Index) {
    // Any out-of-range index, -1 included, gives nullptr, so no active tab reads as nullptr.
    if (Index < 0 || Index >= getTabsCount()) return nullptr;
    return FTabsList[static_cast<std::size_t>(Index)];
}

int TAdvTabcontrol::IndexOf(ITab* ATab) const {
    const auto it = std::find(FTabsList.begin(), FTabsList.end(), ATab);
    return it == FTabsList.end() ? -1 : static_cast<int>(it - FTabsList.begin());
}

void TAdvTabcontrol::SetAutoSort(TAdvTabAutosort AValue) {
    if (AValue == FTabAutosort) return;
    FTabAutosort = AValue;
    Realign();
}

void TAdvTabcontrol::ShowPageOf(int AIndex, bool AShow) {
    ITab* tab = getTabs(AIndex);
    QWidget* page = tab ? tab->GetContent() : nullptr;
    if (page)
        page->setVisible(AShow);
    else
        FControlContent->setVisible(AShow);
}

void TAdvTabcontrol::setActiveTab(int AIndex) {
    // The new tab's setActive(true) calls back into setActiveTab; this flag ends that nested call.
    if (FActiveTabChanging) return;
    // Any negative index means no active tab; an index past the end is ignored.
    if (AIndex < 0) AIndex = -1;
    if (AIndex >= getTabsCount()) return;
    FActiveTabChanging = true;
    const bool changed = AIndex != FActiveTab;
    if (changed) {
        // The old tab is released and its page hidden before the index moves. From -1 to 2: the
        // shared content is hidden, tab 2 is activated and its page shown, or the shared content
        // shown again if tab 2 has none.
        if (ITab* old = getTabs(FActiveTab)) old->setActive(false);
        ShowPageOf(FActiveTab, false);
        FActiveTab = AIndex;
        if (ITab* now = getTabs(FActiveTab)) now->setActive(true);
        ShowPageOf(FActiveTab, true);
    }
    FActiveTabChanging = false;
    // Runs after the flag is cleared, so the handler may change tabs again.
    if (changed && !FDestroying && FOnChange) FOnChange(this);
    // Runs even when nothing changed.
    Realign();
}

void TAdvTabcontrol::setActiveTab(ITab* ATab) {
    setActiveTab(IndexOf(ATab));
}

void TAdvTabcontrol::AddTab(ITab* ATab) {
    // Null or an already added tab is ignored.
    if (!ATab || IndexOf(ATab) >= 0) return;
    FTabsList.push_back(ATab);
    QWidget* control = ATab->GetControl();
    // Pushed even when null, keeping both lists at the same index.
    FTabControls.push_back(control);
    if (control) {
        // The filter re-lays out the strip when this control moves, resizes, shows or hides.
        control->installEventFilter(this);
        // Told when the tab's control is freed.
        connect(control, &QObject::destroyed, this,
                [this, ATab] { GuardedCall("TAdvTabcontrol.TabFreed", [&] { DeleteTab(ATab); }); });
    }
    if (QWidget* page = ATab->GetContent()) {
        // The page moves onto the tab control and stays hidden until its tab is active.
        page->setParent(this);
        page->hide();
    }
    Realign();
}

void TAdvTabcontrol::DeleteTab(ITab* ATab) {
    const int index = IndexOf(ATab);
    if (index < 0) return;
    // Deleting the active tab first deactivates it: page hidden, shared content shown, OnChange
    // fired.
    if (index == FActiveTab) setActiveTab(-1);
    QWidget* control = FTabControls[static_cast<std::size_t>(index)];
    if (control) {
        control->removeEventFilter(this);
        // Disconnected so the freed handler does not run for a tab already gone.
        disconnect(control, &QObject::destroyed, this, nullptr);
    }
    FTabsList.erase(FTabsList.begin() + index);
    FTabControls.erase(FTabControls.begin() + index);
    // Tabs 0 to 3 with 3 active, deleting 1: the index becomes 2, still the same tab.
    if (FActiveTab > index) --FActiveTab;
}

void TAdvTabcontrol::AddControl(QWidget* AControl) {
    if (!AControl || AControl == FControlContent) return;
    ITab* active = getActiveTabO();
    QWidget* page = active ? active->GetContent() : nullptr;
    // Visibility is kept across setParent, which hides a widget that changes parent.
    const bool visible = !AControl->isHidden();
    AControl->setParent(page ? page : FControlContent);
    AControl->setVisible(visible);
}

void TAdvTabcontrol::AdoptChildren() {
    const QList<QWidget*> direct = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : direct) {
        if (w == FControlContent || w->isWindow()) continue;
        if (std::find(FTabControls.begin(), FTabControls.end(), w) != FTabControls.end()) continue;
        bool isPage = false;
        for (ITab* t : FTabsList)
            isPage = isPage || t->GetContent() == w;
        if (isPage) continue;
        if (auto* tab = dynamic_cast<ITab*>(w)) {
            AddTab(tab);
            // AddTab comes first; the tab's setTabcontrol then finds itself already listed, and it
            // only records this control.
            tab->setTabcontrol(this);
            continue;
        }
        AddControl(w);
    }
}

void TAdvTabcontrol::childEvent(QChildEvent* AEvent) {
    QWidget::childEvent(AEvent);
    if (AEvent->type() == QEvent::ChildRemoved) {
        // A tab taken away while alive (one that is freed has left the list already).
        const auto it = std::find(FTabControls.begin(), FTabControls.end(), AEvent->child());
        // Removals during destruction are ignored.
        if (it != FTabControls.end() && !FDestroying) {
            ITab* tab = FTabsList[static_cast<std::size_t>(it - FTabControls.begin())];
            DeleteTab(tab);
            tab->setTabcontrol(nullptr);
        }
        return;
    }
    if (AEvent->type() != QEvent::ChildAdded || !AEvent->child()->isWidgetType()) return;
    // The child is not whole yet while it is being added: it is placed right after.
    QPointer<QObject> child = AEvent->child();
    // The QPointer makes the deferred pass skip a child freed in the meantime; the pass sorts
    // every direct child, not only this one.
    RunAfterThisCall("TAdvTabcontrol.AdoptChildren", this, [this, child] {
        if (child) AdoptChildren();
    });
}

void TAdvTabcontrol::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    Realign();
}

bool TAdvTabcontrol::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if ((AEvent->type() == QEvent::Move || AEvent->type() == QEvent::Resize ||
         AEvent->type() == QEvent::ShowToParent || AEvent->type() == QEvent::HideToParent) &&
        std::find(FTabControls.begin(), FTabControls.end(), AWatched) != FTabControls.end())
        Realign();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TAdvTabcontrol::RealignTabs() {
    // With taNone the tabs keep the positions they were given.
    if (FTabsList.empty() || FTabAutosort == taNone) return;
    QWidget* anchor = nullptr;
    for (ITab* t : FTabsList) {
        QWidget* c = t->GetControl();
        if (!c || c->isHidden()) continue;
        if (!anchor) {
            anchor = c;
            continue;
        }
        const QMargins a = anchor->contentsMargins(), m = c->contentsMargins();
        // Anchor at x 0, width 80, right margin 2, next left margin 3: the next tab goes to x 85,
        // with the anchor's y and height and its own width.
        if (FTabAutosort == taHorizontal)
            c->setGeometry(anchor->x() + anchor->width() + a.right() + m.left(), anchor->y(),
                           c->width(), anchor->height());
        else
            c->setGeometry(anchor->x(), anchor->y() + anchor->height() + a.bottom() + m.top(),
                           anchor->width(), c->height());
        anchor = c;
    }
}

void TAdvTabcontrol::Realign() {
    // Placing controls raises Resize and Move events on watched tabs, which lead back here; the
    // flag ends that loop.
    if (FRealigning) return;
    FRealigning = true;
    RealignTabs();
    FControlContent->setGeometry(rect());
    if (ITab* active = getActiveTabO()) {
        if (QWidget* page = active->GetContent()) {
            page->setGeometry(rect());
            page->raise();
            // The tab buttons stay above the page, so they can still be clicked.
            for (QWidget* c : FTabControls)
                if (c && c->parentWidget() == this) c->raise();
        }
    }
    FRealigning = false;
}

// ---------------------------------------------------------------------------------------------
// TAdvTabRadioButton

TAdvTabRadioButton::TAdvTabRadioButton(QWidget* AParent) : QPushButton(AParent) {
    setCheckable(true);
}

TAdvTabRadioButton::~TAdvTabRadioButton() {
    GuardedCall("TAdvTabRadioButton.Destroy", [&] {
        // Self() so an owning layout is the entry removed.
        if (FTabParent) FTabParent->DeleteTab(Self());
    });
}

QWidget* TAdvTabRadioButton::GetControl() {
    if (FOnGetControl)
        if (QWidget* c = FOnGetControl(this)) return c;
    return this;
}

void TAdvTabRadioButton::setActive(bool AActive) {
    if (AActive == FActive) return;
    FActive = AActive;
    setChecked(AActive);
    // Only activation is reported to the control; deactivation comes from the control itself.
    if (AActive && FTabParent) FTabParent->setActiveTab(Self());
}

void TAdvTabRadioButton::setTabcontrol(ITabbedControl* AControl) {
    if (AControl == FTabParent) return;
    // A move between controls leaves the old one first.
    if (FTabParent) FTabParent->DeleteTab(Self());
    FTabParent = AControl;
    if (FTabParent) FTabParent->AddTab(Self());
}

void TAdvTabRadioButton::nextCheckState() {
    // A click never releases a tab: it stays pressed and becomes the active tab.
    setChecked(true);
    GuardedCall("TAdvTabRadioButton.Click", [&] { setActive(true); });
}

// ---------------------------------------------------------------------------------------------
// TAdvTabButton

TAdvTabButton::TAdvTabButton(QWidget* AParent) : TAdvTabRadioButton(AParent) {
    FContent = new QWidget(this);
    FContent->setObjectName(QStringLiteral("Content"));
    FContent->hide();
}

TAdvTabButton::~TAdvTabButton() {
    // The page lives on the tab control; it goes with its button.
    GuardedCall("TAdvTabButton.Destroy", [&] {
        if (getTabControl()) getTabControl()->DeleteTab(this);
        // Resolves to this class's setTabcontrol, which takes the page back onto the button before
        // it is deleted.
        setTabcontrol(nullptr);
    });
    // The QPointer is null if the page was freed elsewhere, so only a live page is deleted.
    delete FContent.data();
}

void TAdvTabButton::setTabcontrol(ITabbedControl* AControl) {
    TAdvTabRadioButton::setTabcontrol(AControl);
    // When detached, the page comes back to the button so it is freed with it.
    if (!AControl && FContent && FContent->parent() != this) {
        FContent->hide();
        FContent->setParent(this);
    }
}

void TAdvTabButton::childEvent(QChildEvent* AEvent) {
    QPushButton::childEvent(AEvent);
    if (AEvent->type() != QEvent::ChildAdded || !AEvent->child()->isWidgetType() || !FContent)
        return;
    QPointer<QWidget> child = static_cast<QWidget*>(AEvent->child());
    RunAfterThisCall("TAdvTabButton.AdoptChild", this, [this, child] {
        // Skips a child freed, the page itself, or one moved elsewhere before this deferred call.
        if (!child || child == FContent || child->parent() != this) return;
        const bool visible = !child->isHidden();
        child->setParent(FContent);
        child->setVisible(visible);
    });
}

} // namespace korvel
