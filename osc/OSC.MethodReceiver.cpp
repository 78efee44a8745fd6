/*
 * Keeps the receiver's templates in FMethodsList in insertion order, each paired with an optional
 * callback, and dispatches by index into that list. OSCMethodCallBack uses the entry's own
 * callback when it has one, and FOnCallBack otherwise. Adding skips a template compatible with one
 * already listed; deleting drops every compatible one. Both footprint overloads first build a
 * temporary method through CreateOSCMethod.
 */
#include "osc/OSC.MethodReceiver.h"

#include "osc/OSC.Method.h"

namespace korvel {

IntfPtr<IOSCMethod> TOSCMethodReceiverDefault::getOSCMethod(int Index) {
    // An index out of range gives an empty pointer instead of reading past the vector.
    if (Index < 0 || Index >= OSCMethodCount()) return {};
    return FMethodsList[static_cast<std::size_t>(Index)].Method;
}

void TOSCMethodReceiverDefault::OSCMethodCallBack(IOSCServer* AServer, IOSCMethod* AMethod,
                                                  int Index) {
    if (Index < 0 || Index >= OSCMethodCount()) return;
    // A copy: the callback may change the list (and so the entry) while it runs.
    const TOSCCallBack cb = FMethodsList[static_cast<std::size_t>(Index)].Callback;
    // The entry's own callback wins; FOnCallBack serves only entries that have none.
    if (cb)
        cb(AServer, AMethod);
    else if (FOnCallBack) {
        // Copied before the call for the same reason as cb.
        const TOSCCallBack fallback = FOnCallBack;
        fallback(AServer, AMethod);
    }
}

void TOSCMethodReceiverDefault::AddOSCMethod(IOSCMethod* AMethod, TOSCCallBack ACallBack) {
    if (!AMethod) return;
    // Compatibility, not identity, decides here. The first compatible listed template turns the
    // add into a no-op, and that entry keeps its existing callback.
    for (const auto& e : FMethodsList)
        if (e.Method->IsCompatible(AMethod)) return;
    FMethodsList.push_back({IntfPtr<IOSCMethod>(AMethod), std::move(ACallBack)});
}

void TOSCMethodReceiverDefault::AddOSCMethod(const TOSCMethodFootprint& AFootprint,
                                             TOSCCallBack ACallBack) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AFootprint);
    // Templates built from a footprint are listed with local feedback switched off.
    m->SetLocalFeedback(false);
    AddOSCMethod(m.get(), std::move(ACallBack));
}

void TOSCMethodReceiverDefault::DeleteOSCMethod(IOSCMethod* AMethod) {
    if (!AMethod) return;
    IntfPtr<IOSCMethod> keep(AMethod); // it may be one of the listed templates
    // Unlike AddOSCMethod, which stops at one match, this removes all compatible entries.
    std::erase_if(FMethodsList,
                  [&](const TOSCMethodCallback& e) { return e.Method->IsCompatible(AMethod); });
}

void TOSCMethodReceiverDefault::DeleteOSCMethod(const TOSCMethodFootprint& AFootprint) {
    IntfPtr<IOSCMethod> m = CreateOSCMethod();
    m->FromFootprint(AFootprint);
    DeleteOSCMethod(m.get());
}

void TOSCMethodReceiverDefault::BeforeDestruction() {
    // Drops the templates and callbacks before the base class runs its own teardown.
    FMethodsList.clear();
    TIaAObject::BeforeDestruction();
}

TOSCMethodConstructor CreateOSCMethod = []() -> IntfPtr<IOSCMethod> {
    return TIaAObject::Create<TOSCMethod>();
};

// A replaceable std::function, so a different receiver type can be supplied.
std::function<IntfPtr<IOSCMethodReceiverDefault>()> CreateOSCMethodReceiver =
    []() -> IntfPtr<IOSCMethodReceiverDefault> {
    return TIaAObject::Create<TOSCMethodReceiverDefault>();
};

} // namespace korvel
