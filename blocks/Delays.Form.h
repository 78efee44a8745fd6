// TFormDelay: the editor of a delay block, one vertical strip (TDelaysObject) per channel and
// a pop-up list for the unit shown. A strip's track bar is inverted (up is more delay); a drag
// reports at most one change per tick of the strip's 1 ms timer.
#pragma once

#include "blocks/Delays.Intf.h"
#include "blocks/FormInstOwned.h"
#include "ui/UIEvents.h"

#include <QTimer>

#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QLabel;

namespace korvel {

class TTrackBar;

class TDelaysObject : public QWidget {
    Q_OBJECT
public:
    explicit TDelaysObject(QWidget* AParent = nullptr);

    float Delay() const { return FDelay; }
    void SetDelay(float AValue);
    float MaxDelay() const;
    void SetMaxDelay(float AValue);
    float MinDelay() const;
    void SetMinDelay(float AValue);
    QString Units() const;
    void SetUnits(const QString& AValue);

    int Tag() const { return FTag; }
    void SetTag(int AValue) { FTag = AValue; }

    TNotifyEvent OnDelayChanged() const { return FOnDelayChanged; }
    void SetOnDelayChanged(TNotifyEvent AValue) { FOnDelayChanged = std::move(AValue); }
    TNotifyEvent OnSelectUnits() const { return FOnSelectUnits; }
    void SetOnSelectUnits(TNotifyEvent AValue) { FOnSelectUnits = std::move(AValue); }

    TTrackBar* TrackBar = nullptr;
    QPushButton* UnitsButton = nullptr;
    QLineEdit* DelayEdit = nullptr;
    QTimer* ChangeTimer = nullptr;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void ShowDelay();
    void PlaceBar();
    void TrackBarChange();
    void EditEnter();

    float FDelay = 0;
    bool FChanging = false;
    int FTag = 0;
    TNotifyEvent FOnDelayChanged;
    TNotifyEvent FOnSelectUnits;
};

class TFormDelay : public TFormInstOwned, public IChanneledForm {
    Q_OBJECT
public:
    explicit TFormDelay(QWidget* AOwner = nullptr);
    ~TFormDelay() override;

    IDelay* Block() const { return FDelay.get(); }
    TDelayUnit Unit() const { return FUnit; }
    int StripCount() const { return static_cast<int>(FStrips.size()); }
    TDelaysObject* Strip(int AIndex) const;
    // The strip of channel AIndex (of either direction: the block has one kind of channel).
    QWidget* GetChannelControl(int AType, int AIndex) override;
    void RefreshForm();

    QWidget* DelaysLayout = nullptr;
    QWidget* UnitsMenuPanel = nullptr;
    QListWidget* UnitsListBox = nullptr;
    QLabel* IconImage = nullptr;

protected:
    void DoSetInstanceOwner(IInstance* AOwner) override;
    void UpdateBlockLocked() override;
    QImage GetIcon() override;

private:
    void StripDelayChanged(QObject* ASender);
    void StripSelectUnits(QObject* ASender);
    void UnitsListBoxChange();
    void ApplyUnitToStrip(TDelaysObject* AStrip);

    IntfPtr<IDelay> FDelay;
    TDelayUnit FUnit = duMs;
    std::vector<TDelaysObject*> FStrips;
    bool FUpdating = false;
};

} // namespace korvel
