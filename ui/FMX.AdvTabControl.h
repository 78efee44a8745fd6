// A tab strip whose buttons may carry pages: TAdvTabcontrol keeps its tabs (any control that
// is an ITab) and the active one; TAdvTabRadioButton is a tab button that stays pressed (an
// active tab is not released by clicking it); TAdvTabButton is a tab that owns a page. While
// no tab, or a tab without a page, is active, the control's shared content is shown.
//
// Controls placed on the tab control go to the active tab's page, else to the shared content
// (right after they are added, or at once through AddControl). With AutoSort, visible tabs
// are laid out one after another from the first visible one, hidden tabs skipped.
//
// On Qt a child cannot paint outside its parent, so a tab's page lives on the tab control
// (placed over its whole area, under the tab buttons) while the button owns and frees it.
#pragma once

#include "foundation/System.Interfaces.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

namespace korvel {

class ITab;

enum TAdvTabAutosort { taNone, taHorizontal, taVertical };

class ITabbedControl {
public:
    static constexpr TGUID IID = TGUID::parse("{59111CB6-7BFC-4356-8CE6-A4B512561CE2}");
    virtual QWidget* GetObject() = 0;
    virtual int getTabsCount() = 0;
    virtual ITab* getTabs(int Index) = 0;
    virtual int getActiveTabI() = 0;
    virtual ITab* getActiveTabO() = 0;
    virtual void setActiveTab(int AIndex) = 0;
    virtual void setActiveTab(ITab* ATab) = 0;
    virtual void AddTab(ITab* ATab) = 0;
    virtual void DeleteTab(ITab* ATab) = 0;
    virtual void RealignTabs() = 0;

protected:
    ~ITabbedControl() = default;
};

class ITab {
public:
    static constexpr TGUID IID = TGUID::parse("{89A05B73-9E4C-4C7B-B83A-47296382C3C1}");
    // The control that stands for the tab (placed by the tab control).
    virtual QWidget* GetControl() = 0;
    // Its page, or nullptr.
    virtual QWidget* GetContent() = 0;
    virtual void setActive(bool AActive) = 0;
    virtual ITabbedControl* getTabControl() = 0;
    virtual void setTabcontrol(ITabbedControl* AControl) = 0;

protected:
    ~ITab() = default;
};

class TAdvTabcontrol : public QWidget, public ITabbedControl {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TAdvTabcontrol(QWidget* AParent = nullptr);
    ~TAdvTabcontrol() override;

    TAdvTabAutosort AutoSort() const { return FTabAutosort; }
    void SetAutoSort(TAdvTabAutosort AValue);
    int ActiveTab() { return getActiveTabI(); }
    void SetActiveTab(int AValue) { setActiveTab(AValue); }
    ITab* ActiveTabO() { return getActiveTabO(); }
    int TabsCount() { return getTabsCount(); }
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent AValue) { FOnChange = std::move(AValue); }
    QWidget* ControlContent() const { return FControlContent; }

    // Puts a control where a control placed on the tab control belongs (see above).
    void AddControl(QWidget* AControl);
    // Places the controls added to the tab control itself since the last pass.
    void AdoptChildren();

    // ITabbedControl
    QWidget* GetObject() override { return this; }
    int getTabsCount() override { return static_cast<int>(FTabsList.size()); }
    ITab* getTabs(int Index) override;
    int getActiveTabI() override { return FActiveTab; }
    ITab* getActiveTabO() override { return getTabs(FActiveTab); }
    void setActiveTab(int AIndex) override;
    void setActiveTab(ITab* ATab) override;
    void AddTab(ITab* ATab) override;
    void DeleteTab(ITab* ATab) override;
    void RealignTabs() override;

protected:
    void childEvent(QChildEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Realign();
    int IndexOf(ITab* ATab) const;
    void ShowPageOf(int AIndex, bool AShow);

    TAdvTabAutosort FTabAutosort = taNone;
    bool FActiveTabChanging = false;
    bool FRealigning = false;
    bool FDestroying = false;
    std::vector<ITab*> FTabsList;       // not owned
    std::vector<QWidget*> FTabControls; // the tabs' controls, watched for their end
    int FActiveTab = -1;
    QWidget* FControlContent = nullptr;
    TNotifyEvent FOnChange;
};

class TAdvTabRadioButton : public QPushButton, public ITab {
    Q_OBJECT
public:
    using TOnGetControl = std::function<QWidget*(QObject* Sender)>;

    explicit TAdvTabRadioButton(QWidget* AParent = nullptr);
    ~TAdvTabRadioButton() override;

    bool Active() const { return FActive; }
    void SetOnGetControl(TOnGetControl AValue) { FOnGetControl = std::move(AValue); }
    // The tab that speaks for this button (an editable layout around it); itself by default.
    void SetOwnerTab(ITab* AValue) { FOwnerTab = AValue; }

    // ITab
    QWidget* GetControl() override;
    QWidget* GetContent() override { return nullptr; }
    void setActive(bool AActive) override;
    ITabbedControl* getTabControl() override { return FTabParent; }
    void setTabcontrol(ITabbedControl* AControl) override;

protected:
    void nextCheckState() override;

private:
    ITab* Self() { return FOwnerTab ? FOwnerTab : this; }

    ITabbedControl* FTabParent = nullptr; // weak
    bool FActive = false;
    TOnGetControl FOnGetControl;
    ITab* FOwnerTab = nullptr;
};

class TAdvTabButton : public TAdvTabRadioButton {
    Q_OBJECT
public:
    explicit TAdvTabButton(QWidget* AParent = nullptr);
    ~TAdvTabButton() override;

    QWidget* GetContent() override { return FContent; }
    void setTabcontrol(ITabbedControl* AControl) override;

protected:
    void childEvent(QChildEvent* AEvent) override;

private:
    QPointer<QWidget> FContent;
};

} // namespace korvel
