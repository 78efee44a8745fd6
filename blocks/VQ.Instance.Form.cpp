/*
 * Tracks editor forms made from a registered form class, and drops them from the holder's list
 * when Qt destroys them. TFreeComponent is one program-wide object that connects to each watched
 * form's destroyed signal and calls every listener. Each TInstForm registers itself as a listener
 * after construction and unregisters before destruction. Form classes are bound to model types in
 * a function-local map and looked up by type.
 */
#include "blocks/VQ.Instance.Form.h"

#include "blocks/FormInstOwned.h"

#include <algorithm>
#include <unordered_map>

namespace korvel {

// ---------------------------------------------------------------------------- TFreeComponent

TFreeComponent& TFreeComponent::Instance() {
    // Never freed: forms may go at any time until the program ends.
    static TFreeComponent* component = new TFreeComponent;
    return *component;
}

void TFreeComponent::AddListener(INotifyFormFree* AListener) {
    if (!AListener) return;
    if (std::find(FNotificationListeners.begin(), FNotificationListeners.end(), AListener) ==
        FNotificationListeners.end())
        FNotificationListeners.push_back(AListener);
}

void TFreeComponent::RemoveListener(INotifyFormFree* AListener) {
    std::erase(FNotificationListeners, AListener);
}

void TFreeComponent::Watch(QWidget* AForm) {
    if (!AForm) return;
    // Each call adds a new connection, so a form watched twice is reported twice. FormFreed only
    // erases, so the repeat does nothing.
    QObject::connect(AForm, &QObject::destroyed, [this](QObject* AObject) {
        // Only the address is used: the form is half destroyed.
        QWidget* form = static_cast<QWidget*>(AObject);
        // Copied so a listener can add or remove listeners during the call. The check below skips
        // any listener removed in the meantime.
        const std::vector<INotifyFormFree*> listeners = FNotificationListeners;
        for (INotifyFormFree* l : listeners)
            if (std::find(FNotificationListeners.begin(), FNotificationListeners.end(), l) !=
                FNotificationListeners.end())
                GuardedCall("TFreeComponent.Notification", [&] { l->FormFreed(form); });
    });
}

// ---------------------------------------------------------------------------- TInstForm

TInstForm::TInstForm(IInterface* AController, TFormClass AFormClass)
    : TIaAObject(AController), FFormClass(std::move(AFormClass)) {}

void TInstForm::AfterConstructionSafe() {
    TIaAObject::AfterConstructionSafe();
    TFreeComponent::Instance().AddListener(this);
}

void TInstForm::BeforeDestruction() {
    TFreeComponent::Instance().RemoveListener(this);
    // Forms still listed (the holder was freed without its controller's notice) go with it.
    ControllerDestroying();
    TIaAObject::BeforeDestruction();
}

QWidget* TInstForm::CreateNewForm(bool AShareForm) {
    if (!FFormClass) return nullptr;
    QWidget* form = FFormClass.Create();
    if (!form) return nullptr;
    // The form is whole: its content goes into its full layout before anyone moves it.
    if (auto* owned = dynamic_cast<TFormInstOwned*>(form)) owned->AdoptDirectChildren();
    // A shared form is neither listed nor watched, so it is not deleted with the holder. It still
    // gets the instance owner below.
    if (!AShareForm) {
        FFormList.emplace_back(form);
        TFreeComponent::Instance().Watch(form);
    }
    if (auto* owned = dynamic_cast<IInstOwned*>(form))
        if (IntfPtr<IInstance> instance = FindPart<IInstance>(Controller()))
            owned->SetInstOwner(instance.get());
    return form;
}

QWidget* TInstForm::Form() {
    // Entries whose form Qt has already deleted are pruned first.
    std::erase_if(FFormList, [](const QPointer<QWidget>& f) { return f.isNull(); });
    // The first listed form is reused, and only an empty list makes a new one.
    if (!FFormList.empty()) return FFormList.front();
    return CreateNewForm(false);
}

bool TInstForm::CanReuseForm(QWidget* AForm) {
    // The exact dynamic type must match, so an object of a subclass of the form class gives false.
    return AForm && std::type_index(typeid(*AForm)) == FFormClass.Type;
}

void TInstForm::FormFreed(QWidget* AForm) {
    std::erase_if(FFormList, [&](const QPointer<QWidget>& f) { return f.isNull() || f == AForm; });
}

void TInstForm::ControllerDestroying() {
    std::vector<QPointer<QWidget>> forms;
    // The list is emptied before the deletes, so a FormFreed coming from a delete finds nothing to
    // erase.
    forms.swap(FFormList);
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        if (QWidget* f = *it) GuardedCall("TInstForm.ControllerDestroying", [&] { delete f; });
}

// ---------------------------------------------------------------------------- form classes

namespace {

std::unordered_map<std::type_index, TFormClass>& FormClasses() {
    // Made on first use, so bindings can be added at any time.
    static std::unordered_map<std::type_index, TFormClass> classes;
    return classes;
}

} // namespace

void BindFormClass(std::type_index AModelClass, TFormClass AFormClass) {
    // A second bind for the same model type replaces the first.
    FormClasses()[AModelClass] = std::move(AFormClass);
}

TFormClass BoundFormClass(std::type_index AModelClass) {
    const auto& classes = FormClasses();
    const auto it = classes.find(AModelClass);
    // An unbound type gives an empty form class, for which CreateNewForm returns null.
    return it == classes.end() ? TFormClass{} : it->second;
}

_CreateInstForm CreateForm = [](IInterface* AOwner, const TFormClass& AFormClass) {
    return IntfPtr<IInstForm>(TIaAObject::Create<TInstForm>(AOwner, AFormClass).get());
};

} // namespace korvel
