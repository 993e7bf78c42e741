/*
 * Holds one control and carries calls to it and events back from it. Create makes the object and
 * its window and stores the references only when both succeeded, so a set dispatch_ is what
 * Create, ConnectEvents and Invoke test first. ConnectEvents ties a Sink to the control's
 * connection point; an event then runs from the control through Sink::Invoke to the host's
 * handler. Property and method calls meet in Invoke, with values coerced before a put and after a
 * get or method. Reset undoes it all, events first.
 */
#include "controls/common/control_site.h"

#include <QWidget>

#include "platform/com/apartment.h"
#include "platform/com/connection.h"
#include "platform/com/creation.h"
#include "platform/com/unknown.h"

namespace controls {

using namespace platform;

// The host's event sink: a dispatch object whose every call is an event.
class CControlSite::Sink final : public RefCountedObject<Sink, IDispatch> {
public:
    Sink(int controlId, EventHandler handler) : controlId_(controlId), handler_(std::move(handler)) {}

    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** out) override {
        if (out != nullptr) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(std::span<const std::string_view>, LCID, std::span<DISPID>) override {
        return E_NOTIMPL;
    }
    // Property gets and puts are refused, since events arrive as method calls. An event without a
    // handler still succeeds.
    HRESULT Invoke(DISPID id, LCID, WORD flags, DISPPARAMS& params, Variant*) override {
        if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
        // A copy: the handler may drop the site, and with it this sink, while it runs.
        const EventHandler handler = handler_;
        if (handler) handler(controlId_, id, params.args);
        return S_OK;
    }

private:
    friend RefCountedObject;
    ~Sink() = default;
    int controlId_;
    EventHandler handler_;
};

CControlSite::~CControlSite() { Reset(); }

// Events are cut while the control is still referenced, so the handler hears nothing from a
// control being torn down by the releases below.
void CControlSite::Reset() {
    DisconnectEvents();
    // The control's window goes with the control's last reference.
    control_.Reset();
    dispatch_.Reset();
}

HRESULT CControlSite::Create(const CLSID& clsid, QWidget* parent, const QRect& rect, int controlId) {
    if (IsCreated()) return E_UNEXPECTED;
    controlId_ = controlId;
    ComPtr<IDispatch> dispatch;
    // Each step runs only if the one before it succeeded. On failure the local references drop on
    // return and the members stay empty, so Create can be tried again.
    HRESULT hr = CoCreateInstance(clsid, dispatch);
    ComPtr<IQuorellControl> control;
    if (SUCCEEDED(hr)) hr = dispatch.As(control);
    if (SUCCEEDED(hr)) hr = control->CreateControlWindow(parent, rect, controlId, nullptr);
    // Stored on success too, which clears the error of an earlier failed try.
    creationError_ = hr;
    if (FAILED(hr)) return hr;
    dispatch_ = std::move(dispatch);
    control_ = std::move(control);
    return S_OK;
}

HRESULT CControlSite::Create(std::string_view classIdOrProgId, QWidget* parent, const QRect& rect,
                             int controlId) {
    if (IsCreated()) return E_UNEXPECTED;
    CLSID clsid;
    if (const HRESULT hr = CLSIDFromString(classIdOrProgId, &clsid); FAILED(hr)) {
        // The other overload is not reached with a bad id, so the failure and the control id are
        // recorded here.
        creationError_ = hr;
        controlId_ = controlId;
        return hr;
    }
    return Create(clsid, parent, rect, controlId);
}

QWidget* CControlSite::Window() const { return control_ ? control_->ControlWindow() : nullptr; }

HRESULT CControlSite::ConnectEvents(EventHandler handler) {
    if (!IsCreated()) return E_UNEXPECTED;
    // The old connection ends before the new one is tried: if a later step fails, no handler is
    // connected, not even the former one.
    DisconnectEvents();
    IID events;
    if (const HRESULT hr = control_->GetEventInterface(&events); FAILED(hr)) return hr;
    ComPtr<IConnectionPointContainer> container;
    if (const HRESULT hr = dispatch_.As(container); FAILED(hr)) return hr;
    ComPtr<IConnectionPoint> point;
    if (const HRESULT hr = container->FindConnectionPoint(events, point.Put()); FAILED(hr)) return hr;
    auto sink = ComPtr<IDispatch>::Attach(new Sink(controlId_, std::move(handler)));
    std::uint32_t cookie = 0;
    if (const HRESULT hr = point->Advise(sink.Get(), &cookie); FAILED(hr)) return hr;
    // Kept only after Advise succeeded, so a set point_ means that cookie_ is valid for Unadvise.
    point_ = std::move(point);
    sink_ = std::move(sink);
    cookie_ = cookie;
    return S_OK;
}

void CControlSite::DisconnectEvents() {
    if (point_) {
        // A connection the control already dropped is over either way.
        [[maybe_unused]] const HRESULT hr = point_->Unadvise(cookie_);
    }
    point_.Reset();
    sink_.Reset();
    cookie_ = 0;
}

HRESULT CControlSite::Invoke(DISPID id, WORD flags, std::vector<Variant> args, Variant* result) {
    if (!IsCreated()) return E_UNEXPECTED;
    DISPPARAMS params{std::move(args)};
    return dispatch_->Invoke(id, LOCALE_NEUTRAL, flags, params, result);
}

HRESULT CControlSite::GetProperty(DISPID id, VARTYPE vt, Variant* out) {
    if (out == nullptr) return E_POINTER;
    Variant value;
    if (const HRESULT hr = Invoke(id, DISPATCH_PROPERTYGET, {}, &value); FAILED(hr)) return hr;
    return VariantChangeType(*out, value, vt);
}

HRESULT CControlSite::SetProperty(DISPID id, VARTYPE vt, const Variant& value) {
    Variant typed;
    // Coerced before the call, so a value that cannot become vt never reaches the control.
    if (const HRESULT hr = VariantChangeType(typed, value, vt); FAILED(hr)) return hr;
    return Invoke(id, DISPATCH_PROPERTYPUT, {typed}, nullptr);
}

HRESULT CControlSite::CallMethod(DISPID id, VARTYPE resultType, std::vector<Variant> args, Variant* result) {
    Variant value;
    if (const HRESULT hr = Invoke(id, DISPATCH_METHOD, std::move(args), &value); FAILED(hr)) return hr;
    if (resultType == VT_EMPTY || result == nullptr) return S_OK;
    // The method has already run here: a failed coercion does not mean that it had no effect.
    return VariantChangeType(*result, value, resultType);
}

}  // namespace controls
