/*
 * Turns a 16-bit word from the host into four checkboxes and turns clicks back into such a word. A
 * host write sets the check and visibility of the boxes; a click rebuilds the word from them,
 * refreshes the indicator and fires the change event. The indicator compares that word with a
 * second one, the used word, and is shown or hidden by the online and virtual flags. A host should
 * set the equivalents before the used word, since of those two setters only the latter refreshes
 * the indicator's check.
 */
#include "controls/tessivane/ctrl_dip_switch_ui.h"

#include <QCheckBox>
#include <QPainter>
#include <QWidget>
#include <string_view>

#include "controls/common/dlu.h"
#include "controls/common/static_text.h"
#include "controls/tessivane/tessivane_app.h"
#include "controls/tessivane/tessivane_typelib.h"

namespace tessivane {

using namespace platform;
using controls::DispEntry;

namespace {

// The bit members are positions, not masks, and each hide bit lies 8 above its switch bit, as 5
// and 13. The right and bottom edges are exclusive: 23 to 48 gives a height of 25, so neighbouring
// rows overlap by 2 pixels.
struct SwitchRow {
    int id;
    std::string_view caption;
    int left, top, right, bottom;  // pixels
    int switchBit;                 // clear: checked
    int hideBit;                   // set: hidden
};

// The four switches, in the order of their rectangles.
constexpr std::array<SwitchRow, 4> kSwitches{{
    {221, "Constant Light", 0, 0, 156, 25, 0, 8},
    {222, "Remote Control", 0, 23, 156, 48, 1, 9},
    {223, "Presence Sensor", 0, 46, 156, 71, 2, 10},
    {224, "Presence Test Mode", 0, 69, 156, 94, 5, 13},
}};

constexpr int kIndicatorId = 225;
constexpr std::string_view kIndicatorCaption = "Dip Switches In Use ";  // the blank is part of it
constexpr QRect kIndicatorRect{0, 92, 156, 117 - 92};

// The switch bits compared and kept.
constexpr std::uint16_t kSwitchMask = 0x27;

// n has to lie in 0 to 15, as the cast drops higher bits. The switch positions 0, 1, 2 and 5 give
// 1 + 2 + 4 + 32 = 0x27, so a new row with another switch bit needs kSwitchMask changed too.
constexpr std::uint16_t Bit(int n) { return static_cast<std::uint16_t>(1u << n); }

using controls::Latin1;

}  // namespace

const std::array<DispEntry<CCtrlDipSwitchUI>, 5> CCtrlDipSwitchUI::kDispatchMap{{
    controls::DispProperty(dispid::kCurrentDipSwitchEquivalents, "CurrentDipSwitchEquivalents", VT_I2,
                           &CCtrlDipSwitchUI::GetCurrentDipSwitchEquivalents,
                           &CCtrlDipSwitchUI::SetCurrentDipSwitchEquivalents),
    controls::DispProperty(dispid::kEquivalentsBeingUsed, "EquivalentsBeingUsed", VT_BOOL,
                           &CCtrlDipSwitchUI::GetEquivalentsBeingUsed,
                           &CCtrlDipSwitchUI::SetEquivalentsBeingUsed),
    controls::DispProperty(dispid::kDipSwitchUsed, "DipSwitchUsed", VT_I2,
                           &CCtrlDipSwitchUI::GetDipSwitchUsed, &CCtrlDipSwitchUI::SetDipSwitchUsed),
    controls::DispMethod(dispid::kSetAllwaysVirtual, "SetAllwaysVirtual", VT_ERROR,
                         &CCtrlDipSwitchUI::SetAllwaysVirtual, {VT_BOOL}),
    controls::DispMethod(dispid::kSetOnline, "SetOnline", VT_ERROR, &CCtrlDipSwitchUI::SetOnline, {VT_BOOL}),
}};

CCtrlDipSwitchUI::CCtrlDipSwitchUI() : CControl(kDipSwitchUIClass, controls::ThisModuleApp().Lock()) {}

bool CCtrlDipSwitchUI::OnCreate(QWidget& window) {
    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        const SwitchRow& row = kSwitches[i];
        auto* box = new QCheckBox(Latin1(row.caption), &window);
        box->setObjectName(controls::TemplateChildName(row.id));
        box->setGeometry(row.left, row.top, row.right - row.left, row.bottom - row.top);
        // Qt emits clicked for a user's click but not for setChecked, so a host write to the
        // equivalents fires no event back.
        QObject::connect(box, &QCheckBox::clicked, box, [this] { OnClickedSwitch(); });
        switches_[i] = box;
    }
    auto* indicator = new QCheckBox(Latin1(kIndicatorCaption), &window);
    indicator->setObjectName(controls::TemplateChildName(kIndicatorId));
    indicator->setGeometry(kIndicatorRect);
    indicator->setEnabled(false);  // display only
    indicator->hide();
    indicator_ = indicator;
    return true;
}

