// TIaAObject: the reference-counted base of nearly every object handed around through
// interfaces, with optional aggregation under a controller object.
//
// Life of an object:
//   auto obj = TIaAObject::Create<TMyClass>(controller, args...);
// runs the constructors (the count starts at 1, so references taken and dropped inside a
// constructor never free the object), then AfterConstruction (AfterConstructionSafe, then
// ControllerConstructed on every attached part), and hands the object out in an IntfPtr that
// takes over that first reference. A part hands out its controller's count instead: its own
// drops to 0 without freeing. The last _Release runs BeforeDestruction while the
// object is still whole (virtual steps dispatch to the most derived class), then deletes it.
//
// Aggregation: an object created with a controller forwards _AddRef/_Release to it, answers
// IIaAObject/IInterface queries with the controller's (the aggregate has one identity), falls
// back to the controller for interfaces it lacks, and is freed by the outermost controller,
// whose list holds every part of the aggregate.
//
// Each class lists the interfaces it implements with KORVEL_INTERFACES(Base, I1, I2, ...);
// the table is searched linearly, without allocation.
#pragma once

#include "foundation/System.Interfaces.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvel {

enum TIiAObjectStates : std::uint8_t { ioCreating, ioDestroying, ioLoading };

class TIiAObjectState {
public:
    constexpr TIiAObjectState() = default;
    constexpr TIiAObjectState(std::initializer_list<TIiAObjectStates> s) {
        for (auto v : s)
            include(v);
    }
    constexpr bool contains(TIiAObjectStates s) const { return (FBits >> s) & 1u; }
    constexpr void include(TIiAObjectStates s) {
        FBits = static_cast<std::uint8_t>(FBits | (1u << s));
    }
    constexpr void exclude(TIiAObjectStates s) {
        FBits = static_cast<std::uint8_t>(FBits & ~(1u << s));
    }
    constexpr bool empty() const { return FBits == 0; }
    friend constexpr bool operator==(TIiAObjectState, TIiAObjectState) = default;

private:
    std::uint8_t FBits = 0;
};

class TIaAObject;

class IIaALoad : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{E9C4B3A3-E280-4FD3-B13C-77BB97DB82A0}");
    virtual void BeginLoading() = 0;
    virtual void EndLoading() = 0;
};

class IIaAObject : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{3B79E813-7739-4F85-A6E7-70BE19D44A12}");
    virtual HResult QueryOwnInterface(const TGUID& iid, void** obj) = 0;
    virtual IntfPtr<IIaAObject> GetAttachedIntf(int Index) = 0;
    virtual int AttachedIntfCount() = 0;
    virtual IntfPtr<IInterface> GetRootIntf() = 0;
    virtual TIiAObjectState GetObjectStatus() = 0;
    virtual TIaAObject* GetRootObject() = 0;
    virtual void AttachIntf(IIaAObject* Intf) = 0;
    virtual void BeginLoad() = 0;
    virtual void EndLoad() = 0;
    virtual void ControllerConstructed() = 0;
    virtual void ControllerDestroying() = 0;
    virtual void DestroyObject() = 0;
};

class IIaAFullUpdate : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{C57CEADD-C631-4B4B-A6A9-65015FF0156C}");
    virtual bool IsFullUpdating() = 0;
    virtual void BeginFullUpdate() = 0;
    virtual void EndFullUpdate() = 0;
};

// Takes the IInterface of a controller and returns the IInterface of an object created under it.
using TGetControlled = std::function<IntfPtr<IInterface>(IInterface* AController)>;

// Looks iid up in a fixed list of interfaces of Self.
template <class Self, class... Intfs> struct IntfTable {
    static bool Find(Self* self, const TGUID& iid, void** obj) {
        return ((iid == Intfs::IID ? (*obj = static_cast<Intfs*>(self), true) : false) || ...);
    }
};

