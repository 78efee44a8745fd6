// Interface identity and ownership shared by every object of the system.
//
// - TGUID: an interface identifier, parsed at compile time from its registry text form.
// - IInterface: the root of every I... interface (QueryInterface, _AddRef, _Release).
//   Interfaces derive from their parent interface *virtually*, so that an object has one
//   IInterface sub-object (its identity) and one sub-object per interface however many
//   paths lead to it; the implementation of a parent interface in a base class then also
//   serves the derived interface.
// - IntfPtr<T>: the one owning handle, an intrusive pointer calling _AddRef/_Release.
//   A raw pointer to an interface means "not owned".
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace korvel {

using HResult = std::int32_t;
inline constexpr HResult S_OK = 0;
inline constexpr HResult E_NOINTERFACE = static_cast<HResult>(0x80004002u);

struct TGUID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::uint8_t D4[8] = {};

    friend constexpr bool operator==(const TGUID& a, const TGUID& b) {
        if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.D4[i] != b.D4[i]) return false;
        return true;
    }

    // "{3B79E813-7739-4F85-A6E7-70BE19D44A12}". A malformed text does not compile when
    // parsed in a constant expression (the throw is not a constant).
    static constexpr TGUID parse(const char* s) {
        TGUID g;
        int pos = 0;
        auto expect = [&](char c) {
            if (s[pos] != c) throw "malformed GUID";
            ++pos;
        };
        auto hex = [&](int digits) {
            std::uint32_t v = 0;
            for (int i = 0; i < digits; ++i) {
                char c = s[pos++];
                std::uint32_t d;
                if (c >= '0' && c <= '9')
                    d = static_cast<std::uint32_t>(c - '0');
                else if (c >= 'A' && c <= 'F')
                    d = static_cast<std::uint32_t>(c - 'A' + 10);
                else if (c >= 'a' && c <= 'f')
                    d = static_cast<std::uint32_t>(c - 'a' + 10);
                else
                    throw "malformed GUID";
                v = v * 16 + d;
            }
            return v;
        };
        expect('{');
        g.D1 = hex(8);
        expect('-');
        g.D2 = static_cast<std::uint16_t>(hex(4));
        expect('-');
        g.D3 = static_cast<std::uint16_t>(hex(4));
        expect('-');
        g.D4[0] = static_cast<std::uint8_t>(hex(2));
        g.D4[1] = static_cast<std::uint8_t>(hex(2));
        expect('-');
        for (int i = 2; i < 8; ++i)
            g.D4[i] = static_cast<std::uint8_t>(hex(2));
        expect('}');
        if (s[pos] != '\0') throw "malformed GUID";
        return g;
    }
};

class IInterface {
public:
    static constexpr TGUID IID = TGUID::parse("{00000000-0000-0000-C000-000000000046}");
    virtual HResult QueryInterface(const TGUID& iid, void** obj) = 0;
    virtual int _AddRef() = 0;
    virtual int _Release() = 0;

protected:
    IInterface() = default;
    IInterface(const IInterface&) = default;
    IInterface& operator=(const IInterface&) = default;
    ~IInterface() = default;
};

// IUnknown is the same interface under its COM name; both identify an object.
using IUnknown = IInterface;

template <class T> class IntfPtr {
public:
    IntfPtr() noexcept = default;
    IntfPtr(std::nullptr_t) noexcept {}
    // Takes a new counted reference to p.
    IntfPtr(T* p) noexcept : FPtr(p) {
        if (FPtr) FPtr->_AddRef();
    }
    IntfPtr(const IntfPtr& o) noexcept : IntfPtr(o.FPtr) {}
    IntfPtr(IntfPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> IntfPtr(const IntfPtr<U>& o)
    noexcept : IntfPtr(static_cast<T*>(o.get())) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> IntfPtr(IntfPtr<U>&& o)
    noexcept : FPtr(static_cast<T*>(o.detach())) {}
    ~IntfPtr() { reset(); }

    IntfPtr& operator=(IntfPtr o) noexcept {
        std::swap(FPtr, o.FPtr);
        return *this;
    }

    void reset() noexcept {
        if (T* p = std::exchange(FPtr, nullptr)) p->_Release();
    }
    // Hands the counted reference over to the caller.
    [[nodiscard]] T* detach() noexcept { return std::exchange(FPtr, nullptr); }
    // Takes over a reference that is already counted (the out-parameter of QueryInterface).
    static IntfPtr adopt(T* p) noexcept {
        IntfPtr r;
        r.FPtr = p;
        return r;
    }

    T* get() const noexcept { return FPtr; }
    T* operator->() const noexcept { return FPtr; }
    T& operator*() const noexcept { return *FPtr; }
    explicit operator bool() const noexcept { return FPtr != nullptr; }

    // Asks the object for another of its interfaces; empty when it has none.
    template <class I> IntfPtr<I> As() const {
        if (!FPtr) return {};
        void* out = nullptr;
        if (FPtr->QueryInterface(I::IID, &out) != S_OK || !out) return {};
        return IntfPtr<I>::adopt(static_cast<I*>(out));
    }

    friend bool operator==(const IntfPtr& a, const IntfPtr& b) { return a.FPtr == b.FPtr; }
    friend bool operator==(const IntfPtr& a, std::nullptr_t) { return a.FPtr == nullptr; }

private:
    T* FPtr = nullptr;
};

// Supports(obj, out): true and out set when obj answers interface I.
template <class I, class T> bool Supports(T* obj, IntfPtr<I>& out) {
    out.reset();
    if (!obj) return false;
    void* p = nullptr;
    if (obj->QueryInterface(I::IID, &p) != S_OK || !p) return false;
    out = IntfPtr<I>::adopt(static_cast<I*>(p));
    return true;
}
template <class I, class T> bool Supports(const IntfPtr<T>& obj, IntfPtr<I>& out) {
    return Supports<I>(obj.get(), out);
}
template <class I, class T> bool Supports(T* obj) {
    IntfPtr<I> tmp;
    return Supports<I>(obj, tmp);
}

// Asks for interface I without taking a count (for weak links); the object must be kept
// alive by somebody else.
template <class I, class T> I* QueryWeak(T* obj) {
    IntfPtr<I> tmp;
    if (!Supports<I>(obj, tmp)) return nullptr;
    return tmp.get();
}

} // namespace korvel
