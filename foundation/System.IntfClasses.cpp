#include "foundation/System.IntfClasses.h"

#include "foundation/SafeCall.h"

#include <algorithm>

namespace korvel {

TIaAObject::TIaAObject(IInterface* AController) : FController(AController) {
    // Parameterless part of the construction.
    FObjectStatus.include(ioCreating);
    if (FController) {
        IntfPtr<IIaAObject> ctrl;
        if (Supports<IIaAObject>(FController, ctrl)) ctrl->AttachIntf(this);
    }
}

TIaAObject::~TIaAObject() {
    // A constructor that threw after the part attached itself: take it off the list, so the
    // controller never frees it twice, and free the parts made under it.
    if (FController && FObjectStatus.contains(ioCreating)) DetachFromRoot();
    // A controller frees its parts, last attached first.
    while (!FIntfList.empty()) {
        IIaAObject* part = FIntfList.back();
        FIntfList.pop_back();
        GuardedCall("TIaAObject.Destroy", [&] { part->DestroyObject(); });
    }
}

void TIaAObject::AfterConstruction() {
    AfterConstructionSafe();
    for (std::size_t i = 0; i < FIntfList.size(); ++i)
        FIntfList[i]->ControllerConstructed();
    // An object of its own keeps the count of construction for Create to hand out; a part
    // is counted by its controller.
    if (FController) FRefCount.store(0, std::memory_order_relaxed);
    FObjectStatus.exclude(ioCreating);
}

void TIaAObject::FreeAfterFailedConstruction() noexcept {
    if (FController) {
        DetachFromRoot();
        FObjectStatus.exclude(ioCreating);
    }
    DestroyNow();
}

void TIaAObject::DetachFromRoot() noexcept {
    IntfPtr<IIaAObject> ctrl;
    if (!Supports<IIaAObject>(FController, ctrl)) return;
    TIaAObject* root = ctrl->GetRootObject();
    if (!root) return;
    auto& list = root->FIntfList;
    list.erase(std::remove(list.begin(), list.end(), static_cast<IIaAObject*>(this)), list.end());
    // The parts made under this one (and under those, and so on) are in the root's list too.
    // They leave it with this object and become its own, so that it frees them as a controller
    // frees its parts: told before it goes, freed after it, the last attached first.
    std::vector<IInterface*> controllers{Identity()};
    for (bool found = true; found;) {
        found = false;
        for (auto it = list.begin(); it != list.end();) {
            auto* part = dynamic_cast<TIaAObject*>(*it);
            if (part && std::find(controllers.begin(), controllers.end(), part->FController) !=
                            controllers.end()) {
                controllers.push_back(part->Identity());
                FIntfList.push_back(*it);
                it = list.erase(it);
                found = true;
            } else {
                ++it;
            }
        }
    }
}

void TIaAObject::BeforeDestruction() {
    FObjectStatus.include(ioDestroying);
    // A guard reference, never returned: references taken and dropped while the object goes
    // cannot start a second destruction. A part's life is its controller's business.
    if (!FController) FRefCount.fetch_add(1, std::memory_order_acq_rel);
    for (std::size_t i = FIntfList.size(); i-- > 0;) {
        IIaAObject* part = FIntfList[i];
        GuardedCall("TIaAObject.BeforeDestruction", [&] { part->ControllerDestroying(); });
    }
}

void TIaAObject::DestroyNow() noexcept {
    if (!FObjectStatus.contains(ioDestroying))
        GuardedCall("TIaAObject.BeforeDestruction", [&] { BeforeDestruction(); });
    delete this;
}

void TIaAObject::DestroyObject() {
    DestroyNow();
}

HResult TIaAObject::QueryInterface(const TGUID& iid, void** obj) {
    if (!obj) return E_NOINTERFACE;
    *obj = nullptr;
    if (FController && (iid == IIaAObject::IID || iid == IInterface::IID))
        return FController->QueryInterface(iid, obj);
    if (QueryOwnInterface(iid, obj) == S_OK) return S_OK;
    if (FController) return FController->QueryInterface(iid, obj);
    return E_NOINTERFACE;
}

HResult TIaAObject::QueryOwnInterface(const TGUID& iid, void** obj) {
    if (!obj) return E_NOINTERFACE;
    *obj = nullptr;
    if (!FindOwnInterface(iid, obj) || !*obj) {
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    _AddRef();
    return S_OK;
}

bool TIaAObject::FindOwnInterface(const TGUID& iid, void** obj) {
    if (iid == IInterface::IID) {
        *obj = Identity();
        return true;
    }
    return IntfTable<TIaAObject, IIaAObject, IIaALoad>::Find(this, iid, obj);
}

int TIaAObject::_AddRef() {
    if (FController) return FController->_AddRef();
    return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int TIaAObject::_Release() {
    if (FController) return FController->_Release();
    const int n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) DestroyNow();
    return n;
}

IntfPtr<IIaAObject> TIaAObject::GetAttachedIntf(int Index) {
    if (Index < 0 || static_cast<std::size_t>(Index) >= FIntfList.size()) return {};
    return IntfPtr<IIaAObject>(FIntfList[static_cast<std::size_t>(Index)]);
}

int TIaAObject::AttachedIntfCount() {
    return static_cast<int>(FIntfList.size());
}

IntfPtr<IInterface> TIaAObject::GetRootIntf() {
    if (FController) {
        IntfPtr<IIaAObject> ctrl;
        if (Supports<IIaAObject>(FController, ctrl)) return ctrl->GetRootIntf();
    }
    return IntfPtr<IInterface>(Identity());
}

TIiAObjectState TIaAObject::GetObjectStatus() {
    if (FController) {
        IntfPtr<IIaAObject> ctrl;
        if (Supports<IIaAObject>(FController, ctrl)) return ctrl->GetObjectStatus();
    }
    return FObjectStatus;
}

TIaAObject* TIaAObject::GetRootObject() {
    if (FController) {
        IntfPtr<IIaAObject> ctrl;
        if (Supports<IIaAObject>(FController, ctrl)) return ctrl->GetRootObject();
    }
    return this;
}

void TIaAObject::AttachIntf(IIaAObject* Intf) {
    if (!Intf) return;
    if (FController) {
        IntfPtr<IIaAObject> ctrl;
        if (Supports<IIaAObject>(FController, ctrl)) {
            ctrl->AttachIntf(Intf);
            return;
        }
    }
    if (std::find(FIntfList.begin(), FIntfList.end(), Intf) == FIntfList.end())
        FIntfList.push_back(Intf);
}

// Calls BeginLoading or EndLoading of every attached part that has IIaALoad, first to last.
static void ForEachLoadPart(const std::vector<IIaAObject*>& parts, void (IIaALoad::*step)()) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        void* p = nullptr;
        if (parts[i]->QueryOwnInterface(IIaALoad::IID, &p) == S_OK && p) {
            auto* load = static_cast<IIaALoad*>(p);
            (load->*step)();
            load->_Release();
        }
    }
}

void TIaAObject::BeginLoad() {
    if (FLoading == 0) {
        BeginLoading();
        ForEachLoadPart(FIntfList, &IIaALoad::BeginLoading);
    }
    ++FLoading;
}

void TIaAObject::EndLoad() {
    if (FLoading <= 0) return;
    if (--FLoading == 0) {
        EndLoading();
        ForEachLoadPart(FIntfList, &IIaALoad::EndLoading);
    }
}

void TIaAObject::BeginLoading() {
    FObjectStatus.include(ioLoading);
}
void TIaAObject::EndLoading() {
    FObjectStatus.exclude(ioLoading);
}

bool SameIntfObject(IInterface* A, IInterface* B) {
    if (!A || !B) return A == B;
    void* a = nullptr;
    void* b = nullptr;
    const bool ok = A->QueryInterface(IInterface::IID, &a) == S_OK &&
                    B->QueryInterface(IInterface::IID, &b) == S_OK;
    const bool same = ok && a == b;
    if (a) static_cast<IInterface*>(a)->_Release();
    if (b) static_cast<IInterface*>(b)->_Release();
    return same;
}

} // namespace korvel
