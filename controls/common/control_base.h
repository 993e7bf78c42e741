#pragma once
// The base of every control: a reference-counted object with IDispatch driven by a dispatch map
// (a constant table of the control's properties and methods), an event connection point, and a
// Qt window that the control makes as a child of the host's widget.
//
// A control class T derives from CControl<T> and defines its dispatch and event maps
//   static const std::array<DispEntry<T>, N> kDispatchMap;
//   static constexpr std::array<EventEntry, M> kEventMap{...};
// The stock method AboutBox (DISPID_ABOUTBOX) is in every map and does nothing. Arguments are
// coerced to the types of the map before the member sees them (a BOOL parameter receives any
// non-zero number as true), results to the type of the map. Everything runs on the GUI thread
// only; calls from another thread give RPC_E_WRONG_THREAD.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "controls/common/control.h"
#include "platform/com/connection.h"
#include "platform/com/factory.h"

class QPainter;

namespace controls {

using platform::DISPID;
using platform::DISPPARAMS;
using platform::ULONG;
using platform::Variant;
using platform::VARTYPE;
using platform::WORD;

// What the module table says about a control class.
struct ControlClassInfo {
    CLSID clsid;
    const char* className;  // drawn as the design-time placeholder
    CLSID pageClsid;
    IID dispatchIid;
    IID eventIid;
    platform::GUID libid;
    WORD majorVersion;
    WORD minorVersion;
    const char* moduleName;  // caption of the control's warning boxes
};

enum class DispKind { Property, Method };

inline constexpr std::size_t kMaxDispParams = 8;

template <class T>
struct DispEntry {
    DISPID id;
    std::string_view name;
    DispKind kind;
    VARTYPE type;  // a property's type; a method's result (VT_EMPTY: none)
    Variant (T::*get)() = nullptr;
    void (T::*put)(const Variant&) = nullptr;  // null: read-only
    Variant (T::*method)(std::span<Variant> args) = nullptr;
    std::array<VARTYPE, kMaxDispParams> params{};
    std::size_t paramCount = 0;
};

// The entries of a dispatch map, made while compiling: a method with more parameters than an
// entry holds stops the build. A property without put is read-only; a method takes as many
// arguments as its parameter list names.
template <class T>
consteval DispEntry<T> DispProperty(DISPID id, std::string_view name, VARTYPE type, Variant (T::*get)(),
                                    void (T::*put)(const Variant&) = nullptr) {
    return {.id = id, .name = name, .kind = DispKind::Property, .type = type, .get = get, .put = put};
}

template <class T>
consteval DispEntry<T> DispMethod(DISPID id, std::string_view name, VARTYPE resultType,
                                  Variant (T::*method)(std::span<Variant> args),
                                  std::initializer_list<VARTYPE> params = {}) {
    if (params.size() > kMaxDispParams) throw std::length_error("a dispatch method with too many parameters");
    DispEntry<T> entry{
        .id = id, .name = name, .kind = DispKind::Method, .type = resultType, .method = method};
    std::copy(params.begin(), params.end(), entry.params.begin());
    entry.paramCount = params.size();
    return entry;
}

// One event of the control's event interface; FireEvent coerces its arguments to these types.
struct EventEntry {
    DISPID id;
    std::string_view name;
    std::array<VARTYPE, kMaxDispParams> params{};
    std::size_t paramCount = 0;
};

class CControlWindow;

class CControlBase : public platform::IDispatch,
                     public platform::IConnectionPointContainer,
                     public IQuorellControl {
public:
    CControlBase(const ControlClassInfo& info, platform::ModuleLockCount& module);
    CControlBase(const CControlBase&) = delete;
    CControlBase& operator=(const CControlBase&) = delete;

    // IUnknown
    HRESULT QueryInterface(const IID& iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDispatch
    HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    HRESULT GetTypeInfo(std::uint32_t index, platform::LCID lcid, platform::ITypeInfo** out) override;
    HRESULT GetIDsOfNames(std::span<const std::string_view> names, platform::LCID lcid,
                          std::span<DISPID> ids) override;
    HRESULT Invoke(DISPID id, platform::LCID lcid, WORD flags, DISPPARAMS& params, Variant* result) override;

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(const IID& iid, platform::IConnectionPoint** out) override;

    // IQuorellControl
    HRESULT CreateControlWindow(QWidget* parent, const QRect& rect, int controlId, QWidget** window) override;
    QWidget* ControlWindow() override;
    HRESULT GetClassID(CLSID* out) override;
    HRESULT GetPages(std::vector<CLSID>* out) override;
    HRESULT GetMiscStatus(std::uint32_t* out) override;
    HRESULT GetEventInterface(IID* out) override;
    HRESULT GetTypeLib(platform::LCID lcid, platform::ITypeLib** out) override;

    // The window calls these.
    virtual void OnDraw(QPainter& painter, const QRect& bounds);
    virtual void OnSize(int cx, int cy);

protected:
    virtual ~CControlBase();

    // Makes the children once the window exists; false fails the creation (the window goes).
    virtual bool OnCreate(QWidget& window);
    virtual HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS& params, Variant* result) = 0;
    virtual bool IdOfName(std::string_view name, DISPID* id) const = 0;
    virtual std::span<const EventEntry> EventMap() const = 0;

    // Fires an event of the event map on every advised sink, its arguments coerced to the map's
    // types; DISP_E_MEMBERNOTFOUND for an id the map does not hold.
    HRESULT FireEvent(DISPID id, std::vector<Variant> args);
    // Marks the properties as changed; nothing is persisted, so this has no further effect.
    void SetModifiedFlag() { modified_ = true; }
    void AboutBox() {}

    const ControlClassInfo& Info() const { return info_; }
    QWidget* Window() const;

private:
    platform::RefCount refs_;
    const ControlClassInfo& info_;
    platform::ModuleLockCount& module_;
    platform::CConnectionPoint events_;
    QPointer<CControlWindow> window_;
    bool modified_ = false;
};

// Runs one dispatch-map entry: finds it, checks the call form, coerces arguments and result.
template <class T>
HRESULT InvokeFromMap(T& self, std::span<const DispEntry<T>> map, DISPID id, WORD flags, DISPPARAMS& params,
                      Variant* result) {
    using namespace platform;
    const DispEntry<T>* entry = nullptr;
    for (const DispEntry<T>& e : map) {
        if (e.id == id) entry = &e;
    }
    if (entry == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (entry->kind == DispKind::Property) {
        if ((flags & DISPATCH_PROPERTYPUT) != 0) {
            if (entry->put == nullptr) return DISP_E_MEMBERNOTFOUND;
            if (params.args.size() != 1) return DISP_E_BADPARAMCOUNT;
            Variant value;
            if (const HRESULT hr = VariantChangeType(value, params.args[0], entry->type); FAILED(hr))
                return hr;
            (self.*(entry->put))(value);
            return S_OK;
        }
        if ((flags & DISPATCH_PROPERTYGET) != 0) {
            if (!params.args.empty()) return DISP_E_BADPARAMCOUNT;
            Variant value;
            if (const HRESULT hr = VariantChangeType(value, (self.*(entry->get))(), entry->type); FAILED(hr))
                return hr;
            if (result != nullptr) *result = value;
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    if (params.args.size() != entry->paramCount) return DISP_E_BADPARAMCOUNT;
    std::vector<Variant> args(params.args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const VARTYPE want = entry->params[i];
        if ((want & VT_BYREF) != 0) {
            // An output: the caller's storage itself, of exactly that type.
            if (params.args[i].Type() != want) return DISP_E_TYPEMISMATCH;
            if (params.args[i].RefI2Target() == nullptr && params.args[i].RefVariantTarget() == nullptr)
                return E_POINTER;
            args[i] = params.args[i];
        } else if (const HRESULT hr = VariantChangeType(args[i], params.args[i], want); FAILED(hr)) {
            return hr;
        }
    }
    const Variant value = (self.*(entry->method))(args);
    if (entry->type != VT_EMPTY && result != nullptr) {
        if (const HRESULT hr = VariantChangeType(*result, value, entry->type); FAILED(hr)) return hr;
    }
    return S_OK;
}

bool NameEquals(std::string_view a, std::string_view b);

// A control's form follows the control's size but never gets smaller than its
// minimum: wider controls stretch it (and keep at least the minimum height),
// narrower but taller ones only lengthen it.
void FollowControlSize(QWidget& form, int cx, int cy, int minWidth, int minHeight);

template <class T>
class CControl : public CControlBase {
public:
    using CControlBase::CControlBase;

protected:
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS& params, Variant* result) override {
        return InvokeFromMap<T>(static_cast<T&>(*this), std::span<const DispEntry<T>>(T::kDispatchMap), id,
                                flags, params, result);
    }
    std::span<const EventEntry> EventMap() const override { return T::kEventMap; }
    bool IdOfName(std::string_view name, DISPID* id) const override {
        for (const DispEntry<T>& e : T::kDispatchMap) {
            if (NameEquals(e.name, name)) {
                *id = e.id;
                return true;
            }
        }
        return false;
    }
};

// Creates an object of class T (a control or a page) with one reference and hands out the
// interface asked for: the creation function of a module's factory.
template <class T>
HRESULT CreateObject(const IID& iid, void** out) {
    T* object = new T();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

}  // namespace controls
