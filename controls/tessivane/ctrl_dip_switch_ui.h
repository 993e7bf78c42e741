#pragma once
// DipSwitchUI: the four switch settings of a multisensor as checkboxes, given to the host as the
// dip-switch equivalents word (active-low switch bits, hide bits above), and an indicator that
// shows whether the device's switches match.

#include <QPointer>
#include <array>
#include <cstdint>

#include "controls/common/control_base.h"
#include "controls/tessivane/tessivane_typelib.h"

class QCheckBox;

namespace tessivane {

class CCtrlDipSwitchUI final : public controls::CControl<CCtrlDipSwitchUI> {
public:
    CCtrlDipSwitchUI();

    platform::Variant GetCurrentDipSwitchEquivalents();
    void SetCurrentDipSwitchEquivalents(const platform::Variant& value);
    platform::Variant GetEquivalentsBeingUsed();
    void SetEquivalentsBeingUsed(const platform::Variant& value);
    platform::Variant GetDipSwitchUsed();
    void SetDipSwitchUsed(const platform::Variant& value);
    platform::Variant SetAllwaysVirtual(std::span<platform::Variant> args);
    platform::Variant SetOnline(std::span<platform::Variant> args);

    static const std::array<controls::DispEntry<CCtrlDipSwitchUI>, 5> kDispatchMap;
    static constexpr std::array<controls::EventEntry, 1> kEventMap{{
        {.id = dispid::kDipDwitchEquivsChange,
         .name = "DipDwitchEquivsChange",
         .params = {platform::VT_I2},
         .paramCount = 1},
    }};

protected:
    bool OnCreate(QWidget& window) override;
    void OnDraw(QPainter& painter, const QRect& bounds) override;

private:
    void RecomputeEquivalents();
    void UpdateIndicatorCheck();
    void UpdateIndicatorVisibility();
    void OnClickedSwitch();

    static constexpr std::size_t kSwitchCount = 4;
    std::array<QPointer<QCheckBox>, kSwitchCount> switches_{};  // in the order of the switch table
    QPointer<QCheckBox> indicator_;
    std::uint16_t equivalents_ = 0;
    std::uint16_t used_ = 0;
    std::int32_t allwaysVirtual_ = 1;
    std::int32_t online_ = 0;
};

}  // namespace tessivane
