// The mixer's editor: one collapsible row of gain strips per output (TMultiGainsComponent,
// titled by the output pin's name, its strips named by the input pins), flowing in a scroll
// box (TVertScrollBox) like text in lines, and the master strip on the left (without INVERT,
// shown while the mixer has a master). The rows follow the matrix whenever its size changes.
#pragma once

#include "blocks/FormInstOwned.h"
#include "blocks/Mixer.Intf.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <vector>

class QToolButton;

namespace korvel {

using TOnMultiGainChange = std::function<void(QObject* Sender, int AInput)>;

// A row of strips under a header that folds it away.
class TMultiGainsComponent : public QWidget {
    Q_OBJECT
public:
    explicit TMultiGainsComponent(QWidget* AOwner = nullptr);
    ~TMultiGainsComponent() override;

    int NChannels() const { return FNChannels; }
    // Strips beyond ANChannels are freed; new strips "Input n" (units "dB") are added.
    void SetNChannels(int ANChannels);
    QString ChName() const { return FChName; }
    void SetChName(const QString& AValue);
    bool IsExpanded() const;
    void SetExpanded(bool AValue);

    IGainComponent* Strip(int AIndex) const;
    QWidget* ParentLayout() const { return FParentLayout; }
    // Per strip; writes fire nothing.
    float Value(int AIndex) const;
    void SetValue(int AIndex, float AValue);
    bool Mute(int AIndex) const;
    void SetMute(int AIndex, bool AValue);
    bool Invert(int AIndex) const;
    void SetInvert(int AIndex, bool AValue);

    TOnMultiGainChange OnGainChange() const { return FOnGainChange; }
    void SetOnGainChange(TOnMultiGainChange AValue) { FOnGainChange = std::move(AValue); }
    TOnMultiGainChange OnChInputNameChange() const { return FOnChInputNameChange; }
    void SetOnChInputNameChange(TOnMultiGainChange AValue) {
        FOnChInputNameChange = std::move(AValue);
    }

private:
    int IndexOf(IGainComponent* AStrip) const;
    void UpdateSize();

    QToolButton* FHeader = nullptr;
    QWidget* FParentLayout = nullptr;
    std::vector<IGainComponent*> FGains; // widgets owned by the row
    int FNChannels = 0;
    TOnMultiGainChange FOnGainChange;
    QString FChName;
    TOnMultiGainChange FOnChInputNameChange;
};

// A scroll box that flows its items: left to right in lines (Orientation 0), or top to
// bottom in columns, each item no larger than ItemWidth by ItemHeight.
class TVertScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TVertScrollBox(QWidget* AParent = nullptr);

    float ItemWidth() const { return FItemWidth; }
    void SetItemWidth(float AValue);
    float ItemHeight() const { return FItemHeight; }
    void SetItemHeight(float AValue);
    int Orientation() const { return FOrientation; }
    void SetOrientation(int AValue);
    // The content: items are its child widgets, in the order of their Y (then creation).
    QWidget* Content() const { return FContent; }
    void Realign();

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QWidget* FContent = nullptr;
    float FItemWidth = 0;
    float FItemHeight = 0;
    int FOrientation = 0;
    bool FRealigning = false;
};

class TFormMixer : public TFormInstOwned, public IChanneledForm {
    Q_OBJECT
public:
    explicit TFormMixer(QWidget* AOwner = nullptr);
    ~TFormMixer() override;

    // The strip row of output AIndex for ctOutput; nullptr otherwise.
    QWidget* GetChannelControl(int AType, int AIndex) override;

    IGainComponent* MasterStrip() const { return FMaster; }
    int RowCount() const { return static_cast<int>(FChannels.size()); }
    TMultiGainsComponent* Row(int AIndex) const;
    TVertScrollBox* ChannelsLayout() const { return FChannelsLayout; }

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;
    void UpdateBlockLocked() override;
    QImage GetIcon() override;

private:
    void Rebuild();
    void MakeRows(int AOutputs, int AInputs);
    void RefreshValues();
    void RefreshNames();
    void CrossPointChanged(TMultiGainsComponent* ARow, int AInput);
    void InputNameChanged(TMultiGainsComponent* ARow, int AInput);
    void MasterChanged();

    QWidget* FMasterLayout = nullptr;
    TVertScrollBox* FChannelsLayout = nullptr;
    IMixer* FMixer = nullptr; // not counted
    IGainComponent* FMaster = nullptr;
    std::vector<TMultiGainsComponent*> FChannels; // widgets owned by the form
};

} // namespace korvel
