/*
 * Carries a key record between the host and the form: SetKey passes seven shorts in, GetKey writes
 * six back through by-reference arguments, and FireKeyChange turns the form's notice of a change
 * into an event. OnCreate makes the form; if that fails the control lives on without it.
 */
#include "controls/strellion/ctrl_key_config_ui.h"

#include "controls/common/control_form.h"
#include "controls/strellion/strellion_app.h"

namespace strellion {

using namespace platform;
using controls::DispEntry;

namespace {
constexpr VARTYPE kShortOut = VT_BYREF | VT_I2;
constexpr std::size_t kGetKeyArgs = 6;
constexpr std::uint16_t kByteMask = 0xFF;
}  // namespace

// The handlers index args by position, so these lists must keep their seven and six entries in the
// order of the record.
const std::array<DispEntry<CCtrlKeyConfigUI>, 2> CCtrlKeyConfigUI::kDispatchMap{{
    controls::DispMethod(dispid::kSetKey, "SetKey", VT_EMPTY, &CCtrlKeyConfigUI::SetKey,
                         {VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2}),
    controls::DispMethod(dispid::kGetKey, "GetKey", VT_EMPTY, &CCtrlKeyConfigUI::GetKey,
                         {kShortOut, kShortOut, kShortOut, kShortOut, kShortOut, kShortOut}),
}};

CCtrlKeyConfigUI::CCtrlKeyConfigUI() : CControl(kKeyConfigUIClass, controls::ThisModuleApp().Lock()) {}

// The form may outlive the control by a turn of the event loop (its window goes later).
CCtrlKeyConfigUI::~CCtrlKeyConfigUI() {
    // The form calls its owner whenever it reports a change, so the link has to be cut before this
    // object is gone.
    if (form_) form_->DetachOwner();
}

bool CCtrlKeyConfigUI::OnCreate(QWidget& window) {
    CKeyConfigFrm* form = controls::CreateControlForm<CKeyConfigFrm>(
        window, kModuleName, QStringLiteral("Failure to create CKeyConfigFrm"),
        &CKeyConfigFrm::OnInitialUpdate, this, &window);
    if (form != nullptr) {
        form->setGeometry(window.rect());
        form->show();
        form_ = form;
    }
    return true;
}

void CCtrlKeyConfigUI::OnSize(int cx, int cy) {
    if (form_) controls::FollowControlSize(*form_, cx, cy, kFormMinWidth, kFormMinHeight);
}

Variant CCtrlKeyConfigUI::SetKey(std::span<Variant> args) {
    if (form_) {
        form_->SetKey(args[0].I2(), args[1].I2(), args[2].I2(), args[3].I2(), args[4].I2(), args[5].I2(),
                      args[6].I2());
    }
    return {};
}

// Without the form there is no key either: reported as the invalid key, never as the caller's
// values unchanged.
Variant CCtrlKeyConfigUI::GetKey(std::span<Variant> args) {
    std::array<std::int16_t*, kGetKeyArgs> out{};
    // These point at the caller's own shorts, so a write through out[i] is what the caller sees.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = args[i].RefI2Target();
    const std::optional<CKeyData> key = form_ ? form_->GetKey() : std::nullopt;
    // The bytes of a real key lie between 0 and 255, so 0x8000 in the first short cannot be
    // mistaken for mode flags.
    if (!key) {
        *out[0] = static_cast<std::int16_t>(kKeyInvalid);
        return {};
    }
    const std::array<std::uint8_t, kGetKeyArgs> values{key->modeFlags, key->fadeTime,   key->destination,
                                                       key->command,   key->groups1To8, key->groups9To16};
    // Widened from unsigned bytes: a destination of 0xFF arrives as 255, not as -1.
    for (std::size_t i = 0; i < out.size(); ++i) *out[i] = static_cast<std::int16_t>(values[i] & kByteMask);
    return {};
}

void CCtrlKeyConfigUI::FireKeyChange() {
    // The result is dropped: a failed delivery does not undo the user's edit.
    [[maybe_unused]] const HRESULT hr = FireEvent(dispid::kKeyChange, {});
}

}  // namespace strellion
