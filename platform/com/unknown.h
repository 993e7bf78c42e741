#pragma once
// Reference-counted interfaces with QueryInterface, and ComPtr that holds one reference.
//
// An interface is a struct of pure virtual functions deriving from IUnknown, with its IID beside it
// (IID_IDispatch for IDispatch); objects are created with one reference that the creator hands on
// and destroyed by their last Release. Objects live on the thread that created them (apartment.h).

#include <cstdint>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace platform {

using ULONG = std::uint32_t;

struct IUnknown {
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");

// The IID of an interface type, declared next to each interface.
template <class T>
struct InterfaceId;
template <>
struct InterfaceId<IUnknown> {
    static constexpr const IID& value = IID_IUnknown;
};

// Holds one reference to an interface.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}  // NOLINT
    // Takes a reference of its own.
    explicit ComPtr(T* p) : p_(p) {
        if (p_ != nullptr) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Adopts a reference the caller already holds (an out-parameter filled by a call).
    static ComPtr Attach(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }

    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // The slot of an out-parameter; drops the reference held before.
    void** PutVoid() {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }
    T** Put() {
        Reset();
        return &p_;
    }

    // QueryInterface for another interface type.
    template <class U>
    HRESULT As(ComPtr<U>& out) const {
        if (p_ == nullptr) return E_POINTER;
        return p_->QueryInterface(InterfaceId<U>::value, out.PutVoid());
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

private:
    T* p_ = nullptr;
};

// Reference count for an implementation class; the object deletes itself at zero.
// Single-threaded by design: every object lives on its apartment's thread.
class RefCount {
public:
    ULONG Increment() { return ++count_; }
    ULONG Decrement() { return --count_; }
    ULONG Value() const { return count_; }

private:
    ULONG count_ = 1;
};

// QueryInterface of an object that offers interface I and IUnknown, as I.
template <class I>
HRESULT QueryOneInterface(I* self, const IID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == InterfaceId<I>::value) {
        *out = self;
        self->AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The IUnknown of an implementation T of the one interface I, which deletes itself at the last
// Release. T names this base a friend when its destructor is private.
template <class T, class I>
class RefCountedObject : public I {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        return QueryOneInterface<I>(this, iid, out);
    }
    ULONG AddRef() override { return refs_.Increment(); }
    ULONG Release() override {
        const ULONG n = refs_.Decrement();
        if (n == 0) delete static_cast<T*>(this);
        return n;
    }

protected:
    RefCountedObject() = default;
    ~RefCountedObject() = default;

private:
    RefCount refs_;
};

}  // namespace platform
