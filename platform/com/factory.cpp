/*
 * Implements a class factory that stays alive without a reference count of its own: references and
 * server locks both move the module's ModuleLockCount, and creation passes to the stored function
 * once the arguments and thread are checked.
 */
#include "platform/com/factory.h"

#include "platform/com/apartment.h"

namespace platform {

HRESULT CClassFactory::QueryInterface(const IID& iid, void** out) {
    return QueryOneInterface<IClassFactory>(this, iid, out);
}

// A held factory keeps its module, as a server lock does.
ULONG CClassFactory::AddRef() {
    module_.Lock();
    // Fixed results, because nothing is deleted when references run out.
    return 2;
}
ULONG CClassFactory::Release() {
    module_.Unlock();
    return 1;
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (const HRESULT hr = CheckApartmentThread(); FAILED(hr)) return hr;
    return create_(iid, out);
}

HRESULT CClassFactory::LockServer(bool lock) {
    if (lock) {
        module_.Lock();
    } else {
        module_.Unlock();
    }
    return S_OK;
}

}  // namespace platform
