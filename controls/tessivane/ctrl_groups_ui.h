#pragma once
// GroupsUI: the DALI group membership of a device as sixteen checkboxes, given to the host as
// two bytes (groups 1-8 and 9-16); every click fires GroupsChange with both.

#include <QPointer>

#include "controls/common/control_base.h"
#include "controls/tessivane/groups_frm.h"
#include "controls/tessivane/tessivane_typelib.h"

namespace tessivane {

class CCtrlGroupsUI final : public controls::CControl<CCtrlGroupsUI> {
public:
    CCtrlGroupsUI();

    platform::Variant GetGroups1To8();
    void SetGroups1To8(const platform::Variant& value);
    platform::Variant GetGroups9To16();
    void SetGroups9To16(const platform::Variant& value);
    platform::Variant GetControlEnable();
    void SetControlEnable(const platform::Variant& value);

    static const std::array<controls::DispEntry<CCtrlGroupsUI>, 3> kDispatchMap;
    static constexpr std::array<controls::EventEntry, 1> kEventMap{{
        {.id = dispid::kGroupsChange, .name = "GroupsChange", .params = {platform::VT_I2}, .paramCount = 1},
    }};

    // GroupsChange((groups 9-16 << 8) | groups 1-8).
    void FireGroupsChange();

    // The smallest size of the form, in pixels.
    static constexpr int kFormMinWidth = 168;
    static constexpr int kFormMinHeight = 90;
    static constexpr int kFormCreateWidth = 260;
    static constexpr int kFormCreateHeight = 100;

protected:
    bool OnCreate(QWidget& window) override;
    void OnSize(int cx, int cy) override;

private:
    QPointer<CGroupsFrm> form_;
};

}  // namespace tessivane
