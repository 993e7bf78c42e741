#pragma once
// Class factories and the exports of an in-process module.
//
// A module exports four C functions (names as on the platform):
//   HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out);
//   HRESULT DllCanUnloadNow();      // S_OK when no object of the module lives, else S_FALSE
//   HRESULT DllRegisterServer();
//   HRESULT DllUnregisterServer();
// Its factories count the module's live objects and server locks in a ModuleLockCount.

#include <atomic>
#include <cstdint>

#include "platform/com/unknown.h"

namespace platform {

struct IClassFactory : IUnknown {
    // outer: aggregation is not offered (CLASS_E_NOAGGREGATION when non-null).
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT LockServer(bool lock) = 0;
};

inline constexpr IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");
template <>
struct InterfaceId<IClassFactory> {
    static constexpr const IID& value = IID_IClassFactory;
};

using DllGetClassObjectFn = HRESULT (*)(const CLSID* clsid, const IID* iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

inline constexpr const char* kDllGetClassObject = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNow = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServer = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServer = "DllUnregisterServer";

// Live objects and server locks of one module.
class ModuleLockCount {
public:
    void Lock() { count_.fetch_add(1, std::memory_order_relaxed); }
    void Unlock() { count_.fetch_sub(1, std::memory_order_acq_rel); }
    [[nodiscard]] bool CanUnload() const { return count_.load(std::memory_order_acquire) == 0; }

private:
    std::atomic<std::int64_t> count_{0};
};

// A static factory of one class: creation calls create(iid, out), which makes the object with one
// reference and hands it on by QueryInterface. Factories are static objects of their module, so
// their reference count only tracks the module lock.
class CClassFactory final : public IClassFactory {
public:
    using CreateFn = HRESULT (*)(const IID& iid, void** out);
    CClassFactory(const CLSID& clsid, CreateFn create, ModuleLockCount& module)
        : clsid_(clsid), create_(create), module_(module) {}

    HRESULT QueryInterface(const IID& iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override;
    HRESULT LockServer(bool lock) override;

    [[nodiscard]] const CLSID& Clsid() const { return clsid_; }

private:
    CLSID clsid_;
    CreateFn create_;
    ModuleLockCount& module_;
};

}  // namespace platform
