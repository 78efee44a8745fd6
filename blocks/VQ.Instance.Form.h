// TInstForm: the holder of a block's editor form class and of the forms it made. Made through
// CreateForm of the creator record, as a part of the block. Forms the holder owns are freed
// with the block; a form closed and freed before that leaves the holder's list through the
// free notification.
#pragma once

#include "blocks/VQ.Intf.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace korvel {

// Told when a watched form is freed.
class INotifyFormFree {
public:
    virtual void FormFreed(QWidget* AForm) = 0;

protected:
    ~INotifyFormFree() = default;
};

// Watches forms and tells every listener, in registration order, when one is freed.
class TFreeComponent {
public:
    // The one component of the program (made on first use).
    static TFreeComponent& Instance();
    // A second add of the same listener is ignored.
    void AddListener(INotifyFormFree* AListener);
    void RemoveListener(INotifyFormFree* AListener);
    void Watch(QWidget* AForm);

private:
    std::vector<INotifyFormFree*> FNotificationListeners; // not counted
};

class TInstForm : public TIaAObject, public virtual IInstForm, public INotifyFormFree {
    KORVEL_INTERFACES(TIaAObject, IInstForm, IXMLPersist)
public:
    TInstForm(IInterface* AController, TFormClass AFormClass);

    // IInstForm
    void SaveToXML(IXMLNode*) override {}
    void LoadFromXML(IXMLNode*, const TXMLParams&) override {}
    TFormClass FormClass() override { return FFormClass; }
    QWidget* Form() override;
    QWidget* CreateNewForm(bool AShareForm) override;
    bool CanReuseForm(QWidget* AForm) override;

    // INotifyFormFree
    void FormFreed(QWidget* AForm) override;

    void ControllerDestroying() override;
    int FormCount() const { return static_cast<int>(FFormList.size()); }

protected:
    void AfterConstructionSafe() override;
    void BeforeDestruction() override;

private:
    std::vector<QPointer<QWidget>> FFormList;
    TFormClass FFormClass;
};

} // namespace korvel
