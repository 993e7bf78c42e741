/*
 * Passes sixteen group switches between a host and a form placed in the control's window. The two
 * byte properties and the enable call go straight to the form, and the control keeps no copy of
 * the groups; with no form, reads give 0 and writes change no group. FireGroupsChange joins both
 * bytes into one word and sends it to the host.
 */
#include "controls/tessivane/ctrl_groups_ui.h"

#include "controls/common/control_form.h"
#include "controls/tessivane/tessivane_app.h"
#include "controls/tessivane/tessivane_typelib.h"

namespace tessivane {

using namespace platform;
using controls::DispEntry;

constexpr std::uint16_t kByteMask = 0xFF;
constexpr int kHighByteShift = 8;

const std::array<DispEntry<CCtrlGroupsUI>, 3> CCtrlGroupsUI::kDispatchMap{{
    controls::DispProperty(dispid::kGroups1To8, "Groups1To8", VT_I2, &CCtrlGroupsUI::GetGroups1To8,
                           &CCtrlGroupsUI::SetGroups1To8),
    controls::DispProperty(dispid::kGroups9To16, "Groups9To16", VT_I2, &CCtrlGroupsUI::GetGroups9To16,
                           &CCtrlGroupsUI::SetGroups9To16),
    controls::DispProperty(dispid::kGroupsControlEnable, "ControlEnable", VT_BOOL,
                           &CCtrlGroupsUI::GetControlEnable, &CCtrlGroupsUI::SetControlEnable),
}};

CCtrlGroupsUI::CCtrlGroupsUI() : CControl(kGroupsUIClass, controls::ThisModuleApp().Lock()) {}

bool CCtrlGroupsUI::OnCreate(QWidget& window) {
    // A null form doesn't fail the control: OnCreate still returns true, and the other methods
    // test form_ for that reason. form_ is set after the form's creation has returned, so a
    // FireGroupsChange during its initial update sends nothing.
    CGroupsFrm* form = controls::CreateControlForm<CGroupsFrm>(
        window, kModuleName, QStringLiteral("Failure to create GroupsUI form"),
        [](CGroupsFrm& f) {
            f.resize(kFormCreateWidth, kFormCreateHeight);
            f.OnInitialUpdate();
            return true;
        },
        this, &window);
    if (form != nullptr) {
        form->show();
        form_ = form;
    }
    return true;
}

// The form follows the control but never gets smaller than 168 x 90.
void CCtrlGroupsUI::OnSize(int cx, int cy) {
    if (form_) controls::FollowControlSize(*form_, cx, cy, kFormMinWidth, kFormMinHeight);
}

Variant CCtrlGroupsUI::GetGroups1To8() { return Variant::FromI2(form_ ? form_->GetGroups1To8() : 0); }

void CCtrlGroupsUI::SetGroups1To8(const Variant& value) {
    // The short is signed, so the mask cuts off the extended sign: -1 becomes 0xFF, all eight
    // groups, and 0x0103 becomes 0x03.
    if (form_) form_->SetGroups1To8(static_cast<std::uint8_t>(value.I2() & kByteMask));
    SetModifiedFlag();
}

Variant CCtrlGroupsUI::GetGroups9To16() { return Variant::FromI2(form_ ? form_->GetGroups9To16() : 0); }

void CCtrlGroupsUI::SetGroups9To16(const Variant& value) {
    if (form_) form_->SetGroups9To16(static_cast<std::uint8_t>(value.I2() & kByteMask));
    SetModifiedFlag();
}

// Reads TRUE whatever was set.
Variant CCtrlGroupsUI::GetControlEnable() { return Variant::FromBool(true); }

void CCtrlGroupsUI::SetControlEnable(const Variant& value) {
    // The value goes to the form alone; unlike the group setters, this one leaves the modified
    // flag untouched.
    if (form_) form_->EnableGroups(value.Bool());
}

void CCtrlGroupsUI::FireGroupsChange() {
    if (!form_) return;
    // 0x80 from groups 9 to 16 and 0x01 from groups 1 to 8 give 0x8001, which goes out as -32767.
    const auto mask =
        static_cast<std::uint16_t>(form_->GetGroups9To16() << kHighByteShift | form_->GetGroups1To8());
    // A short on the wire: group 16 makes it negative.
    [[maybe_unused]] const HRESULT hr =
        FireEvent(dispid::kGroupsChange, {Variant::FromI2(static_cast<std::int16_t>(mask))});
}

}  // namespace tessivane