// Placed at the top of a class body: the interfaces the class adds to those of Base.
#define KORVEL_INTERFACES(Base, ...)                                                               \
protected:                                                                                         \
    bool FindOwnInterface(const ::korvel::TGUID& iid, void** obj) override {                       \
        using Self_ = std::remove_pointer_t<decltype(this)>;                                       \
        return ::korvel::IntfTable<Self_, __VA_ARGS__>::Find(this, iid, obj) ||                    \
               Base::FindOwnInterface(iid, obj);                                                   \
    }                                                                                              \
                                                                                                   \
public:

class TIaAObject : public virtual IIaALoad, public virtual IIaAObject {
public:
    // The one way to create an object of the system.
    template <class T, class... A> static IntfPtr<T> Create(A&&... args) {
        T* p = new T(std::forward<A>(args)...);
        TIaAObject* base = p;
        try {
            base->AfterConstruction();
        } catch (...) {
            base->FreeAfterFailedConstruction();
            throw;
        }
        // The count of construction becomes the caller's reference.
        return base->FController ? IntfPtr<T>(p) : IntfPtr<T>::adopt(p);
    }

    TIaAObject(const TIaAObject&) = delete;
    TIaAObject& operator=(const TIaAObject&) = delete;

    // IInterface
    HResult QueryInterface(const TGUID& iid, void** obj) override;
    int _AddRef() final;
    int _Release() final;

    // IIaAObject
    HResult QueryOwnInterface(const TGUID& iid, void** obj) override;
    IntfPtr<IIaAObject> GetAttachedIntf(int Index) override;
    int AttachedIntfCount() override;
    IntfPtr<IInterface> GetRootIntf() override;
    TIiAObjectState GetObjectStatus() override;
    TIaAObject* GetRootObject() override;
    void AttachIntf(IIaAObject* Intf) override;
    void BeginLoad() override;
    void EndLoad() override;
    // Hooks for parts: the whole aggregate exists / is about to go. Empty here.
    void ControllerConstructed() override {}
    void ControllerDestroying() override {}
    void DestroyObject() override;

    // IIaALoad: add or remove ioLoading. Descendants suspend notifications here.
    void BeginLoading() override;
    void EndLoading() override;

    // The own count (an aggregate's parts keep theirs unused). Read with acquire: a caller that
    // reads 1 while holding that reference may free the object without counting, and then sees
    // everything other threads did with it before they let their references go.
    int RefCount() const { return FRefCount.load(std::memory_order_acquire); }
    IInterface* Controller() const { return FController; }
    IInterface* Identity() { return static_cast<IInterface*>(static_cast<IIaAObject*>(this)); }

protected:
    explicit TIaAObject(IInterface* AController = nullptr);
    virtual ~TIaAObject();

    // Set-up after construction, with the whole object in place.
    virtual void AfterConstructionSafe() {}
    // Runs once before deletion, while the object is whole. Overrides call the base last.
    virtual void BeforeDestruction();
    // The class's own interface table; extended by KORVEL_INTERFACES.
    virtual bool FindOwnInterface(const TGUID& iid, void** obj);

private:
    void AfterConstruction();
    void FreeAfterFailedConstruction() noexcept;
    void DestroyNow() noexcept;
    // Takes a part that failed off its root's list, together with the parts made under it,
    // which it then owns and frees.
    void DetachFromRoot() noexcept;
    bool OwnsList() const { return FController == nullptr; }

    std::atomic<int> FRefCount{1};
    IInterface* FController = nullptr; // weak
    TIiAObjectState FObjectStatus;
    int FLoading = 0;
    std::vector<IIaAObject*> FIntfList; // weak; used only by an object without controller
};

// Stores an interface reference without counting it (weak back-links, cleared before the
// owner goes).
template <class T> void SetWeakIntf(T*& Dest, T* Intf) noexcept {
    Dest = Intf;
}

// True when both references, asked for IInterface, give the same object.
bool SameIntfObject(IInterface* A, IInterface* B);
template <class A, class B> bool SameIntfObject(const IntfPtr<A>& a, const IntfPtr<B>& b) {
    return SameIntfObject(a.get(), b.get());
}

} // namespace korvel
