/*
 * Turns typed accessors of six control classes into dispatch calls. A wrapper first needs a
 * dispatch interface, either from Attach or from Create, which builds a site of its own and
 * attaches to it; a property or method call before that throws. 16-bit properties pass through
 * GetShort and SetShort and flags through GetBool and SetBool, which rest on GetProperty and
 * SetProperty, while methods use InvokeMethod. Those three turn a failing HRESULT into
 * DispatchError, whereas Attach and Create return theirs. No property value is cached, so each get
 * asks the control again.
 */
#include "controls/common/control_wrappers.h"

#include <QWidget>

namespace controls {

using namespace platform;

namespace {
constexpr VARTYPE kRefI2 = VT_BYREF | VT_I2;
}  // namespace

// The id goes into the message, as in "dispatch id 7", and into id_, so a catcher can read it
// without parsing text.
DispatchError::DispatchError(HRESULT hr, DISPID id)
    : ComError(hr, "dispatch id " + std::to_string(id)), id_(id) {}

// The wrapper's reference goes before the site's, so that the site's Reset can release the control
// and its window last. Default destruction would run the other way round, as ownSite_ is declared
// after dispatch_.
CControlWrapper::~CControlWrapper() {
    dispatch_.Reset();
    ownSite_.reset();
}

HRESULT CControlWrapper::Attach(IDispatch* dispatch) {
    if (dispatch == nullptr) return E_POINTER;
    // The candidate replaces dispatch_ only once it has passed, so a refused Attach leaves the
    // former binding in place.
    ComPtr<IDispatch> candidate(dispatch);
    ComPtr<IQuorellControl> control;
    // An object without IQuorellControl cannot be asked for its class and is accepted as it is.
    // One that has the interface but fails to tell its class id is refused like one of another
    // class.
    if (SUCCEEDED(candidate.As(control))) {
        CLSID clsid;
        if (FAILED(control->GetClassID(&clsid)) || clsid != GetClsid()) return E_NOINTERFACE;
    }
    dispatch_ = std::move(candidate);
    return S_OK;
}

HRESULT CControlWrapper::Attach(const CControlSite& site) {
    if (!site.IsCreated()) return E_UNEXPECTED;
    return Attach(site.Dispatch());
}

HRESULT CControlWrapper::Attach(std::span<const CControlSite* const> sites, int controlId) {
    for (const CControlSite* site : sites) {
        // Null entries are skipped and the first site with the id decides, even if attaching to it
        // fails. Control ids repeat between templates (1208 stands in several rows of
        // kControlPlacements), so sites should come from a single template.
        if (site != nullptr && site->ControlId() == controlId) return Attach(*site);
    }
    return E_INVALIDARG;
}

// Only the dispatch reference goes. A control made by Create lives on in ownSite_, and Window
// still returns its window.
void CControlWrapper::Detach() { dispatch_.Reset(); }

HRESULT CControlWrapper::Create(QWidget* parent, const QRect& rect, int controlId) {
    // The site stays local until both steps succeed; on an early return it is destroyed with its
    // control, and the wrapper keeps whatever it had before.
    auto site = std::make_unique<CControlSite>();
    if (const HRESULT hr = site->Create(GetClsid(), parent, rect, controlId); FAILED(hr)) return hr;
    if (const HRESULT hr = Attach(*site); FAILED(hr)) return hr;
    // A site from an earlier Create is destroyed here, after dispatch_ has already moved to the
    // new control.
    ownSite_ = std::move(site);
    return S_OK;
}

QWidget* CControlWrapper::Window() const { return ownSite_ ? ownSite_->Window() : nullptr; }

// Throws the same DispatchError type for a missing binding, a failed call and a result that cannot
// become vt; the HRESULT tells them apart only as far as the codes differ.
Variant CControlWrapper::GetProperty(DISPID id, VARTYPE vt) const {
    if (!dispatch_) throw DispatchError(E_UNEXPECTED, id);
    DISPPARAMS params;
    Variant result;
    if (const HRESULT hr = dispatch_->Invoke(id, LOCALE_NEUTRAL, DISPATCH_PROPERTYGET, params, &result);
        FAILED(hr)) {
        throw DispatchError(hr, id);
    }
    Variant typed;
    if (const HRESULT hr = VariantChangeType(typed, result, vt); FAILED(hr)) throw DispatchError(hr, id);
    return typed;
}

void CControlWrapper::SetProperty(DISPID id, VARTYPE vt, const Variant& value) const {
    if (!dispatch_) throw DispatchError(E_UNEXPECTED, id);
    DISPPARAMS params;
    params.args.resize(1);
    // The value is coerced straight into the single argument, so one that does not fit vt throws
    // before the control is called.
    if (const HRESULT hr = VariantChangeType(params.args[0], value, vt); FAILED(hr))
        throw DispatchError(hr, id);
    if (const HRESULT hr = dispatch_->Invoke(id, LOCALE_NEUTRAL, DISPATCH_PROPERTYPUT, params, nullptr);
        FAILED(hr)) {
        throw DispatchError(hr, id);
    }
}

// Arguments go out in the order given and without coercion, so callers must build each one with
// the type the method expects.
Variant CControlWrapper::InvokeMethod(DISPID id, VARTYPE resultType, std::vector<Variant> args) const {
    if (!dispatch_) throw DispatchError(E_UNEXPECTED, id);
    DISPPARAMS params{std::move(args)};
    Variant result;
    if (const HRESULT hr = dispatch_->Invoke(id, LOCALE_NEUTRAL, DISPATCH_METHOD, params, &result);
        FAILED(hr)) {
        throw DispatchError(hr, id);
    }
    // Whatever the control left in result is dropped, so a method declared without a result cannot
    // fail on coercion.
    if (resultType == VT_EMPTY) return {};
    Variant typed;
    if (const HRESULT hr = VariantChangeType(typed, result, resultType); FAILED(hr))
        throw DispatchError(hr, id);
    return typed;
}

// GetProperty has already coerced the value to VT_I2, so I2() reads a matching type.
std::int16_t CControlWrapper::GetShort(DISPID id) const { return GetProperty(id, VT_I2).I2(); }
void CControlWrapper::SetShort(DISPID id, std::int16_t value) const {
    SetProperty(id, VT_I2, Variant::FromI2(value));
}
BOOL CControlWrapper::GetBool(DISPID id) const { return GetProperty(id, VT_BOOL).Bool() ? 1 : 0; }
// The comparison comes before the conversion, so 2 or -1 is put as true just like 1.
void CControlWrapper::SetBool(DISPID id, BOOL value) const {
    SetProperty(id, VT_BOOL, Variant::FromBool(value != 0));
}

namespace {
// Brings method results to the same 1 or 0 that GetBool gives for properties.
BOOL BoolResult(const Variant& v) { return v.Bool() ? 1 : 0; }
Variant BoolArg(BOOL value) { return Variant::FromBool(value != 0); }
}  // namespace

// --- CAddressUI

std::int16_t CAddressUI::GetAddress() const { return GetShort(Id::Address); }
// The value is passed on as given: range rules are left to the control, and a refusal comes back
// as DispatchError.
void CAddressUI::SetAddress(std::int16_t value) const { SetShort(Id::Address, value); }
std::int16_t CAddressUI::GetAddressMode() const { return GetShort(Id::AddressMode); }
void CAddressUI::SetAddressMode(std::int16_t value) const { SetShort(Id::AddressMode, value); }
BOOL CAddressUI::GetControlEnable() const { return GetBool(Id::ControlEnable); }
void CAddressUI::SetControlEnable(BOOL value) const { SetBool(Id::ControlEnable, value); }
// A method, not a property, though it reads like a flag: it must go out as DISPATCH_METHOD, which
// GetBool would not do.
BOOL CAddressUI::IsAddressSet() const { return BoolResult(InvokeMethod(Id::IsAddressSet, VT_BOOL, {})); }
// The limit crosses as VT_I4, unlike the 16-bit properties of this class. VT_EMPTY means no result
// is read, so only an exception tells of failure.
void CAddressUI::SetMaxChannels(std::int32_t maxChannels) const {
    InvokeMethod(Id::SetMaxChannels, VT_EMPTY, {Variant::FromI4(maxChannels)});
}
void CAddressUI::SetMaxGroups(std::int32_t maxGroups) const {
    InvokeMethod(Id::SetMaxGroups, VT_EMPTY, {Variant::FromI4(maxGroups)});
}
// Uses the shared DISPID_ABOUTBOX instead of a number from the class's own sequence 1 to 6.
void CAddressUI::AboutBox() const { InvokeMethod(Id::AboutBox, VT_EMPTY, {}); }

// --- CCommandUI

std::int16_t CCommandUI::GetCommand() const { return GetShort(Id::Command); }
void CCommandUI::SetCommand(std::int16_t value) const { SetShort(Id::Command, value); }
std::int16_t CCommandUI::GetDirectLevel() const { return GetShort(Id::DirectLevel); }
void CCommandUI::SetDirectLevel(std::int16_t value) const { SetShort(Id::DirectLevel, value); }
std::int16_t CCommandUI::GetSpecialCommand() const { return GetShort(Id::SpecialCommand); }
void CCommandUI::SetSpecialCommand(std::int16_t value) const { SetShort(Id::SpecialCommand, value); }
BOOL CCommandUI::GetMode17Bit() const { return GetBool(Id::Mode17Bit); }
void CCommandUI::SetMode17Bit(BOOL value) const { SetBool(Id::Mode17Bit, value); }
std::int16_t CCommandUI::GetUserMode() const { return GetShort(Id::UserMode); }
void CCommandUI::SetUserMode(std::int16_t value) const { SetShort(Id::UserMode, value); }
BOOL CCommandUI::GetSpecialCommandOnOff() const { return GetBool(Id::SpecialCommandOnOff); }
void CCommandUI::SetSpecialCommandOnOff(BOOL value) const { SetBool(Id::SpecialCommandOnOff, value); }
BOOL CCommandUI::GetCommand17BitOnOff() const { return GetBool(Id::Command17BitOnOff); }
void CCommandUI::SetCommand17BitOnOff(BOOL value) const { SetBool(Id::Command17BitOnOff, value); }
std::int16_t CCommandUI::GetModeFlags() const { return GetShort(Id::ModeFlags); }
void CCommandUI::SetModeFlags(std::int16_t value) const { SetShort(Id::ModeFlags, value); }
BOOL CCommandUI::GetControlEnable() const { return GetBool(Id::ControlEnable); }
void CCommandUI::SetControlEnable(BOOL value) const { SetBool(Id::ControlEnable, value); }
std::int16_t CCommandUI::GetFadeRate() const { return GetShort(Id::FadeRate); }
void CCommandUI::SetFadeRate(std::int16_t value) const { SetShort(Id::FadeRate, value); }
// The one 32-bit property of this class. It bypasses GetShort and SetShort because those coerce to
// VT_I2, which cannot hold a value such as 40000.
std::int32_t CCommandUI::GetControlShow() const { return GetProperty(Id::ControlShow, VT_I4).I4(); }
void CCommandUI::SetControlShow(std::int32_t value) const {
    SetProperty(Id::ControlShow, VT_I4, Variant::FromI4(value));
}
std::int16_t CCommandUI::GetExtendedGroups() const { return GetShort(Id::ExtendedGroups); }
void CCommandUI::SetExtendedGroups(std::int16_t value) const { SetShort(Id::ExtendedGroups, value); }
// The Is queries of this class are methods with ids of their own: IsDirectLevel is 13, while the
// DirectLevel property is 2. Swapping the ids would ask the control for a different member.
BOOL CCommandUI::IsDirectLevel() const { return BoolResult(InvokeMethod(Id::IsDirectLevel, VT_BOOL, {})); }
BOOL CCommandUI::IsCommand17Bit() const { return BoolResult(InvokeMethod(Id::IsCommand17Bit, VT_BOOL, {})); }
BOOL CCommandUI::IsSpecialCommand() const {
    return BoolResult(InvokeMethod(Id::IsSpecialCommand, VT_BOOL, {}));
}
BOOL CCommandUI::IsCommandSet() const { return BoolResult(InvokeMethod(Id::IsCommandSet, VT_BOOL, {})); }
void CCommandUI::SetDisplayText(std::string_view text) const {
    InvokeMethod(Id::SetDisplayText, VT_EMPTY, {Variant::FromText(text)});
}
BOOL CCommandUI::IsExtendedGroups() const {
    return BoolResult(InvokeMethod(Id::IsExtendedGroups, VT_BOOL, {}));
}

// --- CGroupsUI

std::int16_t CGroupsUI::GetGroups1To8() const { return GetShort(Id::Groups1To8); }
// The two group properties are put by separate calls. If the second put throws, the first has
// already taken effect.
void CGroupsUI::SetGroups1To8(std::int16_t value) const { SetShort(Id::Groups1To8, value); }
std::int16_t CGroupsUI::GetGroups9To16() const { return GetShort(Id::Groups9To16); }
void CGroupsUI::SetGroups9To16(std::int16_t value) const { SetShort(Id::Groups9To16, value); }
BOOL CGroupsUI::GetControlEnable() const { return GetBool(Id::ControlEnable); }
void CGroupsUI::SetControlEnable(BOOL value) const { SetBool(Id::ControlEnable, value); }

// --- CDipSwitchUI

std::int16_t CDipSwitchUI::GetCurrentDipSwitchEquivalents() const {
    return GetShort(Id::CurrentDipSwitchEquivalents);
}
void CDipSwitchUI::SetCurrentDipSwitchEquivalents(std::int16_t value) const {
    SetShort(Id::CurrentDipSwitchEquivalents, value);
}
BOOL CDipSwitchUI::GetEquivalentsBeingUsed() const { return GetBool(Id::EquivalentsBeingUsed); }
void CDipSwitchUI::SetEquivalentsBeingUsed(BOOL value) const { SetBool(Id::EquivalentsBeingUsed, value); }
std::int16_t CDipSwitchUI::GetDipSwitchUsed() const { return GetShort(Id::DipSwitchUsed); }
void CDipSwitchUI::SetDipSwitchUsed(std::int16_t value) const { SetShort(Id::DipSwitchUsed, value); }
// Failure has two forms here: a dispatch call that fails throws, while a code the method itself
// hands back is returned as a plain value. Callers must look at both; SetOnline works the same
// way.
SCODE CDipSwitchUI::SetAllwaysVirtual(BOOL allwaysVirtual) const {
    return InvokeMethod(Id::SetAllwaysVirtual, VT_ERROR, {BoolArg(allwaysVirtual)}).Error();
}
SCODE CDipSwitchUI::SetOnline(BOOL online) const {
    return InvokeMethod(Id::SetOnline, VT_ERROR, {BoolArg(online)}).Error();
}

// --- CKeyConfigUI

void CKeyConfigUI::SetKey(std::int16_t type, std::int16_t modeFlags, std::int16_t fadeTime,
                          std::int16_t destination, std::int16_t command, std::int16_t respondsToGroups1To8,
                          std::int16_t respondsToGroups9To16) const {
    // The control tells the arguments apart by position alone. All seven are VT_I2, so swapping
    // two of them would still be a valid call with the wrong meaning. Keep the order of the
    // declaration.
    InvokeMethod(Id::SetKey, VT_EMPTY,
                 {Variant::FromI2(type), Variant::FromI2(modeFlags), Variant::FromI2(fadeTime),
                  Variant::FromI2(destination), Variant::FromI2(command),
                  Variant::FromI2(respondsToGroups1To8), Variant::FromI2(respondsToGroups9To16)});
}

void CKeyConfigUI::GetKey(std::int16_t* modeFlags, std::int16_t* fadeTime, std::int16_t* destination,
                          std::int16_t* command, std::int16_t* respondsToGroups1To8,
                          std::int16_t* respondsToGroups9To16) const {
    // This order is the argument order of the call. It follows SetKey without its leading type.
    const std::array outputs{
        modeFlags, fadeTime, destination, command, respondsToGroups1To8, respondsToGroups9To16};
    // All six pointers are checked before anything is sent, so a null one throws E_POINTER under
    // GetKey's id and none of the outputs is written.
    for (std::int16_t* p : outputs) {
        if (p == nullptr) throw DispatchError(E_POINTER, Id::GetKey);
    }
    std::vector<Variant> args;
    args.reserve(outputs.size());
    // Each argument refers to the caller's own variable, and the control's answer arrives there,
    // not in a result. Moving the vector later moves only these references. The variables must
    // outlive the call, and if it throws, their contents should not be relied on.
    for (std::int16_t* p : outputs) args.push_back(Variant::RefI2(p));
    static_assert(kRefI2 == (VT_BYREF | VT_I2));
    InvokeMethod(Id::GetKey, VT_EMPTY, std::move(args));
}

// --- CCommonMapUI

std::int16_t CCommonMapUI::GetCommonMapMode() const { return GetShort(Id::CommonMapMode); }
void CCommonMapUI::SetCommonMapMode(std::int16_t value) const { SetShort(Id::CommonMapMode, value); }
// No scalar type is fixed here, so the caller has to check what kind of value the Variant holds
// before reading it.
Variant CCommonMapUI::GetBarcode() const { return GetProperty(Id::Barcode, VT_VARIANT); }
void CCommonMapUI::SetBarcode(const Variant& value) const { SetProperty(Id::Barcode, VT_VARIANT, value); }
Variant CCommonMapUI::GetSerialNo() const { return GetProperty(Id::SerialNo, VT_VARIANT); }
// Nothing here checks that the value is a byte array; it is handed to the control as a VT_VARIANT
// property.
void CCommonMapUI::SetSerialNo(const Variant& value) const { SetProperty(Id::SerialNo, VT_VARIANT, value); }
std::int16_t CCommonMapUI::GetIRAddressGroup() const { return GetShort(Id::IRAddressGroup); }
void CCommonMapUI::SetIRAddressGroup(std::int16_t value) const { SetShort(Id::IRAddressGroup, value); }
std::int16_t CCommonMapUI::GetIRFirstModifierDest() const { return GetShort(Id::IRFirstModifierDest); }
void CCommonMapUI::SetIRFirstModifierDest(std::int16_t value) const {
    SetShort(Id::IRFirstModifierDest, value);
}
std::int16_t CCommonMapUI::GetSceneStoreDelayAndLock() const { return GetShort(Id::SceneStoreDelayAndLock); }
void CCommonMapUI::SetSceneStoreDelayAndLock(std::int16_t value) const {
    SetShort(Id::SceneStoreDelayAndLock, value);
}
std::int16_t CCommonMapUI::GetShortAddress() const { return GetShort(Id::ShortAddress); }
void CCommonMapUI::SetShortAddress(std::int16_t value) const { SetShort(Id::ShortAddress, value); }
BOOL CCommonMapUI::GetDisableIR() const { return GetBool(Id::DisableIR); }
void CCommonMapUI::SetDisableIR(BOOL value) const { SetBool(Id::DisableIR, value); }
// Takes a 16-bit number, not a BOOL, so the value crosses unchanged: 2 stays 2, where BoolArg
// would make it true. The returned code is the method's own, and a failed dispatch throws instead.
SCODE CCommonMapUI::EnableUIControlls(std::int16_t enabled) const {
    return InvokeMethod(Id::EnableUIControlls, VT_ERROR, {Variant::FromI2(enabled)}).Error();
}

// The references point to the header's inline constants, which last for the whole program, so
// callers may keep them.
const CLSID& ClsidOf(WrappedControl control) {
    // Leaving out a default label lets compilers warn when a new WrappedControl value has no case
    // here.
    switch (control) {
    case WrappedControl::AddressUI: return CLSID_AddressUI;
    case WrappedControl::CommandUI: return CLSID_CommandUI;
    case WrappedControl::GroupsUI: return CLSID_GroupsUI;
    case WrappedControl::DipSwitchUI: return CLSID_DipSwitchUI;
    case WrappedControl::KeyConfigUI: return CLSID_KeyConfigUI;
    case WrappedControl::CommonMapUI: return CLSID_CommonMapUI;
    }
    // Reached only by a number outside the enumeration, such as 6 cast to WrappedControl, since
    // the named values run from 0 to 5 and each has a case.
    return CLSID_AddressUI;
}

}  // namespace controls
