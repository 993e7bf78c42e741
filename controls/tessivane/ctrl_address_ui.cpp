/*
 * Exposes the address form to an automation host through a table that ties dispatch ids to
 * getters, setters and methods. OnCreate builds the form, and the calls then forward to it.
 * Without a form the getters return fixed defaults and property puts only mark the control
 * modified, but the two limits are kept here and handed over when the form is made. User changes
 * travel the other way, from the form through FireAddressUIChange to the host.
 */
#include "controls/tessivane/ctrl_address_ui.h"

#include "controls/common/control_form.h"
#include "controls/tessivane/tessivane_app.h"

namespace tessivane {

using namespace platform;
using controls::DispEntry;

namespace {
// Without its form the control shows the default target.
constexpr std::int16_t kBroadcastByte = 0xFE;
}  // namespace

// The entry count is part of the array's type, so adding an entry means raising it here and in the
// class.
const std::array<DispEntry<CCtrlAddressUI>, 6> CCtrlAddressUI::kDispatchMap{{
    controls::DispProperty(dispid::kAddress, "Address", VT_I2, &CCtrlAddressUI::GetAddress,
                           &CCtrlAddressUI::SetAddress),
    controls::DispProperty(dispid::kAddressMode, "AddressMode", VT_I2, &CCtrlAddressUI::GetAddressMode,
                           &CCtrlAddressUI::SetAddressMode),
    controls::DispProperty(dispid::kAddressControlEnable, "ControlEnable", VT_BOOL,
                           &CCtrlAddressUI::GetControlEnable, &CCtrlAddressUI::SetControlEnable),
    controls::DispMethod(dispid::kIsAddressSet, "IsAddressSet", VT_BOOL, &CCtrlAddressUI::IsAddressSet),
    controls::DispMethod(dispid::kSetMaxChannels, "SetMaxChannels", VT_EMPTY, &CCtrlAddressUI::SetMaxChannels,
                         {VT_I4}),
    controls::DispMethod(dispid::kSetMaxGroups, "SetMaxGroups", VT_EMPTY, &CCtrlAddressUI::SetMaxGroups,
                         {VT_I4}),
}};

CCtrlAddressUI::CCtrlAddressUI() : CControl(kAddressUIClass, controls::ThisModuleApp().Lock()) {}

bool CCtrlAddressUI::OnCreate(QWidget& window) {
    CAddressFrm* form = controls::CreateControlForm<CAddressFrm>(
        window, kModuleName, QStringLiteral("Failure to create AddressUI form"),
        [this](CAddressFrm& f) {
            f.OnInitDialog();
            // The lists are empty until these two calls fill them, including with limits the host
            // set before creation.
            f.SetMaxChannels(maxChannels_);
            f.SetMaxGroups(maxGroups_);
            return true;
        },
        &window);
    if (form != nullptr) {
        form->show();
        // The owner is set after the setup, so nothing done while the form is being filled can
        // reach the host as an event.
        form->SetOwner(this);
        form_ = form;
    }
    // Creation succeeds even without a form, and the control then answers with its defaults.
    return true;
}

Variant CCtrlAddressUI::GetAddress() {
    return Variant::FromI2(form_ ? form_->GetAddressByte() : kBroadcastByte);
}

void CCtrlAddressUI::SetAddress(const Variant& value) {
    if (form_) form_->SetAddressByte(value.I2());
    SetModifiedFlag();
}

Variant CCtrlAddressUI::GetAddressMode() {
    // A mode put through this control arrived as an I2, so narrowing it loses nothing.
    return Variant::FromI2(static_cast<std::int16_t>(form_ ? form_->AddressMode() : 0));
}

void CCtrlAddressUI::SetAddressMode(const Variant& value) {
    if (form_) form_->SetAddressMode(value.I2());
    SetModifiedFlag();
}

Variant CCtrlAddressUI::GetControlEnable() {
    return Variant::FromBool(form_ ? form_->ControlEnable() : true);
}

void CCtrlAddressUI::SetControlEnable(const Variant& value) {
    if (form_) form_->SetControlEnable(value.Bool());
    SetModifiedFlag();
}

// The byte always reads as what is shown or, where that cannot be shown, as it was set.
Variant CCtrlAddressUI::IsAddressSet(std::span<Variant> /*args*/) { return Variant::FromBool(true); }

Variant CCtrlAddressUI::SetMaxChannels(std::span<Variant> args) {
    // args[0] relies on the single VT_I4 parameter declared in the dispatch map.
    maxChannels_ = args[0].I4();
    if (form_) form_->SetMaxChannels(maxChannels_);
    return {};
}

Variant CCtrlAddressUI::SetMaxGroups(std::span<Variant> args) {
    maxGroups_ = args[0].I4();
    if (form_) form_->SetMaxGroups(maxGroups_);
    return {};
}

void CCtrlAddressUI::FireAddressUIChange() {
    // A host without a sink misses nothing it asked for.
    [[maybe_unused]] const HRESULT hr = FireEvent(dispid::kAddressUIChange, {});
}

}  // namespace tessivane
