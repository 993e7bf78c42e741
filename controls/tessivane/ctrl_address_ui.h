#pragma once
// AddressUI: the destination of a DALI frame (a short address, a group, broadcast or, in the
// fullest mode, RAM, Selected and RA<=SA), given to the host as the address byte with bit 0 clear.
// AddressUIChange fires on the user's clicks and list choices only, never on a property put.

#include <QPointer>

#include "controls/common/control_base.h"
#include "controls/tessivane/address_frm.h"
#include "controls/tessivane/tessivane_typelib.h"

namespace tessivane {

class CCtrlAddressUI final : public controls::CControl<CCtrlAddressUI> {
public:
    CCtrlAddressUI();

    platform::Variant GetAddress();
    void SetAddress(const platform::Variant& value);
    platform::Variant GetAddressMode();
    void SetAddressMode(const platform::Variant& value);
    platform::Variant GetControlEnable();
    void SetControlEnable(const platform::Variant& value);
    platform::Variant IsAddressSet(std::span<platform::Variant> args);
    platform::Variant SetMaxChannels(std::span<platform::Variant> args);
    platform::Variant SetMaxGroups(std::span<platform::Variant> args);

    static const std::array<controls::DispEntry<CCtrlAddressUI>, 6> kDispatchMap;
    static constexpr std::array<controls::EventEntry, 1> kEventMap{{
        {.id = dispid::kAddressUIChange, .name = "AddressUIChange"},
    }};

    void FireAddressUIChange();

    // The control's size when the host gives none, in pixels.
    static constexpr int kInitialWidth = 224;
    static constexpr int kInitialHeight = 70;

protected:
    bool OnCreate(QWidget& window) override;

private:
    QPointer<CAddressFrm> form_;
    std::int32_t maxChannels_ = kDefaultMaxChannels;
    std::int32_t maxGroups_ = kDefaultMaxGroups;
};

}  // namespace tessivane
