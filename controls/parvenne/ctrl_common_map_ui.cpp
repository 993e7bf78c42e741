/*
 * Exposes the CommonMapUI control's properties and its one method to a host through a dispatch map
 * and passes most of them on to a Qt form. OnCreate builds that form; while form_ is null, the
 * gets that rely on it answer with fixed fallback values and the puts change nothing shown. These
 * gets read the form rather than a copy kept here, so an edit by the user is seen by the next get.
 * Every put marks the control modified, even when its value was not taken.
 */
#include "controls/parvenne/ctrl_common_map_ui.h"

#include "controls/common/control_form.h"
#include "controls/common/safe_array.h"
#include "controls/parvenne/parvenne_app.h"

namespace parvenne {

using namespace platform;
using controls::DispEntry;

namespace {
constexpr std::int16_t kNoShortAddress = -1;
// This constant and the two after it are what FormShort answers while form_ is null, so that a get
// from the host still returns a short.
constexpr std::int16_t kGroupOff = 255;
constexpr std::int16_t kDelayUnset = 10;
constexpr std::int16_t kNoDestination = 0x81;
}  // namespace

// Ids, names and types repeat the member table of the type library and must stay in step with it.
// The shorts held by the form need no methods of their own: FormShort and PutFormShort take the
// form's getter, the fallback and the setter as template arguments. A new member also needs the
// array size raised here and in the header.
const std::array<DispEntry<CCtrlCommonMapUI>, 9> CCtrlCommonMapUI::kDispatchMap{{
    controls::DispProperty(dispid::kCommonMapMode, "CommonMapMode", VT_I2,
                           &CCtrlCommonMapUI::GetCommonMapMode, &CCtrlCommonMapUI::SetCommonMapMode),
    controls::DispProperty(dispid::kBarcode, "Barcode", VT_VARIANT, &CCtrlCommonMapUI::GetBarcode,
                           &CCtrlCommonMapUI::SetBarcode),
    controls::DispProperty(dispid::kSerialNo, "SerialNo", VT_VARIANT, &CCtrlCommonMapUI::GetSerialNo,
                           &CCtrlCommonMapUI::SetSerialNo),
    controls::DispProperty(dispid::kIRAddressGroup, "IRAddressGroup", VT_I2,
                           &CCtrlCommonMapUI::FormShort<&CCommonMapFrm::GetIRAddressGroup, kGroupOff>,
                           &CCtrlCommonMapUI::PutFormShort<&CCommonMapFrm::SetIRAddressGroup>),
    controls::DispProperty(
        dispid::kIRFirstModifierDest, "IRFirstModifierDest", VT_I2,
        &CCtrlCommonMapUI::FormShort<&CCommonMapFrm::GetIRFirstModifierDest, kNoDestination>,
        &CCtrlCommonMapUI::PutFormShort<&CCommonMapFrm::SetIRFirstModifierDest>),
    controls::DispProperty(
        dispid::kSceneStoreDelayAndLock, "SceneStoreDelayAndLock", VT_I2,
        &CCtrlCommonMapUI::FormShort<&CCommonMapFrm::GetSceneStoreDelayAndLock, kDelayUnset>,
        &CCtrlCommonMapUI::PutFormShort<&CCommonMapFrm::SetSceneStoreDelayAndLock>),
    controls::DispProperty(dispid::kShortAddress, "ShortAddress", VT_I2, &CCtrlCommonMapUI::GetShortAddress,
                           &CCtrlCommonMapUI::SetShortAddress),
    controls::DispProperty(dispid::kDisableIR, "DisableIR", VT_BOOL, &CCtrlCommonMapUI::GetDisableIR,
                           &CCtrlCommonMapUI::SetDisableIR),
    controls::DispMethod(dispid::kEnableUIControlls, "EnableUIControlls", VT_ERROR,
                         &CCtrlCommonMapUI::EnableUIControlls, {VT_I2}),
}};

CCtrlCommonMapUI::CCtrlCommonMapUI() : CControl(kCommonMapUIClass, controls::ThisModuleApp().Lock()) {}

bool CCtrlCommonMapUI::OnCreate(QWidget& window) {
    CCommonMapFrm* form = controls::CreateControlForm<CCommonMapFrm>(
        window, kModuleName, QStringLiteral("Failure to create CommomnMap form"),
        &CCommonMapFrm::OnInitialUpdate, &window);
    formCreated_ = form != nullptr;
    if (formCreated_) {
        form->setGeometry(window.rect());
        form->show();
        form_ = form;
    }
    // True even without a form: the control still comes up, and the null form_ sends later calls
    // down their fallback paths.
    return true;
}

void CCtrlCommonMapUI::OnSize(int cx, int cy) {
    // Width and height have separate floors: a control of 300 by 100 gives a form of 300 by 220.
    if (form_) controls::FollowControlSize(*form_, cx, cy, kFormMinWidth, kFormMinHeight);
}

Variant CCtrlCommonMapUI::GetCommonMapMode() { return Variant::FromI2(commonMapMode_); }
void CCtrlCommonMapUI::SetCommonMapMode(const Variant& /*value*/) { SetModifiedFlag(); }

Variant CCtrlCommonMapUI::GetBarcode() { return {}; }
void CCtrlCommonMapUI::SetBarcode(const Variant& /*value*/) { SetModifiedFlag(); }

Variant CCtrlCommonMapUI::GetSerialNo() {
    std::array<std::uint8_t, kSerialBytes> bytes{};
    // Without a form three zero bytes go out, still as a byte array; an empty variant means that
    // the conversion failed.
    if (form_) bytes = form_->GetSerialNumber();
    Variant out;
    if (FAILED(controls::CSafeArray::BytesToVariant(bytes, &out))) return {};
    return out;
}

// Exactly three bytes or nothing: any other value leaves the shown serial number.
void CCtrlCommonMapUI::SetSerialNo(const Variant& value) {
    std::array<std::uint8_t, kSerialBytes> bytes{};
    std::size_t count = 0;
    // Both the status and the count are tested, so that an array of another length cannot reach
    // the form.
    if (SUCCEEDED(controls::CSafeArray::VariantToBytes(value, bytes, &count)) && count == kSerialBytes &&
        form_) {
        form_->SetSerialNumber(bytes);
    }
    SetModifiedFlag();
}

// Gives -1 whatever was put: the put only marks the control modified.
Variant CCtrlCommonMapUI::GetShortAddress() { return Variant::FromI2(kNoShortAddress); }
void CCtrlCommonMapUI::SetShortAddress(const Variant& /*value*/) { SetModifiedFlag(); }

Variant CCtrlCommonMapUI::GetDisableIR() { return Variant::FromBool(form_ && form_->GetDisableIR()); }
void CCtrlCommonMapUI::SetDisableIR(const Variant& value) {
    if (form_) form_->SetDisableIR(value.Bool());
    SetModifiedFlag();
}

Variant CCtrlCommonMapUI::EnableUIControlls(std::span<Variant> args) {
    // Any nonzero argument enables. The answer is S_OK as a VT_ERROR value, even when there was no
    // form to take the call.
    if (form_) form_->EnableIRControls(args[0].I2() != 0);
    return Variant::FromError(S_OK);
}

}  // namespace parvenne