// The button face under the boxes, in place of the placeholder text.
void CCtrlDipSwitchUI::OnDraw(QPainter& painter, const QRect& bounds) {
    painter.fillRect(bounds, Window()->palette().button());
}

Variant CCtrlDipSwitchUI::GetCurrentDipSwitchEquivalents() {
    // The stored word goes out with its hide bits still in it. A word with bit 15 set reads as
    // negative, and the setter's cast back to unsigned restores it.
    return Variant::FromI2(static_cast<std::int16_t>(equivalents_));
}

void CCtrlDipSwitchUI::SetCurrentDipSwitchEquivalents(const Variant& value) {
    // For 0x0102, bit 1 unchecks Remote Control, the other three boxes are checked, and bit 8
    // hides Constant Light.
    equivalents_ = static_cast<std::uint16_t>(value.I2());
    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        if (!switches_[i]) continue;
        switches_[i]->setChecked((equivalents_ & Bit(kSwitches[i].switchBit)) == 0);
        switches_[i]->setVisible((equivalents_ & Bit(kSwitches[i].hideBit)) == 0);
    }
    SetModifiedFlag();
    // The indicator keeps its state until the used word is set or a switch is clicked.
}

Variant CCtrlDipSwitchUI::GetEquivalentsBeingUsed() { return Variant::FromBool(false); }

void CCtrlDipSwitchUI::SetEquivalentsBeingUsed(const Variant& /*value*/) {}

// Reading the used word first takes the equivalents from the boxes (dropping the hide bits).
Variant CCtrlDipSwitchUI::GetDipSwitchUsed() {
    RecomputeEquivalents();
    return Variant::FromI2(static_cast<std::int16_t>(used_));
}

void CCtrlDipSwitchUI::SetDipSwitchUsed(const Variant& value) {
    used_ = static_cast<std::uint16_t>(value.I2());
    SetModifiedFlag();
    UpdateIndicatorCheck();
}

Variant CCtrlDipSwitchUI::SetAllwaysVirtual(std::span<Variant> args) {
    allwaysVirtual_ = args[0].Bool() ? 1 : 0;
    UpdateIndicatorVisibility();
    return Variant::FromError(S_OK);
}

Variant CCtrlDipSwitchUI::SetOnline(std::span<Variant> args) {
    constexpr std::int32_t kLow16 = 0xFFFF;
    online_ = (args[0].Bool() ? 1 : 0) & kLow16;
    UpdateIndicatorVisibility();
    return Variant::FromError(S_OK);
}

// Starts from zero, so just the four switch bits can come out set. Hidden boxes count like visible
// ones: with only the first and last boxes checked, the word is 0x02 | 0x04 = 0x06.
void CCtrlDipSwitchUI::RecomputeEquivalents() {
    if (!switches_[0]) return;  // no window yet: the stored word stands
    std::uint16_t word = 0;
    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        if (!switches_[i]->isChecked()) word = static_cast<std::uint16_t>(word | Bit(kSwitches[i].switchBit));
    }
    equivalents_ = word;
}

void CCtrlDipSwitchUI::UpdateIndicatorCheck() {
    // XOR leaves the bits that differ and the mask drops the hide bits. Equivalents 0x0102 against
    // used 0x0002 leave 0x0100, masked to 0, so the box is checked; used 0x0022 leaves 0x20 and
    // unchecks it.
    if (indicator_) indicator_->setChecked(((equivalents_ ^ used_) & kSwitchMask) == 0);
}

void CCtrlDipSwitchUI::UpdateIndicatorVisibility() {
    // Both conditions must hold, and the starting values fail both, so it takes SetOnline with
    // TRUE and SetAllwaysVirtual with FALSE to show the indicator.
    if (indicator_) indicator_->setVisible(online_ != 0 && allwaysVirtual_ == 0);
}

void CCtrlDipSwitchUI::OnClickedSwitch() {
    RecomputeEquivalents();
    UpdateIndicatorCheck();
    [[maybe_unused]] const HRESULT hr =
        FireEvent(dispid::kDipDwitchEquivsChange, {Variant::FromI2(static_cast<std::int16_t>(equivalents_))});
}

}  // namespace tessivane
