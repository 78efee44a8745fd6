// The OSC method forms as their users see them: the method editor (choose a command of a
// device's vocabulary and type its name parameters and arguments) and the method lister (an
// ordered list of methods with add, replace, delete, move, copy, paste and save, with the
// editor embedded below the list).
//
// Both forms are owned by their controller objects. Form() is the window; an embedder may put
// it into one of its own widgets. The controller deletes the window when it goes; when the
// embedder's widget goes first it takes the window along and the controller then leaves it.
// The forms are GUI-thread objects.
#pragma once

#include "osc/Intf.OSC.h"
#include "ui/UIEvents.h"

#include <functional>
#include <vector>

class QWidget;

namespace korvel {

class IOSCMethodEditorForm : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{2F43C78F-EBFF-4406-B477-E4604F187590}");
    virtual QWidget* Form() = 0;
    virtual TNotifyEvent OnOSCMethodChanged() = 0;
    // The method being edited. The editor works on its own copy: a method given to
    // SetOSCMethod is copied, and showing it never changes it.
    virtual IntfPtr<IOSCMethod> OSCMethod() = 0;
    virtual void SetOSCMethod(IOSCMethod* Value) = 0;
    // Fired after every change the operator makes to the edited method.
    virtual void SetOnOSCMethodChanged(TNotifyEvent Value) = 0;
    virtual int OSCMethodsCount() = 0;
    virtual const POSCMethodFootprint* OSCMethodsList() = 0;
    // The commands offered: ACount footprints from AList, kept by the caller for as long as
    // the editor lives or until the next call. No footprints hides the command list.
    virtual void SetOSCMethods(const POSCMethodFootprint* AList, int ACount) = 0;
};

class IOSCMethodListerForm;

// Asked before a method joins the list; AAllowed starts true.
using TOSCOnCanAddMethod =
    std::function<void(IOSCMethodListerForm* ASender, bool& AAllowed, IOSCMethod* AMethod)>;

class IOSCMethodListerForm : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{C85ADC93-40B5-49F7-889A-41CED13C6282}");
    // Replaces the list: every method is offered through AddMethod (and so to the can-add
    // event); the list then counts as not modified.
    virtual void SetMethods(const std::vector<IntfPtr<IOSCMethod>>& Value) = 0;
    // The listed method objects themselves, in order.
    virtual std::vector<IntfPtr<IOSCMethod>> Methods() = 0;
    // Set by every change of the list; cleared by "Save" and by SetMethods.
    virtual bool IsModified() = 0;
    virtual void SetOnMethodsSave(TNotifyEvent Value) = 0;
    virtual TNotifyEvent OnMethodsSave() = 0;
    virtual QString ListName() = 0;
    virtual void SetListName(const QString& Value) = 0;
    virtual QWidget* Form() = 0;
    virtual IntfPtr<IOSCMethodEditorForm> OSCMethodsEditor() = 0;
    virtual TOSCOnCanAddMethod OnCanAddMethod() = 0;
    virtual void SetOnCanAddMethod(TOSCOnCanAddMethod Value) = 0;
    // Marks the list modified and appends the method (the object itself) when the can-add
    // event allows it; nullptr is ignored.
    virtual void AddMethod(IOSCMethod* AMethod) = 0;
    // New copies of all listed methods, in order.
    virtual std::vector<IntfPtr<IOSCMethod>> MethodsCopy() = 0;
};

extern std::function<IntfPtr<IOSCMethodEditorForm>()> CreateOSCMethodEditorForm;
extern std::function<IntfPtr<IOSCMethodListerForm>()> CreateOSCMethodListerForm;

} // namespace korvel
