/*
 * Keeps the list of advised sinks for one event interface and calls them when an event fires.
 * Advise stores a counted dispatch pointer under a fresh cookie, Unadvise removes it by that
 * cookie, and Fire walks a copy of the list. All three refuse calls from a wrong thread, which is
 * why the list has no lock.
 */
#include "platform/com/connection.h"

#include <algorithm>

#include "platform/com/apartment.h"

namespace platform {

HRESULT CConnectionPoint::QueryInterface(const IID& iid, void** out) {
    return QueryOneInterface<IConnectionPoint>(this, iid, out);
}

HRESULT CConnectionPoint::GetConnectionInterface(IID* out) {
    if (out == nullptr) return E_POINTER;
    *out = iid_;
    return S_OK;
}

HRESULT CConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (sink == nullptr) return E_POINTER;
    if (const HRESULT hr = CheckApartmentThread(); FAILED(hr)) return hr;
    ComPtr<IDispatch> dispatch;
    if (FAILED(sink->QueryInterface(iid_, dispatch.PutVoid())) &&
        FAILED(sink->QueryInterface(IID_IDispatch, dispatch.PutVoid()))) {
        return CONNECT_E_CANNOTCONNECT;
    }
    if (!dispatch) return CONNECT_E_CANNOTCONNECT;
    // Cookies are not reused: after 4294967295 the counter becomes 0, and from then on each new
    // connection is refused.
    if (nextCookie_ == 0) return CONNECT_E_ADVISELIMIT;  // wrapped after 2^32 - 1 connections
    *cookie = nextCookie_++;
    sinks_.push_back({*cookie, std::move(dispatch)});
    return S_OK;
}

HRESULT CConnectionPoint::Unadvise(std::uint32_t cookie) {
    if (const HRESULT hr = CheckApartmentThread(); FAILED(hr)) return hr;
    const auto it =
        std::find_if(sinks_.begin(), sinks_.end(), [cookie](const Sink& s) { return s.cookie == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    sinks_.erase(it);
    return S_OK;
}

HRESULT CConnectionPoint::Fire(DISPID id, std::vector<Variant> args) {
    if (const HRESULT hr = CheckApartmentThread(); FAILED(hr)) return hr;
    // A copy: sinks may unadvise while being called, and each holds its own reference meanwhile.
    const std::vector<Sink> sinks = sinks_;
    HRESULT result = S_OK;
    for (const Sink& s : sinks) {
        DISPPARAMS params{args};
        const HRESULT hr = s.sink->Invoke(id, LOCALE_NEUTRAL, DISPATCH_METHOD, params, nullptr);
        // A failing sink does not stop the others; only the first failure is kept. A sink removed
        // during the round is still called from the copy, and one added meanwhile waits for the
        // next event.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

}  // namespace platform
